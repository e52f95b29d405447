/*
 * The window scan's rules as tests on names and attributes, plus two listing helpers that ask the
 * file system. ListFolderFiles returns the existing file names. TakeFolderFiles sorts each listed
 * name into taken, counted as hidden, or too long. HasBadNameChars decodes UTF-8 itself, so
 * malformed bytes count as bad characters. IsExistingFile turns any exception into false, so a
 * file that cannot be opened is dropped by both helpers and makes neither fail.
 */
#include "rules/ScanRules.h"

#include <algorithm>

namespace vz::rules {

namespace {

// Whole attribute values that leave a folder out with its subtree.
constexpr std::uint32_t HiddenSystemFolder = 22;
// Compared as whole values, not as bits: a folder with one extra attribute bit set is not left
// out.
constexpr std::uint32_t HiddenSystemFolderLink = 1046;

// Decodes one UTF-8 sequence at i; returns the code point, or -1 for an
// invalid sequence (overlong forms, surrogates and values past U+10FFFF too).
long nextCodePoint(std::string_view s, std::size_t& i) {
    // Read as unsigned so bytes above 0x7F compare by their real value.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len = 0;
    long cp = 0;
    long min = 0;
    // The lead byte fixes the length. min is the smallest code point that length may carry, which
    // rejects overlong forms.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A stray continuation byte, or a lead byte from 0xF8 up, uses up one byte.
        ++i;
        return -1;
    }
    // A sequence cut off by the end of the string uses up the rest of it.
    if (i + len > s.size()) {
        i = s.size();
        return -1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Stops before the offending byte, so it is decoded next as the start of a new
            // sequence.
            i += k;
            return -1;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += len;
    // Example: C0 80 decodes to 0, below min 0x80, so it is rejected as overlong; ED A0 80 decodes
    // to 0xD800, a surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

} // namespace

bool FolderLeftOut(const platform::FolderObject& folder) {
    // A root folder is taken whatever its attributes.
    return !folder.isRootFolder &&
           (folder.attributes == HiddenSystemFolder || folder.attributes == HiddenSystemFolderLink);
}

bool HasBadNameChars(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        // Each call moves i forward by at least one byte, so the loop ends for any input.
        const long cp = nextCodePoint(name, i);
        // An unrepresentable character reads as "?".
        if (cp < 0 || cp < 32 || (cp >= 127 && cp <= 159) || cp == '?') return true;
    }
    return false;
}

bool WalkableFolderName(const std::string& name, std::size_t maxNameLength) {
    // Length counts bytes: a name of maxNameLength bytes or more is not walked.
    return name.size() < maxNameLength && !HasBadNameChars(name) && name != "." && name != "..";
}

// Tests only the first character; an empty name is not skipped.
bool SkippedFileName(const std::string& name) { return !name.empty() && name[0] == '~'; }

std::vector<std::string> ListFolderFiles(platform::FileSystem& fs, std::string folder,
                                         const std::string& mask) {
    // folder is a copy, so adding the separator leaves the caller's text alone.
    if (folder.empty() || folder.back() != fs.separator()) folder += fs.separator();
    // The filter lets hidden and system entries into the listing.
    std::vector<std::string> names =
        fs.list(folder + mask, platform::attr::Hidden | platform::attr::System);
    // Drops entries that cannot be opened as files, such as sub-folders.
    std::erase_if(names, [&](const std::string& name) { return !IsExistingFile(fs, folder + name); });
    return names;
}

TakenFiles TakeFolderFiles(platform::FileSystem& fs, const std::string& prefix, const std::string& mask) {
    TakenFiles taken;
    for (const std::string& name : fs.list(prefix + mask, platform::attr::Hidden | platform::attr::System)) {
        const std::string path = prefix + name;
        // Checked before any opening, so an overlong path is named rather than dropped without a
        // word.
        if (path.size() >= fs.maxPathLength()) {
            taken.tooLong.push_back(path);
            continue;
        }
        // Entries that are not files are dropped without being counted.
        if (!IsExistingFile(fs, path)) continue;
        std::uint32_t attributes = 0;
        try {
            attributes = fs.attributes(path);
        } catch (const std::exception&) {
            continue;  // gone since the listing
        }
        // An exact match: a file that is hidden, archive and read-only is taken.
        if (SkippedFileName(name) || attributes == HiddenArchive) ++taken.hidden;
        else taken.paths.push_back(path);
    }
    return taken;
}

bool IsExistingFile(platform::FileSystem& fs, const std::string& path) {
    try {
        // Any exception, such as a path gone since the listing, reads as no file.
        return fs.canOpenExistingFile(path);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace vz::rules
