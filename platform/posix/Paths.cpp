#include "platform/posix/Paths.h"

namespace vz::platform::posix {

namespace {

// The path without its trailing slashes; "/" when nothing else is left.
std::string withoutTrailingSlashes(const std::string& path) {
    const auto last = path.find_last_not_of('/');
    if (last == std::string::npos) return path.empty() ? std::string() : std::string("/");
    return path.substr(0, last + 1);
}

} // namespace

std::string folderOf(const std::string& path) {
    const std::string p = withoutTrailingSlashes(path);
    if (p == "/") return p;
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    const auto end = p.find_last_not_of('/', slash);
    return end == std::string::npos ? std::string("/") : p.substr(0, end + 1);
}

std::string nameOf(const std::string& path) {
    const std::string p = withoutTrailingSlashes(path);
    if (p == "/") return p;
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

} // namespace vz::platform::posix
