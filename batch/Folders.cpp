#include "batch/Folders.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/Paths.h"

namespace vz::batch {

std::string cleanFolder(const std::string& path) {
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

int makeFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::string parent = platform::posix::folderOf(folder);
    if (parent != folder)
        if (const int err = makeFolders(parent)) return err;
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    // Made meanwhile by another worker or shard.
    return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : errno;
}

} // namespace vz::batch
