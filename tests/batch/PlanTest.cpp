// The plan of a run: walked folders mirrored under the output folder, named
// files straight into it, the extension filter, sorted and repeatable order,
// and every PDF that two drawings would write found before anything starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include "batch/Plan.h"
#include "platform/posix/PosixFileSystem.h"
#include "tests/support/TempDir.h"

namespace vz::batch {
namespace {

using Names = std::vector<std::string>;
using vz::testing::TempDir;

struct Planned {
    TempDir tmp;
    platform::posix::PosixFileSystem fs;

    // Inputs and outputs relative to tmp, in the plan's order.
    std::vector<std::pair<std::string, std::string>> plan(const Names& inputs, bool flat = false,
                                                           Names extensions = {"vsd", "vsdx", "vdx"}) {
        Names absolute;
        for (const auto& i : inputs) absolute.push_back(tmp / i);
        last = makePlan(absolute, {tmp / "out", extensions, flat, keepExtension, excludes}, fs);
        std::vector<std::pair<std::string, std::string>> rel;
        const auto cut = [&](const std::string& p) { return p.substr(tmp.path().size() + 1); };
        for (const auto& d : last.drawings) rel.emplace_back(cut(d.input), cut(d.output));
        return rel;
    }
    Plan last;
    bool keepExtension = false;
    Names excludes;
};

TEST(Plan, MirrorsWalkedFoldersAndSendsNamedFilesToTheTop) {
    Planned p;
    p.tmp.write("site/Floor.vsd");
    p.tmp.write("site/b/Floor.vsd");
    p.tmp.write("site/a/deep/Rack.VSDX");
    p.tmp.write("site/a/notes.txt");        // not a drawing's extension
    p.tmp.write("site/a/~$Rack.vsdx");      // an owner file, as the window's scan leaves out
    p.tmp.write("loose/Plan.v1.vdx");
    p.tmp.write("loose/readme");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(p.plan({"site", "loose/readme"}),
              (Pairs{{"loose/readme", "out/readme.pdf"},  // named: taken whatever its extension
                     {"site/Floor.vsd", "out/Floor.pdf"},
                     {"site/a/deep/Rack.VSDX", "out/a/deep/Rack.pdf"},
                     {"site/b/Floor.vsd", "out/b/Floor.pdf"}}));
    EXPECT_TRUE(p.last.clashes.empty());
    EXPECT_EQ(p.last.drawings[2].relative, "a/deep/Rack.VSDX") << "the shard key";
    EXPECT_EQ(p.last.drawings[0].relative, "readme");

    EXPECT_EQ(p.plan({"site//a/", "loose/Plan.v1.vdx", "loose/Plan.v1.vdx", "missing.vsd"}),
              (Pairs{{"loose/Plan.v1.vdx", "out/Plan.v1.pdf"},  // twice the same: once
                     {"missing.vsd", "out/missing.pdf"},        // fails in its turn
                     {"site/a/deep/Rack.VSDX", "out/deep/Rack.pdf"}}))
        << "a folder's own name is not mirrored, only what is below it";
    EXPECT_EQ(p.plan({"site"}, false, {"*"}).size(), 4u) << "every file";
}

TEST(Plan, FindsEveryPdfTwoDrawingsWouldWrite) {
    Planned p;
    p.tmp.write("site/Floor.vsd");
    p.tmp.write("site/Floor.vsdx");  // the same PDF name in one folder
    p.tmp.write("site/b/Floor.vsd");
    p.tmp.write("site/c/Rack.vsd");

    p.plan({"site"});
    ASSERT_EQ(p.last.clashes.size(), 1u);
    EXPECT_EQ(p.last.clashes[0].output, p.tmp / "out/Floor.pdf");
    EXPECT_EQ(p.last.clashes[0].inputs, (Names{p.tmp / "site/Floor.vsd", p.tmp / "site/Floor.vsdx"}));

    p.plan({"site"}, true);
    ASSERT_EQ(p.last.clashes.size(), 1u) << "flat: one folder for all";
    EXPECT_EQ(p.last.clashes[0].inputs.size(), 3u);
    EXPECT_NE(describeClashes(p.last.clashes).find("out/Floor.pdf would be written by " + p.tmp / "site/Floor.vsd" +
                                                  ", " + p.tmp / "site/Floor.vsdx" + " and " + p.tmp / "site/b/Floor.vsd"),
              std::string::npos)
        << describeClashes(p.last.clashes);

    p.plan({"site"}, true, {"vsdx"});
    EXPECT_TRUE(p.last.clashes.empty()) << "narrowing the extensions resolves it";
    p.keepExtension = true;
    EXPECT_EQ(p.plan({"site"})[1].second, "out/Floor.vsdx.pdf");
    EXPECT_TRUE(p.last.clashes.empty()) << "so does naming the PDFs with the extensions";
}

TEST(Plan, LeavesOutWhatIsExcludedAndNeverWalksTheOutputFolder) {
    Planned p;
    p.tmp.write("site/Floor.vsd");
    p.tmp.write("site/Floor.bak.vsd");
    p.tmp.write("site/old/Rack.vsd");
    p.tmp.write("site/b/old/Rack.vsd");
    p.tmp.write("site/b/keep/old.vsd");
    p.tmp.write("site/c/Plan.vsd");
    p.tmp.write("site/pdf/Floor.vsd");  // a drawing already in the output folder
    ASSERT_EQ(::symlink((p.tmp / "site/pdf").c_str(), (p.tmp / "out").c_str()), 0);  // OUTDIR, spelled another way

    struct Row {
        const char* rule;
        Names excludes;
        Names left;  // inputs, relative to tmp
    } rows[] = {
        {"the output folder is never walked", {}, {"site/Floor.bak.vsd", "site/Floor.vsd", "site/b/keep/old.vsd",
                                                   "site/b/old/Rack.vsd", "site/c/Plan.vsd", "site/old/Rack.vsd"}},
        {"a name, at any depth", {"old"}, {"site/Floor.bak.vsd", "site/Floor.vsd", "site/b/keep/old.vsd", "site/c/Plan.vsd"}},
        {"a path below the folder", {"b/old"}, {"site/Floor.bak.vsd", "site/Floor.vsd", "site/b/keep/old.vsd",
                                                "site/c/Plan.vsd", "site/old/Rack.vsd"}},
        {"a name's glob, and '*' not crossing folders", {"*.bak.vsd", "*/Rack.vsd"},
         {"site/Floor.vsd", "site/b/keep/old.vsd", "site/b/old/Rack.vsd", "site/c/Plan.vsd"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        p.excludes = row.excludes;
        Names left;
        for (const auto& [input, output] : p.plan({"site"})) left.push_back(input);
        EXPECT_EQ(left, row.left);
    }
}

} // namespace
} // namespace vz::batch
