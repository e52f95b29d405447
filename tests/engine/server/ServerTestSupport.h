#pragma once
// A private world for engine processes: config and runtime folders in a temp
// folder, the PDF writer installed, the engine from this build.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/Automation.h"
#include "platform/posix/PosixAutomation.h"
#include "tests/support/TempDir.h"

namespace vz::testing {

class EngineWorld {
public:
    EngineWorld();
    ~EngineWorld();

    const TempDir& dir() const { return dir_; }
    std::string engine() const;
    // Runs the engine with the arguments, returning its exit status.
    int runEngine(const std::vector<std::string>& args) const;
    void setPdfWriter(const std::string* outputFile, const std::string* bypass) const;
    void setOutput(const std::string& outputFile) const {
        const std::string one = "1";
        setPdfWriter(&outputFile, &one);
    }
    // A one-page drawing written into the temp folder (works without the corpus).
    std::string tinyDrawing(const std::string& relative) const;
    // A drawing of the shared corpus, or "" when the corpus is absent.
    static std::string corpusFile(const std::string& relative);

    std::unique_ptr<platform::posix::PosixAutomation> automation(
        platform::posix::PosixAutomation::Options options = {}) const;

private:
    TempDir dir_;
    ScopedEnv config_;
    ScopedEnv runtime_;
    ScopedEnv engine_;
};

bool processAlive(pid_t pid);
// Polls the application's PrintJobState until it leaves "running".
int waitForJob(platform::AutomationObject& app, std::chrono::seconds limit = std::chrono::seconds(120));
platform::ObjectRef openDrawing(platform::AutomationObject& app, const std::string& path);
void printOut(platform::AutomationObject& app);

} // namespace vz::testing
