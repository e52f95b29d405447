#pragma once
// POSIX path pieces, read the way dirname and basename read them, and the
// folders they name.
#include <sys/types.h>

#include <string>

namespace vz::platform::posix {

// The folder holding path: "/a/b" -> "/a", "/a" -> "/", "a" -> ".",
// "a/" -> ".", "/" -> "/". Trailing and doubled slashes count as one.
std::string folderOf(const std::string& path);

// The last name of path, trailing slashes dropped: "/a/b" -> "b", "/" -> "/".
std::string nameOf(const std::string& path);

// Creates the folder and those above it that are missing (mkdir -p), new ones
// with mode less the umask; 0, or the errno of the step that failed (ENOTDIR
// where a file is in the way). One made meanwhile by another process counts.
int makeFolders(const std::string& folder, mode_t mode);

} // namespace vz::platform::posix
