#pragma once
// Dropping files and folders from the desktop onto the list. The GUI wraps
// the drag's data (a list of local files, or anything else) and calls:
//
//     // on drag-move: refuse when the answer is DropEffectNone
//     if (ListView1_OLEDragOver(data, 1) == DropEffectNone) event->ignore(); else event->accept();
//     // on drop
//     ListView1_OLEDragDrop(data, list, env);
//
// Dropped files are appended exactly as delivered; dropped folders are
// scanned with "*.*" like the folder scan. Everything in the drag source's
// order. The busy state is neither read nor set.
#include <string>
#include <vector>

#include "filelist/AddFolder.h"
#include "filelist/FileList.h"

namespace vz::filelist {

inline constexpr int DropEffectNone = 0;

// What the GUI knows of the dragged data.
class DragData {
public:
    virtual ~DragData() = default;
    // True when the data holds a list of files (clipboard format 15).
    virtual bool holdsFileList() const = 0;
    // The dropped paths in the drag source's order.
    virtual std::vector<std::string> files() const = 0;
};

// A plain list of dropped paths (or, with holdsList false, some other data).
class DroppedFiles final : public DragData {
public:
    explicit DroppedFiles(std::vector<std::string> paths, bool holdsList = true)
        : paths_(std::move(paths)), holdsList_(holdsList) {}
    bool holdsFileList() const override { return holdsList_; }
    std::vector<std::string> files() const override { return paths_; }

private:
    std::vector<std::string> paths_;
    bool holdsList_;
};

// The effect to show: 0 (no drop) for anything that is not a file list,
// otherwise the effect as it came in.
int ListView1_OLEDragOver(const DragData& data, int effect);

// Appends the dropped files and the files of the dropped folders. A dropped
// path that cannot be examined counts as a file; a scanned folder whose
// files cannot be listed adds nothing.
void ListView1_OLEDragDrop(const DragData& data, FileList& list, FolderScanEnv& env);

} // namespace vz::filelist
