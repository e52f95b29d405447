#pragma once
// The program's command line: drawings to put in the list (a desktop
// launcher passes the files dropped on it), or an option answered without
// opening the window.
#include <string>
#include <string_view>
#include <vector>

namespace vz::app {

struct CommandLine {
    enum class Mode { Window, CheckInstall, Help, Version };
    Mode mode = Mode::Window;
    std::vector<std::string> files;
    // Arguments that look like options and are none of ours. Qt takes its
    // own (-platform, -style) out of the arguments when the window starts,
    // so they count only once it has.
    std::vector<std::string> unknown;
};

// args without the program's name. "--" ends the options: every argument
// after it is a file. The first of our options wins.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

inline constexpr std::string_view UsageText =
    "usage: vellumizer [FILE...]\n"
    "       vellumizer --check-install | --help | --version\n"
    "Opens the window with the drawings FILE... in the list.\n"
    "  --check-install  print where the engine, the program's files and the\n"
    "                   PDF writer printer were found; exit 1 if one is missing\n";

} // namespace vz::app
