#pragma once
// How much a drawing's pages changed between two PDFs of it, judged as a
// person comparing them side by side would: both rendered small (72 dpi, less
// for pages over about 28 inches, the same scale for both) and cut into
// 16-pixel tiles. A tile with something drawn on either side counts as
// changed when more than a few of its pixels find no pixel of about their
// colour within one pixel on the other side, so a line moved by a pixel or
// drawn a shade lighter is no change, and a shape recoloured, moved or gone
// is. A page that only one side has counts every drawn tile as changed.
// One pair of pages is in memory at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vz::batch {

// A rendered page: 0xRRGGBB per pixel (the top byte unused), row after row.
struct PageRaster {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

struct TileCount {
    std::size_t drawn = 0;    // tiles with something drawn on either side
    std::size_t changed = 0;  // of them, those that differ
};

// The rasters are laid top-left on top-left; what lies outside the smaller
// one is white paper.
TileCount compareRasters(const PageRaster& a, const PageRaster& b);

struct PdfChange {
    std::string error;  // "" when both PDFs were read; else which one could not be and why
    int oldPages = 0, newPages = 0;
    bool resized = false;  // a page's width or height changed by more than a point
    TileCount tiles;       // over every page of either side
    // The share of drawn tiles that changed: 0 the same picture, 1 nothing alike.
    double share() const { return tiles.drawn ? double(tiles.changed) / double(tiles.drawn) : 0.0; }
};

PdfChange comparePdfs(const std::string& oldPdf, const std::string& newPdf);

} // namespace vz::batch
