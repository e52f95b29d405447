// Includes run one way: platform -> rules -> shell -> filelist -> export -> app,
// the engine apart (over the platform and the rules), the batch command beside
// the app (over the engine's public headers and its worker). This test reads
// every #include "..." of the product's folders and fails on any edge the
// table below does not allow, naming the file and line -- the table is the
// rule, as a DEPS file per folder would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A folder and the folders its files may include from. "x/*" is x and
// everything below it; a plain name is that folder alone (its sub-folders
// need rows of their own). A file's row is its folder's, or the nearest
// folder above it that has one.
const std::map<std::string, std::vector<std::string>> Allowed = {
    {"platform", {"platform"}},
    {"platform/posix", {"platform", "platform/posix"}},
    {"platform/qt", {"platform", "platform/qt"}},
    {"platform/testing", {"platform", "platform/testing", "platform/posix"}},
    {"rules", {"platform", "rules"}},
    {"shell", {"platform", "rules", "shell"}},
    {"filelist", {"platform", "rules", "shell", "filelist"}},
    {"filelist/bench", {"platform", "platform/posix", "rules", "shell", "filelist"}},
    {"export", {"platform", "rules", "shell", "filelist", "export"}},
    {"export/bench", {"platform", "platform/posix", "rules", "shell", "filelist", "export/*"}},
    {"app", {"platform/*", "rules", "shell", "filelist", "export", "app/*"}},
    // The engine: its public headers at engine/, its modes below.
    {"engine", {"platform", "platform/posix", "rules", "engine"}},
    {"engine/render", {"platform", "platform/posix", "rules", "engine", "engine/render/*"}},
    {"engine/server", {"platform", "platform/posix", "rules", "engine", "engine/render", "engine/server/*"}},
    {"engine/worker", {"platform", "platform/posix", "rules", "engine", "engine/render", "engine/worker/*"}},
    // The batch command: the engine's public headers and its worker mode only.
    {"batch", {"platform", "platform/posix", "rules", "engine", "engine/worker", "batch"}},
};

// The product's folders; tests, third-party code and build trees are not read.
const std::vector<std::string> Roots = {"platform", "rules", "shell", "filelist", "export", "app", "engine", "batch"};

bool covers(const std::string& allowed, const std::string& folder) {
    if (allowed.ends_with("/*")) {
        const std::string base = allowed.substr(0, allowed.size() - 2);
        return folder == base || folder.starts_with(base + "/");
    }
    return folder == allowed;
}

const std::vector<std::string>* rowFor(std::string folder) {
    for (;;) {
        if (const auto it = Allowed.find(folder); it != Allowed.end()) return &it->second;
        const auto slash = folder.rfind('/');
        if (slash == std::string::npos) return nullptr;
        folder.resize(slash);
    }
}

std::string joined(const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& f : folders) text += (text.empty() ? "" : ", ") + f;
    return text;
}

// Every include the table does not allow, one line each: "file:line: ...".
std::vector<std::string> violations(const fs::path& top) {
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<std::string> found;
    for (const std::string& root : Roots) {
        if (!fs::exists(top / root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(top / root)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            const std::string file = fs::relative(entry.path(), top).generic_string();
            const std::string folder = fs::path(file).parent_path().generic_string();
            const std::vector<std::string>* row = rowFor(folder);
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                const std::string target = m[1];
                const auto slash = target.rfind('/');
                // A bare name is a header beside the file.
                if (slash == std::string::npos) continue;
                const std::string from = target.substr(0, slash);
                const bool ok = row && std::any_of(row->begin(), row->end(),
                                                   [&](const std::string& a) { return covers(a, from); });
                if (!ok)
                    found.push_back(file + ":" + std::to_string(number) + ": includes \"" + target + "\"; " +
                                    (row ? folder + " may include from " + joined(*row) + " only"
                                         : folder + " has no row in the include table"));
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(IncludeDirection, EveryIncludeOfTheProductRunsAnAllowedWay) {
    const std::vector<std::string> wrong = violations(VZ_SOURCE_DIR);
    std::string all;
    for (const std::string& w : wrong) all += "  " + w + "\n";
    EXPECT_TRUE(wrong.empty()) << "includes against the direction of the floors:\n" << all;
}

TEST(IncludeDirection, AnIncludeUpTheFloorsOrIntoTheEnginesInsidesIsNamed) {
    vz::testing::TempDir tmp;
    tmp.write("shell/Ok.cpp", "#include \"platform/Ui.h\"\n#include \"shell/Ok.h\"\n#include <vector>\n");
    tmp.write("shell/Up.cpp", "// a comment\n#include \"filelist/FileList.h\"\n");
    tmp.write("batch/Inside.cpp", "#include \"engine/Outcome.h\"\n  #  include \"engine/render/Drawing.h\"\n");
    tmp.write("engine/render/metafile/Deep.cpp", "#include \"engine/render/Scene.h\"\n#include \"export/ExportRun.h\"\n");
    tmp.write("tools/Unknown.cpp", "#include \"app/Form1.h\"\n");  // not a product folder: not read
    tmp.write("rules/New/Nested.cpp", "#include \"shell/Settings.h\"\n");

    const std::vector<std::string> found = violations(tmp.path());
    ASSERT_EQ(found.size(), 4u) << joined(found);
    EXPECT_EQ(found[0], "batch/Inside.cpp:2: includes \"engine/render/Drawing.h\"; batch may include from "
                        "platform, platform/posix, rules, engine, engine/worker, batch only");
    EXPECT_TRUE(found[1].starts_with("engine/render/metafile/Deep.cpp:2: includes \"export/ExportRun.h\"")) << found[1];
    EXPECT_TRUE(found[2].starts_with("rules/New/Nested.cpp:1: includes \"shell/Settings.h\"; rules/New may include"))
        << found[2];
    EXPECT_TRUE(found[3].starts_with("shell/Up.cpp:2: includes \"filelist/FileList.h\"")) << found[3];
}

} // namespace
