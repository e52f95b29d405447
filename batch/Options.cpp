/*
 * Declares the command line with CLI11 and turns it into Options. Machine-dependent defaults are
 * set first, so the help text shows them. CLI11 then parses into Options fields and into a few
 * locals. After the parse come the checks across options and the conversions of extensions, shard,
 * timeout, memory and progress. Each failure returns a ParsedOptions holding no options, an exit
 * status and the message for the caller to print. parseSubcommandLine parses a subcommand's own
 * app and prints help or the error itself.
 */
#include "batch/Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "batch/ExitStatus.h"
#include "batch/Nearest.h"
#include "engine/Limits.h"
#include "rules/DrawingFiles.h"
#include "VersionText.h"

namespace vz::batch {

namespace {

constexpr char Program[] = "vellumizer-export";

} // namespace

// Joins rules::VisioExtensions with commas; this is both the --ext default and the list shown in
// its help.
std::string defaultExtensions() {
    std::string all;
    for (std::string_view ext : rules::VisioExtensions) all += (all.empty() ? "" : ",") + std::string(ext);
    return all;
}

// Splits a --ext list: ".VSDX,,vsd" gives {"vsdx", "vsd"}. Leading dots are removed, letters are
// lowered, empty items are dropped, and a "*" item anywhere makes the whole list {"*"}.
std::vector<std::string> splitExtensions(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The <= also reads the item after the last comma. find's npos is clamped to size, so that
    // last item ends the loop with start = size + 1.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string ext = text.substr(start, comma - start);
        while (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
        // Goes through unsigned char, as tolower requires for bytes above 127.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == "*") return {"*"};
        if (!ext.empty()) out.push_back(ext);
        start = comma + 1;
    }
    return out;
}

namespace {

std::string footer() {
    return "Exit status:\n"
           "  0    every drawing written or skipped, or failed as accepted (--accepted,\n"
           "       --max-failures)\n"
           "  1    every drawing tried; some failed, clashed with another's PDF name, or\n"
           "       a walk could not read a folder or an entry (a drawing may be there)\n"
           "  2    bad option, missing input, unreadable input list, plan or report,\n"
           "       output folder not writable\n"
           "  3    some drawings were not done (their worker was killed from outside,\n"
           "       or the system refused it a resource): another try may finish them\n"
           "  130  interrupted (Ctrl-C); 143 for SIGTERM, 129 for SIGHUP\n"
           "\n"
           "Folders are walked with their sub-folders; their tree is mirrored under\n"
           "OUTDIR unless --flat. Every entry a walk does not take is in the report\n"
           "with its reason. Files named on the command line or in --from are\n"
           "rendered whatever their extension. Standard output carries only --log's\n"
           "lines, --dry-run's plan, --help and --version; the rest goes to standard\n"
           "error. See vellumizer-export(1).";
}

// Two lines: the reason after the program name, then the pointer to --help.
std::string usageError(const std::string& why) {
    return std::string(Program) + ": " + why + "\nTry '" + Program + " --help' for more information.";
}

// CLI11 names an unknown option but offers nothing near it: the option
// nearest by spelling, when one is near enough to be what was meant.
std::string unknownOptions(const CLI::App& app) {
    // Every spelling of every option, long with "--" and short with "-", is a candidate for the
    // hint.
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : option->get_snames()) names.push_back("-" + n);
    }
    std::string why;
    for (const std::string& given : app.remaining()) {
        // Leftovers that are not options are skipped; when none is an option, the message is the
        // generic "unexpected arguments".
        if (given.empty() || given.front() != '-') continue;
        // "--jobz=4" is compared as "--jobz", so the value does not add to the distance.
        const std::string name = given.substr(0, given.find('='));
        // Each further unknown option starts its own line with the program name, as a separate
        // error line.
        why += (why.empty() ? "" : "\n" + std::string(Program) + ": ") + "unknown option '" + name + "'";
        if (const std::optional<std::string> near = nearestName(name, names)) why += "; did you mean '" + *near + "'?";
    }
    return why.empty() ? "unexpected arguments" : why;
}

// CLI11's usage line lists every option; ours says what a run needs.
class Help final : public CLI::Formatter {
public:
    // Fixed text: a new mode or subcommand must be added here by hand.
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: vellumizer-export [OPTIONS] INPUT... -o OUTDIR\n"
               "       vellumizer-export [OPTIONS] --from FILE -o OUTDIR\n"
               "       vellumizer-export [OPTIONS] --plan PLAN -o OUTDIR\n"
               "       vellumizer-export plan [OPTIONS] INPUT... > PLAN\n"
               "       vellumizer-export summarize [--html FILE] REPORT...\n";
    }
};

} // namespace

std::uint64_t defaultMaxMemoryMb(const Machine& machine, unsigned jobs) {
    // Three quarters of the memory shared over the jobs, capped at engine::MemoryLimit, in MB, at
    // least 256. 16 GiB and 8 jobs give 12 GiB / 8, which is 1536 MB when the cap is higher.
    // Unknown memory (0) gives 256. Dividing by 4 before multiplying by 3 keeps the product in
    // range.
    const std::uint64_t share = machine.memoryBytes / 4 * 3 / std::max(1u, jobs);
    return std::max<std::uint64_t>(256, std::min(share, engine::MemoryLimit) >> 20);
}

std::optional<int> parseSubcommandLine(CLI::App& app, const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    // args starts with the program and the subcommand name, so it needs at least two items. Both
    // are dropped and the rest is reversed, because CLI11's vector parse takes the arguments
    // last-first.
    std::vector<std::string> rest(args.rbegin(), args.rend() - 2);  // CLI11 reads them backwards
    try {
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        // Help goes to out and a status is returned, so the caller ends without running the
        // subcommand.
        std::fputs((app.help() + "\n").c_str(), out);
        return exitstatus::Ok;
    } catch (const CLI::ParseError& e) {
        std::fprintf(err, "%s: %s\n", app.get_name().c_str(), e.what());
        return exitstatus::Usage;
    }
    // nullopt means the parse succeeded; the caller goes on with the values bound into app.
    return std::nullopt;
}

ParsedOptions parseOptions(const std::vector<std::string>& args, const Machine& machine) {
    Options o;
    // Set before the options are declared, so the --jobs and --max-memory help texts show what
    // this machine gets.
    o.jobs = std::max(1u, machine.cores);
    // Kept as text and split after the parse, so the help can show the default list as given.
    std::string extensions = defaultExtensions();
    long long timeoutSeconds = engine::DefaultTimeLimit.count();
    // Stays empty without --max-memory, so the default can follow the final --jobs.
    std::optional<std::uint64_t> maxMemory;
    std::string shard;
    bool log = false, quiet = false;

    CLI::App app("Renders Visio drawings (and templates and stencils) into PDF files, one per drawing, "
                 "on every core.",
                 Program);
    auto help = std::make_shared<Help>();
    help->column_width(26);
    app.formatter(help);
    app.footer(footer());
    // The positional INPUT collects every bare argument; an empty type_name keeps a type tag out
    // of its help line.
    app.add_option("INPUT", o.inputs, "Drawing files and folders")->type_name("");
    // required() makes a missing -o a ParseError, which is reported before the checks that follow
    // the parse.
    app.add_option("-o,--output-dir", o.outputFolder, "Folder for the PDFs (created when missing)")
        ->required()
        ->type_name("OUTDIR");
    app.add_option("--ext", extensions,
                   "Extensions to take from walked folders, comma-separated; * for every file (default: " + extensions + ")")
        ->type_name("LIST");
    app.add_option("--from", o.inputList,
                   "Read more inputs from FILE, one path per line (- standard input); their folders below --base "
                   "are kept")
        ->type_name("FILE");
    app.add_flag("-0,--null", o.nulSeparated, "--from's paths end in NUL (find -print0)");
    app.add_option("--base", o.base,
                   "--from's paths keep their folders below DIR in OUTDIR (default: the current folder)")
        ->type_name("DIR");
    app.add_option("--plan", o.planFile,
                   "Render the drawings of a plan written by 'vellumizer-export plan' instead of walking INPUTs")
        ->type_name("FILE");
    app.add_flag("--hidden", o.hidden, "Take hidden files and walk hidden folders (names starting with '.')");
    app.add_flag("--flat", o.flat, "Every PDF directly in OUTDIR instead of the mirrored tree");
    app.add_flag("--keep-ext", o.keepExtension,
                 "Name every PDF after the whole file name (Floor.vsd.pdf); without it, only those that would clash");
    app.add_flag("--skip-up-to-date", o.skipUpToDate,
                 "Leave a drawing whose PDF this engine drew from the drawing's present content");
    app.add_flag("--checksum", o.checksum,
                 "With --skip-up-to-date: compare every drawing's content, even where its size and times say "
                 "it is unchanged");
    app.add_flag("--delete", o.deleteStale,
                 "Remove the PDFs in OUTDIR (and their pictures) whose drawing is no longer planned");
    // CheckedTransformer maps each word to its enum value and rejects any other word at parse
    // time; the empty description keeps the mapping out of the help.
    app.add_option("--copies", o.copies,
                   "Each copy of a content rendered in this run gets a copy of its PDF (copy, the default), a hard "
                   "link to it (link), or a render of its own (render)")
        ->type_name("copy|link|render")
        ->transform(CLI::CheckedTransformer(
                        std::map<std::string, Copies>{{"copy", Copies::Copy}, {"link", Copies::Link}, {"render", Copies::Render}})
                        .description(""));
    app.add_option("-j,--jobs", o.jobs, "Drawings rendered at once (default: the cores, " + std::to_string(o.jobs) + ")")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u).description(""));
    // Whole seconds from 1 to 7 days; they become std::chrono::seconds after the parse.
    app.add_option("--timeout", timeoutSeconds,
                   "Seconds one drawing may take before it is stopped (default: " + std::to_string(timeoutSeconds) + ")")
        ->type_name("S")
        ->check(CLI::Range(1LL, 7LL * 24 * 3600).description(""));
    // The number in this help text uses the default -j, even when the command line gives another
    // -j.
    app.add_option("--max-memory", maxMemory,
                   "Megabytes of memory one drawing may take before it is stopped (default: the engine's cap, or "
                   "less where three quarters of the memory over the jobs is less: " +
                       std::to_string(defaultMaxMemoryMb(machine, o.jobs)) + " with the default -j)")
        ->type_name("MB")
        ->check(CLI::Range(std::uint64_t(1), std::uint64_t(1) << 40).description(""));
    app.add_flag("--log", log,
                 "One line per finished drawing, even on a terminal; those written or skipped on standard output");
    app.add_flag("-q,--quiet", quiet, "Print only failures");
    app.add_option("--report", o.reportFile, "Write a JSON Lines report to FILE")->type_name("FILE");
    app.add_flag("--thumbnails", o.thumbnails,
                 "Beside each PDF, a small PNG of its first page (Floor.pdf: Floor.png), for summarize's index");
    app.add_option("--shard", shard, "Render only shard K of N (1 <= K <= N)")->type_name("K/N");
    app.add_option("--shard-by", o.shardBy,
                   "Deal the drawings out to shards by bytes (even work; the default) or by name (stable while "
                   "the archive changes)")
        ->type_name("bytes|name")
        ->transform(CLI::CheckedTransformer(std::map<std::string, ShardBy>{{"bytes", ShardBy::Bytes}, {"name", ShardBy::Name}})
                        .description(""));
    // allow_extra_args(false) makes each --exclude take exactly one pattern, so a following input
    // is not taken as a second pattern.
    app.add_option("--exclude", o.excludes,
                   "Leave out what folder walks find that PATTERN matches (its path below the folder's end, or its "
                   "name); one each time, repeatable; rsync's rules: a trailing '/' matches folders only, a leading '/' anchors to the "
                   "walked folder, '**' crosses '/'; letters of either case")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_option("--accepted", o.acceptedReports,
                   "Accept the failures an earlier report lists: status 0 when no other drawing fails; repeatable")
        ->type_name("REPORT")
        ->allow_extra_args(false);
    app.add_option("--max-failures", o.maxFailures, "Status 0 while at most N drawings fail (beyond the accepted)")
        ->type_name("N");
    app.add_option("--retry-failed", o.retryReports,
                   "Render only the drawings an earlier report lists as failed; repeatable")
        ->type_name("REPORT")
        ->allow_extra_args(false);
    app.add_flag("-n,--dry-run", o.dryRun, "Print what a run would write, copy, skip, delete and refuse, and create nothing");
    app.set_version_flag("--version", std::string(Program) + " " + version::Text,
                         "Print the version and the bundled libvisio's, then exit");

    // Drops the program name and reverses the rest, as CLI11's vector parse takes the arguments
    // last-first.
    std::vector<std::string> rest(args.rbegin(), args.rend() - 1);  // CLI11 reads them backwards
    try {
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp, ExtrasError and CallForVersion derive from CLI::ParseError, so they must be
        // caught before it, or they would fall into the generic usage message.
        return {std::nullopt, exitstatus::Ok, app.help()};
    } catch (const CLI::ExtrasError&) {
        // Leftover arguments become one message per unknown option, each with its did-you-mean
        // hint.
        return {std::nullopt, exitstatus::Usage, usageError(unknownOptions(app))};
    } catch (const CLI::CallForVersion& e) {
        return {std::nullopt, exitstatus::Ok, e.what()};
    } catch (const CLI::ParseError& e) {
        return {std::nullopt, exitstatus::Usage, usageError(e.what())};
    }
    const auto usage = [](const std::string& why) { return ParsedOptions{std::nullopt, exitstatus::Usage, usageError(why)}; };
    // These checks look only at the parsed values: at least one source of drawings, and --plan
    // excludes the other two sources.
    if (o.inputs.empty() && o.inputList.empty() && o.planFile.empty())
        return usage("no drawings named: give INPUT..., --from FILE or --plan FILE");
    if (!o.planFile.empty() && (!o.inputs.empty() || !o.inputList.empty()))
        return usage("--plan names the drawings: give no INPUT or --from with it");
    if (o.checksum && !o.skipUpToDate) return usage("--checksum only applies to --skip-up-to-date");
    if (o.deleteStale && o.flat) return usage("--delete needs the mirrored tree: a flat folder cannot tell whose a PDF was");
    if (o.nulSeparated && o.inputList.empty()) return usage("-0 only applies to --from");
    if (o.outputFolder.empty()) return usage("--output-dir: an empty folder name");
    // A --ext made only of commas or dots splits to nothing and is refused.
    o.extensions = splitExtensions(extensions);
    if (o.extensions.empty()) return usage("--ext: no extension given");
    if (!shard.empty()) {
        const std::optional<Shard> parsed = parseShard(shard);
        if (!parsed) return usage("--shard: '" + shard + "' is not K/N with 1 <= K <= N");
        o.shard = *parsed;
    }
    o.timeout = std::chrono::seconds(timeoutSeconds);
    // An explicit --max-memory wins; otherwise the default follows the final --jobs, so -j 16 gets
    // half the per-drawing share of -j 8.
    o.maxMemoryMb = maxMemory ? *maxMemory : defaultMaxMemoryMb(machine, o.jobs);
    if (quiet && log) return usage("--quiet and --log contradict each other");
    // --quiet and --log together were refused just above, so the order of this ternary does not
    // matter; with neither flag the mode is Auto.
    o.progress = quiet ? ProgressMode::Quiet : log ? ProgressMode::Log : ProgressMode::Auto;
    // The whole argument list, program name included, is kept as given.
    o.commandLine = args;
    return {std::move(o), exitstatus::Ok, {}};
}

} // namespace vz::batch
