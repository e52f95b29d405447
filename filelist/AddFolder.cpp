#include "filelist/AddFolder.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "platform/Failure.h"
#include "rules/ScanRules.h"
#include "shell/MainRoutines.h"
#include "shell/Procedures.h"

namespace vz::filelist {

namespace {

using shell::Trap;

// The scan's place in an error report and the lines its steps may name.
namespace procedures {
const shell::Procedure GetSubDirectories2016{
    "GetSubDirectories2016", "in KestrelTitle2021/08/31.AddFolder.GetSubDirectories2016 ",
    shell::lines::by2(100, 160)};
} // namespace procedures

// Folders a scan has walked, by identity, so one reached again through a
// link (a cycle, or a second way into the same subtree) is not walked twice.
using SeenFolders = std::set<std::pair<std::uint64_t, std::uint64_t>>;

bool alreadyInScan(const platform::FolderObject& folder, SeenFolders& seen) {
    if (folder.volume == 0 && folder.fileId == 0) return false;  // identity unknown
    return !seen.emplace(folder.volume, folder.fileId).second;
}

void removeFirst(FolderList& folders, const std::string& entry) {
    const auto it = std::find(folders.begin(), folders.end(), entry);
    if (it != folders.end()) folders.erase(it);
}

bool dropsFolder(std::int32_t code) {
    return code == codes::PermissionDenied || code == codes::PathNotFound;
}

// Returns where the folders this call appended begin; a caller appends
// those without testing them again (they were tested moments ago).
std::size_t scan(FolderList& folders, bool recurse, FolderScanEnv& env, SeenFolders& seen) {
    platform::FileSystem& fs = env.fs;
    const char sep = fs.separator();
    Trap t(env.reporter, procedures::GetSubDirectories2016);
    FolderList newFolders;
    // Once the first walk has begun, a quiet trap takes every failure of the
    // loop: codes 70 and 76 drop the folder, and the scan moves on.
    bool quiet = false;

    // Walk a copy: entries may leave the list while it is walked.
    const FolderList entries = folders;
    for (const std::string& f : entries) {
        try {
            std::optional<platform::FolderObject> folder;
            if (!quiet) {
                if (t.test(108, [&] { return !shell::FolderExists(fs, f); })) continue;
                if (t.test(110, [&] { return f.size() >= fs.maxPathLength(); })) continue;
                t.step(112, [&] { folder = fs.folder(f); });
                t.step(114, [&] { env.ui.processPendingMessages(); });
                // Without its folder object (already reported) there is nothing to walk.
                if (!folder) continue;
                if (t.test(116, [&] { return rules::FolderLeftOut(*folder); })) continue;
            } else {
                if (!shell::FolderExists(fs, f)) continue;
                if (f.size() >= fs.maxPathLength()) continue;
                folder = fs.folder(f);
                env.ui.processPendingMessages();
                if (rules::FolderLeftOut(*folder)) continue;
            }
            if (alreadyInScan(*folder, seen)) {
                removeFirst(folders, f);
                continue;
            }
            quiet = true;
            for (const std::string& name : fs.subFolders(f)) {
                env.ui.processPendingMessages();
                if (!rules::WalkableFolderName(name, fs.maxNameLength())) continue;
                newFolders.push_back(f + name + sep);
            }
        } catch (const Failure& failure) {
            if (dropsFolder(failure.code())) removeFirst(folders, f);
        } catch (const std::exception&) {
            // Any other failure ends this folder's walk only.
        }
    }

    std::size_t deeper = newFolders.size();
    t.step(150, [&] {
        if (recurse && !newFolders.empty()) deeper = scan(newFolders, true, env, seen);
    });
    const std::size_t appended = folders.size();
    for (std::size_t i = 0; i < newFolders.size(); ++i) {
        const std::string& g = newFolders[i];
        if (i >= deeper) {
            folders.push_back(g);
            continue;
        }
        if (t.test(154, [&] { return shell::FolderExists(fs, g); })) {
            t.step(156, [&] { env.ui.processPendingMessages(); });
            if (t.test(158, [&] { return !rules::FolderLeftOut(fs.folder(g)); })) t.step(160, [&] { folders.push_back(g); });
        }
    }
    return appended;
}

} // namespace

std::string BrowseForFolder(platform::Dialogs& dialogs, const std::string& title,
                            const std::string& initialFolder) {
    std::string chosen = dialogs.browseForFolder(title, initialFolder);
    // The path ends at its first NUL, as when read from a character buffer.
    if (const auto nul = chosen.find('\0'); nul != std::string::npos) chosen.resize(nul);
    return chosen;
}

void GetSubDirectories2016(FolderList& folders, bool recurse, FolderScanEnv& env) {
    SeenFolders seen;
    scan(folders, recurse, env, seen);
}

} // namespace vz::filelist
