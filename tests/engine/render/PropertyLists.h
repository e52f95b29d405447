#pragma once
// librevenge property lists for the renderer's tests: path elements, the
// path calls built from them, and picture calls.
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

// A picture at (x, y), width by height inches, of the given type and bytes.
inline librevenge::RVNGPropertyList pictureCall(double x, double y, double width, double height, const char* mimeType,
                                                const unsigned char* data, unsigned long size) {
    librevenge::RVNGPropertyList p;
    p.insert("svg:x", x);
    p.insert("svg:y", y);
    p.insert("svg:width", width);
    p.insert("svg:height", height);
    p.insert("librevenge:mime-type", mimeType);
    p.insert("office:binary-data", librevenge::RVNGBinaryData(data, size));
    return p;
}

} // namespace vz::engine::render::testing
