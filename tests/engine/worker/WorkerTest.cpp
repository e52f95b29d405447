// Warm workers: each way a job can end becomes the right outcome (written
// with its pages and bytes, the engine's own kind and sentence, or timed out,
// out of memory, crashed, not done), none leaves anything but a complete PDF
// behind, and a worker renders one drawing after another until a death ends it.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <signal.h>
#include <string>
#include <utility>
#include <vector>

#include "engine/worker/WarmUp.h"
#include "engine/worker/Worker.h"
#include "tests/support/HandMadeDrawings.h"
#include "tests/support/TempDir.h"

namespace vz::engine::worker {
namespace {

using namespace std::chrono_literals;
using Kind = contract::DrawingErrorKind;
using Outcome = DrawingOutcome;
using Status = Outcome::Status;
using vz::testing::TempDir;

// Drives one job as the batch command's pool does; interruptAfter stops the
// worker from outside after that long.
Outcome runJob(Worker& worker, const std::string& input, const std::string& output,
               std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt) {
    worker.start(input, output);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (std::optional<Outcome> o = worker.check()) return *o;
        pollfd fds[3] = {{worker.endFd(), POLLIN, 0}, {worker.reportFd(), POLLIN, 0}, {worker.talkFd(), POLLIN, 0}};
        ::poll(fds, 3, 20);
        const auto now = std::chrono::steady_clock::now();
        if (interruptAfter && now - start >= *interruptAfter) worker.stop(Worker::Stop::Interrupted);
        if (now >= worker.deadline()) worker.stop(Worker::Stop::TimeLimit);
        if (now - start > 60s) {
            ADD_FAILURE() << "never ended";
            return {};
        }
    }
}

struct Drawings {
    TempDir tmp;
    std::string good = tmp.write("in/good.vdx", vz::testing::vdxDrawing("Hello", 2));
    std::string text = tmp.write("in/text.vsd", "just some text, not a drawing");
    std::string hang = tmp.write("in/hang.vdx", vz::testing::vdxDrawing("x"));
    std::string hog = tmp.write("in/hog.vdx", vz::testing::vdxDrawing("x"));
    std::string crash = tmp.write("in/crash.vdx", vz::testing::vdxDrawing("x"));
    vz::testing::ScopedEnv faults{"VZ_TEST_WORKER_FAULTS", "hang.vdx=hang,hog.vdx=hog,crash.vdx=crash"};

    Drawings() { warmUp(); }
};

TEST(Worker, EveryEndBecomesItsOutcomeAndLeavesOnlyCompletePdfs) {
    Drawings in;
    const Limits plenty{10s, 0};
    struct Row {
        const char* rule;
        std::string input;
        Limits limits;
        Status status;
        std::optional<Kind> kind;
        const char* says;  // in the message
        std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt;
        bool pauseWrite = false;
    } rows[] = {
        {"a drawing is written", in.good, plenty, Status::Written, std::nullopt, ""},
        {"the engine's own kind and sentence", in.text, plenty, Status::Failed, Kind::NotADrawing, "is not a Visio drawing"},
        {"a hang meets the wall clock", in.hang, {300ms, 0}, Status::Failed, Kind::TimedOut, "took longer than"},
        {"a runaway allocation meets the memory limit", in.hog, {10s, 256u << 20}, Status::Failed, Kind::OutOfMemory,
         "needs more memory than the engine may use"},
        {"a crash costs the worker only", in.crash, plenty, Status::Failed, Kind::Crashed, "signal 11"},
        {"an interruption leaves it not done", in.hang, plenty, Status::NotDone, std::nullopt, "interrupted", 200ms},
        {"killed mid-write, nothing is left", in.good, {1s, 0}, Status::Failed, Kind::TimedOut, "took longer", std::nullopt,
         true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const std::string outFolder = in.tmp.mkdir("out-" + std::to_string(n++));
        const std::string output = outFolder + "/result.pdf";
        std::optional<vz::testing::ScopedEnv> pause;
        if (row.pauseWrite) pause.emplace("VZ_TEST_PAUSE_WRITE", in.tmp / "paused");
        Worker worker(row.limits);
        const Outcome o = runJob(worker, row.input, output, row.interruptAfter);
        EXPECT_EQ(o.status, row.status) << o.message;
        EXPECT_EQ(o.kind, row.kind) << o.message;
        EXPECT_NE(o.message.find(row.says), std::string::npos) << o.message;
        EXPECT_EQ(worker.jobsDone(), 1) << "a fresh worker for each row";
        if (row.status == Status::Written) {
            EXPECT_EQ(o.pages, 2);
            EXPECT_EQ(o.bytes, vz::testing::readFile(output).size());
            EXPECT_TRUE(vz::testing::readFile(output).starts_with("%PDF-"));
            EXPECT_EQ(vz::testing::listFolder(outFolder), std::vector<std::string>{"result.pdf"});
        } else {
            EXPECT_NE(o.message.find(row.input), std::string::npos) << "names the drawing: " << o.message;
            EXPECT_EQ(vz::testing::listFolder(outFolder), std::vector<std::string>{});
        }
    }
}

TEST(Worker, RendersOneDrawingAfterAnotherUntilADeathEndsIt) {
    Drawings in;
    Worker worker({10s, 0});
    const std::string out = in.tmp.mkdir("out");
    struct Step {
        std::string input;
        Status status;
    } steps[] = {{in.good, Status::Written}, {in.text, Status::Failed}, {in.good, Status::Written}, {in.crash, Status::Failed}};
    int n = 0;
    for (const Step& step : steps) {
        ASSERT_TRUE(worker.idle()) << "job " << n;
        const Outcome o = runJob(worker, step.input, out + "/" + std::to_string(n) + ".pdf");
        EXPECT_EQ(o.status, step.status) << o.message;
        EXPECT_EQ(worker.jobsDone(), n + 1) << "job " << n;
        ++n;
    }
    EXPECT_EQ(worker.jobsDone(), 4);
    EXPECT_FALSE(worker.idle()) << "a dead worker takes no more jobs";
    EXPECT_EQ(vz::testing::listFolder(out), (std::vector<std::string>{"0.pdf", "2.pdf"}));
}

// "Max cpu time" of a process: its soft and hard limits as /proc shows them.
std::pair<std::string, std::string> processorTimeLimits(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (!line.starts_with("Max cpu time")) continue;
        std::istringstream fields(line.substr(std::string("Max cpu time").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        return {soft, hard};
    }
    return {};
}

// Each job moves the worker's processor-time limit on; were the hard limit
// lowered with it, a worker without privileges could never raise it again and
// would die once its jobs together had used the first one's allowance.
TEST(Worker, EachJobMovesOnlyTheSoftProcessorLimit) {
    Drawings in;
    Worker worker({10s, 0});
    const std::string out = in.tmp.mkdir("out");
    const std::string hardBefore = processorTimeLimits(::getpid()).second;
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(runJob(worker, in.good, out + "/" + std::to_string(n) + ".pdf").status, Status::Written);
        const auto [soft, hard] = processorTimeLimits(worker.pid());
        EXPECT_NE(soft, "unlimited") << "job " << n;
        EXPECT_EQ(hard, hardBefore) << "job " << n;
    }
}

int threadsOfThisProcess() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// pango matches and sorts each new font in threads of its own. A worker
// forked while one of them still runs inherits its locks held and its result
// never delivered, and hangs at the first text needing that font: warming up
// must leave no thread behind.
TEST(WarmUp, LeavesNoThreadBehindForTheForkToMiss) {
    for (int round = 0; round < 20; ++round) {
        warmUp();
        ASSERT_EQ(threadsOfThisProcess(), 1) << "round " << round;
    }
}

} // namespace
} // namespace vz::engine::worker

namespace vz::engine::worker {
namespace {

// A worker killed by someone else is not the drawing's fault: it is not done,
// and says so, rather than blaming the drawing's memory.
TEST(Worker, KilledFromOutsideIsNotBlamedOnTheDrawing) {
    Drawings in;
    Worker worker({30s, 0});
    worker.start(in.hang, in.tmp / "out.pdf");
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(::kill(worker.pid(), SIGKILL), 0);
    std::optional<Outcome> o;
    for (int i = 0; i < 3000 && !(o = worker.check()); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->status, Status::NotDone) << o->message;
    EXPECT_EQ(o->kind, std::nullopt);
    EXPECT_NE(o->message.find("stopped from outside (signal 9"), std::string::npos) << o->message;
}

} // namespace
} // namespace vz::engine::worker
