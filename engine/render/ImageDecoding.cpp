#include "engine/render/ImageDecoding.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <dlfcn.h>
#include <emf2svg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vz::engine::render {
namespace {

[[noreturn]] void refuse() { throw ImageTooLarge("an embedded image is larger than 30 megapixels"); }

struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};

// Decodes through gdk-pixbuf, refusing bitmaps over the pixel limit before
// their pixels are allocated. Metafiles (WMF) are drawn at `vectorSize`
// pixels instead of whatever size they claim.
ImageSurface decodePixbuf(const std::vector<unsigned char>& data, const char* mime,
                          std::pair<int, int> vectorSize = {0, 0}) {
    GdkPixbufLoader* loader = nullptr;
    if (mime) loader = gdk_pixbuf_loader_new_with_mime_type(mime, nullptr);
    if (!loader) loader = gdk_pixbuf_loader_new();
    struct Sizing {
        std::pair<int, int> vector;
        bool tooLarge = false;
    } sizing{vectorSize};
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer user) {
                         auto* sz = static_cast<Sizing*>(user);
                         if (sz->vector.first > 0) {
                             gdk_pixbuf_loader_set_size(l, sz->vector.first, sz->vector.second);
                         } else if (static_cast<double>(w) * h > kMaxImagePixels || w <= 0 || h <= 0) {
                             sz->tooLarge = true;
                             gdk_pixbuf_loader_set_size(l, 1, 1);
                         }
                     }),
                     &sizing);
    bool ok = gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* pb = ok && !sizing.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb) g_object_ref(pb);
    g_object_unref(loader);
    if (sizing.tooLarge) refuse();
    if (!pb) return nullptr;
    std::unique_ptr<GdkPixbuf, PixbufDeleter> hold(pb);
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    if (gdk_pixbuf_get_bits_per_sample(pb) != 8 || n < 3) return nullptr;
    ImageSurface s(cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(s.get());
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    unsigned char* dst = cairo_image_surface_get_data(s.get());
    const int dstStride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < h; ++y) {
        const guchar* p = src + static_cast<size_t>(y) * stride;
        uint32_t* q = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
        for (int x = 0; x < w; ++x, p += n) {
            const uint32_t a = alpha ? p[3] : 255;
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            q[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

struct PngReader {
    const std::vector<unsigned char>* data;
    size_t pos = 0;
};

ImageSurface decodePng(const std::vector<unsigned char>& data) {
    // The header gives the size: refuse before decoding.
    if (data.size() >= 24) {
        auto be32 = [&](size_t i) {
            return (uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) | (uint32_t(data[i + 2]) << 8) | data[i + 3];
        };
        if (static_cast<double>(be32(16)) * be32(20) > kMaxImagePixels) refuse();
    }
    PngReader r{&data};
    ImageSurface s(cairo_image_surface_create_from_png_stream(
        +[](void* closure, unsigned char* out, unsigned int length) {
            auto* rd = static_cast<PngReader*>(closure);
            if (rd->pos + length > rd->data->size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, rd->data->data() + rd->pos, length);
            rd->pos += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &r));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return s;
}

// The EMF converter and the SVG renderer are loaded on first use: most
// drawings need neither, and start-up stays short. The converter is kept
// private: its metafile library exports names (wmf_free) that would otherwise
// capture the calls of the WMF loader gdk-pixbuf uses.
struct EmfLibraries {
    int (*emf2svg)(char*, size_t, char**, size_t*, generatorOptions*) = nullptr;
    RsvgHandle* (*newFromData)(const guint8*, gsize, GError**) = nullptr;
    gboolean (*intrinsicSize)(RsvgHandle*, gdouble*, gdouble*) = nullptr;
    gboolean (*renderDocument)(RsvgHandle*, cairo_t*, const RsvgRectangle*, GError**) = nullptr;
    bool ok() const { return emf2svg && newFromData && intrinsicSize && renderDocument; }
};

const EmfLibraries& emfLibraries() {
    static const EmfLibraries libs = [] {
        EmfLibraries l;
        if (void* emf = ::dlopen("libemf2svg.so.1", RTLD_LAZY | RTLD_LOCAL))
            l.emf2svg = reinterpret_cast<decltype(l.emf2svg)>(::dlsym(emf, "emf2svg"));
        if (void* svg = ::dlopen("librsvg-2.so.2", RTLD_LAZY | RTLD_LOCAL)) {
            l.newFromData = reinterpret_cast<decltype(l.newFromData)>(::dlsym(svg, "rsvg_handle_new_from_data"));
            l.intrinsicSize = reinterpret_cast<decltype(l.intrinsicSize)>(::dlsym(svg, "rsvg_handle_get_intrinsic_size_in_pixels"));
            l.renderDocument = reinterpret_cast<decltype(l.renderDocument)>(::dlsym(svg, "rsvg_handle_render_document"));
        }
        return l;
    }();
    return libs;
}

} // namespace

// EMF: converted to SVG, which librsvg draws as vectors (text stays text).
bool drawEmf(cairo_t* cr, const Image& img) {
    if ((img.mimeType != "image/emf" && img.mimeType != "image/x-emf") || img.data.empty()) return false;
    const EmfLibraries& lib = emfLibraries();
    if (!lib.ok()) return false;
    generatorOptions options{};
    char ns[] = "";
    options.nameSpace = ns;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = img.width;
    options.imgHeight = img.height;
    char* svg = nullptr;
    size_t svgLength = 0;
    std::vector<char> copy(img.data.begin(), img.data.end());
    lib.emf2svg(copy.data(), copy.size(), &svg, &svgLength, &options);
    if (!svg) return false;
    std::unique_ptr<char, decltype(&std::free)> hold(svg, &std::free);
    if (svgLength == 0) return false;
    // The converter places clip paths in the wrong coordinate space, which
    // hides whole pictures: draw unclipped.
    std::string text(svg, svgLength);
    for (size_t at = 0; (at = text.find(" clip-path=\"", at)) != std::string::npos;) {
        const size_t end = text.find('"', at + 12);
        if (end == std::string::npos) break;
        text.erase(at, end + 1 - at);
    }
    GError* error = nullptr;
    RsvgHandle* handle = lib.newFromData(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return false;
    }
    // The metafile is stretched to its frame, as Visio does, whatever its own proportions.
    double w = 0, h = 0;
    cairo_save(cr);
    if (lib.intrinsicSize(handle, &w, &h) && w > 0 && h > 0) {
        cairo_scale(cr, img.width / w, img.height / h);
    } else {
        w = img.width;
        h = img.height;
    }
    RsvgRectangle viewport{0, 0, w, h};
    const bool ok = lib.renderDocument(handle, cr, &viewport, &error);
    cairo_restore(cr);
    if (error) g_error_free(error);
    g_object_unref(handle);
    return ok;
}

ImageSurface decodeBitmap(const Image& img) {
    if (img.data.empty()) return nullptr;
    const std::string& m = img.mimeType;
    ImageSurface s;
    if (m == "image/png") s = decodePng(img.data);
    else if (m == "image/bmp" || m == "image/jpeg" || m == "image/gif" || m == "image/tiff")
        s = decodePixbuf(img.data, m.c_str());
    else if (m == "image/wmf" || m == "image/x-wmf") {
        // Rasterised at 150 dpi of its frame, at most 2000 pixels a side.
        const double scale = std::min(150.0 / 72, 2000 / std::max(img.width, img.height));
        s = decodePixbuf(img.data, "image/x-wmf",
                         {std::max(1, int(img.width * scale)), std::max(1, int(img.height * scale))});
    }
    // A PNG cairo cannot read may still be one gdk-pixbuf can.
    if (!s && (m == "image/png")) s = decodePixbuf(img.data, nullptr);
    return s;
}

} // namespace vz::engine::render
