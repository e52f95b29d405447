#pragma once
// An image's bytes into something cairo draws: bitmaps (PNG by cairo; BMP,
// JPEG, GIF, TIFF by gdk-pixbuf) and WMF become image surfaces; EMF is drawn
// as vectors. Bitmaps over the pixel limit are refused before their pixels
// are allocated.
#include <cairo.h>

#include <memory>
#include <stdexcept>

#include "engine/render/Scene.h"

namespace vz::engine::render {

// Thrown when an embedded image is too big to decode safely.
class ImageTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Largest image decoded, in pixels (about 120 MB of pixels).
inline constexpr double kMaxImagePixels = 30e6;

struct SurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using ImageSurface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// The image's pixels (WMF rasterised at 150 dpi of its frame), or null when
// its type is no bitmap or its bytes do not decode. Throws ImageTooLarge.
ImageSurface decodeBitmap(const Image& image);

// Draws an EMF stretched over (0, 0)-(width, height) of the current user
// space; false when the image is no EMF or cannot be drawn.
bool drawEmf(cairo_t* cr, const Image& image);

} // namespace vz::engine::render
