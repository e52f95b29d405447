#pragma once
// The drawing engine processes one automation client started. Each is
// `ENGINE --server --connection-fd 3` with one end of a socket pair as its
// descriptor 3. A thread sleeps on their pidfds and reaps each as it ends, so
// none lingers as a zombie; every wait and signal goes through here, so no pid
// is signalled once reaped (and perhaps reused).
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/ChildProcess.h"
#include "platform/posix/UniqueFd.h"

namespace vz::platform::posix {

class EngineProcesses {
public:
    // usePidfd false: watch by waitpid alone, as where the kernel has no pidfd (tests).
    explicit EngineProcesses(bool usePidfd = true);
    ~EngineProcesses();  // kills and reaps every engine still running
    EngineProcesses(const EngineProcesses&) = delete;
    EngineProcesses& operator=(const EngineProcesses&) = delete;

    struct Started {
        pid_t pid = -1;
        UniqueFd connection;  // our end of the engine's socket pair
    };
    // Throws std::system_error with the reason.
    Started start(const std::string& engine);

    // Started here and not reaped yet.
    bool owns(pid_t pid) const;
    std::vector<pid_t> running() const;
    // SIGKILL, unless it has been reaped.
    void kill(pid_t pid);
    // Waits up to timeout for the end; true once it has been reaped.
    bool waitFor(pid_t pid, std::chrono::milliseconds timeout);
    // Waits up to grace, then kills; reaped on return.
    void endWithin(pid_t pid, std::chrono::milliseconds grace);
    // How a reaped engine ended ("exited with status 1"), "" when not known.
    std::string howEnded(pid_t pid) const;
    // Kills every engine still running and reaps it.
    void terminateAll();

private:
    bool reapLocked(pid_t pid);
    void reapAllLocked();
    void wake();
    void watch();

    bool usePidfd_;
    mutable std::mutex mutex_;
    // Shared with waiters, so a pidfd stays open while anyone polls it.
    std::map<pid_t, std::shared_ptr<ChildProcess>> running_;
    std::map<pid_t, ChildExit> ended_;  // kept for messages, the latest few
    bool stopping_ = false;
    UniqueFd wake_;  // eventfd: the set changed, or stop
    std::thread watcher_;
};

} // namespace vz::platform::posix
