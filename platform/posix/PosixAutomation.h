#pragma once
// Automation client for the drawing engine: objects of the application class
// (platform/EngineContract.h) are vellumizer-engine server processes reached
// over a Unix socket (platform/posix/AutomationWire.h has the protocol;
// platform/posix/EngineProcesses.h starts, watches and reaps the processes).
//
// Failures a caller may see, besides the server's own codes and texts:
//   429  the class is not ours, the engine cannot be started or does not
//        start up, or (getObject) no live instance is registered;
//   462  the engine ended, stopped answering within the call's time-out, broke
//        the protocol, or the object's application has quit;
//     5  an argument that cannot travel (an object of another server).
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Automation.h"

namespace vz::platform::posix {

class EngineProcesses;

class PosixAutomation final : public Automation {
public:
    struct Options {
        // "" = enginePath() of ProgramFiles.h: $VZ_ENGINE, else the engine beside this program.
        std::string enginePath;
        std::chrono::milliseconds startTimeout{15'000};
        std::chrono::milliseconds callTimeout{30'000};
        // Documents.Open parses the whole drawing; some take tens of seconds.
        std::chrono::milliseconds openTimeout{300'000};
        // How long Quit waits for the engine to end before killing it.
        std::chrono::milliseconds quitGrace{10'000};
        // Runs every few dozen milliseconds while a call waits for its answer,
        // so the caller's window stays alive during a long Documents.Open. If
        // it throws, the call is abandoned (its engine stopped) and the
        // exception goes on to the caller.
        std::function<void()> whileWaiting;
    };

    PosixAutomation();
    explicit PosixAutomation(Options options);
    ~PosixAutomation() override;  // kills the engines it started that still run
    PosixAutomation(const PosixAutomation&) = delete;
    PosixAutomation& operator=(const PosixAutomation&) = delete;

    ObjectRef createObject(const std::string& className) override;
    ObjectRef getObject(const std::string& className) override;

    // Kills every engine this object started and reaps it.
    void terminateAll();
    // Engines started here that have not been reaped yet.
    std::vector<pid_t> children() const;
    std::string enginePath() const;

private:
    Options options_;
    // Shared with the sessions, which may outlive this object.
    std::shared_ptr<EngineProcesses> engines_;
};

} // namespace vz::platform::posix
