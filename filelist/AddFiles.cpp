/*
 * Adds picked files to the list. The click handler fills an open-file request, shows the dialog
 * and splits its answer at NUL characters. A single piece is a full path and is added as it
 * stands. More pieces mean a folder followed by picked names, and each name is joined to the
 * folder, slash-normalised and added. Every step runs through a Trap that reports failures under
 * this handler's procedure and step number. AddCommandLineFiles joins relative command-line paths
 * to the current folder in the same way, without a dialog or trap.
 */
#include "filelist/AddFiles.h"

#include <string>
#include <vector>

#include "filelist/PathSlashes.h"
#include "shell/Procedures.h"

namespace vz::filelist {

namespace {
// Every piece between NUL characters, empty ones included.
std::vector<std::string> splitAtNul(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        // For "d\0a\0b" the pieces are "d", "a" and "b". Text without a NUL, "" included, gives
        // one piece, so the result is never empty.
        const auto nul = text.find('\0', from);
        pieces.push_back(text.substr(from, nul == std::string::npos ? std::string::npos : nul - from));
        if (nul == std::string::npos) return pieces;
        from = nul + 1;
    }
}

// The handler's place in an error report and the lines its steps may name.
namespace procedures {
const shell::Procedure PushButton1_Click{"PushButton1_Click",
                                         "in VellumExport2021/08/31.Form1.PushButton1_Click ",
                                         shell::lines::by2(100, 134)};
} // namespace procedures
} // namespace

void PushButton1_Click(FileList& list, platform::Dialogs& dialogs, char separator,
                       shell::ErrorReporter& reporter) {
    shell::Trap t(reporter, procedures::PushButton1_Click, [&](const Failure& f, shell::Trap& trap) {
        // Only the too-small-buffer code is taken over here; returning false leaves every other
        // failure to the trap's own handling.
        if (f.code() != codes::FileNameBufferTooSmall) return false;
        reporter.ui().messageBox(std::string(TooManyFilesMessage), platform::style::OkOnly);
        // Ending the trap is what the loop's !t.ended() check watches, so no further picked name
        // is added after this message.
        trap.end();
        return true;
    });

    platform::OpenFileRequest request;
    std::string selection;
    t.step(100, [&] { request.fileName.clear(); });
    t.step(102, [&] { request.flags = AddFilesFlags; });
    t.step(104, [&] { request.title = AddFilesTitle; });
    t.step(106, [&] { request.filter = AddFilesFilter; });
    t.step(108, [&] { selection = dialogs.showOpen(request); });
    if (t.test(110, [&] { return selection.empty(); })) return;

    std::vector<std::string> pieces;
    t.assign(112, pieces, [&] { return splitAtNul(selection); });
    // Because splitAtNul always returns at least one piece, last is 0 for a single path and
    // otherwise counts the picked names after the folder piece.
    const int last = static_cast<int>(pieces.size()) - 1;
    if (t.test(114, [&] { return last == 0; })) {
        std::string one;
        t.assign(116, one, [&] { return pieces.at(0); });
        t.step(118, [&] { list.add(one); });
        return;
    }
    if (t.test(120, [&] { return last > 0; })) {
        // Starting at 1 skips piece 0, which is the folder every name is joined to.
        for (int i = 1; i <= last && !t.ended(); ++i) {
            std::string path;
            t.assign(128, path, [&] {
                return pieces.at(0) + separator + pieces.at(static_cast<std::size_t>(i));
            });
            t.assign(130, path, [&] { return NormalizePathSlashes(path, separator); });
            t.step(132, [&] { list.add(path); });
        }
    }
}

void AddCommandLineFiles(FileList& list, const std::vector<std::string>& paths,
                         const std::string& currentFolder, char separator) {
    // here is "./" written with the platform separator, the prefix stripped from relative paths
    // below.
    const std::string here{'.', separator};
    for (const auto& given : paths) {
        // Empty arguments add nothing.
        if (given.empty()) continue;
        if (given.front() == separator) {
            list.add(given);
            continue;
        }
        std::string_view name = given;
        while (name.substr(0, 2) == here) name.remove_prefix(2);
        // With currentFolder "/home", sep '/' and given "././a/b", the prefixes go and "/home/a/b"
        // is added after normalisation.
        list.add(NormalizePathSlashes(currentFolder + separator + std::string(name), separator));
    }
}

} // namespace vz::filelist
