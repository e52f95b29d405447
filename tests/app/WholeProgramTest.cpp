// The whole program but its display: the window wired to the real engine,
// the shipped samples loaded with the button and exported to one PDF each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "app/Wiring.h"
#include "app/gui/MainWindow.h"
#include "export/bench/Headless.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/PosixPrinters.h"
#include "platform/posix/PosixSettingsStore.h"
#include "platform/qt/SystemClock.h"
#include "tests/app/AppDoubles.h"
#include "tests/app/GuiTestSupport.h"
#include "tests/support/TempDir.h"

using namespace vz;
namespace fsys = std::filesystem;

TEST(WholeProgram, ShippedSamplesExportToOnePdfEach) {
    const std::string bin = VZ_BIN_DIR;
    const std::string engine = bin + "/vellumizer-engine";
    if (!fsys::exists(engine) || !fsys::exists(bin + "/Samples")) GTEST_SKIP() << "no engine or samples in " << bin;
    apptest::qtApp();
    vz::testing::TempDir tmp;
    vz::testing::ScopedEnv config("XDG_CONFIG_HOME", tmp.mkdir("config"));
    vz::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.mkdir("run"));
    vz::testing::ScopedEnv engineVar("VZ_ENGINE", engine);
    ::chmod((tmp / "run").c_str(), 0700);
    ASSERT_EQ(exporting::headless::runProgram({engine, "--install-printer"}), 0);

    apptest::Journal journal;
    platform::testing::FakeUi ui;
    ui.onPass = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };  // the double never blocks
    ui.answers = {platform::Button::No};  // do not open the sample folder
    platform::qt::SystemClock clock;
    platform::testing::FakeRandom random;
    platform::posix::PosixSettingsStore settings;
    platform::posix::PosixFileSystem fs;
    apptest::FakeShell shell(journal);
    platform::posix::PosixPrinters printers;
    platform::posix::PosixKeyStore keys;
    app::Engines engines;
    apptest::FakeDialogs dialogs;
    platform::Platform p{ui, clock, random, settings, fs, shell, printers, keys, engines.automation(), dialogs};
    filelist::FileList list;
    app::ErrorReporter reporter(ui);
    app::Form1 form(p, list, reporter, bin, "https://home.example/");
    platform::qt::QtUi qtUi;
    gui::MainWindow window(form, list, qtUi);
    platform::qt::QtCursor cursor;
    app::Wiring wiring(p, form, list, reporter, window.progressBarControl(), window.listViewControl(), cursor);

    shell.desktop = tmp.mkdir("out");
    ASSERT_TRUE(form.Form_Load()) << (ui.messages.empty() ? "" : ui.messages.back().text);
    EXPECT_TRUE(ui.messages.empty()) << "engine and PDF writer are present";
    EXPECT_EQ(form.text1(), tmp / "out/");

    form.PushButton6_Click();
    ASSERT_EQ(list.count(), 4);
    form.handlers.PushButton2_Click();

    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().text, "Done.");
    for (const char* name : {"Network Diagram", "Office Floor Plan", "Order Flowchart", "Release Timeline"}) {
        const std::string pdf = tmp / (std::string("out/") + name + ".pdf");
        ASSERT_TRUE(fsys::exists(pdf)) << pdf;
        EXPECT_EQ(vz::testing::readFile(pdf).substr(0, 5), "%PDF-");
    }
    EXPECT_EQ(window.progressBar()->text(), "Progress Bar");
    engines.terminateAll();
}
