#pragma once
// Doubles for the file list's tests: dialogs, the list control, the screen
// pointer, and a file system that passes through to the real one but lets a
// test pin attributes, limits and failures.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/posix/PosixFileSystem.h"

namespace vz::testing {

class FakeDialogs : public platform::Dialogs {
public:
    std::string showOpen(const platform::OpenFileRequest& request) override {
        requests.push_back(request);
        if (openFailure) throw *openFailure;
        return selection;
    }
    std::string browseForFolder(const std::string& title, const std::string& initialFolder) override {
        browses.emplace_back(title, initialFolder);
        if (folders.empty()) return "";
        std::string f = folders.front();
        folders.pop_front();
        return f;
    }

    std::string selection;
    std::optional<Failure> openFailure;
    std::vector<platform::OpenFileRequest> requests;
    std::deque<std::string> folders;  // answers of browseForFolder; "" (cancel) when empty
    std::vector<std::pair<std::string, std::string>> browses;
};

class FakeListView : public platform::ListViewControl {
public:
    int hitTest(int, int y) override { return y; }  // tests pass the entry's index as y
    void ensureVisible(int index) override { shown.push_back(index); }
    int pointer() const override { return pointer_; }
    void setPointer(int value) override { pointer_ = value; }
    void setCustomPointerIcon(const std::string& path) override {
        iconLoads.push_back(path);
        if (iconMissing) throw Failure(53, "File not found");
    }
    void setOleDragMode(int mode) override { oleDragMode = mode; }

    int pointer_ = 0;
    std::vector<int> shown;
    std::vector<std::string> iconLoads;
    bool iconMissing = false;
    int oleDragMode = -1;
};

class FakeCursor : public platform::Cursor {
public:
    platform::ScreenPoint screenPosition() override { return {100, row}; }
    int row = 330;
};

// The real file system with test hooks. Paths in the hooks are compared
// without trailing separators.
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
    void setAttributes(const std::string& path, std::uint32_t value);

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

// True when the file system under path keeps user extended attributes.
bool userXattrsWork(const std::string& path);

} // namespace vz::testing
