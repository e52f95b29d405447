// How the main window's list copes with 100 000 entries: appends with a
// message pass after each (as a scan does), then a repaint, a scroll to the
// end, a removal in the middle and a clear. Run offscreen or under Xvfb:
//     QT_QPA_PLATFORM=offscreen build/bin/vellumizer-list-bench [entries]
#include <QApplication>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>

#include "app/Form1.h"
#include "app/gui/MainWindow.h"
#include "app/Wiring.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/PosixPrinters.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtShell.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/SystemClock.h"

namespace {
// Reads always return the caller's default and writes vanish, so Form1 starts from defaults and
// the run stores nothing.
struct NullSettings final : vz::platform::SettingsStore {
    std::string read(const std::string&, const std::string&, const std::string&, const std::string& d) override { return d; }
    void write(const std::string&, const std::string&, const std::string&, const std::string&) override {}
};

// Elapsed milliseconds since start, fractions included.
double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Without an argument the default is 100000 entries; atoi turns a non-numeric argument into 0.
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    using namespace vz;
    platform::qt::QtUi ui;
    platform::qt::SystemClock clock;
    platform::qt::SystemRandom random;
    NullSettings settings;
    platform::posix::PosixFileSystem fs;
    platform::qt::QtShell systemShell;
    platform::posix::PosixPrinters printers;
    platform::posix::PosixKeyStore keys;
    app::Engines engines(ui);  // starts nothing unless asked
    platform::qt::QtDialogs dialogs(ui);
    platform::Platform p{ui, clock, random, settings, fs, systemShell, printers, keys, engines.automation(), dialogs};
    filelist::FileList list;
    shell::ErrorReporter reporter(ui);
    app::Form1 form(p, list, reporter, ".", "");
    vz::gui::MainWindow window(form, list, ui);
    window.addListColumn(" Visio File(s)");
    window.setListColumnWidth(7000);
    window.show();
    // Lets the window show and lay out before any timing starts.
    QCoreApplication::processEvents();

    auto t = std::chrono::steady_clock::now();
    double worstPass = 0;
    // Each append is followed by one message pass, as during a scan, and the slowest single pass
    // is reported beside the total.
    for (int i = 1; i <= entries; ++i) {
        // i % 97 spreads the entries over 97 folder names.
        list.add("/home/user/Drawings/Project " + std::to_string(i % 97) + "/drawing-" + std::to_string(i) + ".vsd");
        const auto passStart = std::chrono::steady_clock::now();
        ui.processPendingMessages();
        worstPass = std::max(worstPass, msSince(passStart));
    }
    window.model()->flush();
    std::printf("append %d entries, a message pass after each: %.0f ms (slowest pass %.1f ms)\n", entries,
                msSince(t), worstPass);

    t = std::chrono::steady_clock::now();
    // grab renders the whole window into a pixmap, which forces a full paint even offscreen.
    window.grab();
    std::printf("repaint of the full window: %.1f ms\n", msSince(t));
    t = std::chrono::steady_clock::now();
    window.listViewControl().ensureVisible(entries);
    window.grab();
    std::printf("scroll to the last entry and repaint: %.1f ms\n", msSince(t));
    t = std::chrono::steady_clock::now();
    // Works at entries / 2, which is 50000 for the default count.
    list.remove(entries / 2);
    list.select(entries / 2);
    window.listViewControl().ensureVisible(entries / 2);
    window.grab();
    std::printf("remove and select in the middle, scroll there, repaint: %.1f ms\n", msSince(t));
    t = std::chrono::steady_clock::now();
    list.clear();
    window.grab();
    std::printf("clear and repaint: %.1f ms\n", msSince(t));

    // A wait loop of the export's kind must sleep, not spin.
    const std::clock_t cpu = std::clock();
    // std::clock counts this process's CPU time, so CPU seconds over the 2 s of wall time give the
    // share of one core: 0.02 s of CPU prints 1.0 %.
    t = std::chrono::steady_clock::now();
    while (msSince(t) < 2000) ui.waitForMessages(std::chrono::milliseconds(10));
    std::printf("2 s of waitForMessages(10 ms): %.1f %% of a core\n",
                100.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC / 2.0);
    return 0;
}
