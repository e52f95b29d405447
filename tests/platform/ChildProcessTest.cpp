// Child processes: started from an argument vector with only the descriptors
// given, waited for with a time-out, killed and reaped exactly once, watched
// through a pidfd or, where there is none, by waitpid alone. And programs run
// with their output collected.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/posix/ChildProcess.h"
#include "platform/posix/RunProgram.h"

namespace vz::platform::posix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds options that run the script through /bin/sh -c and choose whether the child is watched
// through a pidfd.
ChildProcess::Options shell(const std::string& script, bool usePidfd) {
    ChildProcess::Options o;
    o.args = {"/bin/sh", "-c", script};
    o.usePidfd = usePidfd;
    return o;
}

// kill with signal 0 sends nothing and only checks existence. ESRCH means no such process, so a
// zombie that still awaits its reap does not count as gone.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class ChildProcessWatch : public ::testing::TestWithParam<bool> {};

// Runs once with a pidfd and once without. Each time, an ended child must be noticed well before
// the time-out and reaped, and a child still running when destroyed must be killed and reaped.
TEST_P(ChildProcessWatch, EndsAreSeenAndNothingIsLeft) {
    const bool usePidfd = GetParam();
    {
        ChildProcess child(shell("exit 3", usePidfd));
        // pollFd is non-negative when a pidfd is used and negative otherwise.
        EXPECT_EQ(child.pollFd() >= 0, usePidfd);
        const auto start = Clock::now();
        ASSERT_TRUE(child.waitFor(60s));
        EXPECT_LT(Clock::now() - start, 30s) << "noticed the end, not the time-out";
        EXPECT_EQ(child.exit()->exitStatus(), 3);
        EXPECT_EQ(child.exit()->describe(), "exited with status 3");
        EXPECT_TRUE(gone(child.pid())) << "reaped, not a zombie";
        child.signal(SIGKILL);  // after the reap: must reach nobody
    }
    ChildProcess sleeper(shell("exec sleep 30", usePidfd));
    // The sleeper outlives the 50 ms wait, so waitFor returns false and exit stays empty until
    // kill.
    EXPECT_FALSE(sleeper.waitFor(50ms));
    EXPECT_FALSE(sleeper.exit());
    sleeper.kill();
    // A child ended by a signal reports exit status -1, and describe names the signal number.
    EXPECT_EQ(sleeper.exit()->exitStatus(), -1);
    EXPECT_NE(sleeper.exit()->describe().find("signal 9"), std::string::npos) << sleeper.exit()->describe();
    EXPECT_TRUE(gone(sleeper.pid()));

    pid_t abandoned = 0;
    {
        ChildProcess left(shell("exec sleep 30", usePidfd));
        abandoned = left.pid();
    }
    EXPECT_TRUE(gone(abandoned)) << "a child dropped while running is killed and reaped";
}

INSTANTIATE_TEST_SUITE_P(PidfdOrWaitpid, ChildProcessWatch, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Pidfd" : "WaitpidOnly"; });

// Only descriptors 0 to 2 and those listed in fds may reach the child. The shell checks under
// /proc which of the candidate numbers it holds and writes them to descriptor 5.
TEST(ChildProcess, GetsOnlyTheDescriptorsGiven) {
    // Ours without close-on-exec, as a careless library would leave them.
    const int stray = ::fcntl(0, F_DUPFD, 60);
    const int between = ::fcntl(0, F_DUPFD, 30);  // below the highest number given
    ASSERT_GE(stray, 0);
    ASSERT_GE(between, 0);
    constexpr int Same = 47;  // passed under its own number
    // Stops early if 47 is already open, since dup2 would otherwise replace a descriptor this
    // process uses.
    ASSERT_EQ(::fcntl(Same, F_GETFD), -1) << "descriptor " << Same << " is taken";
    ASSERT_EQ(::dup2(stray, Same), Same);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const std::string numbers = "0 1 2 5 " + std::to_string(Same) + " " + std::to_string(stray) + " " + std::to_string(between);
    ChildProcess::Options o;
    o.args = {"/bin/sh", "-c", "for n in " + numbers + "; do if [ -e /proc/$$/fd/$n ]; then echo $n; fi; done >&5"};
    // Each pair maps a parent descriptor to the child's number: the pipe's write end becomes 5,
    // and 47 is kept under its own number.
    o.fds = {{5, pipeFds[1]}, {Same, Same}};
    {
        ChildProcess child(o);
        ::close(pipeFds[1]);
        std::string out;
        char buf[256];
        // The read loop ends at end of file. That comes only once every write end is closed: the
        // parent's just above, and the child's when it exits.
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        ASSERT_TRUE(child.waitFor(std::nullopt));
        EXPECT_EQ(child.exit()->exitStatus(), 0);
        // Only 0, 1, 2, 5 and 47 are expected. Neither stray nor between, both open without
        // close-on-exec, may show up.
        EXPECT_EQ(out, "0\n1\n2\n5\n" + std::to_string(Same) + "\n");
    }
    for (int fd : {stray, between, Same, pipeFds[0]}) ::close(fd);
}

// The parent ignores SIGTERM and blocks SIGINT, yet each forked body must still die by these
// signals, showing both are reset in the child. An exception leaving the body must become status
// 127.
TEST(ChildProcess, AForkRunsItsBodyWithTheUsualSignalActions) {
    struct Row {
        const char* rule;
        std::function<int()> body;
        int status;  // -1: ended by a signal
    } rows[] = {
        {"the body's value is the exit status", [] { return 7; }, 7},
        {"an escaping exception ends it with 127", []() -> int { throw std::runtime_error("x"); }, 127},
        {"an ignored signal is back at its usual action", [] { return ::raise(SIGTERM), 0; }, -1},
        {"a blocked signal is unblocked", [] { return ::raise(SIGINT), 0; }, -1},
    };
    // Ours: what the child must not inherit.
    struct sigaction ignore {}, oldTerm{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &oldTerm);
    sigset_t intOnly, oldMask;
    sigemptyset(&intOnly);
    sigaddset(&intOnly, SIGINT);
    ::sigprocmask(SIG_BLOCK, &intOnly, &oldMask);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        // The body runs in the child, and its return value becomes the exit status.
        ChildProcess child = ChildProcess::fork(row.body);
        ASSERT_TRUE(child.waitFor(60s));
        EXPECT_EQ(child.exit()->exitStatus(), row.status) << child.exit()->describe();
    }
    ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);

    // Spins until it has used 100 ms of processor time, however busy the machine.
    ChildProcess spinner = ChildProcess::fork([] {
        // Loops on the process's own CPU clock, not wall time, so the measured cpu value cannot
        // fall short of 100 ms on a loaded machine.
        for (timespec used{}; ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) == 0 && used.tv_nsec < 100'000'000 &&
                              used.tv_sec == 0;) {
        }
        return 0;
    });
    ASSERT_TRUE(spinner.waitFor(60s));
    EXPECT_GE(spinner.exit()->cpu, 100ms) << "its processor time is measured";
}

// Starting a missing program throws system_error carrying ENOENT from the constructor, so no child
// object is ever made.
TEST(ChildProcess, AProgramThatCannotStartIsAnError) {
    try {
        ChildProcess child({{"/nonexistent/program"}});
        FAIL() << "started";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

// Standard output, standard error and the exit status are collected separately. The word holds a
// non-ASCII letter and a space to check that it passes through unchanged.
TEST(RunProgram, CollectsOutputStatusAndEnvironment) {
    const RunResult r = runProgram({"sh", "-c", "printf '%s' \"$VZ_TEST_WORD\"; printf oops >&2; exit 4"},
                                   {.environment = {{"VZ_TEST_WORD", "héllo world"}}});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "héllo world");
    EXPECT_EQ(r.err, "oops");
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(runProgram({"sh", "-c", "printf %s \"$PATH\""}, {.environment = {{"VZ_TEST_WORD", "x"}}}).out, "")
        << "the rest of the environment stays";

    // More than a pipe holds on both streams at once.
    const RunResult big = runProgram({"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
    // A reader that drained one stream to its end before the other would deadlock here, with the
    // child blocked writing the full pipe of the stream not being read.
    EXPECT_EQ(big.out.size(), 300000u);
    EXPECT_EQ(big.err.size(), 300000u);

    // A program that cannot start gives status -1 and an error text naming it, instead of throwing
    // as ChildProcess does.
    const RunResult missing = runProgram({"/nonexistent/program"});
    EXPECT_EQ(missing.status, -1);
    EXPECT_NE(missing.err.find("/nonexistent/program"), std::string::npos) << missing.err;
}

TEST(RunProgram, ATimeOutKillsTheProgram) {
    const auto start = Clock::now();
    // The 300 ms time-out kills the sleep. Output written before the kill is still returned, and
    // the status is -1.
    const RunResult r = runProgram({"sh", "-c", "echo started; exec sleep 30"}, {.timeout = 300ms});
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "started\n");
    EXPECT_LT(Clock::now() - start, 20s);
    EXPECT_FALSE(runProgram({"true"}, {.timeout = 60s}).timedOut);
}

// waitUntilOnlyThread returns false while another thread still runs at the limit, and true once
// that thread has ended. Only the calling thread is copied into a forked child.
TEST(ChildProcess, WaitsForOtherThreadsToEndBeforeAFork) {
    // The flag is shared so the detached thread can still read it after this test's frame is gone.
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::thread lingering([release] {
        while (!*release) std::this_thread::sleep_for(1ms);
    });
    EXPECT_FALSE(waitUntilOnlyThread(30ms)) << "a thread still runs";
    *release = true;
    lingering.detach();  // ends by itself; the wait must see it gone
    EXPECT_TRUE(waitUntilOnlyThread(10s));
}

} // namespace
} // namespace vz::platform::posix
