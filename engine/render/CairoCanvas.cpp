/*
 * Draws a scene's pages, shapes, pictures and text onto a cairo surface, with pango for text. Each
 * page is bracketed by a save in beginPage and a restore in endPage, so nothing set while drawing
 * one page carries into the next. A shape is drawn from its path, rebuilt for each pass: an
 * optional offset shadow, then a solid, gradient or hatched fill, then the stroke. Pictures are
 * keyed by their bytes and print size in a cache shared with the metafile player. Pictures that
 * cannot be drawn, ink objects and missing glyphs are tallied in counters that only grow.
 */
#include "engine/render/CairoCanvas.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/CairoPath.h"
#include "engine/render/Container.h"
#include "engine/render/ImageDecoding.h"
#include "engine/render/TextLayout.h"
#include "engine/render/metafile/Metafile.h"

namespace vz::engine::render {
namespace {

// The current path is cleared first, so a path left over from an earlier call is not filled or
// stroked again.
void applyPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    addPath(cr, path);
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// A gradient in rectangular rings about (cx, cy), the outermost ring the
// box (x0, y0)-(x1, y1): a point takes the colour of the ring through it.
// cairo has no such pattern, so it is a mesh: between two stops, one patch
// per side of the box, coloured from the inner ring to the outer one, which
// is exact because the rings are scaled copies of the box about its centre.
cairo_pattern_t* rectangularGradient(double cx, double cy, double x0, double y0, double x1, double y1,
                                     std::vector<GradientStop> stops) {
    // Sorting comes before clamping, and clamping keeps the order. Padding then makes the stops
    // span 0 to 1: stops at 0.3 and 0.7 become 0, 0.3, 0.7, 1, with the end colours repeated.
    std::sort(stops.begin(), stops.end(), [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
    for (GradientStop& s : stops) s.offset = std::clamp(s.offset, 0.0, 1.0);
    if (stops.front().offset > 0) stops.insert(stops.begin(), {0, stops.front().color});
    if (stops.back().offset < 1) stops.push_back({1, stops.back().color});
    // The corners go round the box in order, so side k joins corner k to corner k+1.
    const double cornerX[4] = {x0, x1, x1, x0}, cornerY[4] = {y0, y0, y1, y1};
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    for (size_t k = 0; k + 1 < stops.size(); ++k) {
        const GradientStop &in = stops[k], &out = stops[k + 1];
        // Bands of zero width, from duplicate offsets, would give patches with no area.
        if (out.offset <= in.offset) continue;
        for (int side = 0; side < 4; ++side) {
            const int a = side, b = (side + 1) % 4;
            // Scales a corner towards the centre: share 0 is the centre and 1 is the corner. With
            // cx 50 and a corner at x 100, share 0.5 gives x 75.
            const auto point = [&](int corner, double share) {
                return std::pair{cx + (cornerX[corner] - cx) * share, cy + (cornerY[corner] - cy) * share};
            };
            // The patch runs inner a, outer a, outer b, inner b. Its corner colours follow that
            // order, so the colour changes only across the ring.
            const std::pair<double, double> quad[4] = {point(a, in.offset), point(a, out.offset), point(b, out.offset),
                                                       point(b, in.offset)};
            const Color* colours[4] = {&in.color, &out.color, &out.color, &in.color};
            cairo_mesh_pattern_begin_patch(mesh);
            cairo_mesh_pattern_move_to(mesh, quad[0].first, quad[0].second);
            for (int q = 1; q < 4; ++q) cairo_mesh_pattern_line_to(mesh, quad[q].first, quad[q].second);
            for (unsigned q = 0; q < 4; ++q)
                cairo_mesh_pattern_set_corner_color_rgba(mesh, q, colours[q]->r, colours[q]->g, colours[q]->b, colours[q]->a);
            cairo_mesh_pattern_end_patch(mesh);
        }
    }
    return mesh;
}

} // namespace

CairoCanvas::CairoCanvas(cairo_surface_t* pdfSurface)
    : surface_(cairo_surface_reference(pdfSurface)), cr_(cairo_create(pdfSurface)) {
    pango_ = pango_cairo_create_context(cr_);
    prepareTextContext(pango_);
}

CairoCanvas::~CairoCanvas() {
    g_object_unref(pango_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void CairoCanvas::beginPage(const PageInfo& page) {
    // Pages are counted from 1, and the outline link for each named page points at that number.
    ++pageNumber_;
    // Any other surface (an image, for tests that look at pixels) keeps its size and has no outline.
    if (cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_PDF) {
        cairo_save(cr_);
        return;
    }
    // The size is set as the page begins, before anything is drawn on it.
    cairo_pdf_surface_set_size(surface_, page.width, page.height);
    if (!page.name.empty()) {
        const std::string link = "page=" + std::to_string(pageNumber_);
        cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, page.name.c_str(), link.c_str(),
                                      static_cast<cairo_pdf_outline_flags_t>(0));
    }
    // Matched by the restore in endPage, on PDF and other surfaces alike.
    cairo_save(cr_);
}

void CairoCanvas::endPage() {
    cairo_restore(cr_);
    cairo_show_page(cr_);
}

void CairoCanvas::setSource(const Fill& fill) {
    // A hatch fill sets only its base colour here; the lines are drawn by hatch(). A gradient with
    // no stops falls back to its plain colour.
    if (fill.kind == Fill::Kind::Solid || fill.kind == Fill::Kind::Hatch || fill.stops.empty()) {
        setColor(cr_, fill.color);
        return;
    }
    double x0, y0, x1, y1;
    // The gradient is fitted to the current path's bounding box, so the shape's path must already
    // be applied.
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    const double w = x1 - x0, h = y1 - y0, mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    cairo_pattern_t* pat = nullptr;
    std::vector<GradientStop> stops = fill.stops;
    // The plain start-to-end case, which border and the axial and radial kinds reshape.
    const bool twoStops = stops.size() == 2 && stops[0].offset == 0 && stops[1].offset == 1;
    if (fill.kind == Fill::Kind::Linear || fill.kind == Fill::Kind::Axial) {
        // Angle 0 runs top to bottom; angles turn counter-clockwise on the page.
        const double a = fill.angleDeg * std::numbers::pi / 180.0, dx = std::sin(a), dy = std::cos(a);
        double lo = 1e300, hi = -1e300;
        for (double cx : {x0, x1})
            for (double cy : {y0, y1}) {
                // Each corner is projected onto the direction, so the gradient line spans the box
                // exactly. A 100 by 50 box at angle 0 gives t from -25 to 25.
                const double t = (cx - mx) * dx + (cy - my) * dy;
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
        pat = cairo_pattern_create_linear(mx + dx * lo, my + dy * lo, mx + dx * hi, my + dy * hi);
        if (fill.kind == Fill::Kind::Axial && twoStops) {
            // Axial mirrors the gradient: the start colour sits at both ends and the end colour in
            // the middle. A border of 0.2 gives stops at 0.1, 0.5 and 0.9.
            const double b = fill.border / 2;
            stops = {{b, fill.stops[0].color}, {0.5, fill.stops[1].color}, {1 - b, fill.stops[0].color}};
        } else if (twoStops) {
            // The start colour is held flat over the first border share of the line.
            stops[0].offset = fill.border;
        }
    } else {
        // The centre is given as fractions of the bounding box.
        const double cx = x0 + fill.cx * w, cy = y0 + fill.cy * h;
        if (twoStops) {
            // The start colour is outside, the end colour at the centre.
            stops = {{0, fill.stops[1].color}, {1 - fill.border, fill.stops[0].color}, {1, fill.stops[0].color}};
        }
        if (fill.kind == Fill::Kind::Rectangular) {
            cairo_pattern_t* mesh = rectangularGradient(cx, cy, x0, y0, x1, y1, stops);
            cairo_set_source(cr_, mesh);
            cairo_pattern_destroy(mesh);
            return;
        }
        double r = 0;
        for (double px : {x0, x1})
            for (double py : {y0, y1}) r = std::max(r, std::hypot(px - cx, py - cy));
        pat = cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::max(r, 1e-3));
    }
    for (const GradientStop& s : stops)
        cairo_pattern_add_color_stop_rgba(pat, std::clamp(s.offset, 0.0, 1.0), s.color.r, s.color.g, s.color.b, s.color.a);
    cairo_set_source(cr_, pat);
    cairo_pattern_destroy(pat);
}

void CairoCanvas::strokeParams(const Stroke& s) {
    // The width is floored at 0.25, the same hairline width hatch uses.
    cairo_set_line_width(cr_, std::max(s.width, 0.25));
    cairo_set_line_cap(cr_, s.cap == Stroke::Cap::Round    ? CAIRO_LINE_CAP_ROUND
                            : s.cap == Stroke::Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, s.join == Stroke::Join::Round   ? CAIRO_LINE_JOIN_ROUND
                             : s.join == Stroke::Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
    // Without this reset, a dash pattern from an earlier stroke would carry over.
    if (s.dashes.empty()) cairo_set_dash(cr_, nullptr, 0, 0);
    else cairo_set_dash(cr_, s.dashes.data(), static_cast<int>(s.dashes.size()), 0);
}

void CairoCanvas::hatch(const Fill& fill) {
    double x0, y0, x1, y1;
    cairo_save(cr_);
    // The clip keeps the path so its extents can be read, and the restore at the end removes the
    // clip.
    cairo_clip_preserve(cr_);
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    cairo_new_path(cr_);
    const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    // Half the diagonal plus 1: lines of length 2r through the middle cover the box at any angle.
    const double r = std::hypot(x1 - x0, y1 - y0) / 2 + 1;
    // The floor of r/2000 caps each set at about 4000 lines, and it also covers a zero or negative
    // distance.
    const double step = std::max(fill.hatchDistance, r / 2000);
    setColor(cr_, fill.hatchColor);
    cairo_set_line_width(cr_, 0.25);  // hatching is drawn in hairlines
    cairo_set_dash(cr_, nullptr, 0, 0);
    for (int k = 0; k < fill.hatchLines; ++k) {
        // The first set is at the base angle, the second at +90 and the third at +45; any further
        // set repeats the base angle.
        const double a = (fill.hatchAngleDeg + (k == 1 ? 90 : k == 2 ? 45 : 0)) * std::numbers::pi / 180.0;
        // u runs along the line and n is its normal. uy is negated because page y points down, so
        // angles turn counter-clockwise.
        const double ux = std::cos(a), uy = -std::sin(a), nx = -uy, ny = ux;
        for (double t = -r; t <= r; t += step) {
            cairo_move_to(cr_, mx + nx * t - ux * r, my + ny * t - uy * r);
            cairo_line_to(cr_, mx + nx * t + ux * r, my + ny * t + uy * r);
        }
    }
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

void CairoCanvas::drawShape(const Shape& shape) {
    const bool fills = shape.fill.kind != Fill::Kind::None;
    if (!fills && !shape.stroke.visible) return;
    // The fill rule is set before the shadow, so the shadow and the shape are filled alike.
    cairo_set_fill_rule(cr_, shape.fill.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (shape.shadow.visible) {
        cairo_save(cr_);
        // The shadow is drawn first and offset, in a single colour for both fill and stroke, so
        // the shape covers it.
        cairo_translate(cr_, shape.shadow.dx, shape.shadow.dy);
        applyPath(cr_, shape.path);
        setColor(cr_, shape.shadow.color);
        if (fills) cairo_fill_preserve(cr_);
        if (shape.stroke.visible) {
            strokeParams(shape.stroke);
            cairo_stroke_preserve(cr_);
        }
        cairo_new_path(cr_);
        cairo_restore(cr_);
    }
    // The path is rebuilt because the shadow pass cleared its own, translated, copy.
    applyPath(cr_, shape.path);
    if (fills) {
        if (shape.fill.kind == Fill::Kind::Hatch) {
            // Without hatchOverColor, only the lines are drawn and the area between them stays
            // see-through.
            if (shape.fill.hatchOverColor) {
                setColor(cr_, shape.fill.color);
                cairo_fill_preserve(cr_);
            }
            hatch(shape.fill);
        } else {
            setSource(shape.fill);
            cairo_fill_preserve(cr_);
        }
    }
    if (shape.stroke.visible) {
        setColor(cr_, shape.stroke.color);
        strokeParams(shape.stroke);
        cairo_stroke_preserve(cr_);
    }
    // The preserved path is dropped so the next call starts with no path.
    cairo_new_path(cr_);
}

void CairoCanvas::frame(const Image& img) {
    // What cannot be decoded still shows where it sits.
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, 0.5, 0.5, 0.5);
    cairo_set_line_width(cr_, 0.5);
    cairo_set_dash(cr_, nullptr, 0, 0);
    // Drawn in the picture's own coordinates, already moved and rotated by drawImage: the box and
    // both its diagonals.
    cairo_rectangle(cr_, 0, 0, img.width, img.height);
    cairo_move_to(cr_, 0, 0);
    cairo_line_to(cr_, img.width, img.height);
    cairo_move_to(cr_, img.width, 0);
    cairo_line_to(cr_, 0, img.height);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

// Shapes showing one picture share its bytes: they are hashed once, however
// many shapes show them.
PictureKey CairoCanvas::keyOf(const PictureBytes& bytes, uint64_t salt) {
    // Missing bytes still give a key, salted like the others.
    if (!bytes) return pictureKey(nullptr, 0, salt);
    auto known = keys_.find(bytes.get());
    // On first sight the bytes are hashed and their shared pointer kept in keys_. A later call
    // with the same vector reuses the hash.
    if (known == keys_.end()) known = keys_.emplace(bytes.get(), std::pair{bytes, pictureKey(bytes->data(), bytes->size())}).first;
    // The salt sets one set of bytes printed at two sizes apart.
    return salted(known->second.second, salt);
}

void CairoCanvas::drawImage(const Image& img) {
    // Ink is counted and left out entirely: it gets no frame and is not counted as damaged.
    if (img.mimeType == kInkMimeType) {
        ++inkObjects_;
        return;
    }
    // Written as !(x > 0) so that a NaN size is also refused.
    if (!(img.width > 0) || !(img.height > 0)) return;
    const bool metafile = metafile::isMetafile(img);
    const PrintPixels print = printPixels(img);
    // Width in the high 32 bits, height in the low: 300 by 200 gives (300 << 32) | 200.
    const uint64_t size = (uint64_t(print.width) << 32) | uint32_t(print.height);
    const ImageSurface bitmap =
        metafile ? nullptr : pictures_.get(keyOf(img.data, size), [&] { return decodeBitmap(img); });
    cairo_save(cr_);
    // Rotates about the picture's centre, then puts the origin at its top-left corner.
    cairo_translate(cr_, img.x + img.width / 2, img.y + img.height / 2);
    cairo_rotate(cr_, img.rotationDeg * std::numbers::pi / 180.0);
    cairo_translate(cr_, -img.width / 2, -img.height / 2);
    if (bitmap) {
        if (cutShort(img)) ++damagedPictures_;  // drawn as far as it goes
        const int w = cairo_image_surface_get_width(bitmap.get()), h = cairo_image_surface_get_height(bitmap.get());
        cairo_rectangle(cr_, 0, 0, img.width, img.height);
        cairo_clip(cr_);
        // Pixels are scaled to the picture's box, so a 300-pixel-wide bitmap in a 150-wide box is
        // drawn at 0.5. The clip above keeps the result inside the box.
        cairo_scale(cr_, img.width / std::max(w, 1), img.height / std::max(h, 1));
        cairo_set_source_surface(cr_, bitmap.get(), 0, 0);
        cairo_paint(cr_);
    } else if (!metafile || !metafile::drawMetafile(cr_, img, pictures_)) {
        ++damagedPictures_;
        frame(img);
    }
    cairo_restore(cr_);
}

void CairoCanvas::drawText(const TextBox& box) {
    const std::vector<LaidParagraph> laid = layoutText(pango_, box);
    cairo_save(cr_);
    // Same centre rotation as drawImage. Each paragraph is then placed at its own offset and
    // squeezed horizontally by its widthScale.
    cairo_translate(cr_, box.x + box.width / 2, box.y + box.height / 2);
    cairo_rotate(cr_, box.rotationDeg * std::numbers::pi / 180.0);
    cairo_translate(cr_, -box.width / 2, -box.height / 2);
    for (const LaidParagraph& p : laid) {
        cairo_save(cr_);
        cairo_translate(cr_, p.x, p.y);
        cairo_scale(cr_, p.widthScale, 1);
        cairo_move_to(cr_, 0, 0);
        pango_cairo_show_layout(cr_, p.layout.get());
        // Glyphs that no font had are counted from each layout once it has been shown.
        missingGlyphs_ += pango_layout_get_unknown_glyphs_count(p.layout.get());
        cairo_restore(cr_);
    }
    cairo_restore(cr_);
}

} // namespace vz::engine::render
