#include "batch/Run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/Digests.h"
#include "batch/DryRun.h"
#include "batch/ExitStatus.h"
#include "batch/Folders.h"
#include "batch/InputList.h"
#include "batch/KnownFailures.h"
#include "batch/Interruption.h"
#include "batch/Machine.h"
#include "batch/Plan.h"
#include "batch/PlanFile.h"
#include "batch/Pool.h"
#include "platform/posix/Printable.h"
#include "batch/Progress.h"
#include "batch/Report.h"
#include "batch/StalePdfs.h"
#include "batch/Summary.h"
#include "batch/UpToDate.h"
#include "engine/Mark.h"
#include "engine/worker/WarmUp.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/ContentDigest.h"
#include "platform/posix/Paths.h"
#include "platform/posix/PosixFileSystem.h"

namespace vz::batch {

using platform::posix::printable;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char Program[] = "vellumizer-export";

// keepLineBreaks: a message of several lines (the text is the program's
// own); a line that names a path escapes its line breaks.
void say(std::FILE* err, const std::string& text, bool keepLineBreaks = true) {
    std::fprintf(err, "%s: %s\n", Program, printable(text, keepLineBreaks).c_str());
    std::fflush(err);
}

// Creates the folder (and those above it) and proves a file can be made in
// it; "" when it can, else why not.
std::string readyOutputFolder(const std::string& folder) {
    if (const int err = platform::posix::makeFolders(folder, 0777)) return std::strerror(err);
    try {
        platform::posix::AtomicFile probe(folder + "/.vellumizer-export-probe");
        probe.discard();
    } catch (const std::system_error& e) {
        return e.code().message();
    }
    return {};
}

// "" when this process can start the few threads rendering takes (the
// libraries' own pools), else the system's reason.
std::string threadsRefused() {
    constexpr int Probe = 4;
    std::vector<std::thread> threads;
    std::string why;
    {
        std::mutex m;
        std::unique_lock hold(m);  // every probe waits until all are started
        try {
            for (int i = 0; i < Probe; ++i) threads.emplace_back([&m] { std::lock_guard wait(m); });
        } catch (const std::system_error& e) {
            why = e.code().message();
        }
    }
    for (std::thread& t : threads) t.join();
    return why;
}

// "" when the input can be walked or read, else why not. Only the inputs
// named on the command line are checked: a path in --from's list may have
// gone since the list was made, and fails in its turn. The path is read as
// the plan reads it: "sub/../x.vsdx" is x.vsdx, whether sub exists or not.
std::string missingInput(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return {};
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    if (!normal.empty() && ::stat(normal.c_str(), &st) == 0) return {};
    return "cannot read the input \"" + path + "\": " + std::strerror(errno);
}

std::string clashSentence(const PlannedDrawing& d, const std::vector<Clash>& clashes) {
    std::string others;
    for (const Clash& c : clashes) {
        if (c.output != d.output) continue;
        for (const std::string& input : c.inputs)
            if (input != d.input) others += (others.empty() ? "" : ", ") + contract::quoted(input);
    }
    return "The drawing " + contract::quoted(d.input) + " was not rendered: its PDF " + contract::quoted(d.output) +
           " would also be written by " + others +
           ", even with the drawings' extensions in the names. Leave out --flat, or rename a drawing.";
}

// Each drawing's decision, in the share's order: clashes are not rendered,
// up-to-date PDFs stay, known failures are told again, and of several
// drawings of one content the first renders and the others copy its PDF.
std::vector<Decision> decide(std::vector<PlannedDrawing> share, const Options& o, const KnownFailures& accepted) {
    using Action = Decision::Action;
    std::vector<Decision> decisions;
    std::map<std::string, std::string> rendered;  // content: the drawing that renders it
    for (PlannedDrawing& d : share) {
        Decision decision{Action::Render, std::move(d), {}, nullptr};
        const PlannedDrawing& p = decision.drawing;
        if (p.clashing) {
            decision.action = Action::Clash;
        } else if (o.skipUpToDate && drawnFromThisContent(p)) {
            decision.action = Action::Skip;
        } else if (const KnownFailure* known = accepted.find(p.input, p.sha256);
                   known && o.retryReports.empty() && known->engine == engine::engineIdentity() && !p.sha256.empty()) {
            decision.action = Action::Known;
            decision.known = known;
        } else if (o.copies != Copies::Render && !p.sha256.empty()) {
            const auto [at, first] = rendered.emplace(p.sha256, p.input);
            if (!first) {
                decision.action = Action::Copy;
                decision.copyOf = at->second;
            }
        }
        decisions.push_back(std::move(decision));
    }
    return decisions;
}

} // namespace

Found findFor(const Options& o, const std::vector<std::string>& listed, std::string* planSha256) {
    if (!o.planFile.empty()) {
        FrozenPlan frozen = readPlanFile(o.planFile);
        if (planSha256) *planSha256 = frozen.sha256;
        return std::move(frozen.found);
    }
    return findDrawings(o.inputs, listed, rulesFor(o));
}

PlanRules rulesFor(const Options& o) {
    return {cleanFolder(o.outputFolder), o.extensions, o.flat, o.keepExtension, o.excludes, o.hidden, o.base};
}

int runExport(const Options& o, std::FILE* out, std::FILE* err) {
    const auto start = Clock::now();
    std::vector<std::string> listed;
    if (!o.inputList.empty()) {
        try {
            listed = readInputList(o.inputList, o.nulSeparated);
        } catch (const std::exception& e) {
            say(err, e.what());
            return exitstatus::Usage;
        }
    }
    for (const std::string& input : o.inputs)
        if (const std::string why = missingInput(input); !why.empty()) {
            say(err, why);
            return exitstatus::Usage;
        }
    KnownFailures accepted, retried;
    try {
        accepted = KnownFailures::fromReports(o.acceptedReports);
        retried = KnownFailures::fromReports(o.retryReports);
    } catch (const std::exception& e) {
        say(err, e.what());
        return exitstatus::Usage;
    }
    std::string planSha256;
    Plan plan;
    try {
        plan = planOutputs(findFor(o, listed, &planSha256), rulesFor(o));
    } catch (const std::exception& e) {
        say(err, e.what());
        return exitstatus::Usage;
    }
    const std::string outputFolder = cleanFolder(o.outputFolder);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> report(nullptr, &std::fclose);
    if (!o.reportFile.empty() && !o.dryRun) {
        report.reset(std::fopen(o.reportFile.c_str(), "w"));
        if (!report) {
            say(err, "cannot write the report \"" + o.reportFile + "\": " + std::strerror(errno));
            return exitstatus::Usage;
        }
    }

    Totals totals;
    const RunSettings settings{o.shard, o.jobs, o.timeout, o.maxMemoryMb, std::chrono::system_clock::now()};
    const auto writeLine = [&](const std::string& line) {
        if (!report) return;
        std::fputs((line + "\n").c_str(), report.get());
        std::fflush(report.get());
    };
    // A run that cannot start says why, on the terminal and in its report.
    const auto refuse = [&](const std::string& why) {
        say(err, why);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        writeLine(summaryLine(totals, settings, elapsed, exitstatus::Usage, why));
        return exitstatus::Usage;
    };

    // What the walks did not take, on standard error where it may hide a
    // drawing, and counted; each is in the report below.
    for (const SkippedEntry& e : plan.skipped) {
        ++totals.entries[std::string(infoOf(e.reason).name)];
        if (!infoOf(e.reason).failsRun) continue;
        ++totals.walkFailures;
        const bool known = accepted.knowsEntry(e.path, std::string(infoOf(e.reason).name));
        if (known) ++totals.acceptedWalkFailures;
        say(err, "warning: " + printable(e.path) + ": " + e.message + (known ? " (accepted)" : ""), false);
    }
    totals.otherExtension = plan.otherExtension;
    totals.excluded = plan.excluded;
    std::set<std::string> kept;  // every PDF and picture of the whole plan, for --delete
    for (const PlannedDrawing& d : plan.drawings) kept.insert({d.output, thumbnailOf(d.output)});

    // The shard's share of the whole plan, then of that what failed before:
    // a retry keeps each drawing in the shard that first had it.
    const std::size_t planTotal = plan.drawings.size();
    std::vector<PlannedDrawing> mine = shareOf(std::move(plan.drawings), o.shard, o.shardBy);
    if (o.thumbnails)
        for (PlannedDrawing& d : mine) d.thumbnail = thumbnailOf(d.output);

    // The contents the decisions need, read before anything renders: where
    // another drawing has the same size (it may be a copy), where a PDF of
    // this engine's is there to compare with (and its record of size and
    // times does not already vouch for it), and where a known failure is of
    // that size. The engine reads every other drawing's as it renders it.
    std::map<std::uint64_t, std::size_t> ofSize;
    for (const PlannedDrawing& d : mine)
        if (!d.clashing) ++ofSize[d.bytes];
    std::vector<std::size_t> unread;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        PlannedDrawing& d = mine[i];
        if (d.clashing || !d.sha256.empty()) continue;
        bool needed = (o.copies != Copies::Render && ofSize[d.bytes] > 1) || accepted.mayHoldSize(d.bytes) ||
                      (!o.retryReports.empty() && retried.mayHoldSize(d.bytes));
        if (o.skipUpToDate) {
            if (!o.checksum)
                if (std::optional<std::string> sha = unchangedSinceDrawn(d)) {
                    d.sha256 = std::move(*sha);
                    continue;
                }
            needed = needed || drawnByThisEngine(d).has_value();
        }
        if (needed) unread.push_back(i);
    }
    {
        std::vector<std::string> paths;
        for (std::size_t i : unread) paths.push_back(mine[i].input);
        const auto digests = digestFiles(paths, o.jobs);
        for (std::size_t k = 0; k < unread.size(); ++k) {
            PlannedDrawing& d = mine[unread[k]];
            d.sha256 = digests[k] ? digests[k]->sha256 : std::string();
            if (digests[k]) d.bytes = digests[k]->size;
        }
    }
    if (!o.retryReports.empty())
        std::erase_if(mine, [&](const PlannedDrawing& d) { return !retried.find(d.input, d.sha256); });
    std::vector<Decision> decisions = decide(std::move(mine), o, accepted);
    const bool mayDelete = o.deleteStale && totals.walkFailures == 0;
    if (o.deleteStale && !mayDelete)
        say(err, "warning: --delete left every PDF in place: a walk could not read everything, so a drawing it "
                 "missed may still be there");
    std::vector<std::string> deletions = mayDelete ? stalePdfs(outputFolder, kept, plan.roots) : std::vector<std::string>{};

    if (report) {
        RunStart first{o.commandLine, o.shard, o.shardBy, decisions.size(), planTotal, o.planFile, planSha256, settings.started};
        writeLine(runLine(first));
        for (const SkippedEntry& e : plan.skipped) writeLine(entryLine(e));
    }
    if (o.dryRun) {
        std::fputs(dryRunText(decisions, plan.clashes, deletions).c_str(), out);
        return plan.clashes.empty() && totals.walkFailures == totals.acceptedWalkFailures ? exitstatus::Ok
                                                                                          : exitstatus::Failures;
    }
    // The output folder is made only now, once the plan holds.
    const std::vector<std::string> madeFolders = missingFolders(outputFolder);
    if (const std::string why = readyOutputFolder(outputFolder); !why.empty())
        return refuse("cannot write into the output folder \"" + outputFolder + "\": " + why);

    totals.drawings = decisions.size();
    std::uint64_t work = 0;
    for (const Decision& d : decisions) work += d.drawing.bytes + JobWeightBytes;
    Progress progress(o.progress, out, err, decisions.size(), work);
    const std::map<std::string, std::string> contentOf = [&] {
        std::map<std::string, std::string> m;
        for (const Decision& d : decisions) m.emplace(d.drawing.input, d.drawing.sha256);
        return m;
    }();
    std::map<std::string, const Decision*> byInput;
    for (const Decision& d : decisions) byInput.emplace(d.drawing.input, &d);
    const auto finished = [&](Record r) {
        if (const auto at = byInput.find(r.input); at != byInput.end()) {
            const PlannedDrawing& d = at->second->drawing;
            r.renamed = d.renamed;
            if (r.drawingBytes == 0) r.drawingBytes = d.bytes;
            // The content the engine read is the PDF's; one that differs from
            // what was read before changed while the run ran.
            if (r.sha256.empty()) r.sha256 = d.sha256;
            else if (!d.sha256.empty() && r.sha256 != d.sha256 && r.copyOf.empty())
                r.warnings.push_back("The drawing " + contract::quoted(r.input) +
                                     " changed while it was rendered: its PDF is of the content the engine read.");
        }
        // A failure is known again by its content: one the engine could not
        // name (a time-out, a crash, a refusal at sight) is read here.
        if (r.status == Status::Failed && r.sha256.empty() && r.reason != "clash")
            if (const auto digest = platform::posix::digestFile(r.input)) r.sha256 = digest->sha256;
        if (r.status == Status::Failed && !r.accepted)
            r.accepted = accepted.find(r.input, r.sha256) != nullptr;
        if (o.thumbnails && (r.status == Status::Written || r.status == Status::Skipped) &&
            ::access(thumbnailOf(r.output).c_str(), F_OK) == 0)
            r.thumbnail = thumbnailOf(r.output);
        totals.count(r);
        progress.finished(r);
        writeLine(reportLine(r));
    };

    std::vector<RenderJob> jobs;
    std::map<std::string, std::size_t> jobOf;  // content: its job
    for (const Decision& d : decisions) {
        using Action = Decision::Action;
        switch (d.action) {
        case Action::Clash: {
            Record r(d.drawing.input, d.drawing.output,
                     engine::DrawingOutcome::failed(contract::DrawingErrorKind::WriteFailed, clashSentence(d.drawing, plan.clashes)));
            r.reason = "clash";
            finished(std::move(r));
            break;
        }
        case Action::Skip: {
            Record r(d.drawing.input, d.drawing.output, Status::Skipped);
            r.reason = "up-to-date";
            finished(std::move(r));
            break;
        }
        case Action::Known: {
            Record r(d.drawing.input, d.drawing.output,
                     engine::DrawingOutcome::failed(contract::kindNamed(d.known->kind).value_or(contract::DrawingErrorKind::Internal),
                                            d.known->message));
            r.reason = "known-failure";
            r.reportedIn = d.known->report;
            r.accepted = true;
            finished(std::move(r));
            break;
        }
        case Action::Render:
            if (!d.drawing.sha256.empty()) jobOf.emplace(d.drawing.sha256, jobs.size());
            jobs.push_back({d.drawing, {}});
            break;
        case Action::Copy: jobs[jobOf.at(d.drawing.sha256)].copies.push_back(d.drawing); break;
        }
    }

    int signal = 0;
    if (!jobs.empty()) {
        // The warm-up's libraries abort the whole process when the system
        // refuses them a thread: find out first, while a word can be said.
        if (const std::string why = threadsRefused(); !why.empty()) {
            for (const RenderJob& j : jobs)
                for (const PlannedDrawing* d : [&] {
                         std::vector<const PlannedDrawing*> all{&j.drawing};
                         for (const PlannedDrawing& c : j.copies) all.push_back(&c);
                         return all;
                     }()) {
                    Record r(d->input, d->output);
                    r.message = "The drawing " + contract::quoted(d->input) + " was not printed: the system refused threads.";
                    finished(r);
                }
            return refuse("cannot start the rendering threads: " + why +
                          "; the limit on processes (ulimit -u, or the container's) may be too low. Nothing was rendered.");
        }
        // The largest first, so that one heavy drawing does not finish last
        // alone while the other workers wait; the plan's order among equals.
        std::stable_sort(jobs.begin(), jobs.end(),
                         [](const RenderJob& a, const RenderJob& b) { return a.drawing.bytes > b.drawing.bytes; });
        engine::worker::warmUp();
        Interruption interruption;
        const engine::worker::Limits limits{o.timeout, o.maxMemoryMb << 20};
        renderAll(jobs, o.jobs, limits, interruption,
                  {.started = [&](const PlannedDrawing& d) { progress.started(d.relative); },
                   .finished = finished,
                   .tick = [&] { progress.tick(); }},
                  madeFolders, o.copies == Copies::Link);
        signal = interruption.signal();
    }
    if (!signal && !deletions.empty()) {
        for (const std::string& path : deletions) {
            if (::unlink(path.c_str()) == 0) {
                if (path.ends_with(".pdf")) ++totals.deleted;
                progress.note("deleted  " + printable(path) + " (its drawing is gone)");
            } else if (errno != ENOENT) {
                say(err, "warning: cannot delete \"" + printable(path) + "\": " + std::strerror(errno), false);
            }
        }
    }

    const int status = signal                                                       ? 128 + signal
                       : totals.notDone || totals.systemLimits                       ? exitstatus::NotAllTried
                       : totals.newFailures() + totals.walkFailures - totals.acceptedWalkFailures > o.maxFailures
                           ? exitstatus::Failures
                                                                                    : exitstatus::Ok;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    progress.closing(totals, elapsed, signal != 0);
    if (report) {
        std::fputs((summaryLine(totals, settings, elapsed, status) + "\n").c_str(), report.get());
        if (std::fflush(report.get()) != 0) {
            say(err, "cannot write the report \"" + o.reportFile + "\": " + std::strerror(errno));
            return signal ? status : exitstatus::Failures;
        }
    }
    return status;
}

int exportMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    if (args.size() > 1 && args[1] == "summarize") return summarizeMain(args, out, err);
    if (args.size() > 1 && args[1] == "plan") return planMain(args, out, err);
    const ParsedOptions parsed = parseOptions(args, thisMachine());
    if (!parsed.options) {
        std::fputs((parsed.text + "\n").c_str(), parsed.exitStatus == exitstatus::Ok ? out : err);
        return parsed.exitStatus;
    }
    return runExport(*parsed.options, out, err);
}

} // namespace vz::batch
