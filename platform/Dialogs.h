#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vz::platform {

struct OpenFileRequest {
    std::string fileName;        // initial name; "" so a cancel leaves it empty
    std::uint32_t flags = 0;     // classic open-dialog flags (multi-select 0x200, ...)
    std::string title;
    std::string filter;          // "Description|pattern", e.g. "Visio Files (*.vs*)|*.vs*"
    std::size_t bufferSize = 30000;  // characters the selection text may take
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Modal open-file dialog. Returns "" on cancel; the full path when one file
    // was picked; otherwise the folder, then for each file a NUL character and
    // its name. Throws Failure 20476 when the selection does not fit bufferSize.
    virtual std::string showOpen(const OpenFileRequest& request) = 0;
    // Modal folder dialog. Returns the chosen folder without a trailing
    // separator (except the root), or "" on cancel.
    virtual std::string browseForFolder(const std::string& title,
                                        const std::string& initialFolder) = 0;
};

} // namespace vz::platform
