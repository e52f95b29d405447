#include "engine/render/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/ProgramFonts.h"

namespace vz::engine::render {
namespace {

PangoAlignment pangoAlign(TextParagraph::Align a) {
    switch (a) {
    case TextParagraph::Align::Center: return PANGO_ALIGN_CENTER;
    case TextParagraph::Align::Right: return PANGO_ALIGN_RIGHT;
    default: return PANGO_ALIGN_LEFT;
    }
}

guint16 c16(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

// Pango lets one space hang past the edge where it breaks a line; word
// processors let a whole run of spaces hang, so "Name      IP: ..." keeps
// its first word on the line. Where a paragraph has such runs we choose its
// breaks ourselves: a line ends at the last break whose text, less its
// trailing spaces, fits. Those spaces are dropped and the line is ended
// explicitly, which pango keeps. A word wider than a line is left to pango.
// Tabs move with the line's start, so paragraphs with tabs stay pango's.
void hangSpaceRuns(PangoLayout* layout, std::string& text, PangoAttrList* attrs, double firstWidth, double width) {
    if (text.find("  ") == std::string::npos || text.find('\t') != std::string::npos) return;
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, attrs);
    int n = 0;
    const PangoLogAttr* breaks = pango_layout_get_log_attrs_readonly(layout, &n);
    const int chars = n - 1;
    std::vector<int> byteOf;  // char index to byte offset, with the end
    for (const char* p = text.c_str(); byteOf.size() < static_cast<size_t>(chars); p = g_utf8_next_char(p))
        byteOf.push_back(static_cast<int>(p - text.c_str()));
    byteOf.push_back(static_cast<int>(text.size()));
    // Advance widths summed from the start: a cluster's width goes to its first character.
    std::vector<double> before(static_cast<size_t>(chars) + 1, 0);
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_cluster_extents(it, nullptr, &logical);
        const auto at = std::lower_bound(byteOf.begin(), byteOf.end(), pango_layout_iter_get_index(it));
        if (at != byteOf.end() - 1) before[static_cast<size_t>(at - byteOf.begin()) + 1] += logical.width / double(PANGO_SCALE);
    } while (pango_layout_iter_next_cluster(it));
    pango_layout_iter_free(it);
    for (int k = 1; k <= chars; ++k) before[static_cast<size_t>(k)] += before[static_cast<size_t>(k) - 1];

    const auto contentEnd = [&](int start, int end) {
        while (end > start && breaks[end - 1].is_white) --end;
        return end;
    };
    std::vector<int> lineStarts;
    int start = 0, lastFit = 0;
    bool first = true;
    for (int b = 1; b <= chars;) {
        const bool mandatory = b == chars || breaks[b].is_mandatory_break;
        if (!mandatory && !breaks[b].is_line_break) {
            ++b;
            continue;
        }
        const double room = first ? firstWidth : width;
        if (before[static_cast<size_t>(contentEnd(start, b))] - before[static_cast<size_t>(start)] > room + 1e-3 &&
            lastFit > start) {
            lineStarts.push_back(lastFit);
            start = lastFit;
            first = false;
            continue;  // the same break again, on the new line
        }
        if (mandatory) {
            start = b;
            first = false;
        }
        lastFit = b;
        ++b;
    }
    for (auto k = lineStarts.rbegin(); k != lineStarts.rend(); ++k) {
        int end = *k, from = end;
        while (from > 0 && text[static_cast<size_t>(byteOf[static_cast<size_t>(from) - 1])] == ' ') --from;
        const int at = byteOf[static_cast<size_t>(from)], removed = byteOf[static_cast<size_t>(end)] - at;
        text.replace(static_cast<size_t>(at), static_cast<size_t>(removed), "\u2028");
        pango_attr_list_update(attrs, at, removed, 3);
    }
}

// The scripts a drawing's complex-script typeface is for.
bool isComplexScript(gunichar c) {
    switch (g_unichar_get_script(c)) {
    case G_UNICODE_SCRIPT_ARABIC: case G_UNICODE_SCRIPT_HEBREW: case G_UNICODE_SCRIPT_SYRIAC:
    case G_UNICODE_SCRIPT_THAANA: case G_UNICODE_SCRIPT_THAI: case G_UNICODE_SCRIPT_LAO:
    case G_UNICODE_SCRIPT_KHMER: case G_UNICODE_SCRIPT_MYANMAR: case G_UNICODE_SCRIPT_TIBETAN:
    case G_UNICODE_SCRIPT_DEVANAGARI: case G_UNICODE_SCRIPT_BENGALI: case G_UNICODE_SCRIPT_GURMUKHI:
    case G_UNICODE_SCRIPT_GUJARATI: case G_UNICODE_SCRIPT_ORIYA: case G_UNICODE_SCRIPT_TAMIL:
    case G_UNICODE_SCRIPT_TELUGU: case G_UNICODE_SCRIPT_KANNADA: case G_UNICODE_SCRIPT_MALAYALAM:
    case G_UNICODE_SCRIPT_SINHALA:
        return true;
    default:
        return false;
    }
}

// The span's weight and slant in `family` at `size` points; the caller frees it.
PangoFontDescription* spanFont(const TextSpan& span, const std::string& family, double size) {
    PangoFontDescription* fd = pango_font_description_new();
    pango_font_description_set_family(fd, family.c_str());
    pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
    pango_font_description_set_weight(fd, span.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(fd, span.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return fd;
}

// The runs of complex-script text in span text [start, end) of `text` get
// the span's complex-script typeface, at the size that draws its letters as
// large as the drawing's program does.
void addComplexScriptRuns(const std::string& text, guint start, guint end, const TextSpan& span,
                          PangoAttrList* attrs) {
    if (span.complexFont.empty()) return;
    const double size = span.size * span.scale * standInScale(span.complexFont);
    const char* base = text.c_str();
    const char* p = base + start;
    const char* const stop = base + end;
    while (p < stop) {
        const gunichar c = g_utf8_get_char_validated(p, stop - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return;
        if (!isComplexScript(c)) {
            p = g_utf8_next_char(p);
            continue;
        }
        const char* runStart = p;
        // Marks and the other characters of no script of their own stay with the run.
        while (p < stop) {
            const gunichar d = g_utf8_get_char_validated(p, stop - p);
            if (d == static_cast<gunichar>(-1) || d == static_cast<gunichar>(-2)) break;
            if (!isComplexScript(d) && g_unichar_get_script(d) != G_UNICODE_SCRIPT_INHERITED) break;
            p = g_utf8_next_char(p);
        }
        PangoFontDescription* fd = spanFont(span, span.complexFont, size);
        PangoAttribute* a = pango_attr_font_desc_new(fd);
        pango_font_description_free(fd);
        a->start_index = static_cast<guint>(runStart - base);
        a->end_index = static_cast<guint>(p - base);
        pango_attr_list_insert(attrs, a);
    }
}

// Pango shapes what is left of an item again for each line it breaks off,
// so a paragraph that is one long item (a word of thousands of letters in
// one font) takes time quadratic in its length: 20 000 letters took 7 s and
// 50 000 took 42 s. A long paragraph is cut into items of at most a few
// hundred bytes by an attribute that draws nothing different (font fallback
// on, as it is by default); only shaping across the cuts (a kerning pair,
// a ligature) is lost, and no real paragraph is that long.
void boundItems(const std::string& text, PangoAttrList* attrs) {
    constexpr size_t kItemBytes = 512;
    if (text.size() <= 4 * kItemBytes) return;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + kItemBytes);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;  // a whole character
        PangoAttribute* a = pango_attr_fallback_new(TRUE);
        a->start_index = static_cast<guint>(at);
        a->end_index = static_cast<guint>(end);
        pango_attr_list_insert(attrs, a);
        at = end;
    }
}

// One paragraph's spans, broken into lines `width` points wide; a
// paragraph with no room for text is not broken at all.
LayoutPtr layoutParagraph(PangoContext* pango, const TextParagraph& para, double width) {
    std::string text;
    PangoAttrList* attrs = pango_attr_list_new();
    PangoFontDescription* first = nullptr;
    for (const TextSpan& span : para.spans) {
        const guint start = static_cast<guint>(text.size());
        text += span.text;
        const guint end = static_cast<guint>(text.size());
        PangoFontDescription* fd = spanFont(span, span.font, span.size * span.scale);
        if (!first) first = pango_font_description_copy(fd);
        auto add = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        };
        add(pango_attr_font_desc_new(fd));
        pango_font_description_free(fd);
        addComplexScriptRuns(text, start, end, span, attrs);
        add(pango_attr_foreground_new(c16(span.color.r), c16(span.color.g), c16(span.color.b)));
        if (span.color.a < 1) add(pango_attr_foreground_alpha_new(c16(span.color.a)));
        if (span.highlight) add(pango_attr_background_new(c16(span.highlight->r), c16(span.highlight->g), c16(span.highlight->b)));
        if (span.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (span.strikeout) add(pango_attr_strikethrough_new(TRUE));
        if (span.rise != 0) add(pango_attr_rise_new(static_cast<int>(std::lround(span.rise * span.size * PANGO_SCALE))));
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

    LayoutPtr layout(pango_layout_new(pango));
    if (first) {
        pango_layout_set_font_description(layout.get(), first);
        pango_font_description_free(first);
    }
    if (width > 1 && para.align != TextParagraph::Align::Justify) {
        // Pango indents the first line by a positive indent, the others by a negative one.
        const double indent = para.align == TextParagraph::Align::Center ? 0 : para.indent;
        hangSpaceRuns(layout.get(), text, attrs, width - std::max(indent, 0.0), width - std::max(-indent, 0.0));
    }
    boundItems(text, attrs);
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);
    if (width > 1) {
        pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout.get(), pangoAlign(para.align));
        pango_layout_set_justify(layout.get(), para.align == TextParagraph::Align::Justify);
    }
    if (para.indent != 0) pango_layout_set_indent(layout.get(), static_cast<int>(para.indent * PANGO_SCALE));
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
        pango_layout_set_tabs(layout.get(), tabs);
        pango_tab_array_free(tabs);
    }
    return layout;
}

// The stretch of a paragraph whose spans all share one; pango cannot stretch
// glyphs, so the canvas stretches the whole laid-out paragraph.
double widthScaleOf(const TextParagraph& para) {
    if (para.spans.empty()) return 1;
    for (const TextSpan& span : para.spans)
        if (span.widthScale != para.spans.front().widthScale) return 1;
    return para.spans.front().widthScale;
}

// The paragraph as laid out before it is stretched by `scale`: its indent
// and tab stops shrink so that they land where they belong once stretched.
TextParagraph stretched(TextParagraph para, double scale) {
    para.indent /= scale;
    para.tabDistance /= scale;
    for (double& stop : para.tabStops) stop /= scale;
    return para;
}

struct FontDescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

struct FontHash {
    size_t operator()(const FontDescription& d) const { return pango_font_description_hash(d.get()); }
};
struct FontEqual {
    bool operator()(const FontDescription& a, const FontDescription& b) const {
        return pango_font_description_equal(a.get(), b.get());
    }
};

// The ascent of a font, in pango units. Pango measures a sample text each
// time it is asked, and a drawing asks for the same few fonts hundreds of
// times; the answers are kept with the context, until it changes.
int fontAscent(PangoContext* pango, const PangoFontDescription* fd) {
    struct Kept {
        guint serial = 0;
        std::unordered_map<FontDescription, int, FontHash, FontEqual> ascents;
    };
    static const char* const kKey = "vz-font-ascents";
    auto* kept = static_cast<Kept*>(g_object_get_data(G_OBJECT(pango), kKey));
    if (!kept) {
        auto fresh = std::make_unique<Kept>();
        kept = fresh.get();
        g_object_set_data_full(G_OBJECT(pango), kKey, fresh.release(), +[](gpointer p) { delete static_cast<Kept*>(p); });
    }
    if (kept->serial != pango_context_get_serial(pango)) {
        kept->ascents.clear();
        kept->serial = pango_context_get_serial(pango);
    }
    FontDescription key(pango_font_description_copy(fd));
    if (auto it = kept->ascents.find(key); it != kept->ascents.end()) return it->second;
    PangoFontMetrics* m = pango_context_get_metrics(pango, fd, nullptr);
    const int ascent = pango_font_metrics_get_ascent(m);
    pango_font_metrics_unref(m);
    kept->ascents.emplace(std::move(key), ascent);
    return ascent;
}

} // namespace

void prepareTextContext(PangoContext* context) {
    // Before the context's first layout: pango keeps the fonts it has chosen.
    useProgramFonts();
    pango_cairo_context_set_resolution(context, 72.0);
    // One unit is a point: rounding glyph positions to it would shift small text apart.
    pango_context_set_round_glyph_positions(context, FALSE);
    // Unhinted metrics keep text widths independent of any device grid.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, fo);
    cairo_font_options_destroy(fo);
}

std::vector<LaidParagraph> layoutText(PangoContext* pango, const TextBox& box) {
    struct Spacing {
        double top, height, bottom;
        double extra;  // what proportional spacing adds to one line
    };
    std::vector<LaidParagraph> laid;
    std::vector<Spacing> spacing;
    const double innerW = box.width - box.padLeft - box.padRight;
    const double innerH = box.height - box.padTop - box.padBottom;
    double total = 0;
    for (const TextParagraph& para : box.paragraphs) {
        const double width = innerW - para.marginLeft - para.marginRight;
        LaidParagraph& paragraph = laid.emplace_back();
        paragraph.widthScale = widthScaleOf(para);
        paragraph.layout = layoutParagraph(pango, stretched(para, paragraph.widthScale), width / paragraph.widthScale);
        PangoLayout* layout = paragraph.layout.get();
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        const double lw = logical.width / double(PANGO_SCALE) * paragraph.widthScale;
        const double lhgt = logical.height / double(PANGO_SCALE);
        double x = box.padLeft + para.marginLeft;
        if (pango_layout_get_width(layout) < 0) {
            // Without a width pango cannot align: place the line ourselves.
            if (para.align == TextParagraph::Align::Center) x += (width - lw) / 2;
            else if (para.align == TextParagraph::Align::Right) x += width - lw;
        }
        double extra = 0;
        if (const PangoFontDescription* fd = pango_layout_get_font_description(layout))
            extra = 2 * (pango_layout_get_baseline(layout) - fontAscent(pango, fd)) / double(PANGO_SCALE);
        paragraph.x = x;
        spacing.push_back({para.marginTop, lhgt, para.marginBottom, std::max(0.0, extra)});
        total += para.marginTop + lhgt + para.marginBottom;
    }
    // Text taller than its box starts at the top and runs out at the bottom.
    // Spacing separates lines: the block is as tall as its lines less one line's extra.
    if (!spacing.empty()) total -= spacing.back().extra;
    double y = box.padTop;
    if (box.valign == TextBox::VAlign::Middle) y += (innerH - total) / 2;
    else if (box.valign == TextBox::VAlign::Bottom) y += innerH - total;

    for (size_t k = 0; k < laid.size(); ++k) {
        y += spacing[k].top;
        laid[k].y = y;
        y += spacing[k].height + spacing[k].bottom;
    }
    return laid;
}

} // namespace vz::engine::render
