// The export run against the real engine: real drawings from the shared
// corpus into a temporary folder. Skips when the corpus or the engine is absent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "export/ExportRun.h"
#include "export/IsInstalled.h"
#include "export/Visio1.h"
#include "export/bench/Headless.h"
#include "platform/EngineContract.h"
#include "platform/posix/PosixAutomation.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/RunProgram.h"
#include "platform/testing/FakeControls.h"
#include "platform/testing/FakeUi.h"
#include "platform/testing/MemorySettingsStore.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TempDir.h"

namespace fsys = std::filesystem;
using namespace vz;
using namespace vz::exporting;
using vz::testing::TempDir;
using vz::testing::ScopedEnv;

namespace {
// The engine is looked for in the build's binary folder; SetUp skips every test in this file when
// no file is there.
const std::string Engine = std::string(VZ_BIN_DIR) + "/vellumizer-engine";

// A private configuration and runtime folder with the PDF writer installed, so
// that neither the user's settings nor other engines on the machine take part.
struct EndToEnd : ::testing::Test {
    TempDir tmp;
    // Pointing the configuration and runtime variables into the temporary folder keeps the user's
    // settings and any other engine's runtime state out of the run.
    ScopedEnv config{"XDG_CONFIG_HOME", tmp.mkdir("config")};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.mkdir("run")};
    // VZ_ENGINE is set to the built engine's path for the code under test.
    ScopedEnv engine{"VZ_ENGINE", Engine};
    // Both folder strings stay empty when there is no shared folder, and the drawing test skips on
    // an empty corpus.
    std::string corpus;
    std::string refs;

    void SetUp() override {
        if (!fsys::exists(Engine)) GTEST_SKIP() << "no engine at " << Engine;
        if (!vz::testing::sharedDir().empty()) {
            corpus = vz::testing::sharedDir() + "/corpus/";
            refs = vz::testing::sharedDir() + "/corpus-ref/";
        }
        ::chmod((tmp / "run").c_str(), 0700);
        // Installing the printer must succeed before any test runs; a non-zero exit status fails
        // the test instead of skipping it.
        ASSERT_EQ(platform::posix::runProgram({Engine, "--install-printer"}).status, 0);
    }
};
} // namespace

TEST_F(EndToEnd, ThreeDrawingsGiveThreePdfsAndABrokenOneIsReported) {
    if (corpus.empty()) GTEST_SKIP() << "no shared corpus beside the clone";
    const std::vector<std::string> names{"python-vsdx/test1.vsdx", "libvisio/Visio11FormatLine.vsd",
                                         "cs-tech-diagram-ref/jvm.vsdx"};
    // 4096 'x' bytes make a file with a drawing extension that no engine can open; it goes second
    // in the list so that a failure sits between good drawings.
    const std::string broken = tmp.write("in/Broken.vsd", std::string(4096, 'x'));

    platform::testing::FakeUi ui;
    // The poll's waits would spin in a double that does not block.
    ui.onPass = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    // The real clock and the 5 ms sleep per pass let the run's waits pass in real time.
    headless::SystemClock clock;
    platform::posix::PosixFileSystem files;
    platform::posix::PosixKeyStore keys;
    platform::posix::PosixAutomation automation;
    platform::testing::MemorySettingsStore settings;
    // The setting gives each real drawing up to 120 seconds to produce its PDF.
    settings.values["Ombrelyn/Vellumizer/PdfWaitSeconds"] = "120";
    vz::shell::ErrorReporter reporter(ui, "support@x.test");
    filelist::FileList list;
    list.add(corpus + names[0]);
    list.add(broken);
    list.add(corpus + names[1]);
    list.add(corpus + names[2]);
    platform::testing::FakeProgressBar bar;
    const std::string out = tmp.mkdir("out");
    // The folder comes back without a trailing separator, so the run has to add one itself; the
    // checks below join paths with "/".
    ExportRun run(ExportServices{ui, clock, files, keys, automation, settings}, reporter, list, bar,
                  [&] { return out; });  // no trailing separator

    run.PushButton2_Click();

    const auto shown = vz::exporting::test::briefs(ui);
    ASSERT_FALSE(shown.empty());
    // The final summary counts the one failed file of the four and lists its full path.
    EXPECT_EQ(shown.back(), "Done.\r\n\r\nNo PDF was made for 1 of 4 drawings:\r\n" + broken);
    // The failed open, reported at its step and naming the file, then the
    // print steps' own reports; nothing else.
    ASSERT_EQ(shown.size(), 6u);
    // The first report comes from the click handler, tagged 144, and must name the broken file.
    EXPECT_EQ(shown[0].rfind("PushButton2_Click 144: ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find(broken), std::string::npos) << shown[0];
    // The four print-step reports follow the open failure in this order: 112, 114, 118, 122.
    const int printLines[] = {112, 114, 118, 122};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(shown[k + 1].rfind("PrintPDFByAppAndFilename " + std::to_string(printLines[k]) + ": ", 0), 0u)
            << shown[k + 1];
    EXPECT_FALSE(fsys::exists(out + "/Broken.pdf"));

    for (const auto& name : names) {
        // stem drops the folder and extension, so "cs-tech-diagram-ref/jvm.vsdx" must give
        // out/jvm.pdf.
        const std::string base = fsys::path(name).stem().string();
        const std::string pdf = out + "/" + base + ".pdf";
        ASSERT_TRUE(fsys::exists(pdf)) << pdf;
        // A reference PDF with a positive page count pins the count exactly; without one, the test
        // only asks for at least one page.
        const int expected = headless::pdfPageCount(refs + name + ".pdf");
        if (expected > 0) EXPECT_EQ(headless::pdfPageCount(pdf), expected) << name;
        else EXPECT_GT(headless::pdfPageCount(pdf), 0) << name;
    }
    const auto key = keys.queryValue(platform::RootKey::CurrentUser, std::string(contract::PdfWriterKey),
                                     "OutputFile");
    ASSERT_TRUE(key);
    // The key keeps the last drawing's output path, closed by a NUL byte; jvm is the last good
    // drawing in the list.
    EXPECT_EQ(key->data, out + "/jvm.pdf" + std::string(1, '\0'));
    EXPECT_TRUE(automation.children().empty()) << "no engine outlives the run";
}

TEST_F(EndToEnd, StartUpChecksSeeTheEngineAndThePrinter) {
    platform::testing::FakeUi ui;
    platform::posix::PosixAutomation automation;
    // The start-up check starts an engine instance, and that instance must have quit before
    // IsVisioRunning is asked.
    EXPECT_EQ(CheckVisioInstalled(ui, automation), VisioCheck::Installed);
    EXPECT_FALSE(IsVisioRunning(automation)) << "the check's instance has quit";
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(automation.children().empty());
}
