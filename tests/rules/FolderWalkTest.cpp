// The batch command's folder walk: the window scan's folders and files, and
// what the window would show in a message box, or drop without a word, comes
// back as a problem text instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "rules/FolderWalk.h"
#include "tests/filelist/TweakedFileSystem.h"
#include "tests/support/TempDir.h"

namespace vz::rules {
namespace {

using Names = std::vector<std::string>;
namespace stdfs = std::filesystem;

Names relativeSorted(const vz::testing::TempDir& tmp, const Names& paths) {
    Names rel;
    for (const std::string& p : paths) rel.push_back(p.substr(tmp.path().size() + 1));
    std::sort(rel.begin(), rel.end());
    return rel;
}

TEST(FolderWalk, TakesTheScansFoldersAndFilesAndReportsInsteadOfShowing) {
    vz::testing::TempDir tmp;
    tmp.write("R/a.vsd");
    tmp.write("R/~$lock.vsd");  // an owner file: left out
    tmp.write("R/.hidden.vsd");  // a hidden archive file: left out
    tmp.write("R/A/b.vsdx");
    tmp.write("R/A/B/c.txt");
    stdfs::create_directory_symlink("..", tmp / "R/A/up");  // a cycle: walked once
    vz::testing::TweakedFileSystem fs;

    const WalkedFolder walked = WalkFolder(fs, tmp / "R", "*");
    EXPECT_EQ(relativeSorted(tmp, walked.files), (Names{"R/A/B/c.txt", "R/A/b.vsdx", "R/a.vsd"}));
    EXPECT_TRUE(walked.problems.empty());
    EXPECT_EQ(walked.hiddenFiles, 2u) << "the owner file and the hidden one are counted";
    EXPECT_EQ(relativeSorted(tmp, WalkFolder(fs, tmp / "R/", "*.vsd").files), (Names{"R/a.vsd"}))
        << "a trailing separator and a mask";

    fs.folderFailures[tmp / "R"] = 75;
    const WalkedFolder failing = WalkFolder(fs, tmp / "R", "*");
    EXPECT_EQ(failing.problems, (Names{tmp / "R" + ": Folder object failed"}));
    EXPECT_EQ(relativeSorted(tmp, failing.files), (Names{"R/a.vsd"})) << "the start folder's own files still";
}

TEST(FolderWalk, NamesWhatItCannotReachInsteadOfDroppingItSilently) {
    vz::testing::TempDir tmp;
    tmp.write("R/a.vsd");
    tmp.write("R/deep/b.vsd");
    tmp.write("R/" + std::string(60, 'n') + ".vsd");
    vz::testing::TweakedFileSystem fs;
    fs.maxPath = (tmp / "R/").size() + 40;  // "R/deep/" fits, the long name does not

    const WalkedFolder walked = WalkFolder(fs, tmp / "R", "*");
    EXPECT_EQ(relativeSorted(tmp, walked.files), (Names{"R/a.vsd", "R/deep/b.vsd"}));
    ASSERT_EQ(walked.problems.size(), 1u);
    EXPECT_NE(walked.problems[0].find(std::string(60, 'n') + ".vsd: the path is longer than this system allows"),
              std::string::npos)
        << walked.problems[0];
}

} // namespace
} // namespace vz::rules
