#pragma once
// Paths from librevenge's svg:d lists and from SVG path strings (arrowheads),
// reduced to moves, lines, cubics and closes; arrowheads placed on path ends.
#include <librevenge/librevenge.h>

#include <string>

#include "engine/render/Scene.h"

namespace vz::engine::render {

// librevenge's svg:d into a path of moves, lines, cubics and closes.
Path decodePath(const librevenge::RVNGPropertyListVector& d);
// The path moved by (dx, dy).
Path translated(Path path, double dx, double dy);
// An SVG path string (as used for arrowheads) in its own units.
Path parseSvgPath(const std::string& d);
// Appends cubic curves approximating an SVG elliptical arc from (x0, y0).
void appendArc(Path& out, double x0, double y0, double rx, double ry, double rotationDeg,
               bool largeArc, bool sweep, double x, double y);

// An arrowhead as the style gives it.
struct Marker {
    Path path;  // in the marker's own units
    double width = 0;  // points
    bool centred = false;
};

// How far along the line a marker reaches back from the path's end: the
// line stops there, so hollow ends stay hollow and wide lines do not poke
// past a pointed tip.
double markerDepth(const Marker& m);

// An open sub-path (a move, then lines and curves) shortened by a length
// at either end; left whole when nothing would remain.
Path trimOpenSubPath(const Path& sub, double fromStart, double fromEnd);

// Arrowhead shape for a path end: placed with its tip (or centre) at `tip`,
// pointing away from `from`, scaled to the marker width.
Path placeMarker(const Marker& m, double tipX, double tipY, double fromX, double fromY);

} // namespace vz::engine::render
