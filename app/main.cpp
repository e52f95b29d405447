// The program: the real platform back-ends, the main window, and the start-up
// sequence before the window is first shown.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Form1.h"
#include "app/InstallCheck.h"
#include "app/gui/MainWindow.h"
#include "app/gui/QtSkin.h"
#include "app/Wiring.h"
#include "filelist/AddFiles.h"
#include "filelist/FileList.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/PosixPrinters.h"
#include "platform/posix/PosixSettingsStore.h"
#include "platform/posix/ProgramFiles.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtShell.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/SystemClock.h"
#include "shell/ErrorReport.h"
#include "VersionText.h"

namespace {

// A variable counts only when it is set and non-empty. QT_QPA_PLATFORM counts too, so offscreen
// runs pass without X or Wayland.
bool hasDisplay() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// For screenshots and demonstrations: entries listed in this variable, one
// per line, are in the list when the window first shows.
void preloadList(vz::filelist::FileList& list) {
    // Splits on newlines and skips empty pieces: "a\n\nb\n" adds a and b, and a value without any
    // newline adds one entry.
    const char* v = std::getenv("VELLUMIZER_PRELOAD_LIST");
    if (!v) return;
    std::string all(v);
    std::size_t start = 0;
    while (start <= all.size()) {
        const auto end = all.find('\n', start);
        std::string path = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!path.empty()) list.add(path);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// The options that answer on the terminal, before any window exists.
int answerWithoutWindow(const vz::app::CommandLine& line) {
    using Mode = vz::app::CommandLine::Mode;
    // Help, Version and CheckInstall return an exit code; Window returns -1 so main goes on to
    // build the window.
    switch (line.mode) {
    case Mode::Help:
        std::fputs(vz::app::UsageText.data(), stdout);
        return 0;
    case Mode::Version:
        std::printf("vellumizer %s\n", vz::version::Text);
        return 0;
    case Mode::CheckInstall: {
        namespace posix = vz::platform::posix;
        posix::PosixFileSystem fs;
        posix::PosixPrinters printers;
        const auto check = vz::app::CheckInstall(posix::enginePath(), posix::programDataFolder(), fs, printers);
        std::fputs(check.report.c_str(), stdout);
        // Exits with 1 when the install check reports itself incomplete.
        return check.complete ? 0 : 1;
    }
    case Mode::Window:
        break;
    }
    return -1;
}

// Falls back to "." when the current folder can't be read.
std::string currentFolder() {
    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    return ec ? std::string(".") : here.string();
}

} // namespace

int main(int argc, char** argv) {
    // Drops argv[0]. It is a lambda because argv is read twice, before and after QApplication
    // edits it.
    const auto arguments = [&argc, &argv] { return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc); };
    // Parsed before any QApplication exists, so help, version and the install check work without a
    // display.
    if (const int rc = answerWithoutWindow(vz::app::ParseCommandLine(arguments())); rc >= 0) return rc;
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "vellumizer: no display found (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                     "Start it on a desktop, or under a virtual display:\n"
                     "    xvfb-run -a %s\n",
                     argc > 0 ? argv[0] : "./build/bin/vellumizer");
        return 2;
    }
    QApplication app(argc, argv);
    // Qt has taken its own options (-platform, -style) out of argv by now.
    const vz::app::CommandLine line = vz::app::ParseCommandLine(arguments());
    // Unknown options are judged only now, after Qt has removed its own.
    if (!line.unknown.empty()) {
        std::fprintf(stderr, "vellumizer: unknown option %s\n%s", line.unknown.front().c_str(),
                     vz::app::UsageText.data());
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Vellumizer"));
    QApplication::setQuitOnLastWindowClosed(false);  // closing Form1 quits, nothing else

    using namespace vz;
    platform::qt::QtUi ui;
    platform::qt::SystemClock clock;
    platform::qt::SystemRandom random;
    platform::posix::PosixSettingsStore settings;
    platform::posix::PosixFileSystem fs;
    platform::posix::PosixKeyStore keys;
    platform::qt::QtShell systemShell;
    platform::qt::QtDialogs dialogs(ui);
    platform::qt::QtCursor cursor;
    app::Engines engines(ui);
    platform::Platform p{ui, clock, random, settings, fs, systemShell, engines.printers(), keys,
                         engines.automation(), dialogs};

    filelist::FileList list;
    shell::ErrorReporter reporter(ui);
    gui::QtSkin skin;
    app::Form1 form(p, list, reporter, platform::posix::programDataFolder(), VZ_HOME_PAGE, &skin);
    gui::MainWindow window(form, list, ui);
    // Built after the window because it takes the window's progress bar and list view controls.
    app::Wiring wiring(p, form, list, reporter, window.progressBarControl(), window.listViewControl(),
                       cursor);
    // Once the engines exist they are ended on every path out: on close, after the event loop, and
    // on both early returns below.
    window.onClose = [&engines] { engines.terminateAll(); };

    try {
        // A false Form_Load ends the program before the window ever shows, and a ProgramEnding
        // thrown during load does the same.
        if (!form.Form_Load()) {
            engines.terminateAll();
            return 0;
        }
    } catch (const platform::ProgramEnding&) {
        engines.terminateAll();
        return 0;
    }
    // Entries are added after Form_Load and before show: preloaded ones first, then command-line
    // files, which are given the current folder and the path separator.
    preloadList(list);
    filelist::AddCommandLineFiles(list, line.files, currentFolder(), fs.separator());
    window.show();
    // For the screenshot script: save the window's picture and end.
    if (const char* shot = std::getenv("VELLUMIZER_SCREENSHOT"); shot && *shot) {
        // After 700 ms the window's picture is saved to the given path. close then runs
        // closeEvent, which ends the program and quits the event loop.
        QTimer::singleShot(700, &window, [&window, path = QString::fromLocal8Bit(shot)] {
            window.grab().save(path);
            window.close();
        });
    }
    const int rc = QApplication::exec();
    engines.terminateAll();
    return rc;
}
