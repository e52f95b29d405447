/*
 * Sorts the arguments in one pass into drawing files, one mode and unrecognised options. Anything
 * not starting with '-', anything shorter than two characters, and everything after "--" is a
 * file.
 */
#include "app/CommandLine.h"

namespace vz::app {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool optionsEnded = false;
    bool modeChosen = false;
    for (const auto& arg : args) {
        // "-" alone is a name, as most commands read it.
        if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
            line.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        CommandLine::Mode mode;
        if (arg == "--check-install") mode = CommandLine::Mode::CheckInstall;
        else if (arg == "--help" || arg == "-h") mode = CommandLine::Mode::Help;
        else if (arg == "--version") mode = CommandLine::Mode::Version;
        else {
            line.unknown.push_back(arg);
            continue;
        }
        // Later known options are still consumed, but the first mode stays.
        if (!modeChosen) line.mode = mode;
        modeChosen = true;
    }
    return line;
}

} // namespace vz::app
