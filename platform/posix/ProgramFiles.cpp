/*
 * Locates the running binary through /proc/self/exe and derives the rest from it. The data folder
 * is the compile-time relative path, resolved by name, when that exists as a folder, else the
 * binary's folder. The engine comes from VZ_ENGINE or sits beside the binary, and the shared
 * printer list lies in the data folder.
 */
#include "platform/posix/ProgramFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/Paths.h"

#ifndef VZ_DATA_FROM_BIN
#error "VZ_DATA_FROM_BIN names the installed data folder relative to the binaries"
#endif

namespace vz::platform::posix {

const char* const InstalledDataFromBin = VZ_DATA_FROM_BIN;

std::string runningProgramFolder() {
    char buf[4096];
    // readlink adds no terminator, so only the n bytes it returns are used; failure gives ".".
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n <= 0 ? std::string(".") : folderOf(std::string(buf, static_cast<std::size_t>(n)));
}

std::string joinResolved(const std::string& binFolder, const std::string& relative) {
    // The binary's folder comes from the kernel with every link resolved, so
    // dropping a name for ".." is what the file system would do too; the
    // paths the user sees (the samples') stay free of "bin/..".
    std::string out = binFolder;
    std::size_t from = 0;
    // The <= lets an empty relative path run once; empty and "." pieces are skipped, so "a//./b"
    // joins as a/b.
    while (from <= relative.size()) {
        const auto slash = relative.find('/', from);
        const std::string piece = relative.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (piece == "..") {
            out = folderOf(out);
        } else if (!piece.empty() && piece != ".") {
            // No second slash is added when out already ends in one, as for the root folder.
            if (out.empty() || out.back() != '/') out += '/';
            out += piece;
        }
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return out;
}

std::string dataFolderFor(const std::string& binFolder,
                          const std::function<bool(const std::string&)>& isFolder) {
    const std::string installed = joinResolved(binFolder, InstalledDataFromBin);
    return isFolder(installed) ? installed : binFolder;
}

std::string programDataFolder() {
    return dataFolderFor(runningProgramFolder(), [](const std::string& path) {
        struct stat st {};
        // stat follows links, and any failure counts as no folder, so the binaries' folder is
        // used.
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    });
}

std::string enginePath() {
    // An empty VZ_ENGINE is treated as unset.
    if (const char* env = std::getenv("VZ_ENGINE"); env && *env) return env;
    return runningProgramFolder() + "/" + EngineName;
}

std::string systemPrinterList(const std::string& dataFolder) {
    return (dataFolder.empty() ? programDataFolder() : dataFolder) + "/" + SystemPrinterListName;
}

} // namespace vz::platform::posix
