#pragma once
// The real file system with hooks, for the folder scan's tests on real
// trees: a test pins attributes, limits and failures of single paths.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/posix/PosixFileSystem.h"
#include "tests/support/TempDir.h"

namespace vz::testing {

// Paths in the hooks are compared without trailing separators.
class TweakedFileSystem : public platform::FileSystem {
public:
    char separator() const override { return real.separator(); }
    std::size_t maxPathLength() const override { return maxPath ? maxPath : real.maxPathLength(); }
    std::size_t maxNameLength() const override { return maxName ? maxName : real.maxNameLength(); }
    std::uint32_t attributes(const std::string& path) override {
        const auto it = attributeOverrides.find(key(path));
        if (it != attributeOverrides.end()) {
            real.attributes(path);  // still fails when the path is gone
            return it->second;
        }
        return real.attributes(path);
    }
    std::int64_t fileDateTime(const std::string& path) override { return real.fileDateTime(path); }
    std::vector<std::string> list(const std::string& pattern, std::uint32_t filter) override {
        ++listings;
        return real.list(pattern, filter);
    }
    platform::FolderObject folder(const std::string& path) override {
        const auto failing = folderFailures.find(key(path));
        if (failing != folderFailures.end()) throw Failure(failing->second, "Folder object failed");
        platform::FolderObject f = real.folder(path);
        const auto it = attributeOverrides.find(key(path));
        if (it != attributeOverrides.end()) f.attributes = it->second;
        return f;
    }
    std::vector<std::string> subFolders(const std::string& path) override {
        ++walks[key(path)];
        const auto it = subFolderFailures.find(key(path));
        if (it != subFolderFailures.end()) throw Failure(it->second, "Permission denied");
        if (beforeWalk) beforeWalk(key(path));
        return real.subFolders(path);
    }
    bool canOpenExistingFile(const std::string& path) override { return real.canOpenExistingFile(path); }
    void deleteFile(const std::string& path) override { real.deleteFile(path); }
    void forceDeleteFile(const std::string& path) override { real.forceDeleteFile(path); }

    static std::string key(std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }

    // Sets the attribute value through the DOS attribute extended attribute
    // where the file system keeps user attributes, else through the hook.
    void setAttributes(const std::string& path, std::uint32_t value) {
        if (!setDosAttributes(path, value)) attributeOverrides[key(path)] = value;
    }

    platform::posix::PosixFileSystem real;
    std::size_t maxPath = 0;
    std::size_t maxName = 0;
    std::map<std::string, std::uint32_t> attributeOverrides;
    std::map<std::string, std::int32_t> subFolderFailures;
    std::map<std::string, std::int32_t> folderFailures;
    std::map<std::string, int> walks;
    std::function<void(const std::string&)> beforeWalk;
    int listings = 0;
};

} // namespace vz::testing
