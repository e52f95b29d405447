// Opening real drawings: page counts, background pages, stencils, and every
// way opening can fail, with a description naming the file and the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/render/Container.h"
#include "engine/Drawing.h"
#include "engine/render/PdfFile.h"
#include "engine/render/Recorder.h"
#include "tests/engine/render/Packages.h"

#include <libvisio/libvisio.h>
#include "platform/posix/ChildProcess.h"
#include "platform/posix/RunProgram.h"
#include "tests/support/HandMadeDrawings.h"
#include "tests/support/TempDir.h"

#include <librevenge-stream/librevenge-stream.h>

namespace vz::engine {
namespace {

namespace fs = std::filesystem;
using vz::testing::TempDir;

// Full path of a file in the shared corpus; only meaningful when sharedDir() is not empty.
std::string corpus(const std::string& rel) { return vz::testing::sharedDir() + "/corpus/" + rel; }

// Skips the calling test when no shared corpus is present; it must be used inside a test body.
#define NEED_CORPUS() \
    if (vz::testing::sharedDir().empty()) GTEST_SKIP() << "no shared corpus beside the clone"

// Runs the program and returns what it wrote to standard output.
std::string capture(const std::vector<std::string>& args) { return platform::posix::runProgram(args).out; }

// Writes the first share of the file's bytes under name. With 0.3 of a 1000-byte file, 300 bytes
// are kept, since the product is truncated.
std::string truncatedCopy(const TempDir& tmp, const std::string& from, const std::string& name, double share) {
    const std::string data = vz::testing::readFile(from);
    return tmp.write(name, data.substr(0, static_cast<size_t>(data.size() * share)));
}

using vz::testing::vdx;
using vz::testing::vdxPage;

TEST(DrawingOpen, HandMadeDrawings) {
    TempDir tmp;
    // A background page prints under the page using it, not again on its own.
    auto withBackground = Drawing::open(tmp.write("bg.vdx", vdx(vdxPage("ID='0' NameU='Background-1' Background='1'", 8.5) +
                                                                vdxPage("ID='1' NameU='Page-1' BackPage='0'", 8.5, "Hello there"))));
    // Only the foreground page counts; the background is drawn under it.
    EXPECT_EQ(withBackground->pageCount(), 1);
    const std::string pdf = tmp / "bg.pdf";
    printPdfFile(*withBackground, pdf);
    EXPECT_NE(capture({"pdfinfo", pdf}).find("Pages:           1"), std::string::npos);
    // The text of the page using the background must reach the PDF.
    EXPECT_NE(capture({"pdftotext", pdf, "-"}).find("Hello there"), std::string::npos);

    struct Row {
        std::string content;
        DrawingErrorKind kind;
        const char* reason;
    } rows[] = {
        {vdx(""), DrawingErrorKind::NoPages, "no pages"},
        {vdx(vdxPage("ID='0' NameU='Page-1'", 100000)), DrawingErrorKind::TooLarge, "larger than 1000 inches"},
    };
    // Each row rewrites case.vdx. Reaching ADD_FAILURE means the drawing opened when it should
    // have been refused. A page 100 000 inches wide passes the 1000-inch bound quoted in its
    // reason.
    for (const Row& row : rows) {
        const std::string path = tmp.write("case.vdx", row.content);
        try {
            Drawing::open(path);
            ADD_FAILURE() << row.reason;
        } catch (const DrawingError& e) {
            EXPECT_EQ(e.kind(), row.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << e.what();
        }
    }
}

TEST(DrawingOpen, PageCountsOfRealDrawings) {
    NEED_CORPUS();
    struct Row {
        const char* file;
        int pages;
    } rows[] = {
        {"libvisio/Visio11FormatLine.vsd", 1},
        {"python-vsdx/test1.vsdx", 3},
        {"system-a-d/Drawing1.vsd", 10},
        {"visioautomation/template_router.vdx", 1},
        {"ibm-cloud-stencils/ibm_iot_architecture.vstx", 1},  // a template prints like a drawing
        // Background pages print under the pages using them, not again at the end.
        {"lan-project/floorplan.vsdx", 1},
        {"libvisio/tdf76829-datetime-format.vsd", 1},
    };
    for (const Row& row : rows) {
        auto d = Drawing::open(corpus(row.file));
        EXPECT_EQ(d->pageCount(), row.pages) << row.file;
    }
}

TEST(DrawingPrint, WritesEveryPageAtItsSizeWithItsText) {
    NEED_CORPUS();
    TempDir tmp;
    auto d = Drawing::open(corpus("python-vsdx/test1.vsdx"));
    const std::string pdf = tmp / "out.pdf";
    printPdfFile(*d, pdf);
    const std::string info = capture({"pdfinfo", pdf});
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    // The PDF's creator field must carry the engine's name.
    EXPECT_NE(info.find("Creator:         Vellumizer"), std::string::npos) << info;
    EXPECT_FALSE(capture({"pdftotext", pdf, "-"}).empty());
}

TEST(DrawingPrint, StencilPrintsEachMasterWithItsName) {
    NEED_CORPUS();
    TempDir tmp;
    auto d = Drawing::open(corpus("ibm-cloud-stencils/Boxes.vssx"));
    // The stencil prints one page per master.
    EXPECT_EQ(d->pageCount(), 20);
    const std::string pdf = tmp / "stencil.pdf";
    printPdfFile(*d, pdf);
    const std::string text = capture({"pdftotext", pdf, "-"});
    // The master names are read straight from the package with librevenge, independent of the
    // engine, to compare against the printed text.
    librevenge::RVNGFileStream package(corpus("ibm-cloud-stencils/Boxes.vssx").c_str());
    std::unique_ptr<librevenge::RVNGInputStream> masters(package.getSubStreamByName("visio/masters/masters.xml"));
    ASSERT_TRUE(masters);
    std::string raw;
    // Reads in chunks until the stream ends or a read returns nothing.
    while (!masters->isEnd()) {
        unsigned long got = 0;
        const unsigned char* p = masters->read(65536, got);
        if (!p || !got) break;
        raw.append(reinterpret_cast<const char*>(p), got);
    }
    // Every master's name appears in the PDF text.
    size_t named = 0, pos = 0;
    // Only single-quoted Name attributes are found. Adding 7 skips the seven characters of "
    // Name='" to reach the value.
    while ((pos = raw.find(" Name='", pos)) != std::string::npos) {
        pos += 7;
        const std::string name = raw.substr(pos, raw.find('\'', pos) - pos);
        // Only the text up to the name's first space has to appear in the PDF.
        const std::string firstWord = name.substr(0, name.find(' '));
        EXPECT_NE(text.find(firstWord), std::string::npos) << name;
        ++named;
    }
    // Exactly 20 names must be found, matching the 20 printed pages.
    EXPECT_EQ(named, 20u);
}

TEST(DrawingOpen, EachFailureHasItsKindAndSaysWhy) {
    TempDir tmp;
    // An 8-byte picture header followed by 100 zero bytes: a real file of another kind.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');
    struct Row {
        std::string path;
        DrawingErrorKind kind;
        const char* reason;
    };
    std::vector<Row> rows = {
        {tmp / "absent.vsd", DrawingErrorKind::Missing, "does not exist"},
        {tmp.mkdir("folder.vsd"), DrawingErrorKind::Unreadable, "is a folder"},
        {tmp.write("empty.vsd", ""), DrawingErrorKind::NotADrawing, "empty"},
        {tmp.write("picture.vsd", png), DrawingErrorKind::NotADrawing, "not a Visio drawing"},
    };
    // The rows built from the corpus are added only when the corpus is present.
    if (!vz::testing::sharedDir().empty()) {
        rows.push_back({truncatedCopy(tmp, corpus("libvisio/Visio11FormatLine.vsd"), "cut.vsd", 0.3),
                        DrawingErrorKind::Corrupt, "damaged"});
        rows.push_back({truncatedCopy(tmp, corpus("python-vsdx/test1.vsdx"), "cut.vsdx", 0.5),
                        DrawingErrorKind::Corrupt, "damaged"});
        // This damaged file opens as far as libvisio goes but yields no pages, so it is reported
        // as having none rather than as damaged.
        rows.push_back({corpus("poi/clusterfuzz-testcase-minimized-POIHDGFFuzzer-4913778037489664.vsd"),
                        DrawingErrorKind::NoPages, "no pages"});
    }
    // chmod 0 does not stop root from reading, so the unreadable-file row is added only for other
    // users.
    if (::geteuid() != 0) {
        const std::string locked = tmp.write("locked.vsd", "x");
        ::chmod(locked.c_str(), 0);
        rows.push_back({locked, DrawingErrorKind::Unreadable, "cannot be read"});
    }
    for (const Row& row : rows) {
        try {
            Drawing::open(row.path);
            ADD_FAILURE() << row.path << " opened";
        } catch (const DrawingError& e) {
            EXPECT_EQ(e.kind(), row.kind) << row.path << ": " << e.what();
            const std::string what = e.what();
            // Every message must quote the path in double quotes.
            EXPECT_NE(what.find("\"" + row.path + "\""), std::string::npos) << what;
            EXPECT_NE(what.find(row.reason), std::string::npos) << what;
        }
    }
}

// Hostile files refused as too large before libvisio spends minutes or
// gigabytes on them, each with the bound it broke.
TEST(DrawingOpen, RefusesWhatNoRealDrawingHolds) {
    TempDir tmp;
    // Writes the head, then truncate extends the file to size without writing the rest, so the
    // file reports a large size while holding little data.
    const auto sparse = [&](const std::string& name, const std::string& head, std::uint64_t size) {
        const std::string path = tmp.write(name, head);
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        return path;
    };
    const std::string shape = "<Shape ID='1' Type='Shape'/>";
    std::string manyShapes;
    // <= makes 100 001 shapes, one past the bound of 100 000.
    for (int i = 0; i <= 100000; ++i) manyShapes += shape;
    std::string manyAttributes = "<Shape ID='1' Type='Shape'";
    // 300 extra attributes plus ID and Type, past the bound of 256.
    for (int i = 0; i < 300; ++i) manyAttributes += " a" + std::to_string(i) + "='1'";
    manyAttributes += "/>";
    const std::string page = vdxPage("ID='0' NameU='Page-1'", 8.5);
    const auto withShapes = [&](const std::string& shapes) {
        std::string v = vdx(page);
        // 8 is the length of "<Shapes>", so the shapes go just inside the first Shapes element.
        return v.insert(v.find("<Shapes>") + 8, shapes);
    };
    InputBounds smallMembers;
    // A 1 MiB member bound, so the 2 MiB member of the last row passes it.
    smallMembers.partBytes = 1 << 20;
    struct Row {
        const char* rule;
        std::string path;
        const char* reason;
        InputBounds bounds;
    } rows[] = {
        {"an XML drawing with a sparse tail of 5 GB", sparse("tail.vdx", vdx(page), std::uint64_t(5) << 30),
         "was refused: the file is 5120 MB, more than the 64 MB", {}},
        {"a binary drawing of 300 MB", sparse("big.vsd", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 300u << 20),
         "was refused: the file is 300 MB", {}},
        {"a shape with 300 attributes", tmp.write("attributes.vdx", withShapes(manyAttributes)),
         "was refused: an element has more than 256 attributes.", {}},
        {"100 001 shapes", tmp.write("shapes.vdx", withShapes(manyShapes)), "was refused: it has more than 100000 shapes.", {}},
        {"entities of its own", tmp.write("entities.vdx", "<?xml version='1.0'?><!DOCTYPE VisioDocument [<!ENTITY s \"" +
                                                               shape + "\">]>" + withShapes("&s;&s;")),
         "was refused: it declares a document type of its own, which Visio never writes.", {}},
        {"a package member declaring 300 MB", tmp.write("declared.vsdx", vz::testing::zipOf({{"_rels/.rels", "<r/>", 300u << 20}})),
         "was refused: its member \"_rels/.rels\" would unpack to 300 MB", {}},
        {"a zip bomb: 2 KB that unpack to 2 MB, declaring 100 bytes",
         tmp.write("bomb.vsdx", vz::testing::zipOf({{"_rels/.rels", std::string(2 << 20, '\0'), 100}})),
         "was refused: its member \"_rels/.rels\" unpacks to more than the 100 bytes it declares.", {}},
        {"a package member past the bound on members",
         tmp.write("member.vsdx", vz::testing::zipOf({{"_rels/.rels", std::string(2 << 20, ' '), {}}})),
         "was refused: its member \"_rels/.rels\" would unpack to 2 MB, more than the 1 MB", smallMembers},
    };
    // Every row must fail as TooLarge. 5 << 30 bytes is the 5120 MB the first reason quotes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        try {
            Drawing::open(row.path, row.bounds);
            ADD_FAILURE() << "opened";
        } catch (const DrawingError& e) {
            EXPECT_EQ(e.kind(), DrawingErrorKind::TooLarge) << e.what();
            // Every message begins with the quoted path followed by the reason.
            EXPECT_NE(std::string(e.what()).find("The drawing \"" + row.path + "\" " + row.reason), std::string::npos)
                << e.what();
        }
    }
}

TEST(DrawingPrint, UnwritableOutputIsAWriteFailure) {
    NEED_CORPUS();
    auto d = Drawing::open(corpus("libvisio/Visio11FormatLine.vsd"));
    try {
        // The folder does not exist, so the file cannot be created.
        printPdfFile(*d, "/nonexistent-folder/out.pdf");
        FAIL() << "printed";
    } catch (const DrawingError& e) {
        EXPECT_EQ(e.kind(), DrawingErrorKind::WriteFailed);
        EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/out.pdf"), std::string::npos);
    }
}

TEST(Container, EmbeddedObjectsShowTheirPresentationPicture) {
    NEED_CORPUS();
    librevenge::RVNGFileStream input(corpus("poi/visio_with_embeded.vsd").c_str());
    render::Recorder recorder;
    // Parses directly into a Recorder, without Drawing, to see each graphic object call libvisio
    // makes.
    ASSERT_TRUE(libvisio::VisioDocument::parse(&input, &recorder));
    int objects = 0, pictures = 0;
    for (const render::RecordedPage& page : recorder.recording().pages)
        for (const render::Call& call : page.calls) {
            if (call.kind != render::Call::DrawGraphicObject) continue;
            // Only embedded objects, marked with the mime type object/ole, are looked at.
            const librevenge::RVNGProperty* mime = call.props["librevenge:mime-type"];
            if (!mime || std::string(mime->getStr().cstr()) != "object/ole") continue;
            ++objects;
            librevenge::RVNGBinaryData bin(call.props["office:binary-data"]->getStr());
            const render::OlePicture pic =
                render::olePresentation(std::vector<unsigned char>(bin.getDataBuffer(), bin.getDataBuffer() + bin.size()));
            if (pic.mimeType == "image/wmf" || pic.mimeType == "image/emf") ++pictures;
        }
    EXPECT_GT(objects, 0);
    // Up to one object may lack a metafile picture.
    EXPECT_GE(pictures, objects - 1);
    // 600 zero bytes contain no presentation picture, so the mime type is left empty.
    EXPECT_TRUE(render::olePresentation(std::vector<unsigned char>(600, 0)).mimeType.empty());
}

} // namespace
} // namespace vz::engine

namespace vz::engine {
namespace {

// The resident pages of this process.
long residentPages() {
    // The second field of /proc/self/statm is the resident page count; 0 is returned if the file
    // cannot be read or parsed.
    long size = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident;
}

// A process that opens drawing after drawing (the window's server) keeps the
// free heap it had before: handing it all back at each drawing would fault it
// in again at the next.
TEST(DrawingOpen, LeavesTheFreeHeapItFoundInPlace) {
    TempDir tmp;
    const std::string drawing = tmp.write("small.vdx", vz::testing::vdxDrawing("A small page"));
    // 64 MB freed inside the heap: the block allocated last keeps it from the top.
    std::vector<std::unique_ptr<char[]>> blocks;
    // 65 536 blocks of 1000 bytes, about 64 MB. memset touches every page so all of them are
    // resident.
    for (int i = 0; i < 64 * 1024; ++i) {
        blocks.emplace_back(new char[1000]);
        std::memset(blocks.back().get(), 1, 1000);
    }
    // Allocated after the blocks and still alive, this keeps the freed blocks below the top of the
    // heap.
    const auto fence = std::make_unique<char[]>(1000);
    // Freeing the blocks leaves about 64 MB of free heap that is still resident.
    blocks.clear();
    const long before = residentPages();
    EXPECT_EQ(Drawing::open(drawing)->pageCount(), 1);
    // Pages that stopped being resident across the open, in bytes. It is negative if the process
    // grew.
    const long handedBack = (before - residentPages()) * ::sysconf(_SC_PAGESIZE);
    // Less than 16 MiB may go back to the system while opening one drawing.
    EXPECT_LT(handedBack, 16l << 20) << "the free heap went back to the system";
}

// Under a memory cap a drawing either opens or is out of memory: never
// "damaged" because the parser swallowed the failed allocation. Each cap is
// tried in a child, so the test's own process keeps its memory.
TEST(DrawingOpen, AnAllocationThatFailsInsideTheParserIsOutOfMemory) {
    TempDir tmp;
    std::string pages;
    // 1500 pages, each with its own text, so the parse needs more memory than the tightest caps
    // allow.
    for (int i = 0; i < 1500; ++i)
        pages += vdxPage("ID='" + std::to_string(i) + "'", 8.5, "Shape text on page " + std::to_string(i));
    const std::string drawing = tmp.write("big.vdx", vdx(pages));
    int outOfMemory = 0, opened = 0;
    // Each cap is tried in its own forked child, so a failed allocation cannot affect the test
    // process.
    for (std::uint64_t extraMb : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 64, 256}) {
        platform::posix::ChildProcess child = platform::posix::ChildProcess::fork([&] {
            // The first field of /proc/self/statm is the total program size in pages.
            std::uint64_t mapped = 0;
            if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%lu", &mapped) != 1) mapped = 0;
                std::fclose(statm);
            }
            // The cap is the child's current size plus extraMb MiB. For example, 2 adds 2 << 20 =
            // 2 097 152 bytes.
            const rlim_t cap = mapped * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (extraMb << 20);
            const rlimit limit{cap, cap};
            ::setrlimit(RLIMIT_AS, &limit);
            try {
                Drawing::open(drawing);
                return 0;
            } catch (const DrawingError& e) {
                // 10 plus the error kind tells the kinds apart in the exit status, and 99 marks
                // any other exception.
                return 10 + static_cast<int>(e.kind());
            } catch (...) {
                return 99;
            }
        });
        // A child that has not exited within 60 seconds fails the test.
        ASSERT_TRUE(child.waitFor(std::chrono::milliseconds(60000)));
        const int status = child.exit()->exitStatus();
        SCOPED_TRACE("cap " + std::to_string(extraMb) + " MB above the start: " + child.exit()->describe());
        // Only success or OutOfMemory is accepted. Any other kind, such as damaged, fails at that
        // cap.
        ASSERT_TRUE(status == 0 || status == 10 + static_cast<int>(DrawingErrorKind::OutOfMemory));
        (status == 0 ? opened : outOfMemory)++;
    }
    // Both outcomes must occur across the caps, so the caps do span the drawing's real need.
    EXPECT_GT(outOfMemory, 0) << "no cap was tight enough to matter";
    EXPECT_GT(opened, 0) << "no cap was wide enough to open it";
}

} // namespace
} // namespace vz::engine
