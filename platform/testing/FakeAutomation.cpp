/*
 * Implements the scriptable automation server. createObject makes FakeApp instances numbered from
 * 1 that share the server's journal, and each app answers a small set of members whatever their
 * case, journaling the requests and throwing any scripted Failure. Documents and ActiveDocument
 * return Child objects whose one method calls back into the app through a shared_ptr, so they keep
 * the app alive and see its current state, including ended.
 */
#include "platform/testing/FakeAutomation.h"

#include <algorithm>
#include <cctype>

namespace vz::platform::testing {

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

Failure notSupported() { return Failure(codes::ObjectDoesNotSupport, "Object doesn't support this property or method"); }

// A child object of an application, calling back into it.
class Child : public AutomationObject {
public:
    using Handler = std::function<Variant(const std::string&, const std::vector<Argument>&)>;
    explicit Child(Handler h) : h_(std::move(h)) {}
    Variant get(const std::string&) override { throw notSupported(); }
    void put(const std::string&, const Variant&) override { throw notSupported(); }
    // Only calls are routed; the member is lower-cased before the handler compares it with its one
    // name.
    Variant call(const std::string& member, const std::vector<Argument>& args) override {
        return h_(lower(member), args);
    }

private:
    Handler h_;
};
} // namespace

void FakeApp::alive() const {
    // Every member checks this first, so setting ended makes all later requests fail, those
    // through children included.
    if (ended) throw Failure(codes::ServerUnavailable, "The remote server machine does not exist or is unavailable");
}

Variant FakeApp::get(const std::string& member) {
    alive();
    const std::string m = lower(member);
    if (m == "name") return name;
    if (m == "activeprinter") {
        // The read is journaled before a scripted failure is thrown, so failed reads still show in
        // the journal.
        journal_.push_back(std::to_string(id) + " ActivePrinter?");
        if (getPrinterFailure) throw *getPrinterFailure;
        return activePrinter;
    }
    if (m == "documents") {
        // shared_from_this needs the app to be owned by a shared_ptr, as it is when createObject
        // makes it.
        auto self = shared_from_this();
        return ObjectRef(std::make_shared<Child>([self](const std::string& call, const std::vector<Argument>& args) -> Variant {
            self->alive();
            if (call != "open") throw notSupported();
            // A call with no arguments opens the empty path.
            const std::string path = args.empty() ? std::string() : asText(args[0].value);
            self->journal_.push_back(std::to_string(self->id) + " Documents.Open " + path);
            if (self->openFailure) throw *self->openFailure;
            self->opened.push_back(path);
            return {};
        }));
    }
    if (m == "activedocument") {
        // Fails until a Documents.Open has succeeded; opened is never emptied here.
        if (opened.empty()) throw Failure(codes::AutomationError, "No document is open.");
        auto self = shared_from_this();
        return ObjectRef(std::make_shared<Child>([self](const std::string& call, const std::vector<Argument>& args) -> Variant {
            self->alive();
            if (call != "printout") throw notSupported();
            self->journal_.push_back(std::to_string(self->id) + " PrintOut");
            if (self->printFailure) throw *self->printFailure;
            // Arguments and the printer in effect are stored before onPrintOut runs, so the hook
            // can read them.
            self->printArgs = args;
            self->printerAtPrint = self->activePrinter;
            ++self->printOuts;
            if (self->onPrintOut) self->onPrintOut(*self);
            return {};
        }));
    }
    if (m == "printjobstate" && hasJobMembers) {
        ++jobStateReads;
        // The hook runs before the liveness check, so it can end the process and make this very
        // read fail; the read is counted either way.
        if (onJobStateRead) onJobStateRead(*this);
        alive();
        return static_cast<std::int32_t>(printJobState);
    }
    // When hasJobMembers is false, both job members fall through to the unsupported failure.
    if (m == "printjoberror" && hasJobMembers) return printJobError;
    throw notSupported();
}

void FakeApp::put(const std::string& member, const Variant& value) {
    alive();
    if (lower(member) != "activeprinter") throw notSupported();
    const std::string printer = asText(value);
    journal_.push_back(std::to_string(id) + " ActivePrinter=" + printer);
    // With acceptPrinter empty, a set setPrinterFailure rejects every printer; otherwise only that
    // name is stored, so acceptPrinter "PDF" rejects "Office Laser" and takes "PDF".
    if (setPrinterFailure && (acceptPrinter.empty() || printer != acceptPrinter)) throw *setPrinterFailure;
    activePrinter = printer;
}

Variant FakeApp::call(const std::string& member, const std::vector<Argument>&) {
    alive();
    if (lower(member) != "quit") throw notSupported();
    journal_.push_back(std::to_string(id) + " Quit");
    // quit is set and onQuit runs before the scripted failure, so a Quit that throws still removes
    // the app from live().
    quit = true;
    if (onQuit) onQuit(*this);
    if (quitFailure) throw *quitFailure;
    return {};
}

ObjectRef FakeAutomation::createObject(const std::string& className) {
    requestedClasses.push_back(className);
    if (createFailure) throw *createFailure;
    // Ids are instances.size() + 1, so they run 1, 2, 3 in creation order; a failed create records
    // the class but uses no id.
    auto app = std::make_shared<FakeApp>(static_cast<int>(instances.size()) + 1, journal);
    journal.push_back("create " + std::to_string(app->id));
    instances.push_back(app);
    // onCreate runs after the instance is listed and journaled, so it can script the app before
    // the caller gets it.
    if (onCreate) onCreate(*app);
    return app;
}

ObjectRef FakeAutomation::getObject(const std::string& className) {
    requestedClasses.push_back(className);
    // getFailure takes precedence; otherwise an empty running fails with CannotCreateObject.
    if (getFailure) throw *getFailure;
    if (!running) throw Failure(codes::CannotCreateObject, "ActiveX component can't create object");
    return running;
}

// An app counts while neither quit nor ended is set.
int FakeAutomation::live() const {
    return static_cast<int>(std::count_if(instances.begin(), instances.end(),
                                          [](const auto& a) { return !a->quit && !a->ended; }));
}

} // namespace vz::platform::testing
