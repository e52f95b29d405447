#pragma once
// The desktop folder as the desktop environment names it, read from the
// XDG user-dirs file (XDG_DESKTOP_DIR="$HOME/Desktop"). Plain C++.
#include <string>

namespace vz::platform::qt {

// The desktop folder named in the user-dirs file content; "" when it names
// none. "$HOME" is expanded with home.
std::string desktopFromUserDirs(const std::string& fileContent, const std::string& home);

// Looks up $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config); "" when the
// file names no desktop or the folder does not exist.
std::string desktopFolderOfUser(const std::string& home);

} // namespace vz::platform::qt
