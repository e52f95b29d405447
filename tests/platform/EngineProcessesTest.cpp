// The engines a client started: each gets its connection as descriptor 3,
// is reaped as soon as it ends without anyone asking (no zombie left), and is
// stopped when it outstays its grace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/posix/EngineProcesses.h"
#include "tests/support/TempDir.h"

namespace vz::platform::posix {
namespace {

using namespace std::chrono_literals;
using vz::testing::TempDir;

// A stand-in engine: a shell script given its arguments.
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// True once the pid is gone for good: ended and reaped.
bool reapedWithin(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class EngineProcessesWatch : public ::testing::TestWithParam<bool> {};

TEST_P(EngineProcessesWatch, ReapsEnginesAsTheyEnd) {
    TempDir dir;
    EngineProcesses engines(GetParam());
    // Answers on its connection, then ends on its own.
    auto quick = engines.start(script(dir, "quick", "[ \"$*\" = '--server --connection-fd 3' ] || exit 9\n"
                                                    "echo hello >&3\nexit 7"));
    char buf[16] = {};
    EXPECT_EQ(::read(quick.connection.get(), buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "hello\n");
    EXPECT_TRUE(reapedWithin(quick.pid, 30s)) << "left as a zombie";
    EXPECT_FALSE(engines.owns(quick.pid));
    EXPECT_EQ(engines.howEnded(quick.pid), "exited with status 7");
    engines.kill(quick.pid);  // reaped: reaches nobody

    auto stubborn = engines.start(script(dir, "stubborn", "trap '' TERM\nexec sleep 30"));
    EXPECT_EQ(engines.running(), std::vector<pid_t>{stubborn.pid});
    EXPECT_FALSE(engines.waitFor(stubborn.pid, 50ms));
    engines.endWithin(stubborn.pid, 50ms);
    EXPECT_TRUE(engines.running().empty());
    EXPECT_NE(engines.howEnded(stubborn.pid).find("signal 9"), std::string::npos) << engines.howEnded(stubborn.pid);

    const pid_t a = engines.start(script(dir, "a", "exec sleep 30")).pid;
    const pid_t b = engines.start(script(dir, "b", "exec sleep 30")).pid;
    engines.terminateAll();
    EXPECT_TRUE(engines.running().empty());
    EXPECT_TRUE(reapedWithin(a, 1s));
    EXPECT_TRUE(reapedWithin(b, 1s));
}

INSTANTIATE_TEST_SUITE_P(PidfdOrWaitpid, EngineProcessesWatch, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Pidfd" : "WaitpidOnly"; });

TEST(EngineProcesses, AnEngineThatCannotStartIsAnError) {
    EngineProcesses engines;
    EXPECT_THROW(engines.start("/nonexistent/engine"), std::system_error);
    EXPECT_TRUE(engines.running().empty());
}

} // namespace
} // namespace vz::platform::posix
