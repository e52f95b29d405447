/*
 * Tests the Add File(s) button handler and the path that adds files named on the command line.
 * PushButton1_Click opens a file dialog through FakeDialogs with fixed settings, splits what the
 * dialog returns, and appends full paths after any entries already in the list. A dialog failure
 * is shown either as its own hint message or through the ErrorReporter. AddCommandLineFiles joins
 * relative arguments to a given current folder with the given separator.
 */
#include <gtest/gtest.h>

#include "filelist/AddFiles.h"
#include "platform/testing/FakeDialogs.h"
#include "platform/testing/FakeUi.h"

using namespace vz::filelist;
using vz::Failure;
using vz::platform::testing::FakeDialogs;
using vz::platform::testing::FakeUi;

namespace {
struct AddFiles : ::testing::Test {
    FakeUi ui;
    vz::shell::ErrorReporter reporter{ui, "support@x.test"};
    FakeDialogs dialogs;
    FileList list;

    // FileList indexes run from 1 to count().
    std::vector<std::string> items() const {
        std::vector<std::string> v;
        for (int i = 1; i <= list.count(); ++i) v.push_back(list.text(i));
        return v;
    }
};

// Builds a multi-selection result the way the dialog returns one: pieces joined by NUL with none
// at the end, so sel({"/p", "a.vsd"}) is /p, NUL, a.vsd.
std::string sel(std::initializer_list<std::string> pieces) {
    std::string s;
    bool first = true;
    for (const auto& p : pieces) {
        if (!first) s += '\0';
        s += p;
        first = false;
    }
    return s;
}
} // namespace

TEST_F(AddFiles, OpensTheDialogWithItsFixedSettings) {
    PushButton1_Click(list, dialogs, '/', reporter);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const auto& r = dialogs.requests[0];
    EXPECT_EQ(r.fileName, "");
    // The flag value, title, filter and buffer size are passed exactly, and the initial file name
    // is empty.
    EXPECT_EQ(r.flags, 2621953u);
    EXPECT_EQ(r.title, "Add File(s) - Use Ctrl & Shift to select multiple files");
    EXPECT_EQ(r.filter, "Visio Files (*.vs*)|*.vs*");
    EXPECT_EQ(r.bufferSize, 30000u);
}

// A result without NUL is one file added as it stands; with NULs the first piece is the folder and
// each later piece is joined to it with one separator, none added when the folder already ends in
// one. Dialog order is kept and an empty name still yields an entry.
TEST_F(AddFiles, AppendsWhatTheDialogReturns) {
    struct Row {
        const char* why;
        char sep;
        std::string selection;
        std::vector<std::string> added;
    } rows[] = {
        {"cancel", '\\', "", {}},
        {"one file, as returned", '\\', "C:\\Plans\\\\Floor.vsd", {"C:\\Plans\\\\Floor.vsd"}},
        {"one typed name that does not exist", '/', "/nowhere/x.vsd", {"/nowhere/x.vsd"}},
        {"five files in the dialog's order", '\\', sel({"C:\\Plans", "e.vsd", "a.vsd", "d.vsd", "b.vsd", "c.vsd"}),
         {"C:\\Plans\\e.vsd", "C:\\Plans\\a.vsd", "C:\\Plans\\d.vsd", "C:\\Plans\\b.vsd", "C:\\Plans\\c.vsd"}},
        {"drive root", '\\', sel({"C:\\", "a.vsd", "b.vsd"}), {"C:\\a.vsd", "C:\\b.vsd"}},
        {"network share", '\\', sel({"\\\\srv\\share", "a.vsd"}), {"\\\\srv\\share\\a.vsd"}},
        {"POSIX folder", '/', sel({"/home/u/Plans", "a.vsd", "b.vsd"}),
         {"/home/u/Plans/a.vsd", "/home/u/Plans/b.vsd"}},
        {"POSIX root", '/', sel({"/", "a.vsd"}), {"/a.vsd"}},
        {"empty pieces are kept", '/', sel({"/p", "", "a.vsd"}), {"/p/", "/p/a.vsd"}},
    };
    for (const auto& r : rows) {
        list.clear();
        // The existing entry shows that new ones are appended, not substituted.
        list.add("already");
        dialogs.selection = r.selection;
        PushButton1_Click(list, dialogs, r.sep, reporter);
        auto expected = r.added;
        expected.insert(expected.begin(), "already");
        EXPECT_EQ(items(), expected) << r.why;
    }
    // No row, cancel included, shows a message.
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(AddFiles, TooLongASelectionShowsTheTooManyFilesMessageAndAddsNothing) {
    // This failure code gets its own hint with style 0 and no title instead of the generic report,
    // and the list stays empty.
    dialogs.openFailure = Failure(20476, "The FileName buffer is too small to store the selected file name(s)");
    PushButton1_Click(list, dialogs, '/', reporter);
    EXPECT_EQ(list.count(), 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");
    EXPECT_EQ(ui.messages[0].style, 0);
    EXPECT_EQ(ui.messages[0].title, std::nullopt);
}

TEST_F(AddFiles, OtherDialogFailuresAreReportedAtLine108) {
    // Any other dialog failure, even one worded as a cancel, goes through the reporter titled
    // Application Error and tagged 108.
    dialogs.openFailure = Failure(32755, "Cancel was selected.");
    PushButton1_Click(list, dialogs, '/', reporter);
    EXPECT_EQ(list.count(), 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, std::optional<std::string>("Application Error"));
    EXPECT_EQ(ui.messages[0].text.rfind("Cancel was selected.\r\nin VellumExport2021/08/31.Form1.PushButton1_Click at line 108", 0), 0u);
}

// Files named on the command line land as the dialog would add them: a full
// path as given, a relative one joined to the current folder.
TEST_F(AddFiles, CommandLineFilesAreAddedAsIfPickedInTheDialog) {
    // Full paths stay as given; relative ones lose leading ./ pieces and are joined to the folder,
    // with doubled separators from the join cleaned. Empty arguments are skipped and dash-prefixed
    // names are taken as files.
    struct Row {
        const char* why;
        std::string currentFolder;
        std::vector<std::string> given;
        std::vector<std::string> added;
    } rows[] = {
        {"none", "/home/u", {}, {}},
        {"full paths as given, in order", "/home/u", {"/p/b.vsd", "/p/a.vsdx"}, {"/p/b.vsd", "/p/a.vsdx"}},
        {"a full path keeps its doubled separators, like the dialog's one file", "/home/u",
         {"/p//Floor.vsd"}, {"/p//Floor.vsd"}},
        {"relative to the current folder", "/home/u", {"a.vsd", "Plans/b.vdx"},
         {"/home/u/a.vsd", "/home/u/Plans/b.vdx"}},
        {"the current folder is the root", "/", {"a.vsd"}, {"/a.vsd"}},
        {"a leading ./ dropped", "/home/u", {"./a.vsd", "././b.vsd"}, {"/home/u/a.vsd", "/home/u/b.vsd"}},
        {"the join's doubled separators cleaned", "/home/u/", {"Plans//c.vsd"}, {"/home/u/Plans/c.vsd"}},
        {"names that look like options are files", "/home/u", {"-x.vsd"}, {"/home/u/-x.vsd"}},
        {"empty arguments skipped", "/home/u", {"", "a.vsd"}, {"/home/u/a.vsd"}},
        {"names kept byte for byte", "/home/u", {"Übersicht – 2.vsdx"}, {"/home/u/Übersicht – 2.vsdx"}},
    };
    for (const auto& r : rows) {
        list.clear();
        list.add("already");
        AddCommandLineFiles(list, r.given, r.currentFolder, '/');
        auto expected = r.added;
        expected.insert(expected.begin(), "already");
        EXPECT_EQ(items(), expected) << r.why;
    }
}
