/*
 * Builds the report's JSON Lines. Each function turns one thing into one compact line with keys in
 * a fixed order: the run's start, a drawing's record, a skipped walk entry, or the closing totals.
 * The caller writes and flushes each line. Values that are absent are written as null rather than
 * left out, so every drawing line carries the same keys except reported_in.
 */
#include "batch/Report.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "batch/ReportPath.h"
#include "engine/Mark.h"
#include "VersionText.h"

namespace vz::batch {

namespace {

// An indent of -1 gives a single line. ensure_ascii false keeps non-ASCII text as it is. The
// replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing, so a bad message
// cannot stop a line.
std::string dump(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

// Converts through gmtime_r to UTC and marks it with "Z", so reports from hosts in different time
// zones compare directly.
std::string utcText(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string runLine(const RunStart& run) {
    nlohmann::ordered_json j;
    j["type"] = "run";
    j["format"] = ReportFormat;
    j["program"] = "vellumizer-export";
    const std::string_view version(version::Text);
    // Keeps only the version text's first line. With no line break, find gives npos and substr
    // keeps the whole text.
    j["version"] = version.substr(0, version.find('\n'));
    j["engine"] = engine::engineMark();
    j["engine_id"] = engine::engineIdentity();
    j["command"] = run.commandLine;
    std::error_code ec;
    // The error_code overload gives an empty path on failure, so "cwd" becomes "" rather than the
    // call throwing.
    j["cwd"] = std::filesystem::current_path(ec).string();
    j["shard"] = run.shard.text();
    j["shard_by"] = run.shardBy == ShardBy::Bytes ? "bytes" : "name";
    j["planned"] = run.planned;
    j["plan_total"] = run.planTotal;
    if (run.plan.empty()) {
        j["plan"] = nullptr;
    } else {
        putPath(j, "plan", run.plan);
        j["plan_sha256"] = run.planSha256;
    }
    j["started"] = utcText(run.started);
    char host[256] = {};
    // The buffer is zeroed and only size - 1 bytes are offered, so the last byte stays a
    // terminator even if the name is cut. A failed call writes "".
    j["host"] = ::gethostname(host, sizeof host - 1) == 0 ? host : "";
    return dump(j);
}

std::string reportLine(const Record& r) {
    nlohmann::ordered_json j;
    j["type"] = "drawing";
    putPath(j, "input", r.input);
    putPath(j, "output", r.output);
    j["status"] = nameOf(r.status);
    // Clash and known-failure records carry a reason and were never rendered, so their "ms" is
    // null. "pages" and "bytes" are set only for written drawings.
    const bool rendered = (r.status == Status::Written || r.status == Status::Failed) && r.reason.empty();
    j["pages"] = r.status == Status::Written ? nlohmann::ordered_json(r.pages) : nullptr;
    j["ms"] = rendered ? nlohmann::ordered_json(r.elapsed.count()) : nullptr;
    j["bytes"] = r.status == Status::Written ? nlohmann::ordered_json(r.bytes) : nullptr;
    j["input_bytes"] = r.drawingBytes;
    j["kind"] = r.kind ? nlohmann::ordered_json(contract::infoOf(*r.kind).name) : nullptr;
    j["message"] = r.message.empty() ? nullptr : nlohmann::ordered_json(r.message);
    j["warnings"] = r.warnings;
    j["accepted"] = r.accepted;
    if (r.thumbnail.empty()) j["thumbnail"] = nullptr;
    else putPath(j, "thumbnail", r.thumbnail);
    j["sha256"] = r.sha256.empty() ? nullptr : nlohmann::ordered_json(r.sha256);
    if (r.copyOf.empty()) j["copy_of"] = nullptr;
    else putPath(j, "copy_of", r.copyOf);
    j["renamed"] = r.renamed;
    j["reason"] = r.reason.empty() ? nullptr : nlohmann::ordered_json(r.reason);
    if (!r.reportedIn.empty()) putPath(j, "reported_in", r.reportedIn);
    return dump(j);
}

std::string entryLine(const SkippedEntry& e) {
    nlohmann::ordered_json j;
    j["type"] = "entry";
    putPath(j, "input", e.path);
    j["status"] = "skipped";
    j["reason"] = infoOf(e.reason).name;
    j["message"] = e.message;
    return dump(j);
}

// "ended" is taken when the summary is built. The entries map becomes a JSON object keyed by
// reason. "error" appears only for a run that could not start.
std::string summaryLine(const Totals& t, const RunSettings& run, std::chrono::milliseconds elapsed, int exitStatus,
                        const std::string& error) {
    nlohmann::ordered_json j;
    j["type"] = "summary";
    j["shard"] = run.shard.text();
    j["drawings"] = t.drawings;
    j["written"] = t.written;
    j["with_warnings"] = t.withWarnings;
    j["skipped"] = t.skipped;
    j["failed"] = t.failed;
    j["accepted"] = t.accepted;
    j["not_done"] = t.notDone;
    j["copies"] = t.copies;
    j["renamed"] = t.renamed;
    j["deleted"] = t.deleted;
    j["entries"] = t.entries;
    j["walk_failures"] = t.walkFailures;
    j["accepted_walk_failures"] = t.acceptedWalkFailures;
    j["other_extension"] = t.otherExtension;
    j["excluded"] = t.excluded;
    j["ms"] = elapsed.count();
    j["exit_status"] = exitStatus;
    j["jobs"] = run.jobs;
    j["timeout_ms"] = run.timeout.count();
    j["max_memory_mb"] = run.maxMemoryMb;
    j["started"] = utcText(run.started);
    j["ended"] = utcText(std::chrono::system_clock::now());
    if (!error.empty()) j["error"] = error;
    return dump(j);
}

} // namespace vz::batch
