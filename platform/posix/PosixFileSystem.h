#pragma once
// The file system on POSIX, with the classic attribute bits derived from the
// file: folder 16, read-only 1 (no write permission), hidden 2 (a name
// starting with "."), archive 32 (every regular file), reparse point 1024 (a
// symbolic link). Where a file carries the DOS attribute extended attribute
// that Samba writes (user.DOSATTRIB), that value is used instead.
// Listings come in case-insensitive name order (ties by bytes); folder
// objects carry the device and inode of the folder a path leads to.
#include "platform/FileSystem.h"

namespace vz::platform::posix {

class PosixFileSystem final : public FileSystem {
public:
    char separator() const override { return '/'; }
    std::size_t maxPathLength() const override;
    std::size_t maxNameLength() const override;

    std::uint32_t attributes(const std::string& path) override;
    std::int64_t fileDateTime(const std::string& path) override;
    std::vector<std::string> list(const std::string& pattern, std::uint32_t attributeFilter) override;
    FolderObject folder(const std::string& path) override;
    std::vector<std::string> subFolders(const std::string& path) override;
    bool canOpenExistingFile(const std::string& path) override;
    void deleteFile(const std::string& path) override;
    void forceDeleteFile(const std::string& path) override;
};

// Case-insensitive wildcard match of one name: '*' any run, '?' one byte.
// "*.*" matches every name, with or without a dot.
bool wildcardMatch(std::string_view mask, std::string_view name);


} // namespace vz::platform::posix
