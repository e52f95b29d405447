#pragma once
// "Add Visio File(s)": the open-file dialog, then one list entry per picked
// file. Called from the button's click:
//
//     PushButton1_Click(list, platform.dialogs, platform.fs.separator(), reporter);
//
// A selection too long for the dialog's buffer shows the "too many files"
// message and adds nothing.
//
// Files named on the program's command line (a desktop launcher passes the
// files dropped on it) are added as if picked in that dialog:
//
//     AddCommandLineFiles(list, {argv + 1, argv + argc}, currentFolder, separator);
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One entry per path, in order. A full path is added as given, like the
// dialog's one picked file; a relative one is joined to currentFolder the way
// the dialog joins its folder and each picked name (a leading "./" dropped).
void AddCommandLineFiles(FileList& list, const std::vector<std::string>& paths,
                         const std::string& currentFolder, char separator);

} // namespace vz::filelist
