// Styles decoded from librevenge's property lists: fills, lines, shadows.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/render/StyleDecoding.h"

namespace vz::engine::render {
namespace {

using librevenge::RVNGPropertyList;

// Each row sets one fill family. The same opacity and even-odd rule are added to every row, so
// each family, None included, must carry them into the decoded fill.
TEST(StyleDecoding, FillFamilies) {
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
        // A percent of 0.5 becomes the fill colour's alpha of 0.5, whatever the fill family.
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
    // Only the end stop takes this opacity. The start stop keeps alpha 1, so the stops read black
    // opaque and white at 0.25.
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
    // A double inserted without a unit is in inches by librevenge's default. The decoder turns it
    // into points: 0.1 in × 72 = 7.2.
    h.insert("draw:distance", 0.1);
    h.insert("draw:rotation", 45);
    h.insert("draw:fill-hatch-solid", true);
    const DecodedStyle hs = decodeStyle(h);
    EXPECT_NEAR(hs.fill.hatchDistance, 7.2, 1e-9);
    EXPECT_DOUBLE_EQ(hs.fill.hatchAngleDeg, 45);
    EXPECT_TRUE(hs.fill.hatchOverColor);
    // #008000 has 0x80 = 128 in its green byte, so the channel reads 128/255.
    EXPECT_NEAR(hs.fill.hatchColor.g, 128 / 255.0, 1e-9);
}

TEST(StyleDecoding, LinesWithDashesRelativeToTheirWidth) {
    RVNGPropertyList p;
    p.insert("draw:stroke", "dash");
    // The width is already in points, so it passes through unchanged as 4.
    p.insert("svg:stroke-width", 4.0, librevenge::RVNG_POINT);
    p.insert("svg:stroke-color", "#0000ff");
    p.insert("svg:stroke-opacity", 0.75, librevenge::RVNG_PERCENT);
    p.insert("svg:stroke-linecap", "round");
    p.insert("svg:stroke-linejoin", "bevel");
    // Dash lengths and the gap are percents of the stroke width. With a 4 pt width, 200 % gives a
    // dash of 8, 150 % a gap of 6 and 50 % a dash of 2. The pattern is dash, gap, dash, gap: {8,
    // 6, 2, 6}.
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

TEST(StyleDecoding, ShadowColourOpacityAndOffset) {
    RVNGPropertyList p;
    p.insert("draw:shadow", "visible");
    p.insert("draw:shadow-color", "#808080");
    p.insert("draw:shadow-opacity", 0.5, librevenge::RVNG_PERCENT);
    // Unit-less offsets are inches, as for the hatch distance: 0.125 × 72 = 9 pt. The negative y
    // keeps its sign.
    p.insert("draw:shadow-offset-x", 0.125);
    p.insert("draw:shadow-offset-y", -0.125);
    const DecodedStyle s = decodeStyle(p);
    EXPECT_TRUE(s.shadow.visible);
    EXPECT_DOUBLE_EQ(s.shadow.color.a, 0.5);
    EXPECT_DOUBLE_EQ(s.shadow.dx, 9);
    EXPECT_DOUBLE_EQ(s.shadow.dy, -9);
}

} // namespace
} // namespace vz::engine::render
