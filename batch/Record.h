#pragma once
// What became of one drawing of a run, and the run's totals: what the
// progress lines and the report both tell.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/EngineContract.h"

namespace vz::batch {

enum class Status { Written, Skipped, Failed, NotDone };

// "written", "skipped", "failed", "not-done".
std::string_view nameOf(Status status);

struct Record {
    Record(std::string in, std::string out, Status s = Status::NotDone)
        : input(std::move(in)), output(std::move(out)), status(s) {}

    std::string input, output;
    Status status = Status::NotDone;
    int pages = 0;
    std::uint64_t bytes = 0;
    std::chrono::milliseconds elapsed{};
    std::optional<contract::DrawingErrorKind> kind;  // when failed
    std::string message;                             // the kind's sentence; why not done
};

struct Totals {
    std::size_t drawings = 0;  // this run's (or shard's) share
    std::size_t written = 0, skipped = 0, failed = 0, notDone = 0;

    std::size_t finished() const { return written + skipped + failed + notDone; }
    void count(Status status);
};

} // namespace vz::batch
