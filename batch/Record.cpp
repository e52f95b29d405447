/*
 * Names each status, and adds one Record to the run's totals.
 */
#include "batch/Record.h"

namespace vz::batch {

std::string_view nameOf(Status status) {
    switch (status) {
    case Status::Written: return "written";
    case Status::Skipped: return "skipped";
    case Status::Failed: return "failed";
    case Status::NotDone: return "not-done";
    }
    // Reached only for a value outside the four statuses, which the switch leaves without a
    // return.
    return "not-done";
}

// A record adds to one of the four status counts, and to every finer count whose condition it
// meets. renamed counts whatever the status.
void Totals::count(const Record& record) {
    if (record.status == Status::Written && !record.warnings.empty()) ++withWarnings;
    if (record.status == Status::Failed && record.accepted) ++accepted;
    if (record.status == Status::Written && !record.copyOf.empty()) ++copies;
    if (record.renamed) ++renamed;
    if (record.status == Status::Failed && record.kind == contract::DrawingErrorKind::SystemLimit) ++systemLimits;
    switch (record.status) {
    case Status::Written: ++written; break;
    case Status::Skipped: ++skipped; break;
    case Status::Failed: ++failed; break;
    case Status::NotDone: ++notDone; break;
    }
}

} // namespace vz::batch
