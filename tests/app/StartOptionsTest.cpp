// What the command line asks of the program, and the install check that
// tells a complete tree from one missing a part.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/InstallCheck.h"
#include "platform/testing/FakePrinters.h"
#include "platform/testing/MemoryFileSystem.h"

using namespace vz;
using Mode = app::CommandLine::Mode;

// Each row gives the arguments, then the mode, files and unknown options that ParseCommandLine
// must return. The row's why is streamed into every check, so a failure names its row. The
// -platform row shows that an unknown option's value is not consumed: "offscreen" comes back as a
// file while the option itself goes to unknown.
TEST(CommandLine, FilesAndOptions) {
    struct Row {
        const char* why;
        std::vector<std::string> args;
        Mode mode;
        std::vector<std::string> files;
        std::vector<std::string> unknown;
    } rows[] = {
        {"no arguments open an empty window", {}, Mode::Window, {}, {}},
        {"files in order", {"b.vsd", "/p/a.vdx"}, Mode::Window, {"b.vsd", "/p/a.vdx"}, {}},
        {"the install check", {"--check-install"}, Mode::CheckInstall, {}, {}},
        {"help, long and short", {"-h"}, Mode::Help, {}, {}},
        {"version", {"--version"}, Mode::Version, {}, {}},
        {"the first option wins", {"--version", "--help"}, Mode::Version, {}, {}},
        {"after -- everything is a file", {"--", "--help", "-x.vsd"}, Mode::Window, {"--help", "-x.vsd"}, {}},
        {"a lone dash is a name", {"-"}, Mode::Window, {"-"}, {}},
        {"other options are kept aside, not taken for files", {"-platform", "offscreen", "--verbose"},
         Mode::Window, {"offscreen"}, {"-platform", "--verbose"}},
        {"an option among files still answers", {"a.vsd", "--check-install"}, Mode::CheckInstall, {"a.vsd"}, {}},
    };
    // Rows are parsed independently, so no state from one row reaches the next.
    for (const auto& r : rows) {
        const auto line = app::ParseCommandLine(r.args);
        // EXPECT rather than ASSERT, so a row that is wrong in mode still reports its files and
        // unknown options.
        EXPECT_EQ(line.mode, r.mode) << r.why;
        EXPECT_EQ(line.files, r.files) << r.why;
        EXPECT_EQ(line.unknown, r.unknown) << r.why;
    }
}

namespace {
// An installed tree: the engine in bin, the data in share/vellumizer.
struct InstalledTree {
    // An in-memory file system: parts are spoiled by erasing paths from entries.
    platform::testing::MemoryFileSystem fs;
    // The printer list the check reads; names and failure are set directly by the tests.
    platform::testing::FakePrinters printers;
    // Builds the complete tree: the engine, the skin script, two pointer files, a samples folder
    // holding two drawings, and the registered printer.
    InstalledTree() {
        for (const char* f : {"/usr", "/usr/bin", "/usr/share", "/usr/share/vellumizer", "/usr/share/vellumizer/x",
                              "/usr/share/vellumizer/Samples"})
            fs.addFolder(f);
        for (const char* f : {"/usr/bin/vellumizer-engine", "/usr/share/vellumizer/x/o.cjs",
                              "/usr/share/vellumizer/HAND-M.CUR", "/usr/share/vellumizer/drag.ico",
                              "/usr/share/vellumizer/Samples/a.vdx", "/usr/share/vellumizer/Samples/b.vsdx"})
            fs.addFile(f);
        // Exactly one printer is registered. The row that swaps in a lower-case spelling expects
        // "missing", so the name must match case for case.
        printers.names = {"Ombrelyn PDF Writer"};
    }
    // Passes the engine's path and the data folder. The check itself looks only at fs and
    // printers.
    app::InstallCheck check() {
        return app::CheckInstall("/usr/bin/vellumizer-engine", "/usr/share/vellumizer", fs, printers);
    }
};
} // namespace

// The report keeps a fixed order, one line per part. Samples are counted rather than marked ok:
// two files here give "2 files".
TEST(InstallCheck, ACompleteTreeSaysWhereEachPartIs) {
    InstalledTree tree;
    const auto check = tree.check();
    EXPECT_TRUE(check.complete);
    EXPECT_EQ(check.report,
              "engine: /usr/bin/vellumizer-engine: ok\n"
              "skin: /usr/share/vellumizer/x/o.cjs: ok\n"
              "hand pointer: /usr/share/vellumizer/HAND-M.CUR: ok\n"
              "drag pointer: /usr/share/vellumizer/drag.ico: ok\n"
              "samples: /usr/share/vellumizer/Samples: 2 files\n"
              "printer: Ombrelyn PDF Writer: ok\n");
}

// Each row spoils one part of a fresh tree. Only that part's line is searched for, so the other
// lines are not pinned.
TEST(InstallCheck, EachMissingPartIsNamedAndMakesTheTreeIncomplete) {
    struct Row {
        const char* why;
        // A captureless lambda, which converts to this plain function pointer.
        void (*spoil)(InstalledTree&);
        const char* line;
    } rows[] = {
        {"no engine", [](InstalledTree& t) { t.fs.entries.erase("/usr/bin/vellumizer-engine"); },
         "engine: /usr/bin/vellumizer-engine: missing\n"},
        {"no skin", [](InstalledTree& t) { t.fs.entries.erase("/usr/share/vellumizer/x/o.cjs"); },
         "skin: /usr/share/vellumizer/x/o.cjs: missing\n"},
        {"empty samples folder",
         [](InstalledTree& t) {
             // The folder stays but is emptied. The expected line shows that an empty samples
             // folder counts as missing, just as an absent one does.
             t.fs.entries.erase("/usr/share/vellumizer/Samples/a.vdx");
             t.fs.entries.erase("/usr/share/vellumizer/Samples/b.vsdx");
         },
         "samples: /usr/share/vellumizer/Samples: missing\n"},
        {"no samples folder",
         [](InstalledTree& t) {
             for (const char* f : {"/usr/share/vellumizer/Samples/a.vdx", "/usr/share/vellumizer/Samples/b.vsdx",
                                   "/usr/share/vellumizer/Samples"})
                 t.fs.entries.erase(f);
         },
         "samples: /usr/share/vellumizer/Samples: missing\n"},
        {"printer not registered", [](InstalledTree& t) { t.printers.names = {"ombrelyn pdf writer"}; },
         "printer: Ombrelyn PDF Writer: missing (vellumizer-engine --install-printer registers it for you)\n"},
        {"printer list unreadable",
         [](InstalledTree& t) { t.printers.failure = Failure(75, "Path/File access error"); },
         "printer: Ombrelyn PDF Writer: the printer list cannot be read: Path/File access error\n"},
    };
    for (const auto& r : rows) {
        // A fresh tree for each row, so one spoil never carries into the next row.
        InstalledTree tree;
        r.spoil(tree);
        const auto check = tree.check();
        EXPECT_FALSE(check.complete) << r.why;
        // The whole report is printed on a miss, to show what was found in place of the expected
        // line.
        EXPECT_NE(check.report.find(r.line), std::string::npos) << r.why << "\n" << check.report;
    }
}
