// Metafiles made to exhaust the renderer: a few kilobytes that decode into
// gigabytes of bitmaps, floods of records and objects, and bitmaps that
// cannot be allocated. Each drawing ends with its PDF or a named failure,
// never with a picture left out unsaid. (How long they take is measured
// apart; no timings here.)
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/Outcome.h"
#include "platform/EngineContract.h"
#include "tests/engine/render/MetafileWriters.h"
#include "tests/support/TempDir.h"

namespace vz::engine::render {
namespace {

using namespace testing::metafiles;
namespace exitcode = contract::exitcode;

// The one place this test meets the engine's front: the one-shot's exit
// status and message for a drawing printed to `pdf`.
struct Printed {
    int status = 0;  // the one-shot's exit status for the outcome
    std::string message;
};
Printed print(const std::string& input, const std::string& pdf) {
    const DrawingOutcome o = renderToPdf(input, pdf);
    return {o.kind ? contract::infoOf(*o.kind).exitStatus : exitcode::Ok, o.message};
}

std::string base64(const Bytes& b) {
    gchar* text = g_base64_encode(b.data(), b.size());
    std::string out(text);
    g_free(text);
    return out;
}

// A one-page XML drawing holding the metafile as a picture four inches square.
std::string drawingWith(const Bytes& metafile, bool emf) {
    return "<?xml version='1.0' encoding='utf-8'?>\n<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>"
           "<Pages><Page ID='0' NameU='Page-1'><PageSheet><PageProps><PageWidth>8.5</PageWidth><PageHeight>11</PageHeight>"
           "</PageProps></PageSheet><Shapes><Shape ID='1' Type='Foreign'><XForm><PinX>4</PinX><PinY>5</PinY>"
           "<Width>4</Width><Height>4</Height><LocPinX>2</LocPinX><LocPinY>2</LocPinY></XForm><Foreign>"
           "<ImgOffsetX>0</ImgOffsetX><ImgOffsetY>0</ImgOffsetY><ImgWidth>4</ImgWidth><ImgHeight>4</ImgHeight></Foreign>"
           "<ForeignData ForeignType='" + std::string(emf ? "EnhMetaFile" : "MetaFile") + "'>" + base64(metafile) +
           "</ForeignData></Shape></Shapes></Page></Pages></VisioDocument>\n";
}

TEST(HostileMetafiles, EachEndsWithItsPdfOrANamedFailure) {
    struct Row {
        const char* name;
        std::function<Bytes()> make;
        bool emf;
        std::string refusal;  // empty: the PDF is written
    };
    const std::vector<Row> rows = {
        {"one 29-megapixel bitmap drawn forty times", [] {
             Emf e(1000, 1000);
             const auto d = compressedDib(1);
             for (int i = 0; i < 40; ++i) e.stretchDib(0, 0, 1000, 1000, d, SRCCOPY);
             return e.bytes();
         }, true, ""},
        {"one mask and picture pair of 29 megapixels drawn twenty times", [] {
             Emf e(1000, 1000);
             const auto mask = compressedDib(1), picture = compressedDib(2);
             for (int i = 0; i < 20; ++i)
                 e.stretchDib(0, 0, 1000, 1000, mask, SRCPAINT).stretchDib(0, 0, 1000, 1000, picture, SRCAND);
             return e.bytes();
         }, true, ""},
        {"forty different 29-megapixel bitmaps", [] {
             Emf e(1000, 1000);
             for (int i = 0; i < 40; ++i) e.stretchDib(0, 0, 1000, 1000, compressedDib(i), SRCCOPY);
             return e.bytes();
         }, true, "million pixels once decoded"},
        {"forty different 29-megapixel pattern brushes", [] {
             Wmf w(1000, 1000);
             for (int i = 0; i < 40; ++i) {
                 const auto d = compressedDib(i);
                 Writer p;
                 p.u16(5).u16(0).bytes(d.first).bytes(d.second);  // BS_DIBPATTERNPT, DIB_RGB_COLORS
                 w.record(0x0142, p.b).record(0x01F0, {0});        // DIBCREATEPATTERNBRUSH, DELETEOBJECT
             }
             return w.bytes();
         }, false, "million pixels once decoded"},
        {"100 000 saved states", [] {
             Wmf w(1000, 1000);
             for (int i = 0; i < 100'000; ++i) w.record(0x001E, Bytes{});  // SAVEDC
             return w.bytes();
         }, false, "more than 1024 device-context states"},
        {"70 000 pens", [] {
             Wmf w(1000, 1000);
             for (int i = 0; i < 70'000; ++i) w.record(0x02FA, {0, 1, 0, 0xFF, 0});  // CREATEPENINDIRECT
             return w.bytes();
         }, false, "more than 65536 objects"},
        {"an object numbered past the table", [] {
             Emf e(1000, 1000);
             e.record(CREATEPEN, {70'000, 0, 1, 0, 0});
             return e.bytes();
         }, true, "more than 65536 objects"},
        {"a million records", [] {
             // Six bytes each (REALIZEPALETTE): the least a record takes, and the
             // base64 of the drawing stays under libxml2's 10 MB for a text.
             Wmf w(1000, 1000);
             for (int i = 0; i < 1'000'000; ++i) w.record(0x0035, Bytes{});
             return w.bytes();
         }, false, "come to more than 400000 records"},
    };
    vz::testing::TempDir tmp;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string input = tmp.write("case" + std::to_string(n) + ".vdx", drawingWith(row.make(), row.emf));
        const std::string pdf = tmp / ("case" + std::to_string(n++) + ".pdf");
        const Printed outcome = print(input, pdf);
        if (row.refusal.empty()) {
            EXPECT_EQ(outcome.status, 0) << outcome.message;
            EXPECT_TRUE(std::filesystem::exists(pdf));
        } else {
            EXPECT_EQ(outcome.status, exitcode::TooLarge) << outcome.message;
            EXPECT_NE(outcome.message.find(row.refusal), std::string::npos) << outcome.message;
            EXPECT_FALSE(std::filesystem::exists(pdf));
        }
    }
}

// The process's address space now, in bytes.
double addressSpace() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return double(pages) * double(sysconf(_SC_PAGESIZE));
}

// Renders with room to read and print the drawing, not for 29 megapixels,
// and exits with the one-shot's status.
[[noreturn]] void renderUnderCap(const std::string& input, const std::string& pdf) {
    const rlim_t cap = static_cast<rlim_t>(addressSpace() + 48e6);
    const rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    _exit(print(input, pdf).status);
}

// Under an address-space cap too low for a bitmap's pixels, the drawing
// fails as out of memory instead of printing without the picture.
TEST(HostileMetafiles, ABitmapThatCannotBeAllocatedFailsTheDrawingAsOutOfMemory) {
    vz::testing::TempDir tmp;
    Emf e(1000, 1000);
    e.stretchDib(0, 0, 1000, 1000, compressedDib(1), SRCCOPY);
    const std::string input = tmp.write("oom.vdx", drawingWith(e.bytes(), true));
    const std::string pdf = tmp / "oom.pdf";
    EXPECT_EXIT(renderUnderCap(input, pdf), ::testing::ExitedWithCode(exitcode::OutOfMemory), "");
    EXPECT_FALSE(std::filesystem::exists(pdf));
    // The same with a small bitmap prints under that cap: the cap leaves room for all but the pixels.
    Emf small(1000, 1000);
    small.stretchDib(0, 0, 1000, 1000, compressedDib(1, 64), SRCCOPY);
    const std::string control = tmp.write("small.vdx", drawingWith(small.bytes(), true));
    EXPECT_EXIT(renderUnderCap(control, tmp / "small.pdf"), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vz::engine::render
