/*
 * Builds a text report with one "what: where: state" line each for the engine, the skin, the two
 * pointers, the samples and the PDF writer printer. It sets complete only when every one was
 * found. A folder or printer list that cannot be read becomes a missing line instead of an error.
 */
#include "app/InstallCheck.h"

#include <algorithm>

#include "app/Form1.h"
#include "app/Samples.h"
#include "filelist/AddFolder.h"
#include "filelist/ListReorder.h"
#include "platform/EngineContract.h"
#include "platform/Failure.h"
#include "shell/MainRoutines.h"

namespace vz::app {

InstallCheck CheckInstall(const std::string& engine, const std::string& dataFolder,
                          platform::FileSystem& fs, platform::Printers& printers) {
    InstallCheck check;
    check.complete = true;
    const auto line = [&check](std::string_view what, const std::string& where, bool ok, const std::string& state) {
        check.report += std::string(what) + ": " + where + ": " + state + "\n";
        // complete starts true and is ANDed with every line, so one missing item clears it for
        // good.
        check.complete = check.complete && ok;
    };
    const auto file = [&](std::string_view what, const std::string& path) {
        const bool there = shell::PathExists(fs, path);
        line(what, path, there, there ? "ok" : "missing");
    };
    const char sep = fs.separator();
    const auto inData = [&](std::string_view relative) {
        std::string path = dataFolder + sep;
        for (const char c : relative) path += (c == '/' ? sep : c);
        return path;
    };

    file("engine", engine);
    file("skin", inData(SkinFile));
    file("hand pointer", inData(HandPointerFile));
    file("drag pointer", inData(filelist::DragIconFile));

    const std::string samples = inData(SamplesFolderName);
    std::size_t drawings = 0;
    // A samples folder that cannot be listed counts as zero files, which reports it as missing.
    try {
        drawings = filelist::ListFolderFiles(fs, samples, "*.*").size();
    } catch (const Failure&) {
    }
    line("samples", samples, drawings > 0, drawings > 0 ? std::to_string(drawings) + " files" : "missing");

    const std::string printer(contract::PdfWriterPrinter);
    try {
        const auto names = printers.installed();
        const bool listed = std::find(names.begin(), names.end(), printer) != names.end();
        line("printer", printer, listed,
             listed ? "ok" : "missing (vellumizer-engine --install-printer registers it for you)");
    } catch (const Failure& f) {
        // An unreadable printer list counts as a missing printer, and the line keeps the failure's
        // description.
        line("printer", printer, false, "the printer list cannot be read: " + f.description());
    }
    return check;
}

} // namespace vz::app
