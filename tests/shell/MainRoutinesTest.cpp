/*
 * Tests the shell's main routines. Pure helpers are checked against table rows. Waiting runs
 * against a fake clock and a fake UI whose passes move the clock forward. Presence checks and file
 * removal run on a real temporary folder through the POSIX file system.
 */
#include <gtest/gtest.h>

#include "platform/testing/FakeClock.h"
#include "platform/testing/FakeUi.h"
#include "shell/MainRoutines.h"

using namespace vz;
using namespace vz::shell;
using vz::platform::testing::FakeClock;
using vz::platform::testing::FakeUi;

// Only the given separator splits the path, so a backslash under '/' stays in the name, and a
// trailing separator yields an empty name.
TEST(FileNameFromPath, TakesTheTextAfterTheLastSeparator) {
    struct Row {
        const char* path;
        char sep;
        const char* expected;
    } rows[] = {
        {"C:\\Plans\\Floor.vsd", '\\', "Floor.vsd"},
        {"Floor.vsd", '\\', "Floor.vsd"},
        {"C:\\Plans\\", '\\', ""},
        {"/home/u/Plans/Floor.vsd", '/', "Floor.vsd"},
        {"/home/u/a\\b.vsd", '/', "a\\b.vsd"},
        {"", '/', ""},
    };
    for (const auto& r : rows) EXPECT_EQ(FileNameFromPath(r.path, r.sep), r.expected) << r.path;
}

// The clock starts 0.5 s before 86400 and each UI pass adds 0.1 s, wrapping to 0 at midnight; a
// 1.0 s wait must therefore end near 0.5 after about ten passes rather than stopping at the wrap.
TEST(WaitSeconds, CrossesMidnightAndKeepsTheWindowAlive) {
    FakeUi ui;
    FakeClock clock;
    clock.now = 86399.5;  // half a second before midnight
    ui.onPass = [&] {
        clock.now += 0.1;
        if (clock.now >= 86400.0) clock.now -= 86400.0;
    };
    WaitSeconds(ui, clock, 1.0);
    EXPECT_NEAR(clock.now, 0.5, 0.11);
    EXPECT_GE(ui.passes, 9);
    EXPECT_LE(ui.passes, 11);
    // A nonzero blocking time in the fake UI shows the wait yields between passes.
    EXPECT_GT(ui.waited.count(), 0) << "the wait must block between passes, not spin";
}

// A zero wait must not run even one UI pass.
TEST(WaitSeconds, ZeroReturnsAtOnce) {
    FakeUi ui;
    FakeClock clock;
    clock.now = 100;
    WaitSeconds(ui, clock, 0);
    EXPECT_EQ(ui.passes, 0);
}

#include <sys/stat.h>

#include <filesystem>

#include "platform/Failure.h"
#include "platform/posix/PosixFileSystem.h"
#include "tests/support/TempDir.h"

using vz::platform::posix::PosixFileSystem;

// The file name holds a space and quotes, a folder counts with or without a trailing slash, and an
// empty path is neither a file nor a folder.
TEST(MainRoutinesOnDisk, PresenceTests) {
    vz::testing::TempDir dir;
    PosixFileSystem fs;
    const std::string file = dir.write("a b/Floor \"1\".vsd");
    struct Row {
        std::string path;
        bool exists, folder;
    } rows[] = {
        {file, true, false},
        {dir / "a b", true, true},
        {dir / "a b/", true, true},
        {dir / "missing", false, false},
        {"", false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(PathExists(fs, r.path), r.exists) << r.path;
        EXPECT_EQ(FolderExists(fs, r.path), r.folder) << r.path;
    }
}

TEST(MainRoutinesOnDisk, RemoveFileRemovesReadOnlyFilesAndIgnoresFailures) {
    vz::testing::TempDir dir;
    PosixFileSystem fs;
    FakeUi ui;
    const std::string plain = dir.write("plain.pdf");
    const std::string readOnly = dir.write("locked.pdf");
    ::chmod(readOnly.c_str(), 0444);
    // This proves plain deletion refuses the read-only file, so its removal below shows RemoveFile
    // does more than delete.
    EXPECT_THROW(fs.deleteFile(readOnly), vz::Failure) << "plain deletion must refuse read-only files";

    RemoveFile(ui, fs, plain);
    RemoveFile(ui, fs, readOnly);
    // Removing a file that never existed must not throw.
    RemoveFile(ui, fs, dir / "never-there.pdf");
    EXPECT_FALSE(std::filesystem::exists(plain));
    EXPECT_FALSE(std::filesystem::exists(readOnly));
    EXPECT_EQ(ui.passes, 3) << "each removal first processes pending messages";
}
