#include "engine/render/CairoCanvas.h"
#include "engine/render/Container.h"

#include <cairo-pdf.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>
#include <librsvg/rsvg.h>

#include <dlfcn.h>
#include <emf2svg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vz::engine::render {
namespace {

constexpr double kPi = 3.14159265358979323846;

void applyPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const PathOp& op : path) {
        switch (op.kind) {
        case PathOp::Move: cairo_move_to(cr, op.x, op.y); break;
        case PathOp::Line: cairo_line_to(cr, op.x, op.y); break;
        case PathOp::Curve: cairo_curve_to(cr, op.x1, op.y1, op.x2, op.y2, op.x, op.y); break;
        case PathOp::Close: cairo_close_path(cr); break;
        }
    }
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};

// Decodes through gdk-pixbuf, refusing bitmaps over the pixel limit before
// their pixels are allocated. Metafiles (WMF) are drawn at `vectorSize`
// pixels instead of whatever size they claim.
cairo_surface_t* decodePixbuf(const std::vector<unsigned char>& data, const char* mime, std::pair<int, int> vectorSize = {0, 0}) {
    GdkPixbufLoader* loader = nullptr;
    if (mime) loader = gdk_pixbuf_loader_new_with_mime_type(mime, nullptr);
    if (!loader) loader = gdk_pixbuf_loader_new();
    struct Sizing {
        std::pair<int, int> vector;
        bool tooLarge = false;
    } sizing{vectorSize};
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                         auto* sz = static_cast<Sizing*>(data);
                         if (sz->vector.first > 0) {
                             gdk_pixbuf_loader_set_size(l, sz->vector.first, sz->vector.second);
                         } else if (static_cast<double>(w) * h > kMaxImagePixels || w <= 0 || h <= 0) {
                             sz->tooLarge = true;
                             gdk_pixbuf_loader_set_size(l, 1, 1);
                         }
                     }),
                     &sizing);
    bool ok = gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* pb = ok && !sizing.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb) g_object_ref(pb);
    g_object_unref(loader);
    if (sizing.tooLarge) throw ImageTooLarge("an embedded image is larger than 30 megapixels");
    if (!pb) return nullptr;
    std::unique_ptr<GdkPixbuf, PixbufDeleter> hold(pb);
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    if (gdk_pixbuf_get_bits_per_sample(pb) != 8 || n < 3) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstStride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const guchar* p = src + static_cast<size_t>(y) * stride;
        uint32_t* q = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
        for (int x = 0; x < w; ++x, p += n) {
            const uint32_t a = alpha ? p[3] : 255;
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            q[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

struct PngReader {
    const std::vector<unsigned char>* data;
    size_t pos = 0;
};

cairo_surface_t* decodePng(const std::vector<unsigned char>& data) {
    // The header gives the size: refuse before decoding.
    if (data.size() >= 24) {
        auto be32 = [&](size_t i) {
            return (uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) | (uint32_t(data[i + 2]) << 8) | data[i + 3];
        };
        if (static_cast<double>(be32(16)) * be32(20) > kMaxImagePixels)
            throw ImageTooLarge("an embedded image is larger than 30 megapixels");
    }
    PngReader r{&data};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        +[](void* closure, unsigned char* out, unsigned int length) {
            auto* rd = static_cast<PngReader*>(closure);
            if (rd->pos + length > rd->data->size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, rd->data->data() + rd->pos, length);
            rd->pos += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &r);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

PangoAlignment pangoAlign(TextParagraph::Align a) {
    switch (a) {
    case TextParagraph::Align::Center: return PANGO_ALIGN_CENTER;
    case TextParagraph::Align::Right: return PANGO_ALIGN_RIGHT;
    default: return PANGO_ALIGN_LEFT;
    }
}

// The EMF converter and the SVG renderer are loaded on first use: most
// drawings need neither, and start-up stays short. The converter is kept
// private: its metafile library exports names (wmf_free) that would otherwise
// capture the calls of the WMF loader gdk-pixbuf uses.
struct EmfLibraries {
    int (*emf2svg)(char*, size_t, char**, size_t*, generatorOptions*) = nullptr;
    RsvgHandle* (*newFromData)(const guint8*, gsize, GError**) = nullptr;
    gboolean (*intrinsicSize)(RsvgHandle*, gdouble*, gdouble*) = nullptr;
    gboolean (*renderDocument)(RsvgHandle*, cairo_t*, const RsvgRectangle*, GError**) = nullptr;
    bool ok() const { return emf2svg && newFromData && intrinsicSize && renderDocument; }
};

const EmfLibraries& emfLibraries() {
    static const EmfLibraries libs = [] {
        EmfLibraries l;
        if (void* emf = ::dlopen("libemf2svg.so.1", RTLD_LAZY | RTLD_LOCAL))
            l.emf2svg = reinterpret_cast<decltype(l.emf2svg)>(::dlsym(emf, "emf2svg"));
        if (void* svg = ::dlopen("librsvg-2.so.2", RTLD_LAZY | RTLD_LOCAL)) {
            l.newFromData = reinterpret_cast<decltype(l.newFromData)>(::dlsym(svg, "rsvg_handle_new_from_data"));
            l.intrinsicSize = reinterpret_cast<decltype(l.intrinsicSize)>(::dlsym(svg, "rsvg_handle_get_intrinsic_size_in_pixels"));
            l.renderDocument = reinterpret_cast<decltype(l.renderDocument)>(::dlsym(svg, "rsvg_handle_render_document"));
        }
        return l;
    }();
    return libs;
}

// EMF: converted to SVG, which librsvg draws as vectors (text stays text).
bool drawEmf(cairo_t* cr, const Image& img) {
    const EmfLibraries& lib = emfLibraries();
    if (!lib.ok()) return false;
    generatorOptions options{};
    char ns[] = "";
    options.nameSpace = ns;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = img.width;
    options.imgHeight = img.height;
    char* svg = nullptr;
    size_t svgLength = 0;
    std::vector<char> copy(img.data.begin(), img.data.end());
    lib.emf2svg(copy.data(), copy.size(), &svg, &svgLength, &options);
    if (!svg) return false;
    std::unique_ptr<char, decltype(&std::free)> hold(svg, &std::free);
    if (svgLength == 0) return false;
    // The converter places clip paths in the wrong coordinate space, which
    // hides whole pictures: draw unclipped.
    std::string text(svg, svgLength);
    for (size_t at = 0; (at = text.find(" clip-path=\"", at)) != std::string::npos;) {
        const size_t end = text.find('"', at + 12);
        if (end == std::string::npos) break;
        text.erase(at, end + 1 - at);
    }
    GError* error = nullptr;
    RsvgHandle* handle = lib.newFromData(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return false;
    }
    // The metafile is stretched to its frame, as Visio does, whatever its own proportions.
    double w = 0, h = 0;
    cairo_save(cr);
    if (lib.intrinsicSize(handle, &w, &h) && w > 0 && h > 0) {
        cairo_scale(cr, img.width / w, img.height / h);
    } else {
        w = img.width;
        h = img.height;
    }
    RsvgRectangle viewport{0, 0, w, h};
    const bool ok = lib.renderDocument(handle, cr, &viewport, &error);
    cairo_restore(cr);
    if (error) g_error_free(error);
    g_object_unref(handle);
    return ok;
}

guint16 c16(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

} // namespace

CairoCanvas::CairoCanvas(cairo_surface_t* pdfSurface)
    : surface_(cairo_surface_reference(pdfSurface)), cr_(cairo_create(pdfSurface)) {
    pango_ = pango_cairo_create_context(cr_);
    pango_cairo_context_set_resolution(pango_, 72.0);
    // One unit is a point: rounding glyph positions to it would shift small text apart.
    pango_context_set_round_glyph_positions(pango_, FALSE);
    // Unhinted metrics keep text widths independent of any device grid.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_, fo);
    cairo_font_options_destroy(fo);
}

CairoCanvas::~CairoCanvas() {
    g_object_unref(pango_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void CairoCanvas::beginPage(const PageInfo& page) {
    ++pageNumber_;
    cairo_pdf_surface_set_size(surface_, page.width, page.height);
    if (!page.name.empty()) {
        const std::string link = "page=" + std::to_string(pageNumber_);
        cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, page.name.c_str(), link.c_str(),
                                      static_cast<cairo_pdf_outline_flags_t>(0));
    }
    cairo_save(cr_);
}

void CairoCanvas::endPage() {
    cairo_restore(cr_);
    cairo_show_page(cr_);
}

void CairoCanvas::setSource(const Fill& fill) {
    if (fill.kind == Fill::Kind::Solid || fill.kind == Fill::Kind::Hatch || fill.stops.empty()) {
        setColor(cr_, fill.color);
        return;
    }
    double x0, y0, x1, y1;
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    const double w = x1 - x0, h = y1 - y0, mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    cairo_pattern_t* pat = nullptr;
    std::vector<GradientStop> stops = fill.stops;
    const bool twoStops = stops.size() == 2 && stops[0].offset == 0 && stops[1].offset == 1;
    if (fill.kind == Fill::Kind::Linear || fill.kind == Fill::Kind::Axial) {
        // Angle 0 runs top to bottom; angles turn counter-clockwise on the page.
        const double a = fill.angleDeg * kPi / 180.0, dx = std::sin(a), dy = std::cos(a);
        double lo = 1e300, hi = -1e300;
        for (double cx : {x0, x1})
            for (double cy : {y0, y1}) {
                const double t = (cx - mx) * dx + (cy - my) * dy;
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
        pat = cairo_pattern_create_linear(mx + dx * lo, my + dy * lo, mx + dx * hi, my + dy * hi);
        if (fill.kind == Fill::Kind::Axial && twoStops) {
            const double b = fill.border / 2;
            stops = {{b, fill.stops[0].color}, {0.5, fill.stops[1].color}, {1 - b, fill.stops[0].color}};
        } else if (twoStops) {
            stops[0].offset = fill.border;
        }
    } else {
        const double cx = x0 + fill.cx * w, cy = y0 + fill.cy * h;
        double r = 0;
        for (double px : {x0, x1})
            for (double py : {y0, y1}) r = std::max(r, std::hypot(px - cx, py - cy));
        pat = cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::max(r, 1e-3));
        if (twoStops) {
            // The start colour is outside, the end colour at the centre.
            stops = {{0, fill.stops[1].color}, {1 - fill.border, fill.stops[0].color}, {1, fill.stops[0].color}};
        }
    }
    for (const GradientStop& s : stops)
        cairo_pattern_add_color_stop_rgba(pat, std::clamp(s.offset, 0.0, 1.0), s.color.r, s.color.g, s.color.b, s.color.a);
    cairo_set_source(cr_, pat);
    cairo_pattern_destroy(pat);
}

void CairoCanvas::strokeParams(const Stroke& s) {
    cairo_set_line_width(cr_, std::max(s.width, 0.25));
    cairo_set_line_cap(cr_, s.cap == Stroke::Cap::Round    ? CAIRO_LINE_CAP_ROUND
                            : s.cap == Stroke::Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, s.join == Stroke::Join::Round   ? CAIRO_LINE_JOIN_ROUND
                             : s.join == Stroke::Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
    if (s.dashes.empty()) cairo_set_dash(cr_, nullptr, 0, 0);
    else cairo_set_dash(cr_, s.dashes.data(), static_cast<int>(s.dashes.size()), 0);
}

void CairoCanvas::hatch(const Fill& fill) {
    double x0, y0, x1, y1;
    cairo_save(cr_);
    cairo_clip_preserve(cr_);
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    cairo_new_path(cr_);
    const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    const double r = std::hypot(x1 - x0, y1 - y0) / 2 + 1;
    const double step = std::max(fill.hatchDistance, r / 2000);
    setColor(cr_, fill.hatchColor);
    cairo_set_line_width(cr_, 0.25);  // hatching is drawn in hairlines
    cairo_set_dash(cr_, nullptr, 0, 0);
    for (int k = 0; k < fill.hatchLines; ++k) {
        const double a = (fill.hatchAngleDeg + (k == 1 ? 90 : k == 2 ? 45 : 0)) * kPi / 180.0;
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
    cairo_set_fill_rule(cr_, shape.fill.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (shape.shadow.visible) {
        cairo_save(cr_);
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
    applyPath(cr_, shape.path);
    if (fills) {
        if (shape.fill.kind == Fill::Kind::Hatch) {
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
    cairo_new_path(cr_);
}

void CairoCanvas::frame(const Image& img) {
    // What cannot be decoded still shows where it sits.
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, 0.5, 0.5, 0.5);
    cairo_set_line_width(cr_, 0.5);
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_rectangle(cr_, 0, 0, img.width, img.height);
    cairo_move_to(cr_, 0, 0);
    cairo_line_to(cr_, img.width, img.height);
    cairo_move_to(cr_, img.width, 0);
    cairo_line_to(cr_, 0, img.height);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

void CairoCanvas::drawImage(const Image& original) {
    if (!(original.width > 0) || !(original.height > 0)) return;
    // An embedded object is shown by the picture it keeps for display.
    Image presented;
    if (original.mimeType == "object/ole") {
        OlePicture pic = olePresentation(original.data);
        if (!pic.mimeType.empty()) {
            presented = original;
            presented.mimeType = std::move(pic.mimeType);
            presented.data = std::move(pic.data);
        }
    }
    const Image& img = presented.mimeType.empty() ? original : presented;
    cairo_surface_t* s = nullptr;
    if (!img.data.empty()) {
        const std::string& m = img.mimeType;
        if (m == "image/png") s = decodePng(img.data);
        else if (m == "image/bmp" || m == "image/jpeg" || m == "image/gif" || m == "image/tiff")
            s = decodePixbuf(img.data, m.c_str());
        else if (m == "image/wmf" || m == "image/x-wmf") {
            // Rasterised at 150 dpi of its frame, at most 2000 pixels a side.
            const double scale = std::min(150.0 / 72, 2000 / std::max(img.width, img.height));
            s = decodePixbuf(img.data, "image/x-wmf",
                             {std::max(1, int(img.width * scale)), std::max(1, int(img.height * scale))});
        }
        if (!s && (m == "image/png")) s = decodePixbuf(img.data, nullptr);
    }
    cairo_save(cr_);
    cairo_translate(cr_, img.x + img.width / 2, img.y + img.height / 2);
    cairo_rotate(cr_, img.rotationDeg * kPi / 180.0);
    cairo_translate(cr_, -img.width / 2, -img.height / 2);
    const bool emf = img.mimeType == "image/emf" || img.mimeType == "image/x-emf";
    if (!s && emf && !img.data.empty() && drawEmf(cr_, img)) {
        // drawn as vectors
    } else if (!s) {
        frame(img);
    } else {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        cairo_rectangle(cr_, 0, 0, img.width, img.height);
        cairo_clip(cr_);
        cairo_scale(cr_, img.width / std::max(w, 1), img.height / std::max(h, 1));
        cairo_set_source_surface(cr_, s, 0, 0);
        cairo_paint(cr_);
        cairo_surface_destroy(s);
    }
    cairo_restore(cr_);
}

void CairoCanvas::drawText(const TextBox& box) {
    struct Laid {
        PangoLayout* layout;
        double x, width, top, height, bottom;
        double extra;  // what proportional spacing adds to one line
    };
    std::vector<Laid> laid;
    const double innerW = box.width - box.padLeft - box.padRight;
    const double innerH = box.height - box.padTop - box.padBottom;
    double total = 0;
    for (const TextParagraph& para : box.paragraphs) {
        std::string text;
        PangoAttrList* attrs = pango_attr_list_new();
        PangoFontDescription* first = nullptr;
        for (const TextSpan& span : para.spans) {
            const guint start = static_cast<guint>(text.size());
            text += span.text;
            const guint end = static_cast<guint>(text.size());
            PangoFontDescription* fd = pango_font_description_new();
            pango_font_description_set_family(fd, span.font.c_str());
            pango_font_description_set_absolute_size(fd, span.size * PANGO_SCALE);
            pango_font_description_set_weight(fd, span.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
            pango_font_description_set_style(fd, span.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
            if (!first) first = pango_font_description_copy(fd);
            auto add = [&](PangoAttribute* a) {
                a->start_index = start;
                a->end_index = end;
                pango_attr_list_insert(attrs, a);
            };
            add(pango_attr_font_desc_new(fd));
            pango_font_description_free(fd);
            add(pango_attr_foreground_new(c16(span.color.r), c16(span.color.g), c16(span.color.b)));
            if (span.color.a < 1) add(pango_attr_foreground_alpha_new(c16(span.color.a)));
            if (span.highlight) add(pango_attr_background_new(c16(span.highlight->r), c16(span.highlight->g), c16(span.highlight->b)));
            if (span.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            if (span.strikeout) add(pango_attr_strikethrough_new(TRUE));
        }
        // Words broken for lack of room get no hyphen.
        PangoAttribute* hy = pango_attr_insert_hyphens_new(FALSE);
        hy->start_index = 0;
        hy->end_index = G_MAXUINT;
        pango_attr_list_insert(attrs, hy);
        // Proportional spacing scales the font's own line height; exact spacing is a pitch.
        PangoAttribute* lh = para.lineHeightPoints > 0
                                 ? pango_attr_line_height_new_absolute(static_cast<int>(para.lineHeightPoints * PANGO_SCALE))
                                 : pango_attr_line_height_new(para.lineHeight);
        lh->start_index = 0;
        lh->end_index = G_MAXUINT;
        pango_attr_list_insert(attrs, lh);

        PangoLayout* layout = pango_layout_new(pango_);
        if (first) {
            pango_layout_set_font_description(layout, first);
            pango_font_description_free(first);
        }
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
        const double width = innerW - para.marginLeft - para.marginRight;
        // A box with no room for text does not wrap it.
        const bool wraps = width > 1;
        if (wraps) {
            pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_alignment(layout, pangoAlign(para.align));
            pango_layout_set_justify(layout, para.align == TextParagraph::Align::Justify);
        }
        if (para.indent != 0) pango_layout_set_indent(layout, static_cast<int>(para.indent * PANGO_SCALE));
        // Tabs: the explicit stops, then the default distance onwards.
        if (text.find('\t') != std::string::npos) {
            std::vector<double> stops = para.tabStops;
            const double step = para.tabDistance > 1 ? para.tabDistance : 36;
            const double last = stops.empty() ? 0 : stops.back();
            for (double t = step; stops.size() < 64; t += step)
                if (t > last + 0.01) stops.push_back(t);
            PangoTabArray* tabs = pango_tab_array_new(static_cast<int>(stops.size()), TRUE);
            for (size_t k = 0; k < stops.size(); ++k)
                pango_tab_array_set_tab(tabs, static_cast<int>(k), PANGO_TAB_LEFT, static_cast<int>(std::lround(stops[k])));
            pango_layout_set_tabs(layout, tabs);
            pango_tab_array_free(tabs);
        }
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        const double lw = logical.width / double(PANGO_SCALE), lhgt = logical.height / double(PANGO_SCALE);
        double x = box.padLeft + para.marginLeft;
        if (!wraps) {
            // Without a width pango cannot align: place the line ourselves.
            if (para.align == TextParagraph::Align::Center) x += (width - lw) / 2;
            else if (para.align == TextParagraph::Align::Right) x += width - lw;
        }
        double extra = 0;
        if (const PangoFontDescription* fd = pango_layout_get_font_description(layout)) {
            PangoFontMetrics* m = pango_context_get_metrics(pango_, fd, nullptr);
            extra = 2 * (pango_layout_get_baseline(layout) - pango_font_metrics_get_ascent(m)) / double(PANGO_SCALE);
            pango_font_metrics_unref(m);
        }
        laid.push_back({layout, x, lw, para.marginTop, lhgt, para.marginBottom, std::max(0.0, extra)});
        total += para.marginTop + lhgt + para.marginBottom;
    }
    // Text taller than its box starts at the top and runs out at the bottom.
    // Spacing separates lines: the block is as tall as its lines less one line's extra.
    if (!laid.empty()) total -= laid.back().extra;
    double y = box.padTop;
    if (box.valign == TextBox::VAlign::Middle) y += (innerH - total) / 2;
    else if (box.valign == TextBox::VAlign::Bottom) y += innerH - total;

    cairo_save(cr_);
    cairo_translate(cr_, box.x + box.width / 2, box.y + box.height / 2);
    cairo_rotate(cr_, box.rotationDeg * kPi / 180.0);
    cairo_translate(cr_, -box.width / 2, -box.height / 2);
    for (Laid& l : laid) {
        y += l.top;
        cairo_move_to(cr_, l.x, y);
        pango_cairo_show_layout(cr_, l.layout);
        y += l.height + l.bottom;
        g_object_unref(l.layout);
    }
    cairo_restore(cr_);
}

} // namespace vz::engine::render
