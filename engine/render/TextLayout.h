#pragma once
// A text box's paragraphs laid out with pango: fonts and colours of the
// spans, line breaking within the box, tabs, alignment, line spacing and the
// box's vertical alignment. Drawing the laid-out paragraphs is the canvas's job.
#include <pango/pango.h>

#include <memory>
#include <vector>

#include "engine/render/Scene.h"

namespace vz::engine::render {

// Sets up a context made by pango-cairo for layout in points, with text
// widths that do not depend on any device grid, and the program's font rules
// (ProgramFonts.h) in place. Call it before the context lays out any text.
void prepareTextContext(PangoContext* context);

struct LayoutRelease {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};

using LayoutPtr = std::unique_ptr<PangoLayout, LayoutRelease>;

struct LaidParagraph {
    LayoutPtr layout;
    double x = 0, y = 0;  // top left in the box, before its rotation
    // Drawn stretched across by this factor from (x, y): the layout is made
    // that much narrower, so lines break where the stretched text fills the box.
    double widthScale = 1;
};

// The box's paragraphs in order, placed by their margins and the box's
// padding and vertical alignment.
std::vector<LaidParagraph> layoutText(PangoContext* pango, const TextBox& box);

} // namespace vz::engine::render
