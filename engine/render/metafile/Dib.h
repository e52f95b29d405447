#pragma once
// Device-independent bitmaps as metafiles carry them, and the raster
// operations that combine several of them at one place.
#include <cairo.h>

#include <cstdint>
#include <vector>

#include "engine/render/ImageDecoding.h"
#include "engine/render/metafile/ByteView.h"

namespace vz::engine::render::metafile {

// The bitmap described by `info` (a BITMAPINFO or BITMAPCOREINFO with its
// colour table) with pixels `bits`, top row first; null when it does not
// decode. Scaled down to `print` when markedly larger (keeping its
// proportions). Throws ImageTooLarge, and std::bad_alloc.
ImageSurface decodeDib(ByteView info, ByteView bits, PrintPixels print = {});

// The width and height in pixels the header gives; {0, 0} when it is not one we know.
PrintPixels dibSize(ByteView info);

// How many bytes of a packed DIB (header, colour table, pixels) are header
// and colour table; 0 when the header is not one we know.
std::size_t dibInfoSize(ByteView dib);

// Ternary raster operation (the high word of a ROP3 code's index byte) on
// 24-bit colours: pattern, source, destination.
uint32_t rasterOp(uint8_t index, uint32_t pattern, uint32_t source, uint32_t destination);

// One blit of a run drawn at one place.
struct RopBlit {
    cairo_surface_t* source = nullptr;  // image surface, all of a run's the same size
    uint32_t rop = 0;                   // ROP3 code
    uint32_t pattern = 0;               // brush colour, 0xRRGGBB
};

// The run as one image with transparency. Painting it gives what the run
// gives on a white page and on a black one (the rest in between): a picture
// and its mask, which GDI draws with SRCPAINT then SRCAND, become the picture
// where the mask lets it through and nothing elsewhere.
ImageSurface combineRasterOps(const std::vector<RopBlit>& run);

} // namespace vz::engine::render::metafile
