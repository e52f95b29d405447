/*
 * Runs the folder scan with no window. WalkFolder hands GetSubDirectories2016 a NoWindow
 * interface, so the scan's reports become problem texts. It then gathers FolderFiles for every
 * scanned folder into one result. A folder whose files cannot be listed adds one more problem, and
 * the walk moves on.
 */
#include "filelist/FolderWalk.h"

#include "filelist/AddFolder.h"
#include "filelist/FolderScan.h"
#include "platform/Ui.h"
#include "shell/ErrorReport.h"

namespace vz::filelist {

namespace {

// A user interface with nobody in front of it: the scan's reports become
// problem texts (their first line, the failure's description), and there are
// no window messages to process.
class NoWindow final : public platform::Ui {
public:
    explicit NoWindow(std::vector<std::string>& problems) : problems_(problems) {}

    platform::Button messageBox(const std::string& text, int, const std::optional<std::string>&) override {
        // A report "A\rB" is kept as "A"; a text without line breaks is kept whole.
        problems_.push_back(text.substr(0, text.find_first_of("\r\n")));
        // Always answering Ok means a report never waits for anyone.
        return platform::Button::Ok;
    }
    std::string inputBox(const std::string&, const std::string&, const std::optional<std::string>&) override {
        return {};
    }
    void processPendingMessages() override {}
    void waitForMessages(std::chrono::milliseconds) override {}
    int mousePointer() const override { return platform::pointer::Default; }
    void setMousePointer(int) override {}

private:
    std::vector<std::string>& problems_;
};

} // namespace

WalkedFolder WalkFolder(platform::FileSystem& fs, const std::string& folder, const std::string& mask) {
    WalkedFolder walked;
    NoWindow ui(walked.problems);
    shell::ErrorReporter reporter(ui);
    FolderScanEnv env{ui, fs, reporter};
    // "/data" becomes "/data/" so it matches the entry form the scan expects; an entry already
    // ending in the separator is left unchanged.
    FolderList folders{folder.empty() || folder.back() != fs.separator() ? folder + fs.separator() : folder};
    GetSubDirectories2016(folders, true, env);
    for (const std::string& entry : folders) {
        try {
            for (std::string& path : FolderFiles(entry, mask, fs)) walked.files.push_back(std::move(path));
        } catch (const std::exception& e) {
            // asFailure turns any exception into a Failure, and only its description is recorded.
            walked.problems.push_back(shell::asFailure(e).description());
        }
    }
    return walked;
}

} // namespace vz::filelist
