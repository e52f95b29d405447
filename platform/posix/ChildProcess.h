#pragma once
// One child process started from an argument vector (never through a shell),
// reaped exactly once. Its end is watched through a pidfd (Linux 5.3 and
// later), so waiting with a time-out is one poll and a signal can never reach
// a recycled pid; where the kernel refuses a pidfd, waitpid(WNOHANG) checks
// in short slices stand in.
//
// Not synchronised: callers that share one across threads guard it.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vz::platform::posix {

struct ChildExit {
    int status = 0;      // as waitpid reports it
    long peakKb = 0;     // the child's peak resident memory
    std::chrono::milliseconds cpu{};  // processor time it used, user and system
    // The exit status, or -1 when it did not exit normally.
    int exitStatus() const;
    // "exited with status 3", "was killed by signal 9 (Killed)".
    std::string describe() const;
};

class ChildProcess {
public:
    struct Options {
        // args[0] is the program: a path, or a name looked up in PATH.
        std::vector<std::string> args{};
        // Our descriptors the child gets, as {child's number, ours}. Standard
        // input is /dev/null unless given here; standard output and error are
        // shared unless given here; every other descriptor is closed.
        std::vector<std::pair<int, int>> fds{};
        // Variables set in the child over this process's environment.
        std::vector<std::pair<std::string, std::string>> environment{};
        // false: watch by waitpid alone, as where the kernel has no pidfd (tests).
        bool usePidfd = true;
    };

    // Starts it. Throws std::system_error with the reason (errno).
    explicit ChildProcess(const Options& options);
    // Forks this process; the child runs body and ends with its value through
    // _exit, so nothing of ours is flushed or destroyed twice (an escaping
    // exception ends it with 127). Its signal mask and the usual actions are
    // reset as for a started program; descriptors are inherited as they are.
    // Only for callers without other threads: a fork copies the calling one.
    // Throws std::system_error (errno).
    static ChildProcess fork(const std::function<int()>& body, bool usePidfd = true);
    // Kills it and reaps it when it still runs.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Readable once the child has ended; -1 without a pidfd.
    int pollFd() const { return pidfd_; }

    // Reaps it if it has ended, without blocking; true once reaped.
    bool reap();
    // Waits up to timeout for the end (nullopt: without limit); true once reaped.
    bool waitFor(std::optional<std::chrono::milliseconds> timeout);
    // Blocks up to timeout or until the child may have ended, reaping nothing:
    // for callers that reap under their own lock.
    void awaitEnd(std::chrono::milliseconds timeout) const;
    // Sends the signal unless it has been reaped.
    void signal(int sig);
    // SIGKILL, then waits for it.
    void kill();
    // nullopt until reaped.
    const std::optional<ChildExit>& exit() const { return exit_; }

private:
    ChildProcess() = default;

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<ChildExit> exit_;
};

// Waits until this process runs no thread but the calling one, or the time
// is up; true when it does. Libraries start short-lived threads of their own
// (pango matches and sorts each new font in two), and a fork while one runs
// leaves the child with its locks held and its result never delivered.
bool waitUntilOnlyThread(std::chrono::milliseconds limit);

} // namespace vz::platform::posix
