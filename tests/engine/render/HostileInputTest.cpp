// Hostile drawings made here, each opened by vellumizer-engine --render in a
// process of its own: it ends with its PDF or with a named failure of the
// kind it deserves, never with a crash, running out of memory or at the time
// limit. One row per way in: add rows to the table. With VZ_HOSTILE_KEEP set
// to a folder, the drawings are written there and kept, to measure by hand.
#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <libvisio/libvisio.h>

#include "engine/render/BoundedInput.h"
#include "engine/render/Recorder.h"
#include "platform/EngineContract.h"
#include "platform/posix/RunProgram.h"
#include "tests/engine/render/MetafileWriters.h"
#include "tests/engine/render/Packages.h"
#include "tests/support/TempDir.h"

namespace vz::engine::render {
namespace {

namespace exitcode = contract::exitcode;
using vz::testing::PackageMember;
using vz::testing::zipOf;

// Builds Visio drawings in memory, packaged (.vsdx, zipped by zipOf) or XML (.vdx), each shaped to
// strain one limit of the renderer. Small builders nest: relationships() and part() make XML
// parts, shape() and its wrappers make shapes, and drawing() wraps one page in the members a
// package needs. The first test writes each row's bytes to a file, runs the engine on it in a
// child process, and checks the exit status, the failure sentence or single warning, and that a
// PDF exists for rows expected to succeed. The second test reads a fan-out package in process
// through CountingInput to count how often libvisio asks for each member.
const std::string kVisioRelationship = "http://schemas.microsoft.com/visio/2010/relationships/";
const std::string kImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// One entry of a .rels part; each field is inserted into a single-quoted attribute as it stands,
// with no escaping.
struct Relationship {
    std::string id, type, target;
};

// Joins the entries into one Relationships element in the order given; an empty list gives a
// Relationships element with no children, which drawing() uses for pages that link to nothing.
std::string relationships(const std::vector<Relationship>& rels) {
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?>"
                      "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>";
    for (const Relationship& r : rels)
        xml += "<Relationship Id='" + r.id + "' Type='" + r.type + "' Target='" + r.target + "'/>";
    return xml + "</Relationships>";
}

// A part of the package: the prologue (XML declaration, document type),
// then its root element holding content.
std::string part(const std::string& root, const std::string& content,
                 const std::string& prologue = "<?xml version='1.0' encoding='UTF-8'?>") {
    // An empty prologue leaves no XML declaration, so callers can put white space before the root
    // and keep the part well-formed, since a declaration must come first in the file.
    return prologue + "<" + root +
           " xmlns='http://schemas.microsoft.com/office/visio/2012/main'"
           " xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>" +
           content + "</" + root + ">";
}

// A 1 x 1 inch shape with its pin at (x, 1); `inside` goes into it.
std::string shape(int id, double x, const std::string& type, const std::string& inside) {
    // LocPin is half the width and height, so `x` names the shape's centre; std::to_string writes
    // six decimals, so x = 2 gives V='2.000000'.
    const std::string pin = std::to_string(x);
    return "<Shape ID='" + std::to_string(id) + "' Type='" + type + "'><Cell N='PinX' V='" + pin +
           "'/><Cell N='PinY' V='1'/><Cell N='Width' V='1'/><Cell N='Height' V='1'/><Cell N='LocPinX' V='0.5'/>"
           "<Cell N='LocPinY' V='0.5'/>" + inside + "</Shape>";
}

// The geometry holds a move and two lines, (0,0) to (1,0) to (1,1), inside the 1 x 1 box.
std::string square(int id, double x) {
    return shape(id, x, "Shape",
                 "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
                 "<Row T='LineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='0'/></Row>"
                 "<Row T='LineTo' IX='3'><Cell N='X' V='1'/><Cell N='Y' V='1'/></Row></Section>");
}

// A picture shape showing the image its page's relationship `rel` names.
std::string picture(int id, double x, const std::string& rel, const char* compression) {
    // `compression` is spliced into the ForeignData start tag as it stands, so callers pass it
    // with a leading space, or "" for no attribute.
    return shape(id, x, "Foreign",
                 "<Cell N='ImgWidth' V='1'/><Cell N='ImgHeight' V='1'/><ForeignData ForeignType='Bitmap'" +
                     std::string(compression) + "><Rel r:id='" + rel + "'/></ForeignData>");
}

// A package drawing with one page, visio/pages/page1.xml: `page` is that
// part (made by part()), `pageRels` its relationships, `more` any further
// members. A visio/masters/masters.xml among them is the drawing's masters.
std::vector<PackageMember> drawing(const std::string& page, const std::vector<Relationship>& pageRels,
                                   std::vector<PackageMember> more = {}) {
    // The masters relationship is added only when `more` holds masters.xml, so drawings without
    // masters never point at a missing part.
    std::vector<Relationship> documentRels{{"rId1", kVisioRelationship + "pages", "pages/pages.xml"}};
    for (const PackageMember& m : more)
        if (m.name == "visio/masters/masters.xml")
            documentRels.push_back({"rId2", kVisioRelationship + "masters", "masters/masters.xml"});
    std::vector<PackageMember> members{
        {"_rels/.rels", relationships({{"rId1", kVisioRelationship + "document", "visio/document.xml"}}), {}},
        {"visio/document.xml", part("VisioDocument", ""), {}},
        {"visio/_rels/document.xml.rels", relationships(documentRels), {}},
        {"visio/pages/pages.xml",
         part("Pages", "<Page ID='0' NameU='Page-1'><PageSheet><Cell N='PageWidth' V='8.5'/>"
                       "<Cell N='PageHeight' V='11'/></PageSheet><Rel r:id='rId1'/></Page>"),
         {}},
        {"visio/pages/_rels/pages.xml.rels", relationships({{"rId1", kVisioRelationship + "page", "page1.xml"}}), {}},
        {"visio/pages/page1.xml", page, {}},
        {"visio/pages/_rels/page1.xml.rels", relationships(pageRels), {}},
    };
    // `more` is taken by value, so moving its members out changes only this function's copy.
    for (PackageMember& m : more) members.push_back(std::move(m));
    return members;
}

// A PNG of noise, w x h pixels: about 4 bytes a pixel, as it does not compress.
std::string noisePng(int w, int h) {
    // The surface's format takes four bytes a pixel, so 1150 x 1150 gives about 5.3 MB of pixels
    // and 1000 x 1000 about 4 MB, which is where the 5 MB and 4 MB names in the test come from.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    // A fixed seed makes every run produce the same bytes, so a failing row can be repeated.
    std::uint32_t state = 2463534242u;
    // The loop covers stride * h bytes, so any row padding is filled with noise as well.
    for (int i = 0; i < cairo_image_surface_get_stride(surface) * h; ++i) {
        // A xorshift step; each byte takes the low eight bits of the new state.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        pixels[i] = static_cast<unsigned char>(state);
    }
    // Pixels were written straight into the surface's memory, so cairo has to be told they changed
    // before it encodes them.
    cairo_surface_mark_dirty(surface);
    std::string png;
    // The lambda captures nothing, so it converts to cairo's plain write callback; `png` reaches
    // it through the closure pointer and grows by each chunk cairo hands over.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

// The page's first relationship leads to a second page; a picture follows.
std::vector<PackageMember> pageThenPicture() {
    // Both pictures use rId2, which is in page1's relationships, while rId1 has already led the
    // parser into page2, which has no relationships part of its own.
    const std::string content = "<Rel r:id='rId1'/><Shapes>" + picture(1, 2, "rId2", " CompressionType='PNG'") +
                                picture(2, 4, "rId2", " CompressionType='PNG'") + "</Shapes>";
    return drawing(part("PageContents", content),
                   {{"rId1", kVisioRelationship + "page", "page2.xml"}, {"rId2", kImage, "../media/image1.png"}},
                   {{"visio/pages/page2.xml", part("PageContents", "<Shapes>" + square(3, 6) + "</Shapes>"), {}},
                    {"visio/media/image1.png", noisePng(1, 1), {}}});
}

// Pages and masters that each name the next ten times, `depth` deep: the
// last of each is reached 10^(depth - 1) ways.
std::vector<PackageMember> fanOut(int depth) {
    // Only levels with n < depth get their ten Rel elements, so the deepest page and master end
    // the chain; for depth 7, page 1 links ten times to page 2, and so on, giving 10^6 paths to
    // page 7.
    const auto level = [&](const std::string& kind, int n, int id) {
        std::string rels;
        for (int i = 0; n < depth && i < 10; ++i) rels += "<Rel r:id='rId1'/>";
        return PackageMember{"visio/" + kind + "s/" + kind + std::to_string(n) + ".xml",
                             part(kind == "page" ? "PageContents" : "MasterContents",
                                  rels + "<Shapes>" + square(id, n) + "</Shapes>"),
                             {}};
    };
    // Writes level n's relationships: a single rId1 pointing at level n + 1, which all ten Rel
    // elements of level n share.
    const auto next = [&](const std::string& kind, int n) {
        return PackageMember{"visio/" + kind + "s/_rels/" + kind + std::to_string(n) + ".xml.rels",
                             relationships({{"rId1", kVisioRelationship + kind, kind + std::to_string(n + 1) + ".xml"}}),
                             {}};
    };
    // masters.xml names master1 through rId1; its presence in `more` also makes drawing() link the
    // masters part from the document.
    std::vector<PackageMember> more{
        {"visio/masters/masters.xml",
         part("Masters", "<Master ID='1' NameU='M'><PageSheet><Cell N='PageWidth' V='1'/></PageSheet><Rel r:id='rId1'/></Master>"), {}},
        {"visio/masters/_rels/masters.xml.rels",
         relationships({{"rId1", kVisioRelationship + "master", "master1.xml"}}), {}},
    };
    for (int n = 1; n <= depth; ++n) {
        // Masters get shape ids 100 + n, so they never share an id with the page shapes, which use
        // n.
        more.push_back(level("master", n, 100 + n));
        if (n < depth) more.push_back(next("master", n));
        // Page 1's content and its relationships (rId1 to page2.xml) are passed to drawing() below
        // instead, since drawing() always writes the first page's part and relationships itself.
        if (n == 1) continue;  // page 1 is the drawing's page
        more.push_back(level("page", n, n));
        if (n < depth) more.push_back(next("page", n));
    }
    const PackageMember first = level("page", 1, 1);
    return drawing(first.data, {{"rId1", kVisioRelationship + "page", "page2.xml"}}, std::move(more));
}

// One large picture (a BMP of 192 MB, mostly zeros) shown by 200 shapes.
std::vector<PackageMember> pictureShownByMany() {
    // 8192 * 8192 * 3 + 54 = 201 326 646, which fits in 32 bits.
    const std::uint32_t width = 8192, height = 8192, size = 54 + width * height * 3;
    // Starts all zeros, so only the header fields below are filled in and the pixel data stays
    // zero.
    std::string bmp(size, '\0');
    const auto put32 = [&](size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Writes a BMP header for a 24-bit, 8192 x 8192 image; put32 stores little-endian, lowest byte
    // first.
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    bmp[26] = 1;
    bmp[28] = 24;
    std::string shapes;
    // All 200 shapes point to the same rId1, spread over x = 1 to 6 by i % 6.
    for (int i = 1; i <= 200; ++i) shapes += picture(i, 1 + (i % 6), "rId1", "");
    return drawing(part("PageContents", "<Shapes>" + shapes + "</Shapes>"), {{"rId1", kImage, "../media/image1.bmp"}},
                   {{"visio/media/image1.bmp", bmp, {}}});
}

// The text in UTF-16: little-endian with a byte-order mark, or big-endian without.
std::string utf16(const std::string& ascii, bool littleEndianWithMark) {
    // Each ASCII byte becomes two bytes, so only ASCII input gives valid UTF-16; "<a" becomes FF
    // FE 3C 00 61 00 little-endian, or 00 3C 00 61 big-endian.
    std::string out = littleEndianWithMark ? "\xFF\xFE" : "";
    for (char c : ascii) {
        out += littleEndianWithMark ? c : '\0';
        out += littleEndianWithMark ? '\0' : c;
    }
    return out;
}

// Entities of entities: a few hundred bytes that a parser expanding them
// makes into a billion shapes.
std::string entitiesOfEntities(const std::string& root) {
    // The DOCTYPE has to name the root it comes before; the square's markup uses only single
    // quotes, so it can sit inside the double-quoted entity value.
    std::string doctype = "<!DOCTYPE " + root + " [<!ENTITY s0 \"" + square(1, 1) + "\">";
    // Each s_i is ten references to s_{i-1}: s1 holds 10 squares, s2 holds 100, so s9 holds 10^9.
    for (int i = 1; i < 10; ++i) {
        doctype += "<!ENTITY s" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) doctype += "&s" + std::to_string(i - 1) + ";";
        doctype += "\">";
    }
    return doctype + "]>";
}

// Shapes with nothing in them: the least a shape takes.
std::string emptyShapes(int count) {
    std::string shapes;
    // Gives 100 001 shapes in the test, one more than the 100000 the expected message names.
    for (int i = 1; i <= count; ++i) shapes += "<Shape ID='" + std::to_string(i) + "'/>";
    return shapes;
}

// One page of an XML drawing (.vdx) holding `shapes`.
std::string vdx(const std::string& prologue, const std::string& shapes) {
    // `prologue` comes before the root, so callers can add padding, an encoding declaration or a
    // DOCTYPE.
    return prologue +
           "<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'><Pages><Page ID='0' NameU='Page-1'>"
           "<PageSheet><PageProps><PageWidth>8.5</PageWidth><PageHeight>11</PageHeight></PageProps></PageSheet>"
           "<Shapes>" + shapes + "</Shapes></Page></Pages></VisioDocument>";
}

// An EMF of `lines` LineTo records.
std::string emfOfLines(int lines) {
    using namespace vz::engine::render::testing::metafiles;
    // Starts the path at the origin with a MoveToEx record.
    Emf e(1000, 1000);
    e.record(MOVETOEX, {0, 0});
    // Points walk a 1000 x 1000 grid: i = 1234 goes to (234, 1).
    for (int i = 0; i < lines; ++i) e.record(LINETO, {i % 1000, (i / 1000) % 1000});
    const Bytes b = e.bytes();
    return std::string(b.begin(), b.end());
}

// A drawing whose one master shows a picture (media/`name`, of the kind
// `foreign` with compression `compression`), placed `instances` times.
std::vector<PackageMember> masterPicture(const std::string& name, const std::string& bytes, const std::string& foreign,
                                         int instances) {
    std::string shapes;
    // Instances carry only their position and size and take their picture from master 1; pins
    // cycle through x = 1 to 6 and y = 1 to 9.
    for (int i = 1; i <= instances; ++i)
        shapes += "<Shape ID='" + std::to_string(i) + "' Type='Foreign' Master='1'><Cell N='PinX' V='" +
                  std::to_string(1 + (i % 6)) + "'/><Cell N='PinY' V='" + std::to_string(1 + (i % 9)) +
                  "'/><Cell N='Width' V='1'/><Cell N='Height' V='1'/></Shape>";
    // `foreign` is spliced inside the single-quoted ForeignType value, so a caller can close the
    // quote and add an attribute, as the PNG row does with "Bitmap' CompressionType='PNG".
    const std::string master =
        part("MasterContents",
             "<Shapes>" +
                 shape(1, 0.5, "Foreign",
                       "<Cell N='ImgWidth' V='1'/><Cell N='ImgHeight' V='1'/><ForeignData ForeignType='" + foreign +
                           "'><Rel r:id='rId1'/></ForeignData>") +
                 "</Shapes>");
    // The page has no relationships of its own; the picture is reached only through the master's
    // rId1, so every instance leads back to the one media member.
    return drawing(part("PageContents", "<Shapes>" + shapes + "</Shapes>"), {},
                   {{"visio/masters/masters.xml",
                     part("Masters", "<Master ID='1' NameU='Picture'><PageSheet><Cell N='PageWidth' V='1'/>"
                                   "<Cell N='PageHeight' V='1'/></PageSheet><Rel r:id='rId1'/></Master>"), {}},
                    {"visio/masters/_rels/masters.xml.rels",
                     relationships({{"rId1", kVisioRelationship + "master", "master1.xml"}}), {}},
                    {"visio/masters/master1.xml", master, {}},
                    {"visio/masters/_rels/master1.xml.rels", relationships({{"rId1", kImage, "../media/" + name}}), {}},
                    {"visio/media/" + name, bytes, {}}});
}

// An XML drawing whose one master shows a PNG held in the file, placed `instances` times.
std::string vdxMasterPicture(const std::string& png, int instances) {
    // The picture is carried inline as base64 inside ForeignData, since an XML drawing has no
    // separate media members.
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    const std::string xform = "<XForm><PinX>1</PinX><PinY>1</PinY><Width>1</Width><Height>1</Height>"
                              "<LocPinX>0.5</LocPinX><LocPinY>0.5</LocPinY></XForm>";
    std::string document =
        "<?xml version='1.0' encoding='utf-8'?>\n<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>"
        "<Masters><Master ID='0' NameU='Picture'><Shapes><Shape ID='1' Type='Foreign'>" + xform +
        "<Foreign><ImgOffsetX>0</ImgOffsetX><ImgOffsetY>0</ImgOffsetY><ImgWidth>1</ImgWidth><ImgHeight>1</ImgHeight>"
        "</Foreign><ForeignData ForeignType='Bitmap' CompressionType='PNG'>" + std::string(base64) +
        "</ForeignData></Shape></Shapes></Master></Masters><Pages><Page ID='0' NameU='Page-1'><PageSheet><PageProps>"
        "<PageWidth>8.5</PageWidth><PageHeight>11</PageHeight></PageProps></PageSheet><Shapes>";
    // The std::string built above has already copied the base64 text, so it can be freed here.
    g_free(base64);
    for (int i = 1; i <= instances; ++i)
        document += "<Shape ID='" + std::to_string(i) + "' Type='Foreign' Master='0'>" + xform + "</Shape>";
    return document + "</Shapes></Page></Pages></VisioDocument>";
}

// One NURBS curve of `points` control points and degree `degree` (libvisio caps it at 8).
std::string nurbsCurve(int points, int degree) {
    // Each control point adds four numbers: i / points, i % 2, i / points again and 1; for points
    // = 2000 and i = 1 that gives "0.000500, 1, 0.000500, 1".
    std::string formula = "NURBS(1, " + std::to_string(degree) + ", 0, 0";
    for (int i = 0; i < points; ++i)
        formula += ", " + std::to_string(double(i) / points) + ", " + std::to_string(i % 2) + ", " +
                   std::to_string(double(i) / points) + ", 1";
    // The formula's closing parenthesis is added inside the E cell, after the last point.
    return shape(1, 2, "Shape",
                 "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
                 "<Row T='NURBSTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='1'/><Cell N='A' V='1'/><Cell N='B' V='1'/>"
                 "<Cell N='C' V='0'/><Cell N='D' V='1'/><Cell N='E' V='" + formula + ")'/></Row></Section>");
}

// A shape holding `text`.
std::string textShape(const std::string& text) { return shape(1, 2, "Shape", "<Text>" + text + "</Text>"); }

// A drawing of two pages: a square on the first, the second as `second` holds it.
std::vector<PackageMember> twoPages(PackageMember second) {
    // Starts from a one-page drawing, then rewrites its page list and page relationships to add
    // Page-2 as rId2.
    std::vector<PackageMember> members = drawing(part("PageContents", "<Shapes>" + square(1, 1) + "</Shapes>"), {});
    for (PackageMember& m : members) {
        if (m.name == "visio/pages/pages.xml")
            m.data = part("Pages", "<Page ID='0' NameU='Page-1'><PageSheet><Cell N='PageWidth' V='8.5'/>"
                                   "<Cell N='PageHeight' V='11'/></PageSheet><Rel r:id='rId1'/></Page>"
                                   "<Page ID='1' NameU='Page-2'><PageSheet><Cell N='PageWidth' V='8.5'/>"
                                   "<Cell N='PageHeight' V='11'/></PageSheet><Rel r:id='rId2'/></Page>");
        if (m.name == "visio/pages/_rels/pages.xml.rels")
            m.data = relationships({{"rId1", kVisioRelationship + "page", "page1.xml"},
                                    {"rId2", kVisioRelationship + "page", "page2.xml"}});
    }
    // The caller's name is overwritten, so rows pass members with an empty name; the caller's
    // other fields are kept.
    second.name = "visio/pages/page2.xml";
    members.push_back(std::move(second));
    return members;
}

// Returns a member with no name, to be given one by twoPages().
PackageMember pageOf(const std::string& shapes) { return {"", part("PageContents", "<Shapes>" + shapes + "</Shapes>"), {}}; }

// The text in UTF-32, little-endian with its byte-order mark.
std::string utf32(const std::string& ascii) {
    // The length is passed because the embedded NULs would otherwise end the C string after two
    // bytes.
    std::string out("\xFF\xFE\0\0", 4);
    for (char c : ascii) out += std::string(1, c) + std::string(3, '\0');
    return out;
}

// Each row is run in its own process, so one row that crashes or hangs fails only that run and
// leaves the test suite itself running.
TEST(HostileInput, EndsWithThePdfOrANamedFailure) {
    // 300 attributes a0 to a299, more than the 256 the expected message names.
    const std::string attributes300 = [] {
        std::string a;
        for (int i = 0; i < 300; ++i) a += " a" + std::to_string(i) + "='1'";
        return a;
    }();
    // Built once and shared by the rows that use them.
    const std::string png5MB = noisePng(1150, 1150), png4MB = noisePng(1000, 1000);
    const std::string emfComment8MB = [] {
        vz::engine::render::testing::metafiles::Emf e(1000, 1000);
        // 8 << 20 is 8 388 608 bytes of payload in a single record.
        e.record(70, vz::engine::render::testing::metafiles::Bytes(8 << 20, 'x'));  // COMMENT
        const auto b = e.bytes();
        return std::string(b.begin(), b.end());
    }();
    // One hostile drawing with the outcome it must end with.
    struct Row {
        const char* what;
        std::string file;  // its name says its kind
        std::string bytes;
        int status;          // the exit status of vellumizer-engine --render
        // A piece of the failure's sentence; for a PDF, of its one warning
        // ("" for a PDF without any).
        const char* reason;
    } rows[] = {
        {"a page opening with more white space than the census looked at, then an element of 300 attributes",
         "padded-attributes.vsdx",
         zipOf(drawing(std::string(600, ' ') + part("PageContents", "<Shapes><Shape ID='1'" + attributes300 + "/></Shapes>", ""),
                       {})),
         exitcode::TooLarge, "more than 256 attributes"},
        {"... or declaring entities of entities", "padded-entities.vsdx",
         zipOf(drawing(std::string(600, '\n') + part("PageContents", "<Shapes>&s9;</Shapes>", entitiesOfEntities("PageContents")),
                       {})),
         exitcode::TooLarge, "declares a document type of its own"},
        {"an XML drawing opening with 600 line breaks, then an element of 300 attributes", "padded.vdx",
         std::string(600, '\n') + vdx("", "<Shape ID='1'" + attributes300 + "/>"), exitcode::TooLarge,
         "more than 256 attributes"},
        {"a master's 5 MB picture placed 400 times: libvisio copied it for each instance", "png-instances.vsdx",
         zipOf(masterPicture("image1.png", png5MB, "Bitmap' CompressionType='PNG", 400)), exitcode::Ok, ""},
        {"a master's 8 MB metafile placed 150 times", "emf-instances.vsdx",
         zipOf(masterPicture("image1.emf", emfComment8MB, "EnhMetaFile", 150)), exitcode::Ok, ""},
        {"a master's metafile of 999 000 lines placed 30 times: each showing played it again", "emf-lines-30.vsdx",
         zipOf(masterPicture("image1.emf", emfOfLines(999'000), "EnhMetaFile", 30)), exitcode::TooLarge,
         "its metafiles, played once for each shape that shows them, come to more than 400000 records"},
        {"an XML drawing's master picture of 4 MB placed 300 times", "png-instances.vdx", vdxMasterPicture(png4MB, 300),
         exitcode::Ok, ""},
        {"one NURBS curve of degree 9 and 2 000 control points: evaluated point by point, quadratic in the points",
         "nurbs.vsdx", zipOf(drawing(part("PageContents", "<Shapes>" + nurbsCurve(2000, 9) + "</Shapes>"), {})),
         exitcode::Ok, ""},
        {"one text of 3 million short lines", "lines.vsdx",
         zipOf(drawing(part("PageContents", "<Shapes>" + textShape([] {
                                                // 3 000 000 "a\n" pairs: 6 MB of text and 3 million
                                                // lines, against the 100000-line limit in the
                                                // expected message.
                                                std::string t;
                                                for (int i = 0; i < 3'000'000; ++i) t += "a\n";
                                                return t;
                                            }()) + "</Shapes>"),
                       {})),
         exitcode::TooLarge, "its text has more than 100000 lines"},
        {"one line of 9 million characters", "line.vsdx",
         zipOf(drawing(part("PageContents", "<Shapes>" + textShape(std::string(9'000'000, 'a')) + "</Shapes>"), {})),
         exitcode::TooLarge, "its text has more than 500000 characters"},
        {"83 000 labelled rectangles: within every bound, but 2 GB of work", "labelled.vsdx",
         zipOf(drawing(part("PageContents", "<Shapes>" + [] {
                                                // Each shape is small and within every single bound;
                                                // the row expects failure only from the total
                                                // memory.
                                                std::string shapes;
                                                for (int i = 1; i <= 83'000; ++i) {
                                                    // The last 8 characters are "</Shape>", so the text
                                                    // goes in just before the closing tag, after the
                                                    // geometry section.
                                                    std::string s = square(i, 1 + i % 7);
                                                    s.insert(s.size() - 8, "<Text>" + std::to_string(i % 10) + "</Text>");
                                                    shapes += s;
                                                }
                                                return shapes;
                                            }() + "</Shapes>"),
                       {})),
         exitcode::TooLarge, "of memory to print (83 000 shapes, 83 000 lines of text, "},
        {"a second page whose member fails its CRC: printed blank, without a word", "page-crc.vsdx",
         zipOf(twoPages({"", part("PageContents", "<Shapes>" + square(2, 2) + "</Shapes>"), {}, 0x12345678u})),
         exitcode::Ok, "\"visio/pages/page2.xml\" could not be unpacked"},
        {"... an encrypted member", "page-encrypted.vsdx",
         zipOf(twoPages({"", part("PageContents", "<Shapes>" + square(2, 2) + "</Shapes>"), {}, {}, 1})), exitcode::Ok,
         "\"visio/pages/page2.xml\" could not be unpacked"},
        {"... a member of a compression method libzip does not read (LZMA's number, deflated bytes)", "page-lzma.vsdx",
         zipOf(twoPages({"", part("PageContents", "<Shapes>" + square(2, 2) + "</Shapes>"), {}, {}, 0, 14})),
         exitcode::Ok, "\"visio/pages/page2.xml\" could not be unpacked"},
        {"... an undeclared entity", "page-entity.vsdx", zipOf(twoPages(pageOf(square(2, 2) + "&undeclared;"))),
         exitcode::Ok, "\"visio/pages/page2.xml\" is not well-formed XML"},
        {"... a NUL", "page-nul.vsdx", zipOf(twoPages(pageOf(square(2, 2) + std::string("\0", 1) + square(3, 3)))),
         exitcode::Ok, "\"visio/pages/page2.xml\" is not well-formed XML"},
        {"... elements nested 10 000 deep", "page-deep.vsdx",
         zipOf(twoPages(pageOf(square(2, 2) + [] {
             // 10 000 <a> elements, opened and then all closed, after a valid square.
             std::string open, close;
             // The comma operator lets one statement add to both strings.
             for (int i = 0; i < 10'000; ++i) open += "<a>", close += "</a>";
             return open + close;
         }()))),
         exitcode::Ok, "\"visio/pages/page2.xml\" is not well-formed XML"},
        {"... in UTF-32 with its byte-order mark", "page-utf32.vsdx",
         zipOf(twoPages({"", utf32(part("PageContents", "<Shapes>" + square(2, 2) + "</Shapes>", "")), {}})),
         exitcode::TooLarge, "\"visio/pages/page2.xml\" is encoded in UCS-4"},
        {"the only page's member fails its CRC: nothing of the drawing could be read", "only-page-crc.vsdx",
         [] {
             // Same drawing as the CRC row above but with no second page, so the damaged page is
             // the only one and the whole drawing fails instead of printing blank.
             std::vector<PackageMember> members = drawing(part("PageContents", "<Shapes>" + square(1, 1) + "</Shapes>"), {});
             for (PackageMember& m : members)
                 if (m.name == "visio/pages/page1.xml") m.crc = 0x12345678u;
             return zipOf(members);
         }(),
         exitcode::Corrupt, "\"visio/pages/page1.xml\" could not be unpacked"},
        {"a package written in zip64 throughout, which unzip and Python read: called damaged", "zip64.vsdx",
         zipOf(drawing(part("PageContents", "<Shapes>" + square(1, 1) + "</Shapes>"), {}), true), exitcode::Ok, ""},
        {"a picture cut short: the picture left out without a word", "picture-cut.vsdx",
         zipOf(drawing(part("PageContents", "<Shapes>" + square(1, 1) + picture(2, 4, "rId1", " CompressionType='PNG'") + "</Shapes>"),
                       {{"rId1", kImage, "../media/image1.png"}}, {{"visio/media/image1.png", png4MB.substr(0, 5000), {}}})),
         exitcode::Ok, "1 picture is damaged"},
        {"a picture that is none of the kind it says", "picture-lying.vsdx",
         zipOf(drawing(part("PageContents", "<Shapes>" + square(1, 1) + picture(2, 4, "rId1", " CompressionType='PNG'") + "</Shapes>"),
                       {{"rId1", kImage, "../media/image1.png"}}, {{"visio/media/image1.png", "this is no picture at all", {}}})),
         exitcode::Ok, "1 picture is damaged"},
        {"a page whose relationships lead to a second page, then a picture: the picture was looked up "
         "through the second page's relationships after they were gone (stack use after return)",
         "page-then-picture.vsdx", zipOf(pageThenPicture()), exitcode::Ok, ""},
        {"a page naming itself through its relationships: endless recursion",
         "cycle.vsdx",
         zipOf(drawing(part("PageContents", "<Rel r:id='rId1'/><Shapes>" + square(1, 1) + "</Shapes>"),
                       {{"rId1", kVisioRelationship + "page", "page1.xml"}})),
         exitcode::Ok, ""},
        {"pages and masters naming the next ten times, seven deep: the last of each parsed a million times",
         "fan-out.vsdx", zipOf(fanOut(7)), exitcode::Ok, ""},
        {"one picture of 192 MB shown by 200 shapes: unpacked 200 times, and each shape's copy kept",
         "picture-200-times.vsdx", zipOf(pictureShownByMany()), exitcode::TooLarge,
         "its member \"visio/media/image1.bmp\" would unpack to 193 MB, more than the 64 MB"},
        {"a page in UTF-16 declaring entities of entities, which the census read as bytes and let by",
         "utf16-entities.vsdx",
         zipOf(drawing(utf16(part("PageContents", "<Shapes>&s9;</Shapes>",
                                  "<?xml version='1.0' encoding='UTF-16'?>" + entitiesOfEntities("PageContents")),
                             true),
                       {})),
         exitcode::TooLarge, "\"visio/pages/page1.xml\" declares a document type of its own"},
        {"a page in UTF-16 without the byte-order mark holding 100 001 shapes, which the census did not count",
         "utf16-shapes.vsdx",
         zipOf(drawing(utf16(part("PageContents", "<Shapes>" + emptyShapes(100001) + "</Shapes>",
                                  "<?xml version='1.0'?>"),
                             false),
                       {})),
         exitcode::TooLarge, "it has more than 100000 shapes"},
        {"an XML drawing in UTF-16 declaring entities of entities", "utf16-entities.vdx",
         utf16(vdx("<?xml version='1.0' encoding='UTF-16'?>" + entitiesOfEntities("VisioDocument"), "&s9;"), true),
         exitcode::TooLarge, "it declares a document type of its own"},
        {"a page in UTF-7, whose markup the census could not see",
         "utf7.vsdx",
         zipOf(drawing(part("PageContents", "", "<?xml version='1.0' encoding='UTF-7'?>+ADw-!DOCTYPE x+AD4-"), {})),
         exitcode::TooLarge, "\"visio/pages/page1.xml\" is encoded in UTF-7, which Visio never writes"},
    };
    // Outputs always go in this temporary folder; inputs go there too unless they are kept.
    vz::testing::TempDir tmp;
    const char* keep = std::getenv("VZ_HOSTILE_KEEP");
    // An empty VZ_HOSTILE_KEEP counts as unset.
    const std::string folder = keep && *keep ? keep : tmp.path();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The PDF stays in the temporary folder even when the drawing is kept, so only inputs are
        // left behind.
        const std::string input = folder + "/" + row.file, pdf = tmp / (row.file + ".pdf");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the engine opens the file.
        std::ofstream(input, std::ios::binary) << row.bytes;
        // The time limit only keeps a fault from stalling the suite: a row
        // that meets it fails.
        const auto r = platform::posix::runProgram(
            {std::string(VZ_BIN_DIR) + "/vellumizer-engine", "--render", "--timeout", "120", input, pdf});
        // The engine's stderr is printed on mismatch, since it holds the failure sentence.
        EXPECT_EQ(r.status, row.status) << r.err;
        // An empty reason checks nothing here; for a successful row it instead means no warning at
        // all, checked below.
        if (*row.reason) {
            EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
        }
        // Failing rows are done once the status and sentence match; the PDF and warning checks
        // apply only to successful rows.
        if (row.status != exitcode::Ok) continue;
        EXPECT_TRUE(std::filesystem::exists(pdf));
        // A second "warning: " after the first means more than one warning, which the row's single
        // reason does not allow.
        const size_t warning = r.err.find("warning: ");
        if (*row.reason) {
            EXPECT_EQ(r.err.find("warning: ", warning + 1), std::string::npos) << "one warning: " << r.err;
        } else {
            EXPECT_EQ(warning, std::string::npos) << r.err;
        }
    }
}

// The package as libvisio reads it, counting how often each member is asked for.
class CountingInput final : public librevenge::RVNGInputStream {
public:
    // Holds a reference, so `input` must outlive this object.
    explicit CountingInput(BoundedInput& input) : input_(input) {}
    // Lookups by member name; the map's operator[] gives 0 for a name never asked for.
    std::map<std::string, int> reads;

    bool isStructured() override { return input_.isStructured(); }
    unsigned subStreamCount() override { return input_.subStreamCount(); }
    const char* subStreamName(unsigned id) override { return input_.subStreamName(id); }
    bool existsSubStream(const char* name) override { return input_.existsSubStream(name); }
    // Counted before forwarding, so lookups of missing members are counted too; the stream handed
    // back is the bounded input's own, not wrapped, so only lookups made on this object are
    // counted.
    librevenge::RVNGInputStream* getSubStreamByName(const char* name) override {
        ++reads[name];
        return input_.getSubStreamByName(name);
    }
    // Routed through the name lookup so lookups by index are counted under the same name.
    librevenge::RVNGInputStream* getSubStreamById(unsigned id) override { return getSubStreamByName(subStreamName(id)); }
    const unsigned char* read(unsigned long n, unsigned long& got) override { return input_.read(n, got); }
    int seek(long offset, librevenge::RVNG_SEEK_TYPE type) override { return input_.seek(offset, type); }
    long tell() override { return input_.tell(); }
    bool isEnd() override { return input_.isEnd(); }

private:
    // Every call except the counting is passed to this object.
    BoundedInput& input_;
};

// libvisio reads the pages twice (styles, then content) and the masters once:
// each page and master part, however many relationships lead to it, is parsed
// once a pass.
TEST(HostileInput, EachPartIsParsedOncePerPass) {
    vz::testing::TempDir tmp;
    // Depth 4 is enough to show the fan-out: page 4 and master 4 are each reached 10^3 ways, yet
    // must be parsed only once a pass.
    const std::string path = tmp.write("fan-out.vsdx", zipOf(fanOut(4)));
    BoundedInput bounded(path, ContainerKind::Zip);
    CountingInput input(bounded);
    Recorder recorder;
    // Recorder collects libvisio's drawing calls, so no output file is written.
    ASSERT_TRUE(libvisio::VisioDocument::parse(&input, &recorder));
    // Two reads: one for the styles pass and one for the content pass.
    EXPECT_EQ(input.reads["visio/pages/page4.xml"], 2);
    // Masters are read in a single pass, so one read.
    EXPECT_EQ(input.reads["visio/masters/master4.xml"], 1);
    // Names outside pages and masters, such as media or relationship parts, are not limited here.
    for (const auto& [name, count] : input.reads) {
        if (name.starts_with("visio/pages/") || name.starts_with("visio/masters/")) {
            EXPECT_LE(count, 2) << name;
        }
    }
}

} // namespace
} // namespace vz::engine::render
