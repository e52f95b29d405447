#pragma once
// A small picture of one page, for an index a person scans by eye: the page
// drawn onto a white image no larger than a square of the given side, as a
// PNG file put in place whole or not at all (platform/posix/AtomicFile.h).
#include <string>

#include "engine/render/Recorder.h"
#include "engine/render/Scene.h"

namespace vz::engine::render {

// Throws std::system_error when the file cannot be written, DrawingError
// when the page cannot be drawn.
void writePagePng(const RecordedPage& page, const PageInfo& info, const std::string& path, int longerSide);

} // namespace vz::engine::render
