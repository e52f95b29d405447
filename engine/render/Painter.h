#pragma once
// Turns a recorded page into canvas operations: decodes librevenge's property
// lists (units, colours, paths, styles, arrowheads, text) into Scene values.
#include <string>

#include "engine/render/Recorder.h"
#include "engine/render/Scene.h"

namespace vz::engine::render {

// A length property in points (inches, points, twips; percentages are not lengths).
double toPoints(const librevenge::RVNGProperty* p, double fallback = 0);
// "#rrggbb" into a colour with the given alpha; fallback when unreadable.
Color parseColor(const librevenge::RVNGProperty* p, double alpha = 1, Color fallback = {});
// librevenge's svg:d into a path of moves, lines, cubics and closes, offset by (dx, dy).
Path decodePath(const librevenge::RVNGPropertyListVector& d, double dx = 0, double dy = 0);
// An SVG path string (as used for arrowheads) in its own units.
Path parseSvgPath(const std::string& d);
// Appends cubic curves approximating an SVG elliptical arc from (x0, y0).
void appendArc(Path& out, double x0, double y0, double rx, double ry, double rotationDeg,
               bool largeArc, bool sweep, double x, double y);

struct DecodedStyle {
    Fill fill;
    Stroke stroke;
    Shadow shadow;
    bool hidden = false;  // not printed (invisible or non-printing layer)
    struct Marker {
        Path path;  // in the marker's own units
        double width = 0;  // points
        bool centred = false;
    };
    std::optional<Marker> start, end;
};
DecodedStyle decodeStyle(const librevenge::RVNGPropertyList& style);

// Arrowhead shape for a path end: placed with its tip (or centre) at `tip`,
// pointing away from `from`, scaled to the marker width.
Path placeMarker(const DecodedStyle::Marker& m, double tipX, double tipY, double fromX, double fromY);

class Painter {
public:
    explicit Painter(Canvas& canvas) : canvas_(canvas) {}
    // Moves everything drawn by (dx, dy) points (room for a caption, say).
    void setOffset(double dx, double dy) { dx_ = dx; dy_ = dy; }
    // Replays a page's calls between beginPage and endPage.
    void paint(const RecordedPage& page, const PageInfo& info);
    // Replays the calls only (the caller frames the page).
    void replay(const RecordedPage& page);

private:
    void drawPath(const Path& path);
    void drawImage(const librevenge::RVNGPropertyList& p);
    void startText(const librevenge::RVNGPropertyList& p);
    void openParagraph(const librevenge::RVNGPropertyList& p);
    void openSpan(const librevenge::RVNGPropertyList& p);
    void appendText(const std::string& text);
    bool hidden() const { return hiddenLayers_ > 0; }

    Canvas& canvas_;
    double dx_ = 0, dy_ = 0;
    DecodedStyle style_;
    int hiddenLayers_ = 0;
    std::vector<bool> layerHidden_;
    std::optional<TextBox> text_;
    bool textHidden_ = false;
    TextSpan spanTemplate_;
    std::string bullet_;
    bool inSpan_ = false;
};

} // namespace vz::engine::render
