/*
 * Plays metafile drawing calls onto a cairo context in the metafile's device units. begin must
 * come before any drawing: it stores the device-to-frame matrix, clips to the frame and leaves two
 * saved states, and the inner one holds the current clip, which setClip pops and pushes again. end
 * pops both, or the destructor does when end never ran. Each draw call saves the state, switches
 * to device units through useDeviceUnits and restores it afterwards. deviceScale turns point-based
 * minimums, such as hairline widths, dash units and hatch periods, into device units. Text uses
 * one pango context made when first needed and dropped by end, and large bitmaps are drawn from
 * reduced copies kept in the shared PictureCache.
 */
#include "engine/render/metafile/CairoDevice.h"

#include <glib-object.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/CairoPath.h"
#include "engine/render/TextLayout.h"

namespace vz::engine::render::metafile {
namespace {

constexpr double kMinLineWidthPt = 0.25;  // as the canvas draws hairlines

Point apply(const cairo_matrix_t& m, Point p) {
    double x = p.x, y = p.y;
    cairo_matrix_transform_point(&m, &x, &y);
    return {x, y};
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

} // namespace

// Builds the matrix that takes the source rectangle to the three corners: c[0] is where (left,
// top) lands, c[1] is (right, top) and c[2] is (left, bottom). For example, a source of 0..10 by
// 0..20 with corners (0,0), (50,0) and (0,100) gives xx = yy = 5 and an offset of 0.
std::optional<cairo_matrix_t> imageToDevice(const Placement& where) {
    const Rect& s = where.source;
    const auto& c = where.corners;
    const double sw = s.right - s.left, sh = s.bottom - s.top;
    // Written with negation so that a NaN width or height is also rejected.
    if (!(sw > 0) || !(sh > 0)) return std::nullopt;
    cairo_matrix_t place;
    place.xx = (c[1].x - c[0].x) / sw;
    place.yx = (c[1].y - c[0].y) / sw;
    place.xy = (c[2].x - c[0].x) / sh;
    place.yy = (c[2].y - c[0].y) / sh;
    place.x0 = c[0].x - place.xx * s.left - place.xy * s.top;
    place.y0 = c[0].y - place.yx * s.left - place.yy * s.top;
    const double det = place.xx * place.yy - place.xy * place.yx;
    // A determinant near zero flattens the image to a line and could not be inverted.
    if (!std::isfinite(det) || !(std::abs(det) > 1e-12) || !drawable(place.x0) || !drawable(place.y0))
        return std::nullopt;
    return place;
}

void CairoDevice::PangoRelease::operator()(PangoContext* p) const { g_object_unref(p); }

CairoDevice::CairoDevice(cairo_t* cr, PictureCache& pictures) : cr_(cr), pictures_(pictures) {
    // Captures the context's matrix once; deviceToPage composes every later transform on top of
    // it.
    cairo_get_matrix(cr_, &userMatrix_);
    cairo_matrix_init_identity(&toUser_);
}

CairoDevice::~CairoDevice() {
    // Unwinding (a bitmap too large): leave cairo's state as it was, draw nothing more.
    if (begun_) {
        // Two restores, matching the two saves in begin.
        cairo_restore(cr_);
        cairo_restore(cr_);
    }
}

void CairoDevice::begin(const cairo_matrix_t& toFrame, double width, double height) {
    toUser_ = toFrame;
    width_ = width;
    height_ = height;
    // Everything stays inside the picture's frame, as Visio shows it; the
    // inner save is where the clip goes, so a new clip starts from the frame's.
    cairo_save(cr_);
    cairo_rectangle(cr_, 0, 0, width_, height_);
    cairo_clip(cr_);
    cairo_save(cr_);
    begun_ = true;
}

void CairoDevice::end() {
    // A second call does nothing, and clearing begun_ keeps the destructor from restoring again.
    if (!begun_) return;
    begun_ = false;
    cairo_restore(cr_);
    cairo_restore(cr_);
    pango_.reset();
}

double CairoDevice::deviceScale() const {
    cairo_matrix_t m;
    cairo_matrix_multiply(&m, &toUser_, &userMatrix_);
    // The square root of the absolute determinant is the mean length, in user units, of one device
    // unit: for example, 0.5 means two device units make a point.
    return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
}

cairo_matrix_t CairoDevice::deviceToPage() const {
    cairo_matrix_t m;
    cairo_matrix_multiply(&m, &toUser_, &userMatrix_);
    return m;
}

void CairoDevice::useDeviceUnits() {
    const cairo_matrix_t m = deviceToPage();
    cairo_set_matrix(cr_, &m);
}

// --- clip -------------------------------------------------------------------

void CairoDevice::setClip(const Clip& clip) {
    // Relies on begin's inner save; calling setClip before begin would pop a state the device did
    // not push.
    cairo_restore(cr_);  // back to the frame's clip alone
    cairo_save(cr_);
    if (clip.empty()) return;
    useDeviceUnits();
    cairo_matrix_t inverse = toUser_;
    const bool canInvert = cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS;
    for (const auto& shared : clip) {
        const ClipStep& step = *shared;
        cairo_new_path(cr_);
        addPath(cr_, step.path);
        if (step.exclude) {
            // An exclusion needs the frame's corners in device units, so it is skipped when
            // toUser_ cannot be inverted.
            if (!canInvert) continue;
            // The frame less the step: the frame's outline with the step inside, even-odd.
            const Point corners[4] = {apply(inverse, {0, 0}), apply(inverse, {width_, 0}),
                                      apply(inverse, {width_, height_}), apply(inverse, {0, height_})};
            cairo_move_to(cr_, corners[0].x, corners[0].y);
            for (int i = 1; i < 4; ++i) cairo_line_to(cr_, corners[i].x, corners[i].y);
            cairo_close_path(cr_);
            // The frame's outline and the step's path together, filled even-odd, cover the frame
            // except the step.
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        } else {
            cairo_set_fill_rule(cr_, step.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        }
        cairo_clip(cr_);
    }
    // Each cairo_clip above intersects with the previous one, so the steps narrow the clip in
    // order.
    cairo_set_matrix(cr_, &userMatrix_);
}

// --- paths ------------------------------------------------------------------

void CairoDevice::setStroke(const StrokeStyle& s) {
    const double pt = deviceScale();
    // For example, with pt 0.5 the minimum is 0.5 device units, which is 0.25 pt on the page.
    const double minWidth = pt > 0 ? kMinLineWidthPt / pt : 1;
    double width = s.width;
    // std::max with a NaN width returns minWidth; an infinite width survives this line and is
    // caught on the next.
    if (!(width > minWidth) || !std::isfinite(width)) width = std::max(minWidth, width);
    if (!std::isfinite(width)) width = minWidth;
    cairo_set_line_width(cr_, width);
    switch (s.style & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE: cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE); break;
    case PS_ENDCAP_FLAT: cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT); break;
    default: cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND); break;
    }
    switch (s.style & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL: cairo_set_line_join(cr_, CAIRO_LINE_JOIN_BEVEL); break;
    case PS_JOIN_MITER: cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER); break;
    default: cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND); break;
    }
    cairo_set_miter_limit(cr_, std::clamp(s.miterLimit, 1.0, 100.0));
    // The dash unit is the line width, but never less than 0.75 pt, one pixel at 96 dpi: with pt
    // 0.75 and a width of 0.1, u is 1 and PS_DASH gives {3, 1}.
    const double u = std::max(width, pt > 0 ? 0.75 / pt : 1);
    std::vector<double> dashes;
    switch (s.style & PS_STYLE_MASK) {
    case PS_DASH: dashes = {3 * u, u}; break;
    case PS_DOT: dashes = {u, u}; break;
    case PS_DASHDOT: dashes = {3 * u, u, u, u}; break;
    case PS_DASHDOTDOT: dashes = {3 * u, u, u, u, u, u}; break;
    case PS_USERSTYLE: dashes = s.dashes; break;
    default: break;
    }
    double total = 0;
    for (double d : dashes) total += d;
    // An all-zero pattern or one of more than 64 entries falls back to a solid line.
    if (total > 0 && dashes.size() <= 64) cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
    else cairo_set_dash(cr_, nullptr, 0, 0);
    setColor(cr_, s.color);
}

void CairoDevice::setFillSource(const FillStyle& f) {
    const Brush& b = f.brush;
    const double pt = deviceScale();
    if (b.kind == Brush::Kind::Hatch) {
        // Eight pixels of a 96-dpi screen a period, as GDI draws hatches there.
        const int n = 8;
        ImageSurface tile(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n));
        cairo_t* t = cairo_create(tile.get());
        if (f.background) {
            setColor(t, *f.background);
            cairo_paint(t);
        }
        setColor(t, b.color);
        cairo_set_line_width(t, 1);
        cairo_set_antialias(t, CAIRO_ANTIALIAS_NONE);
        const uint32_t h = b.hatch;
        // hatch 0 draws horizontal lines, 1 vertical, 2 and 3 the two diagonals, 4 both horizontal
        // and vertical, and 5 both diagonals.
        if (h == 0 || h == 4) { cairo_move_to(t, 0, 3.5); cairo_line_to(t, n, 3.5); }
        if (h == 1 || h == 4) { cairo_move_to(t, 3.5, 0); cairo_line_to(t, 3.5, n); }
        if (h == 2 || h == 5) { cairo_move_to(t, 0, 0); cairo_line_to(t, n, n); }
        if (h == 3 || h == 5) { cairo_move_to(t, 0, n); cairo_line_to(t, n, 0); }
        cairo_stroke(t);
        cairo_destroy(t);
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(tile.get());
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t pm;
        // Six points is eight pixels at 96 dpi; with pt 0.5 the period is 12 device units, and the
        // pattern matrix scales them by 8/12 onto the tile.
        const double period = pt > 0 ? 6 / pt : n;  // device units
        cairo_matrix_init_scale(&pm, n / period, n / period);
        cairo_pattern_set_matrix(pat, &pm);
        cairo_set_source(cr_, pat);
        cairo_pattern_destroy(pat);
        return;
    }
    if (b.kind == Brush::Kind::Pattern && b.pattern) {
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(b.pattern.get());
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t pm;
        // Each pattern pixel covers 0.75 pt on the page.
        const double pixel = pt > 0 ? 0.75 / pt : 1;
        cairo_matrix_init_scale(&pm, 1 / pixel, 1 / pixel);
        cairo_pattern_set_matrix(pat, &pm);
        cairo_set_source(cr_, pat);
        cairo_pattern_destroy(pat);
        return;
    }
    setColor(cr_, b.color);
}

void CairoDevice::drawPath(const Path& path, const std::optional<FillStyle>& fill,
                           const std::optional<StrokeStyle>& stroke) {
    cairo_save(cr_);
    useDeviceUnits();
    cairo_new_path(cr_);
    addPath(cr_, path);
    if (fill) {
        setFillSource(*fill);
        cairo_set_fill_rule(cr_, fill->evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        // The fill is drawn first so the stroke lies over it; preserve keeps the path for the
        // stroke.
        cairo_fill_preserve(cr_);
    }
    if (stroke) {
        setStroke(*stroke);
        cairo_stroke_preserve(cr_);
    }
    // Clears the path that was preserved so it does not stay on the context after the restore.
    cairo_new_path(cr_);
    cairo_restore(cr_);
}

// --- text -------------------------------------------------------------------

PangoContext* CairoDevice::pango() {
    if (!pango_) {
        pango_.reset(pango_cairo_create_context(cr_));
        // prepareTextContext must run before the context lays out any text, so it is called only
        // here, when the context is made.
        prepareTextContext(pango_.get());
    }
    return pango_.get();
}

double CairoDevice::drawText(const TextRun& run) {
    // The opaque box is painted before the empty check, so a run with no text still paints its
    // box.
    if (run.opaqueBox) {
        cairo_save(cr_);
        useDeviceUnits();
        addPath(cr_, *run.opaqueBox);
        setColor(cr_, run.boxColor);
        cairo_fill(cr_);
        cairo_restore(cr_);
    }
    if (run.utf8.empty()) return 0;
    // Without an em, the text is 12 points high whatever the device scale.
    const double em = run.em ? *run.em : 12 / std::max(deviceScale(), 1e-9);
    if (!(em > 0) || !drawable(em) || !drawable(run.origin.x) || !drawable(run.origin.y)) return 0;

    const Font& font = run.font;
    PangoLayout* layout = pango_layout_new(pango());
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.face.empty() ? "Arial" : font.face.c_str());
    pango_font_description_set_absolute_size(desc, em * PANGO_SCALE);
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(std::clamp(font.weight, 100, 1000)));
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (font.underline || font.strikeout) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.strikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, run.utf8.data(), static_cast<int>(run.utf8.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = logical.width / double(PANGO_SCALE), height = logical.height / double(PANGO_SCALE);
    const double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);

    // The advances the file gives win over our font's: text keeps its place
    // in tables and charts whatever font stands in.
    double advance = width, squeeze = 1;
    const double wanted = run.wantedAdvance;
    if (width > 0 && wanted > 0 && drawable(wanted)) {
        // For example, a measured width of 40 with a wanted advance of 100 gives 2.5, clamped to
        // 2, so the advance is 80; the returned advance is this stretched width.
        squeeze = std::clamp(wanted / width, 0.5, 2.0);
        advance = width * squeeze;
    }
    double x0 = 0, y0 = 0;
    if ((run.align & TA_HMASK) == TA_CENTER) x0 = -advance / 2;
    else if ((run.align & TA_HMASK) == TA_RIGHT) x0 = -advance;
    // Any vertical alignment that is neither baseline nor bottom keeps y0 at 0, the layout's top.
    if ((run.align & TA_VMASK) == TA_BASELINE) y0 = -baseline;
    else if ((run.align & TA_VMASK) == TA_BOTTOM) y0 = -height;

    cairo_save(cr_);
    useDeviceUnits();
    if (run.clipBox) {
        addPath(cr_, *run.clipBox);
        cairo_clip(cr_);
    }
    cairo_translate(cr_, run.origin.x, run.origin.y);
    // The rotation comes after the translation, so the text turns about its origin.
    cairo_rotate(cr_, run.angle);
    if (run.background) {
        cairo_rectangle(cr_, x0, y0, advance, height);
        setColor(cr_, *run.background);
        cairo_fill(cr_);
    }
    cairo_translate(cr_, x0, y0);
    // Only the glyphs are squeezed; the background rectangle above already has the squeezed width.
    cairo_scale(cr_, squeeze, 1);
    setColor(cr_, run.color);
    cairo_move_to(cr_, 0, 0);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
    g_object_unref(layout);
    return advance;
}

// --- images -----------------------------------------------------------------

void CairoDevice::drawImage(cairo_surface_t* surface, const Placement& where, const std::optional<PictureKey>& key) {
    const std::optional<cairo_matrix_t> place = imageToDevice(where);
    if (!place) return;
    const Rect& s = where.source;
    cairo_save(cr_);
    useDeviceUnits();
    cairo_transform(cr_, &*place);
    cairo_rectangle(cr_, s.left, s.top, s.right - s.left, s.bottom - s.top);
    cairo_clip(cr_);
    // Bitmaps with more pixels than print needs where they land are drawn
    // from a copy at print resolution (kept under `key` and its size).
    ImageSurface reduced;
    if (key && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
        // Points a source pixel covers on the page, along each of its axes.
        cairo_matrix_t toPage;
        // After cairo_transform, the matrix's column lengths give the page points that one source
        // pixel spans along x and along y.
        cairo_get_matrix(cr_, &toPage);
        const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        const PrintPixels size =
            printReduction(w, h, std::hypot(toPage.xx, toPage.yx), std::hypot(toPage.xy, toPage.yy));
        if (size.width > 0) {
            // The target width goes in the high 32 bits and the height in the low ones, so each
            // reduced size has its own cache entry for the same picture.
            const uint64_t salt = (uint64_t(size.width) << 32) | uint32_t(size.height);
            reduced = pictures_.get(salted(*key, salt),
                                    [&] { return resampled(surface, size); });
            // Scales the smaller copy up to the original's pixel grid: 4000 by 3000 reduced to
            // 1000 by 750 is scaled by 4 on both axes.
            if (reduced) cairo_scale(cr_, double(w) / size.width, double(h) / size.height);
        }
    }
    cairo_set_source_surface(cr_, reduced ? reduced.get() : surface, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

} // namespace vz::engine::render::metafile
