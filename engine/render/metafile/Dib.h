#pragma once
// Device-independent bitmaps as metafiles carry them.
#include <cairo.h>

#include <cstddef>

#include "engine/render/ImageDecoding.h"
#include "engine/render/metafile/ByteView.h"

namespace vz::engine::render::metafile {

// The bitmap described by `info` (a BITMAPINFO or BITMAPCOREINFO with its
// colour table) with pixels `bits`, top row first; null when it does not
// decode. Throws ImageTooLarge.
ImageSurface decodeDib(ByteView info, ByteView bits);

// How many bytes of a packed DIB (header, colour table, pixels) are header
// and colour table; 0 when the header is not one we know.
std::size_t dibInfoSize(ByteView dib);

} // namespace vz::engine::render::metafile
