// The painter's replay of librevenge calls, checked on a recording canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/Painter.h"
#include "tests/engine/render/PropertyLists.h"
#include "tests/engine/render/RecordingCanvas.h"

#include <libvisio/libvisio.h>
#include <librevenge-stream/librevenge-stream.h>

namespace vz::engine::render {
namespace {

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;
using testing::element;
using testing::pathCall;
using testing::RecordingCanvas;

// A closed unit square from (1,1) to (2,2) in drawing inches. At 72 points to the inch it spans 72
// to 144 pt on the canvas, as the expectations below assume.
RVNGPropertyList square() {
    return pathCall({element("M", 1, 1), element("L", 2, 1), element("L", 2, 2), element("L", 1, 2), element("Z", 0, 0)});
}

// An open two-point path with no close, so the painter treats it as a line that can carry end
// markers.
RVNGPropertyList line(double x0, double y0, double x1, double y1) {
    return pathCall({element("M", x0, y0), element("L", x1, y1)});
}

// Builds a recorded page call by call and replays it through a Painter into a fresh
// RecordingCanvas with a default PageInfo. paint is const, so one builder can be painted more than
// once.
struct PageBuilder {
    RecordedPage page;
    // Returns itself so calls chain; the property list and the text default to empty for calls
    // that need neither.
    PageBuilder& call(Call::Kind k, const RVNGPropertyList& p = {}, const std::string& text = {}) {
        appendCall(page.calls, k, p, text);
        return *this;
    }
    RecordingCanvas paint() const {
        RecordingCanvas canvas;
        Painter painter(canvas);
        painter.paint(page, PageInfo{});
        return canvas;
    }
};

// x0, x1, y0, y1 of a path's points.
std::array<double, 4> extentOf(const Path& p) {
    // Starting from ±1e9 lets the first point set every bound; a path with no points keeps those
    // values. Close ops carry no point and are skipped.
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const PathOp& op : p)
        if (op.kind != PathOp::Close) {
            x0 = std::min(x0, op.x);
            x1 = std::max(x1, op.x);
            y0 = std::min(y0, op.y);
            y1 = std::max(y1, op.y);
        }
    return {x0, x1, y0, y1};
}

// The start marker is 0.125 in (9 pt) wide and centred on the start. The end marker is 0.25 in (18
// pt) wide over a path 20 by 30 units, so it is 18 × 30 / 20 = 27 pt long. The viewbox's 20 by 10
// would have given 9 pt and must be ignored.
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
    // line(1,1,3,1) runs from 72 to 216 pt, so the end marker's tip lies at x 216 and its base at
    // 216 − 27 = 189.
    auto canvas = PageBuilder{}.call(Call::SetStyle, style).call(Call::DrawPath, line(1, 1, 3, 1)).paint();
    ASSERT_EQ(canvas.shapes.size(), 3u);  // the line, its start and its end
    const auto start = extentOf(canvas.shapes[1].path);
    const auto end = extentOf(canvas.shapes[2].path);
    // Start: a 9 pt square centred on the start point.
    EXPECT_NEAR(start[0], 72 - 4.5, 1e-6);
    EXPECT_NEAR(start[1], 72 + 4.5, 1e-6);
    // End: 18 pt wide and, in its own 20:30 proportions, 27 pt long; tip at the end, body back along the line.
    EXPECT_NEAR(end[1], 216, 1e-6);
    EXPECT_NEAR(end[0], 216 - 27, 1e-6);
    EXPECT_NEAR(end[3] - end[2], 18, 1e-6);
    // A marker is filled solid with the line's stroke colour, here #ff0000 read as Color{1,0,0,1}.
    EXPECT_EQ(canvas.shapes[2].fill.kind, Fill::Kind::Solid);
    EXPECT_EQ(canvas.shapes[2].fill.color, (Color{1, 0, 0, 1}));
}

// Declared here for the hollow-ends test and defined with the shape tests below.
std::string outline(const Path& path);

// Builds a solid-stroke style with a marker for each non-null path. Each marker is 0.125 in (9 pt)
// wide and gets the centre flag when centred; a null path leaves that end bare.
RVNGPropertyList arrowStyle(const char* startPath, const char* endPath, bool centred) {
    RVNGPropertyList style;
    style.insert("draw:stroke", "solid");
    for (auto [end, path] : {std::pair{"start", startPath}, std::pair{"end", endPath}}) {
        if (!path) continue;
        const std::string prefix = std::string("draw:marker-") + end;
        style.insert((prefix + "-path").c_str(), path);
        style.insert((prefix + "-width").c_str(), 0.125);
        if (centred) style.insert((prefix + "-center").c_str(), "true");
    }
    return style;
}

// Rounds to whole points so rows can list exact positions despite floating-point error in the
// marker transforms.
std::pair<double, double> centreOf(const Path& p) {
    const auto [x0, x1, y0, y1] = extentOf(p);
    return {std::round((x0 + x1) / 2), std::round((y0 + y1) / 2)};
}

// Centred 9 pt squares sit on the end points of every open sub-path, so their centres are those
// points: line(1,1,3,1) gives (72,72) and (216,72).
TEST(PainterArrows, OnEveryOpenSubPathAndNeverOnAClosedOne) {
    using Points = std::vector<std::pair<double, double>>;
    struct Row {
        const char* name;
        RVNGPropertyList path;
        Points ends;  // where the start and end markers sit, in drawing order
    } rows[] = {
        {"an open line has both ends", line(1, 1, 3, 1), {{72, 72}, {216, 72}}},
        {"each open sub-path has its own ends",
         pathCall({element("M", 1, 1), element("L", 2, 1), element("M", 1, 2), element("L", 2, 2)}),
         {{72, 72}, {144, 72}, {72, 144}, {144, 144}}},
        {"a closed outline has none", square(), {}},
        {"beside a closed outline, only the open sub-path has ends",
         pathCall({element("M", 1, 1), element("L", 2, 1), element("L", 2, 2), element("Z", 0, 0), element("M", 3, 3),
                   element("L", 4, 3)}),
         {{216, 216}, {288, 216}}},
    };
    for (const Row& row : rows) {
        auto canvas = PageBuilder{}
                          .call(Call::SetStyle, arrowStyle("M0 0h10v10h-10z", "M0 0h10v10h-10z", true))
                          .call(Call::DrawPath, row.path)
                          .paint();
        // One shape for the path itself, plus one per marker.
        ASSERT_EQ(canvas.shapes.size(), 1 + row.ends.size()) << row.name;
        Points ends;
        // Shape 0 is the path; the rest are its markers in drawing order.
        for (size_t k = 1; k < canvas.shapes.size(); ++k) ends.push_back(centreOf(canvas.shapes[k].path));
        EXPECT_EQ(ends, row.ends) << row.name;
    }
}

TEST(PainterArrows, TurnedToTheLineNeverMirrored) {
    // A lopsided end whose corner at the tip lies on its left: on a line
    // running right, turning it puts that corner above the line (as the
    // slash of a dimension tick leans), mirroring would put it below.
    RVNGPropertyList style = arrowStyle(nullptr, "M0 0L20 30H0z", false);
    // The wider end makes this marker 18 pt across instead of arrowStyle's 9.
    style.insert("draw:marker-end-width", 0.25);
    auto canvas = PageBuilder{}.call(Call::SetStyle, style).call(Call::DrawPath, line(1, 1, 3, 1)).paint();
    ASSERT_EQ(canvas.shapes.size(), 2u);
    // The marker's first point, its tip corner, must land on the line's end at x 216, and half the
    // 18 pt width off the line at y 72 − 9 = 63. A mirrored marker would put it at 81.
    EXPECT_NEAR(canvas.shapes[1].path.at(0).x, 216, 1e-6);
    EXPECT_NEAR(canvas.shapes[1].path.at(0).y, 72 - 9, 1e-6);
}

TEST(PainterArrows, HollowEndsAreFilledEvenOddAndTheLineStopsWhereTheyBegin) {
    // A 9 pt square ring at the start, a triangle 9 pt wide and long at the end.
    auto canvas = PageBuilder{}
                      .call(Call::SetStyle, arrowStyle("M0 0h30v30h-30z M10 10h10v10h-10z", "m10 0-10 20h20z", false))
                      .call(Call::DrawPath, pathCall({element("M", 1, 1), element("L", 3, 1), element("M", 1, 2),
                                                      element("L", 1.25, 2)}))
                      .paint();
    // The path plus a start and an end marker on each of its two sub-paths make five shapes. The
    // first sub-path is cut by 9 pt at each end: 72 + 9 = 81 and 216 − 9 = 207. The second is 18
    // pt long, no longer than its two 9 pt ends together, and stays whole.
    ASSERT_EQ(canvas.shapes.size(), 5u);
    // The ring's inner square becomes a hole only under the even-odd rule.
    EXPECT_TRUE(canvas.shapes[1].fill.evenOdd);
    // The line runs from the ring's far side to the triangle's base; a
    // sub-path too short for both ends is drawn whole.
    EXPECT_EQ(outline(canvas.shapes[0].path), "M81,72 L207,72 M72,144 L90,144");
}

// A path as "M x,y L x,y C x,y Z" in whole points, for comparing outlines.
std::string outline(const Path& path) {
    // Each op's kind is cast to a char, so PathOp kinds carry their letters. A curve shows only
    // its end point, and lround rounds halves away from zero.
    std::string s;
    for (const PathOp& op : path) {
        if (!s.empty()) s += ' ';
        s += static_cast<char>(op.kind);
        if (op.kind != PathOp::Close) s += std::to_string(std::lround(op.x)) + "," + std::to_string(std::lround(op.y));
    }
    return s;
}

// Covers sub-paths that open with a line or an arc instead of a move. An open path starts at its
// first point. A closed one starts where its close returns to, (1,1) here, so its first side to
// (2,1) stays a line.
TEST(PainterShapes, SubPathsWithoutALeadingMoveStartWhereTheDrawingMeans) {
    // The arc runs from (1,1) to (2,1) with a 0.5 in radius, a half circle. The outline shows it
    // as two curves ending at (108,36) and (144,72).
    RVNGPropertyList arc = element("A", 2, 1);
    arc.insert("svg:rx", 0.5);
    arc.insert("svg:ry", 0.5);
    struct Row {
        const char* name;
        RVNGPropertyList path;
        const char* expected;
    } rows[] = {
        {"an open path starts at its first point, not at the page's origin",
         pathCall({element("L", 1, 1), element("L", 2, 1), element("L", 2, 2)}), "M72,72 L144,72 L144,144"},
        {"a closed outline starts where it closes and keeps its first side",
         pathCall({element("L", 2, 1), element("L", 2, 2), element("L", 1, 1), element("Z", 0, 0)}),
         "M72,72 L144,72 L144,144 L72,72 Z"},
        {"a closed outline that begins with an arc keeps the arc",
         pathCall({arc, element("L", 2, 2), element("L", 1, 1), element("Z", 0, 0)}),
         "M72,72 C108,36 C144,72 L144,144 L72,72 Z"},
        {"after a close, the next sub-path does not start from the last start",
         pathCall({element("M", 1, 1), element("L", 2, 1), element("L", 2, 2), element("Z", 0, 0),
                   element("L", 3, 3), element("L", 4, 3)}),
         "M72,72 L144,72 L144,144 Z M216,216 L288,216"},
    };
    RVNGPropertyList style;
    style.insert("draw:stroke", "solid");
    for (const Row& row : rows) {
        auto canvas = PageBuilder{}.call(Call::SetStyle, style).call(Call::DrawPath, row.path).paint();
        // Each row must stay one shape holding all its sub-paths.
        ASSERT_EQ(canvas.shapes.size(), 1u) << row.name;
        EXPECT_EQ(outline(canvas.shapes[0].path), row.expected) << row.name;
    }
}

// Even with a solid fill set, the open line gets no fill, while the closed square in the same
// style does.
TEST(PainterShapes, OpenPathsAreNeverFilled) {
    RVNGPropertyList style;
    style.insert("draw:fill", "solid");
    style.insert("draw:stroke", "solid");
    auto canvas = PageBuilder{}.call(Call::SetStyle, style).call(Call::DrawPath, line(0, 0, 1, 1)).call(Call::DrawPath, square()).paint();
    ASSERT_EQ(canvas.shapes.size(), 2u);
    EXPECT_EQ(canvas.shapes[0].fill.kind, Fill::Kind::None);
    EXPECT_EQ(canvas.shapes[1].fill.kind, Fill::Kind::Solid);
}

// When the outline repeats the fill's path, the two merge into one shape that is filled, stroked
// and shadowed once. A different outline path stays a shape of its own. A trailing line in the
// outline's style shows which style remains in effect.
TEST(PainterShapes, AShadowedFillAndItsOutlineShareOneShadow) {
    // libvisio sends a shape as its fill, then its outline, each shadowed:
    // drawn apart, the outline's shadow would lie on the fill.
    RVNGPropertyList fill, outline;
    for (RVNGPropertyList* s : {&fill, &outline}) {
        s->insert("draw:shadow", "visible");
        s->insert("draw:shadow-offset-x", 0.1);
        s->insert("draw:shadow-offset-y", 0.1);
    }
    fill.insert("draw:fill", "solid");
    fill.insert("draw:stroke", "none");
    outline.insert("draw:fill", "none");
    outline.insert("draw:stroke", "solid");
    struct Row {
        const char* name;
        RVNGPropertyList outlinePath;
        size_t shapes;
    } rows[] = {
        {"the same outline: one shape, filled and stroked over one shadow", square(), 1},
        {"another outline: drawn on its own", line(0, 0, 1, 1), 2},
    };
    for (const Row& row : rows) {
        auto canvas = PageBuilder{}
                          .call(Call::SetStyle, fill).call(Call::DrawPath, square())
                          .call(Call::SetStyle, outline).call(Call::DrawPath, row.outlinePath)
                          .call(Call::DrawPath, line(0, 0, 1, 0))
                          .paint();
        // The trailing line always adds one shape to the row's count.
        ASSERT_EQ(canvas.shapes.size(), row.shapes + 1) << row.name;
        const Shape& first = canvas.shapes[0];
        EXPECT_EQ(first.fill.kind, Fill::Kind::Solid) << row.name;
        // The first shape carries a stroke only when the outline was merged into it.
        EXPECT_EQ(first.stroke.visible, row.shapes == 1) << row.name;
        EXPECT_TRUE(first.shadow.visible) << row.name;
        // What follows is drawn in the outline's style.
        EXPECT_EQ(canvas.shapes.back().fill.kind, Fill::Kind::None) << row.name;
        EXPECT_TRUE(canvas.shapes.back().stroke.visible) << row.name;
    }
}

// Only the line on the shown layer may reach the canvas. The hidden layer's square, the
// screen-only layer's square and text, a hidden image, a square under a hidden style and a path
// hidden by its own setting are all dropped.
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
    // A path's own display setting is kept beside its decoded segments.
    RVNGPropertyList hiddenPath = square();
    hiddenPath.insert("draw:display", "none");
    auto canvas = PageBuilder{}
                      .call(Call::SetStyle, solid)
                      .call(Call::StartLayer, hiddenLayer).call(Call::DrawPath, square()).call(Call::EndLayer)
                      .call(Call::StartLayer, screenOnly).call(Call::DrawPath, square())
                      .call(Call::StartTextObject).call(Call::InsertText, {}, "gone").call(Call::EndTextObject)
                      .call(Call::EndLayer)
                      .call(Call::StartLayer, shown).call(Call::DrawPath, line(0, 0, 1, 0)).call(Call::EndLayer)
                      .call(Call::DrawGraphicObject, hiddenImage)
                      .call(Call::SetStyle, hiddenStyle).call(Call::DrawPath, square())
                      .call(Call::SetStyle, solid).call(Call::DrawPath, hiddenPath)
                      .paint();
    ASSERT_EQ(canvas.shapes.size(), 1u);
    // Two ops, a move and a line, identify the shown layer's line rather than any five-op square.
    EXPECT_EQ(canvas.shapes[0].path.size(), 2u);
    EXPECT_TRUE(canvas.texts.empty());
    EXPECT_TRUE(canvas.images.empty());
}

TEST(PainterImages, PlacementTypeAndBytes) {
    const unsigned char bytes[] = {1, 2, 3, 250};
    // pictureCall places the picture at (1, 2) in with a size of 0.5 by 0.25 in, which becomes 72,
    // 144, 36 and 18 pt.
    const RVNGPropertyList p = testing::pictureCall(1, 2, 0.5, 0.25, "image/bmp", bytes, sizeof bytes);
    auto canvas = PageBuilder{}.call(Call::DrawGraphicObject, p).paint();
    ASSERT_EQ(canvas.images.size(), 1u);
    const Image& i = canvas.images[0];
    EXPECT_DOUBLE_EQ(i.x, 72);
    EXPECT_DOUBLE_EQ(i.y, 144);
    EXPECT_DOUBLE_EQ(i.width, 36);
    EXPECT_DOUBLE_EQ(i.height, 18);
    EXPECT_EQ(i.mimeType, "image/bmp");
    // The bytes reach the canvas unchanged, the value 250 included.
    EXPECT_EQ(i.bytes(), (std::vector<unsigned char>{1, 2, 3, 250}));
}

// A compound file holding one stream, big enough (4 kB) to sit in ordinary
// sectors: header, allocation table (sector 0), directory (sector 1), then
// the stream from sector 2.
std::vector<unsigned char> compoundFile(const std::string& streamName, std::vector<unsigned char> stream) {
    // The stream is padded to at least 4096 bytes, the small-stream cutoff written at 0x38, so it
    // lives in ordinary 512-byte sectors. 4096 bytes make 8 sectors and a file of (3 + 8) × 512 =
    // 5632 bytes, the first 512 being the header.
    constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kNone = 0xFFFFFFFF, kTable = 0xFFFFFFFD;
    stream.resize(std::max<size_t>(stream.size(), 4096));
    const size_t sectors = (stream.size() + 511) / 512;
    std::vector<unsigned char> f((3 + sectors) * 512, 0);
    // Little-endian writes at a byte offset into the file; put32 is two put16 calls.
    auto put16 = [&](size_t at, unsigned v) {
        f[at] = static_cast<unsigned char>(v);
        f[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    // The compound file format's fixed signature opens the header.
    const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), f.begin());
    const std::pair<size_t, uint32_t> header[] = {
        {0x18, 0x3E}, {0x1A, 3}, {0x1C, 0xFFFE}, {0x1E, 9}, {0x20, 6},  // version, byte order, sector sizes
        {0x2C, 1}, {0x30, 1}, {0x38, 4096}, {0x3C, kEnd}, {0x44, kEnd},  // one table, directory, no small streams
    };
    for (auto [at, v] : header) {
        if (at < 0x2C) put16(at, v);  // the fields before the table count are 16 bits wide
        else put32(at, v);
    }
    // The header's 109 table slots: the first names sector 0 as the allocation table, and the rest
    // are free.
    for (size_t k = 0; k < 109; ++k) put32(0x4C + 4 * k, k == 0 ? 0 : kFree);
    const size_t table = 512, directory = 1024;
    // Sector 0 holds 128 four-byte entries. It marks itself as a table sector and ends sector 1,
    // the directory, as a one-sector chain.
    for (size_t k = 0; k < 128; ++k) put32(table + 4 * k, kFree);
    put32(table, kTable);
    put32(table + 4, kEnd);
    // The stream's chain runs from sector 2, each entry naming the next. With 8 sectors it runs 2
    // → 3 → … → 9, and 9 ends the chain.
    for (size_t k = 0; k < sectors; ++k) put32(table + 4 * (2 + k), k + 1 < sectors ? uint32_t(3 + k) : kEnd);
    // Fills one 128-byte directory entry, four to a 512-byte sector. The entry holds the name
    // widened byte by byte to 16-bit units, the type, no siblings, a child, the start sector and
    // the size.
    auto entry = [&](size_t index, const std::string& name, unsigned char type, uint32_t child, uint32_t start,
                     uint32_t size) {
        const size_t at = directory + 128 * index;
        for (size_t k = 0; k < name.size(); ++k) put16(at + 2 * k, static_cast<unsigned char>(name[k]));
        // The name length is in bytes including the terminator: "Root Entry" has 10 characters and
        // records 22; an empty name records 0.
        put16(at + 0x40, name.empty() ? 0 : unsigned(2 * (name.size() + 1)));
        f[at + 0x42] = type;
        f[at + 0x43] = 1;
        put32(at + 0x44, kNone);
        put32(at + 0x48, kNone);
        put32(at + 0x4C, child);
        put32(at + 0x74, start);
        put32(at + 0x78, size);
    };
    // The root storage (type 5) names entry 1 as its child, and entry 1 is the stream (type 2)
    // starting at sector 2. Entries 2 and 3 stay empty to fill the directory sector.
    entry(0, "Root Entry", 5, 1, kEnd, 0);
    entry(1, streamName, 2, kNone, 2, uint32_t(stream.size()));
    entry(2, "", 0, kNone, 0, 0);
    entry(3, "", 0, kNone, 0, 0);
    // After the header and sectors 0 and 1, the stream begins at byte 3 × 512 = 1536.
    std::copy(stream.begin(), stream.end(), f.begin() + 3 * 512);
    return f;
}

// An object shows its presentation picture if it has one, else the file its native data holds.
// Otherwise its own bytes pass on under object/ole.
TEST(PainterImages, EmbeddedObjectsReachTheCanvasAsThePictureTheyShow) {
    // The picture bytes the presentation stream must yield unchanged.
    const std::vector<unsigned char> wmf = {1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    // A presentation stream: marker, clipboard format, target device (empty),
    // aspect, index, flags, reserved, width, height, size, then the picture.
    std::vector<unsigned char> presentation(40, 0);
    for (size_t k : {0, 1, 2, 3}) presentation[k] = 0xFF;
    presentation[4] = 3;
    presentation[8] = 4;
    // The size field at offset 36 holds the picture's length, 24, for the bytes that follow the
    // 40-byte header.
    presentation[36] = static_cast<unsigned char>(wmf.size());
    presentation.insert(presentation.end(), wmf.begin(), wmf.end());
    // 600 bytes that are not a compound file, so no stream can be found and the bytes must pass on
    // as they are.
    const std::vector<unsigned char> bare(600, 7);
    // Native data in the old packaging: its length, then the file (here the
    // first bytes of a bitmap file).
    const std::vector<unsigned char> bitmap = {'B', 'M', 30, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0};
    // A four-byte little-endian length, 16 here, ahead of the file itself.
    std::vector<unsigned char> native = {static_cast<unsigned char>(bitmap.size()), 0, 0, 0};
    native.insert(native.end(), bitmap.begin(), bitmap.end());
    struct Row {
        const char* name;
        std::vector<unsigned char> object;
        const char* mimeType;
        std::vector<unsigned char> data;
    } rows[] = {
        {"an object with a presentation picture shows it", compoundFile("\x02OlePres000", presentation), "image/wmf", wmf},
        {"an object without one shows the picture its native data holds", compoundFile("\x01Ole10Native", native),
         "image/bmp", bitmap},
        {"an object without either is passed on as it is", bare, "object/ole", bare},
    };
    // Every row is placed the same, so each must land at x 72 with width 36 whatever it turns
    // into.
    for (const Row& row : rows) {
        const RVNGPropertyList p =
            testing::pictureCall(1, 0, 0.5, 0.25, "object/ole", row.object.data(), row.object.size());
        auto canvas = PageBuilder{}.call(Call::DrawGraphicObject, p).paint();
        ASSERT_EQ(canvas.images.size(), 1u) << row.name;
        const Image& i = canvas.images[0];
        EXPECT_EQ(i.mimeType, row.mimeType) << row.name;
        EXPECT_EQ(i.bytes(), row.data) << row.name;
        EXPECT_DOUBLE_EQ(i.x, 72) << row.name;
        EXPECT_DOUBLE_EQ(i.width, 36) << row.name;
    }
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
    // A tab distance of 0.5 in becomes 36 pt, and the one tab stop at 0.75 in becomes 54 pt.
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
    span.insert("style:text-scale", 1.1, librevenge::RVNG_PERCENT);
    RVNGPropertyList para2;
    // A line height in inches becomes a fixed 0.25 × 72 = 18 pt in lineHeightPoints, unlike the
    // first paragraph's percentage, which is kept as the factor 1.5.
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
    // An end alignment reads as Right; the 0.25 in margin and −0.125 in indent become 18 and −9
    // pt.
    EXPECT_EQ(p.align, TextParagraph::Align::Right);
    EXPECT_DOUBLE_EQ(p.marginLeft, 18);
    EXPECT_DOUBLE_EQ(p.indent, -9);
    EXPECT_DOUBLE_EQ(p.lineHeight, 1.5);
    EXPECT_DOUBLE_EQ(p.tabDistance, 36);
    EXPECT_EQ(p.tabStops, (std::vector<double>{54}));
    ASSERT_EQ(p.spans.size(), 1u);
    const TextSpan& s = p.spans[0];
    // A tab stays a tab and a space a space, while a line break becomes U+2028, so one span holds
    // all the text.
    EXPECT_EQ(s.text, "a\tb \u2028c");
    EXPECT_EQ(s.font, "Calibri");
    EXPECT_DOUBLE_EQ(s.size, 11);
    EXPECT_EQ(s.color, (Color{1, 0, 0, 1}));
    ASSERT_TRUE(s.highlight.has_value());
    EXPECT_EQ(*s.highlight, (Color{1, 1, 0, 1}));
    EXPECT_TRUE(s.bold && s.italic && s.underline);
    EXPECT_DOUBLE_EQ(s.widthScale, 1.1);
    // Text outside any span keeps the last span's look.
    EXPECT_DOUBLE_EQ(t.paragraphs[1].lineHeightPoints, 18);
    ASSERT_EQ(t.paragraphs[1].spans.size(), 1u);
    EXPECT_EQ(t.paragraphs[1].spans[0].text, "plain");
    EXPECT_EQ(t.paragraphs[1].spans[0].font, "Calibri");
}

// Each text-position value becomes a rise and a scale. A keyword gives ±0.33 with 0.58, and a
// percent after it replaces the scale. A lone percent sets only the rise, and an absent value
// leaves 0 and 1.
TEST(PainterText, SubAndSuperscriptRaiseAndShrinkTheirSpan) {
    struct Row {
        const char* position;
        double rise, scale;
    } rows[] = {
        {"super", 0.33, 0.58}, {"sub", -0.33, 0.58}, {"super 70%", 0.33, 0.7},
        {"-20%", -0.2, 1}, {"33% 58%", 0.33, 0.58}, {"0% 100%", 0, 1}, {"", 0, 1},
    };
    for (const Row& row : rows) {
        RVNGPropertyList span;
        // The empty row inserts nothing, so it checks a span with no position at all.
        if (*row.position) span.insert("style:text-position", row.position);
        auto canvas = PageBuilder{}
                          .call(Call::StartTextObject).call(Call::OpenSpan, span)
                          .call(Call::InsertText, {}, "2").call(Call::EndTextObject)
                          .paint();
        // at() makes a missing text, paragraph or span fail the test instead of reading out of
        // range.
        const TextSpan& s = canvas.texts.at(0).paragraphs.at(0).spans.at(0);
        EXPECT_DOUBLE_EQ(s.rise, row.rise) << row.position;
        EXPECT_DOUBLE_EQ(s.scale, row.scale) << row.position;
    }
}

TEST(PainterText, SubAndSuperscriptOfAHandMadeDrawing) {
    // A shape whose text reads "S23 x2" with "23" set as subscript and the
    // last "2" as superscript (character rows 1 and 3; each row is one run).
    const std::string drawing =
        "<?xml version='1.0' encoding='utf-8'?>\n"
        "<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'><Pages><Page ID='0' NameU='Page-1'>"
        "<PageSheet><PageProps><PageWidth>8.5</PageWidth><PageHeight>11</PageHeight></PageProps></PageSheet>"
        "<Shapes><Shape ID='1' Type='Shape'><XForm><PinX>3</PinX><PinY>3</PinY><Width>2</Width><Height>1</Height>"
        "<LocPinX>1</LocPinX><LocPinY>0.5</LocPinY></XForm>"
        "<Char IX='0'><Size>0.1667</Size></Char><Char IX='1'><Size>0.1667</Size><Pos>2</Pos></Char>"
        "<Char IX='2'><Size>0.1667</Size></Char><Char IX='3'><Size>0.1667</Size><Pos>1</Pos></Char>"
        "<Text><cp IX='0'/>S<cp IX='1'/>23<cp IX='2'/> x<cp IX='3'/>2</Text></Shape></Shapes></Page></Pages>"
        "</VisioDocument>\n";
    // RVNGStringStream reads the drawing from memory; the Recorder gathers libvisio's librevenge
    // calls into recorded pages.
    librevenge::RVNGStringStream input(reinterpret_cast<const unsigned char*>(drawing.data()),
                                       static_cast<unsigned>(drawing.size()));
    Recorder recorder;
    ASSERT_TRUE(libvisio::VisioDocument::parse(&input, &recorder));
    ASSERT_EQ(recorder.recording().pages.size(), 1u);
    RecordingCanvas canvas;
    Painter(canvas).paint(recorder.recording().pages[0], PageInfo{});
    ASSERT_EQ(canvas.texts.size(), 1u);
    std::string marked;  // the text with sub- and superscripts marked _ and ^
    for (const TextParagraph& p : canvas.texts[0].paragraphs)
        for (const TextSpan& s : p.spans) {
            EXPECT_NEAR(s.size, 12, 0.01);
            // A negative rise marks the run with "_" and a positive one with "^". Runs at the
            // normal position add no mark.
            marked += (s.rise < 0 ? "_" : s.rise > 0 ? "^" : "") + s.text;
        }
    EXPECT_EQ(marked, "S_23 x^2");
}

// The offset is added to every painted coordinate, so the line's start at (0,0) lands on (10,20).
// The page's name must reach the canvas, and the page must be ended exactly once.
TEST(PainterPages, OffsetMovesEverything) {
    RVNGPropertyList style;
    style.insert("draw:stroke", "solid");
    RecordedPage page;
    appendCall(page.calls, Call::SetStyle, style);
    appendCall(page.calls, Call::DrawPath, line(0, 0, 1, 0));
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
