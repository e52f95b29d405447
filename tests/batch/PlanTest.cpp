// The plan of a run: walked folders mirrored under the output folder, named
// files straight into it, listed files keeping their folders below the base,
// the extension filter, sorted and repeatable order, drawings that would
// write one PDF renamed by their extensions, and what even that cannot tell
// apart found before anything starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include "batch/Plan.h"
#include "batch/PlanFile.h"

#include <stdexcept>
#include "tests/support/TempDir.h"

namespace vz::batch {
namespace {

using Names = std::vector<std::string>;
using vz::testing::TempDir;

// Holds a temporary tree and the settings that every later call to plan uses. Changing
// keepExtension or excludes affects each plan that follows.
struct Planned {
    TempDir tmp;

    // Inputs and outputs relative to tmp, in the plan's order.
    std::vector<std::pair<std::string, std::string>> plan(const Names& inputs, bool flat = false,
                                                           Names extensions = {"vsd", "vsdx", "vdx"}, const Names& listed = {}) {
        // Inputs and listed paths become absolute under tmp. The base is tmp/site, so listed paths
        // below site keep their folders.
        Names absolute, absoluteListed;
        for (const auto& i : inputs) absolute.push_back(tmp / i);
        for (const auto& i : listed) absoluteListed.push_back(tmp / i);
        last = makePlan(absolute,
                        {.outputFolder = tmp / "out", .extensions = extensions, .flat = flat, .keepExtension = keepExtension,
                         .excludes = excludes, .base = tmp / "site"},
                        absoluteListed);
        std::vector<std::pair<std::string, std::string>> rel;
        // Removes tmp and its separator from the front. This assumes every input and output lies
        // under tmp.
        const auto cut = [&](const std::string& p) { return p.substr(tmp.path().size() + 1); };
        for (const auto& d : last.drawings) rel.emplace_back(cut(d.input), cut(d.output));
        return rel;
    }
    // The latest full plan, kept so tests can check clashes, skipped entries and renames after
    // calling plan.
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
    // A name beginning with "~$" is skipped with a reason of its own, unlike notes.txt, which is
    // only counted.
    p.tmp.write("site/a/~$Rack.vsdx");      // an owner file: an entry not taken
    p.tmp.write("loose/Plan.v1.vdx");
    p.tmp.write("loose/readme");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The order is sorted by input path, so loose/ comes before site/. The upper-case .VSDX still
    // matches "vsdx". readme is named directly, so it is planned even without an extension.
    EXPECT_EQ(p.plan({"site", "loose/readme"}),
              (Pairs{{"loose/readme", "out/readme.pdf"},  // named: taken whatever its extension
                     {"site/Floor.vsd", "out/Floor.pdf"},
                     {"site/a/deep/Rack.VSDX", "out/a/deep/Rack.pdf"},
                     {"site/b/Floor.vsd", "out/b/Floor.pdf"}}));
    EXPECT_TRUE(p.last.clashes.empty());
    ASSERT_EQ(p.last.skipped.size(), 1u);
    EXPECT_EQ(p.last.skipped[0].reason, SkipReason::OwnerFile);
    EXPECT_EQ(p.last.otherExtension, 1u) << "notes.txt, counted";
    // relative is the path below the walked folder, not below tmp.
    EXPECT_EQ(p.last.drawings[2].relative, "a/deep/Rack.VSDX") << "the shard key";
    EXPECT_EQ(p.last.drawings[0].relative, "readme");

    // "site//a/" is normalised, and only what lies below a is mirrored, giving out/deep/Rack.pdf.
    // A file named twice is planned once. A missing file is still planned.
    EXPECT_EQ(p.plan({"site//a/", "loose/Plan.v1.vdx", "loose/Plan.v1.vdx", "missing.vsd"}),
              (Pairs{{"loose/Plan.v1.vdx", "out/Plan.v1.pdf"},  // twice the same: once
                     {"missing.vsd", "out/missing.pdf"},        // fails in its turn
                     {"site/a/deep/Rack.VSDX", "out/deep/Rack.pdf"}}))
        << "a folder's own name is not mirrored, only what is below it";
    // site holds five files. With "*", notes.txt is taken, but the owner file is still skipped,
    // which leaves four.
    EXPECT_EQ(p.plan({"site"}, false, {"*"}).size(), 4u) << "every file";

    // A list keeps the folders below its base (find's output as it is); a
    // path outside the base goes to the top; a listed folder is walked there.
    EXPECT_EQ(p.plan({}, false, {"vsd", "vsdx", "vdx"}, {"site/b/Floor.vsd", "loose/Plan.v1.vdx", "site/a"}),
              (Pairs{{"loose/Plan.v1.vdx", "out/Plan.v1.pdf"},
                     {"site/a/deep/Rack.VSDX", "out/a/deep/Rack.pdf"},
                     {"site/b/Floor.vsd", "out/b/Floor.pdf"}}));
}

TEST(Plan, NamesClashingPdfsByTheirDrawingsExtensionsAndFindsWhatStillClashes) {
    Planned p;
    p.tmp.write("site/Floor.vsd");
    p.tmp.write("site/Floor.vsdx");  // the same PDF name in one folder
    p.tmp.write("site/b/Floor.vsd");
    p.tmp.write("site/c/Rack.vsd");
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // Floor.vsd and Floor.vsdx would both give site's Floor.pdf, so each gets its extension in the
    // name. b/Floor.vsd is in another folder and keeps Floor.pdf.
    EXPECT_EQ(p.plan({"site"}), (Pairs{{"site/Floor.vsd", "out/Floor.vsd.pdf"},
                                       {"site/Floor.vsdx", "out/Floor.vsdx.pdf"},
                                       {"site/b/Floor.vsd", "out/b/Floor.pdf"},
                                       {"site/c/Rack.vsd", "out/c/Rack.pdf"}}));
    EXPECT_TRUE(p.last.clashes.empty());
    EXPECT_EQ(p.last.renamed(), 2u) << "only the two that clashed";
    EXPECT_TRUE(p.last.drawings[0].renamed && !p.last.drawings[2].renamed);

    // With flat, everything goes into out/. Both Floor.vsd files rename to Floor.vsd.pdf and still
    // collide. Floor.vsdx and Rack.pdf stay distinct.
    p.plan({"site"}, true);
    ASSERT_EQ(p.last.clashes.size(), 1u) << "flat: the extension cannot tell two Floor.vsd apart";
    EXPECT_EQ(p.last.clashes[0].output, p.tmp / "out/Floor.vsd.pdf");
    EXPECT_EQ(p.last.clashes[0].inputs, (Names{p.tmp / "site/Floor.vsd", p.tmp / "site/b/Floor.vsd"}));
    // Only the clashing drawings are marked. In sorted order, index 0 is site/Floor.vsd and index
    // 1 is site/Floor.vsdx.
    EXPECT_TRUE(p.last.drawings[0].clashing && !p.last.drawings[1].clashing) << "Floor.vsdx is still rendered";
    EXPECT_NE(describeClashes(p.last.clashes).find("out/Floor.vsd.pdf would be written by " + p.tmp / "site/Floor.vsd" +
                                                  " and " + p.tmp / "site/b/Floor.vsd"),
              std::string::npos)
        << describeClashes(p.last.clashes);

    // Floor.vsd.vdx would give Floor.vsd.pdf, the name Floor.vsd takes when renamed. It is renamed
    // as well, to Floor.vsd.vdx.pdf. In sorted order it comes before Floor.vsdx, because '.' sorts
    // before 'x'.
    p.tmp.write("site/Floor.vsd.vdx");  // its PDF's name is what Floor.vsd's renamed one would be
    p.plan({"site"});
    EXPECT_TRUE(p.last.clashes.empty());
    EXPECT_EQ(p.last.drawings[1].output, p.tmp / "out/Floor.vsd.vdx.pdf") << "renamed in turn";

    // Index 2 is Floor.vsdx, since Floor.vsd.vdx is now at index 1. With extensions kept from the
    // start, nothing is counted as renamed.
    p.keepExtension = true;
    EXPECT_EQ(p.plan({"site"})[2].second, "out/Floor.vsdx.pdf");
    EXPECT_EQ(p.last.renamed(), 0u) << "named with their extensions from the start";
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
    // Makes tmp/out, the plan's output folder, a link to site/pdf. site/pdf/Floor.vsd must be
    // missing from every row below.
    ASSERT_EQ(::symlink((p.tmp / "site/pdf").c_str(), (p.tmp / "out").c_str()), 0);  // OUTDIR, spelled another way

    p.tmp.write("site/b/Old/Plan.vsd");
    p.tmp.write("site/d/old");  // a file named old, not a folder
    p.tmp.write("site/d/x.vsd");
    struct Row {
        const char* rule;
        Names excludes;
        Names left;  // inputs, relative to tmp
    } rows[] = {
        {"the output folder is never walked", {}, {"site/Floor.bak.vsd", "site/Floor.vsd", "site/b/Old/Plan.vsd",
                                                   "site/b/keep/old.vsd", "site/b/old/Rack.vsd", "site/c/Plan.vsd",
                                                   "site/d/x.vsd", "site/old/Rack.vsd"}},
        {"a name, at any depth, of either case", {"old"}, {"site/Floor.bak.vsd", "site/Floor.vsd", "site/b/keep/old.vsd",
                                                           "site/c/Plan.vsd", "site/d/x.vsd"}},
        {"a path matches the path's end", {"b/old"}, {"site/Floor.bak.vsd", "site/Floor.vsd", "site/b/keep/old.vsd",
                                                      "site/c/Plan.vsd", "site/d/x.vsd", "site/old/Rack.vsd"}},
        {"a leading '/' anchors to the walked folder", {"/old"}, {"site/Floor.bak.vsd", "site/Floor.vsd", "site/b/Old/Plan.vsd",
                                                                   "site/b/keep/old.vsd", "site/b/old/Rack.vsd",
                                                                   "site/c/Plan.vsd", "site/d/x.vsd"}},
        {"a name's glob; '*' does not cross '/'", {"*.bak.vsd", "/*/Rack.vsd"},
         {"site/Floor.vsd", "site/b/Old/Plan.vsd", "site/b/keep/old.vsd", "site/b/old/Rack.vsd", "site/c/Plan.vsd",
          "site/d/x.vsd"}},
        {"'**' crosses '/'", {"/b/**.vsd"}, {"site/Floor.bak.vsd", "site/Floor.vsd", "site/c/Plan.vsd", "site/d/x.vsd",
                                             "site/old/Rack.vsd"}},
        {"a trailing '/' matches folders only", {"old.vsd/", "x.vsd/"}, {"site/Floor.bak.vsd", "site/Floor.vsd",
                                                                     "site/b/Old/Plan.vsd", "site/b/keep/old.vsd",
                                                                     "site/b/old/Rack.vsd", "site/c/Plan.vsd",
                                                                     "site/d/x.vsd", "site/old/Rack.vsd"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        // Each row sets its own excludes, replacing those of the row before.
        p.excludes = row.excludes;
        Names left;
        for (const auto& [input, output] : p.plan({"site"})) left.push_back(input);
        EXPECT_EQ(left, row.left);
    }
}

// A frozen plan reads back as it was walked, names of any bytes included,
// and one that was cut or changed is refused rather than half used.
TEST(Plan, AFrozenPlanReadsBackExactlyAndACutOneIsRefused) {
    Planned p;
    // Names with a non-ASCII byte, with a newline, and with a leading dot test how the plan text
    // stores names.
    p.tmp.write("site/caf\xe9/Floor.vsd");
    p.tmp.write("site/new\nline.vdx");
    p.tmp.write("site/.hidden.vsd");
    PlanRules rules;
    rules.extensions = {"vsd", "vdx"};
    // The walk skips .hidden.vsd and returns two drawings and one root.
    Found found = findDrawings({p.tmp / "site"}, {}, rules);
    // Gives the first drawing a 64-character hash so the read-back comparison covers that field.
    found.drawings[0].sha256 = std::string(64, 'b');
    const std::string text = planText(found, {"vellumizer-export", "plan", "site"}, rules);
    // The text is written to a file and read back, then compared field by field with what the walk
    // found.
    const FrozenPlan back = readPlanFile(p.tmp.write("plan.jsonl", text));
    ASSERT_EQ(back.found.drawings.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.found.drawings[i].input, found.drawings[i].input);
        EXPECT_EQ(back.found.drawings[i].relative, found.drawings[i].relative);
        EXPECT_EQ(back.found.drawings[i].sha256, found.drawings[i].sha256);
    }
    ASSERT_EQ(back.found.skipped.size(), 1u);
    EXPECT_EQ(back.found.skipped[0].reason, SkipReason::Hidden);
    ASSERT_EQ(back.found.roots.size(), 1u);
    EXPECT_EQ(back.found.roots[0].folder, p.tmp / "site");

    // cut drops the end record and everything after it. lost keeps the first line and removes the
    // second.
    const std::string cut = text.substr(0, text.rfind("{\"type\":\"end\""));
    const std::string lost = text.substr(0, text.find('\n') + 1) + text.substr(text.find('\n', text.find('\n') + 1) + 1);
    // Each variant must be refused: the truncated text, the one missing a line, a lone drawing
    // record, and an empty file.
    for (const std::string& bad : {cut, lost, std::string("{\"type\":\"drawing\"}\n"), std::string()})
        EXPECT_THROW(readPlanFile(p.tmp.write("bad.jsonl", bad)), std::runtime_error) << bad;
}

} // namespace
} // namespace vz::batch
