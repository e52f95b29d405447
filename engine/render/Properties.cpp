/*
 * Reads single librevenge properties as plain values. Each reader returns its fallback for a
 * missing key or a non-finite number, so callers never see NaN or infinity.
 */
#include "engine/render/Properties.h"

#include <algorithm>
#include <cmath>

namespace vz::engine::render {

double toPoints(const librevenge::RVNGProperty* p, double fallback) {
    if (!p) return fallback;
    double v = p->getDouble();
    if (!std::isfinite(v)) return fallback;
    // Example: 0.5 inch gives 36 pt, and 240 twips give 12 pt. A percentage has no absolute
    // length, so it yields the fallback.
    switch (p->getUnit()) {
    case librevenge::RVNG_INCH: return v * 72.0;
    case librevenge::RVNG_POINT: return v;
    case librevenge::RVNG_TWIP: return v / 20.0;
    case librevenge::RVNG_PERCENT: return fallback;
    default: return v * 72.0;  // libvisio's bare numbers are inches
    }
}

namespace prop {

std::string text(const librevenge::RVNGPropertyList& p, const char* key, const char* fallback) {
    const librevenge::RVNGProperty* v = p[key];
    return v ? std::string(v->getStr().cstr()) : std::string(fallback);
}

double number(const librevenge::RVNGPropertyList& p, const char* key, double fallback) {
    const librevenge::RVNGProperty* v = p[key];
    if (!v) return fallback;
    double d = v->getDouble();
    return std::isfinite(d) ? d : fallback;
}

double share(const librevenge::RVNGPropertyList& p, const char* key, double fallback) {
    const librevenge::RVNGProperty* v = p[key];
    if (!v) return fallback;
    double d = v->getDouble();
    if (!std::isfinite(d)) return fallback;
    // A value above 1 without a percent unit is read as percent: 50 becomes 0.5, 150 becomes 1.5
    // and is clamped to 1, and 0.8 stays 0.8. Negative values clamp to 0.
    if (v->getUnit() != librevenge::RVNG_PERCENT && d > 1.0) d /= 100.0;
    return std::clamp(d, 0.0, 1.0);
}

bool flag(const librevenge::RVNGPropertyList& p, const char* key, bool fallback) {
    const librevenge::RVNGProperty* v = p[key];
    if (!v) return fallback;
    std::string s = v->getStr().cstr();
    // Any other string falls back rather than being guessed at.
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    return fallback;
}

double length(const librevenge::RVNGPropertyList& p, const char* key, double fallback) {
    return toPoints(p[key], fallback);
}

bool notPrinted(const librevenge::RVNGPropertyList& p) {
    // A missing draw:display reads as empty, so the shape prints.
    std::string d = text(p, "draw:display");
    return d == "none" || d == "screen";
}

} // namespace prop
} // namespace vz::engine::render
