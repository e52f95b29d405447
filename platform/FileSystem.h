#pragma once
// The file system as the logic sees it: attributes, listings by wildcard,
// folder objects, deletion and existence probes. Paths are UTF-8 byte
// strings joined with separator().
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vz::platform {

namespace attr {
inline constexpr std::uint32_t Normal = 0;
inline constexpr std::uint32_t ReadOnly = 1;
inline constexpr std::uint32_t Hidden = 2;
inline constexpr std::uint32_t System = 4;
inline constexpr std::uint32_t Directory = 16;
inline constexpr std::uint32_t Archive = 32;
inline constexpr std::uint32_t ReparsePoint = 1024;
} // namespace attr

struct FolderObject {
    std::uint32_t attributes = 0;
    bool isRootFolder = false;
    // Identity of the folder once links are followed (device and inode on
    // POSIX), so a scan can tell a folder it has already reached by another
    // path; both 0 when the platform cannot tell.
    std::uint64_t volume = 0;
    std::uint64_t fileId = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The path separator of this platform ('\\' on Windows, '/' on POSIX).
    virtual char separator() const = 0;
    // Length limits the folder scan honours (the classic 260 on Windows).
    virtual std::size_t maxPathLength() const = 0;
    virtual std::size_t maxNameLength() const = 0;

    // Attribute bits of a path. Throws Failure (76 missing, 70 denied).
    virtual std::uint32_t attributes(const std::string& path) = 0;
    // Last-modified time of a file or folder, seconds since the epoch.
    // Throws Failure when the path does not exist.
    virtual std::int64_t fileDateTime(const std::string& path) = 0;

    // Names (without folder) of the entries matching pattern, whose last
    // component may hold the wildcards '*' and '?' (case-insensitive; "*.*"
    // matches every name). attributeFilter as the classic listing: 0 lists
    // ordinary files; Hidden/System add such files; Directory adds folders.
    // A missing folder lists nothing. In listing order.
    virtual std::vector<std::string> list(const std::string& pattern,
                                          std::uint32_t attributeFilter) = 0;

    // The folder object of a folder path. Throws Failure 76 when missing.
    virtual FolderObject folder(const std::string& path) = 0;
    // Names of the direct sub-folders, hidden ones included, in listing order.
    // Throws Failure 70 when the folder cannot be listed, 76 when it is gone.
    virtual std::vector<std::string> subFolders(const std::string& path) = 0;

    // True when the path names an existing file (never a folder) that can be
    // opened; never throws.
    virtual bool canOpenExistingFile(const std::string& path) = 0;

    // Plain deletion: fails on a read-only file (75) or a missing one (53).
    virtual void deleteFile(const std::string& path) = 0;
    // Deletion that removes read-only files too. Throws Failure.
    virtual void forceDeleteFile(const std::string& path) = 0;
};

} // namespace vz::platform
