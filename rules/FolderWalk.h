#pragma once
// A folder walk without a window, for the batch command: the folder and its
// sub-folders by the window's scan rules (rules/ScanRules.h: folders left
// out by their attributes or names, a folder reached again through a link
// walked once), and in each the files the scan takes (no owner files, no
// hidden archive files). What the window would report in a message box, or
// drop without a word, is a problem text here, and the walk goes on.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace vz::rules {

struct WalkedFolder {
    std::vector<std::string> files;     // folder by folder, breadth-first, in listing order
    std::vector<std::string> problems;  // one line each
    std::size_t hiddenFiles = 0;        // owner and hidden archive files left out
};

// folder: a path with or without a trailing separator. mask: the listing's
// wildcard ("*" for every file).
WalkedFolder WalkFolder(platform::FileSystem& fs, const std::string& folder, const std::string& mask);

} // namespace vz::rules
