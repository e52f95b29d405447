#pragma once
// The folder machinery behind the folder scan, the drop and the sample files:
//
//     FolderScanEnv env{ui, fs, reporter};
//     FolderList folders{chosen + fs.separator()};
//     GetSubDirectories2016(folders, true, env);       // chosen, then level by level
//     for (const auto& f : folders)                    // each entry ends in a separator
//         for (const auto& name : ListFolderFiles(fs, f, "*.vsd")) ...
//
// BrowseForFolder wraps the platform's folder dialog. A folder already in a
// scan (same device and inode once links are followed) is not walked again
// and leaves the list, so a link back up the tree cannot make a scan endless
// or list the same files twice.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/Ui.h"
#include "rules/ScanRules.h"
#include "shell/ErrorReport.h"

namespace vz::filelist {

// Folder paths, each ending in the separator, compared as exact texts.
using FolderList = std::vector<std::string>;

// What a scan reaches the world through.
struct FolderScanEnv {
    platform::Ui& ui;  // the scan yields to the message loop as it goes
    platform::FileSystem& fs;
    shell::ErrorReporter& reporter;
};

// The chosen folder (no trailing separator but for the root), or "" on
// cancel. Failures of the dialog travel to the caller.
std::string BrowseForFolder(platform::Dialogs& dialogs, const std::string& title,
                            const std::string& initialFolder);

// Appends all sub-folders of the listed folders, breadth-first. Drops
// entries whose sub-folders cannot be read (codes 70/76) and folders already
// in the scan; leaves out folders with attribute value 22 or 1046, names with
// bad characters, and subtrees beyond the platform's length limits. Reports
// other failures under its own location text and goes on.
void GetSubDirectories2016(FolderList& folders, bool recurse, FolderScanEnv& env);

// The scan's rules for names and files, shared with the batch command's walk.
using rules::HasBadNameChars;
using rules::IsExistingFile;
using rules::ListFolderFiles;

} // namespace vz::filelist
