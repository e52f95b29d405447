#include "batch/DryRun.h"

#include <set>

#include "batch/Printable.h"

namespace vz::batch {

std::string dryRunText(const std::vector<PlannedDrawing>& drawings, const std::vector<Clash>& clashes,
                       const std::function<bool(const PlannedDrawing&)>& upToDate) {
    std::set<std::string> clashing;
    for (const Clash& c : clashes) clashing.insert(c.output);
    std::string text;
    std::size_t writes = 0, skips = 0;
    for (const PlannedDrawing& d : drawings) {
        if (clashing.count(d.output)) continue;  // on its clash's line
        const bool skip = upToDate(d);
        ++(skip ? skips : writes);
        text += std::string(skip ? "skip   " : "write  ") + printable(d.input) + " -> " + printable(d.output) +
                (skip ? " (up to date)\n" : "\n");
    }
    for (const Clash& c : clashes) {
        text += "clash  " + printable(c.output) + " <-";
        for (std::size_t i = 0; i < c.inputs.size(); ++i) text += (i ? ", " : " ") + printable(c.inputs[i]);
        text += "\n";
    }
    text += "Dry run: " + std::to_string(writes) + " to write, " + std::to_string(skips) + " up to date, " +
            std::to_string(clashes.size()) + (clashes.size() == 1 ? " PDF" : " PDFs") +
            " more than one drawing would write; nothing was created.\n";
    return text;
}

} // namespace vz::batch
