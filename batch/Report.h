#pragma once
// --report FILE: JSON Lines, one object per drawing as it finishes and a
// closing summary, each line flushed as written, so an interrupted run's
// report holds what was done. A shard's report lists its own drawings only:
// the shards' reports, put one after the other, are the report of the whole
// run (add up the summaries' counts).
//
//   {"type":"drawing","input":"a/Floor.vsd","output":"out/a/Floor.pdf","status":"written",
//    "pages":2,"ms":41,"bytes":18211,"kind":null,"message":null,"warnings":[]}
//   {"type":"summary","shard":"1/1","drawings":1,"written":1,"with_warnings":0,"skipped":0,"failed":0,
//    "not_done":0,"hidden_files":0,"ms":160,"exit_status":0,"jobs":2,"timeout_ms":300000,
//    "max_memory_mb":4096}
// A run that could not start still closes its report with a summary, whose
// "error" says why.
//
// Paths that are not valid UTF-8 show U+FFFD for the bytes that are not.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "batch/Record.h"
#include "batch/Shard.h"

namespace vz::batch {

std::string reportLine(const Record& record);
// The run's limits, as the summary tells them.
struct RunSettings {
    Shard shard;
    unsigned jobs = 1;
    std::chrono::milliseconds timeout{};
    std::uint64_t maxMemoryMb = 0;
};

// error: why the run could not start ("" when it ran).
std::string summaryLine(const Totals& totals, const RunSettings& run, std::chrono::milliseconds elapsed, int exitStatus,
                        const std::string& error = {});

} // namespace vz::batch
