/*
 * Holds finished drawing records until the written PDFs among them can have their folders flushed,
 * then passes them to tell_ in the order they finished. finished queues records, and tick and due
 * decide when the group closes. close flushes each PDF's folder, and the folders the run made
 * above it, then replaces the record of each PDF whose folder flush failed with a write-failed
 * one. lasting_ outlives each group, so a made folder's name is flushed once per run.
 */
#include "batch/WrittenGroups.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "engine/Drawing.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Paths.h"

namespace vz::batch {

// Only the folder's last name is compared with the variable.
int syncFolder(const std::string& folder) {
    if (const char* failing = std::getenv("VZ_TEST_FOLDER_SYNC_FAILS"); failing && platform::posix::nameOf(folder) == failing)
        return EIO;
    return platform::posix::AtomicFile::syncFolder(folder);
}

WrittenGroups::WrittenGroups(Tell tell, SyncFolder sync, Bounds bounds)
    : tell_(std::move(tell)), sync_(std::move(sync)), bounds_(bounds) {}

void WrittenGroups::madeFolder(const std::string& folder) { made_.insert(folder); }

void WrittenGroups::finished(Record record, Clock::time_point now) {
    const bool written = record.status == Status::Written;
    // Once anything is held, every later record waits behind it, so nothing is told out of order.
    if (!written && held_.empty()) {
        tell_(record);
        return;
    }
    // The group's clock starts at its first written record; other held records never start it.
    if (written && written_++ == 0) opened_ = now;
    held_.push_back(std::move(record));
    tick(now);
}

void WrittenGroups::tick(Clock::time_point now) {
    // With the default bounds, the 64th written record closes the group at once; otherwise it
    // closes a second after the first.
    if (written_ >= bounds_.written || (written_ && now >= *due())) close();
}

std::optional<WrittenGroups::Clock::time_point> WrittenGroups::due() const {
    if (!written_) return std::nullopt;
    return opened_ + bounds_.time;
}

void WrittenGroups::close() {
    // Each folder flushed once in this group, whatever its drawings.
    std::map<std::string, int> flushed;
    const auto flushOnce = [&](const std::string& folder) {
        auto [at, fresh] = flushed.try_emplace(folder, 0);
        // The result is cached, so a failed folder fails every record in it without being synced
        // again.
        if (fresh) at->second = sync_(folder);
        return at->second;
    };
    // The PDFs' names live in their folder; a folder the run made has its own
    // name in the folder above, and so on up to the first that was there.
    std::map<std::string, int> lasting;  // by PDF folder: 0, or errno
    const auto makeLasting = [&](const std::string& folder) {
        int err = flushOnce(folder);
        // Climbs while the folder was made by the run and nothing has failed. A failed flush
        // leaves f out of lasting_, so a later group tries it again.
        for (std::string f = folder; !err && made_.count(f);) {
            const std::string above = platform::posix::folderOf(f);
            if (!lasting_.count(f)) {
                err = flushOnce(above);
                if (!err) lasting_.insert(f);
            }
            // Stops where folderOf gives the same folder back, at the top.
            if (above == f) break;
            f = above;
        }
        return err;
    };
    // Taken first: telling may call back here.
    std::deque<Record> group = std::exchange(held_, {});
    // Cleared before telling, so a finished call made from tell_ opens a new group.
    written_ = 0;
    for (Record& r : group) {
        if (r.status != Status::Written) continue;
        const std::string folder = platform::posix::folderOf(r.output);
        auto [at, fresh] = lasting.try_emplace(folder, 0);
        if (fresh) at->second = makeLasting(folder);
        // The replacement keeps the input, output and elapsed time; the PDF itself stays on disk.
        if (const int err = at->second) {
            Record failed(r.input, r.output,
                          engine::DrawingOutcome::failed(
                              contract::DrawingErrorKind::WriteFailed,
                              engine::pdfWriteFailure(r.output, std::string(std::strerror(err)) +
                                                                    " while syncing its folder; it may not outlast a "
                                                                    "power loss")
                                  .what()));
            failed.elapsed = r.elapsed;
            r = std::move(failed);
        }
    }
    // Every held record is told here, including the ones that were not written and were held
    // behind a written one.
    for (const Record& r : group) tell_(r);
}

} // namespace vz::batch
