#include "batch/Pool.h"

#include "batch/Folders.h"
#include "batch/WrittenGroups.h"

#include <poll.h>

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
constexpr auto WithoutPidfd = 5ms;

Record failed(const PlannedDrawing& d, contract::DrawingErrorKind kind, std::string sentence) {
    return Record(d.input, d.output, DrawingOutcome::failed(kind, std::move(sentence)));
}

bool mayBeAnEarlierDrawings(const DrawingOutcome& o, bool workerWasUsed) {
    return workerWasUsed && o.status == Status::Failed &&
           (o.kind == contract::DrawingErrorKind::Crashed || o.kind == contract::DrawingErrorKind::OutOfMemory);
}

int pollMs(Clock::duration d) {
    return static_cast<int>(std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(d).count(), 0, 60000));
}

struct Queued {
    const PlannedDrawing* drawing;
    bool retry;  // already failed once in a used worker
};

struct Slot {
    std::unique_ptr<Worker> worker;
    Queued job{nullptr, false};
};

// The workers forked while it lives leave their PDFs' folders unflushed:
// the run flushes them once per group (batch/WrittenGroups.h).
class FoldersFlushedByTheRun {
public:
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

void renderAll(const std::vector<PlannedDrawing>& drawings, unsigned jobs, const engine::worker::Limits& limits,
               Interruption& interruption, const PoolCallbacks& callbacks, const std::vector<std::string>& madeFolders) {
    const FoldersFlushedByTheRun flushedHere;
    WrittenGroups told(callbacks.finished);
    for (const std::string& folder : madeFolders) told.madeFolder(folder);
    std::deque<Queued> waiting;
    for (const PlannedDrawing& d : drawings) waiting.push_back({&d, false});
    std::vector<Slot> slots(std::max(1u, jobs));
    std::set<std::string> readyFolders;
    const auto interrupted = [&] { return interruption.check() != 0; };
    const auto anyBusy = [&] {
        return std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.worker && s.worker->busy(); });
    };

    for (;;) {
        // Hand a drawing to every free worker, forking one where a slot has none.
        for (Slot& slot : slots) {
            while (!waiting.empty() && !interrupted() && !(slot.worker && slot.worker->busy())) {
                const Queued next = waiting.front();
                const PlannedDrawing& d = *next.drawing;
                // What is plainly no drawing (empty, missing, another format) costs no worker.
                if (std::optional<DrawingOutcome> refused = engine::refusedAtSight(d.input)) {
                    waiting.pop_front();
                    told.finished(Record(d.input, d.output, std::move(*refused)));
                    continue;
                }
                const std::string folder = platform::posix::folderOf(d.output);
                if (!readyFolders.count(folder)) {
                    const std::vector<std::string> missing = missingFolders(folder);
                    if (const int err = platform::posix::makeFolders(folder, 0777)) {
                        waiting.pop_front();
                        told.finished(failed(d, contract::DrawingErrorKind::WriteFailed,
                                             engine::pdfWriteFailure(d.output, std::strerror(err)).what()));
                        continue;
                    }
                    for (const std::string& made : missing) told.madeFolder(made);
                    readyFolders.insert(folder);
                    platform::posix::AtomicFile::removeStale(folder);  // what killed writers left there
                }
                if (slot.worker && !slot.worker->idle()) slot.worker.reset();  // ended: replaced
                if (!slot.worker) {
                    try {
                        slot.worker = std::make_unique<Worker>(limits);
                    } catch (const std::system_error& e) {
                        // No process for now (a process limit): wait for a busy worker to end.
                        if (anyBusy()) break;
                        waiting.pop_front();
                        told.finished(failed(d, contract::DrawingErrorKind::Internal,
                                             contract::notPrintedSentence(d.input, e.code().message())));
                        continue;
                    }
                }
                waiting.pop_front();
                slot.job = next;
                slot.worker->start(d.input, d.output, d.thumbnail);
                callbacks.started(d);
            }
        }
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
            if (w.endFd() < 0) wake = std::min(wake, Clock::now() + WithoutPidfd);
            if (w.busy()) wake = std::min(wake, w.deadline());
        }
        if (const auto due = told.due()) wake = std::min(wake, *due);
        ::poll(fds.data(), fds.size(), pollMs(wake - Clock::now()));

        const bool stopping = interrupted();
        if (stopping) told.close();
        const auto now = Clock::now();
        for (Slot& slot : slots) {
            if (!slot.worker) continue;
            Worker& w = *slot.worker;
            if (stopping && w.busy()) w.stop(Worker::Stop::Interrupted);
            if (std::optional<DrawingOutcome> outcome = w.check()) {
                const bool workerWasUsed = w.jobsDone() > 1;
                const bool written = outcome->status == Status::Written;
                if (mayBeAnEarlierDrawings(*outcome, workerWasUsed) && !slot.job.retry)
                    waiting.push_front({slot.job.drawing, true});
                else
                    told.finished(Record(slot.job.drawing->input, slot.job.drawing->output, std::move(*outcome)));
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
    for (Slot& slot : slots) slot.worker.reset();
    told.close();
    for (const Queued& q : waiting) {
        Record r(q.drawing->input, q.drawing->output);
        r.message = engine::worker::interruptedSentence(q.drawing->input);
        told.finished(r);
    }
}

} // namespace vz::batch
