#pragma once
// --skip-up-to-date: a PDF is up to date when this engine drew it
// (engine/Mark.h: the same identity) from the drawing's present content. The
// drawing's size and times as the PDF's mark recorded them are a fast first
// look, as rsync's: where they are all unchanged, the content is taken as
// unchanged without reading it (--checksum reads it always). Anything else
// (a changed time, a drawing restored from a backup, another engine, fonts
// or libraries) is decided by the content alone.
#include <optional>
#include <string>

#include "batch/Plan.h"
#include "platform/posix/ContentDigest.h"

namespace vz::batch {

// The PDF's record of its drawing when the PDF is this engine's and,
// with --thumbnails, its picture is there; nullopt otherwise.
std::optional<platform::posix::FileDigest> drawnByThisEngine(const PlannedDrawing& d);

// Up to date by the first look: the drawing's size and times are what the
// PDF recorded. Gives the content the PDF recorded, nullopt when not.
std::optional<std::string> unchangedSinceDrawn(const PlannedDrawing& d);

// Up to date by content: d.sha256 is what the PDF was drawn from.
bool drawnFromThisContent(const PlannedDrawing& d);

} // namespace vz::batch
