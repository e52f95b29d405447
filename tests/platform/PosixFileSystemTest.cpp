/*
 * Checks PosixFileSystem against a temporary folder. It covers the attribute numbers for plain,
 * dot-named, directory, linked and read-only entries and for a stored DOS attribute. It also
 * covers folder objects that identify a folder however it is reached, listings sorted without
 * regard to case, and wildcard matching of names. Missing paths must fail with a Failure carrying
 * a code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/Failure.h"
#include "platform/posix/PosixFileSystem.h"
#include "tests/support/TempDir.h"

using vz::Failure;
using vz::platform::posix::PosixFileSystem;
using vz::platform::posix::wildcardMatch;
using vz::testing::TempDir;
namespace stdfs = std::filesystem;

TEST(PosixFileSystem, AttributesFollowTheFileAndTheDosAttribute) {
    TempDir tmp;
    PosixFileSystem fs;
    tmp.write("plain");
    tmp.write(".dot");
    tmp.mkdir("dir");
    tmp.mkdir(".hiddendir");
    stdfs::create_directory_symlink(tmp / "dir", tmp / "dirlink");
    const std::string ro = tmp.write("ro");
    ::chmod(ro.c_str(), 0444);
    // A leading dot and read-only mode each change the number from a plain file's. A symlink to a
    // folder gives a different number than the folder itself.
    EXPECT_EQ(fs.attributes(tmp / "plain"), 32u);
    EXPECT_EQ(fs.attributes(tmp / ".dot"), 34u);
    EXPECT_EQ(fs.attributes(tmp / "dir"), 16u);
    // A trailing slash still names the same folder.
    EXPECT_EQ(fs.attributes(tmp / "dir/"), 16u);
    EXPECT_EQ(fs.attributes(tmp / ".hiddendir"), 18u);
    EXPECT_EQ(fs.attributes(tmp / "dirlink"), 1040u);
    EXPECT_EQ(fs.attributes(ro), 33u);
    try {
        fs.attributes(tmp / "missing");
        ADD_FAILURE();
    } catch (const Failure& f) {
        EXPECT_EQ(f.code(), 76);
    }

    // The rest needs user extended attributes on this file system. Where they work, a stored DOS
    // attribute is returned as stored, in place of the value derived from name and mode.
    if (!vz::testing::userXattrsWork(tmp.path())) GTEST_SKIP() << "no user extended attributes here";
    ASSERT_TRUE(vz::testing::setDosAttributes(tmp / "plain", 2));
    ASSERT_TRUE(vz::testing::setDosAttributes(tmp / "dir", 22));
    EXPECT_EQ(fs.attributes(tmp / "plain"), 2u);
    EXPECT_EQ(fs.attributes(tmp / "dir"), 22u);
}

TEST(PosixFileSystem, FolderObjectsCarryTheirIdentity) {
    TempDir tmp;
    PosixFileSystem fs;
    tmp.mkdir("A");
    stdfs::create_directory_symlink(tmp / "A", tmp / "L");
    const auto a = fs.folder(tmp / "A");
    const auto l = fs.folder(tmp / "L/");
    EXPECT_NE(a.fileId, 0u);
    // A folder reached through a symlink and a trailing slash has the same file id and volume as
    // the folder itself.
    EXPECT_EQ(a.fileId, l.fileId);
    EXPECT_EQ(a.volume, l.volume);
    EXPECT_FALSE(a.isRootFolder);
    // Both "/" and "//" count as the root, while a regular file is refused with Failure.
    EXPECT_TRUE(fs.folder("/").isRootFolder);
    EXPECT_TRUE(fs.folder("//").isRootFolder);
    EXPECT_THROW(fs.folder(tmp.write("f")), Failure);
}

TEST(PosixFileSystem, ListingsComeInCaseInsensitiveNameOrder) {
    TempDir tmp;
    PosixFileSystem fs;
    for (const char* f : {"b", "B", "a", "C", "_x"}) tmp.write(std::string("f/") + f);
    for (const char* d : {"z", "Y", "x"}) tmp.mkdir(std::string("f/d") + d);
    using Names = std::vector<std::string>;
    // Names sort without regard to case, with "_x" ahead of the letters. Of two names equal but
    // for case, the upper-case one comes first.
    EXPECT_EQ(fs.list(tmp / "f/*", 0), (Names{"_x", "a", "B", "b", "C"}));
    EXPECT_EQ(fs.subFolders(tmp / "f"), (Names{"dx", "dY", "dz"}));
    // The mask d* picks out the three folders, listed in the same order that subFolders gives.
    EXPECT_EQ(fs.list(tmp / "f/d*", vz::platform::attr::Directory), (Names{"dx", "dY", "dz"}));
    try {
        fs.subFolders(tmp / "missing");
        ADD_FAILURE();
    } catch (const Failure& f) {
        EXPECT_EQ(f.code(), 76);
    }
}

TEST(WildcardMatch, MatchesNamesCaseInsensitively) {
    struct Row {
        const char* mask;
        const char* name;
        bool match;
    } rows[] = {
        {"*.vsd", "a.vsd", true},   {"*.vsd", "A.VSD", true},   {"*.vsd", "a.vsdx", false},
        {"*.*", "noext", true},     {"*.*", ".dot", true},      {"*..vsd", "a.vsd", false},
        {"*..vsd", "a..vsd", true}, {"?.vsd", "ab.vsd", false}, {"*.vs*", "x.vss", true},
        {"*.txt", "txt", false},
    };
    // "*.*" matches a name without any dot, yet "*.txt" does not match "txt", and "?" stands for
    // exactly one character.
    for (const auto& r : rows) EXPECT_EQ(wildcardMatch(r.mask, r.name), r.match) << r.mask << " " << r.name;
}
