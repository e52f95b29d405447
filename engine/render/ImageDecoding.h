#pragma once
// An image's bytes into something cairo draws: bitmaps (PNG by cairo; BMP,
// JPEG, GIF, TIFF by gdk-pixbuf) become image surfaces, kept once per drawing
// in a PictureCache. Bitmaps over the pixel limit are refused before their
// pixels are allocated. Metafiles (EMF, WMF) are played by metafile/.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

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

// Pictures are kept at print resolution of their frame: more pixels cost
// time and memory in every step to the PDF and show nothing more on paper.
inline constexpr double kPrintDpi = 300;

struct PrintPixels {
    int width = 0, height = 0;  // 0: no frame to go by
};
// The pixels that print the image's frame at kPrintDpi.
PrintPixels printPixels(const Image& image);

// The image's pixels, or null when its type is no bitmap or its bytes do not
// decode; bitmaps markedly larger than printPixels are scaled down to them
// (keeping their proportions). Throws ImageTooLarge, and std::bad_alloc
// when the pixels cannot be allocated: a picture is never left out unsaid.
ImageSurface decodeBitmap(const Image& image);
// The same, scaled down to `print` (when markedly larger) instead.
ImageSurface decodeBitmap(const Image& image, PrintPixels print);

// Whether the bytes of a PNG or JPEG picture stop before their end marker
// (IEND, EOI): the decoders draw what came before and say nothing.
bool cutShort(const Image& image);

// A new image surface; std::bad_alloc when cairo has no memory for it,
// null when cairo refuses its size.
ImageSurface newImageSurface(cairo_format_t format, int width, int height);

// The size in pixels that prints a w x h bitmap drawn at `xPoints` x
// `yPoints` points a pixel at kPrintDpi, when that is markedly smaller than
// w x h; {0, 0} otherwise.
PrintPixels printReduction(int w, int h, double xPoints, double yPoints);

// An image surface's pixels resampled to `size` (PrintPixels, not empty).
ImageSurface resampled(cairo_surface_t* image, PrintPixels size);

// Names a picture by its bytes (and a salt telling uses of the same bytes apart).
struct PictureKey {
    uint64_t hash = 0;
    std::size_t size = 0;
    auto operator<=>(const PictureKey&) const = default;
};
PictureKey pictureKey(const unsigned char* data, std::size_t size, uint64_t salt = 0);
// The key of the same bytes put to another use.
inline PictureKey salted(PictureKey key, uint64_t salt) { return {key.hash ^ (salt * 0x9E3779B97F4A7C15ull), key.size}; }

// The pictures of one drawing, each decoded once: drawings place the same icon
// many times, and cairo writes a surface it has seen before into the PDF only
// once. Failures are kept too, so a broken picture is not decoded again.
//
// A drawing's decoding is bounded too: the pixels decoded for it, kept or
// not, may not pass kMaxDecodedPixels (else a few kilobytes of compressed
// bitmaps, each near the pixel limit, keep the renderer busy for minutes).
class PictureCache {
public:
    // Pixels kept beyond this are decoded anew at each use instead.
    static constexpr std::size_t kBudgetBytes = 96u << 20;
    // Pixels decoded for one drawing: ten pictures at the pixel limit, or
    // twenty-five photographs of 12 megapixels.
    static constexpr double kMaxDecodedPixels = 300e6;

    // The surface kept under `key` (a new reference), or what `decode` makes
    // of it, kept while within the budget. The pixels decoded are spent.
    ImageSurface get(const PictureKey& key, const std::function<ImageSurface()>& decode);

    // Counts pixels decoded (for work `get` does not see, as a bitmap decoded
    // at full size before it is reduced); throws ImageTooLarge past the bound.
    void spend(double pixels);

    // Counts one metafile record played for the drawing; throws
    // ImageTooLarge past metafile::kMaxPlayedRecords.
    void play();

private:
    std::map<PictureKey, ImageSurface> kept_;
    std::size_t bytes_ = 0;
    double decodedPixels_ = 0;
    std::size_t playedRecords_ = 0;
};

} // namespace vz::engine::render
