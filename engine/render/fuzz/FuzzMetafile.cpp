// libFuzzer target: whatever bytes come, played as an EMF (first byte even)
// or a WMF (odd) onto a small image. Only ImageTooLarge (a bound passed) and
// std::bad_alloc (pixels that cannot be allocated) may come out.
#include <cairo.h>

#include <cstdint>
#include <new>

#include "engine/render/metafile/Metafile.h"

using namespace vz::engine::render;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Image img;
    img.mimeType = (data[0] & 1) ? "image/wmf" : "image/emf";
    img.data = pictureBytes({data + 1, data + size});
    img.width = 64;
    img.height = 48;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 48);
    cairo_t* cr = cairo_create(surface);
    PictureCache pictures;
    try {
        metafile::drawMetafile(cr, img, pictures);
    } catch (const ImageTooLarge&) {
    } catch (const std::bad_alloc&) {
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return 0;
}
