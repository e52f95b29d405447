#pragma once
// The main window's state and event handlers, free of any toolkit: the Qt
// window forwards its events here, and tests drive it with doubles.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Samples.h"
#include "app/Skin.h"
#include "filelist/FileList.h"
#include "platform/Platform.h"
#include "shell/ErrorReport.h"

namespace vz::app {

inline constexpr std::string_view ProductName = "Vellumizer";
inline constexpr std::string_view ListColumnHeader = " Visio File(s)";
inline constexpr int ListColumnWidthTwips = 7000;
inline constexpr std::string_view HelpText = "Anti-virus programs can interfere with exporting to PDF.";
inline constexpr std::string_view BrowseTitle = "Please select folder:";
inline constexpr std::string_view SkinFile = "x/o.cjs";
inline constexpr std::string_view HandPointerFile = "HAND-M.CUR";

// What the load handler and the output folder need of the window itself.
class FormView {
public:
    virtual ~FormView() = default;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void setProgramIcon() = 0;
    // The title every message box without its own carries.
    virtual void setApplicationTitle(const std::string& title) = 0;
    // Throws Failure when the file cannot be loaded.
    virtual void loadCustomPointerImage(const std::string& path) = 0;
    // The window and its frames take the desktop's button-face colour.
    virtual void useButtonFaceBackground() = 0;
    virtual std::uintptr_t windowHandle() = 0;
    virtual void addListColumn(const std::string& header) = 0;
    virtual void setListColumnWidth(int twips) = 0;
    // Sets the output folder box; a change of its text raises Text1_Change.
    virtual void setText1(const std::string& text) = 0;
};

// Handlers of the other subsystems, bound by the program's wiring.
struct Form1Handlers {
    std::function<void()> PushButton1_Click;  // add files by dialog
    std::function<void()> PushButton2_Click;  // export
    std::function<void()> PushButton4_Click;  // add a folder
    std::function<void()> PushButton5_Click;  // clear the list
    std::function<void(int keyCode, int shift)> ListView1_KeyDown;
    std::function<void()> ListView1_DblClick;
    std::function<void(int button, int shift, int x, int y)> ListView1_MouseDown;
    std::function<void(int index)> ListView1_ItemClick;  // 1-based
    std::function<void(int button, int shift, int x, int y)> ListView1_MouseMove;
    std::function<void(int button, int shift, int x, int y)> ListView1_MouseUp;
    // Returns the effect: 0 refuses the drop.
    std::function<int(bool holdsFileList, int effect)> ListView1_OLEDragOver;
    std::function<void(const std::vector<std::string>& paths)> ListView1_OLEDragDrop;
    // False when the program must end (the drawing application is missing).
    std::function<bool()> CheckVisioInstalled;
    std::function<void()> CheckPdfWriterInstalled;
};

// "Vellumizer" has no blank to cut at: the title is the whole name.
std::string AppTitleFor(std::string_view productName);

class Form1 {
public:
    // dataFolder holds the program's files: the skin, the pointers and the
    // samples (platform/posix/ProgramFiles.h finds it).
    Form1(platform::Platform& p, filelist::FileList& list, shell::ErrorReporter& reporter,
          std::string dataFolder, std::string homePage, Skin* skin = nullptr);

    void attach(FormView& view) { view_ = &view; }
    Form1Handlers handlers;

    // The start-up sequence; false when the program must end without showing
    // the window.
    bool Form_Load();

    // Output folder box.
    const std::string& text1() const { return text1_; }
    void setText1(const std::string& text);
    void Text1_Change(const std::string& text);

    void PushButton3_Click();
    void PushButton6_Click();
    void PushButton7_Click();

    // Pointer feedback over the buttons, and over the background or Frame2.
    void Button_MouseMove();
    void Background_MouseMove();

    const std::string& appTitle() const { return appTitle_; }
    const std::string& dataFolder() const { return dataFolder_; }
    std::string dataFile(std::string_view relative) const;
    std::string DefaultOutputFolder();
    const std::string& lastBrowseFolder() const { return lastBrowseFolder_; }

private:
    void ApplySkin();
    void RandomHomePageVisit();
    void recordSamplesWhenEmpty();

    platform::Platform& p_;
    filelist::FileList& list_;
    shell::ErrorReporter& reporter_;
    std::string dataFolder_;
    std::string homePage_;
    Skin* skin_;
    FormView* view_ = nullptr;
    SampleFiles samples_;
    std::string text1_;
    std::string appTitle_;
    std::string lastBrowseFolder_;
};

} // namespace vz::app
