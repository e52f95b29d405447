#pragma once
// "vellumizer --check-install": where the program found its engine, its own
// files and the PDF writer printer, one line each, so whoever installed it
// (and the install test) sees a tree is complete without a display.
#include <string>

#include "platform/FileSystem.h"
#include "platform/Printers.h"

namespace vz::app {

struct InstallCheck {
    std::string report;  // "what: where: state" lines
    bool complete = false;
};

// engine: the engine's path; dataFolder: the folder of the skin, pointers
// and samples. Never fails: what cannot be read counts as missing.
InstallCheck CheckInstall(const std::string& engine, const std::string& dataFolder,
                          platform::FileSystem& fs, platform::Printers& printers);

} // namespace vz::app
