#pragma once
// The program's own font rules (resources/fonts/vellumizer-fonts.conf): the
// typefaces drawings name (Calibri, SimSun, Cordia New...) mapped to the free
// fonts the package depends on. They are added to this process's fontconfig
// configuration, never to the user's files.
#include <string>

namespace vz::engine::render {

// The rules' file within the program's data folder (platform/posix/ProgramFiles.h).
inline constexpr const char* ProgramFontRules = "fonts/vellumizer-fonts.conf";

// Adds the program's rules once per process, before pango picks its first
// font; later calls only return the first one's answer. False when the file
// is missing or unreadable: fonts are then the system's choice alone.
bool useProgramFonts();

// The size at which the free font standing in for `family` draws its letters
// as large as `family` does, as a share of the size asked for: 1 for every
// family but the few whose letters are small for their size.
double standInScale(const std::string& family);

} // namespace vz::engine::render
