/*
 * Sets bounds that the kernel keeps for the whole process: RLIMIT_AS caps memory, and a real-time
 * interval timer with a SIGALRM handler sets the deadline. endProcessAfter first builds the
 * message and exit status and publishes them through an atomic pointer. Only then does it install
 * the handler, unblock SIGALRM on the calling thread and arm the timer, so an alarm never finds a
 * half-built message.
 */
#include "platform/posix/ResourceLimits.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <forward_list>
#include <limits>
#include <system_error>

namespace vz::platform::posix {

namespace {

// Fully built before the timer is armed, so the handler only has to read bytes and call write and
// _exit.
struct LastWords {
    std::string text;
    int status = 0;
};

// Read by the signal handler, so swapped whole; a replaced one is kept,
// because the handler may be reading it.
std::forward_list<LastWords> allWords;
// Null means no deadline is in force; the handler then returns without exiting, which covers an
// alarm that arrives after a zero limit has lifted the deadline.
std::atomic<const LastWords*> pending{nullptr};

extern "C" void onDeadline(int) {
    const LastWords* words = pending.load();
    if (!words) return;
    const char* p = words->text.data();
    std::size_t left = words->text.size();
    // write may take only part of the text, so the loop goes on from where it stopped. EINTR
    // retries; any other failure, or a zero-byte write, gives up and the process still exits with
    // the status.
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::_exit(words->status);
}

void setTimer(std::chrono::milliseconds limit) {
    itimerval timer{};
    // A negative limit counts as zero, and a zero it_value disarms the timer. For example, 2500 ms
    // becomes 2 s plus 500000 µs.
    const auto ms = limit.count() > 0 ? limit.count() : 0;
    timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (::setitimer(ITIMER_REAL, &timer, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot set the time limit");
}

} // namespace

std::uint64_t addressSpaceLimit() {
    rlimit current{};
    if (::getrlimit(RLIMIT_AS, &current) != 0 || current.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return current.rlim_cur;
}

std::uint64_t limitAddressSpace(std::uint64_t bytes) {
    rlimit current{};
    if (::getrlimit(RLIMIT_AS, &current) == 0 && (current.rlim_cur == RLIM_INFINITY || current.rlim_cur > bytes)) {
        // The cap can only be lowered. If the current cap is 1 GiB, a request for 2 GiB leaves it
        // unchanged. The new soft cap is bytes unless the hard cap is lower, because a soft cap
        // above the hard cap would be refused.
        current.rlim_cur = current.rlim_max == RLIM_INFINITY || current.rlim_max > bytes ? bytes : current.rlim_max;
        ::setrlimit(RLIMIT_AS, &current);
    }
    // The cap in force is read back rather than assumed, since a failing setrlimit is not
    // reported.
    return addressSpaceLimit();
}

void endProcessAfter(std::chrono::milliseconds limit, std::string lastWords, int status) {
    // Disarms the old deadline first, so it cannot fire while pending is being switched to the new
    // words.
    setTimer(std::chrono::milliseconds(0));
    if (limit.count() <= 0) {
        pending.store(nullptr);
        return;
    }
    // List nodes are never freed, so a handler still reading an older entry keeps valid memory.
    pending.store(&allWords.emplace_front(LastWords{std::move(lastWords), status}));
    struct sigaction action {};
    action.sa_handler = onDeadline;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGALRM, &action, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot set the time limit");
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    setTimer(limit);
}

} // namespace vz::platform::posix
