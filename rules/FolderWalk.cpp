/*
 * Walks a folder tree breadth-first from a queue of folder paths. For each folder it takes the
 * files through TakeFolderFiles and queues the walkable sub-folders. A folder whose (volume,
 * fileId) pair was met before is skipped, so a link back into the tree is walked once. Each
 * failure becomes a problem line, and the walk goes on with the next queued folder.
 */
#include "rules/FolderWalk.h"

#include <deque>
#include <set>
#include <utility>

#include "platform/Failure.h"
#include "rules/ScanRules.h"

namespace vz::rules {

namespace {

// A Failure gives its description; any other exception gives what().
std::string problem(const std::string& folder, const std::exception& e) {
    const auto* failure = dynamic_cast<const Failure*>(&e);
    return folder + ": " + (failure ? failure->description() : std::string(e.what()));
}

} // namespace

WalkedFolder WalkFolder(platform::FileSystem& fs, const std::string& folder, const std::string& mask) {
    const char sep = fs.separator();
    WalkedFolder walked;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    // Drops one trailing separator unless the folder is the separator alone: "/data/" starts as
    // "/data", and "/" stays "/".
    std::deque<std::string> queue{folder.size() > 1 && folder.back() == sep ? folder.substr(0, folder.size() - 1)
                                                                              : folder};
    while (!queue.empty()) {
        const std::string here = std::move(queue.front());
        queue.pop_front();
        // Adds the separator only when the text lacks one; an empty start becomes just the
        // separator.
        const std::string prefix = here.empty() || here.back() != sep ? here + sep : here;
        // Uses >=, so a prefix exactly at the limit is refused, since any file in it would be
        // longer.
        if (prefix.size() >= fs.maxPathLength()) {
            walked.problems.push_back(here + ": the path is longer than this system allows; the folder was left out");
            continue;
        }
        // Without its folder object a folder's own files are still taken; its sub-folders are not.
        bool walkInto = true;
        try {
            const platform::FolderObject object = fs.folder(prefix);
            // A folder left out gives neither files nor sub-folders and adds no problem.
            if (FolderLeftOut(object)) continue;
            // A (0, 0) pair carries no identity and is never deduplicated. emplace fails only for
            // a pair already in seen.
            if ((object.volume || object.fileId) && !seen.emplace(object.volume, object.fileId).second) continue;
        } catch (const std::exception& e) {
            walked.problems.push_back(problem(here, e));
            // The folder's own files are still taken below.
            walkInto = false;
        }
        try {
            TakenFiles taken = TakeFolderFiles(fs, prefix, mask);
            for (std::string& path : taken.paths) walked.files.push_back(std::move(path));
            for (const std::string& path : taken.tooLong)
                walked.problems.push_back(path + ": the path is longer than this system allows; the file was left out");
            walked.hiddenFiles += taken.hidden;
            // After a failed folder lookup, the sub-folders are not queued.
            if (!walkInto) continue;
            for (const std::string& name : fs.subFolders(prefix))
                if (WalkableFolderName(name, fs.maxNameLength())) queue.push_back(prefix + name);
        } catch (const std::exception& e) {
            // When TakeFolderFiles throws, nothing from this folder is added. When subFolders
            // throws, the files already appended stay.
            walked.problems.push_back(problem(here, e));
        }
    }
    return walked;
}

} // namespace vz::rules
