/*
 * Walks the text one UTF-8 sequence at a time. A byte that starts no valid sequence is escaped
 * alone and the walk resumes at the next byte; control characters become escapes; everything else
 * is copied unchanged.
 */
#include "platform/posix/Printable.h"

#include <cstdio>

namespace vz::platform::posix {

namespace {

std::string hex(const char* format, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Length of the valid UTF-8 sequence at i (overlong forms, surrogates and
// values past U+10FFFF are not), or 0.
std::size_t sequenceAt(std::string_view s, std::size_t i, unsigned& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    std::size_t len = 0;
    unsigned min = 0;
    if (b0 < 0x80) len = 1, cp = b0;
    else if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1Fu, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0Fu, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07u, min = 0x10000;
    else return 0;
    // A sequence cut off by the end of the text is invalid.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Example: C0 80 decodes to 0, below the two-byte minimum 0x80, so it is rejected as overlong;
    // ED A0 80 gives 0xD800, a surrogate.
    if (len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    return len;
}

} // namespace

std::string printable(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned cp = 0;
        const std::size_t len = sequenceAt(text, i, cp);
        if (len == 0) {
            out += hex("\\x%02x", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        // A carriage return is escaped even when line breaks are kept.
        if (cp == '\n' && keepLineBreaks) out += '\n';
        else if (cp == '\n') out += "\\n";
        else if (cp == '\r') out += "\\r";
        else if (cp == '\t') out += "\\t";
        else if (cp < 0x20 || cp == 0x7F) out += hex("\\x%02x", cp);
        else if (cp >= 0x80 && cp <= 0x9F) out += hex("\\u%04x", cp);
        else out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

} // namespace vz::platform::posix
