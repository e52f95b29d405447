#include "batch/Report.h"

#include <nlohmann/json.hpp>

namespace vz::batch {

namespace {

std::string dump(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

std::string reportLine(const Record& r) {
    nlohmann::ordered_json j;
    j["type"] = "drawing";
    j["input"] = r.input;
    j["output"] = r.output;
    j["status"] = nameOf(r.status);
    const bool rendered = r.status == Status::Written || r.status == Status::Failed;
    j["pages"] = r.status == Status::Written ? nlohmann::ordered_json(r.pages) : nullptr;
    j["ms"] = rendered ? nlohmann::ordered_json(r.elapsed.count()) : nullptr;
    j["bytes"] = r.status == Status::Written ? nlohmann::ordered_json(r.bytes) : nullptr;
    j["kind"] = r.kind ? nlohmann::ordered_json(contract::infoOf(*r.kind).name) : nullptr;
    j["message"] = r.message.empty() ? nullptr : nlohmann::ordered_json(r.message);
    j["warnings"] = r.warnings;
    return dump(j);
}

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
    j["not_done"] = t.notDone;
    j["hidden_files"] = t.hiddenFiles;
    j["ms"] = elapsed.count();
    j["exit_status"] = exitStatus;
    j["jobs"] = run.jobs;
    j["timeout_ms"] = run.timeout.count();
    j["max_memory_mb"] = run.maxMemoryMb;
    if (!error.empty()) j["error"] = error;
    return dump(j);
}

} // namespace vz::batch
