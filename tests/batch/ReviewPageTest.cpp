// The review page's data as the page's script reads it, with names that try
// to break out of the markup or the script block; and the measure of how
// much a page changed between two renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "batch/HtmlIndex.h"
#include "batch/PageChange.h"
#include "tests/batch/ReviewPageData.h"

namespace vz::batch {
namespace {

using nlohmann::json;

// The next search starts one past the last match, so overlapping occurrences are counted too.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Fields in more overwrite the defaults through update; for example, a "warnings" array replaces
// the empty one.
SummaryRow drawing(const std::string& input, const std::string& status, json more = json::object()) {
    json d{{"type", "drawing"}, {"input", input}, {"status", status}, {"warnings", json::array()}};
    d.update(more);
    return SummaryRow{d, "1/1", "/runs/r1"};
}

TEST(ReviewPage, EveryNameReachesThePageIntactAndNoneEndsTheScriptBlock) {
    // Every hostile name sits in folder "a/", and each tries a different way out of the markup or
    // the script data.
    const std::string hostile[] = {
        "a/x</script><script>alert(1)</script>.vsd",  // ends the data block
        "a/<!--<script>.vsd",                          // the script data's escaped state
        "a/quote\"'&amp;<b>.vsd",
        "a/line\nbreak\ttab.vsd",
        "a/sep\u2028par\u2029.vsd",                    // line ends to an older script parser
    };
    RunSummary s;
    // The start time and the problem list carry markup too; both are checked below as escaped
    // text.
    s.started = "2026-12-13T15:40:00Z<i>";
    s.problems = {"</script><img src=x onerror=alert(1)>"};
    for (const std::string& name : hostile) s.rows.push_back(drawing(name, "failed", {{"kind", "corrupt"}, {"message", "<b>bad</b>"}}));
    s.rows.push_back(drawing("a/Floor.vsd", "written",
                             {{"output", "out/a/Floor.pdf"}, {"thumbnail", "out/a/Floor.png"}, {"pages", 2}, {"ms", 41},
                              {"warnings", {"font \"X\" </script> replaced"}}}));
    // A name that is not UTF-8: the text has U+FFFD, the link the exact byte.
    s.rows.push_back(drawing("a/\xEF\xBF\xBD.vsd", "written",
                             {{"input_base64", "YS//LnZzZA=="}, {"output", "out/a/\xEF\xBF\xBD.pdf"},
                              {"output_base64", "b3V0L2Ev/y5wZGY="}}));
    s.rows.push_back(drawing("/elsewhere/b.vsd", "skipped", {{"output", "/elsewhere/out/b.pdf"}, {"reason", "up-to-date"}}));
    // An entry that was not taken still gets a row of its own, which is why the page has one row
    // more than s.rows.
    s.entries.push_back(SummaryRow{{{"type", "entry"}, {"input", "a/.hidden.vsd"}, {"status", "skipped"},
                                    {"reason", "hidden"}, {"message", "<hidden>"}},
                                   "1/1", "/runs/r1"});

    const std::string html = htmlIndex(s, "/runs/r1/out/index.html");
    // Names, warnings and problems all contain closing script tags, yet only the page's own two
    // survive unescaped.
    EXPECT_EQ(occurrences(html, "</script"), 2u) << "the data block's end and the script's";
    EXPECT_EQ(occurrences(html, "<script"), 2u);
    // A raw comment opener or a U+2028/U+2029 from any input would show up here; the counts prove
    // every one was encoded.
    EXPECT_EQ(occurrences(html, "<!--"), 0u);
    EXPECT_EQ(occurrences(html, "\u2028") + occurrences(html, "\u2029"), 0u);
    EXPECT_EQ(occurrences(html, "<img"), 0u);
    // Text outside the data block is HTML-escaped, so the angle brackets become entities.
    EXPECT_NE(html.find("<title>Vellumizer run of 2026-12-13T15:40:00Z&lt;i&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("<li>&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;</li>"), std::string::npos);

    const auto page = vz::testing::readReviewPage(html);
    const auto& rows = page.rows;
    ASSERT_EQ(rows.size(), s.rows.size() + 1);
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rows.count(name));
        // Status numbers as this test reads them: 1 written with warnings, 2 skipped, 3 failed, 5
        // not taken.
        EXPECT_EQ(rows.at(name)["status"], 3) << "failed";
        EXPECT_EQ(rows.at(name)["kind"], "corrupt");
        EXPECT_EQ(rows.at(name)["message"], "<b>bad</b>") << "a message is text to the page, not markup";
        EXPECT_TRUE(rows.at(name)["pdf"].is_null()) << "no PDF to link";
    }
    // Links relative to the page's folder; the PDF's name and picture left
    // for the page to derive where they follow the drawing's name.
    const json& floor = rows.at("a/Floor.vsd");
    EXPECT_EQ(floor["status"], 1) << "written with warnings";
    EXPECT_EQ(floor["pdf"], "a/Floor.pdf");
    EXPECT_EQ(floor["thumb"], "a/Floor.png");
    // Floor's PDF name follows from its drawing name and is left out. Only the non-UTF-8 row
    // stores one pair, which makes a two-element list.
    EXPECT_EQ(page.data["extra"]["pdfName"].size(), 2u) << "one [row, name] pair: only the name not UTF-8 is written out";
    EXPECT_EQ(floor["warnings"], json::array({"font \"X\" </script> replaced"}));
    EXPECT_EQ(floor["pages"], 2);
    // The link comes from the base64 fields, so the raw byte is percent-encoded instead of taking
    // the replacement character.
    EXPECT_EQ(rows.at("a/\xEF\xBF\xBD.vsd")["pdf"], "a/%FF.pdf") << "the exact byte, not U+FFFD";
    const json& far = rows.at("/elsewhere/b.vsd");
    // The page is in /runs/r1/out, so three levels up reach the root and the rest of the path
    // follows.
    EXPECT_EQ(far["pdf"], "../../../elsewhere/out/b.pdf");
    EXPECT_EQ(far["reason"], "up-to-date");
    EXPECT_EQ(far["status"], 2);
    const json& entry = rows.at("a/.hidden.vsd");
    EXPECT_EQ(entry["status"], 5) << "not taken";
    EXPECT_EQ(entry["reason"], "hidden");
    EXPECT_EQ(entry["message"], "<hidden>");
    // With no earlier run summarised, compare is null and the rows carry no earlier fields.
    EXPECT_TRUE(page.data["compare"].is_null());
    // The page lists them in the order of their paths: its sort by path.
    std::vector<std::string> paths;
    const json& c = page.data["columns"];
    for (std::size_t i = 0; i < c["name"].size(); ++i)
        paths.push_back(page.data["strings"][c["folder"][i].get<int>()].get<std::string>() + c["name"][i].get<std::string>());
    // Paths are rebuilt from the columns in stored order, so this checks the order the page was
    // written in.
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
}

// A blank page, every pixel white (0xFFFFFF), stored row by row.
PageRaster paper(int width, int height) {
    return PageRaster{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), 0xFFFFFF)};
}

// Fills the half-open rectangle from x0 to x1-1 and from y0 to y1-1.
void box(PageRaster& r, int x0, int y0, int x1, int y1, std::uint32_t colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) r.pixels[static_cast<std::size_t>(y * r.width + x)] = colour;
}

// The expected counts treat the 64×64 page as 16-pixel tiles: the 48×16 bar covers three and the
// blue square exactly one.
TEST(ReviewPage, APageChangesWhereAPersonWouldSeeIt) {
    PageRaster base = paper(64, 64);
    box(base, 0, 0, 48, 16, 0x000000);    // a black bar over three tiles
    box(base, 16, 32, 32, 48, 0x4060C0);  // a blue square filling one
    struct Case {
        const char* rule;
        void (*edit)(PageRaster&);
        std::size_t changed;
    } cases[] = {
        {"the same picture", [](PageRaster&) {}, 0},
        {"moved by a pixel", [](PageRaster& r) { r = paper(64, 64); box(r, 1, 1, 49, 17, 0); box(r, 17, 33, 33, 49, 0x4060C0); }, 0},
        {"a shade lighter", [](PageRaster& r) { box(r, 16, 32, 32, 48, 0x5070D0); }, 0},
        {"recoloured", [](PageRaster& r) { box(r, 16, 32, 32, 48, 0xC04020); }, 1},
        {"gone", [](PageRaster& r) { box(r, 0, 0, 48, 16, 0xFFFFFF); }, 3},
        {"a shape added", [](PageRaster& r) { box(r, 48, 48, 64, 64, 0x000000); }, 1},
        {"a few stray pixels", [](PageRaster& r) { box(r, 50, 50, 53, 53, 0x000000); }, 0},
        {"the page grew and was drawn on", [](PageRaster& r) { PageRaster big = paper(80, 64); for (int y = 0; y < 64; ++y) std::copy_n(r.pixels.begin() + y * 64, 64, big.pixels.begin() + y * 80); box(big, 64, 0, 80, 16, 0); r = big; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        PageRaster edited = base;
        c.edit(edited);
        // Each case edits a fresh copy of base, so no case sees another's edit.
        const TileCount count = compareRasters(base, edited);
        EXPECT_EQ(count.changed, c.changed);
        // The bar's three tiles and the square's one make at least four drawn tiles on base.
        EXPECT_GE(count.drawn, 4u);
        EXPECT_EQ(compareRasters(edited, base).changed, c.changed) << "either way round";
    }
    // With nothing drawn on either page, no tile is counted as drawn.
    EXPECT_EQ(compareRasters(paper(32, 32), paper(32, 32)).drawn, 0u) << "blank pages: nothing to compare";
}

} // namespace
} // namespace vz::batch
