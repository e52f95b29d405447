/*
 * Copies the path in one pass that collapses separator pairs; a leading run is first cut to its
 * own prefix, and the rest goes through the same pair pass.
 */
#include "filelist/PathSlashes.h"

namespace vz::filelist {

namespace {
// Every non-overlapping pair of separators becomes one, in a single pass.
void appendPairReplaced(std::string& out, const std::string& text, std::size_t from, char sep) {
    for (std::size_t i = from; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == sep && i + 1 < text.size() && text[i + 1] == sep) ++i;
    }
}
} // namespace

std::string NormalizePathSlashes(const std::string& path, char separator) {
    std::string out;
    out.reserve(path.size() + 1);
    if (path.empty() || path[0] != separator) {
        appendPairReplaced(out, path, 0, separator);
        return out;
    }
    std::size_t p = 1;
    while (p < path.size() && path[p] == separator) ++p;
    // E.g. with '\\', three leading backslashes before "a" become two; with '/', "///a" becomes
    // "/a".
    out.append(separator == '/' ? 1 : 2, separator);
    appendPairReplaced(out, path, p, separator);
    return out;
}

} // namespace vz::filelist
