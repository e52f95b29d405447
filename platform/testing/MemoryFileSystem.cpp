/*
 * Keeps files and folders in one ordered map keyed by normalised full path, and answers the
 * FileSystem queries from it. Lookups go through key and find, and listings through children and
 * the wildcard matcher of the POSIX file system. Tests fill and script it through the public
 * fields and the add helpers.
 */
#include "platform/testing/MemoryFileSystem.h"

#include "platform/Failure.h"
#include "platform/posix/PosixFileSystem.h"

namespace vz::platform::testing {

// Trailing separators are dropped except for a lone root one, so "/d/" and "/d" name the same
// entry and "/" stays "/".
std::string MemoryFileSystem::key(const std::string& path) const {
    std::string k = path;
    while (k.size() > 1 && k.back() == sep_) k.pop_back();
    return k;
}

const MemoryFileSystem::Entry& MemoryFileSystem::find(const std::string& path) const {
    const auto it = entries.find(key(path));
    // An empty path always fails, whatever the map holds.
    if (path.empty() || it == entries.end()) throw Failure(codes::PathNotFound, "Path not found");
    return it->second;
}

std::uint32_t MemoryFileSystem::attributes(const std::string& path) {
    const Entry& e = find(path);
    // Folders report only Directory; files always carry Archive, plus ReadOnly when it is set.
    if (e.folder) return attr::Directory;
    return attr::Archive | (e.readOnly ? attr::ReadOnly : 0u);
}

std::int64_t MemoryFileSystem::fileDateTime(const std::string& path) { return find(path).time; }

std::vector<std::string> MemoryFileSystem::children(const std::string& folder, bool folders) const {
    const std::string parent = key(folder);
    // The root keeps its lone separator as the prefix and any other folder gets one appended, so
    // "/d" matches "/d/x" but not "/dx".
    const std::string prefix = parent.size() == 1 && parent[0] == sep_ ? parent : parent + sep_;
    std::vector<std::string> names;
    for (const auto& [path, entry] : entries) {
        if (entry.folder != folders || path.size() <= prefix.size() ||
            path.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string name = path.substr(prefix.size());
        // Entries with a further separator lie deeper and are skipped: under "/d", "/d/a.vsd"
        // gives "a.vsd" and "/d/s/b.vsd" gives nothing.
        if (name.find(sep_) == std::string::npos) names.push_back(name);
    }
    return names;
}

std::vector<std::string> MemoryFileSystem::list(const std::string& pattern,
                                               std::uint32_t attributeFilter) {
    const auto last = pattern.rfind(sep_);
    if (last == std::string::npos) return {};  // no folder to look in
    const std::string folder = last == 0 ? std::string(1, sep_) : pattern.substr(0, last);
    const std::string mask = pattern.substr(last + 1);
    std::vector<std::string> names;
    // Files first, then folders when asked for.
    for (const bool folders : {false, true}) {
        // Without the Directory bit only files are listed; within each group, names come in the
        // map's sorted order.
        if (folders && !(attributeFilter & attr::Directory)) break;
        for (const std::string& name : children(folder, folders))
            if (posix::wildcardMatch(mask, name)) names.push_back(name);
    }
    return names;
}

FolderObject MemoryFileSystem::folder(const std::string& path) {
    const Entry& e = find(path);
    if (!e.folder) throw Failure(codes::PathNotFound, "Path not found");
    const std::string k = key(path);
    // The second field is true only for the root folder itself.
    return {attr::Directory, k.size() == 1 && k[0] == sep_};
}

std::vector<std::string> MemoryFileSystem::subFolders(const std::string& path) {
    // Called only for its check: a missing path or a file throws PathNotFound before anything is
    // listed.
    folder(path);
    return children(path, true);
}

bool MemoryFileSystem::canOpenExistingFile(const std::string& path) {
    const auto it = entries.find(key(path));
    return it != entries.end() && !it->second.folder;
}

void MemoryFileSystem::deleteFile(const std::string& path) {
    // Counted before any check, so failed attempts count too.
    ++deletions;
    const auto it = entries.find(key(path));
    // The checks run in order: missing or a folder, then undeletable, then read-only.
    if (it == entries.end() || it->second.folder) throw Failure(codes::FileNotFound, "File not found");
    if (undeletable.count(key(path))) throw Failure(codes::PermissionDenied, "Permission denied");
    if (it->second.readOnly) throw Failure(codes::PathFileAccessError, "Path/File access error");
    entries.erase(it);
}

// Works as deleteFile does, except that the read-only flag does not stop it.
void MemoryFileSystem::forceDeleteFile(const std::string& path) {
    ++deletions;
    const auto it = entries.find(key(path));
    if (it == entries.end() || it->second.folder) throw Failure(codes::FileNotFound, "File not found");
    if (undeletable.count(key(path))) throw Failure(codes::PermissionDenied, "Permission denied");
    entries.erase(it);
}

// Adding over an existing path replaces its entry, so a file can be turned into a folder or given
// a new date.
void MemoryFileSystem::addFolder(const std::string& path) { entries[key(path)] = Entry{true, false, now}; }

// Takes now at call time, so a later change to now only dates files added after it.
void MemoryFileSystem::addFile(const std::string& path) { addFile(path, now); }

void MemoryFileSystem::addFile(const std::string& path, std::int64_t time, bool readOnly) {
    entries[key(path)] = Entry{false, readOnly, time};
}

bool MemoryFileSystem::hasFile(const std::string& path) const {
    const auto it = entries.find(key(path));
    return it != entries.end() && !it->second.folder;
}

} // namespace vz::platform::testing
