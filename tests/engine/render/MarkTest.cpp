// The engine's mark in a PDF's Creator entry, read back through the
// cross-reference table as the PDF library writes it: every way a string
// may be written, documents whose table is longer than their tail, and
// files that carry no mark.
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
    if (creator) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, creator->c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "a /Creator in the title");
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < pages; ++i) {
        cairo_rectangle(cr, 10, 10, 20 + i % 50, 20);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(EngineMark, NamesTheVersionAndTheBuild) {
    const std::string& mark = engineMark();
    EXPECT_EQ(mark.rfind("Vellumizer ", 0), 0u) << mark;
    const std::size_t digest = mark.find(", engine ");
    ASSERT_NE(digest, std::string::npos) << mark;
    EXPECT_EQ(mark.size() - digest - 9, 8u) << "eight hex digits: " << mark;
    EXPECT_EQ(mark.find_first_of("()\\"), std::string::npos) << "written as a plain literal string";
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
        EXPECT_EQ(pdfCreator(pdf), row.creator);
    }
    EXPECT_EQ(pdfCreator(tmp / "missing.pdf"), std::nullopt);
    EXPECT_EQ(pdfCreator(tmp.write("text.pdf", std::string(5000, 'x') + "startxref\n12\n%%EOF")), std::nullopt);
    EXPECT_EQ(pdfCreator(tmp.write("huge-offset.pdf", std::string(100, 'x') + "trailer << /Info 9 0 R >>\nstartxref\n99999999999\n%%EOF")),
              std::nullopt);
    EXPECT_EQ(pdfCreator(tmp.path()), std::nullopt) << "a folder";
}

} // namespace
} // namespace vz::engine
