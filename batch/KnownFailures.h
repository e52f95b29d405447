#pragma once
// Drawings that failed before, as earlier reports name them: --accepted
// takes them as known (a run whose only failures are these ends with status
// 0, and still names them), --retry-failed renders only them.
//
// A failure is known by the drawing's content (its SHA-256 in the report),
// however the path was spelt ("in", "./in" and "/abs/in" alike) and wherever
// the drawing moved since. Reports without contents (older ones, or a
// drawing that could not be read) match by the path, made absolute from the
// folder their run ran in; such a match holds only while the content, where
// both sides know it, is the same.
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace vz::batch {

struct KnownFailure {
    std::string kind, message;  // as the report said them
    std::string engine;         // the identity of the engine that failed it ("" when the report does not say)
    std::string report;         // the report file that said it
    std::string sha256;         // the content that failed, "" when unknown
    std::uint64_t bytes = 0;    // its size, 0 when the report does not say
};

std::string absolutePath(const std::string& path, const std::string& folder);

class KnownFailures {
public:
    // Every report given: a sharded run's reports, or every try of a shard.
    // One written in any of them is not among them, whichever comes first.
    // Throws std::runtime_error as batch/Summary.h's readReportFile does.
    static KnownFailures fromReports(const std::vector<std::string>& reports);

    // The known failure of this drawing, nullptr when there is none. input
    // as the run names it (relative to folder, the current one when ""),
    // sha256 its content ("" when unknown).
    const KnownFailure* find(const std::string& input, const std::string& sha256, const std::string& folder = {}) const;
    bool empty() const { return byContent_.empty() && byPath_.empty(); }
    // Whether a drawing of this size may be one known by its content: only
    // those need their content read before the run renders.
    bool mayHoldSize(std::uint64_t bytes) const { return unsized_ || sizes_.count(bytes) > 0; }
    // Whether a report told of this entry the walk could not take, for the
    // same reason (an unreadable folder known to be so): path as the run
    // names it, relative to the current folder.
    bool knowsEntry(const std::string& path, const std::string& reason, const std::string& folder = {}) const {
        return entries_.count({absolutePath(path, folder), reason}) > 0;
    }
    std::size_t size() const { return byContent_.size() + byPath_.size(); }

private:
    std::map<std::string, KnownFailure> byContent_;  // sha256
    std::map<std::string, KnownFailure> byPath_;     // absolute, normal; only failures without a content
    std::set<std::uint64_t> sizes_;                  // of byContent_
    bool unsized_ = false;                           // one of byContent_ has no size
    std::set<std::pair<std::string, std::string>> entries_;  // absolute path, reason
};

// A path made absolute from folder (the current one when ""), lexically normal.
std::string absolutePath(const std::string& path, const std::string& folder);
inline std::string absolutePath(const std::string& path) { return absolutePath(path, {}); }

} // namespace vz::batch
