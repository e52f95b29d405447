#pragma once
// What the run says while it works, all of it on standard error but for
// --log's lines. On a terminal: one live line (done of total, failures,
// drawings per second, time left, the current drawing), with each failure
// printed above it. Otherwise one line per finished drawing. With --log the
// lines of drawings written or skipped go to standard output (a log to keep
// or pipe on), failures still to standard error. Quiet: failures only.
// Drawings not done because the run was interrupted get no line of their
// own; one whose worker was killed from outside does. Then a closing line
// of totals on standard error, the interrupted run's included. The time left
// is told by work (each drawing's bytes and the fixed cost of a job), not by
// drawings: the largest go first, so drawings per second rise as a run goes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "batch/Options.h"
#include "batch/Record.h"

namespace vz::batch {

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // out: --log's lines of drawings written or skipped; err: everything else.
    // work: the bytes of every drawing, with JobWeightBytes for each. now:
    // the clock (tests give their own).
    Progress(ProgressMode mode, std::FILE* out, std::FILE* err, std::size_t total, std::uint64_t work = 0,
             std::function<Clock::time_point()> now = &Clock::now);
    ~Progress();  // clears the live line if it is shown

    bool live() const { return live_; }
    // label: the drawing as the live line names it (its path below its input root).
    void started(const std::string& label);
    void finished(const Record& record);
    // A line of its own that is no drawing's (a stale PDF removed): where
    // --log's lines go.
    void note(const std::string& line);
    // Redraws the live line (rate and time left move on their own).
    void tick();
    void closing(const Totals& totals, std::chrono::milliseconds elapsed, bool interrupted);

private:
    std::string counter() const;
    void clearLive();
    void print(std::FILE* to, const std::string& line);

    ProgressMode mode_;
    std::FILE* out_;
    std::FILE* err_;
    bool live_;
    std::size_t total_, done_ = 0, failed_ = 0, rendered_ = 0;
    std::uint64_t work_, workDone_ = 0;
    std::string current_;
    std::function<Clock::time_point()> now_;
    Clock::time_point start_;
    bool shown_ = false;
};

// "1:05", "1:02:03".
std::string clockText(std::chrono::seconds time);

} // namespace vz::batch
