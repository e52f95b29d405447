#include "batch/Run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

#include "batch/DryRun.h"
#include "batch/ExitStatus.h"
#include "batch/Folders.h"
#include "batch/InputList.h"
#include "batch/KnownFailures.h"
#include "batch/Interruption.h"
#include "batch/Machine.h"
#include "batch/Plan.h"
#include "batch/Pool.h"
#include "batch/Printable.h"
#include "batch/Progress.h"
#include "batch/Report.h"
#include "batch/Summary.h"
#include "engine/Mark.h"
#include "engine/worker/WarmUp.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Paths.h"
#include "platform/posix/PosixFileSystem.h"

namespace vz::batch {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char Program[] = "vellumizer-export";

void say(std::FILE* err, const std::string& text) {
    std::fprintf(err, "%s: %s\n", Program, printable(text, true).c_str());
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

// The PDF is newer than its drawing and was drawn by this engine version
// (engine/Mark.h): an upgrade draws every drawing again.
bool upToDate(const PlannedDrawing& d) {
    struct stat in {}, out {};
    if (!d.thumbnail.empty() && ::access(d.thumbnail.c_str(), F_OK) != 0) return false;  // --thumbnails: one is due
    if (::stat(d.input.c_str(), &in) != 0 || ::stat(d.output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return false;
    const bool newer = out.st_mtim.tv_sec > in.st_mtim.tv_sec ||
                       (out.st_mtim.tv_sec == in.st_mtim.tv_sec && out.st_mtim.tv_nsec > in.st_mtim.tv_nsec);
    return newer && engine::pdfCreator(d.output) == engine::engineMark();
}

} // namespace

Plan planFor(const Options& o, const std::vector<std::string>& inputs, platform::FileSystem& fs) {
    return makePlan(inputs, {cleanFolder(o.outputFolder), o.extensions, o.flat, o.keepExtension, o.excludes}, fs);
}

int runExport(const Options& o, std::FILE* out, std::FILE* err) {
    const auto start = Clock::now();
    std::vector<std::string> inputs = o.inputs;
    if (!o.inputList.empty()) {
        try {
            for (std::string& path : readInputList(o.inputList, o.nulSeparated)) inputs.push_back(std::move(path));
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
    std::set<std::string> accepted, retried;
    try {
        accepted = failedInReports(o.acceptedReports);
        retried = failedInReports(o.retryReports);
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
    // A run that cannot start says why, on the terminal and in its report.
    const auto refuse = [&](const std::string& why) {
        say(err, why);
        if (report) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            std::fputs((summaryLine(totals, settings, elapsed, exitstatus::Usage, why) + "\n").c_str(), report.get());
        }
        return exitstatus::Usage;
    };

    platform::posix::PosixFileSystem fs;
    Plan plan = planFor(o, inputs, fs);
    for (const std::string& problem : plan.problems) say(err, "warning: " + problem);
    totals.hiddenFiles = plan.hiddenFiles;
    // The shard's share of the whole plan, then of that what failed before:
    // a retry keeps each drawing in the shard that first had it.
    const std::size_t planTotal = plan.drawings.size();
    std::vector<PlannedDrawing> mine = shareOf(std::move(plan.drawings), o.shard, o.shardBy);
    if (!o.retryReports.empty())
        mine.erase(std::remove_if(mine.begin(), mine.end(), [&](const PlannedDrawing& d) { return !retried.count(d.input); }),
                   mine.end());
    if (o.thumbnails)
        for (PlannedDrawing& d : mine) d.thumbnail = thumbnailOf(d.output);
    if (report) {
        const RunStart first{o.commandLine, o.shard, o.shardBy, mine.size(), planTotal, settings.started};
        std::fputs((runLine(first) + "\n").c_str(), report.get());
    }
    if (o.dryRun) {
        std::fputs(dryRunText(mine, plan.clashes, [&](const PlannedDrawing& d) { return o.skipUpToDate && upToDate(d); })
                       .c_str(),
                   out);
        return plan.clashes.empty() ? exitstatus::Ok : exitstatus::Usage;
    }
    if (!plan.clashes.empty())
        return refuse(std::to_string(plan.clashes.size()) + (plan.clashes.size() == 1 ? " PDF" : " PDFs") +
                      " would be written by more than one drawing; nothing was rendered:\n" +
                      describeClashes(plan.clashes) + (o.flat ? "Leave out --flat, give" : "Give") +
                      " the folders rather than the files (their trees are mirrored), name the PDFs with their "
                      "drawings' extensions (--keep-ext), narrow --ext, or rename the drawings.");
    // Only a valid plan makes the output folder.
    const std::vector<std::string> madeFolders = missingFolders(outputFolder);
    if (const std::string why = readyOutputFolder(outputFolder); !why.empty())
        return refuse("cannot write into the output folder \"" + outputFolder + "\": " + why);

    totals.drawings = mine.size();
    Progress progress(o.progress, out, err, mine.size());
    const auto finished = [&](Record r) {
        r.accepted = r.status == Status::Failed && accepted.count(r.input);
        if (o.thumbnails && (r.status == Status::Written || r.status == Status::Skipped) &&
            ::access(thumbnailOf(r.output).c_str(), F_OK) == 0)
            r.thumbnail = thumbnailOf(r.output);
        totals.count(r);
        progress.finished(r);
        if (report) {
            std::fputs((reportLine(r) + "\n").c_str(), report.get());
            std::fflush(report.get());
        }
    };
    std::vector<PlannedDrawing> toRender;
    for (PlannedDrawing& d : mine) {
        if (o.skipUpToDate && upToDate(d)) {
            finished(Record{d.input, d.output, Status::Skipped});
            continue;
        }
        toRender.push_back(std::move(d));
    }

    int signal = 0;
    if (!toRender.empty()) {
        // The warm-up's libraries abort the whole process when the system
        // refuses them a thread: find out first, while a word can be said.
        if (const std::string why = threadsRefused(); !why.empty()) {
            for (const PlannedDrawing& d : toRender) {
                Record r(d.input, d.output);
                r.message = "The drawing " + contract::quoted(d.input) + " was not printed: the system refused threads.";
                finished(r);
            }
            return refuse("cannot start the rendering threads: " + why +
                          "; the limit on processes (ulimit -u, or the container's) may be too low. Nothing was rendered.");
        }
        // The largest first, so that one heavy drawing does not finish last
        // alone while the other workers wait; the plan's order among equals.
        std::stable_sort(toRender.begin(), toRender.end(),
                         [](const PlannedDrawing& a, const PlannedDrawing& b) { return a.bytes > b.bytes; });
        engine::worker::warmUp();
        Interruption interruption;
        const engine::worker::Limits limits{o.timeout, o.maxMemoryMb << 20};
        renderAll(toRender, o.jobs, limits, interruption,
                  {.started = [&](const PlannedDrawing& d) { progress.started(d.relative); },
                   .finished = finished,
                   .tick = [&] { progress.tick(); }},
                  madeFolders);
        signal = interruption.signal();
    }

    const int status = signal                                  ? 128 + signal
                       : totals.notDone                        ? exitstatus::NotAllTried
                       : totals.newFailures() > o.maxFailures ? exitstatus::Failures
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
    const ParsedOptions parsed = parseOptions(args, thisMachine());
    if (!parsed.options) {
        std::fputs((parsed.text + "\n").c_str(), parsed.exitStatus == exitstatus::Ok ? out : err);
        return parsed.exitStatus;
    }
    return runExport(*parsed.options, out, err);
}

} // namespace vz::batch
