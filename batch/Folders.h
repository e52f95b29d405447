#pragma once
// Folder paths as the batch command takes them and makes them.
#include <string>

namespace vz::batch {

// One "/" for every run of them and none at the end (but for the root):
// "a//b/" -> "a/b".
std::string cleanFolder(const std::string& path);

// Creates the folder and those above it that are missing (mkdir -p);
// 0, or the errno of the step that failed (ENOTDIR where a file is in the way).
int makeFolders(const std::string& folder);

} // namespace vz::batch
