/*
 * Runs the main window's start-up sequence and its button and pointer handlers against the
 * platform interfaces. Each step runs inside a shell::Trap and carries a number from that
 * handler's procedure entry. A FormView must be attached before Form_Load. Without a view,
 * setText1 calls Text1_Change itself. The output folder is read from settings, or from the desktop
 * or home folder, into the box. Each change of the box is written back to settings.
 */
#include "app/Form1.h"

#include <cassert>
#include <cmath>

#include "shell/MainRoutines.h"
#include "shell/Procedures.h"
#include "shell/Settings.h"

namespace vz::app {

std::string AppTitleFor(std::string_view productName) {
    constexpr std::size_t MaxTitle = 40;
    std::string title(productName);
    if (title.find(' ') == std::string::npos) return title;
    // Cut before the last blank at least once, then while too long.
    do {
        const auto blank = title.rfind(' ');
        if (blank == std::string::npos) break;
        title.erase(blank);
    } while (title.size() > MaxTitle);
    return title;
}

Form1::Form1(platform::Platform& p, filelist::FileList& list, shell::ErrorReporter& reporter,
             std::string dataFolder, std::string homePage, Skin* skin)
    : p_(p),
      list_(list),
      reporter_(reporter),
      dataFolder_(std::move(dataFolder)),
      homePage_(std::move(homePage)),
      skin_(skin),
      samples_(p, dataFolder_) {}

std::string Form1::dataFile(std::string_view relative) const {
    const char sep = p_.fs.separator();
    std::string path = dataFolder_;
    if (path.empty() || path.back() != sep) path += sep;
    // Relative paths always use '/', and each '/' becomes the platform separator: "a/b" under
    // "/opt/vz" gives "/opt/vz/a/b".
    for (const char c : relative) path += (c == '/' ? sep : c);
    return path;
}

std::string Form1::DefaultOutputFolder() {
    std::string folder = p_.shell.desktopFolder();
    // Without a desktop folder the home folder takes its place.
    if (folder.empty()) folder = p_.shell.homeFolder();
    if (folder.empty()) return {};
    // The trailing separator lets a file name be appended directly. An empty result means neither
    // the desktop nor the home folder is known.
    if (folder.back() != p_.fs.separator()) folder += p_.fs.separator();
    return folder;
}

namespace {
// Each handler's place in an error report and the lines its steps may name.
namespace procedures {
using shell::lines::by2;
using shell::lines::join;
const shell::Procedure Form_Load{"Form_Load", "in VellumExport2021/08/31.Form1.Form_Load ",
                                 join({{100}, by2(104, 110), by2(126, 134)})};
const shell::Procedure PushButton3_Click{"PushButton3_Click",
                                         "in VellumExport2021/08/31.Form1.PushButton3_Click ", {100}};
const shell::Procedure PushButton6_Click{"PushButton6_Click",
                                         "in VellumExport2021/08/31.Form1.PushButton6_Click ", {100}};
const shell::Procedure PushButton7_Click{"PushButton7_Click",
                                         "in VellumExport2021/08/31.Form1.PushButton7_Click ",
                                         by2(100, 108)};
} // namespace procedures
} // namespace

bool Form1::Form_Load() {
    assert(view_ && "attach the window before loading it");
    shell::Trap t(reporter_, procedures::Form_Load);
    t.step(100, [&] { ApplySkin(); });
    t.step(104, [&] { view_->setCaption(std::string(ProductName)); });
    t.step(104, [&] { view_->setProgramIcon(); });
    t.step(104, [&] {
        appTitle_ = AppTitleFor(ProductName);
        view_->setApplicationTitle(appTitle_);
    });
    bool hasHand = false;
    // The file is tested in its own step, so a missing pointer file skips the load instead of
    // making loadCustomPointerImage throw.
    t.step(106, [&] { hasHand = shell::PathExists(p_.fs, dataFile(HandPointerFile)); });
    if (hasHand) t.step(108, [&] { view_->loadCustomPointerImage(dataFile(HandPointerFile)); });
    t.step(110, [&] { RandomHomePageVisit(); });
    t.step(110, [&] { recordSamplesWhenEmpty(); });
    t.step(126, [&] { recordSamplesWhenEmpty(); });
    t.step(128, [&] { view_->addListColumn(std::string(ListColumnHeader)); });
    t.step(130, [&] { view_->setListColumnWidth(ListColumnWidthTwips); });
    t.step(132, [&] {
        // DefaultOutputFolder is only the fallback for when Location holds nothing. Going through
        // setText1 also writes the value back to settings.
        setText1(shell::Settings(p_.settings).read(shell::keys::Location, DefaultOutputFolder()));
    });
    bool goOn = true;
    t.step(134, [&] {
        if (handlers.CheckVisioInstalled) goOn = handlers.CheckVisioInstalled();
    });
    // A false answer ends start-up before the PDF writer check and tells the caller not to show
    // the window. An unbound check counts as installed.
    if (!goOn) return false;
    t.step(134, [&] {
        if (handlers.CheckPdfWriterInstalled) handlers.CheckPdfWriterInstalled();
    });
    return true;
}

void Form1::ApplySkin() {
    const std::string path = dataFile(SkinFile);
    // Without the skin file the window keeps its design colours.
    if (!skin_ || !shell::PathExists(p_.fs, path)) return;
    view_->useButtonFaceBackground();
    skin_->loadSkin(path, "");
    // ORing in bit 1 extends the skin to the window's controls and keeps any option bits already
    // set.
    skin_->setApplyOptions(skin_->applyOptions() | 1u);
    skin_->setApplyToAllWindows(true);
    skin_->setUseSkinStyle(true);
    skin_->applyWindow(view_->windowHandle());
}

void Form1::RandomHomePageVisit() {
    // The generator is seeded from the time of day, and n = floor(next() * 100) + 1. A draw of
    // 0.064 gives n = 7, the one value that opens the home page.
    p_.random.seed(p_.clock.secondsSinceMidnight());
    const int n = static_cast<int>(std::floor(p_.random.next() * 100.0)) + 1;
    if (n == 7) p_.shell.open(homePage_);
}

void Form1::recordSamplesWhenEmpty() {
    if (shell::Settings(p_.settings).read(shell::keys::Snapshot, "").empty())
        samples_.RecordSampleFiles();
}

void Form1::setText1(const std::string& text) {
    if (view_) {
        view_->setText1(text);  // the box raises Text1_Change when its text changes
    } else if (text != text1_) {
        Text1_Change(text);
    }
}

void Form1::Text1_Change(const std::string& text) {
    text1_ = text;
    // The change handler reports nothing: a keystroke must never raise a box.
    // A failed write leaves the previous value stored; the next change retries.
    try {
        shell::Settings(p_.settings).write(shell::keys::Location, text);
    } catch (const Failure&) {
    }
}

void Form1::PushButton3_Click() {
    shell::Trap t(reporter_, procedures::PushButton3_Click);
    t.step(100, [&] { p_.ui.messageBox(std::string(HelpText), platform::style::OkOnly); });
}

void Form1::PushButton6_Click() {
    shell::Trap t(reporter_, procedures::PushButton6_Click);
    t.step(100, [&] { samples_.LoadSampleFiles(list_); });
}

void Form1::PushButton7_Click() {
    shell::Trap t(reporter_, procedures::PushButton7_Click);
    std::string chosen;
    t.step(100, [&] {
        lastBrowseFolder_ = shell::Settings(p_.settings).read(shell::keys::LastFolderDot, "");
    });
    t.step(100, [&] {
        chosen = p_.dialogs.browseForFolder(std::string(BrowseTitle), lastBrowseFolder_);
    });
    // An empty answer means the dialog was cancelled. The box and the stored last folder stay
    // unchanged.
    if (t.test(102, [&] { return chosen.empty(); })) return;
    t.step(104, [&] { lastBrowseFolder_ = chosen; });
    t.step(104, [&] { shell::Settings(p_.settings).write(shell::keys::LastFolderDot, chosen); });
    bool endsInSeparator = false;
    // chosen is non-empty at this point, so back() reads a real character. Either branch leaves
    // the box ending in a separator.
    t.step(104, [&] { endsInSeparator = chosen.back() == p_.fs.separator(); });
    if (!endsInSeparator)
        t.step(106, [&] { setText1(chosen + p_.fs.separator()); });
    else
        t.step(108, [&] { setText1(chosen); });
}

void Form1::Button_MouseMove() {
    // An hourglass set by busy work is left alone. Otherwise the buttons show the custom pointer.
    if (p_.ui.mousePointer() != platform::pointer::Hourglass)
        p_.ui.setMousePointer(platform::pointer::Custom);
}

void Form1::Background_MouseMove() {
    if (p_.ui.mousePointer() != platform::pointer::Hourglass)
        p_.ui.setMousePointer(platform::pointer::Default);
}

} // namespace vz::app
