#pragma once
// Which files are drawings, by their names: the extensions the engine reads,
// for the engine itself, the window program and the batch command alike.
#include <array>
#include <string>
#include <string_view>

namespace vz::rules {

// Every extension the engine reads, lower case: drawings, templates and
// stencils, binary, XML and package forms.
inline constexpr std::array<std::string_view, 12> VisioExtensions{
    "vsd", "vsdx", "vsdm", "vdx", "vss", "vssx", "vssm", "vsx", "vst", "vstx", "vstm", "vtx"};

// Lower-case extension without the dot ("vsdx"), or "".
std::string extensionOf(const std::string& path);
bool isStencilExtension(const std::string& ext);
bool isVisioExtension(const std::string& ext);

} // namespace vz::rules
