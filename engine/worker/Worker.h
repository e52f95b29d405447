#pragma once
// A warm engine worker: a child forked from this warmed-up process
// (worker/WarmUp.h) that renders drawings into PDFs one job at a time, so
// that libraries, fonts and a warm heap serve every drawing, while a crash,
// a runaway allocation or a hang costs that child only and never this
// process. The child runs under limits (address space beyond what it
// inherits, processor time per job, no core file) and dies with this
// process; it writes each PDF the engine's one way (render/PdfFile.h:
// complete or not at all) and reports pages and bytes, or the failure kind
// and its sentence. This side keeps each job's wall clock, drains what the
// child prints, reaps it and turns a death into a kind: timed out, out of
// memory or crashed.
//
//     warmUp();
//     Worker worker(limits);                       // forks
//     worker.start(input, output);
//     poll endFd(), reportFd(), talkFd(); then worker.check();
//     if (now >= worker.deadline()) worker.stop(Worker::Stop::TimeLimit);
//     if (auto outcome = worker.finished()) ...    // the job's, once
//
// A worker that has ended (stopped, crashed, or told to retire) takes no
// more jobs: make a new one. Only for a process without other threads: a
// fork copies the calling one.
//
// Test hook: with VZ_TEST_WORKER_FAULTS="NAME=FAULT,..." in the environment, a
// job whose input file is named NAME misbehaves before it renders: "hang"
// (sleeps), "hog" (takes address space until refused), "crash" (a
// segmentation fault) or "crash-if-used" (one in a worker that has rendered
// another drawing before, as if that drawing had left it broken).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/Outcome.h"
#include "platform/EngineContract.h"
#include "platform/posix/ChildProcess.h"
#include "platform/posix/Frames.h"
#include "platform/posix/UniqueFd.h"

namespace vz::engine::worker {

struct Limits {
    // Wall-clock and processor time for one drawing.
    std::chrono::milliseconds time{std::chrono::minutes(5)};
    // Address space a worker may take beyond what it inherits; 0: no limit.
    std::uint64_t memoryBytes = 0;
};

// "The drawing "X" was not printed: the run was interrupted."
std::string interruptedSentence(const std::string& input);

class Worker {
public:
    // Forks. Throws std::system_error (errno) when no child can be made.
    explicit Worker(const Limits& limits);
    // Ends the child (at once when it is busy) and reaps it; removes what a
    // job it was killed in left behind.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // True while it can take a job: alive, not busy, not stopped.
    bool idle() const { return !busy_ && !stopped_ && !process_->exit(); }
    bool busy() const { return busy_; }
    int jobsDone() const { return jobsDone_; }
    pid_t pid() const { return process_->pid(); }
    const std::string& input() const { return input_; }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

    // Hands over a job; the worker must be idle. thumbnail: where a PNG of
    // the first page goes once the PDF is written, "" none (engine/Outcome.h).
    void start(const std::string& input, const std::string& output, const std::string& thumbnail = {});

    // Readable when there is something for check(): the child's end (-1
    // where the kernel gives no pidfd: poll in short slices then), its
    // reports, and what it prints.
    int endFd() const { return process_->pollFd(); }
    int reportFd() const { return report_.get(); }
    int talkFd() const { return talk_.get(); }

    enum class Stop { TimeLimit, Interrupted };
    // Kills the child; the job it is busy with ends for that reason.
    void stop(Stop why);

    // Reads what the child sent and reaps it if it has ended; never blocks.
    // Returns the current job's outcome once it is known.
    std::optional<DrawingOutcome> check();

private:
    DrawingOutcome deathOutcome() const;

    Limits limits_;
    std::uint64_t memoryCap_ = ~0ull;  // the worker's whole address space
    std::optional<platform::posix::ChildProcess> process_;
    platform::posix::UniqueFd jobs_, report_, talk_;
    platform::posix::frames::FrameReader reports_;  // report frames not yet taken
    std::string heard_;    // the tail of what the child printed during this job
    bool busy_ = false;
    int jobsDone_ = 0;
    std::optional<Stop> stopped_;
    std::optional<unsigned long long> oomKillsAtStart_;  // the kernel's count when the job began
    std::string input_, output_;
    std::chrono::steady_clock::time_point started_, deadline_;
};

} // namespace vz::engine::worker
