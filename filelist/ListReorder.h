#pragma once
// Reordering the list with the mouse: the user presses a button on an entry
// and moves over the list; the clicked entry's text trades places with each
// entry the pointer reaches, and the list scrolls by one entry when the
// pointer is high (screen row below 305) or low (365 or more) on the screen.
// One object per main window holds the state the four handlers share:
//
//     ListReorder reorder(list, listView, ui, cursor, dataFolder, fs.separator());
//     // mousePressEvent:   reorder.MouseDown(button, shift, x, y);
//     // after the press has selected an entry:  reorder.ItemClick();
//     // mouseMoveEvent:    reorder.MouseMove(button, shift, x, y);
//     // mouseReleaseEvent: reorder.MouseUp(button, shift, x, y);
//
// dataFolder holds the program's files (the drag pointer among them).
#include <string>
#include <string_view>

#include "filelist/FileList.h"
#include "platform/Controls.h"
#include "platform/Ui.h"

namespace vz::filelist {

// The pointer shown while an entry moves, in the data folder.
inline constexpr std::string_view DragIconFile = "drag.ico";
inline constexpr int ScrollUpBelowRow = 305;
inline constexpr int ScrollDownFromRow = 365;

class ListReorder {
public:
    ListReorder(FileList& list, platform::ListViewControl& view, platform::Ui& ui,
                platform::Cursor& cursor, std::string dataFolder, char separator);

    void MouseDown(int button, int shift, int x, int y);
    // Arms the move with the list's selected entry and shows the drag
    // pointer (the icon is read again each time; a missing one is ignored).
    void ItemClick();
    void MouseMove(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);

    bool listMouseDown() const { return listMouseDown_; }
    // The entry being moved; an id whose entry has left the list is kept but
    // never acted on.
    FileList::EntryId draggedItem() const { return draggedItem_; }
    FileList::EntryId itemUnderPointer() const { return itemUnderPointer_; }
    std::string dragIconPath() const;

private:
    FileList& list_;
    platform::ListViewControl& view_;
    platform::Ui& ui_;
    platform::Cursor& cursor_;
    std::string dataFolder_;
    char separator_;

    bool listMouseDown_ = false;
    FileList::EntryId draggedItem_ = FileList::NoEntry;
    FileList::EntryId itemUnderPointer_ = FileList::NoEntry;
};

} // namespace vz::filelist
