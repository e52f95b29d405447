// Which files are drawings and how their PDFs are named.
#include <gtest/gtest.h>

#include "rules/DrawingFiles.h"
#include "rules/OutputName.h"

namespace vz::rules {
namespace {

// The extension is lower-cased and taken after the last dot of the final name only, so
// "/a.b/noext" gives an empty extension even though its folder holds a dot. Stencil extensions are
// told apart: vssx is a stencil, vsdx is not.
TEST(DrawingFiles, ExtensionsAreLowerCaseAndTheLastDotOfTheName) {
    EXPECT_EQ(extensionOf("/a.b/Some File.VSDX"), "vsdx");
    EXPECT_EQ(extensionOf("/a.b/noext"), "");
    EXPECT_TRUE(isVisioExtension("vtx"));
    EXPECT_FALSE(isVisioExtension("pdf"));
    EXPECT_TRUE(isStencilExtension("vssx"));
    EXPECT_FALSE(isStencilExtension("vsdx"));
}

// The output name drops everything from the last dot of the final name and appends ".pdf". A name
// with no dot is kept whole, a trailing dot leaves "Sketch", and a bare ".vsd" leaves ".pdf".
TEST(OutputName, FollowsTheRuleOnBothSeparators) {
    struct Row {
        const char* drawing;
        char sep;
        const char* name;
    };
    const Row rows[] = {
        {"C:\\Plans\\Floor.vsd", '\\', "Floor.pdf"},
        {"D:\\Work\\Plant.Layout.vsdx", '\\', "Plant.Layout.pdf"},
        {"D:\\Work\\Sketch.", '\\', "Sketch.pdf"},
        {"C:\\x\\.vsd", '\\', ".pdf"},
        {"C:\\x\\README", '\\', "README.pdf"},  // no "." at all: the whole name
        {"/home/ann/plans/Floor.v2.vsd", '/', "Floor.v2.pdf"},
        {"/home/ann/my.plans/Floor", '/', "Floor.pdf"},  // a dot in a folder only
        {"Floor.vsd", '/', "Floor.pdf"},
    };
    for (const auto& r : rows) EXPECT_EQ(OutputFileName(r.drawing, r.sep), r.name) << r.drawing;

    // The separator is added only when the folder lacks one, so both spellings of each folder give
    // the same path.
    EXPECT_EQ(OutputPath("E:\\Out\\", "Floor.pdf", '\\'), "E:\\Out\\Floor.pdf");
    EXPECT_EQ(OutputPath("E:\\Out", "Floor.pdf", '\\'), "E:\\Out\\Floor.pdf");
    EXPECT_EQ(OutputPath("/srv/out", "Floor.pdf", '/'), "/srv/out/Floor.pdf");
    EXPECT_EQ(OutputPath("/srv/out/", "Floor.pdf", '/'), "/srv/out/Floor.pdf");
}

} // namespace
} // namespace vz::rules
