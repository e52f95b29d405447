#pragma once
// Folder paths as the batch command takes them.
#include <string>
#include <vector>

namespace vz::batch {

// One "/" for every run of them and none at the end (but for the root):
// "a//b/" -> "a/b".
std::string cleanFolder(const std::string& path);

// The folder and those above it that are missing, the deepest first: what
// making it will make.
std::vector<std::string> missingFolders(const std::string& folder);

} // namespace vz::batch
