#pragma once
// vellumizer-export from its command line to its exit status: reads the
// options and the input list, plans the whole run (or reads its frozen
// plan), takes this shard's share, reads each drawing's content, decides
// what each drawing needs (batch/DryRun.h: render, copy, skip, known
// failure, clash), checks the output folder, renders through the worker
// pool, the largest drawings first, removes stale PDFs (--delete), and tells
// of each drawing as it finishes in the progress lines and the report
// (batch/ExitStatus.h).
#include <cstdio>
#include <string>
#include <vector>

#include "batch/Options.h"
#include "batch/Plan.h"

namespace vz::batch {

// The planning rules the options give.
PlanRules rulesFor(const Options& options);
// What the run's plan is made of: the walks of its inputs (listed: --from's
// paths), or its frozen plan (--plan; planSha256 gets the file's digest).
// Throws std::runtime_error when the frozen plan cannot be read.
Found findFor(const Options& options, const std::vector<std::string>& listed, std::string* planSha256 = nullptr);

// out and err stand for standard output and error.
int runExport(const Options& options, std::FILE* out, std::FILE* err);

// The whole command: args[0] is the program's name.
int exportMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace vz::batch
