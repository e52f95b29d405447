/*
 * Wraps a FileSystem so that its subFolders listings leave out folders an --exclude glob names and
 * the fenced folder, told by volume and file id. Every other call passes straight through to the
 * inner file system. The globs are held by reference, so the vector passed in must outlive the
 * wrapper.
 */
#include "batch/FencedWalk.h"

#include <fnmatch.h>

#include <algorithm>

#include "platform/posix/Paths.h"

namespace vz::batch {

// fnmatch is given FNM_PATHNAME and no case-folding flag, so "*" stays within one component and
// letters match only in the same case.
bool excluded(const std::string& relative, const std::vector<std::string>& globs) {
    const std::string name = platform::posix::nameOf(relative);
    return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
        return ::fnmatch(glob.c_str(), relative.c_str(), FNM_PATHNAME) == 0 ||
               ::fnmatch(glob.c_str(), name.c_str(), FNM_PATHNAME) == 0;
    });
}

// prefix_ is given a trailing "/" so it can be stripped off a listed folder's path. A folder that
// cannot be looked up, or whose ids are both zero, sets no fence.
FencedFileSystem::FencedFileSystem(platform::FileSystem& inner, std::string root, const std::vector<std::string>& globs,
                                   const std::string& fencedFolder)
    : inner_(inner), prefix_(root.empty() || root.back() == '/' ? root : root + '/'), globs_(globs) {
    try {
        const platform::FolderObject f = inner_.folder(fencedFolder);
        if (f.volume || f.fileId) fence_.emplace(f.volume, f.fileId);
    } catch (const std::exception&) {
        // Not there yet: then it is nowhere in the walk either.
    }
}

// A lookup that throws counts as not fenced, so the folder stays listed.
bool FencedFileSystem::fenced(const std::string& path) {
    if (!fence_) return false;
    try {
        const platform::FolderObject f = inner_.folder(path);
        return std::pair(f.volume, f.fileId) == *fence_;
    } catch (const std::exception&) {
        return false;  // the walk meets and reports it
    }
}

std::vector<std::string> FencedFileSystem::subFolders(const std::string& path) {
    std::vector<std::string> names = inner_.subFolders(path);
    const std::string here = path.empty() || path.back() == '/' ? path : path + '/';
    // The path below the root; a folder outside it gives an empty prefix, so only bare names are
    // matched. Root "site/" and path "site/b" give here "site/b/" and below "b/", so name "old" is
    // tested as "b/old".
    const std::string below = here.rfind(prefix_, 0) == 0 ? here.substr(prefix_.size()) : std::string();
    std::erase_if(names, [&](const std::string& name) { return excluded(below + name, globs_) || fenced(here + name); });
    return names;
}

} // namespace vz::batch
