// vellumizer-engine --render, run as a separate process: exit status per
// failure kind, one line on stderr, nothing left at the output on failure,
// and awkward paths taken literally.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/EngineMain.h"
#include "tests/engine/render/Run.h"
#include "tests/support/TempDir.h"

namespace vz::engine {
namespace {

namespace fs = std::filesystem;
using vz::testing::run;
using vz::testing::TempDir;

const std::string kEngine = std::string(VZ_BIN_DIR) + "/vellumizer-engine";

std::string corpus(const std::string& rel) { return vz::testing::sharedDir() + "/corpus/" + rel; }

size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

bool onlyOutputLeft(const std::string& folder, const std::string& output) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".vellumizer-", 0) == 0) return false;
    return output.empty() || fs::exists(output);
}

TEST(OneShot, ExitStatusPerFailureKindAndNothingLeftBehind) {
    TempDir tmp;
    const std::string out = tmp.mkdir("out");
    struct Row {
        std::string input;
        int status;
    };
    std::vector<Row> rows = {
        {tmp / "absent.vsd", exitcode::Missing},
        {tmp.mkdir("dir.vsd"), exitcode::Unreadable},
        {tmp.write("empty.vsdx", ""), exitcode::NotADrawing},
        {tmp.write("text.vsd", "just some text, not a drawing"), exitcode::NotADrawing},
        {tmp.write("nopages.vdx", "<?xml version='1.0'?><VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>"
                                  "<Pages></Pages></VisioDocument>"),
         exitcode::NoPages},
        {tmp.write("huge.vdx", "<?xml version='1.0'?><VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>"
                               "<Pages><Page ID='0'><PageSheet><PageProps><PageWidth>100000</PageWidth><PageHeight>11</PageHeight>"
                               "</PageProps></PageSheet></Page></Pages></VisioDocument>"),
         exitcode::TooLarge},
    };
    if (!vz::testing::sharedDir().empty()) {
        const std::string data = vz::testing::readFile(corpus("python-vsdx/test1.vsdx"));
        rows.push_back({tmp.write("cut.vsdx", data.substr(0, data.size() / 3)), exitcode::Corrupt});
        rows.push_back({corpus("poi/clusterfuzz-testcase-minimized-POIHDGFFuzzer-4913778037489664.vsd"), exitcode::NoPages});
    }
    for (const Row& row : rows) {
        const std::string pdf = out + "/result.pdf";
        const auto r = run({kEngine, "--render", row.input, pdf});
        EXPECT_EQ(r.status, row.status) << row.input << ": " << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(row.input), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(pdf)) << row.input;
        EXPECT_TRUE(onlyOutputLeft(out, ""));
    }
    EXPECT_EQ(run({kEngine, "--render", "only-one-argument"}).status, exitcode::Usage);
}

TEST(OneShot, WritesThePdfAndTakesAwkwardPathsLiterally) {
    if (vz::testing::sharedDir().empty()) GTEST_SKIP() << "no shared corpus beside the clone";
    TempDir tmp;
    const std::string drawing = vz::testing::readFile(corpus("libvisio/Visio11FormatLine.vsd"));
    const char* names[] = {"plain.vsd", "with space.vsd", "quo\"te's.vsd", "new\nline.vsd", "naïve Ωmega.vsd",
                           "-leading-dash.vsd", "$(touch pwned).vsd"};
    for (const char* name : names) {
        const std::string folder = tmp.mkdir(std::string("in ") + name + ".d");
        const std::string input = tmp.write(std::string("in ") + name + ".d/" + name, drawing);
        const std::string pdf = folder + "/" + name + ".pdf";
        const auto r = run({kEngine, "--render", input, pdf});
        EXPECT_EQ(r.status, exitcode::Ok) << name << ": " << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        ASSERT_TRUE(fs::exists(pdf)) << name;
        EXPECT_TRUE(onlyOutputLeft(folder, pdf)) << name;
        EXPECT_NE(run({"pdfinfo", pdf}).out.find("Pages:           1"), std::string::npos) << name;
    }
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(tmp / "pwned"));
}

TEST(OneShot, UnwritableFolderIsAWriteFailure) {
    if (vz::testing::sharedDir().empty()) GTEST_SKIP() << "no shared corpus beside the clone";
    TempDir tmp;
    const auto r = run({kEngine, "--render", corpus("libvisio/Visio11FormatLine.vsd"), tmp / "no/such/folder/x.pdf"});
    EXPECT_EQ(r.status, exitcode::WriteFailed) << r.err;
    EXPECT_EQ(lines(r.err), 1u);
    EXPECT_NE(r.err.find("x.pdf"), std::string::npos) << r.err;
}

} // namespace
} // namespace vz::engine
