#pragma once
// Drawings that failed before, as earlier reports name them: --accepted
// takes them as known (a run whose only failures are these ends with status
// 0, and still names them), --retry-failed renders only them.
#include <set>
#include <string>
#include <vector>

namespace vz::batch {

// The inputs of the drawings a report (batch/Report.h) lists as failed, over
// every report given: a sharded run's reports, or every try of a shard. One
// written in any of them is not among them.
// Throws std::runtime_error as batch/Summary.h's readReportFile does.
std::set<std::string> failedInReports(const std::vector<std::string>& reports);

} // namespace vz::batch
