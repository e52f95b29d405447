#include "engine/render/Painter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vz::engine::render {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string str(const librevenge::RVNGPropertyList& p, const char* key, const char* fallback = "") {
    const librevenge::RVNGProperty* v = p[key];
    return v ? std::string(v->getStr().cstr()) : std::string(fallback);
}

double number(const librevenge::RVNGPropertyList& p, const char* key, double fallback = 0) {
    const librevenge::RVNGProperty* v = p[key];
    if (!v) return fallback;
    double d = v->getDouble();
    return std::isfinite(d) ? d : fallback;
}

// A share: percentages come as fractions; bare numbers above 1 are taken as percents.
double share(const librevenge::RVNGPropertyList& p, const char* key, double fallback) {
    const librevenge::RVNGProperty* v = p[key];
    if (!v) return fallback;
    double d = v->getDouble();
    if (!std::isfinite(d)) return fallback;
    if (v->getUnit() != librevenge::RVNG_PERCENT && d > 1.0) d /= 100.0;
    return std::clamp(d, 0.0, 1.0);
}

bool flag(const librevenge::RVNGPropertyList& p, const char* key, bool fallback) {
    const librevenge::RVNGProperty* v = p[key];
    if (!v) return fallback;
    std::string s = v->getStr().cstr();
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    return fallback;
}

bool notPrinted(const librevenge::RVNGPropertyList& p) {
    std::string d = str(p, "draw:display");
    return d == "none" || d == "screen";
}

double len(const librevenge::RVNGPropertyList& p, const char* key, double fallback = 0) {
    return toPoints(p[key], fallback);
}

void lineTo(Path& path, double x, double y) { path.push_back({PathOp::Line, 0, 0, 0, 0, x, y}); }

} // namespace

double toPoints(const librevenge::RVNGProperty* p, double fallback) {
    if (!p) return fallback;
    double v = p->getDouble();
    if (!std::isfinite(v)) return fallback;
    switch (p->getUnit()) {
    case librevenge::RVNG_INCH: return v * 72.0;
    case librevenge::RVNG_POINT: return v;
    case librevenge::RVNG_TWIP: return v / 20.0;
    case librevenge::RVNG_PERCENT: return fallback;
    default: return v * 72.0;  // libvisio's bare numbers are inches
    }
}

Color parseColor(const librevenge::RVNGProperty* p, double alpha, Color fallback) {
    fallback.a = alpha;
    if (!p) return fallback;
    std::string s = p->getStr().cstr();
    if (s.size() != 7 || s[0] != '#') return fallback;
    for (size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return fallback;
    auto byte = [&](size_t i) { return std::strtol(s.substr(i, 2).c_str(), nullptr, 16) / 255.0; };
    return Color{byte(1), byte(3), byte(5), alpha};
}

void appendArc(Path& out, double x0, double y0, double rx, double ry, double rotationDeg,
               bool largeArc, bool sweep, double x, double y) {
    if (x0 == x && y0 == y) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx < 1e-9 || ry < 1e-9 || !std::isfinite(rx) || !std::isfinite(ry)) {
        lineTo(out, x, y);
        return;
    }
    const double phi = rotationDeg * kPi / 180.0, c = std::cos(phi), s = std::sin(phi);
    const double dx2 = (x0 - x) / 2, dy2 = (y0 - y) / 2;
    const double x1p = c * dx2 + s * dy2, y1p = -s * dx2 + c * dy2;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (largeArc == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    const double cx = c * cxp - s * cyp + (x0 + x) / 2, cy = s * cxp + c * cyp + (y0 + y) / 2;
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const double theta1 = std::atan2(uy, ux);
    double dtheta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (!sweep && dtheta > 0) dtheta -= 2 * kPi;
    if (sweep && dtheta < 0) dtheta += 2 * kPi;
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dtheta) / (kPi / 2) - 1e-9)));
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
        if (i == n - 1) {
            op.x = x;
            op.y = y;
        }
        out.push_back(op);
        t1 = t2;
    }
}

Path decodePath(const librevenge::RVNGPropertyListVector& d, double dx, double dy) {
    Path out;
    double cx = 0, cy = 0, sx = 0, sy = 0;
    bool open = false;
    for (unsigned long i = 0; i < d.count(); ++i) {
        const librevenge::RVNGPropertyList& e = d[i];
        const std::string action = str(e, "librevenge:path-action");
        if (action.empty()) continue;
        const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(action[0])));
        const double x = len(e, "svg:x", cx - dx) + dx, y = len(e, "svg:y", cy - dy) + dy;
        if (a != 'M' && a != 'Z' && !open) {
            // A path that starts without a move starts where it is.
            out.push_back({PathOp::Move, 0, 0, 0, 0, cx, cy});
            sx = cx;
            sy = cy;
            open = true;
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
            const double x1 = len(e, "svg:x1", cx - dx) + dx, y1 = len(e, "svg:y1", cy - dy) + dy;
            const double x2 = len(e, "svg:x2", x - dx) + dx, y2 = len(e, "svg:y2", y - dy) + dy;
            out.push_back({PathOp::Curve, x1, y1, x2, y2, x, y});
            break;
        }
        case 'Q': {
            const double qx = len(e, "svg:x1", cx - dx) + dx, qy = len(e, "svg:y1", cy - dy) + dy;
            out.push_back({PathOp::Curve, cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy),
                           x + 2.0 / 3.0 * (qx - x), y + 2.0 / 3.0 * (qy - y), x, y});
            break;
        }
        case 'A':
            // Some arcs come without a sweep flag: libvisio means the positive direction.
            appendArc(out, cx, cy, len(e, "svg:rx"), len(e, "svg:ry"), number(e, "librevenge:rotate"),
                      flag(e, "librevenge:large-arc", false), flag(e, "librevenge:sweep", true), x, y);
            break;
        case 'Z':
            if (open) out.push_back({PathOp::Close, 0, 0, 0, 0, sx, sy});
            cx = sx;
            cy = sy;
            open = false;
            continue;
        default:
            continue;
        }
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
        if (end == start || !std::isfinite(v)) return false;
        i += static_cast<size_t>(end - start);
        return true;
    };
    auto flagArg = [&](bool& f) {
        skip();
        if (i >= d.size() || (d[i] != '0' && d[i] != '1')) return false;
        f = d[i++] == '1';
        return true;
    };
    double cx = 0, cy = 0, sx = 0, sy = 0, lcx = 0, lcy = 0;
    char cmd = 0, prev = 0;
    int guard = 0;
    while (true) {
        skip();
        if (i >= d.size() || ++guard > 100000) break;
        if (std::isalpha(static_cast<unsigned char>(d[i]))) cmd = d[i++];
        else if (!cmd) break;
        const bool rel = std::islower(static_cast<unsigned char>(cmd));
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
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

DecodedStyle decodeStyle(const librevenge::RVNGPropertyList& p) {
    DecodedStyle s;
    s.hidden = notPrinted(p);

    // Stroke
    const std::string stroke = str(p, "draw:stroke");
    s.stroke.visible = !stroke.empty() && stroke != "none";
    s.stroke.color = parseColor(p["svg:stroke-color"], share(p, "svg:stroke-opacity", 1.0));
    s.stroke.width = std::max(0.0, len(p, "svg:stroke-width"));
    const std::string cap = str(p, "svg:stroke-linecap");
    s.stroke.cap = cap == "round" ? Stroke::Cap::Round : cap == "square" ? Stroke::Cap::Square : Stroke::Cap::Butt;
    const std::string join = str(p, "svg:stroke-linejoin");
    s.stroke.join = join == "round" ? Stroke::Join::Round : join == "bevel" ? Stroke::Join::Bevel : Stroke::Join::Miter;
    if (stroke == "dash") {
        // Dash lengths are given relative to the line width (or absolute).
        const double base = std::max(s.stroke.width, 1.0);
        auto part = [&](const char* key, double fallback) {
            const librevenge::RVNGProperty* v = p[key];
            if (!v) return fallback * base;
            if (v->getUnit() == librevenge::RVNG_PERCENT) return v->getDouble() * base;
            return toPoints(v, fallback * base);
        };
        const double gap = std::max(0.0, part("draw:distance", 1.0));
        const double dot = std::max(0.0, s.stroke.cap == Stroke::Cap::Butt ? 0.2 * base : 0.0);
        for (const char* which : {"1", "2"}) {
            const std::string countKey = std::string("draw:dots") + which;
            const std::string lenKey = countKey + "-length";
            const int n = std::clamp(static_cast<int>(number(p, countKey.c_str(), 0)), 0, 32);
            const double l = std::max(dot, part(lenKey.c_str(), 0.0));
            for (int k = 0; k < n; ++k) {
                s.stroke.dashes.push_back(l);
                s.stroke.dashes.push_back(gap);
            }
        }
        double total = 0;
        for (double v : s.stroke.dashes) total += v;
        if (total <= 1e-6 || !std::isfinite(total)) s.stroke.dashes.clear();
    }

    // Fill
    const std::string fill = str(p, "draw:fill");
    s.fill.evenOdd = str(p, "svg:fill-rule") == "evenodd";
    const double opacity = share(p, "draw:opacity", 1.0);
    s.fill.color = parseColor(p["draw:fill-color"], opacity, Color{1, 1, 1, opacity});
    if (fill == "solid") {
        s.fill.kind = Fill::Kind::Solid;
    } else if (fill == "gradient") {
        const std::string style = str(p, "draw:style", "linear");
        s.fill.kind = style == "radial" || style == "ellipsoid" ? Fill::Kind::Radial
                      : style == "axial"                        ? Fill::Kind::Axial
                      : style == "rectangular" || style == "square" ? Fill::Kind::Rectangular
                                                                    : Fill::Kind::Linear;
        s.fill.angleDeg = number(p, "draw:angle", 0);
        s.fill.border = share(p, "draw:border", 0);
        s.fill.cx = share(p, "svg:cx", 0.5);
        s.fill.cy = share(p, "svg:cy", 0.5);
        const librevenge::RVNGPropertyListVector* stops = p.child("svg:linearGradient");
        if (!stops) stops = p.child("svg:radialGradient");
        if (stops && stops->count() > 0) {
            for (unsigned long k = 0; k < stops->count(); ++k) {
                const librevenge::RVNGPropertyList& st = (*stops)[k];
                s.fill.stops.push_back({share(st, "svg:offset", 0),
                                        parseColor(st["svg:stop-color"], share(st, "svg:stop-opacity", 1.0) * opacity)});
            }
        } else {
            s.fill.stops.push_back({0, parseColor(p["draw:start-color"], share(p, "librevenge:start-opacity", 1.0) * opacity,
                                                  Color{0, 0, 0, 1})});
            s.fill.stops.push_back({1, parseColor(p["draw:end-color"], share(p, "librevenge:end-opacity", 1.0) * opacity,
                                                  Color{1, 1, 1, 1})});
        }
    } else if (fill == "hatch") {
        s.fill.kind = Fill::Kind::Hatch;
        s.fill.hatchColor = parseColor(p["draw:color"], opacity);
        s.fill.hatchDistance = std::max(0.5, len(p, "draw:distance", 7.2));
        s.fill.hatchAngleDeg = number(p, "draw:rotation", 0);
        const std::string hs = str(p, "draw:style", "single");
        s.fill.hatchLines = hs == "triple" ? 3 : hs == "double" ? 2 : 1;
        s.fill.hatchOverColor = flag(p, "draw:fill-hatch-solid", false);
    } else if (fill == "bitmap") {
        s.fill.kind = Fill::Kind::Solid;  // no pattern bitmap: the fill colour stands in
    }

    // Shadow
    if (str(p, "draw:shadow") == "visible") {
        s.shadow.visible = true;
        s.shadow.color = parseColor(p["draw:shadow-color"], share(p, "draw:shadow-opacity", 1.0));
        s.shadow.dx = len(p, "draw:shadow-offset-x");
        s.shadow.dy = len(p, "draw:shadow-offset-y");
    }

    // Arrowheads
    for (const char* end : {"start", "end"}) {
        const std::string prefix = std::string("draw:marker-") + end;
        const std::string d = str(p, (prefix + "-path").c_str());
        if (d.empty()) continue;
        DecodedStyle::Marker m;
        m.path = parseSvgPath(d);
        m.width = len(p, (prefix + "-width").c_str(), 0);
        m.centred = flag(p, (prefix + "-center").c_str(), false);
        if (m.path.empty() || m.width <= 0) continue;
        (std::strcmp(end, "start") == 0 ? s.start : s.end) = std::move(m);
    }
    return s;
}

Path placeMarker(const DecodedStyle::Marker& m, double tipX, double tipY, double fromX, double fromY) {
    // The marker's own extent fixes its proportions; its top centre is the tip.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const PathOp& op : m.path) {
        if (op.kind == PathOp::Close) continue;
        x0 = std::min(x0, op.x);
        x1 = std::max(x1, op.x);
        y0 = std::min(y0, op.y);
        y1 = std::max(y1, op.y);
        if (op.kind == PathOp::Curve) {
            x0 = std::min({x0, op.x1, op.x2});
            x1 = std::max({x1, op.x1, op.x2});
            y0 = std::min({y0, op.y1, op.y2});
            y1 = std::max({y1, op.y1, op.y2});
        }
    }
    Path out;
    if (!(x1 > x0)) return out;
    double ux = fromX - tipX, uy = fromY - tipY;
    const double l = std::hypot(ux, uy);
    if (l < 1e-9) {
        ux = 0;
        uy = 1;
    } else {
        ux /= l;
        uy /= l;
    }
    const double nx = -uy, ny = ux;
    const double scale = m.width / (x1 - x0);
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

void Painter::paint(const RecordedPage& page, const PageInfo& info) {
    canvas_.beginPage(info);
    replay(page);
    canvas_.endPage();
}

void Painter::replay(const RecordedPage& page) {
    style_ = DecodedStyle{};
    hiddenLayers_ = 0;
    layerHidden_.clear();
    text_.reset();
    bullet_.clear();
    inSpan_ = false;
    for (const Call& c : page.calls) {
        switch (c.kind) {
        case Call::SetStyle:
            style_ = decodeStyle(c.props);
            break;
        case Call::StartLayer:
        case Call::OpenGroup: {
            const bool h = notPrinted(c.props);
            layerHidden_.push_back(h);
            if (h) ++hiddenLayers_;
            break;
        }
        case Call::EndLayer:
        case Call::CloseGroup:
            if (!layerHidden_.empty()) {
                if (layerHidden_.back()) --hiddenLayers_;
                layerHidden_.pop_back();
            }
            break;
        case Call::DrawPath:
            if (const librevenge::RVNGPropertyListVector* d = c.props.child("svg:d"))
                if (!notPrinted(c.props)) drawPath(decodePath(*d, dx_, dy_));
            break;
        case Call::DrawRectangle: {
            const double x = len(c.props, "svg:x") + dx_, y = len(c.props, "svg:y") + dy_;
            const double w = len(c.props, "svg:width"), h = len(c.props, "svg:height");
            drawPath(Path{{PathOp::Move, 0, 0, 0, 0, x, y}, {PathOp::Line, 0, 0, 0, 0, x + w, y},
                          {PathOp::Line, 0, 0, 0, 0, x + w, y + h}, {PathOp::Line, 0, 0, 0, 0, x, y + h},
                          {PathOp::Close, 0, 0, 0, 0, x, y}});
            break;
        }
        case Call::DrawEllipse: {
            const double cx = len(c.props, "svg:cx") + dx_, cy = len(c.props, "svg:cy") + dy_;
            const double rx = len(c.props, "svg:rx"), ry = len(c.props, "svg:ry");
            Path p{{PathOp::Move, 0, 0, 0, 0, cx + rx, cy}};
            appendArc(p, cx + rx, cy, rx, ry, 0, false, true, cx - rx, cy);
            appendArc(p, cx - rx, cy, rx, ry, 0, false, true, cx + rx, cy);
            p.push_back({PathOp::Close, 0, 0, 0, 0, cx + rx, cy});
            drawPath(p);
            break;
        }
        case Call::DrawPolygon:
        case Call::DrawPolyline:
            if (const librevenge::RVNGPropertyListVector* pts = c.props.child("svg:points")) {
                Path p;
                for (unsigned long k = 0; k < pts->count(); ++k)
                    p.push_back({k == 0 ? PathOp::Move : PathOp::Line, 0, 0, 0, 0,
                                 len((*pts)[k], "svg:x") + dx_, len((*pts)[k], "svg:y") + dy_});
                if (c.kind == Call::DrawPolygon && !p.empty()) p.push_back({PathOp::Close, 0, 0, 0, 0, p[0].x, p[0].y});
                drawPath(p);
            }
            break;
        case Call::DrawGraphicObject:
            drawImage(c.props);
            break;
        case Call::StartTextObject:
            startText(c.props);
            break;
        case Call::EndTextObject:
            if (text_ && !textHidden_) canvas_.drawText(*text_);
            text_.reset();
            break;
        case Call::OpenParagraph:
        case Call::OpenListElement:
            openParagraph(c.props);
            if (c.kind == Call::OpenListElement && !bullet_.empty()) appendText(bullet_ + " ");
            break;
        case Call::OpenListLevel:
            bullet_ = str(c.props, "text:bullet-char", "\u2022");
            break;
        case Call::CloseListLevel:
            bullet_.clear();
            break;
        case Call::OpenSpan:
            openSpan(c.props);
            break;
        case Call::CloseSpan:
            inSpan_ = false;
            break;
        case Call::CloseParagraph:
        case Call::CloseListElement:
            inSpan_ = false;
            break;
        case Call::InsertText:
            appendText(c.text);
            break;
        case Call::InsertTab:
            appendText("\t");
            break;
        case Call::InsertSpace:
            appendText(" ");
            break;
        case Call::InsertLineBreak:
            appendText("\u2028");
            break;
        }
    }
}

void Painter::drawPath(const Path& path) {
    if (hidden() || style_.hidden || path.empty()) return;
    Shape shape{path, style_.fill, style_.stroke, style_.shadow};
    // An open path is never filled.
    bool closed = false;
    for (const PathOp& op : path)
        if (op.kind == PathOp::Close) closed = true;
    if (!closed) shape.fill.kind = Fill::Kind::None;
    canvas_.drawShape(shape);

    if (!style_.stroke.visible || (!style_.start && !style_.end)) return;
    Shape head;
    head.fill.kind = Fill::Kind::Solid;
    head.fill.color = style_.stroke.color;
    head.shadow = style_.shadow;
    // Start: the first point, pointing away from the next distinct point.
    if (style_.start && path.size() >= 2) {
        const PathOp& a = path[0];
        for (size_t k = 1; k < path.size(); ++k) {
            const PathOp& b = path[k];
            if (b.kind == PathOp::Move) break;
            double fx = b.kind == PathOp::Curve ? b.x1 : b.x, fy = b.kind == PathOp::Curve ? b.y1 : b.y;
            if (b.kind == PathOp::Curve && std::hypot(fx - a.x, fy - a.y) < 1e-6) {
                fx = b.x;
                fy = b.y;
            }
            if (std::hypot(fx - a.x, fy - a.y) < 1e-6) continue;
            head.path = placeMarker(*style_.start, a.x, a.y, fx, fy);
            canvas_.drawShape(head);
            break;
        }
    }
    if (style_.end && path.size() >= 2) {
        size_t last = path.size() - 1;
        while (last > 0 && path[last].kind == PathOp::Close) --last;
        const PathOp& b = path[last];
        double px = 0, py = 0;
        bool found = false;
        if (b.kind == PathOp::Curve) {
            if (std::hypot(b.x2 - b.x, b.y2 - b.y) > 1e-6) { px = b.x2; py = b.y2; found = true; }
            else if (std::hypot(b.x1 - b.x, b.y1 - b.y) > 1e-6) { px = b.x1; py = b.y1; found = true; }
        }
        for (size_t k = last; !found && k > 0; --k) {
            const PathOp& a = path[k - 1];
            if (std::hypot(a.x - b.x, a.y - b.y) > 1e-6) {
                px = a.x;
                py = a.y;
                found = true;
            }
        }
        if (found) {
            head.path = placeMarker(*style_.end, b.x, b.y, px, py);
            canvas_.drawShape(head);
        }
    }
}

void Painter::drawImage(const librevenge::RVNGPropertyList& p) {
    if (hidden() || notPrinted(p)) return;
    Image img;
    img.x = len(p, "svg:x") + dx_;
    img.y = len(p, "svg:y") + dy_;
    img.width = len(p, "svg:width");
    img.height = len(p, "svg:height");
    img.rotationDeg = number(p, "librevenge:rotate", 0);
    img.mimeType = str(p, "librevenge:mime-type");
    if (const librevenge::RVNGProperty* data = p["office:binary-data"]) {
        librevenge::RVNGBinaryData bin(data->getStr());
        if (bin.getDataBuffer() && bin.size() > 0)
            img.data.assign(bin.getDataBuffer(), bin.getDataBuffer() + bin.size());
    }
    canvas_.drawImage(img);
}

void Painter::startText(const librevenge::RVNGPropertyList& p) {
    TextBox box;
    box.x = len(p, "svg:x") + dx_;
    box.y = len(p, "svg:y") + dy_;
    box.width = std::max(0.0, len(p, "svg:width"));
    box.height = std::max(0.0, len(p, "svg:height"));
    box.rotationDeg = number(p, "librevenge:rotate", 0);
    box.padLeft = len(p, "fo:padding-left");
    box.padRight = len(p, "fo:padding-right");
    box.padTop = len(p, "fo:padding-top");
    box.padBottom = len(p, "fo:padding-bottom");
    const std::string v = str(p, "draw:textarea-vertical-align", "top");
    box.valign = v == "middle" ? TextBox::VAlign::Middle : v == "bottom" ? TextBox::VAlign::Bottom : TextBox::VAlign::Top;
    text_ = box;
    textHidden_ = hidden() || style_.hidden || notPrinted(p);
    spanTemplate_ = TextSpan{};
    inSpan_ = false;
}

void Painter::openParagraph(const librevenge::RVNGPropertyList& p) {
    if (!text_) return;
    TextParagraph para;
    const std::string a = str(p, "fo:text-align", "left");
    para.align = a == "center" ? TextParagraph::Align::Center
                 : (a == "end" || a == "right") ? TextParagraph::Align::Right
                 : a == "justify" ? TextParagraph::Align::Justify
                                  : TextParagraph::Align::Left;
    para.marginLeft = len(p, "fo:margin-left");
    para.marginRight = len(p, "fo:margin-right");
    para.marginTop = len(p, "fo:margin-top");
    para.marginBottom = len(p, "fo:margin-bottom");
    para.indent = len(p, "fo:text-indent");
    if (const librevenge::RVNGProperty* lh = p["fo:line-height"]) {
        if (lh->getUnit() == librevenge::RVNG_PERCENT) para.lineHeight = std::clamp(lh->getDouble(), 0.1, 10.0);
        else para.lineHeightPoints = std::clamp(toPoints(lh, 0), 0.0, 1000.0);
    }
    para.tabDistance = len(p, "style:tab-stop-distance", 36);
    if (const librevenge::RVNGPropertyListVector* tabs = p.child("style:tab-stops"))
        for (unsigned long k = 0; k < tabs->count() && k < 64; ++k)
            para.tabStops.push_back(len((*tabs)[k], "style:position"));
    text_->paragraphs.push_back(std::move(para));
    inSpan_ = false;
}

void Painter::openSpan(const librevenge::RVNGPropertyList& p) {
    TextSpan s;
    s.font = str(p, "style:font-name", "Arial");
    s.size = std::clamp(len(p, "fo:font-size", 12), 0.5, 2000.0);
    s.color = parseColor(p["fo:color"], share(p, "svg:fill-opacity", 1.0));
    if (p["fo:background-color"]) {
        const std::string bg = str(p, "fo:background-color");
        if (bg != "transparent") s.highlight = parseColor(p["fo:background-color"]);
    }
    s.bold = str(p, "fo:font-weight") == "bold";
    s.italic = str(p, "fo:font-style") == "italic";
    const std::string u = str(p, "style:text-underline-type", "none");
    s.underline = !u.empty() && u != "none";
    const std::string st = str(p, "style:text-line-through-type", "none");
    s.strikeout = !st.empty() && st != "none";
    spanTemplate_ = s;
    if (text_) {
        if (text_->paragraphs.empty()) text_->paragraphs.emplace_back();
        text_->paragraphs.back().spans.push_back(s);
        inSpan_ = true;
    }
}

void Painter::appendText(const std::string& text) {
    if (!text_) return;
    if (text_->paragraphs.empty()) text_->paragraphs.emplace_back();
    TextParagraph& para = text_->paragraphs.back();
    if (!inSpan_ || para.spans.empty()) {
        para.spans.push_back(spanTemplate_);
        inSpan_ = true;
    }
    para.spans.back().text += text;
}

} // namespace vz::engine::render
