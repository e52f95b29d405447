#pragma once
// What became of one drawing of a run, and the run's totals: what the
// progress lines and the report both tell.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/Outcome.h"

namespace vz::batch {

using Status = engine::DrawingOutcome::Status;

// "written", "skipped", "failed", "not-done".
std::string_view nameOf(Status status);

// One drawing of the plan and what became of it.
struct Record : engine::DrawingOutcome {
    Record(std::string in, std::string out, Status s = Status::NotDone) : input(std::move(in)), output(std::move(out)) {
        status = s;
    }
    Record(std::string in, std::string out, engine::DrawingOutcome outcome)
        : engine::DrawingOutcome(std::move(outcome)), input(std::move(in)), output(std::move(out)) {}

    std::string input, output;
    bool accepted = false;  // failed, as an earlier report said it would (--accepted)
    std::string thumbnail;  // the PNG of its first page beside the PDF (--thumbnails), "" none
    std::string copyOf;     // its PDF is a copy of this drawing's (the same content), "" when rendered itself
    bool renamed = false;   // its PDF keeps the drawing's extension: another drawing's would have had its name
    // Why it was not rendered: "up-to-date" (skipped), "known-failure" (an
    // earlier report's failure of this content, by this engine), "clash".
    std::string reason;
    std::string reportedIn;  // known-failure: the report that told it
    std::uint64_t drawingBytes = 0;  // the drawing's size: its share of the run's work
};

struct Totals {
    std::size_t drawings = 0;  // this run's (or shard's) share
    std::size_t written = 0, skipped = 0, failed = 0, notDone = 0;
    // What the walks of the whole plan found and did not take (every shard
    // counts the same): entries by reason, and those --ext and --exclude left out.
    std::map<std::string, std::size_t> entries;
    std::size_t walkFailures = 0;  // of entries, those that fail the run (batch/SkipReason.h)
    std::size_t acceptedWalkFailures = 0;  // of those, told by an --accepted report already
    std::size_t otherExtension = 0, excluded = 0;
    std::size_t copies = 0;   // written as copies of another drawing's PDF
    std::size_t renamed = 0;  // PDFs that keep their drawing's extension
    std::size_t deleted = 0;  // stale PDFs removed (--delete)
    std::size_t systemLimits = 0;  // failed because the system refused a resource: another try may do


    std::size_t finished() const { return written + skipped + failed + notDone; }
    std::size_t withWarnings = 0;  // written, with warnings: PDFs that may need a look
    std::size_t accepted = 0;      // failed, but known to (--accepted)
    std::size_t newFailures() const { return failed - accepted; }

    void count(const Record& record);
};

} // namespace vz::batch
