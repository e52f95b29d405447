// The libvisio the engine links (third_party/libvisio): what our patches
// change in the drawing calls, and the upstream regression drawings of the
// memory-safety fixes it carries. Each case fails with Debian's 0.1.7 as
// shipped or as built from its source without the patches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/EngineMain.h"
#include "engine/render/Recorder.h"
#include "tests/engine/render/RawPathRecorder.h"
#include "platform/EngineContract.h"
#include "platform/posix/RunProgram.h"
#include "tests/support/TempDir.h"

#include <libvisio/libvisio.h>
#include <librevenge-stream/librevenge-stream.h>

namespace vz::engine::render {
namespace {

// One page of a hand-written .vdx: 8.5 x 11 inches, holding `shapes`.
std::string vdx(const std::string& masters, const std::string& shapes) {
    return "<?xml version='1.0' encoding='utf-8'?>\n"
           "<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>" + masters +
           "<Pages><Page ID='0' NameU='Page-1'><PageSheet><PageProps><PageWidth>8.5</PageWidth>"
           "<PageHeight>11</PageHeight></PageProps></PageSheet><Shapes>" + shapes +
           "</Shapes></Page></Pages></VisioDocument>\n";
}

// A 2 x 1 inch shape whose pin sits at (pin, pin) of its parent.
std::string xform(const char* pin) {
    return std::string("<XForm><PinX>") + pin + "</PinX><PinY>" + pin +
           "</PinY><Width>2</Width><Height>1</Height><LocPinX>1</LocPinX><LocPinY>0.5</LocPinY></XForm>";
}

// A cubic NURBSTo row as drawings write it when the knots and weights are
// inherited or left out: end point and the NURBS formula only.
const std::string kNurbsToEnd =
    "<NURBSTo IX='3'><X>2</X><Y>0.5</Y><E>NURBS(1, 3, 0, 0, 0.5, 0, 0, 1, 0.75, 1, 0, 1)</E></NURBSTo>";

// The paths libvisio emits for the page, one line each: "M 3 7 L 3.5 6.5 ...",
// in inches rounded to a thousandth; curves list both control points first.
std::string paths(const std::string& drawing) {
    librevenge::RVNGStringStream input(reinterpret_cast<const unsigned char*>(drawing.data()),
                                       static_cast<unsigned>(drawing.size()));
    testing::RawPathRecorder recorder;
    if (!libvisio::VisioDocument::parse(&input, &recorder)) return "parse failed";
    std::string out;
    for (const RecordedPage& page : recorder.recording().pages)
        for (const Call& call : page.calls) {
            const librevenge::RVNGPropertyListVector* d = call.kind == Call::DrawPath ? call.props.child("svg:d") : nullptr;
            if (!d) continue;
            std::string line;
            for (unsigned long i = 0; i < d->count(); ++i) {
                const librevenge::RVNGPropertyList& e = (*d)[i];
                if (!line.empty()) line += ' ';
                line += e["librevenge:path-action"] ? e["librevenge:path-action"]->getStr().cstr() : "?";
                for (const char* key : {"svg:x1", "svg:y1", "svg:x2", "svg:y2", "svg:x", "svg:y"}) {
                    if (!e[key]) continue;
                    char number[32];
                    std::snprintf(number, sizeof number, " %g", std::round(e[key]->getDouble() * 1000) / 1000);
                    line += number;
                }
            }
            out += line + '\n';
        }
    return out;
}

TEST(PatchedLibvisio, DrawingCalls) {
    // The master: a line and a cubic curve, with the first MoveTo, the knots
    // and the weights that instances inherit.
    const std::string master =
        "<Masters><Master ID='0' NameU='Curve'><Shapes><Shape ID='5' Type='Shape'>" + xform("1") +
        "<Geom IX='0'><NoFill>1</NoFill><MoveTo IX='1'><X>0</X><Y>0.5</Y></MoveTo>"
        "<LineTo IX='2'><X>0.5</X><Y>1</Y></LineTo>"
        "<NURBSTo IX='3'><X>2</X><Y>0.5</Y><A>1</A><B>1</B><C>0</C><D>1</D>"
        "<E>NURBS(1, 3, 0, 0, 0.5, 0, 0, 1, 0.75, 1, 0, 1)</E></NURBSTo></Geom>"
        "</Shape></Shapes></Master></Masters>";
    struct Row {
        const char* fault;
        std::string drawing;
        std::string expected;
    } rows[] = {
        {"an instance of the master inside a plain group lost its master: no first MoveTo (a line from "
         "the page origin) and weights of 0 (a polyline of hundreds of points instead of one curve)",
         vdx(master, "<Shape ID='1' Type='Group'><XForm><PinX>4</PinX><PinY>4</PinY><Width>4</Width><Height>4</Height>"
                     "<LocPinX>2</LocPinX><LocPinY>2</LocPinY></XForm><Shapes><Shape ID='2' Type='Shape' Master='0'>" +
                         xform("2") + "<Geom IX='0'>" + kNurbsToEnd + "</Geom></Shape></Shapes></Shape>"),
         "M 3 7 L 3.5 6.5 C 4 7.5 4.5 6.5 5 7\n"},
        {"a NURBSTo row without weights, and no master to inherit them from, is a plain cubic: "
         "missing weights were 0 and made it a polyline",
         vdx("", "<Shape ID='1' Type='Shape'>" + xform("2") +
                     "<Geom IX='0'><NoFill>1</NoFill><MoveTo IX='1'><X>0</X><Y>0.5</Y></MoveTo>" + kNurbsToEnd +
                     "</Geom></Shape>"),
         "M 1 9 C 2 9.5 2.5 8.5 3 9\n"},
        {"the output lists, pages and paths are shared or moved instead of copied: a page's shapes or its "
         "background page were lost or doubled, or the rounded corners (built from the segments in place) "
         "lost their points",
         "<?xml version='1.0' encoding='utf-8'?>\n"
         "<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'><Pages>"
         "<Page ID='0' NameU='Page-1' BackPage='1'><PageSheet><PageProps><PageWidth>8.5</PageWidth>"
         "<PageHeight>11</PageHeight></PageProps></PageSheet><Shapes><Shape ID='1' Type='Shape'>" + xform("2") +
             "<Line><Rounding>0.25</Rounding></Line><Geom IX='0'><NoFill>1</NoFill>"
             "<MoveTo IX='1'><X>0</X><Y>0</Y></MoveTo><LineTo IX='2'><X>2</X><Y>0</Y></LineTo>"
             "<LineTo IX='3'><X>2</X><Y>1</Y></LineTo><LineTo IX='4'><X>0</X><Y>1</Y></LineTo>"
             "<LineTo IX='5'><X>0</X><Y>0</Y></LineTo></Geom></Shape></Shapes></Page>"
             "<Page ID='1' NameU='Back' Background='1'><PageSheet><PageProps><PageWidth>8.5</PageWidth>"
             "<PageHeight>11</PageHeight></PageProps></PageSheet><Shapes><Shape ID='1' Type='Shape'>" +
             xform("5") +
             "<Geom IX='0'><NoFill>1</NoFill><MoveTo IX='1'><X>0</X><Y>0</Y></MoveTo>"
             "<LineTo IX='2'><X>2</X><Y>1</Y></LineTo></Geom></Shape></Shapes></Page></Pages></VisioDocument>\n",
         "M 4 6.5 L 6 5.5\n"
         "M 1.25 9.5 L 2.75 9.5 Q 3 9.5 3 9.25 L 3 8.75 Q 3 8.5 2.75 8.5 L 1.25 8.5 Q 1 8.5 1 8.75 L 1 9.25 Q 1 9.5 1.25 9.5 Z\n"
         "M 4 6.5 L 6 5.5\n"},
        {"a shape whose own geometry is neither filled nor stroked (an attribute row of an entity that "
         "is no key) showed its master's filled geometry instead of nothing; a shape of the same master "
         "that leaves its geometry alone keeps the master's",
         vdx("<Masters><Master ID='0' NameU='Row'><Shapes><Shape ID='5' Type='Shape'>" + xform("1") +
                 "<Fill><FillForegnd>#ff0000</FillForegnd><FillPattern>1</FillPattern></Fill>"
                 "<Geom IX='0'><NoFill>0</NoFill><NoLine>1</NoLine><MoveTo IX='1'><X>0</X><Y>0</Y></MoveTo>"
                 "<LineTo IX='2'><X>2</X><Y>0</Y></LineTo><LineTo IX='3'><X>2</X><Y>1</Y></LineTo>"
                 "<LineTo IX='4'><X>0</X><Y>0</Y></LineTo></Geom></Shape></Shapes></Master></Masters>",
             "<Shape ID='1' Type='Shape' Master='0'>" + xform("2") + "<Geom IX='0'><NoFill>1</NoFill></Geom></Shape>"
             "<Shape ID='2' Type='Shape' Master='0'>" + xform("5") + "</Shape>"),
         "M 4 6.5 L 6 6.5 L 6 5.5 L 4 6.5 Z\n"},
    };
    for (const Row& row : rows) {
        std::string got = paths(row.drawing);
        if (got.size() > 160) got = got.substr(0, 160) + "... (" + std::to_string(got.size()) + " characters)";
        EXPECT_EQ(got, row.expected) << row.fault;
    }
}

TEST(PatchedLibvisio, UpstreamRegressionDrawingsRender) {
    if (vz::testing::sharedDir().empty()) GTEST_SKIP() << "no shared corpus beside the clone";
    vz::testing::TempDir tmp;
    struct Row {
        const char* file;
        const char* fault;
    } rows[] = {
        {"libvisio/recursion-cycle.vsdx", "pages.xml.rels names pages.xml: endless recursion, stack overflow"},
        {"libvisio/tab-short-prefix.vsdx", "a tab row's N shorter than its prefix: read past the attribute"},
    };
    for (const Row& row : rows) {
        const auto r = platform::posix::runProgram({std::string(VZ_BIN_DIR) + "/vellumizer-engine", "--render",
                                         vz::testing::sharedDir() + "/corpus/" + row.file, tmp / "out.pdf"});
        EXPECT_EQ(r.status, contract::exitcode::Ok) << row.file << " (" << row.fault << "): " << r.err;
    }
}

// The calls libvisio makes for a file of the shared folder, as a drawing
// or as a stencil.
Recording recordShared(const std::string& file, bool stencil = false) {
    librevenge::RVNGFileStream input((vz::testing::sharedDir() + "/" + file).c_str());
    testing::RawPathRecorder recorder;
    if (stencil) libvisio::VisioDocument::parseStencils(&input, &recorder);
    else libvisio::VisioDocument::parse(&input, &recorder);
    return recorder.recording();
}

TEST(PatchedLibvisio, BinaryDrawingsNameTheirComplexScriptTypeface) {
    // A Thai flowchart saved in the binary format: its labels are Arial for
    // Latin and Cordia New for Thai; 0.1.7 passed Arial alone.
    if (vz::testing::sharedDir().empty()) GTEST_SKIP() << "no shared corpus beside the clone";
    const Recording recording = recordShared("visioref/meanny--project/\u0E1C\u0E31\u0E07\u0E07\u0E32\u0E19.vsd");
    ASSERT_FALSE(recording.pages.empty());
    int thaiSpans = 0;
    for (const RecordedPage& page : recording.pages)
        for (const Call& call : page.calls)
            if (call.kind == Call::OpenSpan && call.props["style:font-name-complex"]) {
                EXPECT_STREQ(call.props["style:font-name"]->getStr().cstr(), "Arial");
                EXPECT_STREQ(call.props["style:font-name-complex"]->getStr().cstr(), "Cordia New");
                ++thaiSpans;
            }
    EXPECT_EQ(thaiSpans, 4);
}

TEST(PatchedLibvisio, OnlyDrawingPagesGetTheirOutline) {
    // Both saved by the 2016 program: a drawing's page is printed with its
    // outline, a stencil's masters (each shown on a page of its own) are not.
    if (vz::testing::sharedDir().empty()) GTEST_SKIP() << "no shared corpus beside the clone";
    const auto outlines = [](const Recording& recording) {
        int n = 0;
        // A rectangle from the page's corner: (0,0) (w,0) (w,h) (0,h), closed.
        for (const RecordedPage& page : recording.pages)
            for (const Call& call : page.calls) {
                const librevenge::RVNGPropertyListVector* d = call.kind == Call::DrawPath ? call.props.child("svg:d") : nullptr;
                if (!d || d->count() != 5 || !(*d)[2]["svg:x"] || !(*d)[2]["svg:y"]) continue;
                const double w = (*d)[2]["svg:x"]->getDouble(), h = (*d)[2]["svg:y"]->getDouble();
                const auto at = [&](unsigned long i, double x, double y) {
                    return (*d)[i]["svg:x"] && std::fabs((*d)[i]["svg:x"]->getDouble() - x) < 1e-6 &&
                           std::fabs((*d)[i]["svg:y"]->getDouble() - y) < 1e-6;
                };
                if (w > 0 && h > 0 && at(0, 0, 0) && at(1, w, 0) && at(3, 0, h)) ++n;
            }
        return n;
    };
    const Recording drawing = recordShared("corpus/python-vsdx/test1.vsdx");
    ASSERT_FALSE(drawing.pages.empty());
    EXPECT_EQ(outlines(drawing), static_cast<int>(drawing.pages.size()));
    const Recording stencil = recordShared("corpus/ibm-cloud-stencils/Boxes.vssx", true);
    ASSERT_FALSE(stencil.pages.empty());
    EXPECT_EQ(outlines(stencil), 0) << stencil.pages.size() << " pages";
}

} // namespace
} // namespace vz::engine::render
