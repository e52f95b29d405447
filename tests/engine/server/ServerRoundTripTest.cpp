// The drawing engine driven the way the export run drives it: real engine
// processes, real drawings, the PDF writer writing to OutputFile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/EngineContract.h"
#include "platform/Failure.h"
#include "platform/posix/AutomationWire.h"
#include "platform/posix/PosixPrinters.h"
#include "platform/posix/RunningObjects.h"
#include "tests/engine/server/ServerTestSupport.h"

namespace vz::testing {
namespace {

using platform::Argument;
using platform::asObject;
using platform::asText;
namespace sc = contract::servercodes;

// The printer name the engine installs, compared exactly, so case matters in the tests that use
// it.
const std::string Writer = "Ombrelyn PDF Writer";

// Returns the Failure that getObject throws, so tests can compare its code directly.
Failure failureOfGet(platform::Automation& automation) {
    try {
        automation.getObject("Visio.Application");
    } catch (const Failure& f) {
        return f;
    }
    // getObject found an instance; code 0 makes any expected-failure comparison fail with a
    // readable message.
    return Failure(0, "found");
}

bool completePdf(const std::string& path) {
    const std::string data = readFile(path);
    // rfind from position 0 is a prefix test; "%%EOF" may sit anywhere, so a PDF cut off before
    // its trailer fails.
    return data.rfind("%PDF-", 0) == 0 && data.find("%%EOF") != std::string::npos;
}

TEST(EngineServer, PrintsADrawingToThePdfWriterAndQuits) {
    const std::string drawing = EngineWorld::corpusFile("libvisio/Visio11FormatLine.vsd");
    if (drawing.empty()) GTEST_SKIP() << "shared corpus absent";
    EngineWorld world;
    // Another printer sorts first: the default is the first installed printer.
    platform::posix::PosixPrinters().install("Another Printer", "none");
    const std::string out = world.dir().mkdir("out") + "/Visio11FormatLine.pdf";
    world.setOutput(out);

    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");
    // createObject starts exactly one engine process, and that child's pid is used below to prove
    // it ends after Quit.
    ASSERT_EQ(automation->children().size(), 1u);
    const pid_t pid = automation->children().front();
    EXPECT_EQ(asText(app->get("NAME")), "Microsoft Visio");
    // No job has been started yet, so the state is 0; it becomes 1 while a job runs and 2 once the
    // job is written.
    EXPECT_EQ(std::get<std::int32_t>(app->get("PrintJobState")), 0);

    auto doc = openDrawing(*app, drawing);
    ASSERT_TRUE(doc);
    EXPECT_EQ(asText(doc->get("FullName")), drawing);

    // The application reports the printer installed first, so the writer is chosen only by the put
    // below.
    const std::string saved = asText(app->get("ActivePrinter"));
    EXPECT_EQ(saved, "Another Printer");
    // The lowercase property name is deliberate: names must match regardless of case, as "name"
    // and "visio.application" do further on.
    app->put("activeprinter", Writer);
    EXPECT_EQ(asText(app->get("ActivePrinter")), Writer);
    printOut(*app);
    // Restoring the printer right after PrintOut must not redirect the job already handed to the
    // writer, as the checks below confirm.
    app->put("ActivePrinter", saved);

    EXPECT_EQ(waitForJob(*app), 2) << asText(app->get("PrintJobError"));
    EXPECT_TRUE(completePdf(out));
    // Only the PDF may remain, with no temporary or partial files beside it.
    EXPECT_EQ(listFolder(world.dir() / "out"), std::vector<std::string>{"Visio11FormatLine.pdf"});

    app->call("Quit");
    EXPECT_TRUE(automation->children().empty());
    // processAlive uses kill(pid, 0), which also succeeds on a zombie, so false here means the
    // child was reaped.
    EXPECT_FALSE(processAlive(pid));
    // The application has gone: its objects fail at once instead of hanging.
    try {
        app->get("name");
        FAIL() << "a quit application answered";
    } catch (const Failure& f) {
        EXPECT_EQ(f.code(), codes::ServerUnavailable);
    }
}

// There is no waitForJob before Quit, so the PDF can only be complete if Quit blocks until the
// handed-over job ends.
TEST(EngineServer, QuitWaitsForTheJobItHandedOver) {
    const std::string drawing = EngineWorld::corpusFile("libvisio/blue-box.vsdx");
    if (drawing.empty()) GTEST_SKIP() << "shared corpus absent";
    EngineWorld world;
    const std::string out = world.dir().mkdir("out") + "/blue-box.pdf";
    world.setOutput(out);
    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");
    openDrawing(*app, drawing);
    app->put("ActivePrinter", Writer);
    printOut(*app);
    app->call("Quit");
    EXPECT_TRUE(completePdf(out));
    EXPECT_EQ(listFolder(world.dir() / "out").size(), 1u);
}

TEST(EngineServer, AwkwardPathsTravelUnchanged) {
    EngineWorld world;
    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");
    app->put("ActivePrinter", Writer);
    // Each name carries spaces, quotes, a newline, non-ASCII bytes, option-like dashes or shell
    // syntax; all must reach the engine and come back byte for byte.
    const std::vector<std::string> names = {
        "with spaces  inside", "quotes \"double\" and 'single'", "new\nline",
        "Ã" "berblick ÎÎ»Î»Î·Î½Î¹ÎºÎ¬ æ¥æ¬",
        "-leading dash", "--server", "$(touch pwned) `touch pwned` ; | & *",
        std::string(240, 'x'),  // the PDF's name is near the 255-byte limit
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(name);
        // "in " plus the index gives each case its own folder, with a space in the folder name as
        // well.
        const std::string folder = world.dir().mkdir("in " + std::to_string(i));
        const std::string input = world.tinyDrawing("in " + std::to_string(i) + "/" + name + ".vdx");
        const std::string out = folder + "/" + name + ".pdf";
        world.setOutput(out);
        auto doc = openDrawing(*app, input);
        EXPECT_EQ(asText(doc->get("FullName")), input);
        printOut(*app);
        ASSERT_EQ(waitForJob(*app), 2) << asText(app->get("PrintJobError"));
        EXPECT_TRUE(completePdf(out));
        // Two entries: the input drawing and the PDF written beside it.
        EXPECT_EQ(listFolder(folder).size(), 2u);
    }
    // Had any name passed through a shell, the touch commands would have created "pwned" in the
    // world folder or the current folder.
    EXPECT_FALSE(std::filesystem::exists(world.dir() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    app->call("Quit");
}

TEST(EngineServer, InstallingThePrinterIsIdempotentAndExact) {
    EngineWorld world;  // installs once
    platform::posix::PosixPrinters printers;
    // EngineWorld has already installed once, so this run tests that a repeat leaves exactly one
    // entry.
    EXPECT_EQ(world.runEngine({"--install-printer"}), 0);
    EXPECT_EQ(printers.installed(), std::vector<std::string>{Writer});
    // A name differing in case is another printer; installing takes the right spelling.
    printers.remove(Writer);
    printers.install("ombrelyn pdf writer", "pdf-writer");
    // The lowercase name is a separate printer, so the correctly spelled one has no driver.
    EXPECT_FALSE(printers.driverOf(Writer));
    EXPECT_EQ(world.runEngine({"--install-printer"}), 0);
    // After reinstalling, the wrong-case entry is gone and only the exact spelling remains.
    EXPECT_EQ(printers.installed(), std::vector<std::string>{Writer});
}

TEST(EngineServer, RunningObjectTableFindsLiveInstancesAndIgnoresDeadOnes) {
    EngineWorld world;
    auto automation = world.automation();
    // With no instance registered yet, lookup fails with CannotCreateObject.
    EXPECT_EQ(failureOfGet(*automation).code(), codes::CannotCreateObject);

    // A dead instance: killed without a chance to withdraw its entry.
    auto doomed = automation->createObject("Visio.Application");
    const pid_t doomedPid = automation->children().front();
    const std::string folder = platform::posix::runtimeFolder();
    const std::string doomedEntry = folder + "/Visio.Application@" + std::to_string(doomedPid) + ".sock";
    ASSERT_TRUE(std::filesystem::exists(doomedEntry));
    ::kill(doomedPid, SIGKILL);
    while (processAlive(doomedPid) && !automation->children().empty()) ::usleep(10'000);
    // The entry's file still exists, but nothing answers on it, so lookup must fail.
    EXPECT_THROW(automation->getObject("Visio.Application"), Failure);
    EXPECT_FALSE(std::filesystem::exists(doomedEntry)) << "a dead entry is cleaned";

    // A stale entry left by a process whose pid now belongs to a live process
    // that does not listen (our own test process) is ignored too.
    {
        // Our own pid is alive, so liveness alone cannot expose this entry.
        const std::string stale = folder + "/Visio.Application@" + std::to_string(::getpid()) + ".sock";
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", stale.c_str());
        // The socket is bound but never listens, so the file exists while connecting to it is
        // refused.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }

    auto live = automation->createObject("Visio.Application");
    openDrawing(*live, world.tinyDrawing("a.vdx"));
    // The lowercase ProgID must still find the instance registered as "Visio.Application".
    auto found = automation->getObject("visio.application");
    EXPECT_EQ(asText(found->get("name")), "Microsoft Visio");
    // The same instance: it sees the document opened through the other reference.
    EXPECT_EQ(std::get<std::int32_t>(asObject(found->get("Documents"))->get("Count")), 1);
    found.reset();
    live->call("Quit");
    // After Quit, neither the live entry nor the stale one may answer.
    EXPECT_THROW(automation->getObject("Visio.Application"), Failure);
    // Both the quit instance's entry and the stale one have been removed.
    EXPECT_TRUE(listFolder(folder).empty());
}

// A server that runs on keeps only the documents someone holds: each client's
// go with it, and Close frees one at once.
TEST(EngineServer, AClientThatGoesTakesItsDocumentsWithIt) {
    EngineWorld world;
    auto automation = world.automation();
    auto live = automation->createObject("Visio.Application");
    const auto documents = asObject(live->get("Documents"));
    // This reads Count again on every call, so it sees documents closed by the server later.
    const auto count = [&] { return std::get<std::int32_t>(documents->get("Count")); };
    const std::string drawing = world.tinyDrawing("a.vdx");
    openDrawing(*live, drawing);

    auto other = automation->getObject("Visio.Application");  // a second client
    openDrawing(*other, drawing);
    openDrawing(*other, drawing)->call("Close");
    openDrawing(*other, drawing);
    // Trace: live opens 1, other opens 2, opens a third and closes it back to 2, then opens 3.
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(asText(asObject(live->get("ActiveDocument"))->get("Name")), "a.vdx");
    other.reset();
    // The release reaches the server asynchronously, so Count is polled for up to 500 × 10 ms = 5
    // s.
    for (int i = 0; i < 500 && count() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(count(), 1) << "the documents of a client that went are still open";
    // The active document is live's, which survived the other client's departure.
    EXPECT_EQ(asText(asObject(live->get("ActiveDocument"))->get("Name")), "a.vdx");
    live->call("Quit");
}

TEST(EngineServer, TheRunningObjectTableIsPrivate) {
    EngineWorld world;
    const std::string folder = platform::posix::runtimeFolder();
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Only the owner may read, write or enter the folder, as set in EngineWorld's constructor.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others may enter is not trusted: nothing registers or is looked
    // up there, but a created instance still serves its creator.
    ::chmod(folder.c_str(), 0755);
    // Once the folder is open to others, asking for it fails instead of returning it.
    EXPECT_THROW(platform::posix::runtimeFolder(), Failure);
    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");
    EXPECT_EQ(asText(app->get("name")), "Microsoft Visio");
    // The instance serves its creator directly and registers nothing in the open folder.
    EXPECT_TRUE(listFolder(folder).empty());
    // Lookup also refuses the open folder, so even a running instance is not found.
    EXPECT_EQ(failureOfGet(*automation).code(), codes::CannotCreateObject);
    app->call("Quit");
}

TEST(EngineServer, AReleasedInstanceEndsAndIsReaped) {
    EngineWorld world;
    auto automation = world.automation();
    auto app = automation->createObject("Visio.Application");
    const pid_t pid = automation->children().front();
    // Dropping the last reference without calling Quit must still end the engine.
    app.reset();
    // Polls for up to 5 s until the automation has reaped the child.
    for (int i = 0; i < 500 && !automation->children().empty(); ++i) ::usleep(10'000);
    EXPECT_TRUE(automation->children().empty());
    // Reaped: not even a zombie is left.
    EXPECT_FALSE(processAlive(pid));
}

TEST(EngineServer, TerminateAllKillsEveryEngineStarted) {
    EngineWorld world;
    auto automation = world.automation();
    auto a = automation->createObject("Visio.Application");
    auto b = automation->createObject("Visio.Application");
    const auto pids = automation->children();
    ASSERT_EQ(pids.size(), 2u);
    // Two independent instances both appear among the children and both must be killed.
    automation->terminateAll();
    EXPECT_TRUE(automation->children().empty());
    for (pid_t pid : pids) EXPECT_FALSE(processAlive(pid));
    // An object whose process was killed throws instead of waiting for a reply.
    EXPECT_THROW(a->get("name"), Failure);
}

} // namespace
} // namespace vz::testing
