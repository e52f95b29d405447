#pragma once
// librevenge property lists for the renderer's tests: path elements and the
// path calls built from them.
#include <librevenge/librevenge.h>

#include <vector>

namespace vz::engine::render::testing {

inline librevenge::RVNGPropertyList element(const char* action, double x, double y) {
    librevenge::RVNGPropertyList e;
    e.insert("librevenge:path-action", action);
    e.insert("svg:x", x);
    e.insert("svg:y", y);
    return e;
}

inline librevenge::RVNGPropertyListVector pathElements(const std::vector<librevenge::RVNGPropertyList>& elements) {
    librevenge::RVNGPropertyListVector d;
    for (const librevenge::RVNGPropertyList& e : elements) d.append(e);
    return d;
}

inline librevenge::RVNGPropertyList pathCall(const std::vector<librevenge::RVNGPropertyList>& elements) {
    librevenge::RVNGPropertyList p;
    p.insert("svg:d", pathElements(elements));
    return p;
}

} // namespace vz::engine::render::testing
