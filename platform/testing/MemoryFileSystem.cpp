#include "platform/testing/MemoryFileSystem.h"

#include "platform/Failure.h"

namespace vz::platform::testing {

std::string MemoryFileSystem::key(const std::string& path) const {
    std::string k = path;
    while (k.size() > 1 && k.back() == sep_) k.pop_back();
    return k;
}

const MemoryFileSystem::Entry& MemoryFileSystem::find(const std::string& path) const {
    const auto it = entries.find(key(path));
    if (path.empty() || it == entries.end()) throw Failure(codes::PathNotFound, "Path not found");
    return it->second;
}

std::uint32_t MemoryFileSystem::attributes(const std::string& path) {
    const Entry& e = find(path);
    if (e.folder) return attr::Directory;
    return attr::Archive | (e.readOnly ? attr::ReadOnly : 0u);
}

std::int64_t MemoryFileSystem::fileDateTime(const std::string& path) { return find(path).time; }

std::vector<std::string> MemoryFileSystem::list(const std::string&, std::uint32_t) { return {}; }

FolderObject MemoryFileSystem::folder(const std::string& path) {
    const Entry& e = find(path);
    if (!e.folder) throw Failure(codes::PathNotFound, "Path not found");
    return {attr::Directory, false};
}

std::vector<std::string> MemoryFileSystem::subFolders(const std::string& path) {
    folder(path);
    return {};
}

bool MemoryFileSystem::canOpenExistingFile(const std::string& path) {
    const auto it = entries.find(key(path));
    return it != entries.end() && !it->second.folder;
}

void MemoryFileSystem::deleteFile(const std::string& path) {
    ++deletions;
    const auto it = entries.find(key(path));
    if (it == entries.end() || it->second.folder) throw Failure(codes::FileNotFound, "File not found");
    if (undeletable.count(key(path))) throw Failure(codes::PermissionDenied, "Permission denied");
    if (it->second.readOnly) throw Failure(codes::PathFileAccessError, "Path/File access error");
    entries.erase(it);
}

void MemoryFileSystem::forceDeleteFile(const std::string& path) {
    ++deletions;
    const auto it = entries.find(key(path));
    if (it == entries.end() || it->second.folder) throw Failure(codes::FileNotFound, "File not found");
    if (undeletable.count(key(path))) throw Failure(codes::PermissionDenied, "Permission denied");
    entries.erase(it);
}

void MemoryFileSystem::addFolder(const std::string& path) { entries[key(path)] = Entry{true, false, now}; }

void MemoryFileSystem::addFile(const std::string& path) { addFile(path, now); }

void MemoryFileSystem::addFile(const std::string& path, std::int64_t time, bool readOnly) {
    entries[key(path)] = Entry{false, readOnly, time};
}

bool MemoryFileSystem::hasFile(const std::string& path) const {
    const auto it = entries.find(key(path));
    return it != entries.end() && !it->second.folder;
}

} // namespace vz::platform::testing
