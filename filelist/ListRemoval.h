#pragma once
// Removing entries: the Delete key and a double-click remove the selected
// entry, "Clear List" empties the list; none of them acts while the main
// window shows the hourglass (a scan or an export is running).
//
//     ListView1_KeyDown(list, ui, event->key() == Qt::Key_Delete ? 46 : other, shift);
//     ListView1_DblClick(list, ui);
//     PushButton5_Click(list, reporter);
#include "filelist/FileList.h"
#include "platform/Ui.h"
#include "shell/ErrorReport.h"

namespace vz::filelist {

inline constexpr int DeleteKeyCode = 46;

// The busy state: the main window's pointer is the hourglass.
bool IsBusy(const platform::Ui& ui);

// Removes the selected entry unless busy, empty or nothing is selected.
void RemoveSelectedItem(FileList& list, const platform::Ui& ui);

// Acts on key code 46 only, whatever the shift state.
void ListView1_KeyDown(FileList& list, const platform::Ui& ui, int keyCode, int shift);
void ListView1_DblClick(FileList& list, const platform::Ui& ui);

// "Clear List". Reports a failure at line 100 and ends.
void PushButton5_Click(FileList& list, shell::ErrorReporter& reporter);

} // namespace vz::filelist
