#pragma once
// "Add Visio File(s)": the open-file dialog, then one list entry per picked
// file. Called from the button's click:
//
//     PushButton1_Click(list, platform.dialogs, platform.fs.separator(), reporter);
//
// A selection too long for the dialog's buffer shows the "too many files"
// message and adds nothing.
#include <cstdint>
#include <string_view>

#include "filelist/FileList.h"
#include "platform/Dialogs.h"
#include "shell/ErrorReport.h"

namespace vz::filelist {

inline constexpr std::uint32_t AddFilesFlags = 2621953;  // 0x280201
inline constexpr std::string_view AddFilesTitle =
    "Add File(s) - Use Ctrl & Shift to select multiple files";
inline constexpr std::string_view AddFilesFilter = "Visio Files (*.vs*)|*.vs*";
inline constexpr std::string_view TooManyFilesMessage =
    "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.";

void PushButton1_Click(FileList& list, platform::Dialogs& dialogs, char separator,
                       shell::ErrorReporter& reporter);

} // namespace vz::filelist
