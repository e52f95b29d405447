/*
 * Finds the user's desktop folder from the XDG user-dirs file. desktopFolderOfUser locates and
 * reads the file, desktopFromUserDirs parses its text, and the result is kept only when it names
 * an existing folder.
 */
#include "platform/qt/UserDirs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vz::platform::qt {

std::string desktopFromUserDirs(const std::string& fileContent, const std::string& home) {
    std::istringstream in(fileContent);
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        // Blank lines and comment lines are skipped, even when indented.
        if (start == std::string::npos || line[start] == '#') continue;
        constexpr std::string_view Key = "XDG_DESKTOP_DIR=";
        if (line.compare(start, Key.size(), Key) != 0) continue;
        std::string value = line.substr(start + Key.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        // Trailing CR and spaces are stripped first so that the closing quote is the last
        // character; for example "\"$HOME/Desktop/\"" with home /h ends as /h/Desktop.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Only "$HOME/..." or an absolute path are valid forms.
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        else if (value.empty() || value.front() != '/')
            continue;
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        found = value;  // the last assignment wins, as in the shell
    }
    // Empty when no line gave a usable value.
    return found;
}

std::string desktopFolderOfUser(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored in favour of home + "/.config".
    const std::string config =
        (configHome && *configHome == '/') ? std::string(configHome) : home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    if (!file) return {};
    std::ostringstream content;
    content << file.rdbuf();
    const std::string desktop = desktopFromUserDirs(content.str(), home);
    struct stat st {};
    // A named path that does not exist, or is not a folder, counts as no desktop.
    if (desktop.empty() || ::stat(desktop.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return desktop;
}

} // namespace vz::platform::qt
