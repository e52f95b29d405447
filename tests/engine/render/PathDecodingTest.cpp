// Paths decoded from librevenge's svg:d lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/render/PathDecoding.h"
#include "tests/engine/render/PropertyLists.h"

namespace vz::engine::render {
namespace {

using librevenge::RVNGPropertyList;
using testing::element;
using testing::pathElements;

TEST(PathDecoding, DecodesEveryCommandInPoints) {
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
    const Path p = decodePath(pathElements({element("M", 0, 0), element("L", 1, 0), q, c, a, element("Z", 0, 0)}));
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

TEST(PathDecoding, ArcWithoutSweepFlagTurnsThePositiveWay) {
    // From (0,0) to (2,0) with radius 1: sweep 1 turns clockwise on the page (y down),
    // so the arc rises (y below 0); sweep 0 drops.
    auto arcPath = [](const char* sweep) {
        RVNGPropertyList a = element("A", 2, 0);
        a.insert("svg:rx", 1.0);
        a.insert("svg:ry", 1.0);
        if (sweep) a.insert("librevenge:sweep", sweep);
        double maxY = -1e9, minY = 1e9;
        for (const PathOp& op : decodePath(pathElements({element("M", 0, 0), a}))) {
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

} // namespace
} // namespace vz::engine::render
