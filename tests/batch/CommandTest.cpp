// vellumizer-export as a user runs it: exit statuses, a run over a folder of
// good, broken, hanging and memory-hungry drawings, Ctrl-C mid-run, shards
// that add up to one whole run, --skip-up-to-date and the --flat refusal.
// Whatever happens, only complete PDFs are left and no process outlives the
// command; the JSON Lines report parses and its summary adds up.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "batch/ExitStatus.h"
#include "platform/posix/ChildProcess.h"
#include "platform/posix/RunProgram.h"
#include "tests/batch/ReviewPageData.h"
#include "tests/support/HandMadeDrawings.h"
#include "tests/support/TempDir.h"

namespace vz::batch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Args = std::vector<std::string>;
using Names = std::vector<std::string>;
using vz::testing::TempDir;
namespace stdfs = std::filesystem;

const std::string Command = std::string(VZ_BIN_DIR) + "/vellumizer-export";
constexpr char Faults[] = "VZ_TEST_WORKER_FAULTS";

platform::posix::RunResult exportRun(Args args, const std::string& faults = "",
                                     std::vector<std::pair<std::string, std::string>> environment = {}) {
    args.insert(args.begin(), Command);
    platform::posix::RunOptions options{.timeout = 120s, .environment = std::move(environment)};
    if (!faults.empty()) options.environment.emplace_back(Faults, faults);
    return platform::posix::runProgram(args, options);
}

// A drawing of its own content each call, unless given its text: the run
// renders one content once and copies its PDF to the others.
std::string good(const std::string& text = {}) {
    static int made = 0;
    return vz::testing::vdxDrawing(text.empty() ? "Hello " + std::to_string(++made) : text);
}

// Every file below the folder, hidden ones included, relative and sorted.
Names filesBelow(const std::string& folder) {
    Names names;
    for (const auto& e : stdfs::recursive_directory_iterator(folder))
        if (!e.is_directory()) names.push_back(stdfs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Live processes whose command line names the text (the command and its
// children share one); a child killed with its parent may take a moment.
int processesNaming(const std::string& text) {
    int count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        count = 0;
        for (const auto& e : stdfs::directory_iterator("/proc")) {
            const std::string pid = e.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string cmdline;
            try {
                cmdline = vz::testing::readFile(e.path().string() + "/cmdline");
            } catch (...) {
                continue;
            }
            if (cmdline.find(text) != std::string::npos) ++count;
        }
        if (count == 0) break;
        std::this_thread::sleep_for(20ms);
    }
    return count;
}

struct Report {
    json run;  // the first line
    std::map<std::string, json> byInput;  // drawing lines by input
    std::vector<json> drawings;
    std::map<std::string, json> entries;  // what the walks did not take, by path
    json summary;
};

Report readReport(const std::string& path) {
    Report r;
    std::istringstream in(vz::testing::readFile(path));
    for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line);  // throws on a line that is no JSON
        if (j.at("type") == "run") {
            EXPECT_TRUE(r.run.is_null() && r.drawings.empty() && r.summary.is_null()) << "the run's line comes first";
            r.run = j;
            continue;
        }
        if (j.at("type") == "summary") {
            EXPECT_TRUE(r.summary.is_null()) << "one summary";
            r.summary = j;
            continue;
        }
        EXPECT_TRUE(r.summary.is_null()) << "the summary closes the report";
        if (j.at("type") == "entry") {
            EXPECT_EQ(j.at("status"), "skipped");
            EXPECT_TRUE(r.entries.emplace(j.at("input"), j).second) << "each entry once";
            continue;
        }
        EXPECT_EQ(j.at("type"), "drawing");
        r.byInput[j.at("input")] = j;
        r.drawings.push_back(j);
    }
    EXPECT_FALSE(r.summary.is_null());
    EXPECT_FALSE(r.run.is_null());
    if (r.summary.is_null() || r.run.is_null()) return r;
    EXPECT_EQ(r.run.at("shard"), r.summary.at("shard"));
    EXPECT_LE(r.run.at("started").get<std::string>(), r.summary.at("ended").get<std::string>());
    std::map<std::string, int> counted;
    for (const json& d : r.drawings) ++counted[d.at("status")];
    EXPECT_EQ(r.summary.at("drawings"), r.drawings.size());
    EXPECT_EQ(r.summary.at("written"), counted["written"]);
    EXPECT_EQ(r.summary.at("skipped"), counted["skipped"]);
    EXPECT_EQ(r.summary.at("failed"), counted["failed"]);
    EXPECT_EQ(r.summary.at("not_done"), counted["not-done"]);
    return r;
}

TEST(Command, ExitStatuses) {
    TempDir tmp;
    const std::string drawing = tmp.write("in/Floor.vdx", good());
    const std::string plainFile = tmp.write("plain-file");
    const std::string list = tmp.write("list.txt", drawing + "\n" + tmp / "in/Gone.vsd" + "\n");
    struct Row {
        const char* rule;
        Args args;  // "OUT" stands for a fresh output folder
        int status;
        std::string says;  // on standard error, or output for --help and --version
    } rows[] = {
        {"--help lists the statuses", {"--help"}, exitstatus::Ok, "Exit status:"},
        {"a drawing written", {drawing, "-o", "OUT"}, exitstatus::Ok, ""},
        {"no output folder", {drawing}, exitstatus::Usage, "--output-dir is required"},
        {"an unknown option", {drawing, "-o", "OUT", "--colour"}, exitstatus::Usage, "--colour"},
        {"a bad value", {drawing, "-o", "OUT", "-j", "0"}, exitstatus::Usage, "--jobs"},
        {"the output folder is a file", {drawing, "-o", plainFile}, exitstatus::Usage, "cannot write into the output folder"},
        {"the output folder cannot be made", {drawing, "-o", plainFile + "/out"}, exitstatus::Usage, "Not a directory"},
        {"an input list that is missing", {"--from", tmp / "no-list", "-o", "OUT"}, exitstatus::Usage, "cannot read the input list"},
        {"an input list that is a folder", {"--from", tmp / "in", "-o", "OUT"}, exitstatus::Usage, "cannot read the input list"},
        {"a report that cannot be written", {drawing, "-o", "OUT", "--report", tmp / "no/such/r.jsonl"}, exitstatus::Usage,
         "cannot write the report"},
        {"an input list naming a missing file", {"--from", list, "-o", "OUT", "-q"}, exitstatus::Failures, "does not exist"},
        {"--version needs no other option", {"--version"}, exitstatus::Ok, "libvisio 0.1.7-1"},
        {"a named input that does not exist", {drawing, tmp / "in/Gone.vsd", "-o", "OUT"}, exitstatus::Usage,
         "cannot read the input \"" + tmp / "in/Gone.vsd" + "\": No such file or directory"},
        {"a mistyped option", {drawing, "-o", "OUT", "--dryrun"}, exitstatus::Usage, "did you mean '--dry-run'?"},
    };
    int n = 0;
    for (Row row : rows) {
        SCOPED_TRACE(row.rule);
        const std::string out = tmp / ("out" + std::to_string(n++));
        std::replace(row.args.begin(), row.args.end(), std::string("OUT"), out);
        const auto r = exportRun(row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE((row.status == exitstatus::Ok ? r.out : r.err).find(row.says), std::string::npos) << r.out << r.err;
        if (row.status == exitstatus::Usage) {
            EXPECT_FALSE(stdfs::exists(out)) << "nothing made after a usage error";
        }
    }
    EXPECT_TRUE(stdfs::exists(tmp / "out1/Floor.pdf"));
    EXPECT_EQ(filesBelow(tmp / "out10"), Names{"Floor.pdf"}) << "the list's good drawing is written all the same";
}

TEST(Command, AFolderOfGoodBrokenHangingAndHungryDrawings) {
    TempDir tmp;
    tmp.write("in/good.vdx", good());
    tmp.write("in/sub/good.vdx", good("Below"));
    tmp.write("in/say \"hi\"\nthere.vdx", good());  // a name that breaks naive lines and JSON
    tmp.write("in/broken.vsd", "just some text, not a drawing");
    tmp.write("in/hang.vdx", good());
    tmp.write("in/hog.vdx", good());
    tmp.write("in/crash.vdx", good());
    ASSERT_EQ(::mkfifo((tmp / "in/fifo.vsd").c_str(), 0600), 0) << "would block a reader for ever";
    const auto r = exportRun({tmp / "in", "-o", tmp / "out", "-j", "2", "--timeout", "3", "--max-memory", "256",
                              "--report", tmp / "report.jsonl"},
                             "hang.vdx=hang,hog.vdx=hog,crash.vdx=crash");
    EXPECT_EQ(r.status, exitstatus::Failures) << r.err;

    EXPECT_EQ(filesBelow(tmp / "out"), (Names{"good.pdf", "say \"hi\"\nthere.pdf", "sub/good.pdf"}))
        << "nothing partial, nothing hidden";
    EXPECT_EQ(processesNaming(tmp.path()), 0) << "no process outlives the command";
    const Report report = readReport(tmp / "report.jsonl");
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"good.vdx", {"written", ""}},          {"sub/good.vdx", {"written", ""}},
        {"say \"hi\"\nthere.vdx", {"written", ""}},
        {"broken.vsd", {"failed", "not-a-drawing"}},
        {"hang.vdx", {"failed", "timed-out"}},  {"hog.vdx", {"failed", "out-of-memory"}},
        {"crash.vdx", {"failed", "crashed"}},
    };
    ASSERT_EQ(report.drawings.size(), expected.size());
    ASSERT_EQ(report.entries.count(tmp / "in/fifo.vsd"), 1u) << "a FIFO is never opened, but told";
    EXPECT_EQ(report.entries.at(tmp / "in/fifo.vsd").at("reason"), "special-file");
    for (const auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        const json& d = report.byInput.at(tmp / (std::string("in/") + name));
        EXPECT_EQ(d.at("status"), want.first) << d.dump();
        if (want.first == "written") {
            EXPECT_EQ(d.at("pages"), 1);
            EXPECT_EQ(d.at("bytes"), stdfs::file_size(d.at("output").get<std::string>()));
            EXPECT_TRUE(d.at("kind").is_null());
        } else {
            EXPECT_EQ(d.at("kind"), want.second);
            EXPECT_NE(d.at("message").get<std::string>().find(tmp / (std::string("in/") + name)), std::string::npos) << d.dump();
            EXPECT_NE(r.err.find(want.second), std::string::npos) << "failures on standard error: " << r.err;
        }
    }
    EXPECT_EQ(report.summary.at("exit_status"), exitstatus::Failures);
    EXPECT_EQ(report.summary.at("jobs"), 2);
    EXPECT_EQ(report.summary.at("timeout_ms"), 3000);
    EXPECT_EQ(report.summary.at("max_memory_mb"), 256);
}

TEST(Command, ACrashInAUsedWorkerIsTriedAgainInAFreshOneBeforeItIsBlamed) {
    TempDir tmp;
    for (const char* name : {"a.vdx", "b.vdx", "c.vdx", "d.vdx"}) tmp.write(std::string("in/") + name, good());
    const auto r = exportRun({tmp / "in", "-o", tmp / "out", "-j", "1", "--report", tmp / "report.jsonl"},
                             "b.vdx=crash-if-used,c.vdx=crash");
    EXPECT_EQ(r.status, exitstatus::Failures) << r.err;
    const Report report = readReport(tmp / "report.jsonl");
    ASSERT_EQ(report.drawings.size(), 4u) << "each drawing once, the retried one too";
    EXPECT_EQ(report.byInput.at(tmp / "in/b.vdx").at("status"), "written") << "an earlier drawing's doing";
    EXPECT_EQ(report.byInput.at(tmp / "in/c.vdx").at("kind"), "crashed") << "its own doing, in a fresh worker too";
    EXPECT_EQ(report.byInput.at(tmp / "in/d.vdx").at("status"), "written");
    EXPECT_EQ(filesBelow(tmp / "out"), (Names{"a.pdf", "b.pdf", "d.pdf"}));
}

TEST(Command, CtrlCEndsRunningDrawingsAndTellsWhichWereNotDone) {
    TempDir tmp;
    for (const char* name : {"a-good.vdx", "b-hang.vdx", "c-hang.vdx", "d-good.vdx"}) tmp.write(std::string("in/") + name, good());
    struct Way {
        const char* rule;
        bool wholeGroup;
    } ways[] = {
        {"Ctrl-C on a terminal signals the command and its workers", true},
        {"a signal to the command alone: it ends its workers itself", false},
    };
    int n = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.rule);
        const std::string out = tmp / ("out" + std::to_string(n)), reportFile = tmp / ("report" + std::to_string(n++));
        int said[2];
        ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
        platform::posix::ChildProcess::Options o;
        // In a process group of its own, as a terminal's foreground job.
        o.args = {"setsid", Command, tmp / "in", "-o", out, "-j", "2", "--log", "--report", reportFile};
        const std::string errFile = tmp / ("err" + std::to_string(n));
        const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(errFd, 0);
        o.fds = {{1, said[1]}, {2, errFd}};
        o.environment = {{Faults, "b-hang.vdx=hang,c-hang.vdx=hang"}};
        platform::posix::ChildProcess command(o);
        ::close(said[1]);
        ::close(errFd);

        // Once the first good drawing is reported, both workers hang.
        std::string log;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (log.find("a-good.vdx ->") == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{said[0], POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            char buf[512];
            const ssize_t got = ::read(said[0], buf, sizeof buf);
            if (got <= 0) break;
            log.append(buf, static_cast<std::size_t>(got));
        }
        ASSERT_NE(log.find("a-good.vdx ->"), std::string::npos) << log;
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(::kill(way.wholeGroup ? -command.pid() : command.pid(), SIGINT), 0);
        ASSERT_TRUE(command.waitFor(30s)) << "the run ends at once";
        ::close(said[0]);
        EXPECT_EQ(command.exit()->exitStatus(), exitstatus::Interrupted);

        EXPECT_EQ(filesBelow(out), Names{"a-good.pdf"});
        EXPECT_EQ(processesNaming(out), 0);
        const Report report = readReport(reportFile);
        ASSERT_EQ(report.drawings.size(), 4u) << "the drawings not done are listed too";
        EXPECT_EQ(report.byInput.at(tmp / "in/a-good.vdx").at("status"), "written");
        for (const char* name : {"b-hang.vdx", "c-hang.vdx", "d-good.vdx"})
            EXPECT_EQ(report.byInput.at(tmp / (std::string("in/") + name)).at("status"), "not-done") << name;
        EXPECT_EQ(report.summary.at("exit_status"), exitstatus::Interrupted);

        // One closing line says it, not a line per drawing not done.
        const std::string errText = vz::testing::readFile(errFile);
        EXPECT_EQ(std::count(errText.begin(), errText.end(), '\n'), 1) << errText;
        EXPECT_EQ(errText.rfind("Interrupted: 4 drawings: 1 written, 0 skipped, 0 failed, 3 not done", 0), 0u) << errText;
    }
}

TEST(Command, ShardsTogetherAreOneWholeRun) {
    TempDir tmp;
    for (const char* folder : {"north", "south", "south/annex"})
        for (int i = 0; i < 5; ++i) tmp.write(std::string("in/") + folder + "/plan-" + std::to_string(i) + ".vdx", good());
    const auto whole = exportRun({tmp / "in", "-o", tmp / "whole", "-q", "--report", tmp / "whole.jsonl"});
    ASSERT_EQ(whole.status, exitstatus::Ok) << whole.err;

    std::string concatenated;
    for (int k = 1; k <= 3; ++k) {
        const std::string report = tmp / ("shard" + std::to_string(k) + ".jsonl");
        const auto shard = exportRun({tmp / "in", "-o", tmp / "sharded", "-q", "--shard", std::to_string(k) + "/3",
                                      "--report", report});
        ASSERT_EQ(shard.status, exitstatus::Ok) << shard.err;
        const Report own = readReport(report);
        for (const json& d : own.drawings) EXPECT_EQ(d.at("status"), "written");
        concatenated += vz::testing::readFile(report);
    }
    EXPECT_EQ(filesBelow(tmp / "sharded"), filesBelow(tmp / "whole"));
    Names wholeInputs, shardInputs;
    for (const json& d : readReport(tmp / "whole.jsonl").drawings) wholeInputs.push_back(d.at("input"));
    std::istringstream lines(concatenated);
    std::size_t summaries = 0, counted = 0;
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line);
        if (j.at("type") == "drawing") shardInputs.push_back(j.at("input"));
        else if (j.at("type") == "summary") ++summaries, counted += j.at("drawings").get<std::size_t>();
    }
    std::sort(wholeInputs.begin(), wholeInputs.end());
    std::sort(shardInputs.begin(), shardInputs.end());
    EXPECT_EQ(wholeInputs.size(), 15u);
    EXPECT_EQ(shardInputs, wholeInputs) << "every drawing once";
    EXPECT_EQ(summaries, 3u);
    EXPECT_EQ(counted, 15u);
}

TEST(Command, SkipsUpToDatePdfsAndRendersNewerDrawings) {
    TempDir tmp;
    tmp.write("in/a.vdx", good());
    tmp.write("in/b.vdx", good());
    ASSERT_EQ(exportRun({tmp / "in", "-o", tmp / "out"}).status, exitstatus::Ok);
    const auto pdfTime = [&](const char* name) { return stdfs::last_write_time(tmp / (std::string("out/") + name)); };
    const auto before = pdfTime("a.pdf");

    auto r = exportRun({tmp / "in", "-o", tmp / "out", "--skip-up-to-date", "--report", tmp / "r1.jsonl"});
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    EXPECT_EQ(readReport(tmp / "r1.jsonl").summary.at("skipped"), 2);
    EXPECT_EQ(pdfTime("a.pdf"), before) << "left as it was";

    // Up to date means drawn by this engine from the drawing's present
    // content, whatever the clock says: a touched drawing stays, a drawing
    // restored from a backup with other bytes and an older time is drawn again.
    stdfs::last_write_time(tmp / "in/a.vdx", stdfs::file_time_type::clock::now() + 1h);
    tmp.write("in/b.vdx", good("Restored"));
    stdfs::last_write_time(tmp / "in/b.vdx", stdfs::file_time_type::clock::now() - 24h * 365);
    r = exportRun({tmp / "in", "-o", tmp / "out", "--skip-up-to-date", "--report", tmp / "r2.jsonl"});
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    const Report second = readReport(tmp / "r2.jsonl");
    EXPECT_EQ(second.byInput.at(tmp / "in/a.vdx").at("status"), "skipped") << "touched, the same bytes";
    EXPECT_EQ(second.byInput.at(tmp / "in/a.vdx").at("reason"), "up-to-date");
    EXPECT_EQ(second.byInput.at(tmp / "in/b.vdx").at("status"), "written") << "other bytes, an older time";
    EXPECT_EQ(pdfTime("a.pdf"), before);
}

// A writer killed mid-write on a file system without unnamed files leaves its
// hidden file; the next run into that folder removes it, and nothing else.
TEST(Command, ARunRemovesWhatKilledWritersLeftInItsOutputFolders) {
    TempDir tmp;
    tmp.write("in/east/a.vdx", good());
    tmp.write("out/east/.old.pdf.part-0123456789abcdef", "left by a killed writer");
    tmp.write("out/east/.notes.part-mine", "the user's");
    tmp.write("out/.top.pdf.part-0123456789abcdef", "in a folder this run does not write to");
    const auto r = exportRun({tmp / "in", "-o", tmp / "out"});
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    EXPECT_EQ(filesBelow(tmp / "out"), (Names{".top.pdf.part-0123456789abcdef", "east/.notes.part-mine", "east/a.pdf"}));
}

// Drawings that would give one PDF name theirs with their extensions and
// are rendered; what even that cannot tell apart is named and not rendered,
// and everything else is.
TEST(Command, MirrorsFoldersRenamesClashingPdfsAndRendersAllElse) {
    TempDir tmp;
    tmp.write("in/east/Floor.vdx", good());
    tmp.write("in/west/Floor.vdx", good());
    tmp.write("in/west/Floor.vsd", good());  // beside Floor.vdx: one PDF name
    tmp.write("in/west/Rack.vdx", good());
    auto r = exportRun({tmp / "in", "-o", tmp / "mirrored", "--report", tmp / "mirrored.jsonl"});
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    EXPECT_EQ(filesBelow(tmp / "mirrored"),
              (Names{"east/Floor.pdf", "west/Floor.vdx.pdf", "west/Floor.vsd.pdf", "west/Rack.pdf"}));
    const Report mirrored = readReport(tmp / "mirrored.jsonl");
    EXPECT_EQ(mirrored.byInput.at(tmp / "in/west/Floor.vsd").at("renamed"), true);
    EXPECT_EQ(mirrored.byInput.at(tmp / "in/east/Floor.vdx").at("renamed"), false);
    EXPECT_EQ(mirrored.summary.at("renamed"), 2);

    r = exportRun({tmp / "in", "-o", tmp / "flat", "--flat", "--report", tmp / "flat.jsonl"});
    EXPECT_EQ(r.status, exitstatus::Failures);
    EXPECT_EQ(filesBelow(tmp / "flat"), (Names{"Floor.vsd.pdf", "Rack.pdf"}));
    const Report flat = readReport(tmp / "flat.jsonl");
    for (const char* clashing : {"in/east/Floor.vdx", "in/west/Floor.vdx"}) {
        const json& d = flat.byInput.at(tmp / clashing);
        EXPECT_EQ(d.at("status"), "failed");
        EXPECT_EQ(d.at("reason"), "clash");
        EXPECT_NE(d.at("message").get<std::string>().find("would also be written by"), std::string::npos) << d.dump();
    }
    EXPECT_NE(r.err.find(tmp / "in/east/Floor.vdx"), std::string::npos) << r.err;
}

// Names, paths and what the walk leaves out, as a user meets them: one file
// named two ways is one drawing, a name holding an escape sequence is shown
// escaped, and the hidden and owner files left out are in the report.
TEST(Command, PathsAndNamesAsTheUserGaveThem) {
    TempDir tmp;
    tmp.write("in/x.vdx", good());
    tmp.write("in/.hidden.vdx", good());
    tmp.write("in/~$x.vdx", good());
    tmp.write("in/evil\x1b]0;owned\x07\x1b[2J.vdx", "not a drawing");
    const auto same = exportRun({tmp / "in/x.vdx", tmp / "in/./x.vdx", tmp / "in/sub/../x.vdx", "-o", tmp / "one"});
    EXPECT_EQ(same.status, exitstatus::Ok) << same.err;
    EXPECT_EQ(filesBelow(tmp / "one"), (Names{"x.pdf"}));

    const auto r = exportRun({tmp / "in", "-o", tmp / "out", "--log", "--report", tmp / "report.jsonl"});
    EXPECT_EQ(r.status, exitstatus::Failures) << r.err;
    const std::string printed = r.out + r.err;
    EXPECT_EQ(printed.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
    EXPECT_NE(printed.find("evil\\x1b]0;owned\\x07\\x1b[2J.vdx"), std::string::npos) << printed;
    EXPECT_NE(printed.find("2 entries not taken (1 hidden, 1 owner-file), in the report"), std::string::npos) << printed;
    const Report report = readReport(tmp / "report.jsonl");
    EXPECT_EQ(report.entries.at(tmp / "in/.hidden.vdx").at("reason"), "hidden");
    EXPECT_EQ(report.entries.at(tmp / "in/~$x.vdx").at("reason"), "owner-file");
    EXPECT_EQ(report.summary.at("entries"), json({{"hidden", 1}, {"owner-file", 1}}));
}

// What is plainly no drawing is refused before any worker sees it: the fault
// hook would crash a worker that got it, so a crash here means it cost one.
TEST(Command, EmptyAndForeignFilesCostNoWorker) {
    TempDir tmp;
    tmp.write("in/a-good.vdx", good());
    std::string faults;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "empty" + std::to_string(i) + ".vsd";
        tmp.write("in/" + name, "");
        faults += name + "=crash,";
    }
    tmp.write("in/photo.vsdx", "\x89PNG\r\n\x1a\n not a package");
    faults += "photo.vsdx=crash";
    const auto r = exportRun({tmp / "in", "-o", tmp / "out", "--log", "--report", tmp / "report.jsonl"}, faults);
    EXPECT_EQ(r.status, exitstatus::Failures) << r.err;
    const Report report = readReport(tmp / "report.jsonl");
    ASSERT_EQ(report.drawings.size(), 22u);
    for (const json& d : report.drawings) {
        if (d.at("input") == tmp / "in/a-good.vdx") continue;
        EXPECT_EQ(d.at("kind"), "not-a-drawing") << d.dump();
    }
    EXPECT_EQ(report.byInput.at(tmp / "in/a-good.vdx").at("status"), "written");
}

// Where the system refuses threads (a low process limit), the run says so up
// front and leaves a report, instead of dying in its warm-up without a word.
// Root's own process limit is not enforced, so the run is made as nobody.
TEST(Command, AProcessLimitTooLowForThreadsIsNamedAndReported) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the command as another user";
    TempDir tmp;
    tmp.write("in/a.vdx", good());
    ::chmod(tmp.path().c_str(), 0777);
    ::chmod((tmp / "in").c_str(), 0755);
    ::chmod((tmp / "in/a.vdx").c_str(), 0644);
    const std::string out = tmp.mkdir("out"), report = tmp / "out/report.jsonl";
    ::chmod(out.c_str(), 0777);
    platform::posix::ChildProcess child = platform::posix::ChildProcess::fork([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 120;
        const rlimit one{1, 1};  // this process alone: no thread beside it
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) return 121;
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::execl(Command.c_str(), Command.c_str(), (tmp / "in").c_str(), "-o", out.c_str(), "--report", report.c_str(),
                static_cast<char*>(nullptr));
        return 122;
    });
    ASSERT_TRUE(child.waitFor(std::chrono::milliseconds(60000)));
    ASSERT_EQ(child.exit()->exitStatus(), exitstatus::Usage) << child.exit()->describe();
    const Report r = readReport(report);
    EXPECT_NE(r.summary.at("error").get<std::string>().find("cannot start the rendering threads"), std::string::npos)
        << r.summary.dump();
}

// Standard output carries only what was asked for (--log's lines of drawings
// written or skipped); failures, progress and the closing line go to
// standard error, where a person watching a redirected run looks.
TEST(Command, FailuresAndTheClosingLineOnStandardErrorTheLogOnStandardOutput) {
    TempDir tmp;
    tmp.write("in/good.vdx", good());
    tmp.write("in/broken.vsd", "just some text, not a drawing");
    struct Way {
        const char* rule;
        Args more;
        bool logOnOut;
    } ways[] = {
        {"redirected, no --log: nothing on standard output", {}, false},
        {"--log: the written drawing's line on standard output", {"--log"}, true},
        {"--quiet: only the failure", {"-q"}, false},
    };
    int n = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.rule);
        Args args{tmp / "in", "-o", tmp / ("out" + std::to_string(n++))};
        args.insert(args.end(), way.more.begin(), way.more.end());
        const auto r = exportRun(args);
        EXPECT_EQ(r.status, exitstatus::Failures) << r.err;
        EXPECT_NE(r.err.find("broken.vsd: not-a-drawing"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("broken.vsd"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("good.vdx ->") != std::string::npos, way.logOnOut) << r.out;
        EXPECT_EQ(r.err.find("good.vdx ->") != std::string::npos, !way.logOnOut && way.more.empty()) << r.err;
        const bool quiet = !way.more.empty() && way.more[0] == "-q";
        EXPECT_EQ(r.err.find("2 drawings: 1 written, 0 skipped, 1 failed, 0 not done") != std::string::npos, !quiet)
            << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), way.logOnOut ? 1 : 0) << r.out;
    }
}

// A PDF is told as written once its name outlasts a power loss: its folder
// is flushed, and a folder the run made is flushed in the folder above. A
// flush that fails makes those drawings failures, never silent successes.
TEST(Command, AFolderThatFailsToFlushFailsItsDrawings) {
    TempDir tmp;
    for (const char* name : {"in/good/a.vdx", "in/bad/b.vdx", "in/bad/c.vdx"}) tmp.write(name, good());
    tmp.mkdir("there/above/out");
    struct Row {
        const char* rule;
        std::string output;
        std::string failingFolder;  // by name
        Names failed;
    } rows[] = {
        {"a mirrored folder", tmp / "made/out", "bad", {"bad/b.vdx", "bad/c.vdx"}},
        {"above an output folder the run made", tmp / "made/above/out", "above", {"bad/b.vdx", "bad/c.vdx", "good/a.vdx"}},
        {"above an output folder that was there", tmp / "there/above/out", "above", {}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const std::string report = tmp / ("report" + std::to_string(n++) + ".jsonl");
        const auto r = exportRun({tmp / "in", "-o", row.output, "-j", "2", "--report", report}, "",
                                 {{"VZ_TEST_FOLDER_SYNC_FAILS", row.failingFolder}});
        EXPECT_EQ(r.status, row.failed.empty() ? exitstatus::Ok : exitstatus::Failures) << r.err;
        Names failed;
        for (const json& d : readReport(report).drawings) {
            const std::string input = stdfs::relative(d.at("input").get<std::string>(), tmp / "in").string();
            if (d.at("status") == "written") continue;
            failed.push_back(input);
            EXPECT_EQ(d.at("kind"), "write-failed") << d.dump();
            EXPECT_NE(d.at("message").get<std::string>().find("while syncing its folder"), std::string::npos) << d.dump();
            EXPECT_NE(r.err.find(input + ": write-failed"), std::string::npos) << r.err;
        }
        std::sort(failed.begin(), failed.end());
        EXPECT_EQ(failed, row.failed);
        EXPECT_EQ(filesBelow(row.output), (Names{"bad/b.pdf", "bad/c.pdf", "good/a.pdf"})) << "the PDFs stay in place";
    }
}

// --dry-run prints what a run would write, skip and refuse, and creates
// nothing: no output folder, no report, no PDF.
TEST(Command, ADryRunPrintsThePlanAndCreatesNothing) {
    TempDir tmp;
    tmp.write("in/a.vdx", good("A"));
    tmp.write("in/a-again.vdx", good("A"));  // a copy
    tmp.write("in/b.vdx", good());
    tmp.write("in/gone.vdx", good());
    tmp.write("in/old/c.vdx", good());
    tmp.write("done/notes.pdf", "%PDF-1.4 the user's own, not the engine's");
    // PDFs this engine drew, one of a drawing since removed.
    ASSERT_EQ(exportRun({tmp / "in/b.vdx", tmp / "in/gone.vdx", "-o", tmp / "done"}).status, exitstatus::Ok);
    stdfs::remove(tmp / "in/gone.vdx");

    auto r = exportRun({tmp / "in", "-o", tmp / "done", "--dry-run", "--skip-up-to-date", "--delete", "--exclude", "old",
                        "--report", tmp / "report.jsonl"});
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    EXPECT_EQ(r.out, "write  " + tmp / "in/a-again.vdx" + " -> " + tmp / "done/a-again.pdf" + "\n" +
                         "copy   " + tmp / "in/a.vdx" + " -> " + tmp / "done/a.pdf" + " (the same content as " +
                         tmp / "in/a-again.vdx" + ")\n" +
                         "skip   " + tmp / "in/b.vdx" + " -> " + tmp / "done/b.pdf" + " (up to date)\n" +
                         "delete " + tmp / "done/gone.pdf" + " (its drawing is gone)\n" +
                         "Dry run: 1 to write, 1 to copy, 1 up to date, 0 known failures, 0 PDFs more than one "
                         "drawing would write, 1 to delete; nothing was created.\n");
    EXPECT_EQ(filesBelow(tmp / "done"), (Names{"b.pdf", "gone.pdf", "notes.pdf"}));
    EXPECT_FALSE(stdfs::exists(tmp / "report.jsonl"));

    // The same run for real: the stale PDF goes, the user's own stays.
    r = exportRun({tmp / "in", "-o", tmp / "done", "--skip-up-to-date", "--delete", "--exclude", "old"});
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    EXPECT_EQ(filesBelow(tmp / "done"), (Names{"a-again.pdf", "a.pdf", "b.pdf", "notes.pdf"}));
    // A drawing left out this time, but still there, keeps its PDF (as rsync keeps what it excludes).
    ASSERT_EQ(exportRun({tmp / "in", "-o", tmp / "done"}).status, exitstatus::Ok);
    r = exportRun({tmp / "in", "-o", tmp / "done", "--delete", "--exclude", "old", "--ext", "vsd"});
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    EXPECT_EQ(filesBelow(tmp / "done"), (Names{"a-again.pdf", "a.pdf", "b.pdf", "notes.pdf", "old/c.pdf"}));

    tmp.write("in/sub/a.vdx", good());
    r = exportRun({tmp / "in", "-o", tmp / "flat", "-n", "--flat"});
    EXPECT_EQ(r.status, exitstatus::Failures) << "the run would fail the clashing drawings";
    EXPECT_NE(r.out.find("clash  " + tmp / "flat/a.vdx.pdf" + " <- " + tmp / "in/a.vdx" + ", " + tmp / "in/sub/a.vdx"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("write  " + tmp / "in/old/c.vdx"), std::string::npos) << r.out;
    EXPECT_FALSE(stdfs::exists(tmp / "flat"));
}

// An output folder below the input folder, named through a link: the second
// run does not take the first run's output (with --ext '*', its PDFs) as input.
TEST(Command, TheOutputFolderInsideAnInputFolderIsNeverWalked) {
    TempDir tmp;
    tmp.write("in/a.vdx", good());
    tmp.mkdir("in/pdf");
    ASSERT_EQ(::symlink((tmp / "in/pdf").c_str(), (tmp / "pdf-link").c_str()), 0);
    for (int run = 0; run < 2; ++run) {
        const std::string report = tmp / ("report" + std::to_string(run) + ".jsonl");
        const auto r = exportRun({tmp / "in", "-o", tmp / "pdf-link", "--ext", "*", "--report", report});
        EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
        EXPECT_EQ(readReport(report).drawings.size(), 1u) << "run " << run;
    }
    EXPECT_EQ(filesBelow(tmp / "in/pdf"), Names{"a.pdf"});
}

// --version names the program's version and the bundled libvisio with every
// patch in third_party/libvisio/patches, in each program.
TEST(Command, VersionNamesTheProgramAndTheBundledLibvisioWithItsPatches) {
    Names patches;
    for (const auto& e : stdfs::directory_iterator(std::string(VZ_SOURCE_DIR) + "/third_party/libvisio/patches"))
        if (e.path().extension() == ".patch") patches.push_back(e.path().stem().string());
    std::sort(patches.begin(), patches.end());
    ASSERT_FALSE(patches.empty());
    std::string listed;
    for (const std::string& p : patches) listed += "\n  " + p;
    for (const std::string program : {"vellumizer-export", "vellumizer-engine"}) {
        SCOPED_TRACE(program);
        const auto r = platform::posix::runProgram({std::string(VZ_BIN_DIR) + "/" + program, "--version"}, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, program + " " + VZ_PROJECT_VERSION + "\nlibvisio 0.1.7-1, " + std::to_string(patches.size()) +
                             " patches:" + listed + "\n");
    }
}

} // namespace
} // namespace vz::batch

namespace vz::batch {
namespace {

// A PDF written with characters no font here has is written, but said to
// need a look: in its line, the closing line and the report.
TEST(Command, APdfThatMayNeedALookIsWrittenWithWarnings) {
    TempDir tmp;
    tmp.write("in/plain.vdx", good());
    tmp.write("in/tangut.vdx", good("\xF0\x97\x80\x80\xF0\x97\x80\x81"));  // U+17000, U+17001: no font here has them
    const auto r = exportRun({tmp / "in", "-o", tmp / "out", "--log", "--report", tmp / "report.jsonl"});
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    EXPECT_NE(r.err.find("tangut.pdf (1 page"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("warning: The drawing \"" + tmp / "in/tangut.vdx" + "\" was printed, but 2 characters have no font"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("2 written (1 with warnings)"), std::string::npos) << r.err;
    const Report report = readReport(tmp / "report.jsonl");
    EXPECT_EQ(report.byInput.at(tmp / "in/tangut.vdx").at("warnings").size(), 1u);
    EXPECT_TRUE(report.byInput.at(tmp / "in/plain.vdx").at("warnings").empty());
    EXPECT_EQ(report.summary.at("with_warnings"), 1);
    EXPECT_EQ(filesBelow(tmp / "out"), (Names{"plain.pdf", "tangut.pdf"}));
}

} // namespace
} // namespace vz::batch

namespace vz::batch {
namespace {

// An archive always holds a few broken drawings: a run that accepts an
// earlier report's failures ends with status 0 while nothing new fails, and
// still names them; --max-failures allows a number more; --retry-failed
// renders only what failed before.
TEST(Command, KnownFailuresAreAcceptedNamedAndTriedAgain) {
    TempDir tmp;
    tmp.write("in/good.vdx", good());
    tmp.write("in/broken.vsd", "not a drawing");
    const std::string first = tmp / "first.jsonl";
    auto r = exportRun({tmp / "in", "-o", tmp / "out", "-q", "--report", first});
    ASSERT_EQ(r.status, exitstatus::Failures) << r.err;
    tmp.write("in/worse.vsd", "not a drawing either");  // a failure no report has seen

    struct Row {
        const char* rule;
        Args more;
        int status;
        Names reported;   // inputs the run's report lists
        Names accepted;   // of them, failures accepted
    } rows[] = {
        {"a new failure beside the known one", {"--accepted", first}, exitstatus::Failures,
         {"broken.vsd", "good.vdx", "worse.vsd"}, {"broken.vsd"}},
        {"... allowed by --max-failures", {"--accepted", first, "--max-failures", "1"}, exitstatus::Ok,
         {"broken.vsd", "good.vdx", "worse.vsd"}, {"broken.vsd"}},
        {"two failures, one allowed", {"--max-failures", "1"}, exitstatus::Failures,
         {"broken.vsd", "good.vdx", "worse.vsd"}, {}},
        {"only what failed before, and it is known", {"--retry-failed", first, "--accepted", first}, exitstatus::Ok,
         {"broken.vsd"}, {"broken.vsd"}},
        {"only what failed before", {"--retry-failed", first}, exitstatus::Failures, {"broken.vsd"}, {}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const std::string report = tmp / ("run" + std::to_string(n++) + ".jsonl");
        Args args{tmp / "in", "-o", tmp / "out", "--report", report};
        args.insert(args.end(), row.more.begin(), row.more.end());
        r = exportRun(args);
        EXPECT_EQ(r.status, row.status) << r.err;
        const Report got = readReport(report);
        Names reported, accepted;
        for (const json& d : got.drawings) {
            const std::string name = stdfs::path(d.at("input").get<std::string>()).filename().string();
            reported.push_back(name);
            if (d.at("accepted") == true) accepted.push_back(name);
        }
        std::sort(reported.begin(), reported.end());
        std::sort(accepted.begin(), accepted.end());
        EXPECT_EQ(reported, row.reported);
        EXPECT_EQ(accepted, row.accepted);
        EXPECT_EQ(got.summary.at("accepted"), row.accepted.size());
        EXPECT_EQ(got.summary.at("exit_status"), row.status);
        // Accepted failures are still named, where failures are.
        EXPECT_NE(r.err.find("broken.vsd: not-a-drawing"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("(accepted)") != std::string::npos, !row.accepted.empty()) << r.err;
    }

    r = exportRun({tmp / "in", "-o", tmp / "out", "--accepted", tmp / "no-such.jsonl"});
    EXPECT_EQ(r.status, exitstatus::Usage);
    EXPECT_NE(r.err.find("cannot read the report \"" + tmp / "no-such.jsonl" + "\""), std::string::npos) << r.err;
    r = exportRun({tmp / "in", "-o", tmp / "out", "--retry-failed", tmp / "in/good.vdx"});
    EXPECT_EQ(r.status, exitstatus::Usage) << "a drawing is no report";
    EXPECT_NE(r.err.find("line 1 is no report line"), std::string::npos) << r.err;
}

// A worker killed from outside (an operator, a cluster's agent) takes only
// its drawing with it, and that drawing is named where failures are and in
// the report as not done: status 3, worth another try.
TEST(Command, AWorkerKilledFromOutsideNamesItsDrawing) {
    TempDir tmp;
    tmp.write("in/victim.vdx", good());
    tmp.write("in/other.vdx", good());
    const std::string report = tmp / "report.jsonl", errors = tmp / "stderr.txt";
    ::setenv(Faults, "victim.vdx=hang", 1);
    platform::posix::ChildProcess run = platform::posix::ChildProcess::fork([&] {
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::execl(Command.c_str(), Command.c_str(), (tmp / "in").c_str(), "-o", (tmp / "out").c_str(), "-j", "2", "--report",
                report.c_str(), static_cast<char*>(nullptr));
        return 122;
    });
    ::unsetenv(Faults);
    // The worker busy with the hanging drawing: a child of the command, killed once the other is done.
    pid_t worker = 0;
    for (int attempt = 0; attempt < 500 && !worker; ++attempt) {
        std::this_thread::sleep_for(20ms);
        if (vz::testing::readFile(report).find("other.vdx") == std::string::npos) continue;
        for (const auto& e : stdfs::directory_iterator("/proc")) {
            const std::string pid = e.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat;
            try {
                stat = vz::testing::readFile(e.path().string() + "/stat");
            } catch (...) {
                continue;
            }
            int parent = 0;
            if (std::sscanf(stat.c_str() + stat.rfind(')') + 2, "%*c %d", &parent) == 1 && parent == run.pid())
                worker = std::stoi(pid);
        }
    }
    ASSERT_NE(worker, 0);
    ::kill(worker, SIGTERM);
    ASSERT_TRUE(run.waitFor(60000ms));
    EXPECT_EQ(run.exit()->exitStatus(), exitstatus::NotAllTried);
    const std::string err = vz::testing::readFile(errors);
    EXPECT_NE(err.find("not-done " + tmp / "in/victim.vdx" + ": The drawing"), std::string::npos) << err;
    EXPECT_NE(err.find("stopped from outside"), std::string::npos) << err;
    const json victim = readReport(report).byInput.at(tmp / "in/victim.vdx");
    EXPECT_EQ(victim.at("status"), "not-done");
    EXPECT_NE(victim.at("message").get<std::string>().find("stopped from outside"), std::string::npos);
}

// A known failure is known by its content, however the drawing was named or
// wherever it moved, and is not rendered again by the engine that failed
// it (a time-out would cost the whole time limit on every run); it is when
// asked to be.
TEST(Command, AnAcceptedFailureIsKnownByItsContentAndNotRenderedAgain) {
    TempDir tmp;
    tmp.write("in/slow.vdx", good("Of a size of its own"));  // no other to compare it with before it renders
    tmp.write("in/fine.vdx", good());
    const std::string faults = "slow.vdx=hang";
    auto r = exportRun({tmp / "in", "-o", tmp / "out", "--timeout", "1", "--report", tmp / "first.jsonl"}, faults);
    ASSERT_EQ(r.status, exitstatus::Failures) << r.err;

    stdfs::create_directories(tmp / "moved/deeper");
    stdfs::rename(tmp / "in/slow.vdx", tmp / "moved/deeper/slow.vdx");
    r = exportRun({tmp / "moved/./deeper/", "-o", tmp / "out", "--timeout", "1", "--accepted", tmp / "first.jsonl",
                   "--report", tmp / "second.jsonl"},
                  faults);
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    const json known = readReport(tmp / "second.jsonl").byInput.at(tmp / "moved/./deeper/slow.vdx");
    EXPECT_EQ(known.at("status"), "failed");
    EXPECT_EQ(known.at("kind"), "timed-out");
    EXPECT_EQ(known.at("reason"), "known-failure");
    EXPECT_EQ(known.at("accepted"), true);
    EXPECT_TRUE(known.at("ms").is_null()) << "not rendered again";
    EXPECT_EQ(known.at("reported_in"), tmp / "first.jsonl");

    r = exportRun({tmp / "moved", "-o", tmp / "out", "--timeout", "1", "--retry-failed", tmp / "first.jsonl",
                   "--accepted", tmp / "first.jsonl", "--report", tmp / "third.jsonl"},
                  faults);
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    const json retried = readReport(tmp / "third.jsonl").byInput.at(tmp / "moved/deeper/slow.vdx");
    EXPECT_TRUE(retried.at("reason").is_null()) << "asked for: rendered again";
    EXPECT_GE(retried.at("ms").get<int>(), 1000);
    EXPECT_EQ(retried.at("accepted"), true);
}

// A PDF an older engine drew is not up to date, however new it is: after an
// upgrade --skip-up-to-date draws the drawings again. The engine's mark is
// in the PDF's Creator entry (engine/Mark.h).
TEST(Command, APdfDrawnByAnotherEngineVersionIsNotUpToDate) {
    TempDir tmp;
    tmp.write("in/a.vdx", good());
    tmp.write("in/b.vdx", good());
    ASSERT_EQ(exportRun({tmp / "in", "-o", tmp / "out"}).status, exitstatus::Ok);
    // b.pdf as an older engine left it: the same bytes but for its mark's digest.
    std::string pdf = vz::testing::readFile(tmp / "out/b.pdf");
    const std::size_t digest = pdf.find(", engine ");
    ASSERT_NE(digest, std::string::npos) << "the mark is a literal string in the PDF";
    pdf.replace(digest + 9, 16, "0000000000000000");
    tmp.write("out/b.pdf", pdf);
    // c.pdf as the one-shot engine writes it: the same engine, whichever program ran it.
    tmp.write("in/c.vdx", good());
    ASSERT_EQ(platform::posix::runProgram({std::string(VZ_BIN_DIR) + "/vellumizer-engine", "--render", tmp / "in/c.vdx",
                                           tmp / "out/c.pdf"})
                  .status,
              0);

    const auto r = exportRun({tmp / "in", "-o", tmp / "out", "--skip-up-to-date", "--report", tmp / "r.jsonl"});
    EXPECT_EQ(r.status, exitstatus::Ok) << r.err;
    const Report report = readReport(tmp / "r.jsonl");
    EXPECT_EQ(report.byInput.at(tmp / "in/a.vdx").at("status"), "skipped");
    EXPECT_EQ(report.byInput.at(tmp / "in/b.vdx").at("status"), "written") << "drawn again by this engine";
    EXPECT_EQ(report.byInput.at(tmp / "in/c.vdx").at("status"), "skipped");
    EXPECT_EQ(vz::testing::readFile(tmp / "out/b.pdf").find(", engine 0000000000000000"), std::string::npos);
}

} // namespace
} // namespace vz::batch

namespace vz::batch {
namespace {

platform::posix::RunResult summarize(Args args) {
    args.insert(args.begin(), "summarize");
    return exportRun(args);
}

// A sharded run with pictures of first pages, as a person reads it after:
// each report opens with what ran and closes with when it ended; summarize
// puts the shards and their tries together, says what does not add up,
// and writes an index that links every PDF and shows every name escaped.
TEST(Command, SummarizeMakesOneRunOfShardReportsAndAnIndexOfIt) {
    TempDir tmp;
    for (const char* name : {"a.vdx", "sub/c.vdx", "x<&\"'>#%.vdx"}) tmp.write(std::string("in/") + name, good());
    tmp.write("in/broken.vsd", "not a drawing");
    const std::string out = tmp / "out";
    Names reports;
    for (int k = 1; k <= 2; ++k) {
        reports.push_back(tmp / ("shard" + std::to_string(k) + ".jsonl"));
        const auto r = exportRun({tmp / "in", "-o", out, "-q", "--thumbnails", "--shard", std::to_string(k) + "/2",
                                  "--report", reports.back()});
        EXPECT_LE(r.status, exitstatus::Failures) << r.err;
        const Report report = readReport(reports.back());
        EXPECT_EQ(report.run.at("version"), VZ_PROJECT_VERSION);
        EXPECT_EQ(report.run.at("shard"), std::to_string(k) + "/2");
        EXPECT_EQ(report.run.at("planned"), report.drawings.size());
        EXPECT_EQ(report.run.at("plan_total"), 4);
        EXPECT_NE(std::find(report.run.at("command").begin(), report.run.at("command").end(), "--thumbnails"),
                  report.run.at("command").end());
        EXPECT_EQ(report.run.at("started").get<std::string>().size(), 20u) << "2026-12-13T15:40:00Z";
        for (const json& d : report.drawings) {
            if (d.at("status") != "written") continue;
            const std::string png = d.at("thumbnail");
            EXPECT_EQ(png, stdfs::path(d.at("output").get<std::string>()).replace_extension(".png").string());
            const std::string bytes = vz::testing::readFile(png);
            ASSERT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
            const auto word = [&](int at) {
                return (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
            };
            EXPECT_EQ(std::max(word(16), word(20)), 160) << "a small picture: " << png;
        }
    }
    // The first shard again: what it wrote is up to date now, and stays written in the summary.
    reports.push_back(tmp / "shard1-try2.jsonl");
    ASSERT_LE(exportRun({tmp / "in", "-o", out, "-q", "--thumbnails", "--skip-up-to-date", "--shard", "1/2", "--report",
                         reports.back()})
                  .status,
              exitstatus::Failures);

    const std::string index = tmp / "out/index.html";
    auto r = summarize({reports[0], reports[1], reports[2], "--html", index});
    EXPECT_EQ(r.status, exitstatus::Failures) << r.out << r.err;
    EXPECT_NE(r.out.find("4 drawings: 3 written, 0 skipped, 1 failed, 0 not done"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("failed   " + tmp / "in/broken.vsd" + ": not-a-drawing"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("problem"), std::string::npos) << r.out;
    // The page's rows as its script reads them (tests/batch/ReviewPageData.h).
    const std::string html = vz::testing::readFile(index);
    const auto page = vz::testing::readReviewPage(html);
    EXPECT_EQ(page.rows.size(), 4u);
    EXPECT_EQ(page.rows.at(tmp / "in/a.vdx")["pdf"], "a.pdf") << "links relative to the page";
    EXPECT_EQ(page.rows.at(tmp / "in/sub/c.vdx")["thumb"], "sub/c.png");
    EXPECT_EQ(page.rows.at(tmp / "in/x<&\"'>#%.vdx")["pdf"], "x%3C%26%22%27%3E%23%25.pdf") << "a name as a URL";
    EXPECT_EQ(html.find("x<&"), std::string::npos) << "nothing of a name unescaped";

    // What does not add up: a shard without a report, a drawing in two
    // shards, a try cut short (its drawings named from the plan made again).
    const Report second = readReport(reports[1]);
    std::string twice = vz::testing::readFile(reports[0]);
    twice.insert(twice.find('\n') + 1, second.drawings.front().dump() + "\n");
    const std::string crossed = tmp.write("crossed.jsonl", twice);
    std::string shortText = vz::testing::readFile(reports[1]);
    shortText.resize(shortText.find('\n') + 1);  // its first line only: killed at once
    const std::string cutShort = tmp.write("cut-short.jsonl", shortText);
    Names missing;
    for (const json& d : second.drawings) missing.push_back(d.at("input"));
    std::sort(missing.begin(), missing.end());  // in the plan's order
    std::string missingNames;
    for (const std::string& name : missing) missingNames += (missingNames.empty() ? "" : ", ") + name;
    struct Row {
        const char* rule;
        Args args;
        int status;
        std::string says;
    } rows2[] = {
        {"a shard missing", {reports[0]}, exitstatus::NotAllTried, "problem  shard 2/2 has no report"},
        {"a drawing in two shards", {crossed, reports[1]}, exitstatus::NotAllTried,
         second.drawings.front().at("input").get<std::string>() + " is in the reports of shards 1/2 and 2/2"},
        {"a try cut short", {reports[0], cutShort}, exitstatus::NotAllTried,
         std::to_string(second.drawings.size()) + " planned drawings are in no report: " + missingNames},
        {"the failure accepted", {reports[0], reports[1], "--accepted", reports[0], "--accepted", reports[1]},
         exitstatus::Ok, "1 failed (1 accepted)"},
        {"a report that is none", {tmp / "in/a.vdx"}, exitstatus::Usage, "line 1 is no report line"},
    };
    for (const Row& row : rows2) {
        SCOPED_TRACE(row.rule);
        r = summarize(row.args);
        EXPECT_EQ(r.status, row.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(row.says), std::string::npos) << r.out << r.err;
    }
}

} // namespace
} // namespace vz::batch

namespace vz::batch {
namespace {

// The largest drawings start first, so a heavy one does not finish last
// alone; the plan (and so --dry-run) keeps the drawings' sorted order. With
// one worker the order they finish in is the order they started.
TEST(Command, TheLargestDrawingsStartFirst) {
    TempDir tmp;
    tmp.write("in/a-small.vdx", good("A"));
    tmp.write("in/b-large.vdx", good(std::string(20000, 'B')));
    tmp.write("in/c-medium.vdx", good(std::string(5000, 'C')));
    const auto r = exportRun({tmp / "in", "-o", tmp / "out", "-j", "1", "--log"});
    ASSERT_EQ(r.status, exitstatus::Ok) << r.err;
    const std::size_t large = r.out.find("b-large.vdx ->"), medium = r.out.find("c-medium.vdx ->"),
                      small = r.out.find("a-small.vdx ->");
    ASSERT_NE(small, std::string::npos) << r.out;
    EXPECT_LT(large, medium) << r.out;
    EXPECT_LT(medium, small) << r.out;
    const auto plan = exportRun({tmp / "in", "-o", tmp / "out", "-n"});
    EXPECT_LT(plan.out.find("a-small.vdx"), plan.out.find("b-large.vdx")) << plan.out;
}

} // namespace
} // namespace vz::batch
