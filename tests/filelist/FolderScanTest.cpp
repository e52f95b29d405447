/*
 * Drives the folder scan behind button 4 and the drop handler against a real temporary tree, with
 * fakes standing in for the prompts, dialogs, settings and pointer. Before each click the fixture
 * queues a reply to the extension prompt and the folder the dialog should return. The fakes hand
 * these out in order and record every prompt, browse, message and pointer change for the tests to
 * compare. The expected lists show the scan's order: a folder's own files first, then its
 * subfolders level by level. Tilde-named owner files and files marked hidden and archive are left
 * out.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "filelist/DragDrop.h"
#include "filelist/FolderScan.h"
#include "filelist/ListRemoval.h"
#include "platform/testing/FakeDialogs.h"
#include "platform/testing/FakeUi.h"
#include "platform/testing/MemorySettingsStore.h"
#include "tests/filelist/TweakedFileSystem.h"
#include "tests/support/TempDir.h"

using namespace vz::filelist;
using vz::platform::testing::FakeDialogs;
using vz::platform::testing::FakeUi;
using vz::platform::testing::MemorySettingsStore;
using vz::testing::TempDir;
using vz::testing::TweakedFileSystem;
namespace stdfs = std::filesystem;

namespace {
const std::string Prompt =
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)";

struct Fill : ::testing::Test {
    TempDir tmp;
    TweakedFileSystem fs;
    FakeUi ui;
    // reporter, settings and env hold references to members declared above them, and members are
    // built in declaration order, so moving these lines above ui, store or fs would hand them
    // unbuilt objects.
    vz::shell::ErrorReporter reporter{ui, "support@x.test"};
    FakeDialogs dialogs;
    MemorySettingsStore store;
    vz::shell::Settings settings{store};
    FolderScanEnv env{ui, fs, reporter};
    FileList list;
    using Names = std::vector<std::string>;

    // The tree most tests scan: files of several kinds on three levels.
    void makeTree() {
        // Thirteen files spread over R, R/A, R/A/C and R/B; several expected lists below are
        // checked against this exact tree, so adding a name here changes them.
        for (const char* f : {"R/a.vsd", "R/b.VSD", "R/c.vsdx", "R/~$a.vsd", "R/.hidden.vsd", "R/h2.vsd",
                              "R/h34.vsd", "R/h38.vsd", "R/noext", "R/A/d.vsd", "R/A/C/f.vsd", "R/B/e.vsd",
                              "R/B/e.txt"})
            tmp.write(f);
        // Attribute values are pinned on three otherwise ordinary files; of these, only h34.vsd is
        // dropped by the scans below, and the other two stay listed.
        fs.setAttributes(tmp / "R/h2.vsd", 2);
        fs.setAttributes(tmp / "R/h34.vsd", 34);
        fs.setAttributes(tmp / "R/h38.vsd", 38);
    }
    // Queues one prompt reply and one dialog answer, then clicks; an empty folder name makes the
    // dialog return an empty string, which the scan takes as a cancel.
    void scan(const std::string& extension, const std::string& folder = "R") {
        ui.inputReplies.push_back(extension);
        dialogs.folders.push_back(folder.empty() ? "" : tmp / folder);
        PushButton4_Click(list, dialogs, settings, env);
    }
    // List items relative to tmp.
    Names items() const {
        Names v;
        // FileList is indexed from 1 to count().
        for (int i = 1; i <= list.count(); ++i) {
            const std::string& t = list.text(i);
            // rfind from position 0 is a starts-with test, so entries under tmp lose that prefix
            // and the separator after it; entries outside tmp, such as kept or a missing path,
            // stay whole.
            v.push_back(t.rfind(tmp.path(), 0) == 0 ? t.substr(tmp.path().size() + 1) : t);
        }
        return v;
    }
    std::string setting(const char* key) {
        // Reads back from the memory store and returns <unset> when the key was never written.
        return store.read("Ombrelyn", "Vellumizer", key, "<unset>");
    }
};
} // namespace

TEST_F(Fill, FolderScanAddsMatchingFilesFolderByFolder) {
    makeTree();
    list.add("kept");
    // b.VSD matches despite its case while c.vsdx does not, and the found files follow the entry
    // already in the list: R, then R/A and R/B, then R/A/C.
    scan("vsd");
    // ".hidden.vsd" is hidden and archive (34) like h34.vsd; "~" names are owner files.
    EXPECT_EQ(items(), (Names{"kept", "R/a.vsd", "R/b.VSD", "R/h2.vsd", "R/h38.vsd", "R/A/d.vsd", "R/B/e.vsd",
                              "R/A/C/f.vsd"}));
    ASSERT_EQ(ui.prompts.size(), 1u);
    EXPECT_EQ(ui.prompts[0].prompt, Prompt);
    EXPECT_EQ(ui.prompts[0].defaultText, "vsd");
    EXPECT_EQ(ui.prompts[0].title, std::nullopt);
    EXPECT_EQ(dialogs.browses[0], (std::pair<std::string, std::string>{"Please select folder:", ""}));
    EXPECT_EQ(setting("Extension"), "vsd");
    EXPECT_EQ(setting("LastFolder"), tmp / "R");
    // The busy pointer 11 is set for the scan and reset to 0 at its end.
    EXPECT_EQ(ui.pointerHistory, (std::vector<int>{11, 0}));
    EXPECT_TRUE(ui.messages.empty());

    scan("vsd");  // proposes what was typed and chosen last; lists the files again
    EXPECT_EQ(dialogs.browses[1].second, tmp / "R");
    // Seven more after the first eight: a repeated scan does not skip files already listed.
    EXPECT_EQ(list.count(), 15);
}

TEST_F(Fill, TheExtensionIsUsedExactlyAsTyped) {
    makeTree();
    scan("*");
    // With * every extension, and names with none, are listed; tilde names, h34.vsd and
    // .hidden.vsd still are not.
    EXPECT_EQ(items(), (Names{"R/a.vsd", "R/b.VSD", "R/c.vsdx", "R/h2.vsd", "R/h38.vsd", "R/noext", "R/A/d.vsd",
                              "R/B/e.txt", "R/B/e.vsd", "R/A/C/f.vsd"}));
    list.clear();
    scan(".vsd");
    EXPECT_EQ(list.count(), 0) << "\"*..vsd\" matches no ordinary name";
    // The typed text is saved even though it matched nothing, and this second prompt offered the
    // text saved by the first scan.
    EXPECT_EQ(setting("Extension"), ".vsd");
    EXPECT_EQ(ui.prompts[1].defaultText, "*");
}

TEST_F(Fill, CancellingEndsTheScanWithoutAMessage) {
    makeTree();
    ui.inputReplies.push_back("");  // the prompt
    PushButton4_Click(list, dialogs, settings, env);
    // An empty reply ends the scan before anything is saved and before the folder dialog opens.
    EXPECT_EQ(setting("Extension"), "<unset>");
    EXPECT_TRUE(dialogs.browses.empty());
    scan("txt", "");  // the folder dialog
    // The extension is saved before the folder dialog is shown, so cancelling the dialog keeps it
    // but saves no folder.
    EXPECT_EQ(setting("Extension"), "txt");
    EXPECT_EQ(setting("LastFolder"), "<unset>");
    EXPECT_EQ(list.count(), 0);
    // Neither cancel touches the pointer.
    EXPECT_TRUE(ui.pointerHistory.empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Fill, RemovalAndClearingWaitForTheScan) {
    makeTree();
    list.add("kept");
    list.select(1);
    int tries = 0;
    // onPass runs while the scan is under way; each pass tries a delete key, a double-click and a
    // clear, all of which the busy state turns away.
    ui.onPass = [&] {
        ++tries;
        ListView1_KeyDown(list, ui, 46, 0);
        ListView1_DblClick(list, ui);
        PushButton5_Click(list, reporter);
    };
    scan("vsd");
    EXPECT_GT(tries, 0);
    // kept is still first with the seven matching files after it, so none of the attempts removed
    // anything.
    EXPECT_EQ(list.text(1), "kept");
    EXPECT_EQ(list.count(), 8);
    ui.onPass = nullptr;
    PushButton5_Click(list, reporter);
    EXPECT_EQ(list.count(), 0) << "the pointer is back to default";
}

TEST_F(Fill, FailedStepsAreReportedAndTheScanEndsNormally) {
    makeTree();
    // Every settings write fails; the scan reports the failed saves as two messages, still lists
    // the files and still resets the pointer.
    store.failWrites = true;
    scan("vsd");
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_NE(ui.messages[0].text.find("\r\nin VellumExport2021/08/31.Form1.PushButton4_Click at line 100\r\r"), std::string::npos);
    EXPECT_NE(ui.messages[1].text.find("\r\nin VellumExport2021/08/31.Form1.PushButton4_Click at line 333\r\r"), std::string::npos);
    // Seven, not eight, because this test adds no entry first.
    EXPECT_EQ(list.count(), 7);
    EXPECT_EQ(ui.pointer, 0);
}

TEST_F(Fill, ALinkCycleListsEachFileOnce) {
    tmp.write("R/a.vsd");
    tmp.write("R/A/b.vsd");
    // up leads back to R and sameAsA to R/A, so following links blindly would revisit both trees.
    stdfs::create_directory_symlink("..", tmp / "R/A/up");
    stdfs::create_directory_symlink("A", tmp / "R/sameAsA");
    scan("vsd");
    EXPECT_EQ(items(), (Names{"R/a.vsd", "R/A/b.vsd"}));
}

TEST_F(Fill, DragOverRefusesAnythingButAFileList) {
    // A drag that is not a file list gets effect 0; a file list gets the offered effect back
    // unchanged.
    EXPECT_EQ(ListView1_OLEDragOver(DroppedFiles({}, false), 1), 0);
    EXPECT_EQ(ListView1_OLEDragOver(DroppedFiles({"/x"}), 1), 1);
    EXPECT_EQ(ListView1_OLEDragOver(DroppedFiles({"/x"}), 3), 3);
}

TEST_F(Fill, DropAddsFilesAsDeliveredAndScansFoldersInTheSourcesOrder) {
    makeTree();
    tmp.write("S/s.pdf");
    tmp.write("S/~lock");
    const std::string loose = tmp.write("loose/~$owner.vsd");
    // Loose files and missing paths are added exactly as given, even with a tilde name, while each
    // folder is scanned for all files in the order the sources arrive.
    ListView1_OLEDragDrop(DroppedFiles({loose, tmp / "S", "/no/such//file.vsd", tmp / "R"}), list, env);
    // R reads as in the * scan and S loses ~lock, so folder contents follow the scan's exclusions
    // while loose files do not.
    EXPECT_EQ(items(), (Names{"loose/~$owner.vsd", "S/s.pdf", "/no/such//file.vsd", "R/a.vsd", "R/b.VSD",
                              "R/c.vsdx", "R/h2.vsd", "R/h38.vsd", "R/noext", "R/A/d.vsd", "R/B/e.txt",
                              "R/B/e.vsd", "R/A/C/f.vsd"}));
    EXPECT_TRUE(ui.pointerHistory.empty()) << "a drop neither sets nor reads the busy state";
    EXPECT_TRUE(ui.messages.empty());

    list.clear();
    // A trailing separator on a folder still yields S/s.pdf, with no doubled separator.
    ListView1_OLEDragDrop(DroppedFiles({tmp / "R/B", tmp / "S/"}), list, env);
    EXPECT_EQ(items(), (Names{"R/B/e.txt", "R/B/e.vsd", "S/s.pdf"}));
}
