// summarize --compare-with: two runs of a small archive in which a drawing
// changed, one gained a page, one broke, one was mended, one went and one
// came; the most changed come first, against the earlier run's report and
// against its output folder alike, in the text and on the page.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "batch/ExitStatus.h"
#include "platform/posix/RunProgram.h"
#include "tests/batch/ReviewPageData.h"
#include "tests/support/HandMadeDrawings.h"
#include "tests/support/TempDir.h"

namespace vz::batch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Args = std::vector<std::string>;
using vz::testing::TempDir;

// Puts the built export program's path in front of the arguments and runs it with a two-minute
// limit, so a run that hangs fails the test instead of stalling it.
platform::posix::RunResult exportCommand(Args args) {
    args.insert(args.begin(), std::string(VZ_BIN_DIR) + "/vellumizer-export");
    return platform::posix::runProgram(args, platform::posix::RunOptions{.timeout = 120s});
}

// The lines of the text after its "Most changed first:", up to the next
// line that is not indented.
std::vector<std::string> mostChanged(const std::string& out) {
    std::vector<std::string> lines;
    // With no heading the result is empty, so the callers' size assertions fail and print the
    // whole output.
    std::size_t at = out.find("Most changed first:\n");
    if (at == std::string::npos) return lines;
    // Starts on the line after the heading and takes each line that begins with two spaces. Lines
    // keep that indent, which is why callers match "  newly failed" at position 0. For example,
    // "Most changed first:\n  a\n  b\nonly…" gives {"  a", "  b"}.
    for (at = out.find('\n', at) + 1; at < out.size() && out.compare(at, 2, "  ") == 0;) {
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(CompareRuns, TheMostChangedDrawingsComeFirst) {
    TempDir tmp;
    const std::string in = tmp / "in";
    // Builds a readable drawing with the given text and page count, one page unless told
    // otherwise.
    const auto good = [](const std::string& text, int pages = 1) { return vz::testing::vdxDrawing(text, pages); };
    tmp.write("in/same.vdx", good("Same"));
    tmp.write("in/text.vdx", good("Hello"));
    tmp.write("in/pages.vdx", good("Pages"));
    tmp.write("in/broken.vdx", good("Broken"));
    // Mended starts as something that is not a drawing, so it fails in the first run and is
    // written in the second.
    tmp.write("in/mended.vdx", "not a drawing");
    tmp.write("in/gone.vdx", good("Gone"));
    // A run in which a drawing fails is expected here. The status may reach Failures but nothing
    // beyond it.
    ASSERT_LE(exportCommand({in, "-o", tmp / "out1", "-q", "--thumbnails", "--report", tmp / "r1.jsonl"}).status,
              exitstatus::Failures);
    // The second run changes one drawing's text, gives one a second page, breaks one, mends one,
    // removes one and adds one. same.vdx is left as it was.
    tmp.write("in/text.vdx", good("A longer text, and another"));
    tmp.write("in/pages.vdx", good("Pages", 2));
    tmp.write("in/broken.vdx", "not a drawing");
    tmp.write("in/mended.vdx", good("Mended"));
    std::filesystem::remove(tmp / "in/gone.vdx");
    tmp.write("in/new.vdx", good("New"));
    ASSERT_LE(exportCommand({in, "-o", tmp / "out2", "-q", "--thumbnails", "--report", tmp / "r2.jsonl"}).status,
              exitstatus::Failures);

    const std::string page = tmp / "out2/index.html";
    // Compares the second run's report with the first run's report and also writes the review
    // page.
    auto r = exportCommand({"summarize", tmp / "r2.jsonl", "--compare-with", tmp / "r1.jsonl", "--html", page});
    EXPECT_EQ(r.status, exitstatus::Failures) << r.err << "the run's own status: broken.vdx failed";
    // Five inputs lie in both runs (same, text, pages, broken, mended), new.vdx lies only in the
    // second, and gone.vdx only in the first.
    EXPECT_NE(r.out.find(": 5 drawings in both runs, 1 only in this run, 1 only in the earlier run\n"), std::string::npos)
        << r.out;
    // Each of the five shared drawings falls in exactly one category, so the counts add up to 5.
    EXPECT_NE(r.out.find("1 newly failed, 1 newly written, 1 with another page count, 1 drawn differently, 1 the same, "
                         "0 not compared"),
              std::string::npos)
        << r.out;
    // The list runs from most to least changed: newly failed, newly written, page count, drawn
    // differently. same.vdx is not in it, which leaves four lines.
    const std::vector<std::string> top = mostChanged(r.out);
    ASSERT_EQ(top.size(), 4u) << r.out;
    EXPECT_EQ(top[0].rfind("  newly failed", 0), 0u) << top[0];
    EXPECT_NE(top[0].find("broken.vdx: not-a-drawing"), std::string::npos) << top[0];
    EXPECT_EQ(top[1].rfind("  newly written", 0), 0u) << top[1];
    EXPECT_NE(top[1].find("mended.vdx"), std::string::npos);
    EXPECT_EQ(top[2].rfind("  1 -> 2 pages", 0), 0u) << top[2];
    EXPECT_NE(top[2].find("pages.vdx"), std::string::npos);
    // A drawing that was drawn differently is listed with a percentage.
    EXPECT_NE(top[3].find(" %"), std::string::npos) << top[3];
    EXPECT_NE(top[3].find("text.vdx"), std::string::npos) << "the changed drawing ranks above the same one";
    // The padding makes both labels 24 characters wide ("only in this run" is 16 plus 8 spaces;
    // "only in the earlier run" is 23 plus 1), so the paths line up.
    EXPECT_NE(r.out.find("only in this run        " + in + "/new.vdx\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("only in the earlier run " + in + "/gone.vdx\n"), std::string::npos) << r.out;

    // The page's rows are keyed by input path. The compare data must be present for a comparison.
    const auto html = vz::testing::readReviewPage(vz::testing::readFile(page));
    const auto& rows = html.rows;
    ASSERT_FALSE(html.data["compare"].is_null());
    const json& text = rows.at(in + "/text.vdx");
    EXPECT_EQ(text["change"], 1) << "drawn differently";
    // For this drawing, share lies strictly between 0 and 1.
    EXPECT_GT(text["share"].get<double>(), 0.0);
    EXPECT_LT(text["share"].get<double>(), 1.0);
    // The page is in out2, so the first run's picture is reached by going up one folder into out1.
    EXPECT_EQ(text["earlierThumb"], "../out1/text.png") << "the earlier picture beside the new one, relative to the page";
    EXPECT_EQ(text["thumb"], "text.png");
    EXPECT_EQ(rows.at(in + "/same.vdx")["change"], 0);
    EXPECT_EQ(rows.at(in + "/pages.vdx")["earlierPages"], 1) << "its earlier page count";
    EXPECT_EQ(rows.at(in + "/gone.vdx")["status"], 6) << "only in the earlier run, a row of its own";
    EXPECT_EQ(rows.at(in + "/new.vdx")["change"], 6);

    // The earlier output folder in place of its report: paired by where
    // each PDF lies below the output folder.
    // Named as a user in the run's folder names it: relative.
    const std::filesystem::path here = std::filesystem::current_path();
    // Moves into tmp so the relative names resolve from there. The folder is restored right after
    // the run, before any assertion can stop the test.
    std::filesystem::current_path(tmp.path());
    r = exportCommand({"summarize", "r2.jsonl", "--compare-with", "out1", "--html", "out2/folder.html"});
    std::filesystem::current_path(here);
    // When the comparison is with a folder, the text names that folder as given.
    EXPECT_NE(r.out.find("Compared with the PDFs in out1:"), std::string::npos) << r.out;
    // Naming out1 by a relative path still gives the same picture path on the page.
    EXPECT_EQ(vz::testing::readReviewPage(vz::testing::readFile(tmp / "out2/folder.html")).rows.at(in + "/text.vdx")["earlierThumb"],
              "../out1/text.png");
    const std::vector<std::string> fromFolder = mostChanged(r.out);
    // This time there are three lines, not four. mended.vdx failed in the first run, so out1 has
    // no PDF to pair with it.
    ASSERT_EQ(fromFolder.size(), 3u) << r.out;
    EXPECT_NE(fromFolder[0].find("broken.vdx"), std::string::npos);
    EXPECT_NE(fromFolder[1].find("pages.vdx"), std::string::npos);
    EXPECT_NE(fromFolder[2].find("text.vdx"), std::string::npos);
    // Without an earlier PDF, mended.vdx counts as only in this run, not as newly written.
    EXPECT_NE(r.out.find("only in this run        " + in + "/mended.vdx\n"), std::string::npos)
        << "no earlier PDF: " << r.out;
    // The folder holds no input paths, so the drawing that went is named by its PDF in out1.
    EXPECT_NE(r.out.find("only in the earlier run " + tmp / "out1/gone.pdf\n"), std::string::npos) << r.out;

    // An earlier report that does not exist is a usage error, and the message names that file.
    r = exportCommand({"summarize", tmp / "r2.jsonl", "--compare-with", tmp / "nothing.jsonl"});
    EXPECT_EQ(r.status, exitstatus::Usage);
    EXPECT_NE(r.err.find("nothing.jsonl"), std::string::npos) << r.err;
}

} // namespace
} // namespace vz::batch
