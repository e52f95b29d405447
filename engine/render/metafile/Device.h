#pragma once
// What the GDI player draws on. The player (GdiPlayer) reads the records'
// device-context state (objects, mapping, paths, clip, current position)
// and hands a device finished things: paths, clips and text positions in
// device units, with the pen, brush and font resolved. CairoDevice draws
// them into the picture's frame; tests record them.
#include <cairo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/ImageDecoding.h"
#include "engine/render/Scene.h"

namespace vz::engine::render::metafile {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

struct Pen {
    uint32_t style = 0;  // PS_* style, end cap, join and type bits
    double width = 0;    // logical units; 0 is one device pixel
    Color color;
    std::vector<double> userDashes;  // PS_USERSTYLE, logical units
};

struct Brush {
    enum class Kind { Null, Solid, Hatch, Pattern };
    Kind kind = Kind::Solid;
    Color color;
    uint32_t hatch = 0;
    std::shared_ptr<cairo_surface_t> pattern;  // Kind::Pattern
};

struct Font {
    std::string face = "Arial";
    double height = 0;  // logical; negative: em height, positive: cell height
    double escapement = 0;  // tenths of a degree, counter-clockwise
    int weight = 400;
    bool italic = false, underline = false, strikeout = false;
    uint8_t charset = 1;
};

// Whether a coordinate is one to draw at: finite and not absurdly far.
inline bool drawable(double v) { return v == v && v < 1e9 && v > -1e9; }

// GDI pen styles, end caps and joins, and text alignment, as records give them.
inline constexpr uint32_t PS_STYLE_MASK = 0xF, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4,
                          PS_NULL = 5, PS_USERSTYLE = 7;
inline constexpr uint32_t PS_ENDCAP_MASK = 0xF00, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200;
inline constexpr uint32_t PS_JOIN_MASK = 0xF000, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000;
inline constexpr uint32_t TA_UPDATECP = 1, TA_HMASK = 6, TA_RIGHT = 2, TA_CENTER = 6, TA_VMASK = 24,
                          TA_BOTTOM = 8, TA_BASELINE = 24;

// A pen as the device strokes it.
struct StrokeStyle {
    uint32_t style = 0;           // PS_* style, end cap and join bits
    double width = 1;             // device units; the device widens it to its thinnest line
    std::vector<double> dashes;   // PS_USERSTYLE, device units
    Color color;
    double miterLimit = 10;
};

// A brush as the device fills with it.
struct FillStyle {
    Brush brush;             // never Kind::Null
    bool evenOdd = true;
    std::optional<Color> background;  // behind a hatch, when the background mode is opaque
};

// One step of the clip, in device units; a clip is all its steps at once.
struct ClipStep {
    Path path;
    bool evenOdd = false;
    bool exclude = false;  // the frame less the path
};
using Clip = std::vector<std::shared_ptr<const ClipStep>>;

// A run of text at one place, its font and alignment resolved.
struct TextRun {
    std::string utf8;
    Point origin;            // device: the reference point
    std::optional<double> em;  // device units; none: the device's default size
    double angle = 0;        // radians, device space, the text's baseline direction
    Font font;               // face, weight, style and lines
    uint32_t align = 0;      // TA_* alignment bits
    double wantedAdvance = 0;  // device units the file's advances add up to; 0: the font's own
    Color color;
    std::optional<Color> background;  // a box behind the text (opaque background mode)
    std::optional<Path> opaqueBox;    // ETO_OPAQUE: filled with `boxColor` first, device units
    Color boxColor;
    std::optional<Path> clipBox;      // ETO_CLIPPED, device units
};

// Where an image lands: its `source` rectangle (pixels, top row first)
// onto the parallelogram whose top left, top right and bottom left
// corners are given in device units.
struct Placement {
    std::array<Point, 3> corners;
    Rect source;
};

// The placement as a map from the image's pixels to device units; none
// when the source is empty or the parallelogram flat.
std::optional<cairo_matrix_t> imageToDevice(const Placement& where);

class Device {
public:
    virtual ~Device() = default;

    // First, once: device units into the picture's user space, and the
    // picture's frame there, which nothing drawn leaves.
    virtual void begin(const cairo_matrix_t& toFrame, double width, double height) = 0;
    // Which record the calls that follow come from (numbered from 0, as
    // they stand in the file, and their type).
    virtual void startRecord(std::size_t /*index*/, uint32_t /*type*/) {}

    // The clip the calls that follow are drawn under (empty: the frame's alone).
    virtual void setClip(const Clip& clip) = 0;
    virtual void drawPath(const Path& path, const std::optional<FillStyle>& fill,
                          const std::optional<StrokeStyle>& stroke) = 0;
    // Returns how far the text advances, in device units (0 when it drew none).
    virtual double drawText(const TextRun& run) = 0;
    // `key` names the image in the picture cache, when it has a name.
    virtual void drawImage(cairo_surface_t* image, const Placement& where, const std::optional<PictureKey>& key) = 0;
    // Device units onto the page, in points: how large what is drawn prints.
    virtual cairo_matrix_t deviceToPage() const = 0;
    // Last: the device is left as it was found.
    virtual void end() = 0;
};

} // namespace vz::engine::render::metafile
