/*
 * Starts, forks, waits for and signals one child process, and records its exit status and resource
 * use once it has been reaped. The constructor builds posix_spawn file actions and attributes.
 * They give the child only the listed descriptors, /dev/null as standard input when none is given,
 * and default signal handling; fork makes the same signal resets by hand. Both then try to open a
 * pidfd. reap, waitFor and awaitEnd use it to sleep until the end, or fall back to short waitpid
 * slices while it is -1. Once exit_ is set, signal does nothing and the destructor only closes the
 * pidfd.
 */
#include "platform/posix/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/posix/UniqueFd.h"

extern char** environ;

namespace vz::platform::posix {

namespace {

using Clock = std::chrono::steady_clock;

// A child starts with these at their usual actions, whatever ours are.
constexpr int ResetSignals[] = {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD};

// Without a pidfd the end is noticed by checking this often.
constexpr std::chrono::milliseconds FallbackSlice{5};

// Returns a new pidfd, or -1 with errno set. Where the headers lack the syscall number it reports
// ENOSYS, the case that callers treat as a refused pidfd.
int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// True when the signal was sent; on failure, errno tells ChildProcess::signal whether to fall back
// to kill, which it does for ENOSYS only.
bool pidfdSignal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
#else
    (void)pidfd;
    (void)sig;
    errno = ENOSYS;
    return false;
#endif
}

// Milliseconds for poll, rounded up so a wait never turns into a busy loop.
int pollMs(std::chrono::nanoseconds left) {
    // ceil turns 0.3 ms into 1 ms and 1.2 ms into 2 ms, so poll never gets 0 for a wait that still
    // has time left. The clamp keeps huge or negative durations within poll's int range.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

// This process's environment with the given variables set over it.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& set) {
    // Each entry whose name also appears in set is dropped here, and the new pairs are appended
    // after. For example, PATH=/bin and HOME=/a with set {HOME, /b} give PATH=/bin and HOME=/b. An
    // entry without '=' uses its whole text as the name.
    std::vector<std::string> all;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& v) { return v.first == name; });
        if (!replaced) all.emplace_back(entry);
    }
    for (const auto& [name, value] : set) all.push_back(name + "=" + value);
    return all;
}

ChildExit exitOf(int status, const rusage& usage) {
    using std::chrono::microseconds, std::chrono::seconds;
    // CPU time is user plus system time: 1 s 250000 us user and 500000 us system give 1750 ms.
    // ru_maxrss is passed through as the peak.
    const auto time = [](const timeval& t) { return seconds(t.tv_sec) + microseconds(t.tv_usec); };
    return {status, usage.ru_maxrss,
            std::chrono::duration_cast<std::chrono::milliseconds>(time(usage.ru_utime) + time(usage.ru_stime))};
}

} // namespace

int ChildExit::exitStatus() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string ChildExit::describe() const {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
    return "ended";
}

ChildProcess::ChildProcess(const Options& options) {
    // An empty argument vector would leave argv[0] null, so it is refused before any descriptor is
    // copied.
    if (options.args.empty()) throw std::system_error(EINVAL, std::generic_category(), "no program to start");
    // Our descriptors are first moved above every number the child is to get,
    // so no mapping overwrites another's source and none maps onto itself
    // (which would leave close-on-exec set).
    int highest = 2;
    for (const auto& [theirs, ours] : options.fds) highest = std::max(highest, theirs);
    std::vector<UniqueFd> sources;
    for (const auto& [theirs, ours] : options.fds) {
        // F_DUPFD_CLOEXEC picks the lowest free number above highest; for example, fds
        // {{3,5},{4,3}} give highest 4 and copies at 5 or above. dup2 in the child clears
        // close-on-exec on each target, while the copies themselves stay close-on-exec.
        UniqueFd copy(::fcntl(ours, F_DUPFD_CLOEXEC, highest + 1));
        if (!copy) throw std::system_error(errno, std::generic_category(), "cannot pass a descriptor");
        sources.push_back(std::move(copy));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Below the highest number given, whatever is not given is closed too
    // (closing one that is not open is no error here).
    for (int fd = 3; fd < highest; ++fd) {
        const bool given = std::any_of(options.fds.begin(), options.fds.end(),
                                       [&](const auto& mapping) { return mapping.first == fd; });
        if (!given) posix_spawn_file_actions_addclose(&actions, fd);
    }
    bool stdinGiven = false;
    for (std::size_t i = 0; i < options.fds.size(); ++i) {
        posix_spawn_file_actions_adddup2(&actions, sources[i].get(), options.fds[i].first);
        stdinGiven = stdinGiven || options.fds[i].first == 0;
    }
    // Without a mapping for 0, the child reads /dev/null instead of sharing our standard input; 1
    // and 2 are left as they are.
    if (!stdinGiven) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Closes every number above highest in the child, including the relocated copies, so nothing
    // else of ours reaches the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);

    // The child starts with no signal blocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // These six signals get their default actions even when we ignore or handle them; an ignored
    // SIGPIPE, for one, would otherwise stay ignored across exec.
    for (int s : ResetSignals) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // argv needs mutable char*, so the arguments are copied and pointed into; args must outlive
    // the spawn call.
    std::vector<std::string> args = options.args;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (!options.environment.empty()) {
        env = environmentWith(options.environment);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    // With no variables to set, the child gets this process's environ unchanged.
    char** const envArg = options.environment.empty() ? environ : envp.data();
    // A name containing '/' is used as a path; otherwise posix_spawnp searches PATH for it.
    const bool hasFolder = args[0].find('/') != std::string::npos;
    const int rc = hasFolder ? ::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envArg)
                             : ::posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), envArg);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number rather than setting errno, so rc is what the exception
    // carries.
    if (rc != 0) {
        pid_ = -1;
        throw std::system_error(rc, std::generic_category(), "cannot start " + options.args[0]);
    }
    // Refused (ENOSYS on old kernels, or a sandbox): the waitpid checks stand in.
    if (options.usePidfd) pidfd_ = pidfdOpen(pid_);
}

// Counts the entries of /proc/self/task other than . and .., once a millisecond, until the count
// is 1 or the deadline passes. If /proc cannot be opened, the count is 0 and the result is false
// at once.
bool waitUntilOnlyThread(std::chrono::milliseconds limit) {
    const auto threads = [] {
        int n = 0;
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (const dirent* e = ::readdir(tasks))
                if (e->d_name[0] != '.') ++n;
            ::closedir(tasks);
        }
        return n;
    };
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const int n = threads();
        if (n <= 1) return n == 1;
        if (Clock::now() >= deadline) return false;
        ::usleep(1000);
    }
}

ChildProcess ChildProcess::fork(const std::function<int()>& body, bool usePidfd) {
    ChildProcess child;
    child.pid_ = ::fork();
    if (child.pid_ < 0) throw std::system_error(errno, std::generic_category(), "cannot fork");
    if (child.pid_ == 0) {
        // Runs only in the child. Inherited handlers are reset and every signal is unblocked
        // before body runs. An exception leaves status at 127, and _exit skips atexit handlers and
        // stream flushing.
        for (int s : ResetSignals) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int status = 127;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    // Only the parent reaches here; the pidfd is opened after the fork, and if it is refused
    // pidfd_ stays -1.
    if (usePidfd) child.pidfd_ = pidfdOpen(child.pid_);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)), exit_(other.exit_) {}

ChildProcess::~ChildProcess() {
    // kill blocks until the child has been reaped, so a running child does not outlive its object
    // as a zombie.
    if (pid_ > 0 && !exit_) kill();
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool ChildProcess::reap() {
    if (exit_) return true;
    int status = 0;
    rusage usage{};
    const pid_t r = ::wait4(pid_, &status, WNOHANG, &usage);
    // 0 means the child is still running; EINTR leaves the check to the caller's next call. Any
    // other result ends the watch.
    if (r == 0 || (r < 0 && errno == EINTR)) return false;
    // ECHILD: reaped behind our back (SIGCHLD ignored); it has ended all the same.
    exit_ = r == pid_ ? exitOf(status, usage) : ChildExit{};
    return true;
}

void ChildProcess::awaitEnd(std::chrono::milliseconds timeout) const {
    // A zero or negative timeout returns at once without polling.
    if (timeout.count() <= 0) return;
    // The poll result is ignored, since callers learn the outcome from reap. Without a pidfd it
    // sleeps at most 5 ms, so a caller looping over reap checks once per slice.
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        ::poll(&p, 1, pollMs(timeout));
    } else {
        ::poll(nullptr, 0, pollMs(std::min(timeout, FallbackSlice)));
    }
}

bool ChildProcess::waitFor(std::optional<std::chrono::milliseconds> timeout) {
    // Without a limit, wait4 blocks. A result other than the pid, such as ECHILD, still records an
    // empty ChildExit with status 0, so the loop ends.
    if (!timeout) {
        while (!exit_) {
            int status = 0;
            rusage usage{};
            const pid_t r = ::wait4(pid_, &status, 0, &usage);
            if (r < 0 && errno == EINTR) continue;
            exit_ = r == pid_ ? exitOf(status, usage) : ChildExit{};
        }
        return true;
    }
    const auto deadline = Clock::now() + *timeout;
    for (;;) {
        if (reap()) return true;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        // The remainder is rounded up so the last slice does not end just short of the deadline
        // and spin.
        awaitEnd(std::chrono::ceil<std::chrono::milliseconds>(left));
    }
}

void ChildProcess::signal(int sig) {
    if (pid_ <= 0 || exit_) return;
    // When the pidfd call fails for any reason other than ENOSYS (the process has already ended,
    // say), nothing is sent; only a kernel without the syscall falls back to kill by pid.
    if (pidfd_ >= 0 && (pidfdSignal(pidfd_, sig) || errno != ENOSYS)) return;
    ::kill(pid_, sig);
}

void ChildProcess::kill() {
    // SIGKILL cannot be caught, so waiting without a limit ends once the child is reaped.
    signal(SIGKILL);
    waitFor(std::nullopt);
}

} // namespace vz::platform::posix
