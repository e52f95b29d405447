/*
 * Replays metafile drawing records onto a Device, keeping one device-context state in dc_ (pen,
 * brush, font, mapping, world transform, clip steps, current position), a stack of saved states, a
 * table of created objects, a path being built, and a queue of pending bitmap blits. Shape calls
 * map logical points to device points through logicalToDevice. Inside a path bracket they append
 * to path_; otherwise they go straight to draw, which flushes queued blits and pushes the clip to
 * the device before painting. Blits placed on the same spot collect in pending_ and are combined
 * by raster op when flushed, and every call that draws or changes the clip flushes first so
 * drawing order is kept. The constructor calls device_.begin and finish calls device_.end once;
 * size and count limits throw ImageTooLarge through refuse.
 */
#include "engine/render/metafile/GdiPlayer.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <string>

#include "engine/render/metafile/PlayBounds.h"

namespace vz::engine::render::metafile {
namespace {

// Upper bound on dc_.clip; once reached, combineClip drops further intersections and differences
// but still honours copies and unions.
constexpr std::size_t kMaxClipSteps = 64;
// Option bits tested in text(): the opaque box, the clipping box, and glyph-index strings, which
// are skipped.
constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10;
constexpr uint32_t R2_NOP = 11;
// Combine modes understood by combineClip; any value not listed falls to its default branch and
// replaces the clip.
enum : uint32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// Builds a move, line or close op with both control points zeroed; a Close op's x and y are
// ignored by transformed.
PathOp op(PathOp::Kind kind, double x, double y) { return PathOp{kind, 0, 0, 0, 0, x, y}; }
// a and b are the control points and c the end point; the start is the end of the previous op.
PathOp curve(Point a, Point b, Point c) { return PathOp{PathOp::Curve, a.x, a.y, b.x, b.y, c.x, c.y}; }

// cairo transforms in place, so the point is copied into locals first.
Point apply(const cairo_matrix_t& m, Point p) {
    double x = p.x, y = p.y;
    cairo_matrix_transform_point(&m, &x, &y);
    return {x, y};
}

// A zero or near-zero determinant (below 1e-12) would collapse every shape to a line or point, so
// callers keep their previous world transform when this fails; the translation must also pass
// drawable.
bool invertible(const cairo_matrix_t& m) {
    const double det = m.xx * m.yy - m.xy * m.yx;
    return std::isfinite(det) && std::abs(det) > 1e-12 && drawable(m.x0) && drawable(m.y0);
}

// Ellipse arc from angle a0 to a1 (radians, logical) as cubic curves.
void arcCurves(Path& path, Point c, double rx, double ry, double a0, double a1) {
    // One cubic per quarter turn or part of one, clamped to 1..8. For example, a sweep of pi gives
    // 2 segments and a full turn gives 4; the 1e-9 stops an exact quarter turn from rounding up to
    // 2.
    const int n = std::clamp(static_cast<int>(std::ceil(std::abs(a1 - a0) / (std::numbers::pi / 2) - 1e-9)), 1, 8);
    // k is the usual cubic handle length for a circular arc of angle d; for a quarter turn it is
    // about 0.5523.
    const double d = (a1 - a0) / n, k = 4.0 / 3.0 * std::tan(d / 4);
    for (int i = 0; i < n; ++i) {
        const double s = a0 + i * d, e = s + d;
        const Point p0{c.x + rx * std::cos(s), c.y + ry * std::sin(s)};
        const Point p3{c.x + rx * std::cos(e), c.y + ry * std::sin(e)};
        // Handles lie along the tangent at each end, scaled per axis by rx and ry so the curve
        // follows an axis-aligned ellipse.
        path.push_back(curve({p0.x - k * rx * std::sin(s), p0.y + k * ry * std::cos(s)},
                             {p3.x + k * rx * std::sin(e), p3.y - k * ry * std::cos(e)}, p3));
    }
}

// Swaps edges so left <= right and top <= bottom, keeping radii non-negative whichever corners a
// record gave.
Rect normalized(const Rect& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}


// The Windows code page of a font character set, as iconv names it.
const char* codePage(uint8_t charset) {
    // Any charset not listed, 0 among them, decodes as CP1252.
    switch (charset) {
    case 128: return "CP932";
    case 129: return "CP949";
    case 130: return "CP1361";
    case 134: return "CP936";
    case 136: return "CP950";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 163: return "CP1258";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    case 255: return "CP437";
    default: return "CP1252";
    }
}

// Throwing here leaves the player unwinding, so the destructor skips finish.
[[noreturn]] void refuse(const std::string& what) { throw ImageTooLarge("a metafile has " + what); }

} // namespace

// With windowAlwaysMaps the window starts equal to the viewport, so the page part of
// logicalToDevice is the identity until window records change it; setMapMode and the viewport
// setters then do nothing.
GdiPlayer::GdiPlayer(Device& device, PictureCache& pictures, const DeviceMapping& mapping)
    : device_(device), pictures_(pictures), mapping_(mapping) {
    cairo_matrix_init_identity(&dc_.world);
    if (mapping_.windowAlwaysMaps) {
        dc_.mapMode = 8;
        dc_.viewportOrg = mapping_.viewportOrg;
        dc_.viewportExt = mapping_.viewportExt;
        dc_.windowOrg = mapping_.viewportOrg;
        dc_.windowExt = mapping_.viewportExt;
    }
    // Starting colours: black pen, white brush; the other fields keep their defaults.
    dc_.pen.color = Color{0, 0, 0, 1};
    dc_.brush.color = Color{1, 1, 1, 1};
    // Paired with the single device_.end in finish.
    device_.begin(mapping_.toUser, mapping_.width, mapping_.height);
}

// finish runs only on normal exit; when an exception is in flight nothing more is sent to the
// device.
GdiPlayer::~GdiPlayer() {
    // Unwinding (a bitmap too large) draws nothing more; the device puts its own state back.
    if (std::uncaught_exceptions() == 0) finish();
}

// finished_ makes a second call a no-op; queued blits are flushed before end so they are still
// painted.
void GdiPlayer::finish() {
    if (finished_) return;
    finished_ = true;
    flushBlits();
    device_.end();
}

// --- objects -----------------------------------------------------------------

void GdiPlayer::setObjectSlots(std::size_t count) { objects_.resize(std::min(count, kMaxObjectSlots)); }

// Called at the start of each record, informing the picture cache before the device.
void GdiPlayer::startRecord(std::size_t index, uint32_t type) {
    pictures_.play();
    device_.startRecord(index, type);
}

// Slots beyond kMaxObjectSlots are refused before the table grows; a slot that already holds an
// object is overwritten.
void GdiPlayer::createObject(std::size_t slot, GdiObject object) {
    if (slot >= kMaxObjectSlots) refuse("more than " + std::to_string(kMaxObjectSlots) + " objects");
    if (slot >= objects_.size()) objects_.resize(slot + 1);
    objects_[slot] = std::move(object);
}

// usedSlots_ tracks occupancy apart from objects_. For example, with slots 0, 1 and 2 in use and 1
// deleted, the next object gets 1 and the one after that gets 3.
void GdiPlayer::createObjectInFreeSlot(GdiObject object) {
    // Palettes and regions hold slots too, so free slots are tracked apart
    // from what they hold: the lowest freed one, else the next never used.
    std::size_t slot = usedSlots_.size();
    if (!freedSlots_.empty()) {
        slot = freedSlots_.top();
        freedSlots_.pop();
    }
    // Checked before the resize so a runaway slot number never allocates.
    if (slot >= kMaxObjectSlots) refuse("more than " + std::to_string(kMaxObjectSlots) + " objects");
    if (slot >= usedSlots_.size()) usedSlots_.resize(slot + 1, false);
    usedSlots_[slot] = true;
    createObject(slot, std::move(object));
}

// Unknown slots and slots holding anything other than a pen, brush or font are ignored; the object
// is copied into dc_, so deleting the slot later leaves the selection in place.
void GdiPlayer::selectObject(std::size_t slot) {
    if (slot >= objects_.size()) return;
    const GdiObject& o = objects_[slot];
    if (const Pen* p = std::get_if<Pen>(&o)) dc_.pen = *p;
    else if (const Brush* b = std::get_if<Brush>(&o)) dc_.brush = *b;
    else if (const Font* f = std::get_if<Font>(&o)) dc_.font = *f;
}

// Each listed stock number sets a solid gray brush, the null brush, a white, black or null pen; 10
// to 17 reset the font to its defaults, and any other number changes nothing.
void GdiPlayer::selectStockObject(uint32_t stock) {
    auto gray = [](double v) { return Color{v, v, v, 1}; };
    switch (stock) {
    case 0: dc_.brush = Brush{Brush::Kind::Solid, gray(1), 0, nullptr}; break;
    case 1: dc_.brush = Brush{Brush::Kind::Solid, gray(192 / 255.0), 0, nullptr}; break;
    case 2: dc_.brush = Brush{Brush::Kind::Solid, gray(128 / 255.0), 0, nullptr}; break;
    case 3: dc_.brush = Brush{Brush::Kind::Solid, gray(64 / 255.0), 0, nullptr}; break;
    case 4: dc_.brush = Brush{Brush::Kind::Solid, gray(0), 0, nullptr}; break;
    case 5: dc_.brush = Brush{Brush::Kind::Null, gray(0), 0, nullptr}; break;
    case 6: dc_.pen = Pen{0, 0, gray(1), {}}; break;
    case 7: dc_.pen = Pen{0, 0, gray(0), {}}; break;
    case 8: dc_.pen = Pen{PS_NULL, 0, gray(0), {}}; break;
    case 18: dc_.brush = Brush{Brush::Kind::Solid, gray(1), 0, nullptr}; break;
    case 19: dc_.pen = Pen{0, 0, gray(0), {}}; break;
    default:
        if (stock >= 10 && stock <= 17) dc_.font = Font{};
        break;
    }
}

// A slot returns to the free list only if usedSlots_ marks it used, so deleting the same slot
// twice or deleting a slot filled by createObject pushes nothing.
void GdiPlayer::deleteObject(std::size_t slot) {
    if (slot < objects_.size()) objects_[slot] = std::monostate{};
    if (slot < usedSlots_.size() && usedSlots_[slot]) {
        usedSlots_[slot] = false;
        freedSlots_.push(slot);
    }
}

// The saved stack is bounded; exceeding it throws rather than growing.
void GdiPlayer::save() {
    if (saved_.size() >= kMaxSavedStates)
        refuse("more than " + std::to_string(kMaxSavedStates) + " device-context states saved at once");
    saved_.push_back(dc_);
}

// Negative values count back from the top, positive ones are 1-based from the bottom. With three
// states saved, -1 gives target 2 and leaves two states; 1 gives target 0 and empties the stack;
// out-of-range values change nothing.
void GdiPlayer::restore(int which) {
    const long n = static_cast<long>(saved_.size());
    const long target = which < 0 ? n + which : which - 1;  // index of the state to bring back
    if (target < 0 || target >= n) return;
    flushBlits();  // under the clip they were drawn with
    dc_ = std::move(saved_[static_cast<std::size_t>(target)]);
    saved_.resize(static_cast<std::size_t>(target));
    // The restored state may carry a different clip, so the device must be told again.
    clipChanged();
}

// --- mapping -------------------------------------------------------------------

cairo_matrix_t GdiPlayer::logicalToDevice() const {
    // The page scale depends on the map mode: fixed modes turn millimetres per unit into device
    // pixels with y flipped upward, for example 0.1 mm per unit at 4 pixels per mm gives sx = 0.4
    // and sy = -0.4; modes not handled keep a scale of 1.
    double sx = 1, sy = 1;
    const uint32_t mode = dc_.mapMode;
    auto fixed = [&](double mmPerUnit) {
        sx = mmPerUnit * mapping_.pixelsPerMmX;
        sy = -mmPerUnit * mapping_.pixelsPerMmY;
    };
    switch (mode) {
    case 2: fixed(0.1); break;
    case 3: fixed(0.01); break;
    case 4: fixed(0.254); break;
    case 5: fixed(0.0254); break;
    case 6: fixed(25.4 / 1440); break;
    case 7:
    case 8: {
        // A zero window extent is read as 1 to avoid dividing by zero.
        const double wx = dc_.windowExt.x != 0 ? dc_.windowExt.x : 1, wy = dc_.windowExt.y != 0 ? dc_.windowExt.y : 1;
        sx = dc_.viewportExt.x / wx;
        sy = dc_.viewportExt.y / wy;
        if (mode == 7) {  // isotropic: one scale, the smaller, on both axes
            const double s = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(s, sx);
            sy = std::copysign(s, sy);
        }
        break;
    }
    default: break;
    }
    // Maps the window origin onto the viewport origin: device = viewportOrg + (logical -
    // windowOrg) * scale.
    cairo_matrix_t page;
    cairo_matrix_init(&page, sx, 0, 0, sy, dc_.viewportOrg.x - dc_.windowOrg.x * sx,
                      dc_.viewportOrg.y - dc_.windowOrg.y * sy);
    cairo_matrix_t m;
    // cairo applies the first operand first, so the world transform acts before the page mapping.
    cairo_matrix_multiply(&m, &dc_.world, &page);
    return m;
}

Point GdiPlayer::toDevice(Point p) const { return apply(logicalToDevice(), p); }

// Out-of-range modes are ignored, as is every mode when windowAlwaysMaps is set.
void GdiPlayer::setMapMode(uint32_t mode) {
    if (mapping_.windowAlwaysMaps) return;
    if (mode >= 1 && mode <= 8) dc_.mapMode = mode;
}
void GdiPlayer::setWindowOrg(Point p) { dc_.windowOrg = p; }
// A zero extent on either axis is ignored and the previous one kept.
void GdiPlayer::setWindowExt(Point p) {
    if (p.x != 0 && p.y != 0) dc_.windowExt = p;
}
void GdiPlayer::setViewportOrg(Point p) {
    if (!mapping_.windowAlwaysMaps) dc_.viewportOrg = p;
}
void GdiPlayer::setViewportExt(Point p) {
    if (!mapping_.windowAlwaysMaps && p.x != 0 && p.y != 0) dc_.viewportExt = p;
}
void GdiPlayer::offsetWindowOrg(Point d) {
    dc_.windowOrg.x += d.x;
    dc_.windowOrg.y += d.y;
}
// Any zero factor leaves the extent unchanged; for example, an extent of 1000 scaled by 1/2
// becomes 500.
void GdiPlayer::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom == 0 || yDenom == 0 || xNum == 0 || yNum == 0) return;
    dc_.windowExt.x = dc_.windowExt.x * xNum / xDenom;
    dc_.windowExt.y = dc_.windowExt.y * yNum / yDenom;
}

// A transform that fails invertible is dropped and the old one kept.
void GdiPlayer::setWorldTransform(const cairo_matrix_t& m) {
    if (invertible(m)) dc_.world = m;
}

// Mode 1 resets to identity, 2 applies m before the current transform, 3 after it, and 4 replaces
// it; an unknown mode or a non-invertible result leaves dc_.world unchanged.
void GdiPlayer::modifyWorldTransform(const cairo_matrix_t& m, uint32_t mode) {
    cairo_matrix_t r;
    switch (mode) {
    case 1: cairo_matrix_init_identity(&dc_.world); return;
    case 2: cairo_matrix_multiply(&r, &m, &dc_.world); break;  // the new one applies first
    case 3: cairo_matrix_multiply(&r, &dc_.world, &m); break;
    case 4: r = m; break;
    default: return;
    }
    if (invertible(r)) dc_.world = r;
}

// --- geometry ----------------------------------------------------------------

void GdiPlayer::addFigure(const std::vector<Point>& points, bool close, bool continueFigure) {
    if (points.empty()) return;
    const cairo_matrix_t m = logicalToDevice();
    std::size_t i = 0;
    if (!continueFigure || !figureOpen_) {
        const Point p = apply(m, points[0]);
        path_.push_back(op(PathOp::Move, p.x, p.y));
        i = 1;
    }
    for (; i < points.size(); ++i) {
        const Point p = apply(m, points[i]);
        path_.push_back(op(PathOp::Line, p.x, p.y));
    }
    figureOpen_ = !close;
    if (close) path_.push_back(op(PathOp::Close, 0, 0));
}

// Consumes points in triples from `from`; a trailing one or two points are ignored. With seven
// points and from = 1, curves are built from 1-3 and 4-6, starting at points[0]; with from = 0 the
// figure starts at the current position.
void GdiPlayer::addCurves(Path& path, const std::vector<Point>& points, std::size_t from, bool startFigure) const {
    const cairo_matrix_t m = logicalToDevice();
    if (startFigure) {
        const Point p = apply(m, from > 0 ? points[from - 1] : dc_.position);
        path.push_back(op(PathOp::Move, p.x, p.y));
    }
    for (std::size_t i = from; i + 2 < points.size(); i += 3)
        path.push_back(curve(apply(m, points[i]), apply(m, points[i + 1]), apply(m, points[i + 2])));
}

// Each figure becomes a Move and Lines; an empty figure adds nothing, not even a Close.
Path GdiPlayer::shapePath(const std::vector<std::vector<Point>>& figures, bool close) const {
    const cairo_matrix_t m = logicalToDevice();
    Path path;
    for (const auto& f : figures) {
        for (std::size_t i = 0; i < f.size(); ++i) {
            const Point p = apply(m, f[i]);
            path.push_back(op(i == 0 ? PathOp::Move : PathOp::Line, p.x, p.y));
        }
        if (close && !f.empty()) path.push_back(op(PathOp::Close, 0, 0));
    }
    return path;
}

namespace {
// Maps every point of each op; Close ops carry no point and pass through unchanged.
Path transformed(const Path& logical, const cairo_matrix_t& m) {
    Path out;
    out.reserve(logical.size());
    for (PathOp o : logical) {
        if (o.kind == PathOp::Curve) {
            cairo_matrix_transform_point(&m, &o.x1, &o.y1);
            cairo_matrix_transform_point(&m, &o.x2, &o.y2);
        }
        if (o.kind != PathOp::Close) cairo_matrix_transform_point(&m, &o.x, &o.y);
        out.push_back(o);
    }
    return out;
}
} // namespace

// Inside a path this ends the open figure, so the next segment starts with a Move.
void GdiPlayer::moveTo(Point p) {
    dc_.position = p;
    if (inPath_) figureOpen_ = false;
}

// Outside a path the segment is stroked only, never filled.
void GdiPlayer::lineTo(Point p) {
    const Point from = dc_.position;
    dc_.position = p;
    if (inPath_) {
        addFigure({from, p}, false, true);
        return;
    }
    draw(shapePath({{from, p}}, false), false, true);
}

// The current position is prepended so the first segment starts from it.
void GdiPlayer::polylineTo(const std::vector<Point>& points) {
    if (points.empty()) return;
    std::vector<Point> all{dc_.position};
    all.insert(all.end(), points.begin(), points.end());
    dc_.position = points.back();
    if (inPath_) {
        addFigure(all, false, true);
        return;
    }
    draw(shapePath({all}, false), false, true);
}

// Fewer than two points draw nothing and add nothing to a path.
void GdiPlayer::polygon(const std::vector<Point>& points) {
    if (points.size() < 2) return;
    if (inPath_) {
        addFigure(points, true);
        return;
    }
    draw(shapePath({points}, true), true, true);
}

void GdiPlayer::polyline(const std::vector<Point>& points) {
    if (points.size() < 2) return;
    if (inPath_) {
        addFigure(points, false);
        return;
    }
    draw(shapePath({points}, false), false, true);
}

// Empty inner polygons are skipped by addFigure and shapePath alike.
void GdiPlayer::polyPolygon(const std::vector<std::vector<Point>>& polygons) {
    if (inPath_) {
        for (const auto& p : polygons) addFigure(p, true);
        return;
    }
    draw(shapePath(polygons, true), true, true);
}

void GdiPlayer::polyPolyline(const std::vector<std::vector<Point>>& lines) {
    if (inPath_) {
        for (const auto& p : lines) addFigure(p, false);
        return;
    }
    draw(shapePath(lines, false), false, true);
}

// points[0] is the start, so four points make one curve.
void GdiPlayer::polyBezier(const std::vector<Point>& points) {
    if (points.size() < 4) return;
    if (inPath_) {
        addCurves(path_, points, 1, true);
        figureOpen_ = true;
        return;
    }
    Path p;
    addCurves(p, points, 1, true);
    draw(p, false, true);
}

// Starts from the current position; the Move is emitted only when no figure is open.
void GdiPlayer::polyBezierTo(const std::vector<Point>& points) {
    if (points.size() < 3) return;
    if (inPath_) {
        addCurves(path_, points, 0, !figureOpen_);
        figureOpen_ = true;
    } else {
        Path p;
        addCurves(p, points, 0, true);
        draw(p, false, true);
    }
    // Ends at the last complete curve: seven points give 7 - 1 - 1 = 5, the end of the second
    // curve; six points give 5 as well.
    dc_.position = points[points.size() - 1 - (points.size() % 3)];
}

// Corners go round in the given order without normalizing, so the winding follows the record's
// corners.
void GdiPlayer::rectangle(const Rect& r) {
    polygonOrFigure({{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}});
}

void GdiPlayer::polygonOrFigure(const std::vector<Point>& corners) {
    if (inPath_) addFigure(corners, true);
    else draw(shapePath({corners}, true), true, true);
}

// Takes a path in logical coordinates so curves can be mapped point by point; inside a path the
// shape stands as its own closed figure.
void GdiPlayer::closedShape(const Path& logical) {
    const Path device = transformed(logical, logicalToDevice());
    if (inPath_) {
        path_.insert(path_.end(), device.begin(), device.end());
        figureOpen_ = false;
        return;
    }
    draw(device, true, true);
}

// Corner radii are half the corner size, capped at half the box. For example, a 100 by 40 box with
// 60 by 60 corners gives rx = 30, ry = 20.
void GdiPlayer::roundRect(const Rect& box, double cw, double ch) {
    const Rect r = normalized(box);
    const double rx = std::min(std::abs(cw) / 2, (r.right - r.left) / 2);
    const double ry = std::min(std::abs(ch) / 2, (r.bottom - r.top) / 2);
    const double pi = std::numbers::pi;
    Path p;
    // Starts just after the top-left corner and runs along the top edge, then through each corner
    // arc in turn.
    p.push_back(op(PathOp::Move, r.left + rx, r.top));
    p.push_back(op(PathOp::Line, r.right - rx, r.top));
    arcCurves(p, {r.right - rx, r.top + ry}, rx, ry, -pi / 2, 0);
    p.push_back(op(PathOp::Line, r.right, r.bottom - ry));
    arcCurves(p, {r.right - rx, r.bottom - ry}, rx, ry, 0, pi / 2);
    p.push_back(op(PathOp::Line, r.left + rx, r.bottom));
    arcCurves(p, {r.left + rx, r.bottom - ry}, rx, ry, pi / 2, pi);
    p.push_back(op(PathOp::Line, r.left, r.top + ry));
    arcCurves(p, {r.left + rx, r.top + ry}, rx, ry, pi, 3 * pi / 2);
    p.push_back(op(PathOp::Close, 0, 0));
    closedShape(p);
}

// A full ellipse as four quarter-turn curves starting at the rightmost point.
void GdiPlayer::ellipse(const Rect& box) {
    const Rect r = normalized(box);
    const Point c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const double rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
    Path p;
    p.push_back(op(PathOp::Move, c.x + rx, c.y));
    arcCurves(p, c, rx, ry, 0, 2 * std::numbers::pi);
    p.push_back(op(PathOp::Close, 0, 0));
    closedShape(p);
}

// Angles come from the start and end points scaled by the radii, so those points need not lie on
// the ellipse; a box with no width or height draws nothing.
void GdiPlayer::arc(ArcKind kind, const Rect& box, Point start, Point end) {
    const Rect r = normalized(box);
    const Point c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const double rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
    if (!(rx > 0) || !(ry > 0)) return;
    const double a0 = std::atan2((start.y - c.y) / ry, (start.x - c.x) / rx);
    double a1 = std::atan2((end.y - c.y) / ry, (end.x - c.x) / rx);
    // Counter-clockwise as seen on the device, unless SetArcDirection said otherwise.
    const cairo_matrix_t m = logicalToDevice();
    // A negative determinant means the mapping mirrors the drawing, so a logical direction appears
    // reversed on the device.
    const bool flipped = m.xx * m.yy - m.xy * m.yx < 0;
    const bool decreasing = flipped == dc_.clockwiseArcs;
    const double full = 2 * std::numbers::pi;
    // Loops until a1 is strictly beyond a0, so equal start and end angles sweep a full ellipse: a0
    // = a1 = 0 increasing gives a1 = 2 pi.
    if (decreasing) {
        while (a1 >= a0) a1 -= full;
    } else {
        while (a1 <= a0) a1 += full;
    }
    const Point s{c.x + rx * std::cos(a0), c.y + ry * std::sin(a0)};
    Path p;
    // A pie starts at the centre and an ArcTo at the current position, each with a line to the arc
    // start; other kinds start on the ellipse.
    if (kind == ArcKind::Pie) {
        p.push_back(op(PathOp::Move, c.x, c.y));
        p.push_back(op(PathOp::Line, s.x, s.y));
    } else if (kind == ArcKind::ArcTo) {
        const Point from = dc_.position;
        p.push_back(op(PathOp::Move, from.x, from.y));
        p.push_back(op(PathOp::Line, s.x, s.y));
    } else {
        p.push_back(op(PathOp::Move, s.x, s.y));
    }
    arcCurves(p, c, rx, ry, a0, a1);
    // ArcTo leaves the current position at the arc's end in logical coordinates.
    if (kind == ArcKind::ArcTo) dc_.position = {c.x + rx * std::cos(a1), c.y + ry * std::sin(a1)};
    const bool closed = kind == ArcKind::Pie || kind == ArcKind::Chord;
    if (closed) p.push_back(op(PathOp::Close, 0, 0));
    const Path device = transformed(p, m);
    if (inPath_) {
        // An arc continues the figure only for ArcTo.
        std::size_t first = 0;
        // The leading Move is dropped when an ArcTo continues an open figure, joining it to what
        // came before.
        if (kind == ArcKind::ArcTo && figureOpen_) first = 1;
        path_.insert(path_.end(), device.begin() + static_cast<long>(first), device.end());
        figureOpen_ = !closed;
        return;
    }
    draw(device, closed, true);
}

// --- paths ------------------------------------------------------------------

void GdiPlayer::beginPath() {
    // Any unfinished path is discarded.
    inPath_ = true;
    path_.clear();
    figureOpen_ = false;
}

// The finished path waits in pathDone_ for a fill, stroke or clip; called with no open path it
// keeps whatever pathDone_ already holds.
void GdiPlayer::endPath() {
    if (!inPath_) return;
    inPath_ = false;
    pathDone_ = std::move(path_);
    path_.clear();
}

// Drops both the path being built and a finished one.
void GdiPlayer::abortPath() {
    inPath_ = false;
    path_.clear();
    pathDone_.clear();
}

void GdiPlayer::closeFigure() {
    if (inPath_ && figureOpen_) {
        path_.push_back(op(PathOp::Close, 0, 0));
        figureOpen_ = false;
    }
}

// Each path-using call ends the bracket first and consumes pathDone_, so a second fill finds it
// empty and draw does nothing.
void GdiPlayer::fillPath() {
    endPath();
    draw(pathDone_, true, false);
    pathDone_.clear();
}

void GdiPlayer::strokePath() {
    endPath();
    draw(pathDone_, false, true);
    pathDone_.clear();
}

void GdiPlayer::strokeAndFillPath() {
    endPath();
    draw(pathDone_, true, true);
    pathDone_.clear();
}

// The fill rule in force at selection time is stored with the step; pathDone_ is consumed.
void GdiPlayer::selectClipPath(uint32_t mode) {
    endPath();
    flushBlits();
    ClipStep step{std::move(pathDone_), dc_.evenOdd, false};
    pathDone_.clear();
    combineClip(std::move(step), mode);
}

// Queued blits are flushed first so they are painted under the clip in force when they were
// recorded. Steps are shared as const pointers, so saved states hold the same steps without
// copying paths.
void GdiPlayer::combineClip(ClipStep step, uint32_t mode) {
    flushBlits();
    // Each step is applied again at each change: a bounded number of them
    // (a further intersection is dropped, which shows more, never less).
    const bool room = dc_.clip.size() < kMaxClipSteps;
    switch (mode) {
    case RGN_AND:
        if (room) dc_.clip.push_back(std::make_shared<const ClipStep>(std::move(step)));
        break;
    case RGN_DIFF:
        step.exclude = true;
        if (room) dc_.clip.push_back(std::make_shared<const ClipStep>(std::move(step)));
        break;
    case RGN_OR:
        // A union with no clip is no clip; with a clip we cannot intersect
        // our way to it, and showing too much beats hiding what was drawn.
        dc_.clip.clear();
        break;
    default:  // RGN_COPY, and RGN_XOR taken as it
        dc_.clip.clear();
        dc_.clip.push_back(std::make_shared<const ClipStep>(std::move(step)));
        break;
    }
    clipChanged();
}

// --- clipping ---------------------------------------------------------------

void GdiPlayer::intersectClipRect(const Rect& r) {
    // The rectangle is mapped to the device now, so later mapping changes do not move the clip.
    combineClip(ClipStep{shapePath({{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}}, true),
                         false, false},
                RGN_AND);
}

void GdiPlayer::excludeClipRect(const Rect& r) {
    combineClip(ClipStep{shapePath({{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}}, true),
                         false, false},
                RGN_DIFF);
}

// An empty list clears the clip for a copy and is ignored for every other mode. Rectangles enter
// the clip as given, without passing through logicalToDevice.
void GdiPlayer::selectClipRegion(uint32_t mode, const std::vector<Rect>& rects) {
    if (rects.empty()) {
        if (mode == RGN_COPY) {
            flushBlits();
            dc_.clip.clear();
            clipChanged();
        }
        return;
    }
    Path p;
    for (const Rect& r : rects) {
        p.push_back(op(PathOp::Move, r.left, r.top));
        p.push_back(op(PathOp::Line, r.right, r.top));
        p.push_back(op(PathOp::Line, r.right, r.bottom));
        p.push_back(op(PathOp::Line, r.left, r.bottom));
        p.push_back(op(PathOp::Close, 0, 0));
    }
    combineClip(ClipStep{std::move(p), false, false}, mode);
}

// --- painting ---------------------------------------------------------------

bool GdiPlayer::penVisible() const { return (dc_.pen.style & PS_STYLE_MASK) != PS_NULL; }

// The width scale is the square root of the determinant's magnitude, the geometric mean of the
// axis scales: sx = 2 and sy = -0.5 give 1, so width 3 stays 3. A zero width draws one device
// pixel, and negative dash lengths clamp to 0.
StrokeStyle GdiPlayer::stroke() const {
    const Pen& pen = dc_.pen;
    const cairo_matrix_t m = logicalToDevice();
    const double scale = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
    StrokeStyle s;
    s.style = pen.style;
    s.width = pen.width > 0 ? pen.width * scale : 1;  // 0: one device pixel
    s.color = pen.color;
    s.miterLimit = dc_.miterLimit;
    for (double d : pen.userDashes) s.dashes.push_back(std::max(d * scale, 0.0));
    return s;
}

// A background colour is attached only when the background mode is opaque.
FillStyle GdiPlayer::fill() const {
    FillStyle f;
    f.brush = dc_.brush;
    f.evenOdd = dc_.evenOdd;
    if (dc_.bkOpaque) f.background = dc_.bkColor;
    return f;
}

// The device clip is reset only when clipVersion_ differs from the version last sent.
void GdiPlayer::syncClip() {
    if (appliedClip_ == clipVersion_) return;
    appliedClip_ = clipVersion_;
    device_.setClip(dc_.clip);
}

// The whole path is dropped when it is empty, the raster mode does nothing, neither fill nor
// stroke would show, or any coordinate fails drawable. Queued blits are painted before the clip is
// synced and the path drawn, keeping order.
void GdiPlayer::draw(const Path& path, bool fill, bool stroke) {
    if (path.empty() || dc_.rop2 == R2_NOP) return;
    fill = fill && dc_.brush.kind != Brush::Kind::Null;
    stroke = stroke && penVisible();
    if (!fill && !stroke) return;
    for (const PathOp& o : path)
        if (!drawable(o.x) || !drawable(o.y) || !drawable(o.x1) || !drawable(o.y1) || !drawable(o.x2) || !drawable(o.y2)) return;
    flushBlits();
    syncClip();
    device_.drawPath(path, fill ? std::optional<FillStyle>(this->fill()) : std::nullopt,
                     stroke ? std::optional<StrokeStyle>(this->stroke()) : std::nullopt);
}

// --- text -------------------------------------------------------------------

std::string GdiPlayer::decodeText(ByteView bytes) const {
    // Trailing zero bytes are trimmed; unconvertible bytes become "?". If the font's code page
    // cannot be used the bytes are read as CP1252, and if that also fails the text is empty.
    std::size_t n = bytes.size();
    while (n > 0 && bytes.data()[n - 1] == 0) --n;
    if (n == 0) return {};
    gsize written = 0;
    gchar* utf8 = g_convert_with_fallback(reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(n), "UTF-8",
                                          codePage(dc_.font.charset), "?", nullptr, &written, nullptr);
    if (!utf8) utf8 = g_convert_with_fallback(reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(n),
                                              "UTF-8", "CP1252", "?", nullptr, &written, nullptr);
    if (!utf8) return {};
    std::string out(utf8, written);
    g_free(utf8);
    return out;
}

// The opaque box is drawn even for empty text; glyph-index strings draw nothing at all.
void GdiPlayer::text(Point ref, const std::string& utf8, uint32_t options, const std::optional<Rect>& rect,
                     const std::vector<double>& dx) {
    if (options & ETO_GLYPH_INDEX) return;  // glyph numbers of a font we do not have
    flushBlits();
    syncClip();
    const cairo_matrix_t m = logicalToDevice();
    auto box = [&](const Rect& r) {
        return shapePath({{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}}, true);
    };
    TextRun run;
    if (rect && (options & ETO_OPAQUE)) {
        run.opaqueBox = box(*rect);
        run.boxColor = dc_.bkColor;
    }
    if (utf8.empty()) {
        if (run.opaqueBox) device_.drawText(run);
        return;
    }
    // With the update flag the text starts at the current position and moves it afterwards.
    const bool updateCp = dc_.textAlign & TA_UPDATECP;
    if (updateCp) ref = dc_.position;
    // Device lengths of one logical unit along x and along y, used to size the font and to convert
    // the advance back.
    const double xUnit = std::hypot(m.xx, m.yx), yUnit = std::hypot(m.xy, m.yy);
    const Font& font = dc_.font;
    run.utf8 = utf8;
    run.origin = apply(m, ref);
    // A positive height counts the whole cell, so 0.85 of it is taken as the em; a negative height
    // is the em itself; zero leaves the run's default.
    if (font.height != 0) run.em = std::abs(font.height) * yUnit * (font.height > 0 ? 0.85 : 1);  // a cell height holds the internal leading too
    // Escapement is in tenths of a degree: 900 turns the baseline by pi / 2 against the device
    // rotation.
    run.angle = std::atan2(m.yx, m.xx) - font.escapement * std::numbers::pi / 1800;
    run.font = font;
    run.align = dc_.textAlign;
    // The dx values summed give the total width the record asked for, in device units.
    if (!dx.empty()) {
        double total = 0;
        for (double d : dx) total += d;
        run.wantedAdvance = std::abs(total) * xUnit;
    }
    run.color = dc_.textColor;
    // The opaque box already paints the background, so a per-text background is added only without
    // it.
    if (dc_.bkOpaque && !(options & ETO_OPAQUE)) run.background = dc_.bkColor;
    if (rect && (options & ETO_CLIPPED)) run.clipBox = box(*rect);
    const double advance = device_.drawText(run);
    const uint32_t h = dc_.textAlign & TA_HMASK;
    // The advance returns to logical units; centre and right alignment leave the position where it
    // was.
    if (updateCp && xUnit > 0 && h != TA_CENTER && h != TA_RIGHT) dc_.position.x += advance / xUnit;
}

// --- bitmaps ----------------------------------------------------------------

void GdiPlayer::blit(const Blit& b) {
    const uint8_t index = static_cast<uint8_t>(b.rop >> 16);
    if (index == 0xAA) return;  // leaves the destination as it is
    // Origin, end of the x edge and end of the y edge on the device, so rotated or sheared
    // placements survive as a parallelogram.
    const std::array<Point, 3> corners = {toDevice(b.dest), toDevice({b.dest.x + b.destSize.x, b.dest.y}),
                                          toDevice({b.dest.x, b.dest.y + b.destSize.y})};
    for (const Point& c : corners)
        if (!drawable(c.x) || !drawable(c.y)) return;
    // With no header there is no bitmap: index 0xF0 fills with the current brush, 0x00 with black,
    // 0xFF with white, and any other index draws nothing.
    if (b.info.size() == 0) {
        // A pattern blit: the brush, black or white over the rectangle.
        if (index != 0xF0 && index != 0x00 && index != 0xFF) return;
        const Brush keep = dc_.brush;
        if (index != 0xF0) dc_.brush = Brush{Brush::Kind::Solid, index ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1}, 0, nullptr};
        // The fourth corner of the parallelogram is c1 + c2 - c0.
        const Point d{corners[1].x - corners[0].x + corners[2].x, corners[1].y - corners[0].y + corners[2].y};
        const Path p = {op(PathOp::Move, corners[0].x, corners[0].y), op(PathOp::Line, corners[1].x, corners[1].y),
                        op(PathOp::Line, d.x, d.y), op(PathOp::Line, corners[2].x, corners[2].y),
                        op(PathOp::Close, 0, 0)};
        // The pen is hidden so only the fill shows; pen and brush are both put back afterwards.
        const Pen pen = dc_.pen;
        dc_.pen.style = PS_NULL;
        draw(p, true, false);
        dc_.pen = pen;
        dc_.brush = keep;
        return;
    }
    // Decoded once at the size it prints at: a bitmap far larger than its
    // place on the page costs its full pixels once, not at every use.
    const PrintPixels full = dibSize(b.info);
    PrintPixels print;
    if (full.width > 0) {
        Rect whole = b.source;
        if (!(whole.right - whole.left > 0) || !(whole.bottom - whole.top > 0))
            whole = Rect{0, 0, double(full.width), double(full.height)};
        if (const std::optional<cairo_matrix_t> place = imageToDevice(Placement{corners, whole})) {
            const cairo_matrix_t page = device_.deviceToPage();
            cairo_matrix_t m;
            cairo_matrix_multiply(&m, &*place, &page);
            print = printReduction(full.width, full.height, std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
        }
    }
    const PictureKey infoKey = pictureKey(b.info.data(), b.info.size());
    // The decoded size is folded into the key so differently reduced copies of one bitmap do not
    // share a cache entry.
    const uint64_t printSalt = (uint64_t(print.width) << 32) | uint32_t(print.height);
    const PictureKey key = pictureKey(b.bits.data(), b.bits.size(), infoKey.hash ^ printSalt);
    ImageSurface surface = pictures_.get(key, [&] {
        // A reduced decode still charges the cache for the full image decoded before scaling.
        if (print.width > 0) pictures_.spend(double(full.width) * full.height);  // decoded whole, then scaled
        return decodeDib(b.info, b.bits, print);
    });
    if (!surface) return;
    const double w = cairo_image_surface_get_width(surface.get()), h = cairo_image_surface_get_height(surface.get());
    // The source rectangle in the decoded pixels.
    const double kx = full.width > 0 ? w / full.width : 1, ky = full.height > 0 ? h / full.height : 1;
    Rect src{b.source.left * kx, b.source.top * ky, b.source.right * kx, b.source.bottom * ky};
    double sw = src.right - src.left, sh = src.bottom - src.top;
    // An empty or non-numeric source uses the whole image.
    if (!(sw > 0) || !(sh > 0)) {
        src = {0, 0, w, h};
        sw = w;
        sh = h;
    }
    // A source counted from the bottom is flipped unless the header is at least 40 bytes and its
    // height field is negative; with h = 100, top 10 and bottom 30 become 70 and 90.
    if (b.bottomUpSource) {
        const bool topDown = b.info.u32(0) >= 40 ? b.info.i32(8) < 0 : false;
        if (!topDown) {
            const double top = h - src.bottom;
            src.top = top;
            src.bottom = top + sh;
        }
    }
    // A solid brush colour packed as red, green, blue bytes, for example (1, 0.5, 0) gives 255 <<
    // 16 | 127 << 8; other brushes give 0.
    const uint32_t pattern = dc_.brush.kind == Brush::Kind::Solid
                                 ? (uint32_t(dc_.brush.color.r * 255) << 16) | (uint32_t(dc_.brush.color.g * 255) << 8) |
                                       uint32_t(dc_.brush.color.b * 255)
                                 : 0;
    // A blit joins the queued run only with the same decoded size, same source rectangle and
    // corners within half a pixel; otherwise, or past the count or pixel limits, the run is
    // painted first.
    if (!pending_.empty()) {
        const PendingBlit& last = pending_.back();
        bool same = cairo_image_surface_get_width(last.surface.get()) == w &&
                    cairo_image_surface_get_height(last.surface.get()) == h && last.source.left == src.left &&
                    last.source.top == src.top && last.source.right == src.right && last.source.bottom == src.bottom;
        for (int i = 0; i < 3 && same; ++i)
            same = std::abs(last.corners[i].x - corners[i].x) < 0.5 && std::abs(last.corners[i].y - corners[i].y) < 0.5;
        // A run's images are all held until it is drawn: a bounded number of them.
        double pixels = w * h;
        for (const PendingBlit& p : pending_)
            pixels += double(cairo_image_surface_get_width(p.surface.get())) * cairo_image_surface_get_height(p.surface.get());
        if (!same || pending_.size() >= kMaxRunBlits || pixels > kMaxRunPixels) flushBlits();
    }
    pending_.push_back(PendingBlit{std::move(surface), corners, src, b.rop, pattern, key});
}

// Decoded at full size and cached; ownership moves into a shared_ptr that destroys the surface.
std::shared_ptr<cairo_surface_t> GdiPlayer::patternBitmap(ByteView info, ByteView bits) {
    const PictureKey infoKey = pictureKey(info.data(), info.size());
    ImageSurface s = pictures_.get(pictureKey(bits.data(), bits.size(), infoKey.hash), [&] { return decodeDib(info, bits); });
    if (!s) return nullptr;
    return std::shared_ptr<cairo_surface_t>(s.release(), &cairo_surface_destroy);
}

// Flushing first keeps earlier blits from being painted with the new picture.
void GdiPlayer::setSubstitute(ImageSurface picture, const PictureKey& key, const Rect& source) {
    flushBlits();
    substitute_ = std::move(picture);
    substituteKey_ = key;
    substituteSource_ = source;
}

// pending_ is emptied before painting so the queue starts fresh whatever happens below.
void GdiPlayer::flushBlits() {
    if (pending_.empty()) return;
    std::vector<PendingBlit> run = std::move(pending_);
    pending_.clear();
    // With a substitute picture, the run's raster ops are ignored and the picture is drawn at the
    // first blit's placement. The source is scaled from the decoded pixels to the picture's: a
    // source of 0..200 over 100 decoded pixels gives kx = 2, so a left of 10 becomes 20.
    if (substitute_) {
        // The run's source rectangle in GDI's copy, carried over to the picture.
        const double w = cairo_image_surface_get_width(run[0].surface.get());
        const double h = cairo_image_surface_get_height(run[0].surface.get());
        const Rect& s = substituteSource_;
        const double kx = (s.right - s.left) / w, ky = (s.bottom - s.top) / h;
        const Rect& r = run[0].source;
        paintBlit(substitute_.get(), run[0].corners,
                  Rect{s.left + r.left * kx, s.top + r.top * ky, s.left + r.right * kx, s.top + r.bottom * ky},
                  substituteKey_);
        return;
    }
    // A lone blit whose raster-op index is 0xCC is painted as decoded, without combining.
    if (run.size() == 1 && (run[0].rop >> 16) == 0xCC) {
        paintBlit(run[0].surface.get(), run[0].corners, run[0].source, run[0].key);
        return;
    }
    // The combined image is kept like any picture: icons repeat.
    std::vector<unsigned char> recipe;
    for (const PendingBlit& p : run) {
        for (uint64_t v : {p.key.hash, uint64_t(p.key.size), uint64_t(p.rop), uint64_t(p.pattern)})
            for (int i = 0; i < 8; ++i) recipe.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    const PictureKey combinedKey = pictureKey(recipe.data(), recipe.size(), 0x524F50);
    ImageSurface combined = pictures_.get(combinedKey, [&] {
        std::vector<RopBlit> blits;
        for (const PendingBlit& p : run) blits.push_back(RopBlit{p.surface.get(), p.rop, p.pattern});
        return combineRasterOps(blits);
    });
    // The combined image takes the first blit's placement and source rectangle.
    if (combined) paintBlit(combined.get(), run[0].corners, run[0].source, combinedKey);
}

// A placement that imageToDevice rejects draws nothing; the clip is synced just before drawing.
void GdiPlayer::paintBlit(cairo_surface_t* surface, const std::array<Point, 3>& corners, const Rect& source,
                          const std::optional<PictureKey>& key) {
    const Placement where{corners, source};
    if (!imageToDevice(where)) return;
    syncClip();
    device_.drawImage(surface, where, key);
}

} // namespace vz::engine::render::metafile
