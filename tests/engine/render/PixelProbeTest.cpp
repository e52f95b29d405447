// Pages painted through the printing canvas onto an image surface (one
// pixel a point) and probed at spots where a fault would show.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/render/CairoCanvas.h"
#include "engine/render/Painter.h"
#include "tests/engine/render/PropertyLists.h"

namespace vz::engine::render {
namespace {

using librevenge::RVNGPropertyList;
using testing::element;
using testing::pathCall;

struct Raster {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface;
    Raster(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), &cairo_surface_destroy) {}
    void paint(const RecordedPage& page) {
        CairoCanvas canvas(surface.get());
        Painter(canvas).paint(page, PageInfo{});
        cairo_surface_flush(surface.get());
    }
    // The pixel as 0xAARRGGBB, premultiplied: 0 where nothing was drawn.
    uint32_t at(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        uint32_t argb;
        std::memcpy(&argb, data + y * cairo_image_surface_get_stride(surface.get()) + x * 4, 4);
        return argb;
    }
    int coverage(int x, int y) const { return static_cast<int>(at(x, y) >> 24); }
};

TEST(PixelProbe, HollowLineEndsStayHollow) {
    // A square ring 18 pt wide, centred on the end of a line at (72, 36):
    // its hole spans 69..75 across and along the line.
    RVNGPropertyList style;
    style.insert("draw:stroke", "solid");
    style.insert("svg:stroke-width", 2.0, librevenge::RVNG_POINT);
    style.insert("draw:marker-end-path", "M0 0h30v30h-30z M10 10h10v10h-10z");
    style.insert("draw:marker-end-width", 0.25);
    style.insert("draw:marker-end-center", "true");
    RecordedPage page;
    appendCall(page.calls, Call::SetStyle, style);
    appendCall(page.calls, Call::DrawPath, pathCall({element("M", 0.5, 0.5), element("L", 1, 0.5)}));
    Raster r(100, 60);
    r.paint(page);
    EXPECT_EQ(r.coverage(65, 30), 255) << "the ring";
    EXPECT_EQ(r.coverage(50, 36), 255) << "the line";
    EXPECT_EQ(r.coverage(72, 34), 0) << "the hole beside the line";
    EXPECT_EQ(r.coverage(72, 36), 0) << "the hole on the line";
}

TEST(PixelProbe, RectangularGradientsRunInRectangularRings) {
    // A 100 x 60 box from black outside to white at the centre. In
    // rectangular rings, points as far along from the centre to the edge
    // match: 40 pt across is as dark as 24 pt up; a radial gradient would
    // make the corner darker than either and both unlike each other.
    RVNGPropertyList style;
    style.insert("draw:fill", "gradient");
    style.insert("draw:style", "rectangular");
    style.insert("draw:start-color", "#000000");
    style.insert("draw:end-color", "#ffffff");
    RecordedPage page;
    appendCall(page.calls, Call::SetStyle, style);
    appendCall(page.calls, Call::DrawPath,
               pathCall({element("M", 0, 0), element("L", 100 / 72.0, 0), element("L", 100 / 72.0, 60 / 72.0),
                         element("L", 0, 60 / 72.0), element("Z", 0, 0)}));
    Raster r(100, 60);
    r.paint(page);
    const auto grey = [&](int x, int y) { return static_cast<int>(r.at(x, y) & 0xff); };
    EXPECT_GT(grey(50, 30), 240) << "the centre";
    EXPECT_NEAR(grey(90, 30), grey(50, 6), 8) << "four fifths out, across and up";
    EXPECT_NEAR(grey(90, 30), grey(90, 6), 8) << "four fifths out, across and in the corner";
    EXPECT_NEAR(grey(75, 30), 128, 8) << "halfway";
}

TEST(PixelProbe, StretchedTextIsDrawnWider) {
    // The same left-aligned word at its own width and stretched by half:
    // its ink reaches half as far again from the box's left edge.
    const auto inkRight = [](double stretch) {
        RVNGPropertyList box, span;
        box.insert("svg:width", 3.0);
        box.insert("svg:height", 0.5);
        span.insert("fo:font-size", 20.0, librevenge::RVNG_POINT);
        if (stretch != 1) span.insert("style:text-scale", stretch, librevenge::RVNG_PERCENT);
        RecordedPage page;
        appendCall(page.calls, Call::StartTextObject, box);
        appendCall(page.calls, Call::OpenParagraph, {});
        appendCall(page.calls, Call::OpenSpan, span);
        appendCall(page.calls, Call::InsertText, {}, "HHHH");
        appendCall(page.calls, Call::EndTextObject, {});
        Raster r(216, 36);
        r.paint(page);
        int right = -1;
        for (int x = 0; x < 216; ++x)
            for (int y = 0; y < 36; ++y)
                if (r.coverage(x, y) > 128) right = x;
        return right;
    };
    const int plain = inkRight(1), stretched = inkRight(1.5);
    ASSERT_GT(plain, 20);
    EXPECT_NEAR(stretched, plain * 1.5, 3);
}

TEST(PixelProbe, HandwritingIsLeftOutAndCountedNotDrawnAsABrokenPicture) {
    // Serialized ink where a metafile would be: version 0, the length of the
    // rest (3), then three bytes. A picture that fails to decode is drawn as
    // a crossed frame; ink is no picture, so nothing is drawn and it is counted.
    const unsigned char ink[] = {0, 3, 1, 2, 3};
    RecordedPage page;
    appendCall(page.calls, Call::DrawGraphicObject, testing::pictureCall(0.5, 0.5, 1, 1, "image/wmf", ink, sizeof ink));
    Raster raster(144, 144);
    CairoCanvas canvas(raster.surface.get());
    Painter(canvas).paint(page, PageInfo{});
    cairo_surface_flush(raster.surface.get());
    EXPECT_EQ(canvas.inkObjects(), 1);
    for (int at = 36; at <= 108; at += 6) EXPECT_EQ(raster.coverage(at, at), 0) << "drawn at " << at;
}

} // namespace
} // namespace vz::engine::render
