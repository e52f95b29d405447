#pragma once
// The batch command's walk of a folder and all below it. It walks bytes:
// any name a Linux file system can hold (control characters, "?", bytes that
// are not UTF-8) is a drawing or a folder like any other. Every entry it
// finds is taken or accounted for:
//   - a file of a wanted extension is taken; one of another extension, or
//     one --exclude names, is counted (the user's own choice);
//   - everything else it does not take is an entry with its reason
//     (batch/SkipReason.h) and a sentence: hidden and owner files, links to
//     nothing or to themselves, FIFOs and devices, folders it cannot list,
//     paths past the system's limit, a folder met again through a link, the
//     run's output folder.
// Symbolic links are followed; a folder is walked once however often it is
// reached (told by device and inode).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/Exclude.h"
#include "batch/SkipReason.h"

namespace vz::batch {

struct WalkRules {
    std::vector<std::string> extensions;  // lower case, no dot; {"*"}: every file
    ExcludeRules excludes;
    bool hidden = false;                  // take names starting with "." too
    std::optional<std::pair<std::uint64_t, std::uint64_t>> fence;  // the output folder: device, inode
};

struct FoundFile {
    std::string path;      // root + "/" + relative
    std::string relative;  // below the root
};

struct SkippedEntry {
    std::string path;
    SkipReason reason;
    std::string message;  // the reason as a sentence, with the system's words where it gave any
};

struct WalkedTree {
    std::vector<FoundFile> files;
    std::vector<SkippedEntry> skipped;
    std::size_t otherExtension = 0;  // files not of --ext
    std::size_t excluded = 0;        // entries --exclude names (a folder counts once)
};

// root: a folder, as the user named it (a trailing "/" is dropped).
WalkedTree walkArchive(const std::string& root, const WalkRules& rules);

// Device and inode of the folder at path, nullopt when there is none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> folderIdentity(const std::string& path);

} // namespace vz::batch
