// How the engine and its client fail: each failure comes back as a Failure
// with a code and a description the program can show, never a hang or crash;
// and the server survives a client that sends garbage.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/Limits.h"
#include "platform/EngineContract.h"
#include "platform/Failure.h"
#include "platform/posix/AutomationWire.h"
#include "platform/posix/RunningObjects.h"
#include "tests/engine/server/ServerTestSupport.h"

namespace vz::testing {
namespace {

using platform::Argument;
using platform::asObject;
using platform::asText;
namespace sc = contract::servercodes;
namespace wire = platform::posix::wire;
namespace frames = platform::posix::frames;
using namespace std::chrono_literals;

// The printer the test world installs first: ActivePrinter reports it before any put.
const std::string Writer = "Ombrelyn PDF Writer";

// Runs f and returns the Failure it throws. Exceptions of other types propagate to the test. If f
// throws nothing, it records a non-fatal test failure and returns Failure(0, "").
template <class F>
Failure failureOf(F&& f) {
    try {
        f();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return Failure(0, "");
}

TEST(EngineServerFailures, OpenFailuresNameTheFileAndTheReason) {
    EngineWorld world;
    const TempDir& d = world.dir();
    struct Row {
        const char* rule;
        std::string path;
        std::int32_t code;
    };
    // A few non-drawing leading bytes followed by 64 zero bytes, written under a drawing's
    // extension.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0');
    const std::string fifo = d / "pipe.vsd";
    // A named pipe opened for reading would block until a writer appears. The row checks the
    // engine refuses it as unreadable instead of hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<Row> rows = {
        {"a missing file", d / "missing.vsd", sc::OpenMissing},
        {"a folder", d.mkdir("folder.vsd"), sc::OpenUnreadable},
        {"a pipe, which would block a reader", fifo, sc::OpenUnreadable},
        {"zero bytes", d.write("empty.vsd", ""), sc::OpenNotADrawing},
        {"a picture renamed", d.write("picture.vsd", png), sc::OpenNotADrawing},
        {"a text file", d.write("notes.vsdx", "just some words\n"), sc::OpenNotADrawing},
        {"no pages", d.write("blank.vdx", "<?xml version=\"1.0\"?><VisioDocument xmlns=\"http://schemas.microsoft.com/"
                                          "visio/2003/core\"><Pages></Pages></VisioDocument>\n"),
         sc::OpenNoPages},
    };
    // These two rows are added only when corpusFile finds the sample; an empty path skips them.
    // Each sample is cut to a fixed prefix, 4096 bytes for the .vsd and 1500 for the .vsdx, so it
    // starts right but cannot be read through.
    if (const std::string vsd = EngineWorld::corpusFile("libvisio/Visio11FormatLine.vsd"); !vsd.empty())
        rows.push_back({"a .vsd cut short", d.write("cut.vsd", readFile(vsd).substr(0, 4096)), sc::OpenCorrupt});
    if (const std::string vsdx = EngineWorld::corpusFile("libvisio/blue-box.vsdx"); !vsdx.empty())
        rows.push_back({"a .vsdx cut short", d.write("cut.vsdx", readFile(vsdx).substr(0, 1500)), sc::OpenCorrupt});

    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const Failure f = failureOf([&] { openDrawing(*app, row.path); });
        EXPECT_EQ(f.code(), row.code) << f.description();
        EXPECT_NE(f.description().find(row.path), std::string::npos) << f.description();
    }
    // The part before the embedded NUL names a real drawing. Passing the path through as a C
    // string would open it, so the whole path must be refused as BadArgument.
    const std::string withNul = world.tinyDrawing("real.vdx") + std::string("\0.png", 5);
    EXPECT_EQ(failureOf([&] { openDrawing(*app, withNul); }).code(), sc::BadArgument);
    // Nothing was opened, so nothing can be printed; the instance still answers.
    EXPECT_EQ(failureOf([&] { app->get("ActiveDocument"); }).code(), sc::NoActiveDocument);
    // After every failed open the same instance still answers requests.
    EXPECT_EQ(asText(app->get("name")), "Microsoft Visio");
    app->call("Quit");
}

TEST(EngineServerFailures, PdfWriterRefusesJobsItCannotFinish) {
    EngineWorld world;
    const TempDir& d = world.dir();
    const std::string drawing = world.tinyDrawing("d.vdx");
    const std::string one = "1";
    const std::string out = d.mkdir("out") + "/d.pdf";
    const std::string readOnly = d.mkdir("read-only");
    ::chmod(readOnly.c_str(), 0555);
    struct Row {
        const char* rule;
        // std::nullopt writes no value at all, while an empty string writes a value that is
        // present but empty.
        std::optional<std::string> outputFile;
        std::optional<std::string> bypass;
        const char* mentions;
    };
    std::vector<Row> rows = {
        {"no OutputFile", std::nullopt, one, "OutputFile"},
        {"an empty OutputFile", std::string(), one, "OutputFile"},
        {"no BypassSaveAs", out, std::nullopt, "BypassSaveAs"},
        {"BypassSaveAs 0", out, std::string("0"), "BypassSaveAs"},
        {"BypassSaveAs with a blank", out, std::string("1 "), "BypassSaveAs"},
        {"a relative OutputFile", std::string("d.pdf"), one, "full path"},
        {"a missing folder", d / "nowhere/d.pdf", one, "No such file"},
        {"a file as the folder", drawing + "/d.pdf", one, "Not a directory"},
        {"an OutputFile that is a folder", d / "out", one, "is a folder"},
    };
    // Root writes into any folder whatever its mode.
    if (::geteuid() != 0) rows.push_back({"a read-only folder", readOnly + "/d.pdf", one, "Permission denied"});

    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");
    openDrawing(*app, drawing);
    app->put("ActivePrinter", Writer);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        // Start from no values at all, then write the row's.
        std::filesystem::remove(std::string(std::getenv("XDG_CONFIG_HOME")) + "/vellumizer/registry/HKEY_CURRENT_USER.reg");
        // A null pointer leaves that value out of the key.
        world.setPdfWriter(row.outputFile ? &*row.outputFile : nullptr, row.bypass ? &*row.bypass : nullptr);
        const Failure f = failureOf([&] { printOut(*app); });
        EXPECT_EQ(f.code(), sc::PrinterNotReady);
        EXPECT_NE(f.description().find(row.mentions), std::string::npos) << f.description();
        EXPECT_NE(f.description().find(Writer), std::string::npos) << f.description();
    }
    // No refused job created a file in either target folder.
    EXPECT_TRUE(listFolder(d / "out").empty());
    EXPECT_TRUE(listFolder(readOnly).empty());
    // A job refused at the door leaves no job behind.
    EXPECT_EQ(std::get<std::int32_t>(app->get("PrintJobState")), 0);
    app->call("Quit");
}

TEST(EngineServerFailures, PrintersMustBeInstalledExactly) {
    EngineWorld world;
    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");
    EXPECT_EQ(asText(app->get("ActivePrinter")), Writer);
    // Each literal is copied into a std::string. Each candidate differs from an installed name
    // only by spelling, case, a trailing space, or by being empty.
    for (const std::string name : {"No Such Printer", "ombrelyn pdf writer", "Ombrelyn PDF Writer ", ""}) {
        SCOPED_TRACE(name);
        const Failure f = failureOf([&] { app->put("ActivePrinter", name); });
        EXPECT_EQ(f.code(), sc::NoSuchPrinter);
        EXPECT_NE(f.description().find("\"" + name + "\""), std::string::npos) << f.description();
    }
    // Refused puts leave the earlier printer in place.
    EXPECT_EQ(asText(app->get("ActivePrinter")), Writer);
    EXPECT_EQ(failureOf([&] { app->get("NoSuchMember"); }).code(), codes::ObjectDoesNotSupport);
    app->call("Quit");
}

TEST(EngineServerFailures, OnlyTheApplicationClassCanBeCreated) {
    EngineWorld world;
    auto automation = world.automation();
    // createObject and getObject both refuse any class other than the application's.
    EXPECT_EQ(failureOf([&] { automation->createObject("Scripting.FileSystemObject"); }).code(),
              codes::CannotCreateObject);
    EXPECT_EQ(failureOf([&] { automation->getObject("Word.Application"); }).code(), codes::CannotCreateObject);
    platform::posix::PosixAutomation::Options options;
    options.enginePath = world.dir() / "no-engine-here";
    // An automation whose engine path does not exist fails to create, and the description names
    // the path it tried.
    auto missing = world.automation(options);
    const Failure f = failureOf([&] { missing->createObject("Visio.Application"); });
    EXPECT_EQ(f.code(), codes::CannotCreateObject);
    EXPECT_NE(f.description().find("no-engine-here"), std::string::npos);
    // Something that runs but never speaks the protocol is given up on.
    options.enginePath = world.dir().write("silent-engine", "#!/bin/sh\nexec sleep 30\n");
    ::chmod(options.enginePath.c_str(), 0755);
    // The script runs but never sends a greeting, so creation waits at most 300 ms before giving
    // up.
    options.startTimeout = 300ms;
    auto silent = world.automation(options);
    EXPECT_EQ(failureOf([&] { silent->createObject("Visio.Application"); }).code(), codes::CannotCreateObject);
    // The child that never answered is no longer listed.
    EXPECT_TRUE(silent->children().empty());
}

TEST(EngineServerFailures, AServerKilledOrStuckMidCallBecomesAFailure) {
    EngineWorld world;
    platform::posix::PosixAutomation::Options options;
    // Three seconds is well above the 200 ms before the kill, so a quick failure shows the death
    // was noticed before the time-out.
    options.callTimeout = 3s;
    auto automation = world.automation(options);

    // Killed while the call waits for its answer.
    auto app = automation->createObject("Visio.Application");
    // SIGSTOP keeps the engine from answering, so the get below is still waiting when SIGKILL
    // arrives from the thread.
    pid_t pid = automation->children().front();
    ::kill(pid, SIGSTOP);
    std::thread killer([pid] {
        std::this_thread::sleep_for(200ms);
        ::kill(pid, SIGKILL);
    });
    const auto start = std::chrono::steady_clock::now();
    Failure f = failureOf([&] { app->get("name"); });
    killer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "noticed the death, not the time-out";
    EXPECT_EQ(f.code(), codes::ServerUnavailable);
    EXPECT_NE(f.description().find("killed"), std::string::npos) << f.description();
    // The connection stays failed after the death; later calls fail at once the same way.
    EXPECT_EQ(failureOf([&] { app->get("name"); }).code(), codes::ServerUnavailable);

    // Stuck: the call times out and the engine is stopped and reaped.
    app = automation->createObject("Visio.Application");
    // The engine created just above, now the only child listed.
    pid = automation->children().front();
    ::kill(pid, SIGSTOP);
    f = failureOf([&] { app->call("Quit"); });
    EXPECT_EQ(f.code(), codes::ServerUnavailable);
    EXPECT_NE(f.description().find("did not answer"), std::string::npos) << f.description();
    // Polls for up to 3 seconds (300 × 10 ms) for the stopped engine to be stopped for good and
    // reaped.
    for (int i = 0; i < 300 && !automation->children().empty(); ++i) ::usleep(10'000);
    EXPECT_TRUE(automation->children().empty());
    EXPECT_FALSE(processAlive(pid));
}

TEST(EngineServerFailures, TheCallerKeepsWorkingWhileAnAnswerIsAwaitedAndCanAbandonTheCall) {
    EngineWorld world;
    platform::posix::PosixAutomation::Options options;
    options.callTimeout = 5s;
    int passes = 0;
    // The hook runs on each pass of the wait for an answer. Its fifth pass throws, which abandons
    // the call from inside the caller's own loop.
    options.whileWaiting = [&] {
        if (++passes == 5) throw std::runtime_error("window closed");
    };
    auto automation = world.automation(options);
    auto app = automation->createObject("Visio.Application");
    EXPECT_EQ(asText(app->get("name")), "Microsoft Visio");
    EXPECT_EQ(passes, 0) << "a prompt answer needs no waiting";

    const pid_t pid = automation->children().front();
    ::kill(pid, SIGSTOP);  // busy for good, as in a long parse
    const auto start = std::chrono::steady_clock::now();
    // The hook's exception reaches the caller unchanged, well inside the 5-second call time-out.
    EXPECT_THROW(app->get("name"), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the hook did not run while waiting";
    EXPECT_EQ(passes, 5);
    EXPECT_EQ(failureOf([&] { app->get("name"); }).code(), codes::ServerUnavailable)
        << "an abandoned call leaves its answer unread: the connection must not be reused";
    // Waits up to 3 seconds for the abandoned engine to be gone from the children list.
    for (int i = 0; i < 300 && !automation->children().empty(); ++i) ::usleep(10'000);
    EXPECT_FALSE(processAlive(pid)) << "the abandoned engine was left running";
}

TEST(EngineServerFailures, TerminationSignalsEndTheEngineAndWithdrawItsEntry) {
    EngineWorld world;
    auto automation = world.automation();
    const std::string folder = platform::posix::runtimeFolder();

    // Idle: a clean end.
    auto app = automation->createObject("Visio.Application");
    pid_t pid = automation->children().front();
    ::kill(pid, SIGTERM);
    // The signal is handled between requests: wait for the end before asking.
    for (int i = 0; i < 500 && processAlive(pid); ++i) ::usleep(10'000);
    EXPECT_FALSE(processAlive(pid));
    EXPECT_EQ(failureOf([&] { app->get("name"); }).code(), codes::ServerUnavailable);
    // The engine's entry in the runtime folder is withdrawn when it ends.
    EXPECT_TRUE(listFolder(folder).empty());

    // In the middle of a parse, which cannot be interrupted: at once. The
    // engine's hook holds the parse until the signal has come.
    const std::string parsing = world.dir() / "parsing";
    // While set, the engine's test hook creates this file when the parse starts and then holds the
    // parse. The thread below knows to signal only after the file appears.
    const ScopedEnv pause("VZ_TEST_PAUSE_PARSE", parsing);
    app = automation->createObject("Visio.Application");
    pid = automation->children().front();
    std::thread terminator([pid, parsing] {
        // Waits up to 10 seconds for the parse to begin, then sends SIGTERM mid-parse.
        for (int i = 0; i < 1000 && !std::filesystem::exists(parsing); ++i) std::this_thread::sleep_for(10ms);
        ::kill(pid, SIGTERM);
    });
    const auto start = std::chrono::steady_clock::now();
    const Failure f = failureOf([&] { openDrawing(*app, world.tinyDrawing("tiny.vdx")); });
    terminator.join();
    EXPECT_TRUE(std::filesystem::exists(parsing)) << "the signal came before the parse";
    EXPECT_EQ(f.code(), codes::ServerUnavailable) << f.description();
    // The open ends in failure within 10 seconds rather than waiting out the held parse.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(listFolder(folder).empty());
}

TEST(AutomationWire, ServerDropsAGarbageClientAndServesOthers) {
    EngineWorld world;
    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");
    const auto entries = platform::posix::rotEntries("Visio.Application");
    ASSERT_EQ(entries.size(), 1u);
    // Each payload is sent on a fresh connection. The server must greet, then close without any
    // reply, and keep serving the first connection.
    for (const std::string& garbage : {std::string("\x7f\xff\xff\xff", 4), frames::frame("Qnonsense"),
                                      std::string("\0\0\0\0", 4)}) {
        const int fd = platform::posix::rotConnect(entries[0]);
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL turns a write to an already closed socket into an error return instead of a
        // SIGPIPE that would end the test process.
        ASSERT_EQ(::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL), static_cast<ssize_t>(garbage.size()));
        std::string hello;
        // One 5-second deadline covers both receives on this connection.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        EXPECT_EQ(frames::receiveFrame(fd, hello, deadline), frames::Io::Ok);
        std::string reply;
        EXPECT_EQ(frames::receiveFrame(fd, reply, deadline), frames::Io::Closed);
        ::close(fd);
    }
    EXPECT_EQ(platform::asText(app->get("name")), "Microsoft Visio");
    app->call("Quit");
}

// The memory cap is set before any mode starts: the server a window's export
// drives runs under it as the one-shot mode does.
TEST(EngineServerFailures, TheServerRunsUnderTheMemoryLimit) {
    EngineWorld world;
    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");
    std::ifstream limits("/proc/" + std::to_string(automation->children().front()) + "/limits");
    std::string line, cap;
    while (std::getline(limits, line))
        if (line.rfind("Max address space", 0) == 0) cap = line;
    // The limit must appear as a whole number bordered by spaces, so a value that merely contains
    // its digits does not match.
    EXPECT_NE(cap.find(" " + std::to_string(engine::MemoryLimit) + " "), std::string::npos) << cap;
    app->call("Quit");
}

// Connections until refused, taken by a child process that holds them; the
// number greeted goes down the pipe (0xFF when a refusal was not a clear "busy").
pid_t holdConnections(const platform::posix::RotEntry& entry, int report) {
    // The parent gets the child's pid back at once. The child carries on to open connections and
    // never returns from this function.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    std::vector<int> held;
    bool busy = false;
    // Stops at 64 held connections, so a count always fits in one byte and never equals 0xFF.
    while (!busy && held.size() < 64) {
        const int fd = platform::posix::rotConnect(entry);
        std::string payload;
        if (fd < 0 || frames::receiveFrame(fd, payload, std::chrono::steady_clock::now() + 5s) != frames::Io::Ok) break;
        // A greeting means the connection was accepted and is kept open. Anything else is read as
        // a refusal.
        if (wire::decodeHello(payload)) {
            held.push_back(fd);
            continue;
        }
        const auto refusal = wire::decodeReply(payload);
        // Only a refused reply with ServerBusy and "is busy" in its description counts as a clear
        // busy. A failed connect, a timed-out receive or any other reply ends the loop with busy
        // false.
        busy = refusal && !refusal->ok && refusal->code == sc::ServerBusy &&
               refusal->description.find("is busy") != std::string::npos;
        ::close(fd);
    }
    const unsigned char greeted = busy ? static_cast<unsigned char>(held.size()) : 0xFF;
    // The count is written before the child pauses until it is killed. _exit ends the child
    // without running exit handlers or destructors inherited from the test process.
    [[maybe_unused]] const ssize_t n = ::write(report, &greeted, 1);
    ::pause();
    ::_exit(0);
}

TEST(AutomationWire, NoOneClientLocksTheOthersOutAndAFullServerSaysItIsBusy) {
    EngineWorld world;
    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");  // this process's first connection
    const auto entries = platform::posix::rotEntries("Visio.Application");
    ASSERT_EQ(entries.size(), 1u);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    std::vector<pid_t> holders;
    std::vector<int> greeted;
    for (int i = 0; i < 5; ++i) {
        holders.push_back(holdConnections(entries[0], report[1]));
        unsigned char n = 0;
        // Reading each report before forking the next holder keeps the holders connecting one at a
        // time, so the counts come in order.
        ASSERT_EQ(::read(report[0], &n, 1), 1);
        greeted.push_back(n);
    }
    // Each client gets a share; the others still get in, until the server is full.
    EXPECT_EQ(greeted, (std::vector<int>{8, 8, 8, 7, 0}));
    const Failure busy = failureOf([&] { automation->getObject("Visio.Application"); });
    EXPECT_EQ(busy.code(), codes::CannotCreateObject);
    EXPECT_NE(busy.description().find("is busy: it serves 32 connections"), std::string::npos) << busy.description();
    // Connections freed, a newcomer is served again; the first connection was served throughout.
    for (pid_t pid : holders) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(report[0]);
    ::close(report[1]);
    EXPECT_EQ(platform::asText(app->get("name")), "Microsoft Visio");
    platform::ObjectRef other;
    // Retries for up to about 2 seconds (100 × 20 ms), since the server may not yet have noticed
    // the holders' connections closing.
    for (int i = 0; i < 100 && !other; ++i) {
        try {
            other = automation->getObject("Visio.Application");
        } catch (const Failure&) {
            std::this_thread::sleep_for(20ms);  // until the server has seen the holders go
        }
    }
    ASSERT_TRUE(other);
    EXPECT_EQ(platform::asText(other->get("name")), "Microsoft Visio");
    app->call("Quit");
}

} // namespace
} // namespace vz::testing
