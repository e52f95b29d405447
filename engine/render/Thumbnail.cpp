/*
 * Draws one recorded page into a PNG thumbnail. The page's size in points is scaled so its longer
 * side spans the requested pixels, and a white RGB image of that size is painted through a
 * CairoCanvas and a Painter. Cairo's PNG encoder then streams the bytes into an AtomicFile, which
 * is committed only when the encoding and every write succeeded.
 */
#include "engine/render/Thumbnail.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>

#include "engine/Drawing.h"
#include "engine/render/CairoCanvas.h"
#include "engine/render/Painter.h"
#include "platform/posix/AtomicFile.h"

namespace vz::engine::render {

namespace {

// Lets the unique_ptr release the image surface on every way out, including the throws below.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// Cairo's PNG write callback; closure is the AtomicFile, and a failed write returns
// CAIRO_STATUS_WRITE_ERROR, which stops the encoding.
cairo_status_t toFile(void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<platform::posix::AtomicFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                                   : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

void writePagePng(const RecordedPage& page, const PageInfo& info, const std::string& path, int longerSide) {
    // For example, a 792 by 612 pt page with longerSide 256 gives a scale of 0.323 and a 256 by
    // 198 image; the 1.0 floor keeps a zero-sized page from dividing by zero.
    const double scale = static_cast<double>(longerSide) / std::max({info.width, info.height, 1.0});
    const int width = std::max(1, static_cast<int>(std::lround(info.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(info.height * scale)));
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw DrawingError(DrawingErrorKind::Internal, cairo_status_to_string(cairo_surface_status(surface.get())));
    // The page in points, drawn at the picture's scale.
    cairo_surface_set_device_scale(surface.get(), scale, scale);
    {
        // A new image surface starts with all bits zero, which is black in RGB24, so white is
        // painted first as the page's ground.
        cairo_t* cr = cairo_create(surface.get());
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        CairoCanvas canvas(surface.get());
        Painter painter(canvas);
        painter.paint(page, info);
    }
    cairo_surface_flush(surface.get());
    platform::posix::AtomicFile file(path);
    if (cairo_surface_write_to_png_stream(surface.get(), &toFile, &file) != CAIRO_STATUS_SUCCESS || file.error()) {
        // Cairo can fail without the file holding an errno; the error is then EIO.
        const int err = file.error() ? file.error() : EIO;
        throw std::system_error(err, std::generic_category(), "cannot write " + path);
    }
    file.commit();
}

} // namespace vz::engine::render
