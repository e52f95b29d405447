// Where a text box's paragraphs land: line breaking, the alignment of lines
// pango cannot align, and the box's vertical alignment.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <memory>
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
