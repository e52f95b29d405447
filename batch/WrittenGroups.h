#pragma once
// A drawing is told as written only once its PDF outlasts a power loss.
//
// A worker reports a PDF once it is complete on disk and renamed into place
// (platform/posix/AtomicFile.h), but the new name lives in the folder, and
// the workers leave the folder unflushed: a folder flush per PDF would cost
// one more disk flush per drawing. Instead every finished drawing passes
// through here on its way to the progress lines and the report. A written
// one is held, and every drawing finished after it with it (so the report
// keeps the order the drawings finished in), until its group closes: when
// GroupBounds::written drawings are held as written, when the first of them
// has waited GroupBounds::time, or when the caller closes it (the end of the
// run, an interruption). Closing flushes each folder of the group once, and
// for folders this run made, the folders above them once per run (a new
// folder's name lives there); then the group's drawings are told. A folder
// that fails to flush turns its drawings into write-failed failures with the
// reason, never a silent success; their PDFs stay where they are.
//
//     WrittenGroups groups(tell);
//     groups.madeFolder(folder);           // for each folder the run makes
//     groups.finished(record);             // as each drawing finishes
//     groups.tick();                       // now and then: closes a group that is due
//     groups.close();                      // before the run ends or stops
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "batch/Record.h"

namespace vz::batch {

// Flushes the folder's entries to disk (AtomicFile::syncFolder): 0, or errno.
// Test hook: with VZ_TEST_FOLDER_SYNC_FAILS=NAME in the environment, a folder
// named NAME fails with EIO.
int syncFolder(const std::string& folder);

// A group is bounded in time so that the progress lines stay honest, and in
// size so that one flush never waits on very many drawings.
struct GroupBounds {
    std::chrono::steady_clock::duration time = std::chrono::seconds(1);
    std::size_t written = 64;
};

class WrittenGroups {
public:
    using Clock = std::chrono::steady_clock;
    using Tell = std::function<void(const Record&)>;
    using SyncFolder = std::function<int(const std::string& folder)>;  // 0, or errno
    using Bounds = GroupBounds;

    explicit WrittenGroups(Tell tell, SyncFolder sync = syncFolder, Bounds bounds = {});

    // The run made this folder: its name in the folder above is flushed
    // with the first group that writes in it or below it.
    void madeFolder(const std::string& folder);
    // Tells of the record now, or holds it for the open group.
    void finished(Record record, Clock::time_point now = Clock::now());
    // Closes the group when it is due.
    void tick(Clock::time_point now = Clock::now());
    // When the open group is due; nullopt while none is open.
    std::optional<Clock::time_point> due() const;
    // Closes the open group now, if there is one.
    void close();

private:
    Tell tell_;
    SyncFolder sync_;
    Bounds bounds_;
    std::deque<Record> held_;
    std::size_t written_ = 0;  // of held_
    Clock::time_point opened_;
    std::set<std::string> made_;     // folders the run made
    std::set<std::string> lasting_;  // of made_, those whose names are flushed
};

} // namespace vz::batch
