#pragma once
// Reading single values out of librevenge's property lists, with a fallback
// for what is missing or unreadable. Shared by the path and style decoding
// and the painter.
#include <librevenge/librevenge.h>

#include <string>

namespace vz::engine::render {

// A length property in points (inches, points, twips; percentages are not lengths).
double toPoints(const librevenge::RVNGProperty* p, double fallback = 0);

namespace prop {

std::string text(const librevenge::RVNGPropertyList& p, const char* key, const char* fallback = "");
// A finite number.
double number(const librevenge::RVNGPropertyList& p, const char* key, double fallback = 0);
// A share in [0, 1]: percentages come as fractions; bare numbers above 1 are taken as percents.
double share(const librevenge::RVNGPropertyList& p, const char* key, double fallback);
// "true"/"1" or "false"/"0".
bool flag(const librevenge::RVNGPropertyList& p, const char* key, bool fallback);
// A length in points.
double length(const librevenge::RVNGPropertyList& p, const char* key, double fallback = 0);
// Marked as not printed (hidden, or shown on screen only).
bool notPrinted(const librevenge::RVNGPropertyList& p);

} // namespace prop
} // namespace vz::engine::render
