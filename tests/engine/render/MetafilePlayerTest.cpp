// The GDI player's device-context state, checked on a recording device:
// which record drew what, with which pen, brush, clip and mapping.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/render/metafile/Metafile.h"
#include "tests/engine/render/MetafileWriters.h"
#include "tests/engine/render/RecordingDevice.h"

namespace vz::engine::render {
namespace {

using namespace testing::metafiles;
using testing::RecordingDevice;
using Call = RecordingDevice::Call;

// A COLORREF keeps red in the low byte, so 0x0000FF is red, 0xFF0000 is blue, and 0x00A000 is
// green 160.
constexpr uint32_t kRedRef = 0x0000FF, kGreenRef = 0x00A000, kBlueRef = 0xFF0000;  // COLORREF: 0x00BBGGRR

// Each byte is divided by 255 with alpha 1; kGreenRef gives (0, 160/255, 0, 1).
Color color(uint32_t ref) { return Color{(ref & 0xFF) / 255.0, ((ref >> 8) & 0xFF) / 255.0, ((ref >> 16) & 0xFF) / 255.0, 1}; }

// Frames of 100 x 100 device pixels drawn 100 x 100 units large: device units are the recording's units.
RecordingDevice play(const Bytes& bytes, const char* mime) {
    // The picture is laid out as 100 x 100, and playing must succeed with exactly one begin and
    // one end on the device.
    RecordingDevice device;
    PictureCache pictures;
    Image image;
    image.mimeType = mime;
    image.data = pictureBytes(bytes);
    image.width = 100;
    image.height = 100;
    EXPECT_TRUE(metafile::playMetafile(device, image, pictures));
    EXPECT_EQ(device.begun, 1);
    EXPECT_EQ(device.ended, 1);
    return device;
}
RecordingDevice play(const Emf& emf) { return play(emf.bytes(), "image/emf"); }

// CREATEPEN fields: slot, style 0, width (1, 0), then the colour.
Emf& pen(Emf& e, int slot, uint32_t ref) { return e.record(CREATEPEN, {slot, 0, 1, 0, int32_t(ref)}); }
// CREATEBRUSHINDIRECT fields: slot, style 0, colour, hatch 0.
Emf& brush(Emf& e, int slot, uint32_t ref) { return e.record(CREATEBRUSHINDIRECT, {slot, 0, int32_t(ref), 0}); }
Emf& select(Emf& e, int slot) { return e.record(SELECTOBJECT, {slot}); }

// Close ops carry no point and are dropped, leaving the coordinates in drawing order.
std::vector<std::pair<double, double>> pointsOf(const Path& p) {
    std::vector<std::pair<double, double>> out;
    for (const PathOp& op : p)
        if (op.kind != PathOp::Close) out.emplace_back(op.x, op.y);
    return out;
}

using Points = std::vector<std::pair<double, double>>;

TEST(MetafilePlayer, TheDeviceContextCarriesFromRecordToRecord) {
    struct Row {
        const char* name;
        Emf emf;
        std::function<void(const RecordingDevice&)> check;
    };
    std::vector<Row> rows;
    {
        Emf e(100, 100);
        pen(e, 1, kRedRef);
        // The red pen is selected and then saved by SAVEDC.
        select(e, 1).record(SAVEDC, {});
        pen(e, 2, kBlueRef);
        // The first LINETO draws in blue; RESTOREDC -1 brings back the state saved by SAVEDC, so
        // the second LINETO draws in red.
        select(e, 2).record(MOVETOEX, {0, 0}).record(LINETO, {10, 10}).record(RESTOREDC, {-1}).record(LINETO, {20, 20});
        rows.push_back({"a SaveDC/RestoreDC pair restores the pen", e, [](const RecordingDevice& d) {
                            const auto paths = d.of(Call::Path);
                            ASSERT_EQ(paths.size(), 2u);
                            ASSERT_TRUE(paths[0].stroke && paths[1].stroke);
                            EXPECT_EQ(paths[0].stroke->color, color(kBlueRef));
                            EXPECT_EQ(paths[1].stroke->color, color(kRedRef)) << "the pen saved, after RestoreDC";
                            EXPECT_EQ(paths[1].recordType, LINETO);
                        }});
    }
    // The x scale is 200/100 = 2 and the y scale is 50/100 = 0.5; rectangle x 10..60 maps to
    // 5..105 and y 10..60 to 0..25. Isotropic uses 0.5 on both axes, so x 10..60 maps to 5..30.
    for (const auto& [mode, right] : {std::pair{8, 105.0}, std::pair{7, 30.0}}) {
        // Window (10, 10) 100 x 100 onto viewport (5, 0) 200 x 50: x doubles, y halves;
        // isotropic keeps the smaller scale on both axes.
        Emf e(100, 100);
        // The map mode is set before the extents, since GDI ignores window and viewport extents
        // unless the mode is isotropic or anisotropic.
        e.record(SETMAPMODE, {mode}).record(SETWINDOWORGEX, {10, 10}).record(SETWINDOWEXTEX, {100, 100});
        e.record(SETVIEWPORTEXTEX, {200, 50}).record(SETVIEWPORTORGEX, {5, 0}).record(RECTANGLE, {10, 10, 60, 60});
        rows.push_back({mode == 8 ? "ANISOTROPIC maps the window onto the viewport" : "ISOTROPIC keeps one scale", e,
                        [right](const RecordingDevice& d) {
                            const auto paths = d.of(Call::Path);
                            ASSERT_EQ(paths.size(), 1u);
                            EXPECT_EQ(pointsOf(paths[0].path), (Points{{5, 0}, {right, 0}, {right, 25}, {5, 25}}));
                        }});
    }
    {
        Emf e(100, 100);
        brush(e, 1, kRedRef);
        // The polygon inside BEGINPATH/ENDPATH draws nothing itself; only FILLPATH emits it, so
        // exactly one path is expected.
        select(e, 1).record(BEGINPATH, {}).record(POLYGON16, polygon16({{0, 0}, {50, 0}, {50, 50}})).record(ENDPATH, {});
        brush(e, 2, kGreenRef);
        // The green brush is selected after the path was recorded, and the fill must use it rather
        // than the red brush selected during the bracket.
        select(e, 2).record(FILLPATH, {0, 0, 0, 0});
        rows.push_back({"a path bracket fills with the brush selected at FillPath", e, [](const RecordingDevice& d) {
                            const auto paths = d.of(Call::Path);
                            ASSERT_EQ(paths.size(), 1u);
                            EXPECT_EQ(paths[0].recordType, FILLPATH);
                            ASSERT_TRUE(paths[0].fill);
                            EXPECT_EQ(paths[0].fill->brush.color, color(kGreenRef));
                            EXPECT_FALSE(paths[0].stroke) << "FillPath strokes nothing";
                            EXPECT_EQ(pointsOf(paths[0].path), (Points{{0, 0}, {50, 0}, {50, 50}}));
                        }});
    }
    {
        Emf e(100, 100);
        // The first clip is the rectangle (0,0)-(50,50); mode 1 ANDs the path into it, giving two
        // clip entries, while mode 5 drops the rectangle and keeps only the triangle path.
        e.record(INTERSECTCLIPRECT, {0, 0, 50, 50});
        e.record(BEGINPATH, {}).record(POLYGON16, polygon16({{0, 0}, {80, 0}, {0, 80}})).record(ENDPATH, {});
        e.record(SELECTCLIPPATH, {1}).record(RECTANGLE, {0, 0, 10, 10});  // RGN_AND
        e.record(BEGINPATH, {}).record(POLYGON16, polygon16({{0, 0}, {80, 0}, {0, 80}})).record(ENDPATH, {});
        e.record(SELECTCLIPPATH, {5}).record(RECTANGLE, {0, 0, 10, 10});  // RGN_COPY
        rows.push_back({"SelectClipPath intersects with the clip, or replaces it", e, [](const RecordingDevice& d) {
                            const auto paths = d.of(Call::Path);
                            ASSERT_EQ(paths.size(), 2u);
                            EXPECT_EQ(paths[0].clip.size(), 2u) << "the rectangle and the path";
                            ASSERT_EQ(paths[1].clip.size(), 1u);
                            EXPECT_EQ(pointsOf(paths[1].clip[0]->path), (Points{{0, 0}, {80, 0}, {0, 80}}));
                        }});
    }
    {
        Emf e(100, 100);
        // The clip is set after SAVEDC, so the first rectangle is clipped and RESTOREDC -1 leaves
        // the second one unclipped.
        e.record(SAVEDC, {}).record(INTERSECTCLIPRECT, {0, 0, 50, 50}).record(RECTANGLE, {0, 0, 10, 10});
        e.record(RESTOREDC, {-1}).record(RECTANGLE, {0, 0, 10, 10});
        rows.push_back({"RestoreDC brings back the clip it saved", e, [](const RecordingDevice& d) {
                            const auto paths = d.of(Call::Path);
                            ASSERT_EQ(paths.size(), 2u);
                            EXPECT_EQ(paths[0].clip.size(), 1u);
                            EXPECT_TRUE(paths[1].clip.empty());
                        }});
    }
    {
        // A MoveToEx without its point: skipped, the position stays where the first put it.
        Emf e(100, 100);
        // The empty MOVETOEX is skipped, so the LINETO runs from (30, 30) to (40, 40).
        e.record(MOVETOEX, {30, 30}).record(MOVETOEX, Bytes{}).record(LINETO, {40, 40});
        rows.push_back({"a record shorter than its fields is skipped", e, [](const RecordingDevice& d) {
                            const auto paths = d.of(Call::Path);
                            ASSERT_EQ(paths.size(), 1u);
                            EXPECT_EQ(pointsOf(paths[0].path), (Points{{30, 30}, {40, 40}}));
                        }});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row plays its EMF afresh, and SCOPED_TRACE names the failing row.
        row.check(play(row.emf));
    }
}

// EXTTEXTOUTW of `text` at (x, y), no rectangle, no advances.
Bytes textOut(int x, int y, const std::u16string& text) {
    Writer p;
    // The offset 76 counts from the record start: 8 for type and size, 28 for bounds, mode and
    // scales, 20 for the reference point, count, offset and options, 16 for the rectangle and 4
    // for the advances offset. The string follows directly.
    p.i32(0).i32(0).i32(0).i32(0).u32(1).f32(1).f32(1);  // bounds, graphics mode, scales
    p.i32(x).i32(y).u32(static_cast<uint32_t>(text.size())).u32(76).u32(0);
    p.i32(0).i32(0).i32(0).i32(0).u32(0);  // rectangle, no advances
    for (char16_t c : text) p.u16(c);
    while (p.b.size() % 4) p.u8(0);
    return p.b;
}

TEST(MetafilePlayer, TextUnderUpdateCpStartsAtTheCurrentPositionAndMovesIt) {
    Emf e(100, 100);
    // SETTEXTALIGN 1 turns on updating the current position, so the runs ignore their own (0, 0)
    // reference. The first run starts at (20, 30) and the second at (30, 30), ten units on.
    e.record(SETTEXTALIGN, {1}).record(MOVETOEX, {20, 30});
    e.record(EXTTEXTOUTW, textOut(0, 0, u"A")).record(EXTTEXTOUTW, textOut(0, 0, u"B"));
    const auto texts = play(e).of(Call::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text.utf8, "A");
    EXPECT_EQ(texts[0].text.origin, (metafile::Point{20, 30}));
    EXPECT_EQ(texts[1].text.origin, (metafile::Point{30, 30})) << "moved on by the first run's advance";
}

TEST(MetafilePlayer, WmfObjectsTakeTheLowestFreeSlot) {
    Wmf w(100, 100);
    // WMF pen colours are two words, low word first: {0xFF, 0} gives 0x0000FF red and {0, 0xFF}
    // gives 0xFF0000 blue.
    w.record(0x02FA, {0, 1, 0, 0xFF, 0});        // CREATEPENINDIRECT red: slot 0
    w.record(0x02FC, {0, 0, 0, 0});              // CREATEBRUSHINDIRECT: slot 1
    w.record(0x01F0, {0});                       // DELETEOBJECT 0
    // With slot 0 freed and slot 1 still holding the brush, the blue pen must reuse slot 0, so
    // SELECTOBJECT 0 selects blue.
    w.record(0x02FA, {0, 1, 0, 0, 0xFF});        // blue: the freed slot 0
    w.record(0x012D, {0}).record(0x0214, {0, 0}).record(0x0213, {10, 10});  // SELECTOBJECT, MOVETO, LINETO
    const auto paths = play(w.bytes(), "image/wmf").of(Call::Path);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_TRUE(paths[0].stroke);
    EXPECT_EQ(paths[0].stroke->color, color(kBlueRef));
}

TEST(MetafilePlayer, AMaskAndItsPictureAtOnePlaceAreOneImageWithTransparency) {
    Emf e(100, 100);
    // A one-bit SRCPAINT mask followed by a SRCAND picture on the same rectangle must merge into a
    // single image with alpha. Each cell is eight pixels, so two cells give a width of 16.
    e.stretchDib(0, 0, 100, 100, dib({{kWhite, kBlack}}, true), SRCPAINT);
    e.stretchDib(0, 0, 100, 100, dib({{kRed, kWhite}}, false), SRCAND);
    const auto images = play(e).of(Call::Image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(images[0].imageHasAlpha);
    EXPECT_EQ(images[0].imageWidth, 16);
    // The second corner (100, 0) puts the image across the whole 100-unit width.
    EXPECT_EQ(images[0].where.corners[1], (metafile::Point{100, 0}));
}

TEST(MetafilePlayer, ABitmapFarLargerThanItsPlaceIsDecodedAtPrintSize) {
    // 2000 pixels square onto 24 device units, a point each: 300 dpi needs 100.
    Emf e(100, 100);
    // 24 units at a point each are a third of an inch, which at 300 dpi is 100 pixels. The decoded
    // width must fall within 100 to 110 instead of the full 2000, and the source rectangle is
    // given in those decoded pixels.
    e.stretchDib(0, 0, 24, 24, compressedDib(1, 2000), SRCCOPY);
    const auto images = play(e).of(Call::Image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_GE(images[0].imageWidth, 100);
    EXPECT_LE(images[0].imageWidth, 110);
    EXPECT_EQ(images[0].where.source.right, images[0].imageWidth) << "the source in the decoded pixels";
}

} // namespace
} // namespace vz::engine::render
