#pragma once
// A frozen plan: the walk of a run written once, with every drawing's size
// and content, and every entry the walk did not take, so that the shards of
// a cluster render their shares of one list instead of each walking a tree
// that each may see differently (another user, another mount, a change
// meanwhile): `vellumizer-export plan INPUT... > plan.jsonl` once, then
// `vellumizer-export --plan plan.jsonl --shard K/N -o OUTDIR` on every node.
// The output options (-o, --flat, --keep-ext) are the run's: one plan serves
// runs into different folders.
//
// JSON Lines (paths as batch/ReportPath.h writes them):
//   {"type":"plan","format":1,"program":"vellumizer-export","version":"0.1.0","command":[...],
//    "cwd":"/home/me","created":"2026-12-13T15:40:00Z","extensions":["vsd","vsdx"],"excludes":[],
//    "hidden":false,"base":"."}
//   {"type":"drawing","input":"archive/a/Floor.vsd","relative":"a/Floor.vsd","bytes":18211,"sha256":"9f86..."}
//   {"type":"entry","input":"archive/.old.vsd","reason":"hidden","message":"a hidden file (--hidden takes it)"}
//   {"type":"end","drawings":1,"entries":1,"other_extension":0,"excluded":0}
// A plan without its end line, or whose counts do not match it, was cut
// short and is refused. Relative paths are read from the folder the run
// starts in: start every node in a folder where they lead to the drawings,
// or give the plan absolute inputs.
#include <cstdio>
#include <string>
#include <vector>

#include "batch/Plan.h"

namespace vz::batch {

// The plan as written: "" lines, the whole text.
std::string planText(const Found& found, const std::vector<std::string>& commandLine, const PlanRules& rules);

struct FrozenPlan {
    Found found;
    std::string sha256;  // of the file's bytes: the reports of its runs name it
};

// Throws std::runtime_error with a sentence naming the file when it cannot
// be read or is no whole plan.
FrozenPlan readPlanFile(const std::string& file);

// vellumizer-export plan ...: args[0] is the program's name, args[1] "plan".
int planMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace vz::batch
