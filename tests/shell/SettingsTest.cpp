// The program's preferences through the settings helper, on the real store.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/posix/PosixSettingsStore.h"
#include "shell/Settings.h"
#include "tests/support/TempDir.h"

using namespace vz;
using vz::platform::posix::PosixSettingsStore;

namespace {
// Points XDG_CONFIG_HOME at a fresh temporary folder so the real store writes there; ScopedEnv
// puts the old value back after each test.
struct SettingsOnTheStore : ::testing::Test {
    vz::testing::TempDir dir;
    vz::testing::ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path()};
};
} // namespace

// A default is returned only for absent values, so a stored empty string comes back as empty.
// Reading must not create the store's folder, and the last write wins.
TEST_F(SettingsOnTheStore, DefaultOnlyForAbsentValuesAndReadingNeverWrites) {
    PosixSettingsStore store;
    shell::Settings settings(store);
    EXPECT_EQ(settings.read(shell::keys::Extension, "vsd"), "vsd");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Ombrelyn")) << "a read stored something";
    settings.write(shell::keys::Location, "");
    EXPECT_EQ(settings.read(shell::keys::Location, "/home/u/Desktop/"), "");
    // The same key under a different section is unaffected by the write.
    EXPECT_EQ(store.read("Ombrelyn", "Other", "Location", "d"), "d") << "sections are separate";
    settings.write(shell::keys::Location, "/a/");
    settings.write(shell::keys::Location, "/b/");
    EXPECT_EQ(settings.read(shell::keys::Location), "/b/");
}
