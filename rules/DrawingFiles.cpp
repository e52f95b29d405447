/*
 * Classifies paths by their lower-cased extension: stencils, and every extension the engine reads.
 */
#include "rules/DrawingFiles.h"

#include <algorithm>
#include <cctype>

namespace vz::rules {

std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // Only '/' counts as a separator. A dot before the last slash is in a folder name, so "a.b/c"
    // gives "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // The unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Expects an extension already lowered by extensionOf; "VSS" does not match.
bool isStencilExtension(const std::string& ext) {
    return ext == "vss" || ext == "vssx" || ext == "vssm" || ext == "vsx";
}

bool isVisioExtension(const std::string& ext) {
    return std::find(VisioExtensions.begin(), VisioExtensions.end(), ext) != VisioExtensions.end();
}

} // namespace vz::rules
