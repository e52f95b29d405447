#pragma once
// What a run decides for each drawing of its share before it renders, and
// --dry-run's lines for it, one per drawing and one per clash, then a
// closing count; nothing is created.
//   write  sub/Floor.vsd -> out/sub/Floor.pdf
//   copy   old/Floor.vsd -> out/old/Floor.pdf (the same content as sub/Floor.vsd)
//   skip   Rack.vsd -> out/Rack.pdf (up to date)
//   known  Bad.vsd -> out/Bad.pdf (failed before: corrupt; not rendered again)
//   clash  out/Floor.pdf <- a/Floor.vsd, b/Floor.vsd
//   delete out/Gone.pdf (its drawing is gone)
#include <string>
#include <vector>

#include "batch/KnownFailures.h"
#include "batch/Plan.h"

namespace vz::batch {

struct Decision {
    enum class Action { Render, Copy, Skip, Known, Clash };
    Action action = Action::Render;
    PlannedDrawing drawing;
    std::string copyOf;                  // Copy: the drawing rendered for this content
    const KnownFailure* known = nullptr;  // Known
};

std::string dryRunText(const std::vector<Decision>& decisions, const std::vector<Clash>& clashes,
                       const std::vector<std::string>& deletions);

} // namespace vz::batch
