// The main window's logic: start-up order, output folder, pointer feedback,
// help, and the sample files with their cipher.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "app/Samples.h"
#include "shell/Settings.h"
#include "tests/app/AppDoubles.h"

using namespace vz;
using vz::apptest::FormRig;

namespace {

// The same text the bound check shows; tests compare it with the journal's "message" entry.
const std::string VisioMissing =
    "Visio is not installed on this computer. You need to have it installed to use this software without error.";

// Builds the program folder layout in the memory file system under the folder given to Form1; the
// skin file and the pointer image are added only on request, and start-up skips the skin and
// pointer steps when they are missing.
void withProgramFiles(FormRig& r, bool skin, bool hand, std::vector<std::string> samples) {
    for (const char* folder : {"/opt/vz", "/opt/vz/Samples", "/opt/vz/x"}) r.fs.addFolder(folder);
    if (skin) r.fs.addFile("/opt/vz/x/o.cjs");
    if (hand) r.fs.addFile("/opt/vz/HAND-M.CUR");
    for (auto& s : samples) r.fs.addFile("/opt/vz/Samples/" + s);
}

// Replaces the form's two install checks with lambdas that journal their call; when the engine is
// absent, the check shows its message through the fake UI, which journals it, and returns false,
// which makes Form_Load return false.
void bindChecks(FormRig& r, bool visioPresent) {
    r.form.handlers.CheckVisioInstalled = [&r, visioPresent] {
        r.journal.push_back("check visio");
        if (!visioPresent) r.ui.messageBox(VisioMissing, platform::style::OkOnly);
        return visioPresent;
    };
    r.form.handlers.CheckPdfWriterInstalled = [&r] { r.journal.push_back("check pdf writer"); };
}

} // namespace

TEST(StartUp, EmptyStoreRunsEveryStepInOrder) {
    FormRig r;
    withProgramFiles(r, true, true, {"a.vdx", "b.vsdx"});
    bindChecks(r, true);
    // The clock value is used once as the random seed, as random.seeds confirms below.
    r.clock.now = 3600.5;
    r.random.values = {0.06};  // n = 7: the home page is visited

    EXPECT_TRUE(r.form.Form_Load());

    // The order matters: background and skin come before the caption, the home page opens after
    // the pointer image, Snapshot is written before the list column is set up, and the install
    // checks run last.
    const apptest::Journal expected{
        "button-face background", "skin 2 /opt/vz/x/o.cjs ''", "skin 1 = 5", "skin 5 = true",
        "skin 10 = true", "skin 3 42", "caption Vellumizer", "icon", "title Vellumizer",
        "pointer image /opt/vz/HAND-M.CUR", "open https://home.example/", "write Snapshot",
        "column ' Visio File(s)'", "column width 7000", "write Location", "check visio",
        "check pdf writer"};
    EXPECT_EQ(r.journal, expected);
    EXPECT_EQ(r.random.seeds, std::vector<double>{3600.5});
    // The fake shell's desktop folder with a separator appended; Location holds the same value.
    EXPECT_EQ(r.form.text1(), "/home/ann/Desktop/");
    EXPECT_EQ(r.setting("Location"), "/home/ann/Desktop/");
    // Snapshot is stored enciphered with CipherKey; deciphered, it is the sample paths joined by
    // '|', in the order a.vdx, b.vsdx.
    EXPECT_EQ(app::ShiftDecipher(r.setting("Snapshot"), app::CipherKey),
              "/opt/vz/Samples/a.vdx|/opt/vz/Samples/b.vsdx");
    EXPECT_EQ(r.form.appTitle(), "Vellumizer");
    EXPECT_TRUE(r.ui.messages.empty());
}

TEST(StartUp, VisioMissingEndsWithItsMessageAfterTheOtherSteps) {
    FormRig r;
    withProgramFiles(r, false, false, {});  // empty sample folder: recorded twice
    bindChecks(r, false);
    r.random.values = {0.5};

    EXPECT_FALSE(r.form.Form_Load()) << "the window must never show";

    const apptest::Journal expected{"caption Vellumizer", "icon", "title Vellumizer", "write Snapshot",
                                    "write Snapshot", "column ' Visio File(s)'", "column width 7000",
                                    "write Location", "check visio", "message " + VisioMissing};
    EXPECT_EQ(r.journal, expected) << "no skin call without the skin file, no home page unless n = 7";
    // With no samples, the stored Snapshot is empty rather than absent.
    EXPECT_EQ(r.setting("Snapshot"), "");
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_EQ(r.ui.messages[0].style, 0);
    EXPECT_FALSE(r.ui.messages[0].title) << "carries the application title";
}

TEST(StartUp, OutputFolderFromStoreOrDefault) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::string desktop, home, text1;
        int locationWrites;
    };
    // A stored folder is kept as it is. A stored empty text gives no write, because FakeFormView
    // raises no change for empty text. With nothing stored, the desktop is used, or the home
    // folder when the desktop is empty, each with a separator appended.
    const Case cases[] = {
        {"stored folder kept", "/srv/out/", "/home/ann/Desktop", "/home/ann", "/srv/out/", 1},
        {"stored empty text stays empty", "", "/home/ann/Desktop", "/home/ann", "", 0},
        {"desktop plus separator", std::nullopt, "/home/ann/Schreibtisch", "/home/ann", "/home/ann/Schreibtisch/", 1},
        {"no desktop: home folder", std::nullopt, "", "/home/ann", "/home/ann/", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormRig r;
        r.shell.desktop = c.desktop;
        r.shell.home = c.home;
        r.settings.values["Ombrelyn/Vellumizer/Snapshot"] = "x";
        if (c.stored) r.settings.values["Ombrelyn/Vellumizer/Location"] = *c.stored;
        r.form.Form_Load();
        EXPECT_EQ(r.form.text1(), c.text1);
        EXPECT_EQ(std::count(r.journal.begin(), r.journal.end(), "write Location"), c.locationWrites);
    }
}

// failReads makes each settings read throw; each failed step is shown as an "Application Error"
// message and start-up goes on, so the PDF writer check still runs and Form_Load returns true.
TEST(StartUp, FailingStepIsReportedWithItsLineAndTheRestRuns) {
    FormRig r;
    r.settings.failReads = true;  // Snapshot (110, 126) and Location (132) reads fail
    bool pdfChecked = false;
    r.form.handlers.CheckPdfWriterInstalled = [&] { pdfChecked = true; };
    EXPECT_TRUE(r.form.Form_Load());
    std::vector<std::string> lines;
    for (const auto& m : r.ui.messages) {
        EXPECT_EQ(m.title, std::string("Application Error"));
        // Takes the three characters after "at line ", which is 8 characters long, so it reads
        // only three-digit line numbers such as 110.
        lines.push_back(m.text.substr(m.text.find("at line ") + 8, 3));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"110", "126", "132"}));
    EXPECT_TRUE(pdfChecked);
}

TEST(ErrorReport, EachHandlerIsReportedAtItsOwnLocation) {
    struct Case {
        const char* handler;
        void (*run)(FormRig&);
        bool failFirstBox;     // the help note is the only thing PushButton3_Click can fail at
        std::string location;  // between the description and the support text
    };
    const Case cases[] = {
        {"Form_Load", [](FormRig& r) { r.form.Form_Load(); }, false,
         "in VellumExport2021/08/31.Form1.Form_Load at line 110"},
        {"PushButton3_Click", [](FormRig& r) { r.form.PushButton3_Click(); }, true,
         "in VellumExport2021/08/31.Form1.PushButton3_Click at line 100"},
        {"PushButton6_Click", [](FormRig& r) { r.form.PushButton6_Click(); }, false,
         "in VellumExport2021/08/31.Form1.PushButton6_Click at line 100"},
        {"PushButton7_Click", [](FormRig& r) { r.form.PushButton7_Click(); }, false,
         "in VellumExport2021/08/31.Form1.PushButton7_Click at line 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        FormRig r;
        r.settings.failReads = true;
        bool failed = false;
        if (c.failFirstBox)
            r.ui.onMessage = [&failed](const platform::testing::ShownMessage&) {
                // Only the first message box throws: std::exchange returns the old false once and
                // sets failed, so the error report that follows is shown normally.
                if (!std::exchange(failed, true)) throw Failure(5, "Invalid procedure call or argument");
            };
        c.run(r);
        // The report is recognised as the message with style 48, which sets it apart from the help
        // note and the sample question.
        const auto report = std::find_if(r.ui.messages.begin(), r.ui.messages.end(),
                                         [](const auto& m) { return m.style == 48; });
        ASSERT_NE(report, r.ui.messages.end());
        // The location starts after the first "\r\n" (the +2 skips it) and ends at the first
        // "\r\r".
        const auto from = report->text.find("\r\n") + 2;
        EXPECT_EQ(report->text.substr(from, report->text.find("\r\r") - from), c.location);
    }
}

TEST(AppTitle, CutsTheLastWordOnlyWhenThereIsOne) {
    // A single word has no last word to cut and comes back whole; three words lose the last one.
    EXPECT_EQ(app::AppTitleFor("Vellumizer"), "Vellumizer");
    EXPECT_EQ(app::AppTitleFor("Ombrelyn Vellumizer Pro"), "Ombrelyn Vellumizer");
    EXPECT_EQ(app::AppTitleFor("Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota"), "Alpha Beta Gamma Delta Epsilon Zeta Eta");
}

TEST(OutputFolder, EveryChangeOfText1WritesLocationOnce) {
    FormRig r;
    // Each value differs from the one before, so each call raises one change and one Location
    // write.
    for (const char* typed : {"E", "E:", "E:/"}) r.view.setText1(typed);
    EXPECT_EQ(r.settings.writes,
              (std::vector<std::pair<std::string, std::string>>{{"Location", "E"}, {"Location", "E:"}, {"Location", "E:/"}}));
    r.settings.failWrites = true;
    EXPECT_NO_THROW(r.view.setText1("F")) << "a failed write must not escape the change handler";
    // The change still reaches the form and no message is shown, so the failed write is dropped
    // silently.
    EXPECT_EQ(r.form.text1(), "F");
    EXPECT_TRUE(r.ui.messages.empty());
}

TEST(OutputFolder, BrowseButton) {
    struct Case {
        const char* name;
        std::string chosen;
        std::string text1, location, lastFolderDot;
    };
    // A chosen folder gets a trailing separator in Text1 and Location but is kept bare in
    // LastFolderDot; the root already ends in one and stays "/"; an empty choice stands for
    // cancel.
    const Case cases[] = {
        {"separator appended", "/data/Reports", "/data/Reports/", "/data/Reports/", "/data/Reports"},
        {"root kept as it is", "/", "/", "/", "/"},
        {"cancel changes nothing", "", "/before/", "/before/", "/last"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormRig r;
        // Seeds the folder the dialog starts in; the typed text is not used for that.
        r.settings.values["Ombrelyn/Vellumizer/LastFolderDot"] = "/last";
        // Writes Location "/before/", which the cancel case expects to find unchanged.
        r.view.setText1("/before/");
        r.dialogs.folders = {c.chosen};
        r.form.PushButton7_Click();
        ASSERT_EQ(r.dialogs.browses.size(), 1u);
        EXPECT_EQ(r.dialogs.browses[0], (std::pair<std::string, std::string>{"Please select folder:", "/last"}));
        EXPECT_EQ(r.form.text1(), c.text1);
        EXPECT_EQ(r.setting("Location"), c.location);
        EXPECT_EQ(r.setting("LastFolderDot"), c.lastFolderDot);
        EXPECT_TRUE(r.ui.messages.empty());
    }
}

TEST(OutputFolder, BrowseStartsWhereTheLastChoiceWasNotAtTheTypedText) {
    FormRig r;
    // The dialog fake answers in order: first a folder, then an empty answer, which is a cancel.
    r.dialogs.folders = {"/a/chosen", ""};
    r.form.PushButton7_Click();
    r.view.setText1("/typed/elsewhere/");
    r.form.PushButton7_Click();
    ASSERT_EQ(r.dialogs.browses.size(), 2u);
    EXPECT_EQ(r.dialogs.browses[0].second, "") << "first use ever";
    EXPECT_EQ(r.dialogs.browses[1].second, "/a/chosen");
}

TEST(Help, ShowsThePlainNote) {
    FormRig r;
    r.form.PushButton3_Click();
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_EQ(r.ui.messages[0].text, "Anti-virus programs can interfere with exporting to PDF.");
    EXPECT_EQ(r.ui.messages[0].style, 0);
    EXPECT_FALSE(r.ui.messages[0].title);
}

TEST(PointerFeedback, ButtonsCustomBackgroundDefaultNeverOverBusy) {
    struct Case {
        int before;
        bool overButton;
        int after;
    };
    // Over a button, 0 and 1 become 99; over the background, 99 becomes 0; and 11 is left as it is
    // in both places.
    const Case cases[] = {{0, true, 99}, {11, true, 11}, {99, false, 0}, {11, false, 11}, {1, true, 99}};
    for (const auto& c : cases) {
        FormRig r;
        r.ui.pointer = c.before;
        if (c.overButton)
            r.form.Button_MouseMove();
        else
            r.form.Background_MouseMove();
        EXPECT_EQ(r.ui.pointer, c.after) << "from " << c.before << (c.overButton ? " over a button" : " over the background");
    }
}

// Form_Load records the sample folder's contents; later presses add only those recorded files that
// still exist.
TEST(SampleFiles, AddedOnceOverTwoPressesAndTheQuestionComesEachTime) {
    FormRig r;
    withProgramFiles(r, false, false, {"Flow.vdx", "Plan.vdx", "Net.vsdx"});
    r.form.Form_Load();
    r.fs.entries.erase("/opt/vz/Samples/Plan.vdx");          // deleted since: skipped
    r.fs.addFile("/opt/vz/Samples/Late.vdx");                // added since: never loaded
    r.list.add("/OPT/VZ/SAMPLES/FLOW.VDX");                  // differs in case only
    r.ui.answers = {platform::Button::No, platform::Button::Yes};
    // Clears the start-up messages so only the two presses' questions are counted.
    r.ui.messages.clear();

    r.form.PushButton6_Click();
    r.form.PushButton6_Click();

    // Three entries: the upper-case path added by hand, then Flow and Net from the first press.
    // The hand entry did not stop Flow, so the match is case-sensitive, and the second press adds
    // nothing because both files are already listed.
    ASSERT_EQ(r.list.count(), 3);
    EXPECT_EQ(r.list.text(2), "/opt/vz/Samples/Flow.vdx");
    EXPECT_EQ(r.list.text(3), "/opt/vz/Samples/Net.vsdx");
    ASSERT_EQ(r.ui.messages.size(), 2u);
    for (const auto& m : r.ui.messages) {
        EXPECT_EQ(m.text, std::string(app::SampleFolderQuestion));
        EXPECT_EQ(m.style, 4);
        EXPECT_FALSE(m.title);
    }
    // Answers are taken in order, No for the first press and Yes for the second, so the folder is
    // opened once, with a trailing separator.
    EXPECT_EQ(r.shell.opened, std::vector<std::string>{"/opt/vz/Samples/"}) << "opened on Yes only";
}

// When a settings read fails, the press ends in the error report alone, without asking to open the
// folder.
TEST(SampleFiles, FailureIsReportedOnLine100AndNoQuestionFollows) {
    FormRig r;
    r.settings.failReads = true;
    r.form.PushButton6_Click();
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_NE(r.ui.messages[0].text.find("PushButton6_Click at line 100"), std::string::npos);
}

TEST(Cipher, EveryCodeRoundTripsWithAnyKey) {
    std::string all;
    // Every code from 1 to 255; the last key holds all of them, so every possible key character is
    // used.
    for (int c = 1; c <= 255; ++c) all += static_cast<char>(c);
    for (const std::string& key : {std::string("brindlet"), std::string("a"), std::string("\xff\x01\x80"), all}) {
        const std::string enciphered = app::ShiftEncipher(all, key);
        EXPECT_EQ(enciphered.find('\0'), std::string::npos) << "codes stay within 1..255";
        EXPECT_EQ(app::ShiftDecipher(enciphered, key), all);
    }
    EXPECT_EQ(app::ShiftEncipher("\xc8", "d"), "-") << "200 + 100 wraps to 45";
    EXPECT_EQ(app::ShiftDecipher("-", "d"), "\xc8");
    // Multi-byte UTF-8 characters, spaces and the '|' separator must survive the round trip with
    // the real key.
    const std::string path = "/home/zoë/Проекты/Plan.vsdx|/tmp/a b.vdx";
    EXPECT_EQ(app::ShiftDecipher(app::ShiftEncipher(path, app::CipherKey), app::CipherKey), path);
}

TEST(Cipher, ProcessesPendingMessagesOncePerCharacter) {
    platform::testing::FakeUi ui;
    // With a UI passed, ShiftEncipher lets pending messages run once per character: six passes for
    // six characters.
    app::ShiftEncipher("abcdef", app::CipherKey, &ui);
    EXPECT_EQ(ui.passes, 6);
}
