#include "engine/render/ImageDecoding.h"
#include "engine/render/metafile/PlayBounds.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vz::engine::render {
namespace {

[[noreturn]] void refuse() { throw ImageTooLarge("an embedded image is larger than 30 megapixels"); }

// Whether gdk-pixbuf failed for want of memory.
bool outOfMemory(const GError* error) {
    return error && error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
}

struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};

// The scale that brings a w x h bitmap down to `print` pixels (the larger
// of the two axes' scales, so neither falls short), or 1 when it is not
// markedly larger.
double downscale(int w, int h, PrintPixels print) {
    if (print.width <= 0 || print.height <= 0 || w <= 0 || h <= 0) return 1;
    const double s = std::max(double(print.width) / w, double(print.height) / h);
    return s < 0.8 ? s : 1;
}

// Decodes through gdk-pixbuf, refusing bitmaps over the pixel limit before
// their pixels are allocated, and bringing larger ones than print needs down.
ImageSurface decodePixbuf(const std::vector<unsigned char>& data, const char* mime, PrintPixels print = {}) {
    GdkPixbufLoader* loader = nullptr;
    if (mime) loader = gdk_pixbuf_loader_new_with_mime_type(mime, nullptr);
    if (!loader) loader = gdk_pixbuf_loader_new();
    struct Sizing {
        PrintPixels print;
        bool tooLarge = false;
    } sizing{print};
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer user) {
                         auto* sz = static_cast<Sizing*>(user);
                         if (static_cast<double>(w) * h > kMaxImagePixels || w <= 0 || h <= 0) {
                             sz->tooLarge = true;
                             gdk_pixbuf_loader_set_size(l, 1, 1);
                         } else if (const double k = downscale(w, h, sz->print); k < 1) {
                             gdk_pixbuf_loader_set_size(l, std::max(1, int(std::lround(w * k))),
                                                        std::max(1, int(std::lround(h * k))));
                         }
                     }),
                     &sizing);
    GError* writeError = nullptr;
    GError* closeError = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &writeError);
    ok = gdk_pixbuf_loader_close(loader, ok ? &closeError : nullptr) && ok;
    GdkPixbuf* pb = ok && !sizing.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb) g_object_ref(pb);
    g_object_unref(loader);
    const bool noMemory = outOfMemory(writeError) || outOfMemory(closeError);
    if (writeError) g_error_free(writeError);
    if (closeError) g_error_free(closeError);
    if (sizing.tooLarge) refuse();
    if (noMemory) throw std::bad_alloc();
    if (!pb) return nullptr;
    std::unique_ptr<GdkPixbuf, PixbufDeleter> hold(pb);
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    if (gdk_pixbuf_get_bits_per_sample(pb) != 8 || n < 3) return nullptr;
    ImageSurface s = newImageSurface(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    if (!s) return nullptr;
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

// Whether the bytes begin with the signature of a bitmap format.
bool saysItsKind(const std::vector<unsigned char>& data) {
    const std::string_view head(reinterpret_cast<const char*>(data.data()), std::min<size_t>(data.size(), 8));
    for (const std::string_view signature : {std::string_view("\x89PNG"), std::string_view("\xFF\xD8\xFF"),
                                             std::string_view("GIF8"), std::string_view("BM"),
                                             std::string_view("II*\0", 4), std::string_view("MM\0*", 4)})
        if (head.starts_with(signature)) return true;
    return false;
}

struct PngReader {
    const std::vector<unsigned char>* data;
    size_t pos = 0;
};

ImageSurface decodePng(const std::vector<unsigned char>& data, PrintPixels print) {
    if (data.size() < 24 || std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return nullptr;  // no PNG
    // The header gives the size: refuse before decoding, and leave pictures
    // larger than print needs to gdk-pixbuf, which scales them as it decodes.
    const auto be32 = [&](size_t i) {
        return (uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) | (uint32_t(data[i + 2]) << 8) | data[i + 3];
    };
    if (static_cast<double>(be32(16)) * be32(20) > kMaxImagePixels) refuse();
    if (be32(16) < 1u << 30 && be32(20) < 1u << 30 && downscale(int(be32(16)), int(be32(20)), print) < 1)
        if (ImageSurface s = decodePixbuf(data, "image/png", print)) return s;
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
    // cairo 1.16 reports any error of libpng as no memory (a PNG cut short
    // too): gdk-pixbuf tells the two apart, and throws for memory alone.
    if (cairo_surface_status(s.get()) == CAIRO_STATUS_NO_MEMORY) return decodePixbuf(data, "image/png");
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return s;
}

} // namespace

PrintPixels printPixels(const Image& img) {
    const double k = kPrintDpi / 72.0;
    if (!(img.width > 0) || !(img.height > 0) || img.width * k > 1e5 || img.height * k > 1e5) return {};
    return {static_cast<int>(std::ceil(img.width * k)), static_cast<int>(std::ceil(img.height * k))};
}

ImageSurface newImageSurface(cairo_format_t format, int width, int height) {
    ImageSurface s(cairo_image_surface_create(format, width, height));
    const cairo_status_t status = cairo_surface_status(s.get());
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    return status == CAIRO_STATUS_SUCCESS ? std::move(s) : nullptr;
}

ImageSurface decodeBitmap(const Image& img) { return decodeBitmap(img, printPixels(img)); }

ImageSurface decodeBitmap(const Image& img, PrintPixels print) {
    const std::vector<unsigned char>& data = img.bytes();
    if (data.empty()) return nullptr;
    const std::string& m = img.mimeType;
    ImageSurface s;
    if (m == "image/png") s = decodePng(data, print);
    // A JPEG goes into the PDF as it is (below): no point in scaling its pixels.
    else if (m == "image/jpeg") s = decodePixbuf(data, m.c_str());
    else if (m == "image/bmp" || m == "image/gif" || m == "image/tiff") s = decodePixbuf(data, m.c_str(), print);
    // A PNG cairo cannot read may still be another kind of bitmap gdk-pixbuf
    // reads, when its bytes say which: bytes that say nothing would be taken
    // for a kind without a signature (TGA) and their first bytes for its size.
    if (!s && (m == "image/png") && saysItsKind(data)) s = decodePixbuf(data, nullptr);
    // The PDF takes a JPEG's own bytes: no second compression, no loss.
    if (s && m == "image/jpeg") {
        auto* copy = static_cast<unsigned char*>(g_memdup2(data.data(), data.size()));
        cairo_surface_set_mime_data(s.get(), CAIRO_MIME_TYPE_JPEG, copy, data.size(), g_free, copy);
    }
    return s;
}

bool cutShort(const Image& img) {
    const std::string_view bytes(reinterpret_cast<const char*>(img.bytes().data()), img.bytes().size());
    // Writers may pad the end; the marker is looked for in the last bytes.
    const std::string_view tail = bytes.substr(bytes.size() > 64 ? bytes.size() - 64 : 0);
    if (img.mimeType == "image/png" && bytes.starts_with("\x89PNG")) return tail.find("IEND") == std::string_view::npos;
    if (img.mimeType == "image/jpeg" && bytes.starts_with("\xFF\xD8")) return tail.find("\xFF\xD9") == std::string_view::npos;
    return false;
}

PrintPixels printReduction(int w, int h, double xPoints, double yPoints) {
    const double k = kPrintDpi / 72.0;
    if (w <= 0 || h <= 0 || !(xPoints > 0) || !(yPoints > 0)) return {};
    const double kx = xPoints * k, ky = yPoints * k;
    if (kx >= 0.8 || ky >= 0.8) return {};
    return {std::max(1, int(std::ceil(w * kx))), std::max(1, int(std::ceil(h * ky)))};
}

ImageSurface resampled(cairo_surface_t* image, PrintPixels size) {
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    ImageSurface out = newImageSurface(cairo_image_surface_get_format(image), size.width, size.height);
    if (!out || w <= 0 || h <= 0) return nullptr;
    cairo_t* cr = cairo_create(out.get());
    cairo_scale(cr, double(size.width) / w, double(size.height) / h);
    cairo_set_source_surface(cr, image, 0, 0);
    // Padded, so the edge pixels are not blended with the transparent outside.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out.get());
    return out;
}

PictureKey pictureKey(const unsigned char* data, std::size_t size, uint64_t salt) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    return salted({std::hash<std::string_view>{}(bytes), size}, salt);
}

ImageSurface PictureCache::get(const PictureKey& key, const std::function<ImageSurface()>& decode) {
    if (auto it = kept_.find(key); it != kept_.end())
        return ImageSurface(it->second ? cairo_surface_reference(it->second.get()) : nullptr);
    ImageSurface s = decode();
    std::size_t bytes = 0;
    if (s && cairo_surface_get_type(s.get()) == CAIRO_SURFACE_TYPE_IMAGE) {
        bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(s.get())) *
                static_cast<std::size_t>(cairo_image_surface_get_height(s.get()));
        spend(double(cairo_image_surface_get_width(s.get())) * cairo_image_surface_get_height(s.get()));
    }
    if (bytes_ + bytes <= kBudgetBytes) {
        bytes_ += bytes;
        kept_.emplace(key, ImageSurface(s ? cairo_surface_reference(s.get()) : nullptr));
    }
    return s;
}

void PictureCache::spend(double pixels) {
    decodedPixels_ += pixels;
    if (decodedPixels_ > kMaxDecodedPixels)
        throw ImageTooLarge("its pictures are more than " + std::to_string(std::lround(kMaxDecodedPixels / 1e6)) +
                            " million pixels once decoded");
}

void PictureCache::play() {
    if (++playedRecords_ > metafile::kMaxPlayedRecords)
        throw ImageTooLarge("its metafiles, played once for each shape that shows them, come to more than " +
                            std::to_string(metafile::kMaxPlayedRecords) + " records");
}

} // namespace vz::engine::render
