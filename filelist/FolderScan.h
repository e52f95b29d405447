#pragma once
// "Add All Visio Files In Folder": asks for an extension and a folder, then
// appends every matching file of the folder and its sub-folders, breadth-
// first, folder by folder in listing order. The main window shows the
// hourglass from the moment the folder is chosen until the scan ends.
//
//     shell::Settings settings(platform.settings);
//     FolderScanEnv env{platform.ui, platform.fs, reporter};
//     PushButton4_Click(list, platform.dialogs, settings, env);
#include <string>
#include <string_view>
#include <vector>

#include "filelist/AddFolder.h"
#include "filelist/FileList.h"
#include "platform/Dialogs.h"
#include "shell/Settings.h"

namespace vz::filelist {

inline constexpr std::string_view ExtensionPrompt =
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc "
    "files, etc.)";
inline constexpr std::string_view BrowseFolderTitle = "Please select folder:";
inline constexpr std::string_view DefaultExtension = "vsd";

void PushButton4_Click(FileList& list, platform::Dialogs& dialogs, shell::Settings& settings,
                       FolderScanEnv& env);

// The files of one scanned folder (an entry of a FolderList, ending in the
// separator) that match mask, in listing order: names starting with "~",
// paths that are not existing files and files whose attribute value is
// exactly 34 (hidden plus archive) are left out, as are files gone since the
// listing. A folder that cannot be listed throws Failure.
std::vector<std::string> FolderFiles(const std::string& folderEntry, const std::string& mask,
                                     platform::FileSystem& fs);

// Appends FolderFiles to the list.
void AddFolderFiles(FileList& list, const std::string& folderEntry, const std::string& mask,
                    platform::FileSystem& fs);

} // namespace vz::filelist
