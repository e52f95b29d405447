#include "engine/render/ProgramFonts.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <string>

#include "platform/posix/ProgramFiles.h"

namespace vz::engine::render {
namespace {

// Parsed into the configuration fontconfig has already built: the rules are
// substitutions, so the font list needs no second scan.
bool addFontRules(const std::string& path) {
    // A missing file is no error (the program runs without its own files),
    // which fontconfig would print as one.
    if (::access(path.c_str(), R_OK) != 0) return false;
    FcConfig* config = FcConfigGetCurrent();
    return config && FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue) == FcTrue;
}

} // namespace

bool useProgramFonts() {
    static const bool added =
        addFontRules(platform::posix::programDataFolder() + "/" + ProgramFontRules);
    return added;
}

} // namespace vz::engine::render
