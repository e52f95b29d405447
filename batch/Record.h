#pragma once
// What became of one drawing of a run, and the run's totals: what the
// progress lines and the report both tell.
#include <chrono>
#include <cstdint>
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
};

struct Totals {
    std::size_t drawings = 0;  // this run's (or shard's) share
    std::size_t written = 0, skipped = 0, failed = 0, notDone = 0;
    // Owner and hidden files the walks of the whole plan left out (every shard counts the same).
    std::size_t hiddenFiles = 0;

    std::size_t finished() const { return written + skipped + failed + notDone; }
    std::size_t withWarnings = 0;  // written, with warnings: PDFs that may need a look
    std::size_t accepted = 0;      // failed, but known to (--accepted)
    std::size_t newFailures() const { return failed - accepted; }

    void count(const Record& record);
};

} // namespace vz::batch
