/*
 * Implements the extended-attribute helpers behind TweakedFileSystem::setAttributes and
 * userXattrsWork.
 */
#include "tests/filelist/Doubles.h"

#include <sys/xattr.h>

#include <cstdio>

namespace vz::testing {

namespace {
// Writes the value as hex text, so 22 becomes 0x16, without its NUL; lsetxattr sets it on a link
// itself, not on the link's target.
bool setDosAttrib(const std::string& path, std::uint32_t value) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "0x%x", value);
    return ::lsetxattr(path.c_str(), "user.DOSATTRIB", text, static_cast<std::size_t>(n), 0) == 0;
}
} // namespace

void TweakedFileSystem::setAttributes(const std::string& path, std::uint32_t value) {
    // When the attribute cannot be written, the value goes into the override map under the
    // slash-trimmed key.
    if (!setDosAttrib(path, value)) attributeOverrides[key(path)] = value;
}

bool userXattrsWork(const std::string& path) {
    const std::string probe = path + "/.xattr-probe";
    // Creates an empty probe file, tries one write, and removes the probe whatever the outcome.
    if (std::FILE* f = std::fopen(probe.c_str(), "w")) std::fclose(f);
    const bool ok = setDosAttrib(probe, 0x20);
    std::remove(probe.c_str());
    return ok;
}

} // namespace vz::testing
