#pragma once
// What the window's folder scan takes and leaves: folders left out by their
// attributes, names the scan will not walk into, owner files and hidden
// archive files. The batch command walks by rules of its own
// (batch/ArchiveWalk.h): it takes any name a file system can hold.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace vz::rules {

// A folder whose whole attribute value is hidden + system (+ link) is left
// out with its subtree; a root folder never is.
bool FolderLeftOut(const platform::FolderObject& folder);

// True when a name holds a character the scan will not walk into: invalid
// UTF-8, a control character, a code point from 127 to 159, or "?".
bool HasBadNameChars(std::string_view name);

// A sub-folder name the scan walks into.
bool WalkableFolderName(const std::string& name, std::size_t maxNameLength);

// Owner files ("~$Floor.vsd", "~Floor.tmp") are never drawings of the list.
bool SkippedFileName(const std::string& name);
// Hidden archive files (attribute value hidden + archive exactly) are left out.
inline constexpr std::uint32_t HiddenArchive = platform::attr::Hidden | platform::attr::Archive;

// Names of the existing files (hidden and system ones included) in folder
// that match mask, in listing order. Failures travel to the caller.
std::vector<std::string> ListFolderFiles(platform::FileSystem& fs, std::string folder,
                                         const std::string& mask);

// The files a scan takes from one folder (prefix: the folder and its
// separator), in listing order: no owner files, no hidden archive files
// (counted), and none whose path is past the platform's limit (named: no
// program here could open them by it).
struct TakenFiles {
    std::vector<std::string> paths;
    std::size_t hidden = 0;
    std::vector<std::string> tooLong;
};
TakenFiles TakeFolderFiles(platform::FileSystem& fs, const std::string& prefix, const std::string& mask);

// True when the path can be opened as an existing file (never a folder).
bool IsExistingFile(platform::FileSystem& fs, const std::string& path);

} // namespace vz::rules
