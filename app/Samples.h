#pragma once
// The sample drawings shipped in the program's "Samples" folder: their paths
// are recorded once, enciphered, and loaded into the file list on request.
#include <string>
#include <string_view>
#include <vector>

#include "filelist/FileList.h"
#include "platform/Platform.h"

namespace vz::app {

inline constexpr std::string_view CipherKey = "brindlet";
inline constexpr std::string_view SamplesFolderName = "Samples";
inline constexpr std::string_view SampleFolderQuestion =
    "Would you like this software to open the folder where these sample files are stored "
    "(so that you can view them before working with them)?";

// Shifts every byte code (1..255) up by the cycling key's codes, wrapping
// past 255 to 1. UTF-8 text is carried as its bytes. When ui is given,
// pending messages are processed once per character so the window stays live.
std::string ShiftEncipher(std::string_view text, std::string_view key, platform::Ui* ui = nullptr);
std::string ShiftDecipher(std::string_view text, std::string_view key, platform::Ui* ui = nullptr);

// True when an entry's text equals the path exactly (case-sensitive).
bool IsPathListed(const filelist::FileList& list, const std::string& path);

class SampleFiles {
public:
    SampleFiles(platform::Platform& p, std::string dataFolder)
        : p_(p), dataFolder_(std::move(dataFolder)) {}

    // dataFolder/Samples, with a trailing separator when asked.
    std::string folder(bool trailingSeparator) const;

    // Records the sample folder's files, joined by "|", enciphered, as Snapshot.
    void RecordSampleFiles();
    // Adds the recorded samples that exist and are not listed yet, then asks
    // whether to open the sample folder. Throws Failure.
    void LoadSampleFiles(filelist::FileList& list);

private:
    platform::Platform& p_;
    std::string dataFolder_;
};

} // namespace vz::app
