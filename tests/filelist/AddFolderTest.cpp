/*
 * Tests the breadth-first folder scan behind adding a folder, and the helpers for names, file
 * listing, file checks and folder browsing. Scan runs GetSubDirectories2016 over a real temporary
 * tree through TweakedFileSystem. That double passes calls to the POSIX file system but lets a
 * test pin attributes, path and name limits, failures and a hook run before each walk, and it
 * counts walks per folder. Failures inside the walk drop or keep folders without a message, while
 * folder failures outside it reach the ErrorReporter.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "filelist/AddFolder.h"
#include "platform/testing/FakeDialogs.h"
#include "platform/testing/FakeUi.h"
#include "tests/filelist/TweakedFileSystem.h"
#include "tests/support/TempDir.h"

using namespace vz::filelist;
using vz::platform::testing::FakeDialogs;
using vz::platform::testing::FakeUi;
using vz::testing::TempDir;
using vz::testing::TweakedFileSystem;
namespace stdfs = std::filesystem;

namespace {
struct Scan : ::testing::Test {
    TempDir tmp;
    TweakedFileSystem fs;
    FakeUi ui;
    vz::shell::ErrorReporter reporter{ui, "support@x.test"};
    FolderScanEnv env{ui, fs, reporter};

    // The scan of tmp/R, relative to tmp.
    std::vector<std::string> scan(const std::string& start = "R") {
        // The start folder enters the list with a trailing slash, and found folders are appended
        // to the same list.
        FolderList folders{tmp / start + "/"};
        GetSubDirectories2016(folders, true, env);
        std::vector<std::string> rel;
        // Drops the tmp prefix and its separator, so tmp/R/ becomes R/.
        for (const auto& f : folders) rel.push_back(f.substr(tmp.path().size() + 1));
        return rel;
    }
    using Names = std::vector<std::string>;
};
} // namespace

TEST_F(Scan, ListsSubFoldersBreadthFirst) {
    tmp.mkdir("R/A/C");
    tmp.mkdir("R/B");
    tmp.write("R/A/file.vsd");  // files are not folders
    // Both children of R come before the grandchild R/A/C/, and the plain file never appears.
    EXPECT_EQ(scan(), (Names{"R/", "R/A/", "R/B/", "R/A/C/"}));
    EXPECT_EQ(scan("R/B"), (Names{"R/B/"})) << "no sub-folders: unchanged";
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_GE(ui.passes, 4) << "the scan yields to the message loop as it goes";
}

TEST_F(Scan, HiddenSystemFoldersAreLeftOutWithTheirSubtree) {
    tmp.mkdir("R/H22/X");
    tmp.mkdir("R/H18/Y");
    tmp.mkdir("R/L1046/Z");
    tmp.mkdir("R/S20/W");
    fs.setAttributes(tmp / "R/H22", 22);
    fs.setAttributes(tmp / "R/H18", 18);
    fs.setAttributes(tmp / "R/S20", 20);
    fs.attributeOverrides[tmp / "R/L1046"] = 1046;  // a link's own attributes
    // Values 22 and 1046 leave a folder out together with everything below it; 18 and 20 do not.
    EXPECT_EQ(scan(), (Names{"R/", "R/H18/", "R/S20/", "R/H18/Y/", "R/S20/W/"}));

    fs.setAttributes(tmp / "R", 22);
    // With the same value, the start folder stays listed but nothing below it is scanned.
    EXPECT_EQ(scan(), (Names{"R/"})) << "a start folder stays, unwalked";
}

TEST_F(Scan, NamesWithBadCharactersAreLeftOutWithTheirSubtree) {
    for (const std::string name : {"ctl\x01", "del\x7f", "c1\xc2\x80", "q?", "bad\xff", "ok\xc3\xa9",
                                   "\xe6\x97\xa5\xe6\x9c\xac", "sp ace"})
        tmp.mkdir("R/" + name + "/child");
    // Control bytes, DEL, C1 characters, ? and invalid UTF-8 drop a folder and its child;
    // accented, CJK and blank-containing names stay.
    EXPECT_EQ(scan(), (Names{"R/", "R/ok\xc3\xa9/", "R/sp ace/", "R/\xe6\x97\xa5\xe6\x9c\xac/",
                             "R/ok\xc3\xa9/child/", "R/sp ace/child/", "R/\xe6\x97\xa5\xe6\x9c\xac/child/"}));
}

TEST_F(Scan, UnreadableFoldersAreDroppedAndTheScanGoesOn) {
    tmp.mkdir("R/A/X");
    tmp.mkdir("R/B/Y");
    tmp.mkdir("R/C/Z");
    tmp.mkdir("R/D/V");
    fs.subFolderFailures[tmp / "R/A"] = 70;  // permission denied
    fs.subFolderFailures[tmp / "R/B"] = 76;  // gone
    fs.subFolderFailures[tmp / "R/C"] = 75;  // any other failure: kept, not walked
    // Codes 70 and 76 drop the folder, 75 keeps it listed but unwalked, and D is walked normally,
    // all without a message.
    EXPECT_EQ(scan(), (Names{"R/", "R/C/", "R/D/", "R/D/V/"}));
    EXPECT_TRUE(ui.messages.empty());

    fs.subFolderFailures[tmp / "R"] = 70;
    EXPECT_EQ(scan(), Names{}) << "an unreadable start folder leaves the list";
}

TEST_F(Scan, RealPermissionDeniedDropsTheFolder) {
    // The test is skipped under root because root reads every folder.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    tmp.mkdir("R/A/X");
    tmp.mkdir("R/B");
    // Clearing every permission makes the real read fail.
    stdfs::permissions(tmp / "R/A", stdfs::perms::none);
    EXPECT_EQ(scan(), (Names{"R/", "R/B/"}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Scan, AFolderThatVanishesMidScanIsDroppedQuietly) {
    tmp.mkdir("R/A/C");
    tmp.mkdir("R/B/D");
    // The hook receives the slash-trimmed path; walking R/A deletes R/B, which was already listed
    // and is taken out of the list when its own walk finds it gone.
    fs.beforeWalk = [&](const std::string& path) {
        if (path == tmp / "R/A") stdfs::remove_all(tmp / "R/B");
    };
    EXPECT_EQ(scan(), (Names{"R/", "R/A/", "R/A/C/"}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Scan, LongPathsAndNamesAreNotWalked) {
    tmp.mkdir("R/A/C");
    tmp.mkdir("R/abcd/E");
    tmp.mkdir("R/abcde/F");
    // The path limit equals the length of tmp/R/A/, so R/A/ is listed but its child is not, and
    // R/abcd/ is listed but not walked. A five-character name such as abcde is left out.
    fs.maxPath = (tmp / "R/A/").size();  // R/A/ is at the limit, R/ below it
    fs.maxName = 5;
    EXPECT_EQ(scan(), (Names{"R/", "R/A/", "R/abcd/"}));
}

TEST_F(Scan, FolderFailuresOutsideTheWalkAreReported) {
    tmp.mkdir("R/A/X");
    tmp.mkdir("R/B");
    tmp.mkdir("R/C");
    fs.folderFailures[tmp / "R/B"] = 76;  // after the first walk: dropped quietly
    fs.folderFailures[tmp / "R/C"] = 5;   // quietly skipped there, then reported when added
    // B leaves the list without a message, C stays listed and is reported under tag 158, and A's
    // child is still found.
    EXPECT_EQ(scan(), (Names{"R/", "R/A/", "R/C/", "R/A/X/"}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text.rfind(
                  "Folder object failed\r\nin KestrelTitle2021/08/31.AddFolder.GetSubDirectories2016 at line 158", 0),
              0u);

    ui.messages.clear();
    fs.folderFailures = {{tmp / "R/A", 5}};  // the first entry of a level, before any walk
    // A failing first entry of a level is reported twice, tagged 112 and then 158; it stays listed
    // but unwalked, so R/A/X/ is absent.
    EXPECT_EQ(scan(), (Names{"R/", "R/A/", "R/B/", "R/C/"}));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_NE(ui.messages[0].text.find("at line 112"), std::string::npos);
    EXPECT_NE(ui.messages[1].text.find("at line 158"), std::string::npos);
}

// R/A/up -> R, R/A/self -> R/A, R/B/toA -> R/A: every folder is reached
// more than once, R endlessly; each is walked and listed once.
TEST_F(Scan, LinkCyclesAreWalkedOnce) {
    tmp.mkdir("R/A");
    tmp.mkdir("R/B");
    stdfs::create_directory_symlink("..", tmp / "R/A/up");
    stdfs::create_directory_symlink(".", tmp / "R/A/self");
    stdfs::create_directory_symlink("../A", tmp / "R/B/toA");
    stdfs::create_directory_symlink("loop", tmp / "R/loop");  // points at itself
    stdfs::create_directory_symlink(tmp / "elsewhere", tmp / "R/ext");
    tmp.mkdir("elsewhere/inner");
    fs.maxPath = (tmp / "R/").size() + 40;  // without the rule this fails, not hangs
    // R/loop never appears, R/ext is listed along with its target's child, and links that lead
    // back to folders already seen add nothing.
    EXPECT_EQ(scan(), (Names{"R/", "R/A/", "R/B/", "R/ext/", "R/ext/inner/"}));
    // Each path that was walked was walked exactly once.
    for (const auto& [path, count] : fs.walks) EXPECT_EQ(count, 1) << path;
    EXPECT_TRUE(ui.messages.empty());
}

TEST(HasBadNameChars, RejectsWhatTheScanCannotHandle) {
    struct Row {
        const char* why;
        std::string name;
        bool bad;
    } rows[] = {
        {"empty", "", false},
        {"plain", "Plans 2021", false},
        {"blank is 32", " ", false},
        {"control character", "a\x1f", true},
        {"question mark", "a?b", true},
        {"DEL", "\x7f", true},
        {"U+0080", "\xc2\x80", true},
        {"U+009F", "\xc2\x9f", true},
        {"U+00A0", "\xc2\xa0", false},
        {"accented", "caf\xc3\xa9", false},
        {"CJK", "\xe6\x97\xa5", false},
        {"emoji", "\xf0\x9f\x98\x80", false},
        {"invalid byte", "a\xff", true},
        {"lone continuation", "\x80", true},
        {"overlong slash", "\xc0\xaf", true},
        {"surrogate", "\xed\xa0\x80", true},
        {"cut short", "\xe6\x97", true},
        {"past U+10FFFF", "\xf4\x90\x80\x80", true},
    };
    // U+0080 to U+009F are rejected while U+00A0 and above pass; overlong forms, surrogates,
    // cut-short sequences and code points past U+10FFFF all count as bad.
    for (const auto& r : rows) EXPECT_EQ(HasBadNameChars(r.name), r.bad) << r.why;
}

TEST(ListFolderFiles, ListsExistingMatchingFilesInListingOrder) {
    TempDir tmp;
    TweakedFileSystem fs;
    for (const char* f : {"b.vsd", "A.VSD", "c.vsdx", "d.txt", ".h.vsd", "noext", "~$x.vsd"}) tmp.write(f);
    tmp.mkdir("folder.vsd");
    stdfs::create_symlink(tmp / "gone", tmp / "dangling.vsd");
    stdfs::create_directory_symlink(tmp / "folder.vsd", tmp / "dirlink.vsd");
    stdfs::create_symlink(tmp / "b.vsd", tmp / "filelink.vsd");
    using Names = std::vector<std::string>;
    // Matching ignores case but not the extension's length, so c.vsdx is out; folders, folder
    // links and dangling links are left out, while a link to a file is kept.
    EXPECT_EQ(ListFolderFiles(fs, tmp.path(), "*.vsd"),
              (Names{".h.vsd", "A.VSD", "b.vsd", "filelink.vsd", "~$x.vsd"}));
    // A trailing separator on the folder changes nothing.
    EXPECT_EQ(ListFolderFiles(fs, tmp.path() + "/", "*.vsd"), ListFolderFiles(fs, tmp.path(), "*.vsd"));
    // The eight are the seven written files, noext included, plus filelink.vsd.
    EXPECT_EQ(ListFolderFiles(fs, tmp.path(), "*.*").size(), 8u) << "every file, with or without a dot";
    EXPECT_EQ(ListFolderFiles(fs, tmp.path(), "*..vsd"), Names{}) << "a typed leading dot matches nothing";
    // A missing folder yields an empty list, not a failure.
    EXPECT_EQ(ListFolderFiles(fs, tmp / "missing", "*.*"), Names{});
}

TEST(IsExistingFile, AcceptsOnlyFilesThatCanBeOpened) {
    TempDir tmp;
    TweakedFileSystem fs;
    const auto file = tmp.write("a.vsd");
    stdfs::create_symlink(tmp / "gone", tmp / "dangling");
    stdfs::create_symlink(file, tmp / "link");
    EXPECT_TRUE(IsExistingFile(fs, file));
    EXPECT_TRUE(IsExistingFile(fs, tmp / "link"));
    // A folder, a dangling link, a missing path and the empty path are all rejected.
    EXPECT_FALSE(IsExistingFile(fs, tmp.path()));
    EXPECT_FALSE(IsExistingFile(fs, tmp / "dangling"));
    EXPECT_FALSE(IsExistingFile(fs, tmp / "missing"));
    EXPECT_FALSE(IsExistingFile(fs, ""));
}

TEST(BrowseForFolder, PassesTitleAndInitialFolderAndReturnsTheChoice) {
    FakeDialogs dialogs;
    // The second answer holds a NUL, and only the text before it, /srv, comes back.
    dialogs.folders = {"/home/u/Plans", std::string("/srv\0junk", 9)};
    EXPECT_EQ(BrowseForFolder(dialogs, "Please select folder:", "/home/u"), "/home/u/Plans");
    EXPECT_EQ(BrowseForFolder(dialogs, "t", ""), "/srv");
    // With the queue empty, the fake answers as a cancel would.
    EXPECT_EQ(BrowseForFolder(dialogs, "t", ""), "") << "cancel";
    EXPECT_EQ(dialogs.browses[0], (std::pair<std::string, std::string>{"Please select folder:", "/home/u"}));
}
