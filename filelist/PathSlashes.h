#pragma once
// Cleans the doubled separators that joining a folder and a name leaves, e.g.
// a root folder "C:\" joined with "\" and a name.
//
//     list.add(NormalizePathSlashes(folder + sep + name, sep));
//
// A run of n separators inside the path becomes ceil(n/2) (pairs are replaced
// once, left to right). A leading run becomes exactly two backslashes (share
// paths keep their prefix) when the separator is '\\', and one "/" when it is
// '/', where there are no share paths.
#include <string>

namespace vz::filelist {

std::string NormalizePathSlashes(const std::string& path, char separator);

} // namespace vz::filelist
