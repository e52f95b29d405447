/*
 * Stores the sample folder's file paths in settings as one "|"-joined, byte-shifted string. Later
 * it restores them into the file list, skipping paths that no longer exist or are already listed.
 * Enciphering and deciphering share one walk over the text that cycles through the key.
 */
#include "app/Samples.h"

#include "filelist/AddFolder.h"
#include "shell/MainRoutines.h"
#include "shell/Settings.h"

namespace vz::app {

namespace {
template <class Shift>
std::string shiftWalk(std::string_view text, std::string_view key, platform::Ui* ui, Shift shift) {
    std::string out;
    out.reserve(text.size());
    std::size_t p = 0;
    for (const char c : text) {
        if (ui) ui->processPendingMessages();
        const int a = static_cast<unsigned char>(c);
        const int k = key.empty() ? 0 : static_cast<unsigned char>(key[p]);
        // The key position advances after each byte and wraps to 0, so a three-byte key repeats
        // every three characters. An empty key adds 0 and leaves the text unchanged.
        if (!key.empty() && ++p >= key.size()) p = 0;
        out += static_cast<char>(static_cast<unsigned char>(shift(a, k)));
    }
    return out;
}
} // namespace

std::string ShiftEncipher(std::string_view text, std::string_view key, platform::Ui* ui) {
    return shiftWalk(text, key, ui, [](int a, int k) {
        int v = a + k;
        // Wrapping subtracts 255, not 256. 200 + 100 = 300 becomes 45, and deciphering 45 - 100 =
        // -55 adds 255 to get back to 200.
        if (v > 255) v -= 255;
        return v;
    });
}

std::string ShiftDecipher(std::string_view text, std::string_view key, platform::Ui* ui) {
    return shiftWalk(text, key, ui, [](int a, int k) {
        int v = a - k;
        if (v < 1) v += 255;
        return v;
    });
}

bool IsPathListed(const filelist::FileList& list, const std::string& path) {
    for (int i = 1; i <= list.count(); ++i)
        if (list.text(i) == path) return true;
    return false;
}

std::string SampleFiles::folder(bool trailingSeparator) const {
    const char sep = p_.fs.separator();
    std::string f = dataFolder_;
    if (f.empty() || f.back() != sep) f += sep;
    f += SamplesFolderName;
    if (trailingSeparator) f += sep;
    return f;
}

void SampleFiles::RecordSampleFiles() {
    const std::string prefix = folder(true);
    std::string text;
    for (const auto& name : filelist::ListFolderFiles(p_.fs, folder(false), "*.*")) text += prefix + name + "|";
    // Drops the trailing bar. An empty folder stores an empty value, so recordSamplesWhenEmpty
    // records again on the next start.
    if (!text.empty()) text.pop_back();
    shell::Settings(p_.settings)
        .write(shell::keys::Snapshot, ShiftEncipher(text, CipherKey, &p_.ui));
}

void SampleFiles::LoadSampleFiles(filelist::FileList& list) {
    const std::string stored = shell::Settings(p_.settings).read(shell::keys::Snapshot, "");
    const std::string plain = ShiftDecipher(stored, CipherKey, &p_.ui);
    if (!plain.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t bar = plain.find('|', start);
            // When no bar is left, substr takes the rest of the text as the last path.
            const std::string path = plain.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (shell::PathExists(p_.fs, path) && !IsPathListed(list, path)) list.add(path);
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    // The question is asked even when no path was added.
    if (p_.ui.messageBox(std::string(SampleFolderQuestion), platform::style::YesNo) ==
        platform::Button::Yes)
        p_.shell.open(folder(true));  // a failure to open is ignored
}

} // namespace vz::app
