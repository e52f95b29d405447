/*
 * Renders a run's jobs in a fixed number of slots, each holding at most one forked worker, from
 * one loop on this thread. Each pass hands the front of the queue to every free slot, polls the
 * interruption fd and every worker's fds until something happens, a deadline passes or the next
 * tick comes, and then checks each worker for an outcome, a time limit or an end. Every outcome
 * goes through finish to WrittenGroups, which also learns each folder made; the copies of a job
 * get their drawing's outcome and a copy of its PDF. On interruption the busy workers are stopped
 * and whatever is still queued is reported as interrupted.
 */
#include "batch/Pool.h"

#include "batch/Copies.h"
#include "batch/Folders.h"
#include "batch/WrittenGroups.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <system_error>

#include "engine/Drawing.h"
#include "engine/Outcome.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Paths.h"

namespace vz::batch {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using engine::DrawingOutcome;
using engine::worker::Worker;

// The live line's pace, and the check of workers the kernel gave no pidfd for.
constexpr auto TickEvery = 250ms;
// A worker without a pidfd has no end fd to poll, so the wait is cut to this and its end is found
// by checking it.
constexpr auto WithoutPidfd = 5ms;

// jobsDone counts the current drawing, so above 1 means the worker rendered others first; a crash
// or running out of memory may then come from what those left behind, not from this drawing.
bool mayBeAnEarlierDrawings(const DrawingOutcome& o, bool workerWasUsed) {
    return workerWasUsed && o.status == Status::Failed &&
           (o.kind == contract::DrawingErrorKind::Crashed || o.kind == contract::DrawingErrorKind::OutOfMemory);
}

// Rounding up means the wait never ends before a deadline (0.2 ms gives 1 ms). A deadline already
// past gives 0, a poll that does not block, and no wait is longer than a minute.
int pollMs(Clock::duration d) {
    return static_cast<int>(std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(d).count(), 0, 60000));
}

// The pointer is into renderAll's jobs vector, which outlives every Queued.
struct Queued {
    const RenderJob* job;
    bool retry;  // already failed once in a used worker
};

// A slot keeps its worker between drawings; job is meaningful only while the worker is busy.
struct Slot {
    std::unique_ptr<Worker> worker;
    Queued job{nullptr, false};
};

// The workers forked while it lives leave their PDFs' folders unflushed:
// the run flushes them once per group (batch/WrittenGroups.h).
class FoldersFlushedByTheRun {
public:
    // Saves the process-wide setting so the destructor puts back whatever it was, even if
    // renderAll throws.
    FoldersFlushedByTheRun() : before_(platform::posix::AtomicFile::folderSyncOnCommit()) {
        platform::posix::AtomicFile::setFolderSyncOnCommit(false);
    }
    ~FoldersFlushedByTheRun() { platform::posix::AtomicFile::setFolderSyncOnCommit(before_); }
    FoldersFlushedByTheRun(const FoldersFlushedByTheRun&) = delete;
    FoldersFlushedByTheRun& operator=(const FoldersFlushedByTheRun&) = delete;

private:
    bool before_;
};

} // namespace

void renderAll(const std::vector<RenderJob>& jobs, unsigned workers, const engine::worker::Limits& limits,
               Interruption& interruption, const PoolCallbacks& callbacks, const std::vector<std::string>& madeFolders,
               bool hardLinks) {
    // Lives for the whole call, so every worker forked below starts with folder syncing off.
    const FoldersFlushedByTheRun flushedHere;
    WrittenGroups told(callbacks.finished);
    // Folders made before the render are told too, so their groups are flushed with the rest.
    for (const std::string& folder : madeFolders) told.madeFolder(folder);
    std::deque<Queued> waiting;
    for (const RenderJob& j : jobs) waiting.push_back({&j, false});
    // At least one slot, even when workers is 0.
    std::vector<Slot> slots(std::max(1u, workers));
    std::set<std::string> readyFolders;
    // The folder of a PDF, made (and cleared of what killed writers left)
    // once; "" when made, else why not.
    const auto readyFolder = [&](const std::string& output) -> std::string {
        const std::string folder = platform::posix::folderOf(output);
        // A folder is made and cleared once per call: later PDFs in it skip both steps.
        if (readyFolders.count(folder)) return {};
        // Taken before making, so only the folders this call creates are told to WrittenGroups.
        const std::vector<std::string> missing = missingFolders(folder);
        if (const int err = platform::posix::makeFolders(folder, 0777)) return std::strerror(err);
        for (const std::string& made : missing) told.madeFolder(made);
        readyFolders.insert(folder);
        // Clears leftovers of writers killed earlier, once, before any worker of this run writes
        // there.
        platform::posix::AtomicFile::removeStale(folder);
        return {};
    };
    // The drawing's outcome, then its copies'.
    const auto finish = [&](const RenderJob& job, DrawingOutcome outcome) {
        Record first(job.drawing.input, job.drawing.output, outcome);
        first.drawingBytes = job.drawing.bytes;
        told.finished(std::move(first));
        for (const PlannedDrawing& copy : job.copies) {
            Record r(copy.input, copy.output, outcome);
            r.drawingBytes = copy.bytes;
            r.copyOf = job.drawing.input;
            // A copy took no render time of its own, so its elapsed time is zero.
            r.elapsed = {};  // its render is its drawing's
            if (outcome.status == Status::Failed || outcome.status == Status::NotDone) {
                r.message = "The drawing " + contract::quoted(copy.input) + " was not rendered: it holds the same content as " +
                            contract::quoted(job.drawing.input) + ", which " +
                            (outcome.status == Status::Failed ? "failed: " + outcome.message : std::string("was not done."));
                // The drawing's warnings are dropped here: the copy's record carries only the
                // sentence that it was not rendered.
                r.warnings.clear();
            } else if (outcome.status == Status::Written) {
                try {
                    if (const std::string why = readyFolder(copy.output); !why.empty())
                        throw std::system_error(errno, std::generic_category(), why);
                    copyOutput(job.drawing.output, copy.output, hardLinks);
                    // A thumbnail is copied only where the copy asks for one and the drawing's
                    // exists; a missing one is no failure.
                    if (!copy.thumbnail.empty() && ::access(job.drawing.thumbnail.c_str(), F_OK) == 0)
                        copyOutput(job.drawing.thumbnail, copy.thumbnail, hardLinks);
                } catch (const std::system_error& e) {
                    // A failed copy gets a whole new record, so its size and its copyOf are set
                    // again.
                    r = Record(copy.input, copy.output,
                               DrawingOutcome::failed(contract::DrawingErrorKind::WriteFailed,
                                                      engine::pdfWriteFailure(copy.output, e.code().message()).what()));
                    r.drawingBytes = copy.bytes;
                    r.copyOf = job.drawing.input;
                }
            }
            told.finished(std::move(r));
        }
    };
    const auto interrupted = [&] { return interruption.check() != 0; };
    const auto anyBusy = [&] {
        return std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.worker && s.worker->busy(); });
    };

    for (;;) {
        // Hand a drawing to every free worker, forking one where a slot has none.
        for (Slot& slot : slots) {
            // The while lets one slot settle several drawings refused at sight or failed before
            // any worker is used.
            while (!waiting.empty() && !interrupted() && !(slot.worker && slot.worker->busy())) {
                const Queued next = waiting.front();
                const PlannedDrawing& d = next.job->drawing;
                // What is plainly no drawing (empty, missing, another format) costs no worker.
                if (std::optional<DrawingOutcome> refused = engine::refusedAtSight(d.input)) {
                    waiting.pop_front();
                    finish(*next.job, std::move(*refused));
                    continue;
                }
                if (const std::string why = readyFolder(d.output); !why.empty()) {
                    waiting.pop_front();
                    finish(*next.job, DrawingOutcome::failed(contract::DrawingErrorKind::WriteFailed,
                                                             engine::pdfWriteFailure(d.output, why).what()));
                    continue;
                }
                // A worker that is neither busy nor idle has ended and cannot take a job; a new
                // one is forked in its place.
                if (slot.worker && !slot.worker->idle()) slot.worker.reset();  // ended: replaced
                if (!slot.worker) {
                    try {
                        slot.worker = std::make_unique<Worker>(limits);
                    } catch (const std::system_error& e) {
                        // No process for now (a process limit): wait for a busy worker to end.
                        if (anyBusy()) break;
                        waiting.pop_front();
                        finish(*next.job, DrawingOutcome::failed(contract::DrawingErrorKind::SystemLimit,
                                                                 contract::systemLimitSentence(d.input, "a process", e.code().message())));
                        continue;
                    }
                }
                waiting.pop_front();
                slot.job = next;
                slot.worker->start(d.input, d.output, d.thumbnail);
                callbacks.started(d);
            }
        }
        // Reached with none busy only when nothing could be handed out: the queue is empty or the
        // run was interrupted.
        if (!anyBusy()) {
            if (waiting.empty() || interrupted()) break;
            continue;
        }

        // Wait for a report, an end, some output, a signal, a deadline or the next tick.
        std::vector<pollfd> fds{{interruption.fd(), POLLIN, 0}};
        auto wake = Clock::now() + TickEvery;
        for (const Slot& slot : slots) {
            if (!slot.worker) continue;
            const Worker& w = *slot.worker;
            for (int fd : {w.endFd(), w.reportFd(), w.talkFd()})
                if (fd >= 0) fds.push_back({fd, POLLIN, 0});
            // A worker without an end fd is looked at again soon even while idle, so its end is
            // not missed.
            if (w.endFd() < 0) wake = std::min(wake, Clock::now() + WithoutPidfd);
            if (w.busy()) wake = std::min(wake, w.deadline());
        }
        // WrittenGroups may have a flush due before the next tick.
        if (const auto due = told.due()) wake = std::min(wake, *due);
        ::poll(fds.data(), fds.size(), pollMs(wake - Clock::now()));

        const bool stopping = interrupted();
        // On interruption WrittenGroups is closed before the outcomes below are told.
        if (stopping) told.close();
        const auto now = Clock::now();
        for (Slot& slot : slots) {
            if (!slot.worker) continue;
            Worker& w = *slot.worker;
            // Stopped in the same pass that checks it, so an interrupted worker's outcome can come
            // back at once.
            if (stopping && w.busy()) w.stop(Worker::Stop::Interrupted);
            if (std::optional<DrawingOutcome> outcome = w.check()) {
                const bool workerWasUsed = w.jobsDone() > 1;
                const bool written = outcome->status == Status::Written;
                // A drawing goes back to the front only once, marked retry: it runs next in a
                // fresh worker, since this one is reset below, and a second crash is its final
                // outcome.
                if (mayBeAnEarlierDrawings(*outcome, workerWasUsed) && !slot.job.retry)
                    waiting.push_front({slot.job.job, true});
                else
                    finish(*slot.job.job, std::move(*outcome));
                // Only a worker that just wrote a PDF and is below JobsPerWorker is kept; any
                // other outcome gets a fresh process for the next drawing.
                if (!written || w.jobsDone() >= JobsPerWorker) slot.worker.reset();
            } else if (w.busy() && now >= w.deadline()) {
                w.stop(Worker::Stop::TimeLimit);
            } else if (!w.busy() && !w.idle()) {
                slot.worker.reset();  // ended between drawings
            }
        }
        told.tick();
        callbacks.tick();
    }
    // Every worker is gone before the queued jobs are reported, so nothing writes after the run
    // ends.
    for (Slot& slot : slots) slot.worker.reset();
    told.close();
    // What was never started, including a drawing put back for a retry, is finished with the
    // interrupted sentence.
    for (const Queued& q : waiting) {
        DrawingOutcome notDone;
        notDone.message = engine::worker::interruptedSentence(q.job->drawing.input);
        finish(*q.job, std::move(notDone));
    }
}

} // namespace vz::batch
