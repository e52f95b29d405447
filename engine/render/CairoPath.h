#pragma once
// Our paths onto a cairo context, for the canvas and the metafile player alike.
#include <cairo.h>

#include "engine/render/Scene.h"

namespace vz::engine::render {

// Appends the path to the context's current path.
inline void addPath(cairo_t* cr, const Path& path) {
    for (const PathOp& op : path) {
        switch (op.kind) {
        case PathOp::Move: cairo_move_to(cr, op.x, op.y); break;
        case PathOp::Line: cairo_line_to(cr, op.x, op.y); break;
        case PathOp::Curve: cairo_curve_to(cr, op.x1, op.y1, op.x2, op.y2, op.x, op.y); break;
        case PathOp::Close: cairo_close_path(cr); break;
        }
    }
}

} // namespace vz::engine::render
