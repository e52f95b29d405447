#pragma once
// A scriptable stand-in for the drawing application's automation server:
// every created instance is a FakeApp that records what it was asked and can
// be told to fail, to write the PDF, or to answer how its print job went.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Automation.h"
#include "platform/Failure.h"

namespace vz::platform::testing {

// One journal shared by the fakes that care about order across objects.
using Journal = std::vector<std::string>;

class FakeApp : public AutomationObject, public std::enable_shared_from_this<FakeApp> {
public:
    FakeApp(int appId, Journal& journal) : id(appId), journal_(journal) {}

    Variant get(const std::string& member) override;
    void put(const std::string& member, const Variant& value) override;
    Variant call(const std::string& member, const std::vector<Argument>& args = {}) override;

    const int id;
    std::string name = "Microsoft Visio";
    std::string activePrinter = "Office Laser";
    std::vector<std::string> opened;       // paths given to Documents.Open
    std::vector<Argument> printArgs;       // arguments of the last PrintOut
    std::string printerAtPrint;            // the active printer when PrintOut ran
    int printOuts = 0;
    bool quit = false;                     // told to quit
    bool ended = false;                    // its process is gone: calls fail with 462

    // Scripted failures of single members.
    std::optional<Failure> openFailure;
    std::optional<Failure> printFailure;
    std::optional<Failure> getPrinterFailure;
    std::optional<Failure> setPrinterFailure;  // for every printer but `acceptPrinter`
    std::string acceptPrinter;                 // "" accepts all when setPrinterFailure is set
    std::optional<Failure> quitFailure;
    std::function<void(FakeApp&)> onQuit;

    // Runs when PrintOut hands over a job (e.g. writes the output file).
    std::function<void(FakeApp&)> onPrintOut;
    // The engine's own job members; absent ones fail with 438.
    bool hasJobMembers = true;
    int printJobState = 0;
    std::string printJobError;
    // Runs each time the job state is read (lets a test change it over time).
    std::function<void(FakeApp&)> onJobStateRead;
    int jobStateReads = 0;

private:
    void alive() const;
    Journal& journal_;
};

class FakeAutomation : public Automation {
public:
    ObjectRef createObject(const std::string& className) override;
    ObjectRef getObject(const std::string& className) override;

    // Instances not yet told to quit and whose process has not ended.
    int live() const;

    std::optional<Failure> createFailure;  // every create fails with it
    std::function<void(FakeApp&)> onCreate; // scripts each new instance
    ObjectRef running;                      // what getObject answers; 429 when empty
    std::optional<Failure> getFailure;
    std::vector<std::string> requestedClasses;
    std::vector<std::shared_ptr<FakeApp>> instances;
    Journal journal;
};

} // namespace vz::platform::testing
