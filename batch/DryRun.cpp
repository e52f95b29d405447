/*
 * Builds the --dry-run text. It writes one line per decision, then one per clash and one per
 * deletion, then a totals sentence, counting each kind while its lines are written.
 */
#include "batch/DryRun.h"

#include "platform/posix/Printable.h"

namespace vz::batch {

using platform::posix::printable;

std::string dryRunText(const std::vector<Decision>& decisions, const std::vector<Clash>& clashes,
                       const std::vector<std::string>& deletions) {
    using Action = Decision::Action;
    std::string text;
    std::size_t writes = 0, copies = 0, skips = 0, known = 0;
    for (const Decision& d : decisions) {
        const std::string line = printable(d.drawing.input) + " -> " + printable(d.drawing.output);
        switch (d.action) {
        // The action words are padded to the width of "delete " so the paths line up in a column.
        case Action::Render: ++writes, text += "write  " + line + (d.drawing.renamed ? " (renamed: another drawing's PDF would have its name)\n" : "\n"); break;
        case Action::Copy: ++copies, text += "copy   " + line + " (the same content as " + printable(d.copyOf) + ")\n"; break;
        case Action::Skip: ++skips, text += "skip   " + line + " (up to date)\n"; break;
        case Action::Known:
            // d.known is dereferenced, so a Known decision must carry a non-null known failure.
            ++known, text += "known  " + line + " (failed before: " + printable(d.known->kind) + "; not rendered again)\n";
            break;
        // Clash decisions print nothing and are not counted here; their drawings appear on the
        // clash line below, and the total uses clashes.size().
        case Action::Clash: break;  // on its clash's line
        }
    }
    for (const Clash& c : clashes) {
        text += "clash  " + printable(c.output) + " <-";
        // The first input follows " <-" after a space, later ones after ", ": "out/F.pdf <-
        // a/F.vsd, b/F.vsd".
        for (std::size_t i = 0; i < c.inputs.size(); ++i) text += (i ? ", " : " ") + printable(c.inputs[i]);
        text += "\n";
    }
    for (const std::string& path : deletions) text += "delete " + printable(path) + " (its drawing is gone)\n";
    // Only the clash count changes wording for one ("1 PDF" against "2 PDFs"); the other counts
    // never do.
    text += "Dry run: " + std::to_string(writes) + " to write, " + std::to_string(copies) + " to copy, " +
            std::to_string(skips) + " up to date, " + std::to_string(known) + " known failures, " +
            std::to_string(clashes.size()) + (clashes.size() == 1 ? " PDF" : " PDFs") +
            " more than one drawing would write, " + std::to_string(deletions.size()) +
            " to delete; nothing was created.\n";
    return text;
}

} // namespace vz::batch
