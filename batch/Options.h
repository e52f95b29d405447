#pragma once
// vellumizer-export's command line, read with CLI11: what to render, where,
// how many at once and within which limits, how to say what it is doing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch/Shard.h"

namespace vz::batch {

enum class ProgressMode { Auto, Log, Quiet };

// What a copy of a drawing already rendered in this run gets: a copy of its
// PDF, a hard link to it, or a render of its own.
enum class Copies { Copy, Link, Render };

struct Options {
    std::vector<std::string> inputs;      // files and folders
    std::string inputList;                // --from: a file of paths, "-" standard input; "" none
    bool nulSeparated = false;            // -0: the list's paths end in NUL, not in a line break
    std::string base = ".";               // --base: what the list's paths keep their folders below
    std::string planFile;                 // --plan: a frozen plan (batch/PlanFile.h) instead of walking; "" none
    std::string outputFolder;
    std::vector<std::string> extensions;  // lower case, no dot; {"*"}: every file
    bool flat = false;
    bool keepExtension = false;           // Floor.vsd gives Floor.vsd.pdf
    bool skipUpToDate = false;
    bool checksum = false;      // up to date only by the drawing's content, never by its size and times
    bool deleteStale = false;   // --delete: remove PDFs whose drawing is gone
    bool hidden = false;        // walks take names starting with "."
    Copies copies = Copies::Copy;
    unsigned jobs = 1;
    std::chrono::milliseconds timeout{std::chrono::seconds(300)};
    std::uint64_t maxMemoryMb = 0;
    ProgressMode progress = ProgressMode::Auto;
    std::string reportFile;  // "" none
    Shard shard;
    ShardBy shardBy = ShardBy::Bytes;
    std::vector<std::string> excludes;  // --exclude globs, for what folder walks find
    bool dryRun = false;                // print the plan, create nothing
    // Known failures: the drawings earlier reports name as failed are
    // accepted (--accepted), or the only ones rendered (--retry-failed).
    std::vector<std::string> acceptedReports, retryReports;
    std::uint64_t maxFailures = 0;  // new failures that still give status 0
    bool thumbnails = false;  // a PNG of each PDF's first page beside it
    std::vector<std::string> commandLine;  // as given, for the report's first line
};

// What the defaults are made of: the cores and memory this run may use.
struct Machine {
    unsigned cores = 1;
    std::uint64_t memoryBytes = 0;
};

// --ext's default: every extension the engine reads, comma-separated.
std::string defaultExtensions();
// --ext's text as a list: lower case, no dots, no empty ones; {"*"} when any is "*".
std::vector<std::string> splitExtensions(const std::string& text);

// -j's default: one worker per core. --max-memory's: the engine's own memory
// cap (engine/Limits.h), less where all workers at their limit would not fit
// together in three quarters of the memory, never below 256 MB.
std::uint64_t defaultMaxMemoryMb(const Machine& machine, unsigned jobs);

struct ParsedOptions {
    std::optional<Options> options;  // nullopt: stop with exitStatus, printing text
    int exitStatus = 0;
    std::string text;                // --help's or --version's text, or the error ("vellumizer-export: ...")
};

// args[0] is the program's name.
ParsedOptions parseOptions(const std::vector<std::string>& args, const Machine& machine);

} // namespace vz::batch

namespace CLI {
class App;
}

namespace vz::batch {

// Reads a subcommand's line (args[0] the program, args[1] the subcommand)
// into app: nullopt to go on, else the status to end with, --help printed on
// out or the error on err.
std::optional<int> parseSubcommandLine(CLI::App& app, const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace vz::batch
