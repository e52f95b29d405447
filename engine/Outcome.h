#pragma once
// What became of a drawing, and the one place where a failure becomes the
// kind and sentence a user reads. The one-shot command, the batch workers
// and the automation server all get their outcomes here and only format
// them (an exit status and a line, a report record, a failure reply).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/EngineContract.h"
#include "platform/posix/AtomicFile.h"

namespace vz::engine {

using DrawingErrorKind = contract::DrawingErrorKind;

struct DrawingOutcome {
    // Skipped and NotDone are a caller's: left alone as up to date, or never
    // finished because the run was stopped; the engine's own are the first two.
    enum class Status { Written, Failed, Skipped, NotDone };
    Status status = Status::NotDone;
    std::optional<DrawingErrorKind> kind;  // when Failed
    std::string message;                   // the kind's sentence; why not done
    int pages = 0;
    std::uint64_t bytes = 0;  // the PDF's size
    std::chrono::milliseconds elapsed{};
    // A written PDF that may need a look: what the engine could not draw as
    // the drawing asks (characters without a font). One sentence each.
    std::vector<std::string> warnings;
    // The drawing's content as the engine read it (SHA-256, hex), "" when
    // it could not be read; its PDF's mark names it (engine/Mark.h).
    std::string sha256;

    static DrawingOutcome written(int pages, std::uint64_t bytes);
    static DrawingOutcome failed(DrawingErrorKind kind, std::string message);
};

// The outcome of the exception now being handled, for the drawing at input:
// a DrawingError keeps its kind and sentence, an exhausted allocation is out
// of memory, anything else is a fault of the engine. Call it only inside a
// catch block.
DrawingOutcome failureOutcome(const std::string& input);

// A refusal that needs no parser, for callers that would rather not start
// one: a file that is missing, unreadable or empty, or whose first bytes are
// no Visio container. nullopt when the file may be a drawing.
std::optional<DrawingOutcome> refusedAtSight(const std::string& input);

// Opens the drawing and prints it to the PDF at output, complete or not at
// all (engine/render/PdfFile.h). Never throws. write: where the PDF's bytes
// go (::write when empty); tests inject failures. thumbnail: where a PNG of
// the first page goes once the PDF is written ("" none), no larger than
// ThumbnailSide; a picture that cannot be made leaves none and costs the
// PDF nothing.
inline constexpr int ThumbnailSide = 160;
DrawingOutcome renderToPdf(const std::string& input, const std::string& output,
                           platform::posix::AtomicFile::WriteFunction write = {}, const std::string& thumbnail = {});

} // namespace vz::engine
