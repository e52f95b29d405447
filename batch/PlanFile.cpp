/*
 * Turns a run's walk into a frozen plan and back. planText writes what findDrawings found as JSON
 * Lines, one head line, then each drawing, then each skipped entry, and an end line that counts
 * them. readPlanFile parses that text back into a Found and refuses anything that is not a whole
 * plan. planMain is the `plan` subcommand: it walks the inputs, hashes every drawing, sorts them
 * by input and writes the text through planText, so what it writes is what readPlanFile expects.
 */
#include "batch/PlanFile.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "batch/Digests.h"
#include "batch/ExitStatus.h"
#include "batch/InputList.h"
#include "batch/Machine.h"
#include "batch/Options.h"
#include "platform/posix/Printable.h"
#include "batch/Report.h"
#include "batch/ReportPath.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/ContentDigest.h"
#include "VersionText.h"

namespace vz::batch {

using platform::posix::printable;

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Written into every head line; readPlanFile refuses a plan whose format differs, so a change in
// the line layout needs a new number here.
constexpr int PlanFormat = 1;
constexpr char Program[] = "vellumizer-export plan";

// An indent of -1 keeps each object on one line, as JSON Lines needs. The replace handler writes
// bytes that are not UTF-8 (a path can hold any bytes) as U+FFFD instead of throwing, and the "\n"
// ends the line.
std::string dump(const ordered_json& j) {
    return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

} // namespace

// The head holds only the walk's rules (extensions, excludes, hidden, base), not the output
// folder, --flat or --keep-ext, so one plan serves runs into different folders. The roots are
// written so that a frozen plan mirrors the same trees the walk saw.
std::string planText(const Found& found, const std::vector<std::string>& commandLine, const PlanRules& rules) {
    ordered_json head;
    head["type"] = "plan";
    head["format"] = PlanFormat;
    head["program"] = "vellumizer-export";
    const std::string_view version(version::Text);
    // Only the first line of the version text, so a longer text cannot break the one-line record.
    head["version"] = version.substr(0, version.find('\n'));
    head["command"] = commandLine;
    std::error_code ec;
    // With the error_code overload a failure gives an empty path, so the head then records "" and
    // the plan is still written.
    head["cwd"] = std::filesystem::current_path(ec).string();
    head["created"] = utcText(std::chrono::system_clock::now());
    head["extensions"] = rules.extensions;
    head["excludes"] = rules.excludes;
    head["hidden"] = rules.hidden;
    head["base"] = rules.base;
    nlohmann::ordered_json roots = nlohmann::ordered_json::array();
    for (const MirroredRoot& root : found.roots) {
        nlohmann::ordered_json r;
        putPath(r, "folder", root.folder);
        putPath(r, "below", root.below);
        roots.push_back(std::move(r));
    }
    head["roots"] = std::move(roots);
    std::string text = dump(head);
    for (const PlannedDrawing& d : found.drawings) {
        ordered_json j;
        j["type"] = "drawing";
        putPath(j, "input", d.input);
        putPath(j, "relative", d.relative);
        j["bytes"] = d.bytes;
        // An empty sha256 (the drawing could not be read) is written as null, never as "", and
        // read back as "".
        j["sha256"] = d.sha256.empty() ? nullptr : ordered_json(d.sha256);
        text += dump(j);
    }
    for (const SkippedEntry& e : found.skipped) {
        ordered_json j;
        j["type"] = "entry";
        putPath(j, "input", e.path);
        j["reason"] = infoOf(e.reason).name;
        j["message"] = e.message;
        text += dump(j);
    }
    ordered_json end;
    end["type"] = "end";
    // readPlanFile checks these two counts against the lines it has read, which is how it tells a
    // plan that was cut short or had lines removed.
    end["drawings"] = found.drawings.size();
    end["entries"] = found.skipped.size();
    end["other_extension"] = found.otherExtension;
    end["excluded"] = found.excluded;
    return text + dump(end);
}

// Reads the whole file before parsing, so a read error surfaces before any line is judged. Blank
// lines are skipped anywhere, so a trailing newline is harmless.
FrozenPlan readPlanFile(const std::string& file) {
    const auto refused = [&](const std::string& why) {
        return std::runtime_error("the plan \"" + file + "\" " + why);
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) throw refused(std::string("cannot be read: ") + std::strerror(errno));
    std::ostringstream whole;
    whole << in.rdbuf();
    if (in.bad()) throw refused(std::string("cannot be read: ") + std::strerror(errno));
    const std::string bytes = whole.str();
    // The digest is taken over the exact bytes read, before any parsing, so the reports name the
    // very file the run used.
    FrozenPlan plan{{}, platform::posix::sha256Hex(bytes)};
    std::istringstream lines(bytes);
    bool head = false, ended = false;
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.empty()) continue;
        // Once the end line is read, any further non-empty line is refused: appended lines would
        // be outside the counted ones.
        if (ended) throw refused("goes on after its end line (line " + std::to_string(number) + ")");
        // With exceptions off, a line that is not JSON parses to a discarded value, which is no
        // object, so its type is "" and it is refused below as no plan line instead of throwing a
        // parse error.
        const json j = json::parse(line, nullptr, false);
        const std::string type = j.is_object() && j.contains("type") && j["type"].is_string() ? j["type"].get<std::string>() : "";
        // The first non-empty line must be the head; a file of other JSON is refused here, before
        // any drawing is taken.
        if (!head) {
            if (type != "plan") throw refused("is no plan: its first line is no plan's (vellumizer-export plan writes one)");
            if (j.value("format", 0) != PlanFormat)
                throw refused("is of format " + std::to_string(j.value("format", 0)) + ", which this version does not read");
            // Roots are optional: a head without them gives a plan with no mirrored roots.
            if (j.contains("roots") && j["roots"].is_array())
                for (const json& r : j["roots"]) plan.found.roots.push_back({pathOf(r, "folder"), pathOf(r, "below")});
            head = true;
            continue;
        }
        if (type == "drawing") {
            const std::string input = pathOf(j, "input"), relative = pathOf(j, "relative");
            if (input.empty() || relative.empty()) throw refused("line " + std::to_string(number) + " names no drawing");
            PlannedDrawing d = foundDrawing(input, relative);
            // Only an unsigned number is taken as the size; anything else leaves 0.
            d.bytes = j.contains("bytes") && j["bytes"].is_number_unsigned() ? j["bytes"].get<std::uint64_t>() : 0;
            if (j.contains("sha256") && j["sha256"].is_string()) d.sha256 = j["sha256"].get<std::string>();
            plan.found.drawings.push_back(std::move(d));
        } else if (type == "entry") {
            // A reason this version has no name for is refused rather than guessed, so every entry
            // read back has a known reason.
            const auto reason = skipReasonNamed(j.value("reason", ""));
            if (!reason) throw refused("line " + std::to_string(number) + " gives no reason this version knows");
            plan.found.skipped.push_back({pathOf(j, "input"), *reason, j.value("message", "")});
        } else if (type == "end") {
            if (j.value("drawings", std::size_t(0)) != plan.found.drawings.size() ||
                j.value("entries", std::size_t(0)) != plan.found.skipped.size())
                throw refused("does not hold the drawings and entries its end line counts: it was changed or cut");
            // These two counts are not checked against anything; they are taken as the end line
            // gives them.
            plan.found.otherExtension = j.value("other_extension", std::size_t(0));
            plan.found.excluded = j.value("excluded", std::size_t(0));
            ended = true;
        } else {
            throw refused("line " + std::to_string(number) + " is no plan line");
        }
    }
    if (!head) throw refused("is empty");
    // A file with a head but no end line is refused as cut short, even if every line it does hold
    // is well formed.
    if (!ended) throw refused("has no end line: it was cut short");
    return plan;
}

int planMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    std::vector<std::string> inputs, excludes;
    std::string inputList, base = ".", extensions = defaultExtensions(), output;
    bool nul = false, hidden = false;
    // One job per core, at least one even when the core count reads 0.
    unsigned jobs = std::max(1u, thisMachine().cores);
    CLI::App app("Walks the inputs once and writes the plan of a run: every drawing with its size and content, "
                 "every entry not taken with its reason. Shards render from it with --plan.",
                 Program);
    app.add_option("INPUT", inputs, "Drawing files and folders")->type_name("");
    app.add_option("--from", inputList, "Read more inputs from FILE, one path per line (- standard input)")->type_name("FILE");
    app.add_flag("-0,--null", nul, "--from's paths end in NUL (find -print0)");
    app.add_option("--base", base, "--from's paths keep their folders below DIR (default: the current folder)")
        ->type_name("DIR");
    app.add_option("--ext", extensions, "Extensions to take from walked folders (default: " + extensions + ")")
        ->type_name("LIST");
    app.add_option("--exclude", excludes, "Leave out what walks find that PATTERN matches (as vellumizer-export's)")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_flag("--hidden", hidden, "Take hidden files and walk hidden folders");
    app.add_option("-o,--output", output, "Write the plan to FILE, whole or not at all (default: standard output)")
        ->type_name("FILE");
    app.add_option("-j,--jobs", jobs, "Drawings read at once for their contents")->type_name("N")->check(CLI::Range(1u, 4096u));
    app.footer("Exit status: 0 the plan is written; 1 written, but a walk could not read a folder or an entry;\n"
               "2 bad option, missing input, unreadable input list, or the plan cannot be written.");
    // When the parse gives a status (help shown, or a bad option), that status ends the
    // subcommand.
    if (const std::optional<int> stop = parseSubcommandLine(app, args, out, err)) return *stop;
    if (inputs.empty() && inputList.empty()) {
        std::fprintf(err, "%s: no drawings named: give INPUT... or --from FILE\n", Program);
        return exitstatus::Usage;
    }
    std::vector<std::string> listed;
    try {
        if (!inputList.empty()) listed = readInputList(inputList, nul);
    } catch (const std::exception& e) {
        std::fprintf(err, "%s: %s\n", Program, printable(e.what()).c_str());
        return exitstatus::Usage;
    }
    // A named input that cannot be stat'ed stops the plan with a usage status before any walk.
    for (const std::string& input : inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) != 0) {
            std::fprintf(err, "%s: cannot read the input \"%s\": %s\n", Program, printable(input).c_str(), std::strerror(errno));
            return exitstatus::Usage;
        }
    }
    // No output folder, flat or keep-extension: those belong to each run that reads the plan.
    const PlanRules rules{"", splitExtensions(extensions), false, false, excludes, hidden, base};
    Found found = findDrawings(inputs, listed, rules);
    std::vector<std::string> paths;
    for (const PlannedDrawing& d : found.drawings) paths.push_back(d.input);
    // digests[i] belongs to paths[i], hence to found.drawings[i]; the sort below must come after
    // this loop or the pairing breaks. A drawing that cannot be read keeps an empty sha256 and the
    // size the walk gave it.
    const auto digests = digestFiles(paths, jobs);
    for (std::size_t i = 0; i < found.drawings.size(); ++i) {
        if (!digests[i]) continue;
        found.drawings[i].sha256 = digests[i]->sha256;
        found.drawings[i].bytes = digests[i]->size;
    }
    // The plan's order: the run's, whatever the walk's.
    std::sort(found.drawings.begin(), found.drawings.end(),
              [](const PlannedDrawing& a, const PlannedDrawing& b) { return a.input < b.input; });
    // Only entries whose reason fails a run count: a hidden file left out is skipped quietly,
    // while a folder the walk could not read is warned about and makes the exit status 1.
    std::size_t walkFailures = 0;
    for (const SkippedEntry& e : found.skipped) {
        if (!infoOf(e.reason).failsRun) continue;
        ++walkFailures;
        std::fprintf(err, "%s: warning: %s: %s\n", Program, printable(e.path).c_str(), printable(e.message).c_str());
    }
    const std::string text = planText(found, std::vector<std::string>(args.begin(), args.end()), rules);
    if (output.empty()) {
        std::fputs(text.c_str(), out);
        std::fflush(out);
    } else {
        try {
            // AtomicFile leaves the target untouched unless commit succeeds, so a failed write
            // never leaves half a plan that readPlanFile would refuse.
            platform::posix::AtomicFile file(output);
            file.write(text);
            file.commit();
        } catch (const std::system_error& e) {
            std::fprintf(err, "%s: cannot write \"%s\": %s\n", Program, printable(output).c_str(), e.code().message().c_str());
            return exitstatus::Usage;
        }
    }
    // The summary goes to err after the plan is out, so out holds nothing but the plan.
    std::fprintf(err, "%s: %zu drawings, %zu entries not taken, %zu files of other extensions, %zu excluded\n", Program,
                 found.drawings.size(), found.skipped.size(), found.otherExtension, found.excluded);
    return walkFailures ? exitstatus::Failures : exitstatus::Ok;
}

} // namespace vz::batch
