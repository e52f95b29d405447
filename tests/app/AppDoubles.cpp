/*
 * A file system in memory for app tests, built from two path sets, folders and files, separated by
 * '/'. attributes answers Directory or Archive by set membership and throws PathNotFound
 * otherwise. list, folder and subFolders work on parentOf string cuts over those sets.
 * NoAutomation refuses every object request with CannotCreateObject.
 */
#include "tests/app/AppDoubles.h"

#include "platform/Failure.h"
#include "platform/posix/PosixFileSystem.h"

namespace vz::apptest {

namespace {
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // "/a" and "a" both give "", so they share the same parent.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
} // namespace

std::uint32_t MemoryFileSystem::attributes(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // A path in both sets reads as a folder.
    if (folders.count(p)) return platform::attr::Directory;
    if (files.count(p)) return platform::attr::Archive;
    throw Failure(codes::PathNotFound, "Path not found");
}

std::int64_t MemoryFileSystem::fileDateTime(const std::string& path) {
    // Throws for an unknown path; any known path has the fixed time 1.
    attributes(path);
    return 1;
}

std::vector<std::string> MemoryFileSystem::list(const std::string& pattern, std::uint32_t filter) {
    const std::string dir = parentOf(pattern);
    const std::string mask = pattern.substr(dir.size() + 1);
    std::vector<std::string> names;
    for (const auto& f : files)
        if (parentOf(f) == dir && platform::posix::wildcardMatch(mask, f.substr(dir.size() + 1)))
            names.push_back(f.substr(dir.size() + 1));
    // Folders join the listing only when the filter has the Directory bit.
    if (filter & platform::attr::Directory)
        for (const auto& f : folders)
            if (parentOf(f) == dir && platform::posix::wildcardMatch(mask, f.substr(dir.size() + 1)))
                names.push_back(f.substr(dir.size() + 1));
    return names;
}

platform::FolderObject MemoryFileSystem::folder(const std::string& path) {
    // Unknown paths throw through attributes; only "/" counts as the root.
    return {attributes(path), path == "/"};
}

std::vector<std::string> MemoryFileSystem::subFolders(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& f : folders)
        if (parentOf(f) == path) names.push_back(f.substr(path.size() + 1));
    return names;
}

platform::ObjectRef NoAutomation::createObject(const std::string&) {
    throw Failure(codes::CannotCreateObject, "ActiveX component can't create object");
}
platform::ObjectRef NoAutomation::getObject(const std::string&) {
    throw Failure(codes::CannotCreateObject, "ActiveX component can't create object");
}

} // namespace vz::apptest
