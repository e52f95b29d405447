/*
 * Turns scanned folder entries into list entries. FolderFiles strips an entry's trailing
 * separator, lists the matching files through rules::TakeFolderFiles and normalises each path.
 * AddFolderFiles appends those paths to the list. The add-all handler asks for an extension, then
 * a folder, remembering each in settings. It then shows the hourglass, scans every sub-folder with
 * GetSubDirectories2016 and adds each matching file that passes the name and attribute tests.
 * Every step is reported through its Trap by its step number.
 */
#include "filelist/FolderScan.h"

#include "filelist/PathSlashes.h"
#include "platform/Failure.h"
#include "shell/Procedures.h"

namespace vz::filelist {

namespace {
using rules::HiddenArchive;


// "/a/b/" becomes "/a/b"; an empty entry stays empty rather than failing.
std::string withoutLastChar(const std::string& s) { return s.empty() ? s : s.substr(0, s.size() - 1); }

// The handler's place in an error report and the lines its steps may name.
namespace procedures {
using shell::lines::by2;
using shell::lines::join;
const shell::Procedure PushButton4_Click{"PushButton4_Click",
                                         "in VellumExport2021/08/31.Form1.PushButton4_Click ",
                                         join({by2(100, 106), {333, 334}, by2(110, 132)})};
} // namespace procedures
} // namespace

std::vector<std::string> FolderFiles(const std::string& folderEntry, const std::string& mask,
                                     platform::FileSystem& fs) {
    const char sep = fs.separator();
    const std::string folder = withoutLastChar(folderEntry);
    std::vector<std::string> files;
    // Only the listed text is normalised; the tests ran on the joined path.
    for (const std::string& path : rules::TakeFolderFiles(fs, folder + sep, mask).paths)
        files.push_back(NormalizePathSlashes(path, sep));
    return files;
}

void AddFolderFiles(FileList& list, const std::string& folderEntry, const std::string& mask,
                    platform::FileSystem& fs) {
    for (std::string& path : FolderFiles(folderEntry, mask, fs)) list.add(std::move(path));
}

void PushButton4_Click(FileList& list, platform::Dialogs& dialogs, shell::Settings& settings,
                       FolderScanEnv& env) {
    shell::Trap t(env.reporter, procedures::PushButton4_Click);
    platform::Ui& ui = env.ui;
    platform::FileSystem& fs = env.fs;
    const char sep = fs.separator();

    std::string extension;
    // The previous answer, or "vsd" on first use, is offered as the default.
    t.assign(100, extension, [&] {
        return ui.inputBox(std::string(ExtensionPrompt),
                           settings.read(shell::keys::Extension, std::string(DefaultExtension)));
    });
    t.step(100, [&] {
        // Only a non-empty answer is saved, so cancelling keeps the last remembered extension.
        if (!extension.empty()) settings.write(shell::keys::Extension, extension);
    });
    if (t.test(102, [&] { return extension.empty(); })) return;

    std::string chosen;
    t.assign(104, chosen, [&] {
        return BrowseForFolder(dialogs, std::string(BrowseFolderTitle),
                               settings.read(shell::keys::LastFolder, ""));
    });
    if (t.test(106, [&] { return chosen.empty(); })) return;
    t.step(333, [&] { settings.write(shell::keys::LastFolder, chosen); });
    t.step(334, [] {});

    t.step(110, [&] { ui.setMousePointer(platform::pointer::Hourglass); });
    FolderList folders;
    // The chosen folder gets its trailing separator here because scanned entries are kept in that
    // form.
    t.step(112, [&] { folders = FolderList{chosen + sep}; });
    t.step(114, [&] { GetSubDirectories2016(folders, true, env); });

    // An answer of "*" gives "*.*"; "txt" gives "*.txt".
    const std::string mask = "*." + extension;
    for (const std::string& entry : folders) {
        std::string folder;
        std::vector<std::string> names;
        t.assign(118, folder, [&] { return withoutLastChar(entry); });
        t.assign(120, names, [&] { return ListFolderFiles(fs, folder, mask); });
        for (const std::string& name : names) {
            if (t.test(124, [&] { return rules::SkippedFileName(name); })) continue;
            std::string path;
            t.assign(126, path, [&] { return folder + sep + name; });
            // The attribute test is exact equality, so a hidden archive file that is also
            // read-only is still added.
            if (t.test(128, [&] { return IsExistingFile(fs, path) && fs.attributes(path) != HiddenArchive; }))
                t.step(130, [&] { list.add(NormalizePathSlashes(path, sep)); });
        }
    }
    // The pointer is reset only when the scan loop finishes.
    t.step(132, [&] { ui.setMousePointer(platform::pointer::Default); });
}

} // namespace vz::filelist
