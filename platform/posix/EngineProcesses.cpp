/*
 * Keeps the engine children behind one mutex, with a watcher thread. start spawns an engine on a
 * socket pair, registers it in running_, then wakes the watcher through the eventfd. The watcher
 * reaps whatever has ended into ended_ and sleeps on every pidfd plus the eventfd. waitFor reaps
 * under the lock but sleeps outside it on a shared_ptr copy, so a pidfd stays open while polled
 * even after the watcher erases its entry.
 */
#include "platform/posix/EngineProcesses.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace vz::platform::posix {

namespace {

using Clock = std::chrono::steady_clock;

// Where some engine has no pidfd, the watcher checks them all this often.
constexpr int FallbackPollMs = 100;
// ended_ holds at most this many entries; beyond that the entry with the smallest pid is erased,
// since the map is ordered by pid.
constexpr std::size_t KeptEndings = 256;

} // namespace

EngineProcesses::EngineProcesses(bool usePidfd)
    : usePidfd_(usePidfd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_) throw std::system_error(errno, std::generic_category(), "cannot watch the engine processes");
    // Started last, once wake_ is valid, since watch uses it from its first pass.
    watcher_ = std::thread([this] { watch(); });
}

EngineProcesses::~EngineProcesses() {
    // Children are killed and reaped first. stopping_ is then set under the lock, so the woken
    // watcher returns on its next pass.
    terminateAll();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    watcher_.join();
}

EngineProcesses::Started EngineProcesses::start(const std::string& engine) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::system_error(errno, std::generic_category(), "no socket for the drawing engine");
    Started started;
    started.connection.reset(pair[0]);
    // Our copy of the engine's end closes when start returns; the child keeps its own as
    // descriptor 3.
    const UniqueFd theirs(pair[1]);
    ChildProcess::Options options;
    options.args = {engine, "--server", "--connection-fd", "3"};
    // The engine gets its connection and the standard streams, nothing of ours else.
    options.fds = {{3, theirs.get()}};
    options.usePidfd = usePidfd_;
    {
        // Registered under the lock, so the watcher cannot miss or race the new child.
        std::lock_guard lock(mutex_);
        // If the spawn throws, nothing is registered, and both socket ends close as the exception
        // leaves.
        auto child = std::make_shared<ChildProcess>(options);
        started.pid = child->pid();
        running_[started.pid] = std::move(child);
    }
    // Makes the watcher rebuild its poll set with the new child's pidfd.
    wake();
    return started;
}

bool EngineProcesses::owns(pid_t pid) const {
    std::lock_guard lock(mutex_);
    return running_.count(pid) != 0;
}

std::vector<pid_t> EngineProcesses::running() const {
    std::lock_guard lock(mutex_);
    std::vector<pid_t> pids;
    for (const auto& [pid, child] : running_) pids.push_back(pid);
    return pids;
}

void EngineProcesses::kill(pid_t pid) {
    std::lock_guard lock(mutex_);
    if (const auto it = running_.find(pid); it != running_.end()) it->second->signal(SIGKILL);
}

bool EngineProcesses::waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::shared_ptr<ChildProcess> child;
        {
            std::lock_guard lock(mutex_);
            // reapLocked is also true for a pid the watcher has already reaped, or one never
            // started, so the at() below only sees a live entry.
            if (reapLocked(pid)) return true;
            child = running_.at(pid);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // Outside the lock: the watcher and other callers go on meanwhile.
        child->awaitEnd(left);
    }
}

void EngineProcesses::endWithin(pid_t pid, std::chrono::milliseconds grace) {
    if (waitFor(pid, grace)) return;
    // After the grace period, SIGKILL is sent again each second until the child has been reaped.
    kill(pid);
    while (!waitFor(pid, std::chrono::seconds(1))) kill(pid);
}

std::string EngineProcesses::howEnded(pid_t pid) const {
    std::lock_guard lock(mutex_);
    const auto it = ended_.find(pid);
    return it == ended_.end() ? std::string() : it->second.describe();
}

void EngineProcesses::terminateAll() {
    // Works on a snapshot of the pids, since waitFor erases from running_.
    for (const pid_t pid : running()) {
        kill(pid);
        while (!waitFor(pid, std::chrono::seconds(1))) kill(pid);
    }
}

bool EngineProcesses::reapLocked(pid_t pid) {
    const auto it = running_.find(pid);
    if (it == running_.end()) return true;
    if (!it->second->reap()) return false;
    ended_[pid] = *it->second->exit();
    if (ended_.size() > KeptEndings) ended_.erase(ended_.begin());
    running_.erase(it);
    return true;
}

void EngineProcesses::reapAllLocked() {
    for (auto it = running_.begin(); it != running_.end();) {
        // The iterator is advanced before reapLocked may erase its entry.
        const pid_t pid = (it++)->first;
        reapLocked(pid);
    }
}

void EngineProcesses::wake() {
    const std::uint64_t one = 1;
    // Adds 1 to the eventfd counter; the result is ignored.
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

// Sleeps until an engine ends or the set changes, and reaps what has ended.
void EngineProcesses::watch() {
    for (;;) {
        std::vector<std::shared_ptr<ChildProcess>> watched;  // keeps their pidfds open while polled
        bool everyPidfd = true;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            reapAllLocked();
            for (const auto& [pid, child] : running_) {
                watched.push_back(child);
                everyPidfd = everyPidfd && child->pollFd() >= 0;
            }
        }
        std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}};
        for (const auto& child : watched)
            if (child->pollFd() >= 0) fds.push_back({child->pollFd(), POLLIN, 0});
        ::poll(fds.data(), fds.size(), everyPidfd ? -1 : FallbackPollMs);
        std::uint64_t count = 0;
        // Reading resets the eventfd counter, so the next poll blocks again. With nothing written,
        // the read fails with EAGAIN, which is ignored.
        [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
    }
}

} // namespace vz::platform::posix
