#pragma once
// The folder scan's walk without a window, for the batch command: the folder
// and its sub-folders breadth-first by GetSubDirectories2016's rules (folders
// left out by their attributes, the cycle rule, the length limits), and in
// each the files the scan adds (FolderFiles: no "~" names, no hidden archive
// files). A failure the window would report in a message box becomes a
// problem text here, and the walk goes on as the window's does.
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace vz::filelist {

struct WalkedFolder {
    std::vector<std::string> files;     // in the scan's order: folder by folder, listing order
    std::vector<std::string> problems;  // one line each
};

// folder: a path without a trailing separator (but for the root).
WalkedFolder WalkFolder(platform::FileSystem& fs, const std::string& folder, const std::string& mask);

} // namespace vz::filelist
