#pragma once
// POSIX path pieces, read the way dirname and basename read them.
#include <string>

namespace vz::platform::posix {

// The folder holding path: "/a/b" -> "/a", "/a" -> "/", "a" -> ".",
// "a/" -> ".", "/" -> "/". Trailing and doubled slashes count as one.
std::string folderOf(const std::string& path);

// The last name of path, trailing slashes dropped: "/a/b" -> "b", "/" -> "/".
std::string nameOf(const std::string& path);

} // namespace vz::platform::posix
