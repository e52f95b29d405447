#pragma once
// Why a walk did not take an entry it found: one row per reason, with the
// word the report, the summary and the index use, and whether it fails the
// run (a drawing may be behind it that nobody will see: status 1) or is only
// told (it is not, or cannot be, a drawing to render).
#include <array>
#include <optional>
#include <string_view>

namespace vz::batch {

enum class SkipReason {
    Hidden,            // a name starting with "." (taken with --hidden)
    OwnerFile,         // "~$Floor.vsd": the drawing program's lock and temporary files
    DanglingLink,      // a symbolic link to nothing
    LinkLoop,          // a symbolic link that leads back to itself
    SpecialFile,       // a FIFO, socket or device: never opened
    UnreadableFolder,  // a folder that cannot be listed
    Unreadable,        // an entry whose kind cannot be told
    PathTooLong,       // past the system's limit: no program could open it by its path
    AlreadyWalked,     // a folder reached again through a link: walked where first met
    OutputFolder,      // the run's own output folder below a walked folder
};

struct SkipReasonInfo {
    SkipReason reason;
    std::string_view name;
    bool failsRun;
};

inline constexpr std::array<SkipReasonInfo, 10> SkipReasons{{
    {SkipReason::Hidden, "hidden", false},
    {SkipReason::OwnerFile, "owner-file", false},
    {SkipReason::DanglingLink, "dangling-link", false},
    {SkipReason::LinkLoop, "link-loop", false},
    {SkipReason::SpecialFile, "special-file", false},
    {SkipReason::UnreadableFolder, "unreadable-folder", true},
    {SkipReason::Unreadable, "unreadable", true},
    {SkipReason::PathTooLong, "path-too-long", true},
    {SkipReason::AlreadyWalked, "already-walked", false},
    {SkipReason::OutputFolder, "output-folder", false},
}};

constexpr const SkipReasonInfo& infoOf(SkipReason reason) { return SkipReasons[static_cast<std::size_t>(reason)]; }

constexpr bool skipReasonsInOrder() {
    for (std::size_t i = 0; i < SkipReasons.size(); ++i)
        if (static_cast<std::size_t>(SkipReasons[i].reason) != i) return false;
    return true;
}
static_assert(skipReasonsInOrder(), "each row at its reason's place");

std::optional<SkipReason> skipReasonNamed(std::string_view name);

} // namespace vz::batch
