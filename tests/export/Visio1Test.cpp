/*
 * Tests the export helpers that drive the drawing application through automation. They cover
 * spotting a running instance, asking the user whether to go on, opening a drawing in a new
 * instance, and printing it to a PDF writer whose output path sits in a key store. FakeAutomation
 * records the classes requested, the instances created and a journal of calls, and FakeUi records
 * messages, scripted answers and pointer settings. MemoryKeyStore can write into that same
 * journal. PrintFixture opens one drawing and then clears the journal and pointer history, so each
 * print test sees only the print's own calls, in their order.
 */
#include <gtest/gtest.h>

#include "export/Visio1.h"
#include "platform/testing/FakeAutomation.h"
#include "platform/testing/FakeUi.h"
#include "platform/testing/MemoryKeyStore.h"
#include "tests/export/ExportTestSupport.h"

using namespace vz;
using namespace vz::exporting;
using namespace vz::platform::testing;
using vz::exporting::test::briefs;

namespace {
// Key path under the current-user root where the print step writes the writer's OutputFile and
// BypassSaveAs values.
const std::string Key = "Software\\Ombrelyn PDF Writer";

// Installs a named fake as the instance automation finds already running; instances the code under
// test creates are kept apart in automation.instances.
std::shared_ptr<FakeApp> runningApp(FakeAutomation& automation, const std::string& name) {
    auto app = std::make_shared<FakeApp>(99, automation.journal);
    app->name = name;
    automation.running = app;
    return app;
}
} // namespace

TEST(IsVisioRunning, OnlyAnExactNameCounts) {
    struct Row {
        const char* why;
        std::optional<std::string> name;  // nullopt: nothing running
        bool nameFails;
        bool expected;
    };
    // Only the exact name counts, with matching letter case and no trailing blank; a name that
    // cannot be read counts as not running.
    const Row rows[] = {
        {"nothing running", std::nullopt, false, false},
        {"the application itself", "Microsoft Visio", false, true},
        {"letter case differs", "microsoft visio", false, false},
        {"a trailing blank", "Microsoft Visio ", false, false},
        {"another application", "Vellumizer Engine", false, false},
        {"name fails", "Microsoft Visio", true, false},
    };
    for (const auto& r : rows) {
        FakeAutomation automation;
        if (r.name) {
            auto app = runningApp(automation, *r.name);
            // An ended fake cannot give its name, which is what the name-fails row needs.
            if (r.nameFails) app->ended = true;
        }
        EXPECT_EQ(IsVisioRunning(automation), r.expected) << r.why;
        // Every row asks for the class exactly once, whether or not anything is running.
        EXPECT_EQ(automation.requestedClasses, std::vector<std::string>{"Visio.Application"}) << r.why;
        EXPECT_TRUE(automation.instances.empty()) << r.why << ": never starts one";
        // Checked only when a fake was installed, because the running instance must not be told to
        // quit.
        if (auto app = std::dynamic_pointer_cast<FakeApp>(automation.running)) {
            EXPECT_FALSE(app->quit) << r.why << ": the user's instance is left alone";
        }
    }
}

TEST(CheckVisioOpen, AsksOnlyWhenRunningAndYesGoesOn) {
    const std::string question =
        "Visio may be open. It is recommended that you close Visio first.\r\n\r\n"
        "Would you like to proceed anyway?";
    {
        FakeUi ui;
        FakeAutomation automation;
        // With nothing running, no question is asked and the result is false, meaning go on.
        EXPECT_FALSE(CheckVisioOpen(ui, automation));
        EXPECT_TRUE(ui.messages.empty());
    }
    // The result is true, meaning stop, only for No; Yes lets the export continue.
    for (const auto& [answer, stop] : {std::pair{platform::Button::Yes, false},
                                       std::pair{platform::Button::No, true}}) {
        FakeUi ui;
        FakeAutomation automation;
        runningApp(automation, "Microsoft Visio");
        ui.answers.push_back(answer);
        EXPECT_EQ(CheckVisioOpen(ui, automation), stop);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, question);
        // The style value is passed as given and no title is passed.
        EXPECT_EQ(ui.messages[0].style, 4);
        EXPECT_FALSE(ui.messages[0].title.has_value()) << "carries the application title";
    }
}

// A running instance is not reused: each call creates, returns and opens its one path in a
// separate instance.
TEST(OpenVisioDocument, NewInstanceEveryCallWithTheDrawingOpen) {
    FakeUi ui;
    FakeAutomation automation;
    runningApp(automation, "Microsoft Visio");
    auto a = OpenVisioDocument(ui, automation, "C:\\Plans\\Floor.vsd");
    auto b = OpenVisioDocument(ui, automation, "C:\\Plans\\Roof.vsd");
    ASSERT_EQ(automation.instances.size(), 2u);
    EXPECT_EQ(a, automation.instances[0]);
    EXPECT_EQ(b, automation.instances[1]);
    EXPECT_NE(a, automation.running);
    EXPECT_EQ(automation.instances[0]->opened, std::vector<std::string>{"C:\\Plans\\Floor.vsd"});
    EXPECT_EQ(automation.requestedClasses,
              (std::vector<std::string>{"Visio.Application", "Visio.Application"}));
    // Four pointer settings are recorded across the two opens.
    EXPECT_EQ(ui.pointerHistory, (std::vector<int>{11, 11, 11, 11}));
}

TEST(OpenVisioDocument, FailuresGoToTheCallerAndLeaveNoInstance) {
    FakeUi ui;
    FakeAutomation automation;
    // onCreate makes each created instance fail its open with this code and text.
    automation.onCreate = [](FakeApp& a) { a.openFailure = Failure(440, "The file is damaged."); };
    try {
        OpenVisioDocument(ui, automation, "C:\\Plans\\Broken.vsd");
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.code(), 440);
        EXPECT_EQ(f.description(), "The file is damaged.");
    }
    // live() counts instances not yet quit, so zero means the failed one was told to quit.
    EXPECT_EQ(automation.live(), 0) << "the instance of a failed open is told to quit";
    EXPECT_EQ(ui.pointerHistory, std::vector<int>{11}) << "ends at the failing step";

    // When no instance can be created at all, that failure also reaches the caller.
    FakeAutomation none;
    none.createFailure = Failure(429, "ActiveX component can't create object");
    EXPECT_THROW(OpenVisioDocument(ui, none, "x.vsd"), Failure);
}

struct PrintFixture : ::testing::Test {
    FakeUi ui;
    vz::shell::ErrorReporter reporter{ui, "support@x.test"};
    MemoryKeyStore keys;
    FakeAutomation automation;
    std::shared_ptr<FakeApp> app;

    PrintFixture() {
        // A shared journal lets the print tests check key writes and application calls in one
        // ordered list.
        keys.journal = &automation.journal;
        app = std::static_pointer_cast<FakeApp>(
            OpenVisioDocument(ui, automation, "C:\\Plans\\Floor.vsd"));
        // Clearing here hides the open's own calls from every print test.
        automation.journal.clear();
        ui.pointerHistory.clear();
    }
};

TEST_F(PrintFixture, WritesTheKeyClosesItAndPrintsToTheWriter) {
    ASSERT_TRUE(keys.keys.empty()) << "a missing key is created by the first print";
    EXPECT_TRUE(PrintPDFByAppAndFilename(reporter, keys, app, "E:\\Out\\Floor.pdf"));
    EXPECT_TRUE(ui.messages.empty());

    const auto out = keys.queryValue(platform::RootKey::CurrentUser, Key, "OutputFile");
    const auto bypass = keys.queryValue(platform::RootKey::CurrentUser, Key, "BypassSaveAs");
    ASSERT_TRUE(out && bypass);
    EXPECT_EQ(out->type, 1u);
    // The stored data counts the closing NUL: the path has 16 characters, so 17 bytes are stored;
    // the "1" value takes 2 bytes.
    EXPECT_EQ(out->data, std::string("E:\\Out\\Floor.pdf\0", 17)) << "closing NUL counted";
    EXPECT_EQ(bypass->type, 1u);
    EXPECT_EQ(bypass->data, std::string("1\0", 2));
    // The key is opened once with this access value and nothing is left open afterwards.
    EXPECT_EQ(keys.accessAsked, std::vector<std::uint32_t>{0x3F});
    EXPECT_TRUE(keys.open.empty());

    // The key is written and closed before the application is touched; the current printer is
    // read, switched, used for the job and then set back.
    EXPECT_EQ(automation.journal,
              (std::vector<std::string>{"key create " + Key, "key set OutputFile",
                                        "key set BypassSaveAs", "key close", "1 ActivePrinter?",
                                        "1 ActivePrinter=Ombrelyn PDF Writer", "1 PrintOut",
                                        "1 ActivePrinter=Office Laser"}));
    EXPECT_EQ(app->printerAtPrint, "Ombrelyn PDF Writer");
    EXPECT_EQ(app->activePrinter, "Office Laser") << "restored";
    ASSERT_EQ(app->printArgs.size(), 1u);
    EXPECT_EQ(app->printArgs[0].name, "PrintRange");
    // PrintOut gets one named argument, PrintRange, as a 16-bit zero.
    EXPECT_EQ(app->printArgs[0].value, platform::Variant(std::int16_t{0}));
    EXPECT_EQ(ui.pointerHistory, (std::vector<int>{11, 11}));
}

// A failing print is reported once under its step tag 118 with the reporter's full text, the
// result is false, and the printer is still set back.
TEST_F(PrintFixture, EachFailingStepIsReportedAndThePrinterStillGoesBack) {
    app->printFailure = Failure(440, "Printer error.");
    EXPECT_FALSE(PrintPDFByAppAndFilename(reporter, keys, app, "E:\\Out\\Floor.pdf"));
    EXPECT_EQ(briefs(ui), std::vector<std::string>{"PrintPDFByAppAndFilename 118: Printer error."});
    EXPECT_EQ(ui.messages[0].text,
              "Printer error.\r\nin VellumExport2021/08/31.Visio1.PrintPDFByAppAndFilename at "
              "line 118\r\rPlease email screenshot of this message to support@x.test");
    EXPECT_EQ(app->activePrinter, "Office Laser");
    // Two pointer settings, as in the passing print, show the steps after the failure still ran.
    EXPECT_EQ(ui.pointerHistory, (std::vector<int>{11, 11})) << "the steps after 118 ran";
}

TEST_F(PrintFixture, RefusedPrinterIsReportedAndTheLaterStepsRun) {
    // A refused switch is reported under tag 114 but does not fail the print; the fake keeps the
    // accepted old printer, so the job goes there.
    app->setPrinterFailure = Failure(440, "Invalid printer.");
    app->acceptPrinter = "Office Laser";
    EXPECT_TRUE(PrintPDFByAppAndFilename(reporter, keys, app, "E:\\Out\\Floor.pdf"));
    EXPECT_EQ(briefs(ui), std::vector<std::string>{"PrintPDFByAppAndFilename 114: Invalid printer."});
    EXPECT_EQ(app->printerAtPrint, "Office Laser");
}

TEST_F(PrintFixture, WithoutAnApplicationEveryApplicationStepReports) {
    const std::string notSet = "Object variable or With block variable not set";
    // With a null application, each of the four application steps reports the same not-set
    // message, in step order, and the result is false.
    EXPECT_FALSE(PrintPDFByAppAndFilename(reporter, keys, nullptr, "E:\\Out\\Floor.pdf"));
    EXPECT_EQ(briefs(ui), (std::vector<std::string>{
                              "PrintPDFByAppAndFilename 112: " + notSet,
                              "PrintPDFByAppAndFilename 114: " + notSet,
                              "PrintPDFByAppAndFilename 118: " + notSet,
                              "PrintPDFByAppAndFilename 122: " + notSet}));
    EXPECT_TRUE(keys.queryValue(platform::RootKey::CurrentUser, Key, "OutputFile"))
        << "the key is still written";
}

TEST_F(PrintFixture, AnOutputFileThatCannotBeNamedIsReportedAndNothingPrinted) {
    // Else the job would go to the path the key still holds: the last PDF.
    keys.failWith = 5;
    EXPECT_FALSE(PrintPDFByAppAndFilename(reporter, keys, app, "E:\\Out\\Floor.pdf"));
    EXPECT_EQ(briefs(ui), std::vector<std::string>{
                              "PrintPDFByAppAndFilename 104: The PDF writer's output file could "
                              "not be set to E:\\Out\\Floor.pdf (status 5); nothing was printed."});
    // No job ran and the printer was left as found.
    EXPECT_EQ(app->printOuts, 0);
    EXPECT_EQ(app->activePrinter, "Office Laser");
}
