/*
 * Runs a child with its standard output and error on two close-on-exec pipes, drains both with
 * poll until each reaches end of file or the deadline passes, then waits for the child or kills
 * it. This process closes its own write ends right after the start, so end of file comes once
 * every process holding them has closed them. A pipe or start failure is reported in err, with
 * status left at -1.
 */
#include "platform/posix/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/posix/ChildProcess.h"
#include "platform/posix/UniqueFd.h"

namespace vz::platform::posix {

namespace {

using Clock = std::chrono::steady_clock;

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    // O_CLOEXEC keeps these ends out of any other program this process starts.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

} // namespace

RunResult runProgram(const std::vector<std::string>& args, const RunOptions& options) {
    RunResult result;
    UniqueFd outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
        result.err = std::string("cannot make a pipe: ") + std::system_category().message(errno);
        return result;
    }
    const auto deadline = options.timeout ? Clock::now() + *options.timeout : Clock::time_point::max();
    std::optional<ChildProcess> child;
    try {
        child.emplace(ChildProcess::Options{args, {{1, outWrite.get()}, {2, errWrite.get()}}, options.environment});
    } catch (const std::system_error& e) {
        result.err = e.what();
        return result;
    }
    // While these copies stay open the pipes never reach end of file, and the loop would run until
    // the deadline or forever.
    outWrite.reset();
    errWrite.reset();

    // Both streams are read as they come, so a chatty program never blocks on a full pipe.
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && !result.timedOut) {
        int wait = -1;
        if (options.timeout) {
            // Rounded up, so 0.4 ms left polls for 1 ms instead of spinning with a zero timeout.
            // The wait is capped at 2^30 ms so it fits poll's int.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                result.timedOut = true;
                break;
            }
            wait = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        const int ready = ::poll(fds, 2, wait);
        // EINTR loops and polls again; any other poll error leaves the loop with the streams
        // unread.
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < 2 && ready > 0; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[k].fd = -1;
                --open;
            }
        }
    }
    // Both pipes closing does not prove the child has exited, so the remaining time also bounds
    // the wait.
    if (!result.timedOut && options.timeout) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        result.timedOut = !child->waitFor(std::max(left, std::chrono::milliseconds(0)));
    }
    if (result.timedOut) child->kill();
    else child->waitFor(std::nullopt);
    // A killed child reports -1 whatever exit() holds; peakKb is taken in both cases.
    result.status = result.timedOut ? -1 : child->exit()->exitStatus();
    result.peakKb = child->exit()->peakKb;
    return result;
}

} // namespace vz::platform::posix
