/*
 * Splits paths into folder and name the way dirname and basename do, and builds missing folders
 * from the top down, recursing on the parent.
 */
#include "platform/posix/Paths.h"

#include <sys/stat.h>

#include <cerrno>

namespace vz::platform::posix {

namespace {

// The path without its trailing slashes; "/" when nothing else is left.
std::string withoutTrailingSlashes(const std::string& path) {
    const auto last = path.find_last_not_of('/');
    // Only slashes: "///" gives "/", while "" stays "".
    if (last == std::string::npos) return path.empty() ? std::string() : std::string("/");
    return path.substr(0, last + 1);
}

} // namespace

std::string folderOf(const std::string& path) {
    const std::string p = withoutTrailingSlashes(path);
    if (p == "/") return p;
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    // Skips doubled slashes before the last name: "/a//b" gives "/a", and "/a" finds none before
    // it, giving "/".
    const auto end = p.find_last_not_of('/', slash);
    return end == std::string::npos ? std::string("/") : p.substr(0, end + 1);
}

std::string nameOf(const std::string& path) {
    const std::string p = withoutTrailingSlashes(path);
    if (p == "/") return p;
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

int makeFolders(const std::string& folder, mode_t mode) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as already there.
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::string parent = folderOf(folder);
    // Recursion stops at "/" and ".", whose folderOf is themselves.
    if (parent != folder)
        if (const int err = makeFolders(parent, mode)) return err;
    if (::mkdir(folder.c_str(), mode) == 0) return 0;
    return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : errno;
}

} // namespace vz::platform::posix
