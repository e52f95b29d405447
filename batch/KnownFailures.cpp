/*
 * Builds the index of known failures from earlier reports. Failed drawings are keyed by SHA-256,
 * or by absolute normal path when the report has no content, and walk entries are kept with their
 * reason. Paths are resolved against each report's recorded cwd, so spellings from different
 * folders agree. find looks a drawing up by content first, then by path.
 */
#include "batch/KnownFailures.h"

#include <filesystem>
#include <set>

#include "batch/ReportPath.h"
#include "batch/Summary.h"

namespace vz::batch {

namespace {

// A missing key, a non-object or a non-string value all give "", so a field an older report lacks
// reads as unknown.
std::string text(const nlohmann::json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

} // namespace

std::string absolutePath(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    // Only relative paths are joined: "./in" with folder "/r" becomes "/r/in" after
    // lexically_normal, and "/abs/in" stays as it is.
    if (p.is_relative()) p = (folder.empty() ? fs::current_path(ec) : fs::path(folder)) / p;
    return p.lexically_normal().string();
}

KnownFailures KnownFailures::fromReports(const std::vector<std::string>& reports) {
    KnownFailures known;
    std::set<std::string> writtenContent, writtenPath;
    for (const std::string& file : reports) {
        const ReportFile report = readReportFile(file);
        const std::string cwd = text(report.run, "cwd");
        const std::string engine = text(report.run, "engine_id");
        for (const nlohmann::json& d : report.drawings) {
            const std::string status = text(d, "status");
            const std::string sha = text(d, "sha256");
            const std::string path = absolutePath(pathOf(d, "input"), cwd);
            if (status == "written") {
                if (!sha.empty()) writtenContent.insert(sha);
                writtenPath.insert(path);
            } else if (status == "failed") {
                KnownFailure f{text(d, "kind"), text(d, "message"), engine, file, sha,
                               d.contains("input_bytes") && d["input_bytes"].is_number_unsigned()
                                   ? d["input_bytes"].get<std::uint64_t>()
                                   : 0};
                // A later failure under the same key replaces an earlier one, so the last report
                // read supplies kind, message and engine.
                if (!sha.empty()) known.byContent_.insert_or_assign(sha, f);
                else known.byPath_.insert_or_assign(path, f);
            }
        }
        for (const nlohmann::json& e : report.entries)
            known.entries_.emplace(absolutePath(pathOf(e, "input"), cwd), text(e, "reason"));
    }
    // A drawing that failed in one try of a shard and was written in another
    // (the reports in any order) has its PDF.
    for (const std::string& sha : writtenContent) known.byContent_.erase(sha);
    // Erasing after every report is read gives the same result whichever order the written and
    // failed tries come in.
    for (const std::string& path : writtenPath) known.byPath_.erase(path);
    // sizes_ lets mayHoldSize skip hashing drawings whose size no content-keyed failure has; a
    // single failure with bytes 0 sets unsized_, and then every size may match.
    for (const auto& [sha, f] : known.byContent_) {
        if (f.bytes) known.sizes_.insert(f.bytes);
        else known.unsized_ = true;
    }
    return known;
}

const KnownFailure* KnownFailures::find(const std::string& input, const std::string& sha256,
                                        const std::string& folder) const {
    // A content match comes first and holds wherever the drawing has moved.
    if (!sha256.empty())
        if (const auto at = byContent_.find(sha256); at != byContent_.end()) return &at->second;
    // Skips normalising the path when no failure lacks a content.
    if (byPath_.empty()) return nullptr;
    const auto at = byPath_.find(absolutePath(input, folder));
    return at == byPath_.end() ? nullptr : &at->second;
}

} // namespace vz::batch
