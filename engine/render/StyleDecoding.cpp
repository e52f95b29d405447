/*
 * Turns one librevenge style property list into a DecodedStyle: stroke with dashes, fill, shadow,
 * arrowhead markers and whether it prints. Every value goes through the prop readers, so a missing
 * or unreadable property takes a default instead of failing. parseColor applies the same rule to
 * colours.
 */
#include "engine/render/StyleDecoding.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/render/PathDecoding.h"
#include "engine/render/Properties.h"

namespace vz::engine::render {

Color parseColor(const librevenge::RVNGProperty* p, double alpha, Color fallback) {
    fallback.a = alpha;
    if (!p) return fallback;
    std::string s = p->getStr().cstr();
    // Only the exact form "#rrggbb" is read. A three-digit form, a named colour or a missing #
    // gives the fallback, which still carries the requested alpha.
    if (s.size() != 7 || s[0] != '#') return fallback;
    for (size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return fallback;
    // Each pair of hex digits is divided by 255: "#ff8000" gives r 1, g about 0.502 and b 0.
    auto byte = [&](size_t i) { return std::strtol(s.substr(i, 2).c_str(), nullptr, 16) / 255.0; };
    return Color{byte(1), byte(3), byte(5), alpha};
}

DecodedStyle decodeStyle(const librevenge::RVNGPropertyList& p) {
    DecodedStyle s;
    s.hidden = prop::notPrinted(p);

    // Stroke
    const std::string stroke = prop::text(p, "draw:stroke");
    // An absent stroke or "none" is invisible; any other value draws.
    s.stroke.visible = !stroke.empty() && stroke != "none";
    s.stroke.color = parseColor(p["svg:stroke-color"], prop::share(p, "svg:stroke-opacity", 1.0));
    s.stroke.width = std::max(0.0, prop::length(p, "svg:stroke-width"));
    const std::string cap = prop::text(p, "svg:stroke-linecap");
    s.stroke.cap = cap == "round" ? Stroke::Cap::Round : cap == "square" ? Stroke::Cap::Square : Stroke::Cap::Butt;
    const std::string join = prop::text(p, "svg:stroke-linejoin");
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
        // Butt caps draw nothing for a zero-length dot, so dots get at least 0.2 of the base.
        // Round and square caps show a zero-length dot by themselves.
        const double dot = std::max(0.0, s.stroke.cap == Stroke::Cap::Butt ? 0.2 * base : 0.0);
        for (const char* which : {"1", "2"}) {
            const std::string countKey = std::string("draw:dots") + which;
            const std::string lenKey = countKey + "-length";
            // Each of the two dot groups adds n dash and gap pairs, with n clamped to 0..32.
            // Example: two dots1 of 3 pt and one dots2 of 1 pt with a 1 pt gap give 3,1,3,1,1,1.
            const int n = std::clamp(static_cast<int>(prop::number(p, countKey.c_str(), 0)), 0, 32);
            const double l = std::max(dot, part(lenKey.c_str(), 0.0));
            for (int k = 0; k < n; ++k) {
                s.stroke.dashes.push_back(l);
                s.stroke.dashes.push_back(gap);
            }
        }
        double total = 0;
        for (double v : s.stroke.dashes) total += v;
        // A pattern that sums to nearly zero, or that overflows, is cleared, the same as a dash
        // style that yielded no dots.
        if (total <= 1e-6 || !std::isfinite(total)) s.stroke.dashes.clear();
    }

    // Fill
    const std::string fill = prop::text(p, "draw:fill");
    s.fill.evenOdd = prop::text(p, "svg:fill-rule") == "evenodd";
    const double opacity = prop::share(p, "draw:opacity", 1.0);
    s.fill.color = parseColor(p["draw:fill-color"], opacity, Color{1, 1, 1, opacity});
    if (fill == "solid") {
        s.fill.kind = Fill::Kind::Solid;
    } else if (fill == "gradient") {
        const std::string style = prop::text(p, "draw:style", "linear");
        // Unknown gradient styles become Linear. Ellipsoid counts as radial, and square as
        // rectangular.
        s.fill.kind = style == "radial" || style == "ellipsoid" ? Fill::Kind::Radial
                      : style == "axial"                        ? Fill::Kind::Axial
                      : style == "rectangular" || style == "square" ? Fill::Kind::Rectangular
                                                                    : Fill::Kind::Linear;
        s.fill.angleDeg = prop::number(p, "draw:angle", 0);
        s.fill.border = prop::share(p, "draw:border", 0);
        s.fill.cx = prop::share(p, "svg:cx", 0.5);
        s.fill.cy = prop::share(p, "svg:cy", 0.5);
        const librevenge::RVNGPropertyListVector* stops = p.child("svg:linearGradient");
        if (!stops) stops = p.child("svg:radialGradient");
        // Explicit stops win. Without them, two stops are built from the start and end colours,
        // black to white by default, with each alpha multiplied by the shape's opacity.
        if (stops && stops->count() > 0) {
            for (unsigned long k = 0; k < stops->count(); ++k) {
                const librevenge::RVNGPropertyList& st = (*stops)[k];
                const double alpha = prop::share(st, "svg:stop-opacity", 1.0) * opacity;
                s.fill.stops.push_back({prop::share(st, "svg:offset", 0), parseColor(st["svg:stop-color"], alpha)});
            }
        } else {
            const double startAlpha = prop::share(p, "librevenge:start-opacity", 1.0) * opacity;
            const double endAlpha = prop::share(p, "librevenge:end-opacity", 1.0) * opacity;
            s.fill.stops.push_back({0, parseColor(p["draw:start-color"], startAlpha, Color{0, 0, 0, 1})});
            s.fill.stops.push_back({1, parseColor(p["draw:end-color"], endAlpha, Color{1, 1, 1, 1})});
        }
    } else if (fill == "hatch") {
        s.fill.kind = Fill::Kind::Hatch;
        s.fill.hatchColor = parseColor(p["draw:color"], opacity);
        // Hatch spacing defaults to 7.2 pt and never drops below 0.5 pt.
        s.fill.hatchDistance = std::max(0.5, prop::length(p, "draw:distance", 7.2));
        s.fill.hatchAngleDeg = prop::number(p, "draw:rotation", 0);
        const std::string hs = prop::text(p, "draw:style", "single");
        s.fill.hatchLines = hs == "triple" ? 3 : hs == "double" ? 2 : 1;
        s.fill.hatchOverColor = prop::flag(p, "draw:fill-hatch-solid", false);
    } else if (fill == "bitmap") {
        s.fill.kind = Fill::Kind::Solid;  // no pattern bitmap: the fill colour stands in
    }

    // Shadow
    if (prop::text(p, "draw:shadow") == "visible") {
        s.shadow.visible = true;
        s.shadow.color = parseColor(p["draw:shadow-color"], prop::share(p, "draw:shadow-opacity", 1.0));
        s.shadow.dx = prop::length(p, "draw:shadow-offset-x");
        s.shadow.dy = prop::length(p, "draw:shadow-offset-y");
    }

    // Arrowheads
    for (const char* end : {"start", "end"}) {
        const std::string prefix = std::string("draw:marker-") + end;
        const std::string d = prop::text(p, (prefix + "-path").c_str());
        // An arrowhead needs both a path and a positive width; otherwise that end's optional stays
        // empty.
        if (d.empty()) continue;
        Marker m;
        m.path = parseSvgPath(d);
        m.width = prop::length(p, (prefix + "-width").c_str(), 0);
        m.centred = prop::flag(p, (prefix + "-center").c_str(), false);
        if (m.path.empty() || m.width <= 0) continue;
        (std::strcmp(end, "start") == 0 ? s.start : s.end) = std::move(m);
    }
    return s;
}

} // namespace vz::engine::render
