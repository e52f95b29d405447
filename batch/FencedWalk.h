#pragma once
// --exclude GLOB: what a folder walk leaves out. A glob is matched, as the
// shell matches (fnmatch, '*' not crossing '/'), against the path below the
// walked folder ("old/Floor.vsd") and against the name alone ("Floor.vsd"),
// so "*.bak" leaves out such files at any depth and "old" or "site/old" a
// whole folder.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace vz::batch {

bool excluded(const std::string& relative, const std::vector<std::string>& globs);

// The file system as one walk below root sees it: the sub-folders that are
// excluded, or that are the folder fenced off (the output folder, told by
// its device and inode, however it is spelled), are not listed, so the walk
// never enters them. Everything else is the inner file system's.
class FencedFileSystem final : public platform::FileSystem {
public:
    FencedFileSystem(platform::FileSystem& inner, std::string root, const std::vector<std::string>& globs,
                     const std::string& fencedFolder);

    char separator() const override { return inner_.separator(); }
    std::size_t maxPathLength() const override { return inner_.maxPathLength(); }
    std::size_t maxNameLength() const override { return inner_.maxNameLength(); }
    std::uint32_t attributes(const std::string& path) override { return inner_.attributes(path); }
    std::int64_t fileDateTime(const std::string& path) override { return inner_.fileDateTime(path); }
    std::vector<std::string> list(const std::string& pattern, std::uint32_t filter) override {
        return inner_.list(pattern, filter);
    }
    platform::FolderObject folder(const std::string& path) override { return inner_.folder(path); }
    std::vector<std::string> subFolders(const std::string& path) override;
    bool canOpenExistingFile(const std::string& path) override { return inner_.canOpenExistingFile(path); }
    void deleteFile(const std::string& path) override { inner_.deleteFile(path); }
    void forceDeleteFile(const std::string& path) override { inner_.forceDeleteFile(path); }

private:
    bool fenced(const std::string& path);

    platform::FileSystem& inner_;
    std::string prefix_;  // root with its separator
    const std::vector<std::string>& globs_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> fence_;  // device, inode
};

} // namespace vz::batch
