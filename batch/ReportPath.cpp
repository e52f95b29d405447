/*
 * Gets a path's exact bytes back from a parsed report line. It prefers the key's "_base64" field
 * over its readable text.
 */
#include "batch/ReportPath.h"

#include <glib.h>

namespace vz::batch {

// Decoded bytes are copied out before g_free releases glib's buffer. An empty decode falls back to
// the text key. A line that is not an object, or that has no string under either key, gives "".
std::string exactPath(const nlohmann::json& line, const std::string& key) {
    if (!line.is_object()) return {};
    const auto base64 = line.find(key + "_base64");
    if (base64 != line.end() && base64->is_string()) {
        gsize size = 0;
        guchar* bytes = g_base64_decode(base64->get_ref<const std::string&>().c_str(), &size);
        std::string path(reinterpret_cast<const char*>(bytes), size);
        g_free(bytes);
        if (!path.empty()) return path;
    }
    const auto text = line.find(key);
    return text != line.end() && text->is_string() ? text->get<std::string>() : std::string();
}

} // namespace vz::batch
