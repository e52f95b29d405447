#include "filelist/DragDrop.h"

#include "filelist/FolderScan.h"
#include "platform/Failure.h"

namespace vz::filelist {

namespace {
// A folder when a listing of the path with the folder attribute finds it and
// its attributes carry the folder bit. A path that cannot be examined (gone,
// unreadable parent) is not a folder, so it is added as delivered.
bool isFolder(platform::FileSystem& fs, const std::string& path) {
    // Some sources deliver folders with a trailing separator; the listing
    // needs the folder's own name last.
    std::string probe = path;
    while (probe.size() > 1 && probe.back() == fs.separator()) probe.pop_back();
    try {
        return !fs.list(probe, platform::attr::Directory).empty() &&
               (fs.attributes(path) & platform::attr::Directory) != 0;
    } catch (const std::exception&) {
        return false;
    }
}
} // namespace

int ListView1_OLEDragOver(const DragData& data, int effect) {
    return data.holdsFileList() ? effect : DropEffectNone;
}

void ListView1_OLEDragDrop(const DragData& data, FileList& list, FolderScanEnv& env) {
    platform::FileSystem& fs = env.fs;
    for (const std::string& path : data.files()) {
        if (!isFolder(fs, path)) {
            list.add(path);
            continue;
        }
        FolderList folders{path + fs.separator()};
        GetSubDirectories2016(folders, true, env);
        for (const std::string& entry : folders) {
            try {
                AddFolderFiles(list, entry, "*.*", fs);
            } catch (const std::exception&) {
                // A folder that vanished or became unreadable since the scan adds nothing.
            }
        }
    }
}

} // namespace vz::filelist
