#pragma once
// A drawing style from librevenge's property list: fill, stroke, shadow,
// arrowheads and whether it prints at all.
#include <librevenge/librevenge.h>

#include <optional>

#include "engine/render/PathDecoding.h"
#include "engine/render/Scene.h"

namespace vz::engine::render {

// "#rrggbb" into a colour with the given alpha; fallback when unreadable.
Color parseColor(const librevenge::RVNGProperty* p, double alpha = 1, Color fallback = {});

struct DecodedStyle {
    Fill fill;
    Stroke stroke;
    Shadow shadow;
    bool hidden = false;  // not printed (invisible or non-printing layer)
    std::optional<Marker> start, end;
};
DecodedStyle decodeStyle(const librevenge::RVNGPropertyList& style);

} // namespace vz::engine::render
