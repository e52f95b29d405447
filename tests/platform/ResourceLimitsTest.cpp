// The bounds a process puts on itself, tried in forked children: an
// allocation past the address-space cap fails instead of growing, and a
// deadline ends the process wherever it is, with its last words and status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/ResourceLimits.h"

namespace vz::platform::posix {
namespace {

using namespace std::chrono_literals;

struct Ended {
    int status = -1;  // exit status, -1 when killed by a signal
    std::string err;  // what it wrote to standard error
};

// Runs body in a child process; the child exits with body's result.
Ended inChild(const std::function<int()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::_exit(body());
    }
    ::close(pipeFds[1]);
    Ended ended;
    char buf[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) ended.err.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
    return ended;
}

// Keeps the process busy far past any deadline below; 99 if it gets through.
int busyForAWhile() {
    std::this_thread::sleep_for(1s);
    return 99;
}

TEST(ResourceLimits, AllocationPastTheAddressSpaceCapFails) {
    const Ended ended = inChild([] {
        constexpr std::uint64_t cap = std::uint64_t(512) << 20;
        if (limitAddressSpace(cap) != cap || addressSpaceLimit() != cap) return 2;
        // A higher cap asked for later does not lift the lower one.
        if (limitAddressSpace(cap * 4) != cap) return 3;
        try {
            std::vector<char> big(std::size_t(1) << 30, 'x');
            return big[12] == 'x' ? 4 : 5;
        } catch (const std::bad_alloc&) {
            return 0;
        }
    });
    EXPECT_EQ(ended.status, 0) << "2, 3: the cap in force; 4: a gigabyte was allocated past a 512 MB cap";
}

TEST(ResourceLimits, DeadlineEndsTheProcessWithItsLastWords) {
    struct Row {
        const char* rule;
        std::function<void()> arm;
        int status;
        std::string err;
    } rows[] = {
        {"the deadline ends a process busy in a call",
         [] { endProcessAfter(100ms, "stopped after 0.1 s\n", 42); }, 42, "stopped after 0.1 s\n"},
        {"a later deadline replaces the earlier one",
         [] {
             endProcessAfter(100ms, "first\n", 41);
             endProcessAfter(300ms, "second\n", 43);
         },
         43, "second\n"},
        {"a zero limit lifts the deadline", [] {
             endProcessAfter(100ms, "never\n", 44);
             endProcessAfter(0ms, "", 0);
         },
         99, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const Ended ended = inChild([&] {
            row.arm();
            return busyForAWhile();
        });
        EXPECT_EQ(ended.status, row.status);
        EXPECT_EQ(ended.err, row.err);
    }
}

} // namespace
} // namespace vz::platform::posix
