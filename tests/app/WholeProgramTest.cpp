// The whole program but its display: the window wired to the real engine,
// the shipped samples loaded with the button and exported to one PDF each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "app/Wiring.h"
#include "app/gui/MainWindow.h"
#include "platform/posix/PosixAutomation.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/PosixPrinters.h"
#include "platform/posix/PosixSettingsStore.h"
#include "platform/posix/RunProgram.h"
#include "platform/qt/SystemClock.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FakeDialogs.h"
#include "platform/testing/FakeShell.h"
#include "platform/testing/FakeUi.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempDir.h"

using namespace vz;
namespace fsys = std::filesystem;

namespace {
// VZ_BIN_DIR is set at build time. The tests skip if the engine or the Samples folder is absent
// there.
const std::string Bin = VZ_BIN_DIR;
const std::string Engine = Bin + "/vellumizer-engine";

// A private configuration and runtime folder with the PDF writer installed.
struct WholeProgram : ::testing::Test {
    vz::testing::TempDir tmp;
    // Configuration and runtime paths point into the temporary folder, so settings written by the
    // run stay private and vanish with it.
    vz::testing::ScopedEnv config{"XDG_CONFIG_HOME", tmp.mkdir("config")};
    vz::testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.mkdir("run")};
    // Set for the whole test, so the program starts this built engine.
    vz::testing::ScopedEnv engineVar{"VZ_ENGINE", Engine};

    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body, and nothing else is prepared.
        if (!fsys::exists(Engine) || !fsys::exists(Bin + "/Samples")) GTEST_SKIP() << "no engine or samples in " << Bin;
        // Makes sure a Qt application exists before any widget or timer is created.
        vz::testing::qtApp();
        ::chmod((tmp / "run").c_str(), 0700);
        // The printer must be installed before Form_Load; the first test expects Form_Load to show
        // no message.
        ASSERT_EQ(platform::posix::runProgram({Engine, "--install-printer"}).status, 0);
    }
};
} // namespace

// The program's parts as main() puts them together, around a given Ui: the
// real engine, stores and file system; dialogs and the shell are doubles.
struct Program {
    // Members are built in declaration order, not initializer order. The declarations below put
    // each part before whatever takes it (engines before p, p, list and reporter before form, form
    // before window, cursor before wiring), so reordering them would hand out references to
    // unbuilt objects.
    Program(platform::Ui& ui, platform::qt::QtUi& windowUi)
        : engines(ui),
          p{ui, clock, random, settings, fs, shell, printers, keys, engines.automation(), dialogs},
          reporter(ui),
          form(p, list, reporter, Bin, "https://home.example/"),
          window(form, list, windowUi),
          wiring(p, form, list, reporter, window.progressBarControl(), window.listViewControl(), cursor) {}

    platform::qt::SystemClock clock;
    platform::testing::FakeRandom random;
    platform::posix::PosixSettingsStore settings;
    platform::posix::PosixFileSystem fs;
    // Its desktop is set by each test to name the output folder.
    platform::testing::FakeShell shell;
    platform::posix::PosixPrinters printers;
    platform::posix::PosixKeyStore keys;
    app::Engines engines;
    platform::testing::FakeDialogs dialogs;
    // Bundles references to the services above; every one must outlive p.
    platform::Platform p;
    filelist::FileList list;
    shell::ErrorReporter reporter;
    app::Form1 form;
    gui::MainWindow window;
    platform::qt::QtCursor cursor;
    app::Wiring wiring;
};

TEST_F(WholeProgram, ShippedSamplesExportToOnePdfEach) {
    platform::testing::FakeUi ui;
    // The fake UI returns at once, so each pass sleeps briefly to give the engine time to work.
    ui.onPass = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };  // the double never blocks
    // The single queued answer, No, declines opening the sample folder.
    ui.answers = {platform::Button::No};  // do not open the sample folder
    platform::qt::QtUi windowUi;
    Program program(ui, windowUi);
    auto& form = program.form;
    auto& list = program.list;
    auto& window = program.window;

    program.shell.desktop = tmp.mkdir("out");
    // On failure, prints the last message the program showed.
    ASSERT_TRUE(form.Form_Load()) << (ui.messages.empty() ? "" : ui.messages.back().text);
    EXPECT_TRUE(ui.messages.empty()) << "engine and PDF writer are present";
    EXPECT_EQ(form.text1(), tmp / "out/");

    // Loads the four shipped samples into the list.
    form.PushButton6_Click();
    ASSERT_EQ(list.count(), 4);
    // Runs the export to completion; "Done." is the last message once it ends.
    form.handlers.PushButton2_Click();

    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().text, "Done.");
    // One PDF per sample, named after each drawing. Only the "%PDF-" header is checked, not the
    // content.
    for (const char* name : {"Network Diagram", "Office Floor Plan", "Order Flowchart", "Release Timeline"}) {
        const std::string pdf = tmp / (std::string("out/") + name + ".pdf");
        ASSERT_TRUE(fsys::exists(pdf)) << pdf;
        EXPECT_EQ(vz::testing::readFile(pdf).substr(0, 5), "%PDF-");
    }
    // After the run the bar shows its idle label again.
    EXPECT_EQ(window.progressBar()->text(), "Progress Bar");
    program.engines.terminateAll();
}

TEST_F(WholeProgram, ClosingMidExportEndsAtOnceAndLeavesNoEngine) {
    platform::qt::QtUi ui;
    Program program(ui, ui);
    auto& form = program.form;
    auto& list = program.list;
    auto& window = program.window;
    auto& engines = program.engines;
    auto& fs = program.fs;
    // Closing the window ends every engine, which is what ends the run early.
    window.onClose = [&engines] { engines.terminateAll(); };
    program.shell.desktop = tmp.mkdir("out");
    ASSERT_TRUE(form.Form_Load());
    for (int i = 0; i < 5; ++i)
        for (const auto& name : fs.list(Bin + "/Samples/*.*", 0)) list.add(Bin + "/Samples/" + name);
    window.show();

    std::vector<pid_t> duringRun;
    // dynamic_cast on a reference throws if the automation is not the POSIX one, which is the one
    // whose children() can be read.
    auto& automation = dynamic_cast<platform::posix::PosixAutomation&>(engines.automation());
    // Close once the run is well under way and an engine is at work.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        // Closes only mid-run: drawings remain, progress is at least 10, and an engine child is
        // alive.
        if (list.count() > 0 && window.progressBar()->value() >= 10 && !automation.children().empty()) {
            poll.stop();
            duringRun = automation.children();
            window.close();
        }
    });
    poll.start();
    const auto started = std::chrono::steady_clock::now();
    // The click runs the export while Qt events keep flowing, which lets the timer fire inside it.
    window.button(2)->click();  // returns once the close has ended the run
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_FALSE(duringRun.empty()) << "an engine was at work when the window closed";
    EXPECT_TRUE(automation.children().empty()) << "no engine left behind";
    EXPECT_LT(took, std::chrono::seconds(10)) << "twenty drawings would take far longer";
    // Fewer than twenty outputs shows the run stopped before finishing every drawing.
    EXPECT_LT(std::distance(fsys::directory_iterator(tmp / "out"), fsys::directory_iterator{}), 20);
    EXPECT_TRUE(ui.ending());
}
