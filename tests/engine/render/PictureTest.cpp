// Pictures on the page: hand-made EMF and WMF files drawn by the canvas into a
// PDF, rasterised, and probed at known spots; text checked by extracting it.
// Each case pins a fault seen on real drawings: icons under white squares
// (a picture and its mask painted as two opaque images), pictures spilling
// out of their frames, Cyrillic text lost from chart previews, and the same
// picture stored again at each use.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/CairoCanvas.h"
#include "tests/engine/render/MetafileWriters.h"
#include "platform/posix/RunProgram.h"
#include "tests/support/TempDir.h"

namespace vz::engine::render {
namespace {

using namespace testing::metafiles;

// A page of 100 x 100 points: a blue square under the picture when asked,
// then the pictures; rasterised at 72 dpi, one pixel a point.
struct Page {
    vz::testing::TempDir tmp;
    cairo_surface_t* pixels = nullptr;
    std::string pdf;

    Page(const std::vector<Image>& pictures, bool blueUnder) {
        pdf = tmp / "page.pdf";
        cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 100, 100);
        {
            CairoCanvas canvas(surface);
            canvas.beginPage(PageInfo{100, 100, ""});
            if (blueUnder) {
                Shape s;
                s.path = {{PathOp::Move, 0, 0, 0, 0, 0, 0}, {PathOp::Line, 0, 0, 0, 0, 100, 0},
                          {PathOp::Line, 0, 0, 0, 0, 100, 100}, {PathOp::Line, 0, 0, 0, 0, 0, 100},
                          {PathOp::Close, 0, 0, 0, 0, 0, 0}};
                s.fill.kind = Fill::Kind::Solid;
                s.fill.color = Color{0, 0, 1, 1};
                canvas.drawShape(s);
            }
            for (const Image& p : pictures) canvas.drawImage(p);
            canvas.endPage();
        }
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        platform::posix::runProgram({"pdftoppm", "-r", "72", "-png", "-singlefile", pdf, tmp / "page"});
        pixels = cairo_image_surface_create_from_png((tmp / "page.png").c_str());
    }
    ~Page() { cairo_surface_destroy(pixels); }

    // The colour at (x, y) as 0xRRGGBB.
    uint32_t at(int x, int y) const {
        if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) return 0xDEADBEEF;
        cairo_surface_flush(pixels);
        const unsigned char* row = cairo_image_surface_get_data(pixels) + y * cairo_image_surface_get_stride(pixels);
        uint32_t px;
        std::memcpy(&px, row + 4 * x, 4);
        return px & 0xFFFFFF;
    }
    std::string text() const { return platform::posix::runProgram({"pdftotext", pdf, "-"}).out; }
};

// Close enough to the colour named, allowing for anti-aliasing and rounding.
::testing::AssertionResult near(uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 40) {
            std::ostringstream say;
            say << std::hex << "0x" << got << " is not 0x" << want;
            return ::testing::AssertionFailure() << say.str();
        }
    }
    return ::testing::AssertionSuccess();
}

constexpr uint32_t RED = 0xFF0000, GREEN = 0x00A000, BLUE = 0x0000FF, WHITE = 0xFFFFFF, BLACK = 0x000000;

Image picture(const Bytes& data, const char* mime, double x = 20, double y = 20, double w = 60, double h = 60) {
    Image img;
    img.x = x;
    img.y = y;
    img.width = w;
    img.height = h;
    img.mimeType = mime;
    img.data = pictureBytes(data);
    return img;
}

// A PNG of w x h pixels: green from the left up to `opaque` columns, transparent after.
Bytes png(int w, int h, int opaque) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, 0, 0, opaque, h);
    cairo_set_source_rgb(cr, 0, 160 / 255.0, 0);
    cairo_fill(cr);
    cairo_destroy(cr);
    Bytes bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// GDI draws a picture with transparency as a mask (SRCPAINT: white where
// the picture shows) and the picture (SRCAND: white where it does not).
Emf maskedPicture() {
    Emf emf(100, 100);
    emf.stretchDib(0, 0, 100, 100, dib({{kWhite, kBlack}, {kWhite, kBlack}}, true), SRCPAINT);
    emf.stretchDib(0, 0, 100, 100, dib({{kRed, kWhite}, {kRed, kWhite}}, false), SRCAND);
    return emf;
}

TEST(MetafilePictures, AMaskAndItsPictureShowThePictureAndWhatLiesUnderIt) {
    const Page page({picture(maskedPicture().bytes(), "image/emf")}, true);
    EXPECT_TRUE(near(page.at(35, 50), RED)) << "the picture's opaque half";
    EXPECT_TRUE(near(page.at(65, 50), BLUE)) << "the transparent half shows the page under it, not a white square";
    EXPECT_TRUE(near(page.at(10, 10), BLUE));
}

// The EMF+ copy of the same picture (a PNG with real transparency) before
// GDI's: its pixels are the ones drawn, where GDI's records place them.
TEST(MetafilePictures, TheEmfPlusBitmapStandsInForGdisCopy) {
    const Bytes pngBytes = png(16, 16, 8);

    Writer object;  // EmfPlusObject: an image, a compressed bitmap
    object.u32(0xDBC01002).u32(1).i32(16).i32(16).i32(0).u32(0).u32(1).bytes(pngBytes);
    Writer draw;  // EmfPlusDrawImagePoints: pixels (-0.5, -0.5, 16, 16) onto three 16-bit points
    draw.u32(0xFFFFFFFF).u32(2).f32(-0.5f).f32(-0.5f).f32(16).f32(16).u32(3);
    draw.u16(0).u16(0).u16(100).u16(0).u16(0).u16(100);
    Writer plus;
    plus.u32(0x2B464D45);
    plus.u16(0x4008).u16(0x0500).u32(static_cast<uint32_t>(12 + object.b.size())).u32(static_cast<uint32_t>(object.b.size()));
    plus.bytes(object.b);
    plus.u16(0x401B).u16(0x4000).u32(static_cast<uint32_t>(12 + draw.b.size())).u32(static_cast<uint32_t>(draw.b.size()));
    plus.bytes(draw.b);
    Writer comment;
    comment.u32(static_cast<uint32_t>(plus.b.size())).bytes(plus.b);
    while (comment.b.size() % 4) comment.u8(0);

    Emf emf(100, 100);
    emf.record(70, comment.b);
    Emf withPlus = emf;
    withPlus.stretchDib(0, 0, 100, 100, dib({{kWhite, kBlack}, {kWhite, kBlack}}, true), SRCPAINT);
    withPlus.stretchDib(0, 0, 100, 100, dib({{kRed, kWhite}, {kRed, kWhite}}, false), SRCAND);
    const Page page({picture(withPlus.bytes(), "image/emf")}, true);
    EXPECT_TRUE(near(page.at(35, 50), GREEN)) << "EMF+'s pixels, not GDI's red";
    EXPECT_TRUE(near(page.at(65, 50), BLUE));
}

TEST(MetafilePictures, WhatIsDrawnStaysInsideThePictureAndItsClip) {
    const auto black = dib({{kBlack}}, false);
    struct Row {
        const char* name;
        Emf emf;
        std::vector<std::pair<std::pair<int, int>, uint32_t>> probes;  // page point, colour
    };
    std::vector<Row> rows;
    {
        Emf e(100, 100);
        e.stretchDib(-50, -50, 200, 200, black, SRCCOPY);
        rows.push_back({"a bitmap larger than the frame is cut at the frame", e,
                        {{{10, 10}, WHITE}, {{90, 50}, WHITE}, {{50, 90}, WHITE}, {{50, 50}, BLACK}}});
    }
    {
        // The clip holds until the state is restored, and bitmaps drawn
        // before the restore keep it.
        Emf e(100, 100);
        e.record(SAVEDC, {});
        e.record(BEGINPATH, {});
        e.record(POLYGON16, polygon16({{0, 0}, {50, 0}, {50, 100}, {0, 100}}));
        e.record(ENDPATH, {});
        e.record(SELECTCLIPPATH, {1});
        e.stretchDib(0, 0, 100, 100, black, SRCCOPY);
        e.record(RESTOREDC, {-1});
        rows.push_back({"a clip path hides what lies outside it", e, {{{30, 50}, BLACK}, {{70, 50}, WHITE}}});
    }
    {
        // A negative width mirrors the bitmap about its start: it lies
        // between x = 50 and 100 of the frame.
        Emf e(100, 100);
        e.stretchDib(100, 0, -50, 100, dib({{kRed, kGreen}}, false), SRCCOPY);
        rows.push_back({"a mirrored bitmap stays on its side of the frame", e,
                        {{{40, 50}, WHITE}, {{57, 50}, GREEN}, {{73, 50}, RED}}});
    }
    {
        // Where a longer header would give the device's size in micrometres.
        Emf e(100, 100);
        e.describe("Vellumizer test picture");
        e.stretchDib(50, 0, 50, 100, black, SRCCOPY);
        rows.push_back({"a description after the header is not read as the device's size", e,
                        {{{30, 50}, WHITE}, {{70, 50}, BLACK}}});
    }
    for (const Row& row : rows) {
        const Page page({picture(row.emf.bytes(), "image/emf")}, false);
        for (const auto& [p, colour] : row.probes)
            EXPECT_TRUE(near(page.at(p.first, p.second), colour)) << row.name << " at " << p.first << "," << p.second;
    }
}

// A WMF as chart previews write it: a window, a Cyrillic font (character
// set 204) and text in code page 1251, a red rectangle.
Bytes chartWmf() {
    std::vector<Bytes> records;
    auto rec = [&](uint16_t function, const Bytes& params) {
        Writer r;
        r.u32(static_cast<uint32_t>(3 + params.size() / 2)).u16(function).bytes(params);
        records.push_back(r.b);
    };
    auto words = [](std::initializer_list<int> v) {
        Writer w;
        for (int x : v) w.u16(static_cast<uint16_t>(x));
        return w.b;
    };
    rec(0x020B, words({0, 0}));        // SETWINDOWORG y, x
    rec(0x020C, words({500, 1000}));   // SETWINDOWEXT y, x
    rec(0x0102, words({1}));           // SETBKMODE transparent
    Writer font;
    font.u16(static_cast<uint16_t>(-60)).u16(0).u16(0).u16(0).u16(400).u8(0).u8(0).u8(0).u8(204);
    font.u8(0).u8(0).u8(0).u8(0);
    for (char c : std::string("Arial")) font.u8(static_cast<unsigned char>(c));
    font.u8(0);
    while (font.b.size() % 2) font.u8(0);
    rec(0x02FB, font.b);               // CREATEFONTINDIRECT -> slot 0
    rec(0x012D, words({0}));           // SELECTOBJECT
    const std::string cyrillic = "\xcf\xf0\xe8\xe2\xe5\xf2 zombie";  // "Привет zombie" in code page 1251
    Writer text;
    text.u16(50).u16(50).u16(static_cast<uint16_t>(cyrillic.size())).u16(0);
    for (char c : cyrillic) text.u8(static_cast<unsigned char>(c));
    while (text.b.size() % 2) text.u8(0);
    rec(0x0A32, text.b);               // EXTTEXTOUT
    Writer brush;
    brush.u16(0).u8(255).u8(0).u8(0).u8(0).u16(0);
    rec(0x02FC, brush.b);              // CREATEBRUSHINDIRECT red -> slot 1
    rec(0x012D, words({1}));
    rec(0x041B, words({500, 1000, 250, 500}));  // RECTANGLE bottom, right, top, left
    Writer body;
    for (const Bytes& r : records) body.bytes(r);
    body.u32(3).u16(0);                // EOF
    Writer head;
    head.u16(1).u16(9).u16(0x300).u32(static_cast<uint32_t>((18 + body.b.size()) / 2)).u16(2).u32(20).u16(0);
    head.bytes(body.b);
    return head.b;
}

TEST(MetafilePictures, WmfTextIsRealTextInItsFontsCharacterSet) {
    // 100 x 50 points: the window's right half below its middle is red.
    const Page page({picture(chartWmf(), "image/wmf", 0, 0, 100, 50)}, false);
    const std::string text = page.text();
    EXPECT_NE(text.find("Привет"), std::string::npos) << text;
    EXPECT_NE(text.find("zombie"), std::string::npos) << text;
    EXPECT_TRUE(near(page.at(75, 40), RED));
    EXPECT_TRUE(near(page.at(25, 40), WHITE));
    EXPECT_TRUE(near(page.at(75, 60), WHITE)) << "nothing beyond the window";
}

// What pdfimages lists of the page: per use, the image's size and the
// object holding its pixels.
struct Stored {
    int width, height;
    std::string object;
};
std::vector<Stored> storedImages(const std::string& pdf) {
    std::istringstream list(platform::posix::runProgram({"pdfimages", "-list", pdf}).out);
    std::vector<Stored> out;
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.size() > 11 && f[0] == "1" && f[2] == "image") out.push_back({std::stoi(f[3]), std::stoi(f[4]), f[10]});
    }
    return out;
}

TEST(PicturesInThePdf, EachPictureIsStoredOnceAtPrintResolution) {
    const Bytes emf = maskedPicture().bytes();
    const Bytes bitmap = png(16, 16, 8);
    // 1500 pixels square in a frame of 24 points: 300 dpi needs 100.
    const Bytes large = png(1500, 1500, 750);
    const Page page({picture(emf, "image/emf", 0, 0, 40, 40), picture(emf, "image/emf", 50, 50, 40, 40),
                     picture(bitmap, "image/png", 0, 50, 20, 20), picture(bitmap, "image/png", 25, 50, 20, 20),
                     picture(large, "image/png", 60, 0, 24, 24)},
                    false);
    const std::vector<Stored> images = storedImages(page.pdf);
    ASSERT_EQ(images.size(), 5u);
    EXPECT_EQ(images[0].object, images[1].object) << "an EMF's bitmap used twice is stored once";
    EXPECT_EQ(images[2].object, images[3].object) << "a PNG used twice is stored once";
    EXPECT_LE(images[4].width, 110) << "a bitmap far larger than its frame needs is stored at print resolution";
    EXPECT_GE(images[4].width, 100);
    EXPECT_TRUE(near(page.at(66, 12), GREEN));
    EXPECT_TRUE(near(page.at(78, 12), WHITE));
}

} // namespace
} // namespace vz::engine::render
