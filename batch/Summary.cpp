/*
 * Merges the JSON-lines reports of a run's shards and their retries into one row per drawing and
 * one per walk entry, then checks them against the plan. readReportFile parses one file.
 * summarizeReports groups the tries by shard, lets later tries override earlier ones, and gathers
 * counts and problems. summaryText renders the counts and each failure. summarizeMain runs these,
 * then the optional comparison and HTML index, and returns the computed exit status or Usage.
 */
#include "batch/Summary.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include "batch/ExitStatus.h"
#include "batch/HtmlIndex.h"
#include "batch/InputList.h"
#include "batch/KnownFailures.h"
#include "batch/Machine.h"
#include "batch/PlanFile.h"
#include "platform/posix/Printable.h"
#include "batch/ReportPath.h"
#include "batch/SkipReason.h"
#include "batch/Run.h"
#include "batch/RunComparison.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/UniqueFd.h"

namespace vz::batch {

using platform::posix::printable;

namespace {

using nlohmann::json;

constexpr char Program[] = "vellumizer-export summarize";

using Try = ReportFile;

// A missing key, a non-object (such as a null run or summary line) or a non-string value all give
// otherwise, so callers need no checks first.
std::string text(const json& j, const char* key, const std::string& otherwise = {}) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : otherwise;
}

// Only unsigned numbers count. A missing, negative or non-numeric value reads as 0, which the
// callers treat as unknown.
std::size_t number(const json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_number_unsigned() ? j[key].get<std::size_t>() : 0;
}

} // namespace

ReportFile readReportFile(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the report \"" + file + "\": " + std::strerror(errno));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(std::move(line));
    Try t{file, nullptr, nullptr, {}, {}, false};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        json j = json::parse(lines[i], nullptr, false);
        // Only an unparsable last line, after at least one good line, counts as cut short. An
        // unparsable line anywhere else, including a one-line file, has no type and throws below.
        if (j.is_discarded() && i > 0 && i + 1 == lines.size()) {
            t.cutLine = true;  // a writer killed mid-line
            break;
        }
        const std::string type = text(j, "type");
        // A later run or summary line replaces an earlier one. Drawing and entry lines without a
        // string input fall through to the throw.
        if (type == "run") t.run = std::move(j);
        else if (type == "drawing" && j.contains("input") && j["input"].is_string()) t.drawings.push_back(std::move(j));
        else if (type == "entry" && j.contains("input") && j["input"].is_string()) t.entries.push_back(std::move(j));
        else if (type == "summary") t.summary = std::move(j);
        else throw std::runtime_error("\"" + file + "\" line " + std::to_string(i + 1) + " is no report line");
    }
    // getline failing at end of file is normal; only bad() signals a real read error.
    if (in.bad()) throw std::runtime_error("cannot read the report \"" + file + "\": " + std::strerror(errno));
    return t;
}

namespace {

// The shard comes from the run line, then the summary line, and defaults to "1/1" as for an
// unsharded run.
std::string shardOfTry(const Try& t) {
    std::string shard = text(t.run, "shard");
    if (shard.empty()) shard = text(t.summary, "shard", "1/1");
    return shard;
}

std::size_t shardCount(const std::string& shard) {
    // Reads the N after the slash. Text without a slash is read from its start, because npos + 1
    // wraps to 0. Non-numeric text gives 0.
    return static_cast<std::size_t>(std::strtoull(shard.c_str() + shard.find('/') + 1, nullptr, 10));
}

bool decisive(const std::string& status) { return status == "written" || status == "failed"; }

// The inputs of the run's plan, to name the drawings no report holds and
// those no plan has: from its frozen plan (given, or named by the first
// line and still there), else made again from the first line (its command
// line, in the folder it ran in); nullopt when neither can be had (the
// command cannot be read again, its list came from standard input, the
// folder is not here). frozen: whether it came from a frozen plan.
std::optional<std::vector<std::string>> plannedInputs(const json& run, std::string planFile, bool& frozen) {
    frozen = false;
    // A plan named by the run line is used only while its sha256 still equals plan_sha256. A
    // changed or unreadable plan is dropped silently, and the command is replayed instead.
    if (planFile.empty() && run.is_object() && run.contains("plan") && run["plan"].is_string()) {
        planFile = absolutePath(pathOf(run, "plan"), text(run, "cwd"));
        try {
            if (readPlanFile(planFile).sha256 != text(run, "plan_sha256")) planFile.clear();  // changed since
        } catch (const std::exception&) {
            planFile.clear();
        }
    }
    if (!planFile.empty()) {
        FrozenPlan plan = readPlanFile(planFile);  // given: one that cannot be read is the user's to hear of
        frozen = true;
        std::vector<std::string> inputs;
        for (const PlannedDrawing& d : plan.found.drawings) inputs.push_back(d.input);
        return inputs;
    }
    if (!run.is_object() || !run.contains("command") || !run["command"].is_array()) return std::nullopt;
    std::vector<std::string> args;
    for (const json& a : run["command"])
        if (a.is_string()) args.push_back(a.get<std::string>());
    const ParsedOptions parsed = parseOptions(args, thisMachine());
    // A list read from standard input cannot be read again. A run that used a plan file whose plan
    // proved unusable cannot be rebuilt either.
    if (!parsed.options || parsed.options->inputList == "-" || !parsed.options->planFile.empty()) return std::nullopt;
    const Options& o = *parsed.options;
    // The current folder is held open so that fchdir can come back after the walk. The chdir is
    // process-wide, so relative inputs resolve against the run's cwd.
    const platform::posix::UniqueFd here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!here || ::chdir(text(run, "cwd").c_str()) != 0) return std::nullopt;
    std::optional<std::vector<std::string>> inputs;
    try {
        std::vector<std::string> listed;
        if (!o.inputList.empty()) listed = readInputList(o.inputList, o.nulSeparated);
        // The list is created before the loop so that an empty plan gives an empty list rather
        // than nullopt; any throw resets it.
        inputs.emplace();
        for (const PlannedDrawing& d : planOutputs(findFor(o, listed), rulesFor(o)).drawings) inputs->push_back(d.input);
    } catch (const std::exception&) {
        inputs.reset();
    }
    // If returning to the old folder fails, the result is dropped.
    if (::fchdir(here.get()) != 0) return std::nullopt;
    return inputs;
}

// "a, b, c and 7 more"
std::string someOf(const std::vector<std::string>& names, std::size_t shown = 10) {
    std::string text;
    // With 12 names and shown 10, this gives ten names joined by ", " and then " and 2 more".
    for (std::size_t i = 0; i < names.size() && i < shown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

} // namespace

RunSummary summarizeReports(const std::vector<std::string>& reports, const std::vector<std::string>& acceptedReports,
                            const std::string& planFile) {
    const KnownFailures acceptedFailures = KnownFailures::fromReports(acceptedReports);
    std::map<std::string, std::vector<Try>> byShard;
    RunSummary s;
    for (const std::string& file : reports) {
        Try t = readReportFile(file);
        // The first run line met, in argument order, becomes the summary's run.
        if (s.run.is_null() && !t.run.is_null()) s.run = t.run;
        const std::string shard = shardOfTry(t);
        byShard[shard].push_back(std::move(t));
    }
    // N comes from the first shard key in map order. Any key with another N means mixed runs and
    // throws, which summarizeMain turns into Usage.
    s.shards = byShard.empty() ? 1 : shardCount(byShard.begin()->first);
    for (const auto& [shard, tries] : byShard)
        if (shardCount(shard) != s.shards)
            throw std::runtime_error("the reports are of different runs: \"" + tries.front().file + "\" is shard " + shard +
                                     ", \"" + byShard.begin()->second.front().file + "\" shard " +
                                     byShard.begin()->first);

    std::map<std::string, SummaryRow> rows;            // by input
    std::map<std::string, std::vector<std::string>> shardsOf;  // input: the shards whose reports hold it
    std::size_t planTotal = 0;
    for (auto& [shard, tries] : byShard) {
        // Oldest try first: what a later one says stands.
        std::stable_sort(tries.begin(), tries.end(), [](const Try& a, const Try& b) {
            // Tries sort by their start text, then by file name. A try with no run line has an
            // empty start and sorts first.
            return std::pair(text(a.run, "started"), a.file) < std::pair(text(b.run, "started"), b.file);
        });
        std::map<std::string, SummaryRow> merged;
        std::size_t planned = 0;
        for (const Try& t : tries) {
            if (!t.run.is_null()) {
                planned = std::max(planned, number(t.run, "planned"));  // a --retry-failed try plans fewer
                planTotal = std::max(planTotal, number(t.run, "plan_total"));
                const std::string started = text(t.run, "started");
                if (!started.empty() && (s.started.empty() || started < s.started)) s.started = started;
            }
            const std::string ended = text(t.summary, "ended");
            // Times compare as strings, so they must share one sortable format. The summary keeps
            // the latest end and the earliest start.
            if (ended > s.ended) s.ended = ended;
            if (t.summary.is_null() || t.cutLine)
                s.notes.push_back("\"" + t.file + "\" ends before its closing line: that try of shard " + shard +
                                  " was cut short");
            std::set<std::string> inThisTry;
            for (const json& d : t.drawings) {
                const std::string input = pathOf(d, "input");
                // Being in one try twice is a problem, but the row is still merged as usual.
                if (!inThisTry.insert(input).second)
                    s.problems.push_back(printable(input) + " is in \"" + t.file + "\" twice");
                const auto at = merged.find(input);
                const std::string status = text(d, "status");
                // A later try replaces a row when it says written or failed, or when the earlier
                // row was not-done. So a retry that only says skipped keeps an earlier written.
                if (at == merged.end())
                    merged.emplace(input, SummaryRow{d, shard, text(t.run, "cwd")});
                else if (decisive(status) || text(at->second.drawing, "status") == "not-done")
                    at->second = SummaryRow{d, shard, text(t.run, "cwd")};
            }
        }
        // With planned 50 and 47 merged inputs, this reports 3 missing; planned is the largest
        // count any try announced.
        if (planned && merged.size() < planned)
            s.problems.push_back("shard " + shard + ": " + std::to_string(planned - merged.size()) + " of its " +
                                 std::to_string(planned) + " planned drawings are in none of its reports");
        for (auto& [input, row] : merged) {
            shardsOf[input].push_back(shard);
            // rows keeps the row of the first shard, in key order, for an input found in several
            // shards. shardsOf records every shard for the duplicate check.
            rows.emplace(input, std::move(row));
        }
    }
    // Every shard walks the same inputs and tells of the same entries: each once.
    std::map<std::string, SummaryRow> entries;
    for (const auto& [shard, tries] : byShard)
        for (const Try& t : tries)
            for (const json& e : t.entries) entries.insert_or_assign(pathOf(e, "input"), SummaryRow{e, shard, text(t.run, "cwd")});
    for (auto& [input, row] : entries) s.entries.push_back(std::move(row));
    // Every key from 1/N to N/N must be present exactly as written.
    for (std::size_t k = 1; k <= s.shards; ++k) {
        const std::string shard = std::to_string(k) + "/" + std::to_string(s.shards);
        if (!byShard.count(shard)) s.problems.push_back("shard " + shard + " has no report");
    }
    // Drawings missing, and drawings no plan has: named against a frozen
    // plan always, and against the plan made again where the counts say
    // something is amiss (a walk now may differ from the run's).
    std::set<std::string> planSums;
    for (const auto& [shard, tries] : byShard)
        for (const Try& t : tries)
            if (!text(t.run, "plan_sha256").empty()) planSums.insert(text(t.run, "plan_sha256"));
    // Tries of one shard or of different shards that name different plan hashes cannot be checked
    // against one plan.
    if (planSums.size() > 1)
        s.problems.push_back("the reports were rendered from " + std::to_string(planSums.size()) + " different plans");
    if (!s.run.is_null() || !planFile.empty()) {
        bool frozen = false;
        // Taken before the plan checks add their own problems, so only earlier problems decide
        // whether the plan is rebuilt.
        const std::size_t countedProblems = s.problems.size();
        std::optional<std::vector<std::string>> planned;
        // The walk is replayed only when a plan is given, a plan is named, or something already
        // looks wrong. A clean set of reports skips that cost.
        if (!planFile.empty() || !text(s.run, "plan").empty() || countedProblems) planned = plannedInputs(s.run, planFile, frozen);
        if (planned && (frozen || countedProblems)) {
            const std::set<std::string> inPlan(planned->begin(), planned->end());
            std::vector<std::string> missing, unplanned;
            for (const std::string& input : inPlan)
                if (!shardsOf.count(input)) missing.push_back(printable(input));
            for (const auto& [input, shards] : shardsOf)
                if (!inPlan.count(input)) unplanned.push_back(printable(input));
            if (!missing.empty())
                s.problems.push_back(std::to_string(missing.size()) + " planned drawings are in no report: " +
                                     someOf(missing));
            if (frozen && !unplanned.empty())
                s.problems.push_back(std::to_string(unplanned.size()) + " drawings in the reports are in no plan: " +
                                     someOf(unplanned));
        }
    }
    // An input in two shards is a problem. Three shards are named as "1/3, 2/3 and 3/3", two as
    // "1/3 and 3/3".
    for (const auto& [input, shards] : shardsOf) {
        if (shards.size() < 2) continue;
        std::string named;
        for (std::size_t i = 0; i < shards.size(); ++i)
            named += (i == 0 ? "" : i + 1 == shards.size() ? " and " : ", ") + shards[i];
        s.problems.push_back(printable(input) + " is in the reports of shards " + named +
                             " (did the drawings change while the run ran?)");
    }
    // This count check speaks only when nothing more specific was found, for example 98 rows of a
    // plan_total of 100 with no other problem.
    if (planTotal && rows.size() != planTotal && s.problems.empty())
        s.problems.push_back("the reports hold " + std::to_string(rows.size()) + " drawings of the " +
                             std::to_string(planTotal) + " planned");

    for (auto& [input, row] : rows) {
        const std::string status = text(row.drawing, "status");
        // A failure matches an accepted one by input, sha256 and cwd. The flag is written into the
        // row, so summaryText shows "(accepted)".
        if (status == "failed" && acceptedFailures.find(input, text(row.drawing, "sha256"), row.cwd))
            row.drawing["accepted"] = true;
        const bool accepted = row.drawing.value("accepted", false);
        if (status == "written") {
            ++s.written;
            if (row.drawing.contains("warnings") && !row.drawing["warnings"].empty()) ++s.withWarnings;
        } else if (status == "skipped") {
            ++s.skipped;
        } else if (status == "failed") {
            ++s.failed;
            if (accepted) ++s.accepted;
        } else {
            // Any other status, not-done or unknown, counts as not done.
            ++s.notDone;
        }
        s.rows.push_back(std::move(row));
    }
    // A walk entry counts against the run only if its reason fails the run and no accepted report
    // lists that entry.
    for (const SummaryRow& e : s.entries) {
        const auto reason = skipReasonNamed(text(e.drawing, "reason"));
        if (reason && infoOf(*reason).failsRun &&
            !acceptedFailures.knowsEntry(pathOf(e.drawing, "input"), text(e.drawing, "reason"), e.cwd))
            ++s.walkFailures;
    }
    // Problems and not-done drawings outrank failures. The status is NotAllTried when anything is
    // missing, doubled or not done. Otherwise it is Failures when unaccepted failures or walk
    // failures remain, else Ok.
    s.exitStatus = !s.problems.empty() || s.notDone         ? exitstatus::NotAllTried
                   : s.failed > s.accepted || s.walkFailures ? exitstatus::Failures
                                                            : exitstatus::Ok;
    return s;
}

std::string summaryText(const RunSummary& s) {
    // Every row bumped exactly one counter in summarizeReports, so the drawing total equals
    // written + skipped + failed + notDone.
    std::string out = "Run:";
    if (!s.run.is_null())
        out += " " + text(s.run, "program") + " " + text(s.run, "version") + " (" + text(s.run, "engine") + "),";
    out += " " + std::to_string(s.shards) + (s.shards == 1 ? " shard" : " shards");
    if (!s.started.empty()) out += ", from " + s.started;
    if (!s.ended.empty()) out += " to " + s.ended;
    out += "\n" + std::to_string(s.rows.size()) + (s.rows.size() == 1 ? " drawing: " : " drawings: ") +
           std::to_string(s.written) + " written" +
           (s.withWarnings ? " (" + std::to_string(s.withWarnings) + " with warnings)" : std::string()) + ", " +
           std::to_string(s.skipped) + " skipped, " + std::to_string(s.failed) + " failed" +
           (s.accepted ? " (" + std::to_string(s.accepted) + " accepted)" : std::string()) + ", " +
           std::to_string(s.notDone) + " not done\n";
    if (!s.entries.empty()) {
        std::map<std::string, std::size_t> byReason;
        for (const SummaryRow& e : s.entries) ++byReason[text(e.drawing, "reason")];
        std::string reasons;
        // Reasons come out in alphabetical order, for example "2 hidden, 1 link-loop".
        for (const auto& [reason, count] : byReason) reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
        out += std::to_string(s.entries.size()) + (s.entries.size() == 1 ? " entry" : " entries") + " not taken: " + reasons + "\n";
    }
    // The entries that may hide a drawing, each; the others are in the index.
    for (const SummaryRow& e : s.entries) {
        const auto reason = skipReasonNamed(text(e.drawing, "reason"));
        if (reason && infoOf(*reason).failsRun)
            out += "skipped  " + printable(pathOf(e.drawing, "input")) + ": " + text(e.drawing, "reason") + ": " +
                   printable(text(e.drawing, "message")) + "\n";
    }
    for (const SummaryRow& row : s.rows) {
        const std::string status = text(row.drawing, "status");
        const std::string input = printable(pathOf(row.drawing, "input"));
        if (status == "failed")
            out += "failed   " + input + ": " + text(row.drawing, "kind") + ": " + printable(text(row.drawing, "message")) +
                   (row.drawing.value("accepted", false) ? " (accepted)" : "") + "\n";
        else if (status == "not-done")
            out += "not done " + input + "\n";
        else if (row.drawing.contains("warnings") && row.drawing["warnings"].is_array())
            for (const json& w : row.drawing["warnings"])
                if (w.is_string()) out += "warning  " + input + ": " + printable(w.get<std::string>()) + "\n";
    }
    // Problems and notes pass through printable before reaching out, as they embed input paths.
    for (const std::string& p : s.problems) out += "problem  " + printable(p) + "\n";
    for (const std::string& n : s.notes) out += "note     " + printable(n) + "\n";
    return out;
}

int summarizeMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    std::vector<std::string> reports, accepted, earlier;
    std::string html, plan;
    CLI::App app("Puts the reports of one run (every shard's, every try of each) together: one line of "
                 "totals, the failures, a check that every planned drawing is in exactly one report, and "
                 "an HTML index of every drawing.",
                 Program);
    app.add_option("REPORT", reports, "Reports written with --report")->required()->type_name("");
    app.add_option("--html", html, "Write an HTML index of every drawing to FILE (links relative to it)")
        ->type_name("FILE");
    app.add_option("--accepted", accepted, "Accept the failures an earlier report lists; repeatable")
        ->type_name("REPORT")
        ->allow_extra_args(false);
    app.add_option("--plan", plan,
                   "Check the reports against this frozen plan (default: the plan the reports name, where it is "
                   "still there): every planned drawing in exactly one report")
        ->type_name("FILE");
    app.add_option("--compare-with", earlier,
                   "Rank the drawings by how much their pages changed since an earlier run: its reports "
                   "(repeatable) or its output folder")
        ->type_name("OLD")
        ->allow_extra_args(false);
    app.footer("Exit status:\n"
               "  0    every drawing written or skipped, or failed as accepted\n"
               "  1    some drawings failed\n"
               "  2    bad option, or a report that cannot be read or is of another run\n"
               "  3    the reports do not add up to the plan: drawings in no report, in two,\n"
               "       or not done");
    // A returned status ends the command there; nullopt lets it go on.
    if (const std::optional<int> stop = parseSubcommandLine(app, args, out, err)) return *stop;
    RunSummary summary;
    try {
        // An unreadable report, or reports of different runs, end with Usage before anything is
        // printed.
        summary = summarizeReports(reports, accepted, plan);
    } catch (const std::exception& e) {
        std::fprintf(err, "%s: %s\n", Program, printable(e.what()).c_str());
        return exitstatus::Usage;
    }
    // The text summary is printed before the comparison and the index are tried, so a later
    // failure still leaves it on out while returning Usage.
    std::fputs(summaryText(summary).c_str(), out);
    std::optional<RunComparison> comparison;
    if (!earlier.empty()) {
        try {
            comparison = compareRuns(summary, earlier);
        } catch (const std::exception& e) {
            std::fprintf(err, "%s: %s\n", Program, printable(e.what()).c_str());
            return exitstatus::Usage;
        }
        std::fputs(comparisonText(summary, *comparison).c_str(), out);
    }
    if (!html.empty()) {
        try {
            platform::posix::AtomicFile file(html);
            file.write(htmlIndex(summary, html, comparison ? &*comparison : nullptr));
            // commit comes only after write, so a throw from write leaves the index uncommitted;
            // either step's system_error returns Usage.
            file.commit();
        } catch (const std::system_error& e) {
            std::fprintf(err, "%s: cannot write \"%s\": %s\n", Program, printable(html).c_str(), e.code().message().c_str());
            return exitstatus::Usage;
        }
        std::fprintf(out, "Index: %s\n", printable(html).c_str());
    }
    std::fflush(out);
    // The exit status comes from summarizeReports alone; the comparison and index change it only
    // by failing.
    return summary.exitStatus;
}

} // namespace vz::batch
