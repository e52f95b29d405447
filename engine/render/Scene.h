#pragma once
// What the renderer draws, decoded from librevenge's property lists into
// plain values in PDF points (y down, origin top left of the page). The
// painter produces these; a canvas turns them into marks. Tests substitute a
// recording canvas to check the decoding without looking at PDF bytes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz::engine::render {

struct Color {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Color&) const = default;
};

// Paths hold only moves, lines, cubic curves and closes: quadratic curves and
// elliptical arcs are converted when decoded.
struct PathOp {
    enum Kind : char { Move = 'M', Line = 'L', Curve = 'C', Close = 'Z' };
    Kind kind = Move;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // control points of a curve
    double x = 0, y = 0;                    // end point
    bool operator==(const PathOp&) const = default;
};
using Path = std::vector<PathOp>;

struct GradientStop {
    double offset = 0;
    Color color;
};

struct Fill {
    enum class Kind { None, Solid, Linear, Axial, Radial, Rectangular, Hatch };
    Kind kind = Kind::None;
    Color color;                      // solid colour; background under a hatch
    std::vector<GradientStop> stops;  // gradients, from the start colour outwards
    double angleDeg = 0;              // linear/axial: counter-clockwise from top-to-bottom
    double border = 0;                // share of the extent left in the start colour
    double cx = 0.5, cy = 0.5;        // radial centre as a share of the bounding box
    Color hatchColor;
    double hatchDistance = 0;         // points between hatch lines
    double hatchAngleDeg = 0;
    int hatchLines = 1;               // 1 single, 2 crossed, 3 crossed with diagonal
    bool hatchOverColor = false;      // fill with `color` under the hatch
    bool evenOdd = false;
};

struct Stroke {
    bool visible = false;
    Color color;
    double width = 0;  // points; 0 draws a hairline
    enum class Cap { Butt, Round, Square } cap = Cap::Butt;
    enum class Join { Miter, Round, Bevel } join = Join::Miter;
    std::vector<double> dashes;  // points, on/off alternating
};

struct Shadow {
    bool visible = false;
    Color color;
    double dx = 0, dy = 0;
};

struct Shape {
    Path path;
    Fill fill;
    Stroke stroke;
    Shadow shadow;
};

// A picture's bytes, shared by every shape that shows them.
using PictureBytes = std::shared_ptr<const std::vector<unsigned char>>;

inline PictureBytes pictureBytes(std::vector<unsigned char> bytes) {
    return std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
}

struct Image {
    double x = 0, y = 0, width = 0, height = 0;
    double rotationDeg = 0;  // clockwise as seen on the page (y down), about the centre
    std::string mimeType;
    PictureBytes data;
    // The bytes, empty when there are none.
    const std::vector<unsigned char>& bytes() const {
        static const std::vector<unsigned char> none;
        return data ? *data : none;
    }
};

struct TextSpan {
    std::string text;  // UTF-8; "\t" tab, U+2028 line break
    std::string font = "Arial";
    std::string complexFont;  // for Thai, Arabic, Hebrew, Indic...; none: `font`'s fallback
    double size = 12;  // points
    Color color;
    std::optional<Color> highlight;
    bool bold = false, italic = false, underline = false, strikeout = false;
    // Sub- and superscript: the baseline raised by a share of `size` (below
    // it when negative) and the glyphs drawn at a share of `size`.
    double rise = 0;
    double scale = 1;
    double widthScale = 1;  // glyphs stretched across (1.1: 10 % wider), heights kept
};

struct TextParagraph {
    enum class Align { Left, Center, Right, Justify };
    Align align = Align::Left;
    double marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
    double indent = 0;                 // first line
    double lineHeight = 1.0;           // proportional when lineHeightPoints is 0
    double lineHeightPoints = 0;       // exact line pitch when non-zero
    double tabDistance = 36;
    std::vector<double> tabStops;
    std::vector<TextSpan> spans;
};

struct TextBox {
    double x = 0, y = 0, width = 0, height = 0;
    double rotationDeg = 0;  // clockwise as seen on the page (y down), about the centre
    double padLeft = 0, padRight = 0, padTop = 0, padBottom = 0;
    enum class VAlign { Top, Middle, Bottom };
    VAlign valign = VAlign::Top;
    std::vector<TextParagraph> paragraphs;
};

struct PageInfo {
    double width = 612, height = 792;  // points
    std::string name;
};

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void beginPage(const PageInfo& page) = 0;
    virtual void endPage() = 0;
    virtual void drawShape(const Shape& shape) = 0;
    virtual void drawImage(const Image& image) = 0;
    virtual void drawText(const TextBox& text) = 0;
};

} // namespace vz::engine::render
