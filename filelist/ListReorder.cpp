/*
 * Swaps entry texts as a mouse drag passes over the list. MouseDown sets listMouseDown_, ItemClick
 * records the selected entry's id as the moving one, each MouseMove swaps that entry's text with
 * the entry under the pointer and follows it there, and MouseUp clears listMouseDown_. The moving
 * entry is held by id and looked up again on every move.
 */
#include "filelist/ListReorder.h"

#include "platform/Failure.h"

namespace vz::filelist {

ListReorder::ListReorder(FileList& list, platform::ListViewControl& view, platform::Ui& ui,
                         platform::Cursor& cursor, std::string dataFolder, char separator)
    : list_(list), view_(view), ui_(ui), cursor_(cursor), dataFolder_(std::move(dataFolder)),
      separator_(separator) {}

std::string ListReorder::dragIconPath() const { return dataFolder_ + separator_ + std::string(DragIconFile); }

void ListReorder::MouseDown(int, int, int, int) { listMouseDown_ = true; }

void ListReorder::ItemClick() {
    view_.setPointer(platform::pointer::Custom);
    try {
        view_.setCustomPointerIcon(dragIconPath());
    } catch (const std::exception&) {
        // No icon: the list keeps whatever custom pointer it had; the move still works.
    }
    view_.setOleDragMode(0);
    draggedItem_ = list_.selectedId();
}

void ListReorder::MouseMove(int, int, int x, int y) {
    if (ui_.mousePointer() != platform::pointer::Hourglass) ui_.setMousePointer(platform::pointer::Default);
    if (!listMouseDown_) return;

    const int under = view_.hitTest(x, y);
    // hitTest's 0 and any index past the end become NoEntry.
    itemUnderPointer_ = under >= 1 && under <= list_.count() ? list_.idAt(under) : FileList::NoEntry;
    // An entry that has left the list is never acted on.
    const int dragged = list_.indexOf(draggedItem_);
    // Entries with equal texts are not swapped.
    if (dragged != 0 && itemUnderPointer_ != FileList::NoEntry && list_.text(under) != list_.text(dragged)) {
        std::string moving = list_.text(dragged);
        list_.setText(dragged, list_.text(under));
        list_.setText(under, std::move(moving));
        list_.select(under);
        // E.g. dragging entry 3 onto entry 4 swaps their texts, selects 4 and makes entry 4's id
        // the dragged one.
        draggedItem_ = itemUnderPointer_;

        const int row = cursor_.screenPosition().y;
        // This is the pointer's screen row, not a list row: e.g. row 300 scrolls to under - 1, row
        // 365 to under + 1, and rows in between scroll neither way.
        if (row < ScrollUpBelowRow) {
            if (under >= 2) view_.ensureVisible(under - 1);
        } else if (row >= ScrollDownFromRow) {
            if (list_.count() >= under + 1) view_.ensureVisible(under + 1);
        }
    }
    itemUnderPointer_ = FileList::NoEntry;
}

void ListReorder::MouseUp(int, int, int, int) {
    listMouseDown_ = false;
    view_.setPointer(platform::pointer::Arrow);
}

} // namespace vz::filelist
