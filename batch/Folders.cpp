/*
 * Collapses runs of "/" in folder paths and lists the folders of a path that do not exist yet.
 */
#include "batch/Folders.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/Paths.h"

namespace vz::batch {

// A leading "//" becomes "/", and "/" itself stays "/".
std::string cleanFolder(const std::string& path) {
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::vector<std::string> missingFolders(const std::string& folder) {
    std::vector<std::string> missing;
    struct stat st{};
    // Stops at the first ancestor that exists, at any error other than ENOENT, or when folderOf
    // returns the same path. lstat means a dangling link counts as existing.
    for (std::string f = folder; ::lstat(f.c_str(), &st) != 0 && errno == ENOENT;) {
        missing.push_back(f);
        const std::string above = platform::posix::folderOf(f);
        if (above == f) break;
        f = above;
    }
    return missing;
}

} // namespace vz::batch
