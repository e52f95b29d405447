#pragma once
// A file system in memory with a chosen separator ('\\' lets tests use
// Windows-style paths): files and folders by full path, listed by wildcard the
// way the real one matches, dated, deleted, and made to fail on request.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/FileSystem.h"

namespace vz::platform::testing {

class MemoryFileSystem : public FileSystem {
public:
    explicit MemoryFileSystem(char separator = '/') : sep_(separator) {}

    char separator() const override { return sep_; }
    std::size_t maxPathLength() const override { return 4096; }
    std::size_t maxNameLength() const override { return 255; }
    std::uint32_t attributes(const std::string& path) override;
    std::int64_t fileDateTime(const std::string& path) override;
    std::vector<std::string> list(const std::string& pattern, std::uint32_t attributeFilter) override;
    FolderObject folder(const std::string& path) override;
    std::vector<std::string> subFolders(const std::string& path) override;
    bool canOpenExistingFile(const std::string& path) override;
    void deleteFile(const std::string& path) override;
    void forceDeleteFile(const std::string& path) override;

    void addFolder(const std::string& path);
    // A file dated `time` (default: the file system's clock, `now`).
    void addFile(const std::string& path);
    void addFile(const std::string& path, std::int64_t time, bool readOnly = false);
    bool hasFile(const std::string& path) const;

    struct Entry {
        bool folder = false;
        bool readOnly = false;
        std::int64_t time = 0;
    };
    std::map<std::string, Entry> entries;
    std::set<std::string> undeletable;  // both deletions fail with 70
    std::int64_t now = 1'700'000'000;   // date given to files added without one
    int deletions = 0;                  // deleteFile/forceDeleteFile calls

private:
    std::string key(const std::string& path) const;
    const Entry& find(const std::string& path) const;
    // Names of the entries right inside a folder, files or folders.
    std::vector<std::string> children(const std::string& folder, bool folders) const;
    char sep_;
};

} // namespace vz::platform::testing
