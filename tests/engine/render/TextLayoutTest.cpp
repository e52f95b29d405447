// Where a text box's paragraphs land: line breaking, the alignment of lines
// pango cannot align, and the box's vertical alignment.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/TextLayout.h"

namespace vz::engine::render {
namespace {

struct TextContext {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10), &cairo_surface_destroy};
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr{cairo_create(surface.get()), &cairo_destroy};
    std::unique_ptr<PangoContext, decltype(&g_object_unref)> pango{pango_cairo_create_context(cr.get()), &g_object_unref};
    TextContext() { prepareTextContext(pango.get()); }
};

TextBox box(double width, TextParagraph::Align align, const std::string& text) {
    TextBox b;
    b.width = width;
    b.height = 200;
    b.padLeft = 3;
    b.padRight = 5;
    b.padTop = 7;
    b.padBottom = 11;
    TextParagraph para;
    para.align = align;
    para.marginTop = 2;
    TextSpan span;
    span.text = text;
    para.spans.push_back(span);
    b.paragraphs.push_back(para);
    return b;
}

double widthOf(const LaidParagraph& p) {
    PangoRectangle logical;
    pango_layout_get_extents(p.layout.get(), nullptr, &logical);
    return logical.width / double(PANGO_SCALE);
}

TEST(TextLayout, LinesBreakWithinTheBoxUnlessThereIsNoRoom) {
    TextContext ctx;
    const std::string words = "several words that cannot fit on one line of a narrow box";
    struct Row {
        const char* name;
        double width;
        bool broken;
    } rows[] = {{"a narrow box breaks its text", 60, true},
                {"a box without room keeps one line", 8.5, false},
                {"a wide box keeps one line", 2000, false}};
    for (const Row& row : rows) {
        const auto laid = layoutText(ctx.pango.get(), box(row.width, TextParagraph::Align::Left, words));
        ASSERT_EQ(laid.size(), 1u) << row.name;
        EXPECT_EQ(pango_layout_get_line_count(laid[0].layout.get()) > 1, row.broken) << row.name;
    }
}

TEST(TextLayout, UnbrokenLinesAreAlignedOnTheirPosition) {
    // No room between the paddings: the line is placed by hand about its position.
    TextContext ctx;
    const double left = 3, right = 8.5 - 5;  // inner edges of a box 8.5 wide
    const auto centred = layoutText(ctx.pango.get(), box(8.5, TextParagraph::Align::Center, "centred"));
    EXPECT_NEAR(centred[0].x + widthOf(centred[0]) / 2, (left + right) / 2, 1e-6);
    const auto flushRight = layoutText(ctx.pango.get(), box(8.5, TextParagraph::Align::Right, "right"));
    EXPECT_NEAR(flushRight[0].x + widthOf(flushRight[0]), right, 1e-6);
    const auto flushLeft = layoutText(ctx.pango.get(), box(8.5, TextParagraph::Align::Left, "left"));
    EXPECT_DOUBLE_EQ(flushLeft[0].x, left);
}

TEST(TextLayout, VerticalAlignmentPlacesTheBlockInTheBox) {
    TextContext ctx;
    auto topOf = [&](TextBox::VAlign v) {
        TextBox b = box(100, TextParagraph::Align::Left, "two\u2028lines");
        b.valign = v;
        return layoutText(ctx.pango.get(), b).at(0).y;
    };
    const double top = topOf(TextBox::VAlign::Top), middle = topOf(TextBox::VAlign::Middle),
                 bottom = topOf(TextBox::VAlign::Bottom);
    EXPECT_DOUBLE_EQ(top, 7 + 2);  // padding, then the paragraph's margin
    EXPECT_GT(bottom, top + 100);
    EXPECT_NEAR(middle - top, (bottom - top) / 2, 1e-6);
}

TEST(TextLayout, EachFontSpacesItsLinesByItsOwnMetricsInASharedContext) {
    // Proportional spacing adds to each line what the font's own ascent leaves
    // of the line's height, so a font measured earlier must not stand in for another.
    auto topOf = [](TextContext& ctx, double size) {
        TextBox b = box(100, TextParagraph::Align::Left, "two\u2028lines");
        b.valign = TextBox::VAlign::Middle;
        b.paragraphs[0].lineHeight = 2;
        b.paragraphs[0].spans[0].size = size;
        return layoutText(ctx.pango.get(), b).at(0).y;
    };
    TextContext shared;
    topOf(shared, 10);
    const double large = topOf(shared, 30);
    TextContext fresh;
    EXPECT_DOUBLE_EQ(large, topOf(fresh, 30));
}

// The text of each line of a laid-out paragraph.
std::vector<std::string> lines(const LaidParagraph& p) {
    std::vector<std::string> out;
    const char* text = pango_layout_get_text(p.layout.get());
    for (GSList* l = pango_layout_get_lines_readonly(p.layout.get()); l; l = l->next) {
        const PangoLayoutLine* line = static_cast<const PangoLayoutLine*>(l->data);
        out.emplace_back(text + line->start_index, static_cast<size_t>(line->length));
    }
    return out;
}

TEST(TextLayout, RunsOfSpacesHangPastTheEdgeWhereALineBreaks) {
    TextContext ctx;
    // Room for "Windows 11(PC)" and a space or two, not for the run of spaces after it.
    const double fits = widthOf(layoutText(ctx.pango.get(), box(1000, TextParagraph::Align::Left, "Windows 11(PC)")).at(0));
    const std::string spaced = "Windows 11(PC)" + std::string(30, ' ') + "IP: 10.0.0.1";
    struct Row {
        const char* name;
        TextParagraph::Align align;
        std::string text;
        std::vector<std::string> expected;
    } rows[] = {
        {"the run hangs and the next line starts with the next word", TextParagraph::Align::Left, spaced,
         {"Windows 11(PC)\u2028", "IP: 10.0.0.1"}},
        {"likewise when centred", TextParagraph::Align::Center, spaced, {"Windows 11(PC)\u2028", "IP: 10.0.0.1"}},
        {"spaces inside a line stay", TextParagraph::Align::Left, "a  b", {"a  b"}},
        {"a forced break still breaks", TextParagraph::Align::Left, "a  b\u2028c", {"a  b\u2028", "c"}},
    };
    for (const Row& row : rows) {
        TextBox b = box(fits + 3 + 5 + 4, row.align, row.text);  // the paddings, then 4 pt to spare
        const auto laid = layoutText(ctx.pango.get(), b);
        EXPECT_EQ(lines(laid.at(0)), row.expected) << row.name;
        // A centred line is centred on its words, not on the spaces left at its end.
        if (row.align == TextParagraph::Align::Center) {
            PangoLayoutIter* it = pango_layout_get_iter(laid[0].layout.get());
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            pango_layout_iter_free(it);
            EXPECT_NEAR((logical.x + logical.width / 2.0) / PANGO_SCALE, (fits + 4) / 2, 0.5) << row.name;
        }
    }
}

TEST(TextLayout, ComplexScriptRunsTakeTheComplexTypefaceAtTheSizeOfItsLetters) {
    // Arial for Latin and Cordia New for complex scripts, as a Thai drawing
    // names them: the Thai run is drawn by Cordia New's stand-in, small enough
    // to give Cordia New's widths (0.61 of Loma's, measured against the
    // drawing program's PDF); the span's Latin text keeps its typeface.
    TextContext ctx;
    const auto width = [&](const std::string& text, const std::string& complexFont) {
        TextBox b = box(2000, TextParagraph::Align::Left, text);
        b.paragraphs[0].spans[0].size = 18;
        b.paragraphs[0].spans[0].complexFont = complexFont;
        return widthOf(layoutText(ctx.pango.get(), b)[0]);
    };
    const std::string thai = "\u0E16\u0E48\u0E32\u0E22\u0E20\u0E32\u0E1E";  // "take a photo"
    EXPECT_NEAR(width(thai, "Cordia New") / width(thai, ""), 0.62, 0.02);
    EXPECT_NEAR(width("Photo " + thai, "Cordia New") - width(thai, "Cordia New"), width("Photo ", ""), 0.01);
    EXPECT_DOUBLE_EQ(width("Photo", "Cordia New"), width("Photo", ""));
}

TEST(TextLayout, StretchedTextBreaksWhereItFillsTheBox) {
    TextContext ctx;
    const std::string words = "two words";
    const double fits = widthOf(layoutText(ctx.pango.get(), box(1000, TextParagraph::Align::Left, words)).at(0));
    for (double stretch : {1.0, 1.2}) {
        TextBox b = box(fits * 1.1 + 3 + 5, TextParagraph::Align::Left, words);  // 10 % to spare
        b.paragraphs[0].spans[0].widthScale = stretch;
        const auto laid = layoutText(ctx.pango.get(), b);
        EXPECT_DOUBLE_EQ(laid.at(0).widthScale, stretch);
        EXPECT_EQ(pango_layout_get_line_count(laid[0].layout.get()), stretch > 1.1 ? 2 : 1) << stretch;
    }
}

TEST(TextLayout, SubscriptsSitLowerAndSuperscriptsHigherInSmallerType) {
    TextContext ctx;
    // "H" then "22" set as given; the ink of each run against the "H".
    auto inkOf = [&](double rise, double scale) {
        TextBox b = box(200, TextParagraph::Align::Left, "H");
        TextSpan script = b.paragraphs[0].spans[0];
        script.text = "22";
        script.rise = rise;
        script.scale = scale;
        b.paragraphs[0].spans.push_back(script);
        const auto laid = layoutText(ctx.pango.get(), b);
        PangoLayoutIter* it = pango_layout_get_iter(laid.at(0).layout.get());
        std::vector<PangoRectangle> runs;
        do {
            if (!pango_layout_iter_get_run_readonly(it)) continue;
            PangoRectangle ink;
            pango_layout_iter_get_run_extents(it, &ink, nullptr);
            runs.push_back(ink);
        } while (pango_layout_iter_next_run(it));
        pango_layout_iter_free(it);
        return runs;
    };
    const auto plain = inkOf(0, 1), sub = inkOf(-0.33, 0.58), super = inkOf(0.33, 0.58);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(sub.size(), 2u);
    ASSERT_EQ(super.size(), 2u);
    const auto bottom = [](const PangoRectangle& r) { return r.y + r.height; };
    EXPECT_EQ(bottom(plain[1]), bottom(plain[0]));  // digits and capitals stand on the baseline
    EXPECT_GT(bottom(sub[1]), bottom(sub[0]));
    EXPECT_LT(super[1].y, super[0].y);
    EXPECT_LT(sub[1].width, plain[1].width * 0.7);
    EXPECT_LT(super[1].height, plain[1].height * 0.7);
}

} // namespace
} // namespace vz::engine::render
