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

double standInScale(const std::string& family) {
    // The Thai typefaces of the drawing program's generation draw small
    // letters on a large body: a Cordia New label is 0.61 of the width Loma
    // gives the same text at the same size (measured on a drawing beside the
    // program's own PDF), so labels sized for it wrap and overflow in Loma.
    struct Scale {
        const char* family;
        double scale;
    };
    static constexpr Scale kScales[] = {{"Cordia New", 0.62}, {"CordiaUPC", 0.62}};
    for (const Scale& s : kScales)
        if (family == s.family) return s.scale;
    return 1;
}

} // namespace vz::engine::render
