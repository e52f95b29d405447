#include "engine/render/ProgramFonts.h"

#include <fontconfig/fontconfig.h>

#include "platform/posix/ProgramFiles.h"

namespace vz::engine::render {

bool addFontRules(const std::string& path) {
    // Parsed into the configuration fontconfig has already built: the rules
    // are substitutions, so the font list needs no second scan.
    FcConfig* config = FcConfigGetCurrent();
    return config && FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue) == FcTrue;
}

bool useProgramFonts() {
    static const bool added =
        addFontRules(platform::posix::programDataFolder() + "/" + ProgramFontRules);
    return added;
}

} // namespace vz::engine::render
