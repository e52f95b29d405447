// The live line on a terminal: the time left is told by the work left, not
// by the drawings left, since the largest drawings go first.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>

#include "batch/Progress.h"
#include "batch/Shard.h"

namespace vz::batch {
namespace {

using Clock = Progress::Clock;
using namespace std::chrono_literals;

TEST(Progress, TheTimeLeftCountsTheWorkLeftNotTheDrawings) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::FILE* terminal = ::fdopen(slave, "w");
    std::FILE* out = std::fopen("/dev/null", "w");
    Clock::time_point now = Clock::time_point{} + 1h;
    // One drawing of 100 MB first, then three of 1 MB.
    constexpr std::uint64_t Large = 100u << 20, Small = 1u << 20;
    {
        Progress progress(ProgressMode::Auto, out, terminal, 4, Large + 3 * Small + 4 * JobWeightBytes, [&] { return now; });
        ASSERT_TRUE(progress.live());
        now += 40s;  // the large one took 40 s
        Record large("large.vsdx", "large.pdf", engine::DrawingOutcome::written(3, 1000));
        large.drawingBytes = Large;
        progress.finished(large);
    }
    std::fclose(terminal);
    std::fclose(out);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    // By drawings: three more at 40 s each, 2:00. By work: about 1.2 s.
    EXPECT_NE(shown.find("ETA 0:01"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("ETA 2:00"), std::string::npos) << shown;
}

} // namespace
} // namespace vz::batch
