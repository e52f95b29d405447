// The engine's mark in a PDF's Creator entry, read back through the
// cross-reference table as the PDF library writes it: every way a string
// may be written, documents whose table is longer than their tail, and
// files that carry no mark; what the mark says of the engine and of the
// drawing, read back from its text.
#include <gtest/gtest.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <optional>

#include "engine/Mark.h"
#include "tests/support/TempDir.h"

namespace vz::engine {
namespace {

using vz::testing::TempDir;

// A PDF of the pages, its Creator set when creator is given.
void writePdf(const std::string& path, const std::optional<std::string>& creator, int pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 100, 100);
    // Creator is set only when given, so the "no Creator" row yields a PDF with no Creator entry.
    if (creator) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, creator->c_str());
    // Every PDF's Title holds the text "/Creator", so for the "no Creator" row to read back as
    // nullopt, pdfCreator must not take that title text as the Creator.
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "a /Creator in the title");
    cairo_t* cr = cairo_create(surface);
    // Each cairo_show_page ends one page, so `pages` pages are written; the 300-page row gives a
    // long cross-reference table.
    for (int i = 0; i < pages; ++i) {
        cairo_rectangle(cr, 10, 10, 20 + i % 50, 20);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    // The context is released before the surface; destroying the surface finishes the PDF, so the
    // file is complete only after this line.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// The mark must begin with "Vellumizer " and carry ", engine " followed by exactly the engine
// identity; the 9 skipped is the length of ", engine ". The identity is 16 lowercase hex digits,
// and the mark holds no parentheses or backslash.
TEST(EngineMark, NamesTheVersionAndTheBuild) {
    const std::string& mark = engineMark();
    EXPECT_EQ(mark.rfind("Vellumizer ", 0), 0u) << mark;
    const std::size_t digest = mark.find(", engine ");
    ASSERT_NE(digest, std::string::npos) << mark;
    EXPECT_EQ(mark.substr(digest + 9), engineIdentity()) << mark;
    EXPECT_EQ(engineIdentity().size(), 16u);
    EXPECT_EQ(engineIdentity().find_first_not_of("0123456789abcdef"), std::string::npos) << engineIdentity();
    EXPECT_EQ(mark.find_first_of("()\\"), std::string::npos) << "written as a plain literal string";
}

TEST(EngineMark, TellsTheEngineAndTheDrawingItWasDrawnFrom) {
    // The fields are the sha256 text, size, modifiedNs and changedNs, in the order the checks
    // below read them back.
    const platform::posix::FileDigest drawing{std::string(64, 'a'), 18211, 1702000000123456789, 1702000001000000000};
    // creatorFor followed by readMark must round-trip every field of the digest, and the creator
    // text must avoid parentheses and backslashes like the bare mark.
    const std::string creator = creatorFor(drawing);
    EXPECT_EQ(creator.find_first_of("()\\"), std::string::npos) << creator;
    const std::optional<PdfMark> mark = readMark(creator);
    ASSERT_TRUE(mark && mark->drawing) << creator;
    EXPECT_EQ(mark->engine, engineIdentity());
    EXPECT_EQ(mark->drawing->sha256, drawing.sha256);
    EXPECT_EQ(mark->drawing->size, drawing.size);
    EXPECT_EQ(mark->drawing->modifiedNs, drawing.modifiedNs);
    EXPECT_EQ(mark->drawing->changedNs, drawing.changedNs);

    struct Row {
        const char* rule;
        std::string creator;
        std::optional<std::string> engine;
    } rows[] = {
        {"an older engine's mark: no drawing", "Vellumizer 0.1.0, engine 1a2b3c4d", "1a2b3c4d"},
        {"the mark alone", engineMark(), engineIdentity()},
        {"another program's", "Microsoft Visio", std::nullopt},
        {"a cut drawing part", engineMark() + "; drawing sha256 abc", engineIdentity()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const std::optional<PdfMark> read = readMark(row.creator);
        // Only the engine is compared; whenever a mark is read, none of these rows may yield a
        // drawing, so a truncated drawing part reads as the engine alone.
        EXPECT_EQ(read ? std::optional(read->engine) : std::nullopt, row.engine);
        if (read) {
            EXPECT_FALSE(read->drawing);
        }
    }
}

TEST(EngineMark, ReadsTheCreatorBackHoweverItIsWritten) {
    TempDir tmp;
    struct Row {
        const char* rule;
        std::optional<std::string> creator;
        int pages;
    } rows[] = {
        {"a literal string", engineMark(), 1},
        {"a table longer than the file's tail", engineMark(), 300},
        {"parentheses: UTF-16 in hex", std::string("Vellumizer (an older one)"), 2},
        {"no Creator", std::nullopt, 1},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const std::string pdf = tmp / ("doc" + std::to_string(n++) + ".pdf");
        writePdf(pdf, row.creator, row.pages);
        // pdfCreator must return the Creator exactly as it was set, or nullopt when the PDF has
        // none.
        EXPECT_EQ(pdfCreator(pdf), row.creator);
    }
    // A missing file, a file with a startxref but no PDF structure, a startxref offset past the
    // end of the file, and a directory each read as nullopt.
    EXPECT_EQ(pdfCreator(tmp / "missing.pdf"), std::nullopt);
    EXPECT_EQ(pdfCreator(tmp.write("text.pdf", std::string(5000, 'x') + "startxref\n12\n%%EOF")), std::nullopt);
    EXPECT_EQ(pdfCreator(tmp.write("huge-offset.pdf", std::string(100, 'x') + "trailer << /Info 9 0 R >>\nstartxref\n99999999999\n%%EOF")),
              std::nullopt);
    EXPECT_EQ(pdfCreator(tmp.path()), std::nullopt) << "a folder";
}

} // namespace
} // namespace vz::engine
