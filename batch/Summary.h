#pragma once
// vellumizer-export summarize REPORT...: the reports of one run (every
// shard's, every try of each; batch/Report.h) put together as one. Each
// drawing once, with its last word: a later try's written or failed
// outcome stands over an earlier one, and a later try's "skipped" (the
// earlier try wrote it) or "not done" stands over nothing that was said
// before. The check that the reports add up to the plan: every shard has a
// report, no drawing is in two shards' reports or twice in one, and each
// shard's reports hold as many drawings as it planned; where the plan can
// be made again here (the first line's command line, in its folder), the
// drawings no report holds are named; against a frozen plan (--plan, or the
// one the reports name) always, with the drawings no plan holds. Then the totals, the
// failures and the problems as text, and an HTML index of every drawing.
//
// Exit status: 0 every drawing written or skipped (or failed as accepted),
// 1 some failed or a walk could not read a folder or an entry, 2 a report cannot be read or the reports are of different
// runs, 3 the reports do not add up to the plan (drawings missing, in two
// shards, or not done).
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::batch {

// One report file as written: one try of one shard.
struct ReportFile {
    std::string file;
    nlohmann::json run, summary;  // its first and closing lines, null when it has none (older or cut short)
    std::vector<nlohmann::json> drawings;
    // What the walks found and did not take, each with its reason
    // ({"type":"entry","input":...,"status":"skipped","reason":...,"message":...}).
    std::vector<nlohmann::json> entries;
    bool cutLine = false;  // its last line was cut short (a writer killed mid-line)
};

// Throws std::runtime_error with a sentence naming the file when it cannot
// be read or holds a line that is no report line (but for a last line cut
// short).
ReportFile readReportFile(const std::string& file);

struct SummaryRow {
    nlohmann::json drawing;  // its report line, the last word on it
    std::string shard;       // "K/N"
    std::string cwd;         // where that run ran: its relative paths start there
};

struct RunSummary {
    std::vector<SummaryRow> rows;   // sorted by input
    std::vector<SummaryRow> entries;  // the walks' entries not taken, sorted by input, each once
    std::vector<std::string> problems;  // why the reports do not add up to the plan
    std::vector<std::string> notes;     // what is worth knowing but no problem (a try cut short)
    nlohmann::json run;             // the first report's first line (version, command...), null for old reports
    std::string started, ended;     // the earliest start, the latest end
    std::size_t shards = 1;
    std::size_t written = 0, withWarnings = 0, skipped = 0, failed = 0, accepted = 0, notDone = 0;
    std::size_t walkFailures = 0;  // entries that may hide a drawing (batch/SkipReason.h)
    int exitStatus = 0;
};

// Throws std::runtime_error with a sentence naming the file when a report
// cannot be read, holds a line that is no report line (but for a last line
// cut short), or belongs to a run of another number of shards.
// planFile: the frozen plan to check the reports against ("" the one the
// reports name, if any); one that cannot be read throws as a report does.
RunSummary summarizeReports(const std::vector<std::string>& reports, const std::vector<std::string>& acceptedReports,
                            const std::string& planFile = {});

// The summary as text: a line on the run, one of totals, one per failure and
// per problem.
std::string summaryText(const RunSummary& summary);

// args[0] is the program's name, args[1] "summarize".
int summarizeMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace vz::batch
