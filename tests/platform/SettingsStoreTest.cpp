#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Failure.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/PosixPrinters.h"
#include "platform/posix/PosixSettingsStore.h"
#include "platform/posix/RecordFile.h"
#include "tests/support/TempDir.h"

using namespace vz;
using vz::platform::posix::PosixKeyStore;
using vz::platform::posix::PosixSettingsStore;
using vz::testing::TempDir;

namespace {

// Runs fn in a child process and waits for it: a "later start" of the program.
void inChild(const std::function<void()>& fn) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        try {
            fn();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What fn threw, as "code: description", run in a child process that is
// ended after a generous time, so a reader that blocks fails instead of
// hanging the test.
std::string failureOf(const std::function<void()>& fn) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(out[0]);
        ::alarm(20);
        std::string said = "no failure";
        try {
            fn();
        } catch (const Failure& f) {
            said = std::to_string(f.code()) + ": " + f.description();
        } catch (const std::exception& e) {
            said = std::string("not a Failure: ") + e.what();
        }
        [[maybe_unused]] const ssize_t n = ::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status)) + " (blocked?)";
    return said;
}

std::string everyCode() {
    std::string s;
    for (int c = 1; c <= 255; ++c) s += static_cast<char>(c);
    return s;
}

struct SettingsStoreTest : ::testing::Test {
    TempDir dir;
    vz::testing::ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path()};
};

} // namespace

TEST_F(SettingsStoreTest, ValuesRoundTripAcrossARestart) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Snapshot", everyCode()},
        {"Location", ""},
        {"LastFolder", "/home/u/My \"Drawings\"\nnew line/Пример/"},
        {"Extension", std::string("\xff\xfe invalid utf-8 \xc3", 18)},
        {"key with = and [brackets] and %", std::string(100000, 'v')},
    };
    inChild([&] {
        PosixSettingsStore store;
        for (const auto& [k, v] : rows) store.write("Ombrelyn", "Vellumizer", k, v);
    });
    PosixSettingsStore store;
    for (const auto& [k, v] : rows) EXPECT_EQ(store.read("Ombrelyn", "Vellumizer", k, "DEFAULT"), v) << k;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/Ombrelyn/settings.conf"));
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int Writers = 4, Rounds = 40;
    std::vector<pid_t> pids;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            PosixSettingsStore store;
            for (int i = 0; i < Rounds; ++i)
                store.write("Ombrelyn", "Vellumizer", "w" + std::to_string(w) + "-" + std::to_string(i),
                            std::to_string(i));
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t p : pids) {
        int status = 0;
        ::waitpid(p, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    PosixSettingsStore store;
    for (int w = 0; w < Writers; ++w)
        for (int i = 0; i < Rounds; ++i)
            ASSERT_EQ(store.read("Ombrelyn", "Vellumizer", "w" + std::to_string(w) + "-" + std::to_string(i), "lost"),
                      std::to_string(i));
}

TEST_F(SettingsStoreTest, DamagedStoreFailsClearlyAndIsNeverReset) {
    PosixSettingsStore store;
    store.write("Ombrelyn", "Vellumizer", "Location", "/keep/");
    const std::string file = store.fileFor("Ombrelyn");
    const std::string damaged = vz::testing::readFile(file) + "this line is not a value\n";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;

    try {
        store.read("Ombrelyn", "Vellumizer", "Location", "");
        FAIL() << "a damaged store read as fine";
    } catch (const Failure& f) {
        EXPECT_NE(f.description().find(file), std::string::npos) << f.description();
        EXPECT_NE(f.description().find("damaged"), std::string::npos) << f.description();
    }
    EXPECT_THROW(store.write("Ombrelyn", "Vellumizer", "Extension", "vsdx"), Failure);
    EXPECT_EQ(vz::testing::readFile(file), damaged) << "the user's file was rewritten";
}

// Every write seals the file, so one cut at a line boundary (a copy or a sync
// that stopped early) reads as damaged instead of as a store less its last
// keys; a store written before sealing, which has no seal, reads as it did.
TEST_F(SettingsStoreTest, AStoreCutAtALineBoundaryIsDamaged) {
    using vz::platform::posix::RecordFile;
    const vz::platform::posix::Sections sections{
        {"Ombrelyn", {{"Location", {1, "/keep/"}}, {"Extension", {1, "vsdx"}}}},
        {"Other", {{"Snapshot", {4, "1"}}}},
    };
    const std::string sealed = RecordFile::encode(sections);
    EXPECT_EQ(RecordFile::decode(sealed, "f"), sections);
    EXPECT_EQ(RecordFile::decode(RecordFile::encode({}), "f"), vz::platform::posix::Sections{});
    const std::string header = sealed.substr(0, sealed.find('\n') + 1);
    for (std::size_t cut = sealed.find('\n'); cut + 1 < sealed.size(); cut = sealed.find('\n', cut + 1)) {
        const std::string part = sealed.substr(0, cut + 1);
        SCOPED_TRACE(part);
        // Cut right after the header the file holds nothing but the header, like an empty store.
        if (part == header) continue;
        try {
            RecordFile::decode(part, "f");
            ADD_FAILURE() << "a store cut short read as valid";
        } catch (const Failure& f) {
            EXPECT_NE(f.description().find("cut short"), std::string::npos) << f.description();
        }
    }

    // As written before sealing: no blank lines at all.
    std::string older;
    for (std::size_t at = 0; at < sealed.size();) {
        const std::size_t end = sealed.find('\n', at);
        if (end > at) older += sealed.substr(at, end - at + 1);
        at = end + 1;
    }
    EXPECT_EQ(RecordFile::decode(older, "f"), sections);
    EXPECT_EQ(RecordFile::decode(older.substr(0, older.rfind('\n', older.size() - 2) + 1), "f").size(), 2u)
        << "an older store is read as it always was";

    // Rewritten through the store, an older file comes out sealed and whole.
    PosixSettingsStore store;
    const std::string file = store.fileFor("Ombrelyn");
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << older;
    store.write("Ombrelyn", "Vellumizer", "PdfWaitSeconds", "300");
    EXPECT_EQ(store.read("Ombrelyn", "Other", "Snapshot", ""), "1");
    const std::string rewritten = vz::testing::readFile(file);
    EXPECT_EQ(rewritten.substr(rewritten.size() - 2), "\n\n");
}

TEST_F(SettingsStoreTest, UnreadableStoreIsAFailure) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads everything";
    PosixSettingsStore store;
    store.write("Ombrelyn", "Vellumizer", "Location", "/x/");
    std::filesystem::permissions(store.fileFor("Ombrelyn"), std::filesystem::perms::none);
    EXPECT_THROW(store.read("Ombrelyn", "Vellumizer", "Location", ""), Failure);
}

TEST_F(SettingsStoreTest, KeyStoreKeepsTypedValuesWithTheirClosingNul) {
    PosixKeyStore keys;
    platform::KeyHandle h = 0;
    ASSERT_EQ(keys.createKey(platform::RootKey::CurrentUser, "Software\\Ombrelyn PDF Writer", 0x3F, h), 0);
    const std::string path = std::string("/out/Floor \"1\".pdf") + '\0';
    EXPECT_EQ(keys.setValue(h, "OutputFile", 1, path), 0);
    EXPECT_EQ(keys.setValue(h, "BypassSaveAs", 1, std::string("1\0", 2)), 0);
    EXPECT_EQ(keys.closeKey(h), 0);
    EXPECT_NE(keys.setValue(h, "OutputFile", 1, "late"), 0) << "a closed handle still wrote";

    PosixKeyStore reader;  // another process's view of the same store
    auto v = reader.queryValue(platform::RootKey::CurrentUser, "software\\ombrelyn pdf writer", "outputfile");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, 1u);
    EXPECT_EQ(v->data, path);
    EXPECT_FALSE(reader.queryValue(platform::RootKey::CurrentUser, "Software\\Ombrelyn PDF Writer", "Other"));
}

// Whatever the user (or anyone) puts where a store file goes, every reader
// answers at once with a Failure that names the file, instead of blocking in
// open (a FIFO), reading without end (a link to /dev/zero) or reading a huge
// file into memory.
TEST_F(SettingsStoreTest, AHostileStoreFileIsANamedFailureAtOnce) {
    using vz::platform::posix::MaxStoreBytes;
    using vz::platform::posix::PosixPrinters;
    struct Kind {
        const char* what;
        const char* says;
        std::function<void(const std::string&)> make;
    };
    const Kind kinds[] = {
        {"a FIFO", "not a regular file", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", "not a regular file",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"a directory", "not a regular file", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a file over the size limit", "larger than",
         [](const std::string& p) {
             std::ofstream(p) << "# vellumizer store 1\n";
             std::filesystem::resize_file(p, MaxStoreBytes + 1);
         }},
    };
    PosixSettingsStore settings;
    PosixKeyStore keys;
    PosixPrinters printers(dir.path(), dir / "shared-printers.conf");
    struct Reader {
        const char* what;
        std::string file;
        std::function<void()> read;
    };
    const Reader readers[] = {
        {"a setting", settings.fileFor("Ombrelyn"), [&] { settings.read("Ombrelyn", "Vellumizer", "Location", ""); }},
        {"a change of a setting", settings.fileFor("Ombrelyn"),
         [&] { settings.write("Ombrelyn", "Vellumizer", "Location", "/x/"); }},
        {"a key", keys.fileFor(platform::RootKey::CurrentUser),
         [&] { keys.queryValue(platform::RootKey::CurrentUser, "Software\\Ombrelyn PDF Writer", "OutputFile"); }},
        {"the printers", printers.file(), [&] { printers.installed(); }},
        {"the printers every user shares", printers.systemList(), [&] { printers.installed(); }},
    };
    for (const Kind& kind : kinds) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(kind.what) + " read for " + reader.what);
            std::filesystem::create_directories(std::filesystem::path(reader.file).parent_path());
            kind.make(reader.file);
            const std::string said = failureOf(reader.read);
            EXPECT_EQ(said.rfind(std::to_string(codes::PathFileAccessError) + ":", 0), 0u) << said;
            EXPECT_NE(said.find(reader.file), std::string::npos) << said;
            EXPECT_NE(said.find(kind.says), std::string::npos) << said;
            std::filesystem::remove(reader.file);
        }
    }

    // The lock beside the store is ours alone.
    const std::string lock = settings.fileFor("Ombrelyn") + ".lock";
    std::filesystem::remove(lock);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    const std::string said = failureOf([&] { settings.write("Ombrelyn", "Vellumizer", "Location", "/x/"); });
    EXPECT_NE(said.find(lock), std::string::npos) << said;
}

// The stores keep what they parsed until the file changes: another store
// object (another process) writing, a file put in its place by hand, or the
// file going, is seen at the next read.
TEST_F(SettingsStoreTest, ReadsFollowEveryChangeByAnotherWriter) {
    PosixSettingsStore reader, writer;
    PosixKeyStore keyReader, keyWriter;
    platform::KeyHandle h = 0;
    ASSERT_EQ(keyWriter.createKey(platform::RootKey::CurrentUser, "Software\\Ombrelyn PDF Writer", 0x3F, h), 0);
    for (int i = 0; i < 60; ++i) {
        // Same length every time: only the content tells one write from the next.
        const std::string value = std::to_string(1000 + i);
        writer.write("Ombrelyn", "Vellumizer", "Location", value);
        ASSERT_EQ(reader.read("Ombrelyn", "Vellumizer", "Location", ""), value);
        ASSERT_EQ(keyWriter.setValue(h, "OutputFile", 1, value), 0);
        const auto v = keyReader.queryValue(platform::RootKey::CurrentUser, "Software\\Ombrelyn PDF Writer", "OutputFile");
        ASSERT_TRUE(v);
        ASSERT_EQ(v->data, value);
    }
    inChild([] { PosixSettingsStore().write("Ombrelyn", "Vellumizer", "Location", "from a child"); });
    EXPECT_EQ(reader.read("Ombrelyn", "Vellumizer", "Location", ""), "from a child");

    // Another file of the same size put in its place at once, as an editor saves.
    const std::string file = reader.fileFor("Ombrelyn");
    std::string text = vz::testing::readFile(file);
    text.replace(text.find("from a child"), 12, "by hand here");
    std::ofstream(file + ".new", std::ios::binary) << text;
    std::filesystem::rename(file + ".new", file);
    EXPECT_EQ(reader.read("Ombrelyn", "Vellumizer", "Location", ""), "by hand here");

    std::filesystem::remove(file);
    EXPECT_EQ(reader.read("Ombrelyn", "Vellumizer", "Location", "gone"), "gone");
}
