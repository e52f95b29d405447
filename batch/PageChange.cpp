/*
 * Renders the pages of two PDFs with poppler into cairo RGB24 surfaces, one pair of pages at a
 * time, copies each into a PageRaster and scores the pair with compareRasters. compareRasters
 * walks every pixel of the larger extent and counts drawn and changed 16-pixel tiles. comparePdfs
 * adds up the tile counts of every page pair. Pages past the end of the shorter document are
 * compared against an empty raster, which reads as white everywhere.
 */
#include "batch/PageChange.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace vz::batch {

namespace {

constexpr int Tile = 16;            // pixels on a side
// A tile changes only at 13 misses or more, and one pixel position can add two: one for each side
// that drew it and finds no match on the other.
constexpr std::size_t TileMisses = 12;  // pixels without a match that make a tile differ
constexpr int Alike = 48;           // a channel nearer than this is the same colour
constexpr int Paper = 240;          // every channel at least this: nothing drawn
// Dpi / 72 is the scale before any shrinking, so 72 gives one pixel per point.
constexpr double Dpi = 72;
constexpr double LargestSide = 2000;  // pixels: large pages are drawn smaller
constexpr std::uint32_t White = 0xFFFFFF;

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

bool drawn(std::uint32_t p) { return channel(p, 16) < Paper || channel(p, 8) < Paper || channel(p, 0) < Paper; }

bool alike(std::uint32_t p, std::uint32_t q) {
    return std::abs(channel(p, 16) - channel(q, 16)) < Alike && std::abs(channel(p, 8) - channel(q, 8)) < Alike &&
           std::abs(channel(p, 0) - channel(q, 0)) < Alike;
}

// Points outside a raster read as white paper, which pads the smaller raster and stands for a
// missing page. The top byte is masked off because RGB24 leaves it unused.
std::uint32_t at(const PageRaster& r, int x, int y) {
    return x < r.width && y < r.height ? r.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) +
                                                  static_cast<std::size_t>(x)] &
                                             White
                                       : White;
}

// A pixel of one side finds its colour within one pixel on the other.
bool matched(std::uint32_t p, const PageRaster& other, int x, int y, int width, int height) {
    // Bounds are those of the combined area, not of other; at() turns whatever lies beyond other
    // into white.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < width && ny < height && alike(p, at(other, nx, ny))) return true;
        }
    return false;
}

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
using Document = std::unique_ptr<PopplerDocument, GObjectUnref>;
using Page = std::unique_ptr<PopplerPage, GObjectUnref>;

struct Surface {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// poppler opens files by URI, so the path is made absolute first. On failure the pointer is empty
// and error holds the GError's message, or a fallback.
Document open(const std::string& path, std::string& error) {
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).string();
    GError* e = nullptr;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &e);
    Document document(uri ? poppler_document_new_from_file(uri, nullptr, &e) : nullptr);
    g_free(uri);
    if (!document) error = e && e->message ? e->message : "cannot be read";
    if (e) g_error_free(e);
    return document;
}

PageRaster render(PopplerPage* page, double scale) {
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    PageRaster raster;
    // For example, a 595 x 842 point page at scale 1 gives 595 x 842 pixels. ceil and the floor of
    // 1 keep a zero-sized page drawable.
    raster.width = std::max(1, static_cast<int>(std::ceil(w * scale)));
    raster.height = std::max(1, static_cast<int>(std::ceil(h * scale)));
    const std::unique_ptr<cairo_surface_t, Surface> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, raster.width, raster.height));
    const std::unique_ptr<cairo_t, Surface> cr(cairo_create(surface.get()));
    // The surface is painted white before the page, because poppler draws only what the page marks
    // and the unmarked area must read as paper.
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_scale(cr.get(), scale, scale);
    poppler_page_render(page, cr.get());
    // The flush makes cairo's pending drawing reach the data read below.
    cairo_surface_flush(surface.get());
    raster.pixels.resize(static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height));
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    // A surface that could not be made yields a blank page instead of failing the whole
    // comparison.
    if (!data || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        std::fill(raster.pixels.begin(), raster.pixels.end(), White);
        return raster;
    }
    // Rows are copied one at a time because the stride may exceed width * 4 bytes.
    for (int y = 0; y < raster.height; ++y)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride),
                    raster.width, raster.pixels.begin() + static_cast<std::ptrdiff_t>(y) * raster.width);
    return raster;
}

// A missing page gets size 0 x 0, which neither counts as a resize nor raises the largest side.
void pageSize(PopplerPage* page, double& w, double& h) {
    w = h = 0;
    if (page) poppler_page_get_size(page, &w, &h);
}

} // namespace

TileCount compareRasters(const PageRaster& a, const PageRaster& b) {
    const int width = std::max(a.width, b.width), height = std::max(a.height, b.height);
    // Tiles are counted by rounding up: a width of 33 gives (33 + 15) / 16 = 3 tiles across.
    const int across = (width + Tile - 1) / Tile;
    const std::size_t tiles = static_cast<std::size_t>(across) * static_cast<std::size_t>((height + Tile - 1) / Tile);
    std::vector<std::size_t> misses(tiles);
    std::vector<bool> inked(tiles);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pa = at(a, x, y), pb = at(b, x, y);
            const bool da = drawn(pa), db = drawn(pb);
            // Paper on both sides neither inks nor changes a tile, so empty areas never add to
            // drawn.
            if (!da && !db) continue;
            const std::size_t t = static_cast<std::size_t>(y / Tile) * static_cast<std::size_t>(across) +
                                  static_cast<std::size_t>(x / Tile);
            inked[t] = true;
            // Identical pixels still ink the tile but skip the costlier neighbourhood search.
            if (pa == pb) continue;
            if (da && !matched(pa, b, x, y, width, height)) ++misses[t];
            if (db && !matched(pb, a, x, y, width, height)) ++misses[t];
        }
    TileCount count;
    for (std::size_t t = 0; t < tiles; ++t) {
        count.drawn += inked[t];
        count.changed += inked[t] && misses[t] > TileMisses;
    }
    return count;
}

PdfChange comparePdfs(const std::string& oldPdf, const std::string& newPdf) {
    PdfChange change;
    std::string error;
    const Document before = open(oldPdf, error);
    if (!before) {
        change.error = "the earlier PDF cannot be read: " + error;
        return change;
    }
    const Document after = open(newPdf, error);
    if (!after) {
        change.error = "the PDF cannot be read: " + error;
        return change;
    }
    change.oldPages = poppler_document_get_n_pages(before.get());
    change.newPages = poppler_document_get_n_pages(after.get());
    // A default PageRaster is 0 x 0, so the other page's pixels are all read against white and
    // each of its drawn tiles counts as changed.
    const PageRaster blank;
    for (int i = 0; i < std::max(change.oldPages, change.newPages); ++i) {
        const Page a(i < change.oldPages ? poppler_document_get_page(before.get(), i) : nullptr);
        const Page b(i < change.newPages ? poppler_document_get_page(after.get(), i) : nullptr);
        double wa, ha, wb, hb;
        pageSize(a.get(), wa, ha);
        pageSize(b.get(), wb, hb);
        if (a && b && (std::abs(wa - wb) > 1 || std::abs(ha - hb) > 1)) change.resized = true;
        // The 1.0 keeps the divisor positive when neither page reports a size.
        const double side = std::max({wa, ha, wb, hb, 1.0});
        // Both pages share one scale. A 2592-point side (36 inches) gives min(1, 2000 / 2592) ≈
        // 0.77, while an A4 page's 842 points stays at 1.
        const double scale = std::min(Dpi / 72, LargestSide / side);
        const TileCount page = compareRasters(a ? render(a.get(), scale) : blank, b ? render(b.get(), scale) : blank);
        change.tiles.drawn += page.drawn;
        change.tiles.changed += page.changed;
    }
    return change;
}

} // namespace vz::batch
