// vellumizer-engine --render, run as a separate process: exit status per
// failure kind, one line on stderr, nothing left at the output on failure,
// and awkward paths taken literally. Then the PDF's way to the disk: a write
// that fails, a full disk or a kill mid-write leaves an older PDF as it was
// and nothing else behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/Outcome.h"
#include "platform/EngineContract.h"
#include "platform/posix/ChildProcess.h"
#include "platform/posix/RunProgram.h"
#include "tests/support/HandMadeDrawings.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriteFaults.h"

namespace vz::engine {
namespace {

namespace fs = std::filesystem;
namespace exitcode = contract::exitcode;
using vz::testing::TempDir;

// Runs a program with runProgram's default options; the tests read the result's status, its
// captured stderr as err and, for pdfinfo, its stdout as out.
platform::posix::RunResult run(const std::vector<std::string>& args) { return platform::posix::runProgram(args); }

// The engine binary under test, found in the build-time VZ_BIN_DIR directory, so every test here
// runs it as a separate process.
const std::string kEngine = std::string(VZ_BIN_DIR) + "/vellumizer-engine";

// Path of a file in the shared corpus. When sharedDir() is empty this yields "/corpus/..." and no
// real file, so each caller first checks sharedDir() or skips.
std::string corpus(const std::string& rel) { return vz::testing::sharedDir() + "/corpus/" + rel; }

// Counts newline characters, so the one-line rule means exactly one terminated line: "msg\n"
// counts 1, "msg" counts 0 and "a\nb\n" counts 2.
size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// The folder holds these names and nothing else (no temporary file either).
bool holdsOnly(const std::string& folder, std::vector<std::string> names) {
    // Sorting the expected names lets callers give them in any order. The exact equality then
    // fails on any extra entry, such as a leftover temporary file, as well as on a missing one.
    std::sort(names.begin(), names.end());
    return vz::testing::listFolder(folder) == names;
}

// Each bad input must get its own exit code and one stderr line that names the input as given. It
// must also leave no PDF and no other file in the output folder.
TEST(OneShot, ExitStatusPerFailureKindAndNothingLeftBehind) {
    TempDir tmp;
    const std::string out = tmp.mkdir("out");
    struct Row {
        std::string input;
        int status;
    };
    // Rows run from a path that does not exist, through a folder, an empty file and plain text, to
    // drawings with no pages. A page 100000 wide must count as too large, not as damaged.
    std::vector<Row> rows = {
        {tmp / "absent.vsd", exitcode::Missing},
        {tmp.mkdir("dir.vsd"), exitcode::Unreadable},
        {tmp.write("empty.vsdx", ""), exitcode::NotADrawing},
        {tmp.write("text.vsd", "just some text, not a drawing"), exitcode::NotADrawing},
        {tmp.write("nopages.vdx", "<?xml version='1.0'?><VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>"
                                  "<Pages></Pages></VisioDocument>"),
         exitcode::NoPages},
        {tmp.write("huge.vdx", "<?xml version='1.0'?><VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>"
                               "<Pages><Page ID='0'><PageSheet><PageProps><PageWidth>100000</PageWidth><PageHeight>11</PageHeight>"
                               "</PageProps></PageSheet></Page></Pages></VisioDocument>"),
         exitcode::TooLarge},
    };
    // These two rows need the shared corpus. A real package cut to its first third must be
    // reported corrupt, and a minimized fuzzer case must be reported as having no pages.
    if (!vz::testing::sharedDir().empty()) {
        const std::string data = vz::testing::readFile(corpus("python-vsdx/test1.vsdx"));
        // For a 3000-byte package this keeps bytes 0 to 999, so the end of the package is missing.
        rows.push_back({tmp.write("cut.vsdx", data.substr(0, data.size() / 3)), exitcode::Corrupt});
        rows.push_back({corpus("poi/clusterfuzz-testcase-minimized-POIHDGFFuzzer-4913778037489664.vsd"), exitcode::NoPages});
    }
    for (const Row& row : rows) {
        // Every row renders to the same output path, so a file left by one row would also fail the
        // next row's checks.
        const std::string pdf = out + "/result.pdf";
        const auto r = run({kEngine, "--render", row.input, pdf});
        EXPECT_EQ(r.status, row.status) << row.input << ": " << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        // The message must carry the input path itself, so the user can tell which file failed.
        EXPECT_NE(r.err.find(row.input), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(pdf)) << row.input;
        EXPECT_TRUE(holdsOnly(out, {}));
    }
    // A single argument after --render is a usage error, distinct from every failure kind above.
    EXPECT_EQ(run({kEngine, "--render", "only-one-argument"}).status, exitcode::Usage);
}

// Each awkward name must be passed through as bytes and used literally for both the input and the
// PDF. The names hold spaces, quotes, a newline, non-ASCII letters, a leading dash or shell
// syntax.
TEST(OneShot, WritesThePdfAndTakesAwkwardPathsLiterally) {
    if (vz::testing::sharedDir().empty()) GTEST_SKIP() << "no shared corpus beside the clone";
    TempDir tmp;
    const std::string drawing = vz::testing::readFile(corpus("libvisio/Visio11FormatLine.vsd"));
    const char* names[] = {"plain.vsd", "with space.vsd", "quo\"te's.vsd", "new\nline.vsd", "naïve Ωmega.vsd",
                           "-leading-dash.vsd", "$(touch pwned).vsd"};
    for (const char* name : names) {
        // Each name gets a folder of its own, "in <name>.d", so the folder check below sees only
        // that row's two files.
        const std::string folder = tmp.mkdir(std::string("in ") + name + ".d");
        const std::string input = tmp.write(std::string("in ") + name + ".d/" + name, drawing);
        const std::string pdf = folder + "/" + name + ".pdf";
        const auto r = run({kEngine, "--render", input, pdf});
        EXPECT_EQ(r.status, exitcode::Ok) << name << ": " << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        ASSERT_TRUE(fs::exists(pdf)) << name;
        // Only the input and its PDF may be there: no temporary file may remain beside a
        // successful output.
        EXPECT_TRUE(holdsOnly(folder, {name, std::string(name) + ".pdf"})) << name;
        // pdfinfo must read the file and report one page, so the output is a complete PDF and not
        // just a file of the right name.
        EXPECT_NE(run({"pdfinfo", pdf}).out.find("Pages:           1"), std::string::npos) << name;
    }
    // Had any name been handed to a shell, "$(touch pwned)" would have created pwned in the
    // working folder or the temporary one. Both must be absent.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(tmp / "pwned"));
}

// A name is the user's bytes: an escape sequence in it must not move the
// cursor, ring the bell or retitle the terminal when the one line names it.
TEST(OneShot, ControlCharactersInANameReachNoTerminal) {
    TempDir tmp;
    // The missing file's name holds an OSC title sequence ended by BEL, a C1 CSI in UTF-8 and a
    // tab. Since nothing exists there, the engine must report Missing and quote the name.
    const std::string input = tmp / ("title \x1b]0;pwned\x07 csi \xc2\x9b" "31m tab\t.vsd");
    const auto r = run({kEngine, "--render", input, tmp / "out.pdf"});
    EXPECT_EQ(r.status, exitcode::Missing) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    // None of the raw control bytes may reach stderr.
    for (const char* raw : {"\x1b", "\x07", "\xc2\x9b", "\t"}) EXPECT_EQ(r.err.find(raw), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("title \\x1b]0;pwned\\x07 csi \\u009b31m tab\\t.vsd"), std::string::npos) << r.err;
}

// Too few files allowed is the system's limit, not a drawing that cannot be read.
TEST(OneShot, AnOpenFileLimitIsASystemLimit) {
    TempDir tmp;
    const std::string drawing = tmp.write("tiny.vdx", vz::testing::vdxDrawing("tiny"));
    // Descriptor limits run from very low to just enough; SCOPED_TRACE tags each failure with the
    // limit it ran under.
    for (const char* files : {"5", "8", "10", "12", "13", "14"}) {
        SCOPED_TRACE(std::string("ulimit -n ") + files);
        // The shell sets the limit and then execs the engine. The engine arrives as $0 and its
        // arguments as "$@", so the paths are passed as arguments and never parsed by the shell.
        const auto r = run({"/bin/sh", "-c", std::string("ulimit -n ") + files + " && exec \"$0\" \"$@\"", kEngine,
                            "--render", drawing, tmp / "out.pdf"});
        // A limit high enough for the engine, fonts included, must give a clean success with
        // nothing on stderr.
        if (r.status == exitcode::Ok) {  // enough to print after all, fonts too
            EXPECT_EQ(r.err, "");
            continue;
        }
        // Any other result must be the system-limit code, and the message must point at ulimit -n
        // rather than blame the drawing.
        EXPECT_EQ(r.status, exitcode::SystemLimit) << r.err;
        EXPECT_NE(r.err.find("ulimit -n"), std::string::npos) << r.err;
    }
}

TEST(OneShot, UnwritableFolderIsAWriteFailure) {
    if (vz::testing::sharedDir().empty()) GTEST_SKIP() << "no shared corpus beside the clone";
    TempDir tmp;
    // The folders on the way to x.pdf do not exist, and the engine is expected to fail the write
    // rather than create them.
    const auto r = run({kEngine, "--render", corpus("libvisio/Visio11FormatLine.vsd"), tmp / "no/such/folder/x.pdf"});
    EXPECT_EQ(r.status, exitcode::WriteFailed) << r.err;
    EXPECT_EQ(lines(r.err), 1u);
    // The message must at least name the output file.
    EXPECT_NE(r.err.find("x.pdf"), std::string::npos) << r.err;
}

// A one-page drawing that needs no shared corpus.
std::string tinyDrawing(const TempDir& tmp) {
    // A 4 by 3 inch page with one shape: a two-segment path and the text Hello. It is written as
    // in/tiny.vdx, the file name the fault hook below keys on.
    return tmp.write("in/tiny.vdx",
                     "<?xml version='1.0' encoding='utf-8'?>\n"
                     "<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'><Pages>"
                     "<Page ID='0' NameU='Page-1'><PageSheet><PageProps><PageWidth>4</PageWidth>"
                     "<PageHeight>3</PageHeight></PageProps></PageSheet><Shapes><Shape ID='1' Type='Shape'>"
                     "<XForm><PinX>2</PinX><PinY>1.5</PinY><Width>1</Width><Height>1</Height><LocPinX>0.5</LocPinX>"
                     "<LocPinY>0.5</LocPinY></XForm><Geom IX='0'><MoveTo IX='1'><X>0</X><Y>0</Y></MoveTo>"
                     "<LineTo IX='2'><X>1</X><Y>0</Y></LineTo><LineTo IX='3'><X>1</X><Y>1</Y></LineTo></Geom>"
                     "<Text>Hello</Text></Shape></Shapes></Page></Pages></VisioDocument>\n");
}

// The drawing is rendered in a supervised child: a crash or a runaway
// allocation there ends with its name and status, as in the batch command,
// instead of a death by signal without a word.
TEST(OneShot, AChildThatDiesIsNamedWithItsStatus) {
    TempDir tmp;
    const std::string out = tmp.mkdir("out");
    const std::string drawing = tinyDrawing(tmp);
    struct Row {
        const char* fault;
        int status;
        std::string says;
    } rows[] = {
        {"crash", exitcode::Crashed, "made the engine crash (signal 11)"},
        {"hog", exitcode::OutOfMemory, "needs more memory than the engine may use"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        platform::posix::RunOptions options;
        // VZ_TEST_WORKER_FAULTS maps the drawing's file name to the fault the rendering child is
        // to stage, crash or hog.
        options.environment = {{"VZ_TEST_WORKER_FAULTS", "tiny.vdx=" + std::string(row.fault)}};
        // The timeout bounds the run if a staged fault never ends the child.
        options.timeout = std::chrono::seconds(60);
        const auto r = platform::posix::runProgram({kEngine, "--render", drawing, out + "/Floor.pdf"}, options);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        // The sentence is checked literally, so the crash case must also give the signal number,
        // 11.
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        // A failed child must leave no Floor.pdf and nothing else in the output folder.
        EXPECT_TRUE(holdsOnly(out, {}));
    }
}

// The bytes the older PDF holds before each render; after any failure the file must still hold
// exactly these.
const std::string kOlder = "%PDF-1.4 an older PDF of the same name\n";

TEST(OneShotWrite, AFailedWriteKeepsTheOlderPdfAndLeavesNothingElse) {
    TempDir tmp;
    const std::string drawing = tinyDrawing(tmp);
    // A dry run counts how many writes a full render of the tiny drawing makes, through a counter
    // the write hook shares with the test.
    auto calls = std::make_shared<int>(0);
    ASSERT_EQ(renderToPdf(drawing, tmp.mkdir("dry") + "/count.pdf", vz::testing::countingWrite(calls)).status,
              DrawingOutcome::Status::Written);
    // More than two writes keeps the rows apart. With 5 calls, the rows fail calls 1, 2, 5 / 2 + 1
    // = 3 and 5.
    ASSERT_GT(*calls, 2);
    struct Row {
        const char* rule;
        int call;
        int err;
        bool shortFirst;
    } rows[] = {
        {"the first write fails", 1, ENOSPC, false},
        {"a short write, then the disk is full", 2, ENOSPC, true},
        {"an I/O error midway", *calls / 2 + 1, EIO, false},
        // The PDF library reports success after a failed last write.
        {"only the last write fails", *calls, ENOSPC, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const std::string out = tmp.mkdir(std::string("out ") + row.rule);
        // Each row's folder starts with an older Floor.pdf exactly where the render will write.
        const std::string pdf = tmp.write(std::string("out ") + row.rule + "/Floor.pdf", kOlder);
        const DrawingOutcome outcome =
            renderToPdf(drawing, pdf, vz::testing::failingWrite(row.call, row.err, row.shortFirst));
        EXPECT_EQ(outcome.kind, DrawingErrorKind::WriteFailed) << outcome.message;
        // The message must quote the PDF path in double quotes and carry the system's text for the
        // row's errno.
        EXPECT_NE(outcome.message.find("\"" + pdf + "\""), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.find(std::strerror(row.err)), std::string::npos) << outcome.message;
        // The older PDF must be untouched byte for byte.
        EXPECT_EQ(vz::testing::readFile(pdf), kOlder);
        EXPECT_TRUE(holdsOnly(out, {"Floor.pdf"}));
    }
}

// A tmpfs of its own, filled to the brim; needs root and a working mount.
class FullDisk {
public:
    // Mounts a fresh 256 kB tmpfs over the folder only as root and only if mount succeeds.
    // Otherwise mounted_ stays false and the test skips.
    explicit FullDisk(const std::string& folder) : folder_(folder) {
        if (::geteuid() != 0 || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0) return;
        mounted_ = true;
    }
    // A lazy detach, so the unmount goes through even while a file there is still open. Only a
    // mount this object made is undone.
    ~FullDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Writes 4096-byte blocks into filler until a write fails; after a short write it drops to one
    // byte at a time to take the last free bytes. With 1000 bytes left, a 4096-byte write returns
    // 1000, size becomes 1, and the next write fails with ENOSPC, ending the loop. If open fails,
    // the first write fails at once.
    void fill() const {
        const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        for (std::size_t size = block.size(); size > 0;) {
            const ssize_t n = ::write(fd, block.data(), size);
            if (n < 0) break;
            if (n < static_cast<ssize_t>(size)) size = 1;
        }
        ::close(fd);
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST(OneShotWrite, AFullDiskKeepsTheOlderPdf) {
    TempDir tmp;
    const std::string drawing = tinyDrawing(tmp);
    const std::string out = tmp.mkdir("full");
    FullDisk disk(out);
    // Without root and a mount there is no disk to fill, so the test is skipped rather than
    // failed.
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs to fill here (needs root and mount)";
    // The older PDF goes in before the disk is filled, so it exists and nothing new fits beside
    // it.
    const std::string pdf = tmp.write("full/Floor.pdf", kOlder);
    disk.fill();
    const auto r = run({kEngine, "--render", drawing, pdf});
    EXPECT_EQ(r.status, exitcode::WriteFailed) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    // The system's text for ENOSPC; the one line must give the reason the write failed.
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(vz::testing::readFile(pdf), kOlder);
    // The filler is the only other entry, so no partial file may remain.
    EXPECT_TRUE(holdsOnly(out, {"Floor.pdf", "filler"}));
}

// The time limit ends a drawing wherever it is (here the test hook holds the
// writer mid-PDF for a minute): its own status and sentence, the older PDF
// as it was, nothing else left.
TEST(OneShotWrite, TheTimeLimitStopsTheDrawingAndLeavesNothing) {
    TempDir tmp;
    const std::string drawing = tinyDrawing(tmp);
    const std::string out = tmp.mkdir("out");
    const std::string pdf = tmp.write("out/Floor.pdf", kOlder);
    platform::posix::RunOptions options;
    // The hook pauses the writer mid-PDF. The file at this path shows afterwards that the engine
    // did reach the write.
    options.environment = {{"VZ_TEST_PAUSE_WRITE", tmp / "paused"}};
    // The runner's 30 s limit and the 20 s elapsed check are far above --timeout 1, so only the
    // engine's own limit can end the run in time.
    options.timeout = std::chrono::seconds(30);
    const auto start = std::chrono::steady_clock::now();
    const auto r = platform::posix::runProgram({kEngine, "--render", "--timeout", "1", drawing, pdf}, options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(r.status, exitcode::TimedOut) << r.err;
    // The whole line is exact: the program name, the contract's sentence for this drawing and one
    // second, then one newline.
    EXPECT_EQ(r.err, "vellumizer-engine: " + contract::timedOutSentence(drawing, 1) + "\n");
    EXPECT_TRUE(fs::exists(tmp / "paused")) << "stopped before it wrote";
    EXPECT_EQ(vz::testing::readFile(pdf), kOlder);
    EXPECT_TRUE(holdsOnly(out, {"Floor.pdf"}));

    // Zero, negative, non-numeric and exponent-style values must all be rejected as usage errors.
    for (const char* bad : {"0", "-5", "soon", "1e9"}) {
        const auto usage = run({kEngine, "--render", "--timeout", bad, drawing, pdf});
        EXPECT_EQ(usage.status, exitcode::Usage) << bad << ": " << usage.err;
    }
}

TEST(OneShotWrite, KilledMidWriteLeavesNothing) {
    TempDir tmp;
    const std::string drawing = tinyDrawing(tmp);
    const std::string out = tmp.mkdir("out");
    const std::string pdf = tmp.write("out/Floor.pdf", kOlder);
    const std::string paused = tmp / "paused";
    // ChildProcess keeps the engine running under the test's control, so it can be killed while
    // paused.
    platform::posix::ChildProcess::Options options;
    options.args = {kEngine, "--render", drawing, pdf};
    options.environment = {{"VZ_TEST_PAUSE_WRITE", paused}};
    platform::posix::ChildProcess engine(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 10 ms until the pause file appears, the engine exits on its own, or 60 s pass.
    while (!fs::exists(paused) && !engine.reap() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A missing pause file means the engine exited or the deadline passed before it reached the
    // write.
    ASSERT_TRUE(fs::exists(paused)) << "the engine never wrote";
    // Even mid-write, the half-made PDF must not show in the output folder under any name.
    EXPECT_TRUE(holdsOnly(out, {"Floor.pdf"})) << "the unfinished PDF shows";
    // After the kill, the folder and the older PDF must still be as they were.
    engine.kill();
    EXPECT_TRUE(holdsOnly(out, {"Floor.pdf"}));
    EXPECT_EQ(vz::testing::readFile(pdf), kOlder);
}

} // namespace
} // namespace vz::engine
