#pragma once
// How much work one metafile may ask of the player. Past a bound the
// metafile is not played further and the drawing is refused as too large
// (ImageTooLarge, as for a bitmap past the pixel limit): each bound keeps a
// record stream's work in proportion to its size, far above what the
// metafiles of real drawings use.
#include <cstddef>

namespace vz::engine::render::metafile {

// Records played for one drawing, every showing of a metafile counted (a
// metafile shown by thirty shapes is played thirty times) [166 684, a
// stencil of router pictures]. A record that draws can cost the PDF a
// kilobyte and the player 20 microseconds: a million lines took 1 GB.
inline constexpr std::size_t kMaxPlayedRecords = 400'000;
// Object slots: all a WMF's 16-bit handles can name.
inline constexpr std::size_t kMaxObjectSlots = 65'536;
// Device-context states saved and not yet restored.
inline constexpr std::size_t kMaxSavedStates = 1'024;
// Blits combined into one image by their raster operations: their count,
// and their pixels together (each image is held until the run is drawn).
inline constexpr std::size_t kMaxRunBlits = 8;
inline constexpr double kMaxRunPixels = 32e6;

} // namespace vz::engine::render::metafile
