/*
 * Builds an isolated world for engine tests and provides the helpers that drive an engine the same
 * way a client does. EngineWorld points the config, runtime and engine-path environment variables
 * at a temporary folder and installs the PDF writer before any test code runs. setPdfWriter stores
 * the writer's output file and bypass flag as user key values, so a later PrintOut writes to the
 * chosen path. The free functions wrap the automation calls for opening a drawing, printing and
 * polling the job state.
 */
#include "tests/engine/server/ServerTestSupport.h"

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "platform/EngineContract.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/RunProgram.h"

namespace vz::testing {

using platform::Argument;
using platform::asObject;

// Members initialise in declaration order, so dir_ already exists when the environment variables
// are set to folders inside it.
EngineWorld::EngineWorld()
    : config_("XDG_CONFIG_HOME", dir_ / "config"),
      runtime_("XDG_RUNTIME_DIR", dir_.mkdir("run")),
      engine_("VZ_ENGINE", engine()) {
    ::chmod((dir_ / "run").c_str(), 0700);
    // Every world starts with the writer installed, so a failed installation aborts the test here.
    if (runEngine({"--install-printer"}) != 0) throw std::runtime_error("cannot install the PDF writer");
}

EngineWorld::~EngineWorld() = default;

// VZ_BIN_DIR is set at build time, so the tests run the engine from this build.
std::string EngineWorld::engine() const { return std::string(VZ_BIN_DIR) + "/vellumizer-engine"; }

int EngineWorld::runEngine(const std::vector<std::string>& args) const {
    std::vector<std::string> all{engine()};
    all.insert(all.end(), args.begin(), args.end());
    return platform::posix::runProgram(all).status;
}

void EngineWorld::setPdfWriter(const std::string* outputFile, const std::string* bypass) const {
    // Written the way the program writes them: REG_SZ with the closing NUL.
    platform::posix::PosixKeyStore keys;
    platform::KeyHandle key = 0;
    keys.createKey(platform::RootKey::CurrentUser, std::string(contract::PdfWriterKey), platform::KeyAllAccessBasic,
                   key);
    // A null pointer leaves that value untouched, so only the given fields change.
    if (outputFile)
        keys.setValue(key, std::string(contract::PdfWriterOutputFile), platform::regtype::String,
                      *outputFile + std::string(1, '\0'));
    if (bypass)
        keys.setValue(key, std::string(contract::PdfWriterBypassSaveAs), platform::regtype::String,
                      *bypass + std::string(1, '\0'));
    keys.closeKey(key);
}

std::string EngineWorld::tinyDrawing(const std::string& relative) const {
    return dir_.write(relative, R"(<?xml version="1.0" encoding="utf-8"?>
<VisioDocument xmlns="http://schemas.microsoft.com/visio/2003/core"><Pages>
<Page ID="0" NameU="Page-1"><PageSheet><PageProps><PageWidth>4</PageWidth><PageHeight>3</PageHeight></PageProps></PageSheet>
<Shapes><Shape ID="1" Type="Shape"><XForm><PinX>2</PinX><PinY>1.5</PinY><Width>1</Width><Height>1</Height>
<LocPinX>0.5</LocPinX><LocPinY>0.5</LocPinY></XForm><Geom IX="0"><MoveTo IX="1"><X>0</X><Y>0</Y></MoveTo>
<LineTo IX="2"><X>1</X><Y>0</Y></LineTo><LineTo IX="3"><X>1</X><Y>1</Y></LineTo><LineTo IX="4"><X>0</X><Y>0</Y></LineTo>
</Geom></Shape></Shapes></Page></Pages></VisioDocument>
)");
}

std::string EngineWorld::corpusFile(const std::string& relative) {
    const std::string shared = sharedDir();
    // An empty string tells the calling test to skip rather than fail.
    if (shared.empty()) return {};
    const std::string path = shared + "/corpus/" + relative;
    return std::filesystem::exists(path) ? path : std::string();
}

std::unique_ptr<platform::posix::PosixAutomation> EngineWorld::automation(
    platform::posix::PosixAutomation::Options options) const {
    return std::make_unique<platform::posix::PosixAutomation>(std::move(options));
}

// Signal 0 only checks that the process exists; a zombie that has not been reaped still counts as
// alive.
bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0; }

int waitForJob(platform::AutomationObject& app, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto state = std::get<std::int32_t>(app.get("PrintJobState"));
        // 1 means running; any other state, or the running state once the deadline has passed, is
        // returned as it stands.
        if (state != 1 || std::chrono::steady_clock::now() > deadline) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

platform::ObjectRef openDrawing(platform::AutomationObject& app, const std::string& path) {
    // The path goes in as the single argument, with an empty name.
    return asObject(asObject(app.get("Documents"))->call("Open", {Argument{"", path}}));
}

void printOut(platform::AutomationObject& app) {
    // PrintRange is passed as a 16-bit integer, so the value must be int16_t rather than int.
    asObject(app.get("ActiveDocument"))->call("PrintOut", {Argument{"PrintRange", std::int16_t{0}}});
}

} // namespace vz::testing
