// A file replaced all at once or not at all: on every failure, and on a death
// mid-write, the older file stays as it was and nothing else is left. The
// settings store writes its file this way too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/AtomicFile.h"
#include "platform/posix/Paths.h"
#include "platform/posix/RecordFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriteFaults.h"

namespace vz::platform::posix {
namespace {

using vz::testing::listFolder;
using vz::testing::readFile;
using vz::testing::TempDir;

const std::string Older = "older content\n";

// The file in its unnamed form, and in the hidden named one that stands in
// where the file system has no unnamed files.
class AtomicFileKinds : public ::testing::TestWithParam<bool> {
protected:
    bool named() const { return GetParam(); }
};

TEST_P(AtomicFileKinds, ReplacesTheTargetOnlyWhenCommitted) {
    TempDir dir;
    const std::string target = dir.write("out/a.pdf", Older);
    const mode_t old = ::umask(027);
    {
        AtomicFile file(target, {.named = named()});
        EXPECT_EQ(file.tempPath().empty(), !named());
        EXPECT_TRUE(file.write("new "));
        EXPECT_TRUE(file.write(std::string(100000, 'x')));
        EXPECT_EQ(readFile(target), Older) << "replaced before the commit";
        file.commit();
    }
    ::umask(old);
    EXPECT_EQ(readFile(target), "new " + std::string(100000, 'x'));
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "0666 less the umask";
    EXPECT_EQ(listFolder(dir / "out"), std::vector<std::string>{"a.pdf"});

    // A new name, and a name that did not exist.
    AtomicFile fresh(dir / "out/b.pdf", {.named = named()});
    fresh.write("b");
    fresh.commit();
    EXPECT_EQ(listFolder(dir / "out"), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST_P(AtomicFileKinds, EveryFailureKeepsTheOlderFileAndLeavesNothingElse) {
    TempDir dir;
    struct Row {
        const char* rule;
        int call;  // of the write function that fails; 0: none fails
        int err;
        bool shortFirst;
        bool commit;
    } rows[] = {
        {"the disk fills at the first write", 1, ENOSPC, false, true},
        {"a short write, then the disk is full", 2, ENOSPC, true, true},
        {"an I/O error", 2, EIO, false, true},
        {"dropped without a commit", 0, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const std::string folder = dir.mkdir(row.rule);
        const std::string target = dir.write(std::string(row.rule) + "/a.pdf", Older);
        {
            // Writes larger than the buffer go straight through: one call each.
            AtomicFile::Options options{.named = named(), .buffer = 4096};
            if (row.call) options.write = vz::testing::failingWrite(row.call, row.err, row.shortFirst);
            AtomicFile file(target, options);
            for (int i = 0; i < 4; ++i) file.write(std::string(5000, 'y'));
            EXPECT_EQ(file.error(), row.err);
            if (row.commit) {
                try {
                    file.commit();
                    ADD_FAILURE() << "committed";
                } catch (const std::system_error& e) {
                    EXPECT_EQ(e.code().value(), row.err);
                }
                EXPECT_TRUE(listFolder(folder) == std::vector<std::string>{"a.pdf"}) << "left at once";
            }
        }
        EXPECT_EQ(readFile(target), Older);
        EXPECT_EQ(listFolder(folder), std::vector<std::string>{"a.pdf"});
    }
}

TEST_P(AtomicFileKinds, SmallWritesAreGatheredAndAFailureAmongThemShowsAtCommit) {
    TempDir dir;
    const std::string target = dir.write("out/a.pdf", Older);
    auto calls = std::make_shared<int>(0);
    {
        AtomicFile file(target, {.write = vz::testing::countingWrite(calls), .named = named()});
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(file.write("0123456789"));
        file.commit();
    }
    EXPECT_EQ(readFile(target), [] {
        std::string all;
        for (int i = 0; i < 1000; ++i) all += "0123456789";
        return all;
    }());
    EXPECT_EQ(*calls, 1) << "ten thousand bytes in one call";

    const std::string second = dir.write("out/b.pdf", Older);
    AtomicFile file(second, {.write = vz::testing::failingWrite(1, ENOSPC, false), .named = named()});
    for (int i = 0; i < 10; ++i) file.write("0123456789");
    try {
        file.commit();
        ADD_FAILURE() << "committed";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOSPC);
    }
    EXPECT_EQ(readFile(second), Older);
    EXPECT_EQ(listFolder(dir / "out"), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

INSTANTIATE_TEST_SUITE_P(UnnamedOrNamed, AtomicFileKinds, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Named" : "Unnamed"; });

TEST(AtomicFile, ADeathMidWriteLeavesNothing) {
    TempDir dir;
    const std::string target = dir.write("out/a.pdf", Older);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        AtomicFile file(target);
        file.write(std::string(100000, 'z'));
        ::_exit(0);  // no destructor, no commit: as if killed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(readFile(target), Older);
    EXPECT_EQ(listFolder(dir / "out"), std::vector<std::string>{"a.pdf"});
}

TEST(AtomicFile, LeftoversOfAKilledWriterCanBeRemoved) {
    TempDir dir;
    const std::string target = dir.write("out/a.pdf", Older);
    dir.write("out/.b.pdf.part-0123456789abcdef", "another target's");
    dir.write("out/.a.pdf.part-notours", "not a name we make");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        AtomicFile file(target, {.named = true});
        file.write(std::string(100000, 'z'));
        ::_exit(0);  // killed before it could clean up
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(listFolder(dir / "out").size(), 4u) << "the hidden name stays";
    AtomicFile::removeLeftovers(target);
    EXPECT_EQ(readFile(target), Older);
    EXPECT_EQ(listFolder(dir / "out"),
              (std::vector<std::string>{".a.pdf.part-notours", ".b.pdf.part-0123456789abcdef", "a.pdf"}));
}

// What a writer killed mid-write leaves where the file system has no unnamed
// files goes at the next clean-up; the files of writers still at work, and
// anything not exactly ours, stay.
TEST(AtomicFile, StaleHiddenFilesAreRemovedAndNothingElse) {
    TempDir dir;
    const std::string folder = dir.mkdir("out");
    const std::string target = dir.write("out/a.pdf", Older);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        AtomicFile file(target, {.named = true});
        file.write(std::string(100000, 'z'));
        ::_exit(0);  // killed mid-write
    }
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    const std::vector<std::string> notOurs = {
        ".a.pdf.part-notours",               // not the random tag
        ".a.pdf.part-0123456789ABCDEF",      // not as we write it
        "a.pdf.part-0123456789abcdef",       // not hidden
        ".part-0123456789abcdef",            // no name
        ".a.pdf.part-0123456789abcdef.bak",  // more after it
    };
    for (const auto& name : notOurs) dir.write("out/" + name, "keep");
    dir.mkdir("out/.dir.part-0123456789abcdef");
    ASSERT_EQ(::mkfifo((folder + "/.fifo.part-0123456789abcdef").c_str(), 0600), 0);
    std::filesystem::create_symlink(target, folder + "/.link.part-0123456789abcdef");
    AtomicFile live(dir / "out/b.pdf", {.named = true});
    live.write("live");
    auto expected = listFolder(folder);
    const auto dead = std::find_if(expected.begin(), expected.end(), [&](const std::string& n) {
        return n.starts_with(".a.pdf.part-") && std::find(notOurs.begin(), notOurs.end(), n) == notOurs.end();
    });
    ASSERT_NE(dead, expected.end()) << "the killed writer left nothing to remove";
    expected.erase(dead);

    EXPECT_EQ(AtomicFile::removeStale(folder), 1u);
    EXPECT_EQ(listFolder(folder), expected);
    live.commit();
    EXPECT_EQ(readFile(dir / "out/b.pdf"), "live");
    EXPECT_EQ(readFile(target), Older);
}

// A clean-up may run while writers start and finish in the same folder: none
// of them loses its file.
TEST(AtomicFile, RemovingStaleFilesNeverTakesALiveWritersFile) {
    TempDir dir;
    const std::string folder = dir.mkdir("out");
    std::atomic<bool> writing{true};
    std::thread remover([&] {
        while (writing) AtomicFile::removeStale(folder);
    });
    int failures = 0;
    for (int i = 0; i < 100; ++i) {
        try {
            AtomicFile file(folder + "/f" + std::to_string(i % 5), {.named = true});
            file.write(std::to_string(i));
            file.commit();
        } catch (const std::system_error& e) {
            ++failures;
            ADD_FAILURE() << "write " << i << ": " << e.what();
        }
        if (failures > 3) break;
    }
    writing = false;
    remover.join();
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"f0", "f1", "f2", "f3", "f4"}));
}

TEST(AtomicFile, AFolderThatRefusesIsAnError) {
    TempDir dir;
    const std::string file = dir.write("plain-file");
    struct Row {
        std::string target;
        int err;
    } rows[] = {{dir / "missing/a.pdf", ENOENT}, {file + "/a.pdf", ENOTDIR}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        try {
            AtomicFile refused(row.target);
            ADD_FAILURE() << "created";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), row.err);
        }
    }
}

// The new name lives in the folder: a commit flushes the file, renames it,
// then flushes the folder, so the name outlasts a power loss too. A process
// whose folders are flushed by the one that tells of its files (the batch
// command's workers) leaves the folder out.
TEST(AtomicFile, CommitFlushesTheFolderAfterTheRename) {
    TempDir dir;
    struct Row {
        const char* rule;
        bool folderSync;
        int folderFails;  // errno of the folder's flush, 0 none
        std::vector<std::string> flushes;
    } rows[] = {
        {"the file, then its folder with the new name in it", true, 0, {"file", "folder with new"}},
        {"the folder left to another process", false, 0, {"file"}},
        {"a folder that fails to flush is an error; the file is in place", true, EIO, {"file", "folder with new"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const std::string target = dir.write(std::string(row.rule) + "/a.pdf", Older);
        std::vector<std::string> flushes;
        const auto sync = [&](int fd) {
            struct stat st{};
            if (::fstat(fd, &st) != 0) return -1;
            if (!S_ISDIR(st.st_mode)) {
                flushes.push_back("file");
                return ::fsync(fd);
            }
            flushes.push_back("folder with " + readFile(target));
            errno = row.folderFails;
            return row.folderFails ? -1 : ::fsync(fd);
        };
        AtomicFile::setFolderSyncOnCommit(row.folderSync);
        try {
            AtomicFile file(target, {.sync = sync});
            file.write("new");
            file.commit();
            EXPECT_EQ(row.folderFails, 0) << "committed";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), row.folderFails);
        }
        AtomicFile::setFolderSyncOnCommit(true);
        EXPECT_EQ(flushes, row.flushes);
        EXPECT_EQ(readFile(target), "new");
        EXPECT_EQ(listFolder(folderOf(target)), std::vector<std::string>{"a.pdf"});
    }
    EXPECT_EQ(AtomicFile::syncFolder(dir.path()), 0);
    EXPECT_EQ(AtomicFile::syncFolder(dir / "missing"), ENOENT);
}

TEST(RecordFile, AnUpdateLeavesOnlyTheStoreAndItsLock) {
    TempDir dir;
    RecordFile store(dir / "conf/settings.conf");
    for (int i = 0; i < 3; ++i)
        store.update([&](Sections& all) { all["Section"]["Key" + std::to_string(i)] = StoredValue{1, "v"}; });
    EXPECT_EQ(listFolder(dir / "conf"), (std::vector<std::string>{"settings.conf", "settings.conf.lock"}));
    EXPECT_EQ(store.load()["Section"].size(), 3u);
    struct stat st{};
    ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "private to the user";
}

} // namespace
} // namespace vz::platform::posix
