/*
 * Drives ExportRun's button handler against in-memory doubles: a file system with backslash paths,
 * a key store and automation that log to one shared journal, a clock moved 10 ms per message pass,
 * and a recording UI. The fixture's engine writes the file named by the OutputFile key when it
 * prints, so the run has to write the key before PrintOut. The tests cover the checks before the
 * loop and their order, progress and journal order, error reports with their step tags, bounded
 * waits, older output files, a second click during a run, and the quitting of every engine
 * instance.
 */
#include <gtest/gtest.h>

#include "export/ExportRun.h"
#include "platform/testing/FakeAutomation.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FakeControls.h"
#include "platform/testing/FakeUi.h"
#include "platform/testing/MemoryFileSystem.h"
#include "platform/testing/MemoryKeyStore.h"
#include "platform/testing/MemorySettingsStore.h"
#include "tests/export/ExportTestSupport.h"

using namespace vz;
using namespace vz::exporting;
using namespace vz::platform::testing;
using vz::exporting::test::briefs;

namespace {
const std::string Key = "Software\\Ombrelyn PDF Writer";
// The full error text is the description, CR LF, this location with " at line N", then the tail;
// brief keeps the handler name after the last dot and N.
const std::string Location = "in VellumExport2021/08/31.Form1.PushButton2_Click ";
const std::string Tail = "\r\rPlease email screenshot of this message to support@x.test";

// A window with its list, progress bar and output folder box, Windows-style
// paths, and an engine that writes the PDF named in the key when it prints.
struct Run : ::testing::Test {
    FakeUi ui;
    FakeClock clock;
    // '\\' makes the in-memory file system use Windows-style separators, matching the paths in
    // every test.
    MemoryFileSystem fs{'\\'};
    MemoryKeyStore keys;
    FakeAutomation automation;
    MemorySettingsStore settings;
    vz::shell::ErrorReporter reporter{ui, "support@x.test"};
    filelist::FileList list;
    FakeProgressBar bar;
    std::string folder = "E:\\Out\\";
    ExportRun run{ExportServices{ui, clock, fs, keys, automation, settings}, reporter, list, bar,
                  [this] { return folder; }};

    Run() {
        // Sharing the journal puts key writes and engine calls in one order, which the journal
        // checks compare.
        keys.journal = &automation.journal;
        fs.addFolder("E:\\Out");
        // onCreate runs for each new instance, so by default every engine writes its PDF when
        // printed.
        automation.onCreate = [this](FakeApp& a) {
            a.onPrintOut = [this](FakeApp& app) { writePdf(app); };
        };
        // Every pass over the messages takes 10 ms of the clock.
        ui.onPass = [this] { clock.now += 0.01; };
    }

    // A missing value yields "<absent>", so a failed comparison shows that the value was never
    // written.
    std::string keyValue(const std::string& name) {
        const auto v = keys.queryValue(platform::RootKey::CurrentUser, Key, name);
        return v ? v->data : std::string("<absent>");
    }
    void writePdf(FakeApp& app) {
        std::string path = keyValue("OutputFile");
        // Values are written with a closing NUL, which is dropped here to get the plain path.
        path.pop_back();  // the closing NUL
        // ++fs.now dates each new file after any file added before it, so the run can tell it from
        // an older output.
        fs.addFile(path, ++fs.now);
        // State 2 is the value that the wait test's "done but no file" row also uses for a
        // finished job.
        app.printJobState = 2;
    }
    void add(std::initializer_list<const char*> paths) {
        for (const char* p : paths) list.add(p);
    }
    void setWaitSeconds(const std::string& value) {
        settings.values["Ombrelyn/Vellumizer/PdfWaitSeconds"] = value;
    }
};
} // namespace

TEST_F(Run, ChecksBeforeTheLoopInTheirOrder) {
    struct Row {
        const char* why;
        bool items;
        const char* folderText;  // nullptr: the folder E:\Out\ exists
        bool visioRunning;
        std::optional<platform::Button> answer;
        std::vector<std::string> messages;
        std::vector<std::string> asked;  // classes asked of the automation
    };
    const std::string question =
        "Visio may be open. It is recommended that you close Visio first.\r\n\r\n"
        "Would you like to proceed anyway?";
    const std::string noFolder = "Folder does not exist. Please select another folder.";
    // The first row has both a missing folder and a running engine, yet only "No files added." is
    // shown, so the list check comes first.
    const Row rows[] = {
        {"empty list comes first: no folder test, no question", false, "Q:\\Missing\\", true,
         std::nullopt, {"No files added."}, {}},
        {"empty folder text", true, "", true, std::nullopt, {noFolder}, {}},
        {"missing folder", true, "Q:\\Missing\\", true, std::nullopt, {noFolder}, {}},
        {"folder text naming a file", true, "E:\\Out\\old.pdf", true, std::nullopt, {noFolder}, {}},
        {"running and No ends silently", true, nullptr, true, platform::Button::No, {question},
         {"Visio.Application"}},
    };
    // Each row gets fresh doubles but shares the fixture's clock and settings, which no row
    // changes.
    for (const auto& r : rows) {
        FakeUi rowUi;
        FakeAutomation rowAutomation;
        MemoryKeyStore rowKeys;
        MemoryFileSystem rowFs{'\\'};
        rowFs.addFolder("E:\\Out");
        // old.pdf exists so that a folder box naming a file is rejected as a folder.
        rowFs.addFile("E:\\Out\\old.pdf");
        filelist::FileList rowList;
        FakeProgressBar rowBar;
        vz::shell::ErrorReporter rowReporter{rowUi, "support@x.test"};
        if (r.items) rowList.add("C:\\Plans\\Floor.vsd");
        if (r.visioRunning) rowAutomation.running = std::make_shared<FakeApp>(9, rowAutomation.journal);
        if (r.answer) rowUi.answers.push_back(*r.answer);
        // A null folderText stands for the folder that exists, so the row reaches the
        // running-engine question.
        const std::string text = r.folderText ? r.folderText : "E:\\Out\\";
        ExportRun rowRun{ExportServices{rowUi, clock, rowFs, rowKeys, rowAutomation, settings},
                         rowReporter, rowList, rowBar, [&] { return text; }};

        rowRun.PushButton2_Click();

        EXPECT_EQ(briefs(rowUi), r.messages) << r.why;
        for (const auto& m : rowUi.messages) {
            EXPECT_FALSE(m.title.has_value()) << r.why;
            // The question is the only message shown with style 4; every other message here uses
            // style 0 and no title.
            EXPECT_EQ(m.style, m.text == question ? 4 : 0) << r.why;
        }
        // Only the row that reaches the question asks the automation anything; the earlier
        // failures return before it.
        EXPECT_EQ(rowAutomation.requestedClasses, r.asked) << r.why;
        // Nothing is started, written, shown on the bar or changed in the pointer, and the run is
        // not left marked as exporting.
        EXPECT_TRUE(rowAutomation.instances.empty()) << r.why;
        EXPECT_TRUE(rowKeys.keys.empty()) << r.why << ": nothing written";
        EXPECT_TRUE(rowBar.history.empty()) << r.why;
        EXPECT_TRUE(rowUi.pointerHistory.empty()) << r.why;
        EXPECT_FALSE(rowRun.exporting()) << r.why;
    }
}

TEST_F(Run, RunningVisioAndYesStillStartsAnInstanceOfItsOwnPerDrawing) {
    // An instance with id 9 acts as the user's own running engine; after Yes, the run must neither
    // print with it nor quit it.
    auto users = std::make_shared<FakeApp>(9, automation.journal);
    automation.running = users;
    ui.answers.push_back(platform::Button::Yes);
    add({"C:\\Plans\\Floor.vsd", "C:\\Plans\\Roof.vsd"});
    run.PushButton2_Click();
    EXPECT_EQ(automation.instances.size(), 2u);
    EXPECT_EQ(users->printOuts, 0);
    EXPECT_FALSE(users->quit);
    EXPECT_EQ(ui.messages.back().text, "Done.");
}

TEST_F(Run, FourDrawingsProgressStepOrderAndDone) {
    // The names test extension handling: an inner dot stays, a trailing dot gives Sketch.pdf, and
    // ".vsd" gives ".pdf".
    add({"C:\\Plans\\Floor.vsd", "D:\\Work\\Plant.Layout.vsdx", "D:\\Work\\Sketch.", "C:\\x\\.vsd"});
    double printedAt = -1;
    std::vector<double> settled;  // seconds from PrintOut to Quit, per drawing
    automation.onCreate = [&](FakeApp& a) {
        a.onPrintOut = [&](FakeApp& app) {
            writePdf(app);
            printedAt = clock.now;
        };
        a.onQuit = [&](FakeApp&) { settled.push_back(clock.now - printedAt); };
    };

    run.PushButton2_Click();

    // Each drawing first sets value k*100/n (1 of 4 gives 25), then the "Processing:" text; after
    // the loop the bar goes back to 0 and "Progress Bar".
    EXPECT_EQ(bar.history,
              (std::vector<std::string>{
                  "value 25", "text Processing: Floor.vsd", "value 50",
                  "text Processing: Plant.Layout.vsdx", "value 75", "text Processing: Sketch.",
                  "value 100", "text Processing: .vsd", "value 0", "text Progress Bar"}));
    EXPECT_EQ(briefs(ui), std::vector<std::string>{"Done."});
    EXPECT_EQ(ui.messages[0].style, 0);
    for (const char* pdf : {"E:\\Out\\Floor.pdf", "E:\\Out\\Plant.Layout.pdf", "E:\\Out\\Sketch.pdf",
                            "E:\\Out\\.pdf"})
        EXPECT_TRUE(fs.hasFile(pdf)) << pdf;
    // 12 bytes: the 11 characters of E:\Out\.pdf plus the closing NUL.
    EXPECT_EQ(keyValue("OutputFile"), std::string("E:\\Out\\.pdf\0", 12)) << "the last drawing's";
    EXPECT_EQ(keyValue("BypassSaveAs"), std::string("1\0", 2));

    // One fresh instance per drawing, quit after its own PDF and the settle second.
    ASSERT_EQ(automation.instances.size(), 4u);
    EXPECT_EQ(automation.live(), 0);
    ASSERT_EQ(settled.size(), 4u);
    // Quit comes one settle second after PrintOut; with 10 ms passes the measured gap falls
    // between 1.0 and 1.1.
    for (double s : settled) {
        EXPECT_GE(s, 1.0);
        EXPECT_LT(s, 1.1);
    }
    const std::vector<std::string> first(automation.journal.begin(), automation.journal.begin() + 11);
    // Per drawing: open, write the key, read the current printer, switch to the PDF writer, print,
    // restore the printer, quit; the next instance is created only after that.
    EXPECT_EQ(first, (std::vector<std::string>{
                         "create 1", "1 Documents.Open C:\\Plans\\Floor.vsd", "key create " + Key,
                         "key set OutputFile", "key set BypassSaveAs", "key close",
                         "1 ActivePrinter?", "1 ActivePrinter=Ombrelyn PDF Writer", "1 PrintOut",
                         "1 ActivePrinter=Office Laser", "1 Quit"}));
    EXPECT_EQ(automation.journal[11], "create 2");

    // Busy from the first drawing to the end, then the default pointer.
    EXPECT_EQ(ui.pointerHistory.front(), 11);
    EXPECT_EQ(ui.pointerHistory.back(), 0);
    EXPECT_EQ(std::count(ui.pointerHistory.begin(), ui.pointerHistory.end(), 0), 1);
    EXPECT_FALSE(run.exporting());
    EXPECT_TRUE(run.drawingsWithoutPdf().empty());
}

TEST_F(Run, FolderWithoutTrailingSeparatorAndAnEditMidRun) {
    // The folder has no trailing separator, and the edit during the first print shows that the run
    // reads the folder again for each drawing.
    folder = "E:\\Out";
    fs.addFolder("F:\\New");
    add({"C:\\Plans\\Floor.vsd", "C:\\Plans\\Roof.vsd", "C:\\Plans\\Cellar.vsd"});
    automation.onCreate = [&](FakeApp& a) {
        a.onPrintOut = [&](FakeApp& app) {
            writePdf(app);
            // app.id 1 is the first instance, so only Floor's PDF uses the old folder.
            if (app.id == 1) folder = "F:\\New\\";  // typed while the first drawing prints
        };
    };
    run.PushButton2_Click();
    EXPECT_TRUE(fs.hasFile("E:\\Out\\Floor.pdf"));
    EXPECT_TRUE(fs.hasFile("F:\\New\\Roof.pdf"));
    EXPECT_TRUE(fs.hasFile("F:\\New\\Cellar.pdf"));
    EXPECT_FALSE(fs.hasFile("E:\\Out\\Roof.pdf"));
    EXPECT_EQ(briefs(ui), std::vector<std::string>{"Done."});
}

TEST_F(Run, FailureInsideOpenIsReportedAtLine144AndCascadesWithoutReprinting) {
    add({"C:\\Plans\\Floor.vsd", "C:\\Plans\\Broken.vsd", "C:\\Plans\\Roof.vsd"});
    automation.onCreate = [&](FakeApp& a) {
        a.onPrintOut = [&](FakeApp& app) { writePdf(app); };
        // Only the second instance fails in Documents.Open; the others print normally.
        if (a.id == 2) a.openFailure = Failure(440, "The file is not a drawing.");
    };
    // An older Broken.pdf dated 5 has to be removed and must not be taken for the new output.
    fs.addFile("E:\\Out\\Broken.pdf", 5);  // an older output of the broken drawing

    run.PushButton2_Click();

    // The print steps after a failed open call an object whose server has quit, so each of the
    // four reports this text.
    const std::string gone = "The remote server machine does not exist or is unavailable";
    EXPECT_EQ(briefs(ui), (std::vector<std::string>{
                              "PushButton2_Click 144: The file is not a drawing.",
                              "PrintPDFByAppAndFilename 112: " + gone,
                              "PrintPDFByAppAndFilename 114: " + gone,
                              "PrintPDFByAppAndFilename 118: " + gone,
                              "PrintPDFByAppAndFilename 122: " + gone,
                              "Done.\r\n\r\nNo PDF was made for 1 of 3 drawings:\r\n"
                              "C:\\Plans\\Broken.vsd"}));
    EXPECT_EQ(ui.messages[0].text, "The file is not a drawing.\r\n" + Location + "at line 144" + Tail);
    EXPECT_EQ(ui.messages[0].title, std::optional<std::string>("Application Error"));
    EXPECT_EQ(ui.messages[0].style, 48);

    // Its steps in order: the open fails (its instance is told to quit), the
    // key is still written, the print steps fail on the stand-in, no wait.
    const auto& j = automation.journal;
    const auto from = std::find(j.begin(), j.end(), "create 2");
    const auto to = std::find(j.begin(), j.end(), "create 3");
    // The journal slice between the second and third create shows that the open failure quits its
    // instance and still writes the key, with no print calls.
    EXPECT_EQ(std::vector<std::string>(from, to),
              (std::vector<std::string>{"create 2", "2 Documents.Open C:\\Plans\\Broken.vsd", "2 Quit",
                                        "key create " + Key, "key set OutputFile",
                                        "key set BypassSaveAs", "key close"}));
    // Floor and Roof each add one settle second; if the broken drawing waited or settled too, the
    // clock would pass 2.5.
    EXPECT_LT(clock.now, 2.5) << "two settle seconds, no wait for the broken drawing";
    // The previous drawing is never printed again into the broken one's path.
    EXPECT_EQ(automation.instances[0]->printOuts, 1);
    EXPECT_FALSE(fs.hasFile("E:\\Out\\Broken.pdf")) << "the older file went and none came";
    // The run went on with the next step and the next drawing.
    EXPECT_TRUE(fs.hasFile("E:\\Out\\Roof.pdf"));
    EXPECT_EQ(automation.instances.size(), 3u);
    EXPECT_EQ(automation.live(), 0) << "the instance of the failed open too";
    EXPECT_EQ(run.drawingsWithoutPdf(), std::vector<std::string>{"C:\\Plans\\Broken.vsd"});
}

TEST_F(Run, FailedOpenOfTheFirstDrawingCascadesWithNoObject) {
    add({"C:\\Plans\\Broken.vsd"});
    // With creation failing there is no object at all, so the print steps report "not set" instead
    // of a lost server.
    automation.createFailure = Failure(429, "ActiveX component can't create object");
    run.PushButton2_Click();
    const std::string notSet = "Object variable or With block variable not set";
    EXPECT_EQ(briefs(ui), (std::vector<std::string>{
                              "PushButton2_Click 144: ActiveX component can't create object",
                              "PrintPDFByAppAndFilename 112: " + notSet,
                              "PrintPDFByAppAndFilename 114: " + notSet,
                              "PrintPDFByAppAndFilename 118: " + notSet,
                              "PrintPDFByAppAndFilename 122: " + notSet,
                              "Done.\r\n\r\nNo PDF was made for 1 of 1 drawings:\r\n"
                              "C:\\Plans\\Broken.vsd"}));
    EXPECT_EQ(bar.history.back(), "text Progress Bar");
}

TEST_F(Run, FiveFailingDrawingsGiveFiveReportsAndTheRunCompletes) {
    add({"C:\\d\\1.vsd", "C:\\d\\2.vsd", "C:\\d\\3.vsd", "C:\\d\\4.vsd", "C:\\d\\5.vsd"});
    automation.onCreate = [&](FakeApp& a) {
        a.onPrintOut = [](FakeApp& app) {
            // State 3 with an error text is a failed job; each drawing gets its own report, tagged
            // 154, naming the drawing and the engine's error.
            app.printJobState = 3;
            app.printJobError = "The drawing holds no pages.";
        };
    };
    run.PushButton2_Click();

    ASSERT_EQ(ui.messages.size(), 6u);
    for (int k = 0; k < 5; ++k) {
        const std::string drawing = "C:\\d\\" + std::to_string(k + 1) + ".vsd";
        EXPECT_EQ(ui.messages[k].text, "No PDF was made of " + drawing +
                                           ": The drawing holds no pages.\r\n" + Location +
                                           "at line 154" + Tail);
    }
    EXPECT_EQ(ui.messages[5].text,
              "Done.\r\n\r\nNo PDF was made for 5 of 5 drawings:\r\nC:\\d\\1.vsd\r\nC:\\d\\2.vsd\r\n"
              "C:\\d\\3.vsd\r\nC:\\d\\4.vsd\r\nC:\\d\\5.vsd");
    EXPECT_EQ(bar.history.back(), "text Progress Bar");
    EXPECT_EQ(automation.live(), 0);
    EXPECT_FALSE(run.exporting());
    // Five failed drawings take under one second in total, so a failed job neither waits for the
    // limit nor gets a settle second.
    EXPECT_LT(clock.now, 1.0) << "a failed job ends the wait at once";
}

TEST_F(Run, TheWaitIsBounded) {
    struct Row {
        const char* why;
        std::string setting;  // PdfWaitSeconds, "" for none
        std::function<void(FakeApp&)> engine;  // what the first drawing's engine does on print
        std::string report;  // the description shown at line 154
        double minSeconds, maxSeconds;  // how long the first drawing's wait took
    };
    const std::string d = "C:\\Plans\\Slow.vsd";
    // Rows: no setting gives 300 seconds, a setting that is not a number falls back to 300, an
    // engine without job members waits until the limit for the file, an ended process is seen at
    // the third read, and "done" without a file waits about three seconds.
    const Row rows[] = {
        {"silent engine, the default limit", "", [](FakeApp& a) { a.printJobState = 1; },
         "No PDF of " + d + " appeared within 300 seconds.", 300, 301},
        {"a configured limit", "5", [](FakeApp& a) { a.printJobState = 1; },
         "No PDF of " + d + " appeared within 5 seconds.", 5, 6},
        {"a bad setting means the default", "soon", [](FakeApp& a) { a.printJobState = 1; },
         "No PDF of " + d + " appeared within 300 seconds.", 300, 301},
        {"an engine without job members", "5", [](FakeApp& a) { a.hasJobMembers = false; },
         "No PDF of " + d + " appeared within 5 seconds.", 5, 6},
        // Heard at the third ask, which comes half a second in at four asks a second.
        {"the engine's process ended", "", [](FakeApp& a) {
             // At four reads a second, the third read comes about half a second in, so this row's
             // wait must stay under 0.6 seconds.
             a.onJobStateRead = [](FakeApp& app) { if (app.jobStateReads == 3) app.ended = true; };
             a.printJobState = 1;
         },
         "The drawing engine ended before the PDF of " + d + " was made.", 0, 0.6},
        {"done but no file", "", [](FakeApp& a) { a.printJobState = 2; },
         "The drawing " + d + " was printed, but no PDF appeared as E:\\Out\\Slow.pdf.", 3, 3.2},
    };
    for (const auto& r : rows) {
        FakeUi rowUi;
        FakeClock rowClock;
        // Starting at 86000 seconds, the 300-second waits pass 86400, where the row's clock wraps
        // to 0; the run must still time the wait correctly.
        rowClock.now = 86000;  // crosses midnight on the longer waits
        rowUi.onPass = [&] { rowClock.now += 0.01; if (rowClock.now >= 86400) rowClock.now -= 86400; };
        MemorySettingsStore rowSettings;
        if (!r.setting.empty()) rowSettings.values["Ombrelyn/Vellumizer/PdfWaitSeconds"] = r.setting;
        FakeAutomation rowAutomation;
        filelist::FileList rowList;
        rowList.add(d);
        rowList.add("C:\\Plans\\Fast.vsd");
        vz::shell::ErrorReporter rowReporter{rowUi, "support@x.test"};
        double waited = -1;
        double printed = 0;
        int asked = 0;  // PrintJobState reads of the first drawing's engine
        rowAutomation.onCreate = [&](FakeApp& a) {
            if (a.id == 1) {
                a.onPrintOut = [&](FakeApp& app) {
                    printed = rowClock.now;
                    r.engine(app);
                    // The counter wraps whatever hook the row's engine set, so it has to be
                    // installed after r.engine runs.
                    app.onJobStateRead = [&asked, inner = app.onJobStateRead](FakeApp& self) {
                        ++asked;
                        if (inner) inner(self);
                    };
                };
            } else {
                // Creating the second instance marks the end of the first drawing's wait; adding
                // 86400 undoes the clock's wrap.
                waited = rowClock.now - printed;  // the next drawing starts
                if (waited < 0) waited += 86400;
                a.onPrintOut = [&](FakeApp&) { fs.addFile("E:\\Out\\Fast.pdf"); };
            }
        };
        // Rows share the fixture's file system, keys and bar; Fast.pdf is erased at the end so the
        // next row starts without it.
        ExportRun rowRun{ExportServices{rowUi, rowClock, fs, keys, rowAutomation, rowSettings},
                         rowReporter, rowList, bar, [] { return std::string("E:\\Out\\"); }};

        rowRun.PushButton2_Click();

        EXPECT_EQ(briefs(rowUi), (std::vector<std::string>{
                                     "PushButton2_Click 154: " + r.report,
                                     "Done.\r\n\r\nNo PDF was made for 1 of 2 drawings:\r\n" + d}))
            << r.why;
        EXPECT_GE(waited, r.minSeconds) << r.why;
        EXPECT_LE(waited, r.maxSeconds) << r.why;
        EXPECT_TRUE(fs.hasFile("E:\\Out\\Fast.pdf")) << r.why << ": the run went on";
        EXPECT_EQ(rowAutomation.live(), 0) << r.why;
        // The poll blocked in slices rather than spinning over the messages.
        EXPECT_GE(rowUi.waited.count(), static_cast<long>(r.minSeconds * 1000 * 0.9)) << r.why;
        // Each ask is a round trip to the engine: a few a second, not one a slice.
        EXPECT_LE(asked, waited * 4 + 2) << r.why;
        fs.entries.erase("E:\\Out\\Fast.pdf");
    }
}

TEST_F(Run, AnOlderFileThatCannotBeRemovedIsNotTakenForTheNewPdf) {
    struct Row {
        const char* why;
        bool engineWrites;
        bool sameSecond;  // the new file gets the old one's date
        std::vector<std::string> messages;
    };
    const std::string out = "E:\\Out\\Floor.pdf";
    const Row rows[] = {
        {"no new file comes: reported, not Done over the old one", false, false,
         {"PushButton2_Click 154: No PDF of C:\\Plans\\Floor.vsd appeared within 5 seconds. The "
          "older file " + out + " could not be removed.",
          "Done.\r\n\r\nNo PDF was made for 1 of 1 drawings:\r\nC:\\Plans\\Floor.vsd"}},
        {"a newer file replaces it", true, false, {"Done."}},
        {"replaced within the same second, the engine says done", true, true, {"Done."}},
    };
    for (const auto& r : rows) {
        // The fixture's run is reused across rows, so the messages and the list are cleared first.
        ui.messages.clear();
        list.clear();
        setWaitSeconds("5");
        fs.addFile(out, 1000);
        // The older file is dated 1000 and cannot be deleted, so its date is all that separates it
        // from a new PDF.
        fs.undeletable = {out};
        add({"C:\\Plans\\Floor.vsd"});
        automation.onCreate = [&](FakeApp& a) {
            a.onPrintOut = [&](FakeApp& app) {
                app.printJobState = 1;
                if (!r.engineWrites) return;
                // In the same-second row the new file keeps date 1000, so only the engine's done
                // state shows that it is new.
                fs.addFile(out, r.sameSecond ? 1000 : 2000);
                app.printJobState = 2;
            };
        };
        run.PushButton2_Click();
        EXPECT_EQ(briefs(ui), r.messages) << r.why;
        EXPECT_EQ(automation.live(), 0) << r.why;
    }
}

TEST_F(Run, ReadOnlyOlderFileIsRemovedBeforeThePrint) {
    // The third argument marks the older file read-only; it must still be gone before PrintOut,
    // and the new file must be dated after 1000.
    fs.addFile("E:\\Out\\Floor.pdf", 1000, true);
    add({"C:\\Plans\\Floor.vsd"});
    bool goneBeforePrint = false;
    automation.onCreate = [&](FakeApp& a) {
        a.onPrintOut = [&](FakeApp& app) {
            goneBeforePrint = !fs.hasFile("E:\\Out\\Floor.pdf");
            writePdf(app);
        };
    };
    run.PushButton2_Click();
    EXPECT_TRUE(goneBeforePrint);
    EXPECT_GT(fs.fileDateTime("E:\\Out\\Floor.pdf"), 1000);
    EXPECT_EQ(briefs(ui), std::vector<std::string>{"Done."});
}

TEST_F(Run, SecondClickAndNewItemsDuringARunChangeNothing) {
    add({"C:\\Plans\\Floor.vsd", "C:\\Plans\\Roof.vsd"});
    int passes = 0;
    bool exportingSeen = false;
    ui.onPass = [&] {
        clock.now += 0.01;
        // On the first message pass the run is already exporting; a second click then returns at
        // once, and an item is added after the count was read.
        if (++passes == 1) {
            exportingSeen = run.exporting();
            run.PushButton2_Click();  // returns at once
            list.add("C:\\Plans\\Late.vsd");
        }
    };
    run.PushButton2_Click();
    EXPECT_TRUE(exportingSeen);
    EXPECT_EQ(automation.instances.size(), 2u) << "the added item lies beyond n";
    EXPECT_EQ(briefs(ui), std::vector<std::string>{"Done."}) << "the second click showed nothing";
    // The progress uses the count read at each drawing: 1 of 2, then 2 of 3.
    EXPECT_EQ(bar.history[0], "value 50");
    EXPECT_EQ(bar.history[2], "value 67");
    EXPECT_FALSE(run.exporting());

    ui.onPass = [&] { clock.now += 0.01; };
    ui.messages.clear();
    run.PushButton2_Click();
    // Two instances from the first run plus three from a later click over all three items.
    EXPECT_EQ(automation.instances.size(), 5u) << "a later click runs again, over all three";
}

TEST_F(Run, ClosingTheWindowMidRunLeavesNoInstance) {
    add({"C:\\Plans\\Floor.vsd", "C:\\Plans\\Roof.vsd"});
    automation.onCreate = [&](FakeApp& a) {
        a.onPrintOut = [&](FakeApp& app) {
            app.printJobState = 1;
            // The first print replaces onPass, so the next message pass throws as if the program
            // were ending.
            ui.onPass = [] { throw platform::ProgramEnding{}; };
        };
    };
    // The exception leaves the handler, yet the started instance has quit and the exporting flag
    // is clear.
    EXPECT_THROW(run.PushButton2_Click(), platform::ProgramEnding);
    ASSERT_EQ(automation.instances.size(), 1u);
    EXPECT_EQ(automation.live(), 0);
    EXPECT_FALSE(run.exporting());
}

TEST_F(Run, FailingQuitIsReportedAtLine158ForEachDrawing) {
    add({"C:\\Plans\\Floor.vsd", "C:\\Plans\\Roof.vsd"});
    automation.onCreate = [&](FakeApp& a) {
        a.onPrintOut = [&](FakeApp& app) { writePdf(app); };
        // A failing Quit is reported, tagged 158, once for each drawing, and the run still ends
        // with "Done.".
        a.quitFailure = Failure(-2147417848, "The object invoked has disconnected from its clients.");
    };
    run.PushButton2_Click();
    EXPECT_EQ(briefs(ui), (std::vector<std::string>{
                              "PushButton2_Click 158: The object invoked has disconnected from its clients.",
                              "PushButton2_Click 158: The object invoked has disconnected from its clients.",
                              "Done."}));
}
