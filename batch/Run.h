#pragma once
// vellumizer-export from its command line to its exit status: reads the
// options and the input list, checks the output folder, plans the whole run,
// refuses name clashes, takes this shard's share, leaves up-to-date PDFs,
// renders the rest through the worker pool, the largest drawings first, and
// tells of each drawing as it finishes in the progress lines and the report
// (batch/ExitStatus.h).
#include <cstdio>
#include <string>
#include <vector>

#include "batch/Options.h"
#include "batch/Plan.h"
#include "platform/FileSystem.h"

namespace vz::batch {

// The run's whole plan: inputs are the command line's and --from's.
Plan planFor(const Options& options, const std::vector<std::string>& inputs, platform::FileSystem& fs);

// out and err stand for standard output and error.
int runExport(const Options& options, std::FILE* out, std::FILE* err);

// The whole command: args[0] is the program's name.
int exportMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace vz::batch
