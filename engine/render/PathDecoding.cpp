/*
 * Turns librevenge's path-element lists and SVG path strings into Path values made only of moves,
 * lines, cubic curves and closes. Quadratics are raised to cubics, and elliptical arcs go through
 * appendArc, which splits them into cubic pieces of at most a quarter turn. Both decoders track a
 * current point and a sub-path start, so each op's coordinates depend on the ops before it. The
 * rest works on decoded paths: extentOf gives the box that markerDepth and placeMarker use to
 * scale and turn an arrowhead. trimOpenSubPath cuts length off both ends of an open sub-path,
 * measuring curves as chord polylines, trimming the start, reversing, trimming again and reversing
 * back.
 */
#include "engine/render/PathDecoding.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <utility>

#include "engine/render/Properties.h"

namespace vz::engine::render {
namespace {

// A line op carries only its end point, and its control-point fields stay zero.
void lineTo(Path& path, double x, double y) { path.push_back({PathOp::Line, 0, 0, 0, 0, x, y}); }

// The action comes back upper-cased, so "m" and "M" both give 'M'; an element with no action gives
// 0, which callers skip.
char actionAt(const librevenge::RVNGPropertyListVector& d, unsigned long i) {
    const std::string action = prop::text(d[i], "librevenge:path-action");
    return action.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(action[0])));
}

// Where a sub-path that lacks its first move, beginning at element i, comes
// back to when it is closed: the last point before its close. None when the
// sub-path stays open.
std::optional<std::pair<double, double>> closingPoint(const librevenge::RVNGPropertyListVector& d, unsigned long i) {
    // Because last starts empty, a missing svg:x or svg:y defaults to 0 on the first element and
    // to the previous point after that.
    std::optional<std::pair<double, double>> last;
    for (; i < d.count(); ++i) {
        const char a = actionAt(d, i);
        // A new move before any close means this sub-path never closes.
        if (a == 'M') return std::nullopt;
        if (a == 'Z') return last;
        if (!a) continue;
        const double x = last ? last->first : 0, y = last ? last->second : 0;
        last = std::pair{prop::length(d[i], "svg:x", x), prop::length(d[i], "svg:y", y)};
    }
    return std::nullopt;
}

} // namespace

void appendArc(Path& out, double x0, double y0, double rx, double ry, double rotationDeg,
               bool largeArc, bool sweep, double x, double y) {
    // When both ends are the same point nothing is appended at all.
    if (x0 == x && y0 == y) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Zero, tiny or non-finite radii fall back to a straight line to the end point.
    if (rx < 1e-9 || ry < 1e-9 || !std::isfinite(rx) || !std::isfinite(ry)) {
        lineTo(out, x, y);
        return;
    }
    const double phi = rotationDeg * std::numbers::pi / 180.0, c = std::cos(phi), s = std::sin(phi);
    // Half the chord, turned by -phi, so (x1p, y1p) is the start point measured from the chord's
    // midpoint in the ellipse's own axes.
    const double dx2 = (x0 - x) / 2, dy2 = (y0 - y) / 2;
    const double x1p = c * dx2 + s * dy2, y1p = -s * dx2 + c * dy2;
    // A lambda above 1 means no ellipse with these radii spans the chord, and scaling both radii
    // by sqrt(lambda) gives the smallest one that does. For example, radii 1 and 1 across a chord
    // of length 4 give x1p = 2 and lambda = 4, so the radii become 2 and the arc is a half circle.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // The max clamps tiny negative ratios left by rounding after the radii were scaled.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // The sign chooses between the two possible centres: it is negative when the large-arc and
    // sweep flags are equal.
    if (largeArc == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    const double cx = c * cxp - s * cyp + (x0 + x) / 2, cy = s * cxp + c * cyp + (y0 + y) / 2;
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const double theta1 = std::atan2(uy, ux);
    // dtheta is the signed angle from u to v, in (-pi, pi]; the next two lines make its sign agree
    // with sweep, so it can span up to a full turn.
    double dtheta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
    if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
    // The arc is split into n pieces of at most a quarter turn each, and the 1e-9 keeps an exact
    // quarter turn as one piece. For example, dtheta = pi gives n = 2 and d = pi/2.
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dtheta) / (std::numbers::pi / 2) - 1e-9)));
    // Each control point sits alpha along the tangent from deriv, with alpha = 4/3 tan(d/4); for d
    // = pi/2 that is about 0.552.
    const double d = dtheta / n, alpha = 4.0 / 3.0 * std::tan(d / 4);
    auto point = [&](double t, double& px, double& py) {
        px = cx + rx * std::cos(t) * c - ry * std::sin(t) * s;
        py = cy + rx * std::cos(t) * s + ry * std::sin(t) * c;
    };
    auto deriv = [&](double t, double& px, double& py) {
        px = -rx * std::sin(t) * c - ry * std::cos(t) * s;
        py = -rx * std::sin(t) * s + ry * std::cos(t) * c;
    };
    double t1 = theta1;
    for (int i = 0; i < n; ++i) {
        const double t2 = t1 + d;
        double p1x, p1y, d1x, d1y, p2x, p2y, d2x, d2y;
        point(t1, p1x, p1y);
        deriv(t1, d1x, d1y);
        point(t2, p2x, p2y);
        deriv(t2, d2x, d2y);
        PathOp op{PathOp::Curve, p1x + alpha * d1x, p1y + alpha * d1y, p2x - alpha * d2x,
                  p2y - alpha * d2y, p2x, p2y};
        // The last piece ends exactly on the given end point, so rounding in the centre leaves no
        // gap before the next op.
        if (i == n - 1) {
            op.x = x;
            op.y = y;
        }
        out.push_back(op);
        t1 = t2;
    }
}

// cx, cy hold the current point; sx, sy hold the start that a close returns to; open tells whether
// a sub-path has begun since the last close.
Path decodePath(const librevenge::RVNGPropertyListVector& d) {
    Path out;
    double cx = 0, cy = 0, sx = 0, sy = 0;
    bool open = false;
    for (unsigned long i = 0; i < d.count(); ++i) {
        const librevenge::RVNGPropertyList& e = d[i];
        const char a = actionAt(d, i);
        if (!a) continue;
        // A missing coordinate keeps the current point's value, so an element with only svg:x
        // moves horizontally.
        const double x = prop::length(e, "svg:x", cx), y = prop::length(e, "svg:y", cy);
        if (a != 'M' && a != 'Z' && !open) {
            // A sub-path without its first move (libvisio can lose an
            // inherited one) would otherwise start at the page's origin or
            // at the previous sub-path's start. A closed outline ends where
            // it began, so it starts at its last point and keeps its first
            // segment; an open one can only start at its first point.
            if (const auto start = closingPoint(d, i)) {
                // The synthesised move goes to the closing point, and the switch then handles this
                // element as usual. For example, lines to (1,0), (1,1) and (0,1) followed by Z
                // start at (0,1) and draw all three sides.
                cx = sx = start->first;
                cy = sy = start->second;
                out.push_back({PathOp::Move, 0, 0, 0, 0, cx, cy});
                open = true;
            } else {
                // An open sub-path takes this element's point as its move, and the continue drops
                // the element's own segment because there is no earlier point to draw it from.
                out.push_back({PathOp::Move, 0, 0, 0, 0, x, y});
                cx = sx = x;
                cy = sy = y;
                open = true;
                continue;
            }
        }
        switch (a) {
        case 'M':
            out.push_back({PathOp::Move, 0, 0, 0, 0, x, y});
            sx = x;
            sy = y;
            open = true;
            break;
        case 'L':
            lineTo(out, x, y);
            break;
        case 'H':
            lineTo(out, x, cy);
            break;
        case 'V':
            lineTo(out, cx, y);
            break;
        case 'C': {
            // Missing control points default to the current point and to the end point.
            const double x1 = prop::length(e, "svg:x1", cx), y1 = prop::length(e, "svg:y1", cy);
            const double x2 = prop::length(e, "svg:x2", x), y2 = prop::length(e, "svg:y2", y);
            out.push_back({PathOp::Curve, x1, y1, x2, y2, x, y});
            break;
        }
        case 'Q': {
            const double qx = prop::length(e, "svg:x1", cx), qy = prop::length(e, "svg:y1", cy);
            // Each cubic control point lies two thirds of the way from its end toward the
            // quadratic control point. For example, from (0,0) with control (3,0) to (3,3), the
            // controls are (2,0) and (3,1).
            out.push_back({PathOp::Curve, cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy),
                           x + 2.0 / 3.0 * (qx - x), y + 2.0 / 3.0 * (qy - y), x, y});
            break;
        }
        case 'A':
            // Some arcs come without a sweep flag: libvisio means the positive direction.
            appendArc(out, cx, cy, prop::length(e, "svg:rx"), prop::length(e, "svg:ry"),
                      prop::number(e, "librevenge:rotate"), prop::flag(e, "librevenge:large-arc", false),
                      prop::flag(e, "librevenge:sweep", true), x, y);
            break;
        case 'Z':
            // A close with no sub-path open appends nothing but still moves the current point to
            // the start; the continue keeps the update below from overwriting that.
            if (open) out.push_back({PathOp::Close, 0, 0, 0, 0, sx, sy});
            cx = sx;
            cy = sy;
            open = false;
            continue;
        // Unknown actions leave both the path and the current point unchanged.
        default:
            continue;
        }
        // H and V move only one coordinate, and the other keeps its old value.
        if (a == 'H') {
            cx = x;
        } else if (a == 'V') {
            cy = y;
        } else {
            cx = x;
            cy = y;
        }
    }
    return out;
}

// Close ops are shifted as well because their x, y hold the sub-path start, while only curves have
// control points to shift; the path is taken by value, so the caller's copy is unchanged.
Path translated(Path path, double dx, double dy) {
    for (PathOp& op : path) {
        op.x += dx, op.y += dy;
        if (op.kind == PathOp::Curve) op.x1 += dx, op.y1 += dy, op.x2 += dx, op.y2 += dy;
    }
    return path;
}

// Commands may be upper or lower case, with lower case meaning relative to the current point, and
// numbers may be separated by spaces or commas. Leaving out a letter repeats the previous command.
// Parsing stops at the first malformed or unknown command and keeps the ops appended so far.
Path parseSvgPath(const std::string& d) {
    Path out;
    size_t i = 0;
    auto skip = [&] {
        while (i < d.size() && (std::isspace(static_cast<unsigned char>(d[i])) || d[i] == ',')) ++i;
    };
    auto num = [&](double& v) {
        skip();
        if (i >= d.size()) return false;
        const char* start = d.c_str() + i;
        char* end = nullptr;
        v = std::strtod(start, &end);
        // strtod also reads forms such as "1e3" and "-.5"; a non-finite result ends the parse.
        if (end == start || !std::isfinite(v)) return false;
        i += static_cast<size_t>(end - start);
        return true;
    };
    auto flagArg = [&](bool& f) {
        skip();
        // A flag is a single '0' or '1' and may touch the next number, so "115" reads as flags 1
        // and 1 followed by the number 5.
        if (i >= d.size() || (d[i] != '0' && d[i] != '1')) return false;
        f = d[i++] == '1';
        return true;
    };
    // lcx, lcy hold the last control point, which S and T reflect.
    double cx = 0, cy = 0, sx = 0, sy = 0, lcx = 0, lcy = 0;
    char cmd = 0, prev = 0;
    int guard = 0;
    while (true) {
        skip();
        // Parsing stops after 100000 commands.
        if (i >= d.size() || ++guard > 100000) break;
        if (std::isalpha(static_cast<unsigned char>(d[i]))) cmd = d[i++];
        else if (!cmd) break;
        const bool rel = std::islower(static_cast<unsigned char>(cmd));
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
        // ox, oy are the origin for this command's coordinates: the current point for relative
        // commands and 0 otherwise.
        const double ox = rel ? cx : 0, oy = rel ? cy : 0;
        double a, b, e, f, g, h;
        bool ok = true;
        // A cubic to (e, f, g, h) with the first control point given; the
        // second control point is kept for a following smooth curve.
        const auto curveTo = [&](double x1, double y1) {
            out.push_back({PathOp::Curve, x1, y1, ox + e, oy + f, ox + g, oy + h});
            lcx = ox + e;
            lcy = oy + f;
            cx = ox + g;
            cy = oy + h;
        };
        switch (c) {
        case 'M':
            if ((ok = num(a) && num(b))) {
                cx = ox + a;
                cy = oy + b;
                out.push_back({PathOp::Move, 0, 0, 0, 0, cx, cy});
                sx = cx;
                sy = cy;
                // Coordinate pairs after a move are treated as lines, relative only if the move
                // was relative.
                cmd = rel ? 'l' : 'L';  // further pairs are lines
            }
            break;
        case 'L':
            if ((ok = num(a) && num(b))) {
                cx = ox + a;
                cy = oy + b;
                lineTo(out, cx, cy);
            }
            break;
        case 'H':
            if ((ok = num(a))) {
                cx = ox + a;
                lineTo(out, cx, cy);
            }
            break;
        case 'V':
            if ((ok = num(a))) {
                cy = oy + a;
                lineTo(out, cx, cy);
            }
            break;
        case 'C':
            if ((ok = num(a) && num(b) && num(e) && num(f) && num(g) && num(h))) {
                curveTo(ox + a, oy + b);
            }
            break;
        case 'S':
            if ((ok = num(e) && num(f) && num(g) && num(h))) {
                // The first control point mirrors the previous second control point through the
                // current point only after C or S, and is otherwise the current point. For
                // example, cx = 10 with lcx = 8 gives x1 = 12.
                const bool smooth = prev == 'C' || prev == 'S';
                const double x1 = smooth ? 2 * cx - lcx : cx, y1 = smooth ? 2 * cy - lcy : cy;
                curveTo(x1, y1);
            }
            break;
        case 'Q':
        case 'T': {
            double qx, qy;
            if (c == 'Q') {
                ok = num(a) && num(b) && num(g) && num(h);
                qx = ox + a;
                qy = oy + b;
            } else {
                ok = num(g) && num(h);
                // T likewise reflects only after Q or T; here lcx, lcy hold the quadratic control
                // point, not a cubic one.
                const bool smooth = prev == 'Q' || prev == 'T';
                qx = smooth ? 2 * cx - lcx : cx;
                qy = smooth ? 2 * cy - lcy : cy;
            }
            if (ok) {
                const double x = ox + g, y = oy + h;
                out.push_back({PathOp::Curve, cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy),
                               x + 2.0 / 3.0 * (qx - x), y + 2.0 / 3.0 * (qy - y), x, y});
                lcx = qx;
                lcy = qy;
                cx = x;
                cy = y;
            }
            break;
        }
        case 'A': {
            bool large = false, sw = true;
            if ((ok = num(a) && num(b) && num(e) && flagArg(large) && flagArg(sw) && num(g) && num(h))) {
                // The radii and rotation are never offset; only the arc's end point is relative.
                appendArc(out, cx, cy, a, b, e, large, sw, ox + g, oy + h);
                cx = ox + g;
                cy = oy + h;
            }
            break;
        }
        case 'Z':
            out.push_back({PathOp::Close, 0, 0, 0, 0, sx, sy});
            cx = sx;
            cy = sy;
            // Clearing cmd makes bare numbers after Z stop the parse instead of repeating the
            // close.
            cmd = 0;
            break;
        default:
            ok = false;
        }
        if (!ok) break;
        prev = c;
        if (out.size() == 1 && out[0].kind != PathOp::Move) out.insert(out.begin(), PathOp{});
    }
    return out;
}

namespace {

// The extent starts inverted, so the first point sets both bounds; an empty path leaves it
// inverted, and callers then fail their x1 > x0 test.
struct Extent {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
};

// Curve control points are included, so the box holds the control polygon, which contains the
// curve but may be larger. Closes are skipped because their point repeats the sub-path start.
Extent extentOf(const Path& path) {
    Extent e;
    for (const PathOp& op : path) {
        if (op.kind == PathOp::Close) continue;
        e.x0 = std::min(e.x0, op.x);
        e.x1 = std::max(e.x1, op.x);
        e.y0 = std::min(e.y0, op.y);
        e.y1 = std::max(e.y1, op.y);
        if (op.kind == PathOp::Curve) {
            e.x0 = std::min({e.x0, op.x1, op.x2});
            e.x1 = std::max({e.x1, op.x1, op.x2});
            e.y0 = std::min({e.y0, op.y1, op.y2});
            e.y1 = std::max({e.y1, op.y1, op.y2});
        }
    }
    return e;
}

} // namespace

// The depth is the marker's height times the scale width / extent width, halved when centred. For
// example, a path 10 wide and 5 high drawn 6 points wide reaches back 3 points, or 1.5 points when
// centred.
double markerDepth(const Marker& m) {
    const Extent e = extentOf(m.path);
    // A marker with no horizontal extent, including an empty path, gets depth 0.
    if (!(e.x1 > e.x0) || !(e.y1 >= e.y0)) return 0;
    return (e.y1 - e.y0) * m.width / (e.x1 - e.x0) * (m.centred ? 0.5 : 1);
}

Path placeMarker(const Marker& m, double tipX, double tipY, double fromX, double fromY) {
    // The marker's own extent fixes its proportions; its top centre is the tip.
    const auto [x0, y0, x1, y1] = extentOf(m.path);
    Path out;
    if (!(x1 > x0)) return out;
    // u is the unit vector from the tip back toward from; the marker's y axis lies along it, so
    // the marker extends back along the line. When the two points coincide it points straight down
    // the page, (0, 1).
    double ux = fromX - tipX, uy = fromY - tipY;
    const double l = std::hypot(ux, uy);
    if (l < 1e-9) {
        ux = 0;
        uy = 1;
    } else {
        ux /= l;
        uy /= l;
    }
    // Turned, never mirrored: the marker's x axis lies clockwise of its y axis, as on the page.
    const double nx = uy, ny = -ux;
    const double scale = m.width / (x1 - x0);
    // The origin (ox, oy) is the point that lands on the tip: the top centre, or the centre for
    // centred markers.
    const double ox = (x0 + x1) / 2, oy = m.centred ? (y0 + y1) / 2 : y0;
    auto map = [&](double px, double py, double& qx, double& qy) {
        const double a = (px - ox) * scale, b = (py - oy) * scale;
        qx = tipX + a * nx + b * ux;
        qy = tipY + a * ny + b * uy;
    };
    for (const PathOp& op : m.path) {
        PathOp q = op;
        map(op.x, op.y, q.x, q.y);
        if (op.kind == PathOp::Curve) {
            map(op.x1, op.y1, q.x1, q.y1);
            map(op.x2, op.y2, q.x2, q.y2);
        }
        out.push_back(q);
    }
    return out;
}

} // namespace vz::engine::render

namespace vz::engine::render {
namespace {

struct Point {
    double x, y;
};

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// A cubic from `from` measured by a polyline of this many chords: plenty
// for cutting a line under an arrowhead.
constexpr int kChords = 32;

// Bernstein form of the cubic running from p0 through c's two control points to c's end point,
// with t in [0, 1].
Point curvePoint(Point p0, const PathOp& c, double t) {
    const double u = 1 - t;
    return {u * u * u * p0.x + 3 * u * u * t * c.x1 + 3 * u * t * t * c.x2 + t * t * t * c.x,
            u * u * u * p0.y + 3 * u * u * t * c.y1 + 3 * u * t * t * c.y2 + t * t * t * c.y};
}

// Lines are measured exactly; curves are measured as a kChords-chord polyline, which comes out
// slightly shorter than the true length.
double segmentLength(Point from, const PathOp& op) {
    if (op.kind != PathOp::Curve) return std::hypot(op.x - from.x, op.y - from.y);
    double len = 0;
    Point a = from;
    for (int k = 1; k <= kChords; ++k) {
        const Point b = curvePoint(from, op, double(k) / kChords);
        len += std::hypot(b.x - a.x, b.y - a.y);
        a = b;
    }
    return len;
}

// The part of the segment from `from` that lies beyond `distance` along it,
// as a move to where it is cut and what is left of the segment.
void appendRest(Path& out, Point from, const PathOp& op, double distance) {
    if (op.kind != PathOp::Curve) {
        const double len = std::hypot(op.x - from.x, op.y - from.y);
        // The cut lies a fraction distance / len along the line, and a zero-length line is cut at
        // its start.
        const Point p = lerp(from, {op.x, op.y}, len > 0 ? distance / len : 0);
        out.push_back({PathOp::Move, 0, 0, 0, 0, p.x, p.y});
        out.push_back({PathOp::Line, 0, 0, 0, 0, op.x, op.y});
        return;
    }
    // t stays 1 when the chords add up to less than distance, so the cut falls at the curve's end.
    double t = 1, walked = 0;
    Point a = from;
    for (int k = 1; k <= kChords; ++k) {
        const Point b = curvePoint(from, op, double(k) / kChords);
        const double chord = std::hypot(b.x - a.x, b.y - a.y);
        if (walked + chord >= distance) {
            // t is interpolated within the chord where the distance falls. For example, halfway
            // into the third chord gives t = (2 + 0.5) / 32.
            t = (k - 1 + (chord > 0 ? (distance - walked) / chord : 0)) / kChords;
            break;
        }
        walked += chord;
        a = b;
    }
    // De Casteljau: the curve's part after t.
    const Point p1{op.x1, op.y1}, p2{op.x2, op.y2}, p3{op.x, op.y};
    const Point q1 = lerp(p1, p2, t), q2 = lerp(p2, p3, t);
    // The part before t, from `from` through r1, is dropped; the part after t starts at cut with
    // controls r2 and q2 and ends at p3.
    const Point r1 = lerp(lerp(from, p1, t), q1, t), r2 = lerp(q1, q2, t);
    const Point cut = lerp(r1, r2, t);
    out.push_back({PathOp::Move, 0, 0, 0, 0, cut.x, cut.y});
    out.push_back({PathOp::Curve, r2.x, r2.y, q2.x, q2.y, p3.x, p3.y});
}

// An open sub-path without its first `distance` of length.
Path trimStart(const Path& sub, double distance) {
    // sub[0] is the move, and lengths are summed segment by segment until the segment where
    // distance falls. That segment becomes a move to the cut plus its remainder, and the later ops
    // are copied unchanged. Zero-length segments are never cut, and a distance beyond the whole
    // length returns sub untouched.
    if (distance <= 0 || sub.empty()) return sub;
    Point from{sub[0].x, sub[0].y};
    double walked = 0;
    for (size_t k = 1; k < sub.size(); ++k) {
        const double len = segmentLength(from, sub[k]);
        if (walked + len >= distance && len > 0) {
            Path out;
            appendRest(out, from, sub[k], distance - walked);
            out.insert(out.end(), sub.begin() + static_cast<std::ptrdiff_t>(k) + 1, sub.end());
            return out;
        }
        walked += len;
        from = {sub[k].x, sub[k].y};
    }
    return sub;
}

// The same open sub-path run from its end to its start.
Path reversed(const Path& sub) {
    Path out;
    if (sub.empty()) return out;
    // The old last point becomes the move; each op then ends at the previous op's end point, and
    // curve control points swap order.
    out.push_back({PathOp::Move, 0, 0, 0, 0, sub.back().x, sub.back().y});
    for (size_t k = sub.size() - 1; k > 0; --k) {
        const PathOp& op = sub[k];
        const PathOp& prev = sub[k - 1];
        if (op.kind == PathOp::Curve) out.push_back({PathOp::Curve, op.x2, op.y2, op.x1, op.y1, prev.x, prev.y});
        else out.push_back({PathOp::Line, 0, 0, 0, 0, prev.x, prev.y});
    }
    return out;
}

double lengthOf(const Path& sub) {
    double len = 0;
    // Each segment is measured from the previous op's end point.
    for (size_t k = 1; k < sub.size(); ++k) len += segmentLength({sub[k - 1].x, sub[k - 1].y}, sub[k]);
    return len;
}

} // namespace

Path trimOpenSubPath(const Path& sub, double fromStart, double fromEnd) {
    // Nothing is trimmed when the two cuts together would use up the whole length. For example, a
    // 10-point line with 6 points taken from each end stays whole.
    if (sub.size() < 2 || fromStart + fromEnd >= lengthOf(sub)) return sub;
    // The end is trimmed by reversing, trimming from the new start and reversing back, so
    // trimStart serves both ends.
    return reversed(trimStart(reversed(trimStart(sub, fromStart)), fromEnd));
}

} // namespace vz::engine::render
