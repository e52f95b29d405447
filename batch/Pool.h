#pragma once
// Renders drawings through the engine's worker mode (engine/worker): `jobs`
// warm workers forked from this warmed-up process, each rendering one drawing
// at a time under the limits. The pool keeps each drawing's wall clock,
// creates the PDFs' folders, flushes them in groups before it tells of the
// PDFs in them, and on an interruption ends the busy workers and starts
// nothing more.
//
// A worker is retired, and a fresh one forked from this process takes its
// place, after any drawing that was not written and after JobsPerWorker
// drawings, so nothing one drawing leaves behind reaches many others. A
// crash or an exhausted memory limit in a worker that had rendered other
// drawings first may be their doing: that drawing is tried once more in a
// fresh worker, and only what happens there is reported.
//
// A job may carry copies: drawings of the same content, which get the PDF
// (and picture) its drawing gave, copied or hard linked, once it is written;
// when it fails, they fail with it, and when it is not done, neither are they.
#include <functional>
#include <string>
#include <vector>

#include "batch/Interruption.h"
#include "batch/Plan.h"
#include "batch/Record.h"
#include "engine/worker/Worker.h"

namespace vz::batch {

inline constexpr int JobsPerWorker = 100;

struct RenderJob {
    PlannedDrawing drawing;
    std::vector<PlannedDrawing> copies;  // the same content
};

struct PoolCallbacks {
    std::function<void(const PlannedDrawing&)> started = [](const PlannedDrawing&) {};
    std::function<void(const Record&)> finished = [](const Record&) {};
    // Every so often while children run (for a live progress line).
    std::function<void()> tick = [] {};
};

// Renders each drawing once and reports each as it finishes, a written one
// once its PDF outlasts a power loss (batch/WrittenGroups.h); when
// interrupted, the running ones and those not started are reported NotDone.
// madeFolders: the folders the caller made for the run (the output folder),
// whose names are flushed with the first PDFs in them.
// hardLinks: copies are hard links to the PDF rather than copies of it.
void renderAll(const std::vector<RenderJob>& jobs, unsigned workers, const engine::worker::Limits& limits,
               Interruption& interruption, const PoolCallbacks& callbacks,
               const std::vector<std::string>& madeFolders = {}, bool hardLinks = false);

} // namespace vz::batch
