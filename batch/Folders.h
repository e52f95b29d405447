#pragma once
// Folder paths as the batch command takes them.
#include <string>

namespace vz::batch {

// One "/" for every run of them and none at the end (but for the root):
// "a//b/" -> "a/b".
std::string cleanFolder(const std::string& path);

} // namespace vz::batch
