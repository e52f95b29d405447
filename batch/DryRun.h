#pragma once
// --dry-run: the plan as lines, one per drawing and one per clash, and a
// closing count; nothing is created.
//   write  sub/Floor.vsd -> out/sub/Floor.pdf
//   skip   Rack.vsd -> out/Rack.pdf (up to date)
//   clash  out/Floor.pdf <- a/Floor.vsd, b/Floor.vsd
#include <functional>
#include <string>
#include <vector>

#include "batch/Plan.h"

namespace vz::batch {

// drawings: this run's share of the plan; upToDate: whether --skip-up-to-date
// would leave one.
std::string dryRunText(const std::vector<PlannedDrawing>& drawings, const std::vector<Clash>& clashes,
                       const std::function<bool(const PlannedDrawing&)>& upToDate);

} // namespace vz::batch
