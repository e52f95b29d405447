#pragma once
// --report FILE: JSON Lines. A first line says what ran (the report's
// format, version, engine, command line, shard, plan, start time), then one
// object per drawing as it finishes and one per entry the walks did not
// take, and a closing summary (totals, end time); each line flushed as
// written, so an interrupted run's report holds what was done. A shard's
// report lists its own drawings only (and every entry of the whole plan):
// `vellumizer-export summarize` (batch/Summary.h) puts the shards' reports,
// and every try of each, together into one run.
//
//   {"type":"run","format":2,"program":"vellumizer-export","version":"0.1.0",
//    "engine":"Vellumizer 0.1.0, engine 0123456789abcdef","engine_id":"0123456789abcdef",
//    "command":["vellumizer-export","a","-o","out"],"cwd":"/home/me","shard":"1/1","shard_by":"bytes",
//    "planned":1,"plan_total":1,"plan":null,"started":"2026-12-13T15:40:00Z","host":"node7"}
//   {"type":"drawing","input":"a/Floor.vsd","output":"out/a/Floor.pdf","status":"written",
//    "pages":2,"ms":41,"bytes":18211,"kind":null,"message":null,"warnings":[],"accepted":false,
//    "thumbnail":null,"sha256":"9f86...","copy_of":null,"renamed":false,"reason":null}
//   {"type":"entry","input":"a/.old.vsd","status":"skipped","reason":"hidden",
//    "message":"a hidden file (--hidden takes it)"}
//   {"type":"summary","shard":"1/1","drawings":1,"written":1,"with_warnings":0,"skipped":0,"failed":0,
//    "accepted":0,"not_done":0,"copies":0,"renamed":0,"deleted":0,"entries":{"hidden":1},
//    "other_extension":3,"excluded":0,"ms":160,"exit_status":0,"jobs":2,"timeout_ms":300000,
//    "max_memory_mb":4096,"started":"2026-12-13T15:40:00Z","ended":"2026-12-13T15:40:01Z"}
// A skipped drawing's "reason" is "up-to-date"; a failed one that was not
// rendered says why: "known-failure" (an earlier report's failure of the same
// content by the same engine, "reported_in" naming it) or "clash".
// A run that could not start still closes its report with a summary, whose
// "error" says why. Readers of the older reports (no first line, format 1)
// still find the drawings' lines and the summary last.
//
// Paths that are not valid UTF-8 are kept exactly beside their readable form
// (batch/ReportPath.h).
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "batch/ArchiveWalk.h"
#include "batch/Record.h"
#include "batch/Shard.h"

namespace vz::batch {

// The report's format: 2 added the entries, contents and copies.
inline constexpr int ReportFormat = 2;

std::string reportLine(const Record& record);
std::string entryLine(const SkippedEntry& entry);
// The run's limits, as the summary tells them.
struct RunSettings {
    Shard shard;
    unsigned jobs = 1;
    std::chrono::milliseconds timeout{};
    std::uint64_t maxMemoryMb = 0;
    std::chrono::system_clock::time_point started;
};

// What the first line tells of the run.
struct RunStart {
    std::vector<std::string> commandLine;
    Shard shard;
    ShardBy shardBy = ShardBy::Bytes;
    std::size_t planned = 0, planTotal = 0;  // this shard's drawings, the whole plan's
    std::string plan, planSha256;            // the frozen plan read (--plan), "" none
    std::chrono::system_clock::time_point started;
};
std::string runLine(const RunStart& run);

// "2026-12-13T15:40:00Z"
std::string utcText(std::chrono::system_clock::time_point time);

// error: why the run could not start ("" when it ran).
std::string summaryLine(const Totals& totals, const RunSettings& run, std::chrono::milliseconds elapsed, int exitStatus,
                        const std::string& error = {});

} // namespace vz::batch
