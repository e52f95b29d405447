// The painter's decoding of librevenge calls, checked on a recording canvas.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/Painter.h"
#include "tests/engine/render/RecordingCanvas.h"

namespace vz::engine::render {
namespace {

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;
using testing::RecordingCanvas;

RVNGPropertyList element(const char* action, double x, double y) {
    RVNGPropertyList e;
    e.insert("librevenge:path-action", action);
    e.insert("svg:x", x);
    e.insert("svg:y", y);
    return e;
}

RVNGPropertyList pathCall(std::vector<RVNGPropertyList> elements) {
    RVNGPropertyListVector d;
    for (const RVNGPropertyList& e : elements) d.append(e);
    RVNGPropertyList p;
    p.insert("svg:d", d);
    return p;
}

RVNGPropertyList square() {
    return pathCall({element("M", 1, 1), element("L", 2, 1), element("L", 2, 2), element("L", 1, 2), element("Z", 0, 0)});
}

RVNGPropertyList line(double x0, double y0, double x1, double y1) {
    return pathCall({element("M", x0, y0), element("L", x1, y1)});
}

struct PageBuilder {
    RecordedPage page;
    PageBuilder& call(Call::Kind k, const RVNGPropertyList& p = {}, const std::string& text = {}) {
        page.calls.push_back(Call{k, p, text});
        return *this;
    }
    RecordingCanvas paint() const {
        RecordingCanvas canvas;
        Painter painter(canvas);
        painter.paint(page, PageInfo{});
        return canvas;
    }
};

TEST(PainterPaths, DecodesEveryCommandInPoints) {
    RVNGPropertyList q = element("Q", 2, 0);
    q.insert("svg:x1", 1.0);
    q.insert("svg:y1", 1.0);
    RVNGPropertyList c = element("C", 3, 0);
    c.insert("svg:x1", 2.0);
    c.insert("svg:y1", 1.0);
    c.insert("svg:x2", 3.0);
    c.insert("svg:y2", 1.0);
    RVNGPropertyList a = element("A", 4, 0);
    a.insert("svg:rx", 0.5);
    a.insert("svg:ry", 0.5);
    RVNGPropertyList style;
    style.insert("draw:stroke", "solid");
    auto canvas = PageBuilder{}
                      .call(Call::SetStyle, style)
                      .call(Call::DrawPath, pathCall({element("M", 0, 0), element("L", 1, 0), q, c, a, element("Z", 0, 0)}))
                      .paint();
    ASSERT_EQ(canvas.shapes.size(), 1u);
    const Path& p = canvas.shapes[0].path;
    ASSERT_GE(p.size(), 6u);
    EXPECT_EQ(p[0].kind, PathOp::Move);
    EXPECT_EQ(p[1].kind, PathOp::Line);
    EXPECT_DOUBLE_EQ(p[1].x, 72.0);  // inches become points
    // The quadratic becomes a cubic with control points 2/3 of the way to its control point.
    EXPECT_EQ(p[2].kind, PathOp::Curve);
    EXPECT_NEAR(p[2].x1, 72 + 2.0 / 3 * 0, 1e-9);
    EXPECT_NEAR(p[2].y1, 2.0 / 3 * 72, 1e-9);
    EXPECT_DOUBLE_EQ(p[2].x, 144.0);
    EXPECT_EQ(p[3].kind, PathOp::Curve);
    EXPECT_DOUBLE_EQ(p[3].x2, 216.0);
    EXPECT_EQ(p.back().kind, PathOp::Close);
    EXPECT_DOUBLE_EQ(p[p.size() - 2].x, 288.0);  // the arc ends where asked
}

TEST(PainterPaths, ArcWithoutSweepFlagTurnsThePositiveWay) {
    // From (0,0) to (2,0) with radius 1: sweep 1 turns clockwise on the page (y down),
    // so the arc rises (y below 0); sweep 0 drops.
    auto arcPath = [](const char* sweep) {
        RVNGPropertyList a = element("A", 2, 0);
        a.insert("svg:rx", 1.0);
        a.insert("svg:ry", 1.0);
        if (sweep) a.insert("librevenge:sweep", sweep);
        RVNGPropertyList style;
        style.insert("draw:stroke", "solid");
        auto canvas = PageBuilder{}.call(Call::SetStyle, style).call(Call::DrawPath, pathCall({element("M", 0, 0), a})).paint();
        double maxY = -1e9, minY = 1e9;
        for (const PathOp& op : canvas.shapes.at(0).path) {
            maxY = std::max(maxY, op.y);
            minY = std::min(minY, op.y);
        }
        return minY < -36 ? 1 : maxY > 36 ? 0 : -1;
    };
    EXPECT_EQ(arcPath(nullptr), 1);
    EXPECT_EQ(arcPath("true"), 1);
    EXPECT_EQ(arcPath("1"), 1);
    EXPECT_EQ(arcPath("false"), 0);
    EXPECT_EQ(arcPath("0"), 0);
}

TEST(PainterStyles, FillFamilies) {
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, const char*>> props;
        Fill::Kind kind;
    } rows[] = {
        {"none", {{"draw:fill", "none"}}, Fill::Kind::None},
        {"solid", {{"draw:fill", "solid"}, {"draw:fill-color", "#ff0000"}}, Fill::Kind::Solid},
        {"linear", {{"draw:fill", "gradient"}, {"draw:style", "linear"}}, Fill::Kind::Linear},
        {"axial", {{"draw:fill", "gradient"}, {"draw:style", "axial"}}, Fill::Kind::Axial},
        {"radial", {{"draw:fill", "gradient"}, {"draw:style", "radial"}}, Fill::Kind::Radial},
        {"hatch", {{"draw:fill", "hatch"}, {"draw:style", "double"}}, Fill::Kind::Hatch},
    };
    for (const Row& row : rows) {
        RVNGPropertyList p;
        for (auto& [k, v] : row.props) p.insert(k, v);
        p.insert("draw:opacity", 0.5, librevenge::RVNG_PERCENT);
        p.insert("svg:fill-rule", "evenodd");
        const DecodedStyle s = decodeStyle(p);
        EXPECT_EQ(s.fill.kind, row.kind) << row.name;
        EXPECT_TRUE(s.fill.evenOdd) << row.name;
        EXPECT_DOUBLE_EQ(s.fill.color.a, 0.5) << row.name;
    }
    RVNGPropertyList g;
    g.insert("draw:fill", "gradient");
    g.insert("draw:style", "radial");
    g.insert("draw:start-color", "#000000");
    g.insert("draw:end-color", "#ffffff");
    g.insert("librevenge:end-opacity", 0.25, librevenge::RVNG_PERCENT);
    g.insert("svg:cx", 0.2, librevenge::RVNG_PERCENT);
    g.insert("draw:angle", 90);
    const DecodedStyle s = decodeStyle(g);
    ASSERT_EQ(s.fill.stops.size(), 2u);
    EXPECT_EQ(s.fill.stops[0].color, (Color{0, 0, 0, 1}));
    EXPECT_EQ(s.fill.stops[1].color, (Color{1, 1, 1, 0.25}));
    EXPECT_DOUBLE_EQ(s.fill.cx, 0.2);
    EXPECT_DOUBLE_EQ(s.fill.angleDeg, 90);

    RVNGPropertyList h;
    h.insert("draw:fill", "hatch");
    h.insert("draw:color", "#008000");
    h.insert("draw:distance", 0.1);
    h.insert("draw:rotation", 45);
    h.insert("draw:fill-hatch-solid", true);
    const DecodedStyle hs = decodeStyle(h);
    EXPECT_NEAR(hs.fill.hatchDistance, 7.2, 1e-9);
    EXPECT_DOUBLE_EQ(hs.fill.hatchAngleDeg, 45);
    EXPECT_TRUE(hs.fill.hatchOverColor);
    EXPECT_NEAR(hs.fill.hatchColor.g, 128 / 255.0, 1e-9);
}

TEST(PainterStyles, LinesWithDashesRelativeToTheirWidth) {
    RVNGPropertyList p;
    p.insert("draw:stroke", "dash");
    p.insert("svg:stroke-width", 4.0, librevenge::RVNG_POINT);
    p.insert("svg:stroke-color", "#0000ff");
    p.insert("svg:stroke-opacity", 0.75, librevenge::RVNG_PERCENT);
    p.insert("svg:stroke-linecap", "round");
    p.insert("svg:stroke-linejoin", "bevel");
    p.insert("draw:dots1", 1);
    p.insert("draw:dots1-length", 2.0, librevenge::RVNG_PERCENT);
    p.insert("draw:dots2", 1);
    p.insert("draw:dots2-length", 0.5, librevenge::RVNG_PERCENT);
    p.insert("draw:distance", 1.5, librevenge::RVNG_PERCENT);
    const DecodedStyle s = decodeStyle(p);
    EXPECT_TRUE(s.stroke.visible);
    EXPECT_DOUBLE_EQ(s.stroke.width, 4);
    EXPECT_EQ(s.stroke.color, (Color{0, 0, 1, 0.75}));
    EXPECT_EQ(s.stroke.cap, Stroke::Cap::Round);
    EXPECT_EQ(s.stroke.join, Stroke::Join::Bevel);
    EXPECT_EQ(s.stroke.dashes, (std::vector<double>{8, 6, 2, 6}));

    RVNGPropertyList none;
    none.insert("draw:stroke", "none");
    EXPECT_FALSE(decodeStyle(none).stroke.visible);
}

TEST(PainterStyles, ShadowColourOpacityAndOffset) {
    RVNGPropertyList p;
    p.insert("draw:shadow", "visible");
    p.insert("draw:shadow-color", "#808080");
    p.insert("draw:shadow-opacity", 0.5, librevenge::RVNG_PERCENT);
    p.insert("draw:shadow-offset-x", 0.125);
    p.insert("draw:shadow-offset-y", -0.125);
    const DecodedStyle s = decodeStyle(p);
    EXPECT_TRUE(s.shadow.visible);
    EXPECT_DOUBLE_EQ(s.shadow.color.a, 0.5);
    EXPECT_DOUBLE_EQ(s.shadow.dx, 9);
    EXPECT_DOUBLE_EQ(s.shadow.dy, -9);
}

TEST(PainterArrows, ScaledFromTheirOwnShapeAndPointingOutwards) {
    RVNGPropertyList style;
    style.insert("draw:stroke", "solid");
    style.insert("svg:stroke-color", "#ff0000");
    // The viewbox given does not match the path: the path's own extent counts.
    style.insert("draw:marker-end-path", "m10 0-10 30h20z");
    style.insert("draw:marker-end-viewbox", "0 0 20 10");
    style.insert("draw:marker-end-width", 0.25);
    style.insert("draw:marker-start-path", "M0 0h10v10h-10z");
    style.insert("draw:marker-start-width", 0.125);
    style.insert("draw:marker-start-center", "true");
    auto canvas = PageBuilder{}.call(Call::SetStyle, style).call(Call::DrawPath, line(1, 1, 3, 1)).paint();
    ASSERT_EQ(canvas.shapes.size(), 3u);  // the line, its start and its end
    auto extent = [](const Path& p) {
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (const PathOp& op : p)
            if (op.kind != PathOp::Close) {
                x0 = std::min(x0, op.x);
                x1 = std::max(x1, op.x);
                y0 = std::min(y0, op.y);
                y1 = std::max(y1, op.y);
            }
        return std::array<double, 4>{x0, x1, y0, y1};
    };
    const auto start = extent(canvas.shapes[1].path);
    const auto end = extent(canvas.shapes[2].path);
    // Start: a 9 pt square centred on the start point.
    EXPECT_NEAR(start[0], 72 - 4.5, 1e-6);
    EXPECT_NEAR(start[1], 72 + 4.5, 1e-6);
    // End: 18 pt wide and, in its own 20:30 proportions, 27 pt long; tip at the end, body back along the line.
    EXPECT_NEAR(end[1], 216, 1e-6);
    EXPECT_NEAR(end[0], 216 - 27, 1e-6);
    EXPECT_NEAR(end[3] - end[2], 18, 1e-6);
    EXPECT_EQ(canvas.shapes[2].fill.kind, Fill::Kind::Solid);
    EXPECT_EQ(canvas.shapes[2].fill.color, (Color{1, 0, 0, 1}));
}

TEST(PainterShapes, OpenPathsAreNeverFilled) {
    RVNGPropertyList style;
    style.insert("draw:fill", "solid");
    style.insert("draw:stroke", "solid");
    auto canvas = PageBuilder{}.call(Call::SetStyle, style).call(Call::DrawPath, line(0, 0, 1, 1)).call(Call::DrawPath, square()).paint();
    ASSERT_EQ(canvas.shapes.size(), 2u);
    EXPECT_EQ(canvas.shapes[0].fill.kind, Fill::Kind::None);
    EXPECT_EQ(canvas.shapes[1].fill.kind, Fill::Kind::Solid);
}

TEST(PainterLayers, ShapesOnHiddenOrNonPrintingLayersAreLeftOut) {
    RVNGPropertyList hiddenLayer, screenOnly, shown, hiddenStyle, solid;
    hiddenLayer.insert("draw:display", "none");
    screenOnly.insert("draw:display", "screen");
    hiddenStyle.insert("draw:stroke", "solid");
    hiddenStyle.insert("draw:display", "none");
    solid.insert("draw:stroke", "solid");
    RVNGPropertyList hiddenImage;
    hiddenImage.insert("draw:display", "none");
    hiddenImage.insert("svg:width", 1.0);
    hiddenImage.insert("svg:height", 1.0);
    auto canvas = PageBuilder{}
                      .call(Call::SetStyle, solid)
                      .call(Call::StartLayer, hiddenLayer).call(Call::DrawPath, square()).call(Call::EndLayer)
                      .call(Call::StartLayer, screenOnly).call(Call::DrawPath, square())
                      .call(Call::StartTextObject).call(Call::InsertText, {}, "gone").call(Call::EndTextObject)
                      .call(Call::EndLayer)
                      .call(Call::StartLayer, shown).call(Call::DrawPath, line(0, 0, 1, 0)).call(Call::EndLayer)
                      .call(Call::DrawGraphicObject, hiddenImage)
                      .call(Call::SetStyle, hiddenStyle).call(Call::DrawPath, square())
                      .paint();
    ASSERT_EQ(canvas.shapes.size(), 1u);
    EXPECT_EQ(canvas.shapes[0].path.size(), 2u);
    EXPECT_TRUE(canvas.texts.empty());
    EXPECT_TRUE(canvas.images.empty());
}

TEST(PainterImages, PlacementTypeAndBytes) {
    const unsigned char bytes[] = {1, 2, 3, 250};
    RVNGPropertyList p;
    p.insert("svg:x", 1.0);
    p.insert("svg:y", 2.0);
    p.insert("svg:width", 0.5);
    p.insert("svg:height", 0.25);
    p.insert("librevenge:mime-type", "image/bmp");
    p.insert("office:binary-data", librevenge::RVNGBinaryData(bytes, sizeof bytes));
    auto canvas = PageBuilder{}.call(Call::DrawGraphicObject, p).paint();
    ASSERT_EQ(canvas.images.size(), 1u);
    const Image& i = canvas.images[0];
    EXPECT_DOUBLE_EQ(i.x, 72);
    EXPECT_DOUBLE_EQ(i.y, 144);
    EXPECT_DOUBLE_EQ(i.width, 36);
    EXPECT_DOUBLE_EQ(i.height, 18);
    EXPECT_EQ(i.mimeType, "image/bmp");
    EXPECT_EQ(i.data, (std::vector<unsigned char>{1, 2, 3, 250}));
}

TEST(PainterText, BoxParagraphsAndSpans) {
    RVNGPropertyList box;
    box.insert("svg:x", 1.0);
    box.insert("svg:y", 1.0);
    box.insert("svg:width", 2.0);
    box.insert("svg:height", 0.5);
    box.insert("librevenge:rotate", 30.0, librevenge::RVNG_GENERIC);
    box.insert("fo:padding-left", 0.0556);
    box.insert("fo:padding-top", 4.0, librevenge::RVNG_POINT);
    box.insert("draw:textarea-vertical-align", "bottom");
    RVNGPropertyList para;
    para.insert("fo:text-align", "end");
    para.insert("fo:margin-left", 0.25);
    para.insert("fo:text-indent", -0.125);
    para.insert("fo:line-height", 1.5, librevenge::RVNG_PERCENT);
    para.insert("style:tab-stop-distance", 0.5);
    RVNGPropertyListVector tabs;
    RVNGPropertyList tab;
    tab.insert("style:position", 0.75);
    tabs.append(tab);
    para.insert("style:tab-stops", tabs);
    RVNGPropertyList span;
    span.insert("style:font-name", "Calibri");
    span.insert("fo:font-size", 11.0, librevenge::RVNG_POINT);
    span.insert("fo:color", "#ff0000");
    span.insert("fo:background-color", "#ffff00");
    span.insert("fo:font-weight", "bold");
    span.insert("fo:font-style", "italic");
    span.insert("style:text-underline-type", "single");
    RVNGPropertyList para2;
    para2.insert("fo:line-height", 0.25);
    auto canvas = PageBuilder{}
                      .call(Call::StartTextObject, box)
                      .call(Call::OpenParagraph, para).call(Call::OpenSpan, span)
                      .call(Call::InsertText, {}, "a").call(Call::InsertTab).call(Call::InsertText, {}, "b")
                      .call(Call::InsertSpace).call(Call::InsertLineBreak).call(Call::InsertText, {}, "c")
                      .call(Call::CloseSpan).call(Call::CloseParagraph)
                      .call(Call::OpenParagraph, para2).call(Call::InsertText, {}, "plain").call(Call::CloseParagraph)
                      .call(Call::EndTextObject)
                      .paint();
    ASSERT_EQ(canvas.texts.size(), 1u);
    const TextBox& t = canvas.texts[0];
    EXPECT_DOUBLE_EQ(t.x, 72);
    EXPECT_DOUBLE_EQ(t.width, 144);
    EXPECT_DOUBLE_EQ(t.height, 36);
    EXPECT_DOUBLE_EQ(t.rotationDeg, 30);
    EXPECT_NEAR(t.padLeft, 4.0032, 1e-9);
    EXPECT_DOUBLE_EQ(t.padTop, 4);
    EXPECT_EQ(t.valign, TextBox::VAlign::Bottom);
    ASSERT_EQ(t.paragraphs.size(), 2u);
    const TextParagraph& p = t.paragraphs[0];
    EXPECT_EQ(p.align, TextParagraph::Align::Right);
    EXPECT_DOUBLE_EQ(p.marginLeft, 18);
    EXPECT_DOUBLE_EQ(p.indent, -9);
    EXPECT_DOUBLE_EQ(p.lineHeight, 1.5);
    EXPECT_DOUBLE_EQ(p.tabDistance, 36);
    EXPECT_EQ(p.tabStops, (std::vector<double>{54}));
    ASSERT_EQ(p.spans.size(), 1u);
    const TextSpan& s = p.spans[0];
    EXPECT_EQ(s.text, "a\tb \u2028c");
    EXPECT_EQ(s.font, "Calibri");
    EXPECT_DOUBLE_EQ(s.size, 11);
    EXPECT_EQ(s.color, (Color{1, 0, 0, 1}));
    ASSERT_TRUE(s.highlight.has_value());
    EXPECT_EQ(*s.highlight, (Color{1, 1, 0, 1}));
    EXPECT_TRUE(s.bold && s.italic && s.underline);
    // Text outside any span keeps the last span's look.
    EXPECT_DOUBLE_EQ(t.paragraphs[1].lineHeightPoints, 18);
    ASSERT_EQ(t.paragraphs[1].spans.size(), 1u);
    EXPECT_EQ(t.paragraphs[1].spans[0].text, "plain");
    EXPECT_EQ(t.paragraphs[1].spans[0].font, "Calibri");
}

TEST(PainterPages, OffsetMovesEverything) {
    RVNGPropertyList style;
    style.insert("draw:stroke", "solid");
    RecordedPage page;
    page.calls.push_back(Call{Call::SetStyle, style, {}});
    page.calls.push_back(Call{Call::DrawPath, line(0, 0, 1, 0), {}});
    RecordingCanvas canvas;
    Painter painter(canvas);
    painter.setOffset(10, 20);
    painter.paint(page, PageInfo{100, 200, "P"});
    ASSERT_EQ(canvas.pages.size(), 1u);
    EXPECT_EQ(canvas.pages[0].name, "P");
    EXPECT_EQ(canvas.ended, 1);
    EXPECT_DOUBLE_EQ(canvas.shapes.at(0).path[0].x, 10);
    EXPECT_DOUBLE_EQ(canvas.shapes.at(0).path[0].y, 20);
}

} // namespace
} // namespace vz::engine::render
