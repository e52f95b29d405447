// An archive as real ones are, run unattended: every name a Linux file
// system can hold is a drawing or a folder like any other, every entry the
// walk does not take is in the report with its reason, each content is
// rendered once and its copies get its PDF, clashing names keep their
// extensions; an engine that changes (here: a font added) draws again what
// it should and nothing else; and shards rendering from one frozen plan lose
// and double nothing although they see the tree differently.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <nlohmann/json.hpp>

#include "batch/ExitStatus.h"
#include "batch/ReportPath.h"
#include "platform/posix/RunProgram.h"
#include "tests/support/HandMadeDrawings.h"
#include "tests/support/TempDir.h"

namespace vz::batch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Args = std::vector<std::string>;
using vz::testing::TempDir;
namespace stdfs = std::filesystem;

const std::string Command = std::string(VZ_BIN_DIR) + "/vellumizer-export";
const bool AsRoot = ::geteuid() == 0;

// Runs the command; as another user when asked (root's reads ignore a
// folder's permissions, so a folder nobody may read is made unreadable by
// running as nobody; another user makes it so by taking its permissions).
platform::posix::RunResult exportRun(Args args, bool asNobody = false,
                                     std::vector<std::pair<std::string, std::string>> environment = {}) {
    args.insert(args.begin(), Command);
    if (asNobody && AsRoot) args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return platform::posix::runProgram(args, {.timeout = 120s, .environment = std::move(environment)});
}

struct Report {
    json run, summary;
    std::map<std::string, json> drawings, entries;  // by their exact paths
};

Report readReport(const std::string& path) {
    Report r;
    std::istringstream in(vz::testing::readFile(path));
    for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line);
        const std::string type = j.at("type");
        if (type == "run") r.run = j;
        else if (type == "summary") r.summary = j;
        else if (type == "entry") EXPECT_TRUE(r.entries.emplace(pathOf(j, "input"), j).second) << "once: " << line;
        else EXPECT_TRUE(r.drawings.emplace(pathOf(j, "input"), j).second) << "once: " << line;
    }
    return r;
}

// A folder chain past the system's path limit, made step by step below it.
void makeTooDeep(const std::string& root) {
    const std::string name(250, 'd');
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int depth = 0; depth < 17 && fd >= 0; ++depth) {
        ::mkdirat(fd, name.c_str(), 0755);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    const int file = ::openat(fd, "deep.vdx", O_WRONLY | O_CREAT, 0644);
    const std::string drawing = vz::testing::vdxDrawing("Deep");
    ASSERT_EQ(::write(file, drawing.data(), drawing.size()), static_cast<ssize_t>(drawing.size()));
    ::close(file);
    ::close(fd);
}

// Lets another user read the tree and write the outputs (the chain past
// the path limit is readable as made, and no path could reach its end).
void openToAll(const std::string& root) {
    ::chmod(root.c_str(), 0777);
    for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
        if (it->path().filename().string().size() == 250) it.disable_recursion_pending();
        else if (!it->is_symlink()) ::chmod(it->path().c_str(), it->is_directory() ? 0777 : 0666);
    }
}

class Archive : public ::testing::Test {
protected:
    void SetUp() override {
        in = tmp / "archive";
        const auto put = [&](const std::string& name, const std::string& text) { tmp.write("archive/" + name, vz::testing::vdxDrawing(text)); };
        // Names the window's scan would not walk into, and a name that is not UTF-8.
        for (const std::string& name : {std::string("tab\tname.vdx"), std::string("new\nline.vdx"), std::string("cr\rname.vdx"),
                                        std::string("del\x7fname.vdx"), std::string("q?mark.vdx"), std::string("latin\xe9.vdx")})
            put(name, "Odd " + name);
        put("dir\twith tab/in.vdx", "In a tab folder");
        put("caf\xe9 latin/in.vdx", "In a Latin-1 folder");
        put("Foo.vdx", "Foo as XML");  // one PDF name for two drawings
        put("Foo.vsd", "Foo as binary");
        put("copies/a.vdx", "Odd tab\tname.vdx");  // the same content as tab\tname.vdx
        put("copies/deeper/b.vdx", "Odd tab\tname.vdx");
        put("locked/inside.vdx", "Locked away");
        // What the walk does not take.
        put(".hidden.vdx", "Hidden");
        put(".hidden folder/x.vdx", "In a hidden folder");
        put("~$Foo.vdx", "The drawing program's lock");
        tmp.write("archive/notes.txt", "not a drawing");
        ASSERT_EQ(::symlink("nowhere.vdx", (in + "/dangling.vdx").c_str()), 0);
        ASSERT_EQ(::symlink("loop.vdx", (in + "/loop.vdx").c_str()), 0);
        ASSERT_EQ(::symlink(".", (in + "/again").c_str()), 0);
        ASSERT_EQ(::mkfifo((in + "/pipe.vdx").c_str(), 0666), 0);
        makeTooDeep(in);
        openToAll(tmp.path());
        ::chmod((in + "/locked").c_str(), AsRoot ? 0700 : 0);  // root's own; nobody's way in is shut
    }
    void TearDown() override {
        ::chmod((in + "/locked").c_str(), 0777);
        // rm walks below the path limit; the library's remove_all does not.
        platform::posix::runProgram({"rm", "-rf", in + "/" + std::string(250, 'd')});
    }

    TempDir tmp;
    std::string in;
};

TEST_F(Archive, EveryDrawingRenderedOnceAndEveryOtherEntryToldWithItsReason) {
    const auto r = exportRun({in, "-o", tmp / "out", "--report", tmp / "report.jsonl"}, true);
    EXPECT_EQ(r.status, exitstatus::Failures) << "a folder could not be read: a drawing may be there\n" << r.err;
    const Report report = readReport(tmp / "report.jsonl");

    // Every drawing, written once: each content rendered once, its copies given its PDF.
    const std::map<std::string, std::string> pdfOf = {
        {"tab\tname.vdx", "tab\tname.pdf"},       {"new\nline.vdx", "new\nline.pdf"},
        {"cr\rname.vdx", "cr\rname.pdf"},         {"del\x7fname.vdx", "del\x7fname.pdf"},
        {"q?mark.vdx", "q?mark.pdf"},             {"latin\xe9.vdx", "latin\xe9.pdf"},
        {"dir\twith tab/in.vdx", "dir\twith tab/in.pdf"}, {"caf\xe9 latin/in.vdx", "caf\xe9 latin/in.pdf"},
        {"Foo.vdx", "Foo.vdx.pdf"},               {"Foo.vsd", "Foo.vsd.pdf"},
        {"copies/a.vdx", "copies/a.pdf"},         {"copies/deeper/b.vdx", "copies/deeper/b.pdf"},
    };
    EXPECT_EQ(report.drawings.size(), pdfOf.size());
    std::map<std::string, int> renders;  // content: drawings rendered for it
    for (const auto& [name, pdf] : pdfOf) {
        SCOPED_TRACE(name);
        ASSERT_EQ(report.drawings.count(in + "/" + name), 1u);
        const json& d = report.drawings.at(in + "/" + name);
        EXPECT_EQ(d.at("status"), "written") << d.dump();
        EXPECT_EQ(pathOf(d, "output"), tmp / ("out/" + pdf)) << "the PDF gets the drawing's bytes";
        EXPECT_TRUE(stdfs::is_regular_file(tmp / ("out/" + pdf)));
        EXPECT_EQ(d.at("renamed"), name.starts_with("Foo."));
        if (d.at("copy_of").is_null()) ++renders[d.at("sha256")];
    }
    EXPECT_EQ(renders.size(), pdfOf.size() - 2) << "two copies";
    for (const auto& [content, count] : renders) EXPECT_EQ(count, 1) << content;
    for (const char* copy : {"copies/deeper/b.vdx", "tab\tname.vdx"})
        EXPECT_EQ(pathOf(report.drawings.at(in + "/" + copy), "copy_of"), in + "/copies/a.vdx")
            << "the first of a content in the plan's order is rendered";
    EXPECT_EQ(report.drawings.at(in + "/latin\xe9.vdx").at("input_base64"), base64(in + "/latin\xe9.vdx"));

    // Every other entry, with its reason.
    const std::map<std::string, std::string> reasonOf = {
        {".hidden.vdx", "hidden"},          {".hidden folder", "hidden"},   {"~$Foo.vdx", "owner-file"},
        {"dangling.vdx", "dangling-link"},  {"loop.vdx", "link-loop"},      {"again", "already-walked"},
        {"pipe.vdx", "special-file"},       {"locked", "unreadable-folder"},
    };
    for (const auto& [name, reason] : reasonOf) {
        SCOPED_TRACE(name);
        ASSERT_EQ(report.entries.count(in + "/" + name), 1u);
        EXPECT_EQ(report.entries.at(in + "/" + name).at("reason"), reason);
    }
    std::size_t tooDeep = 0;
    for (const auto& [path, entry] : report.entries) tooDeep += entry.at("reason") == "path-too-long";
    EXPECT_EQ(tooDeep, 1u);
    EXPECT_EQ(report.entries.size(), reasonOf.size() + 1);
    EXPECT_EQ(report.summary.at("walk_failures"), 2) << "the locked folder and the path past the limit";
    EXPECT_EQ(report.summary.at("other_extension"), 1) << "notes.txt";
    EXPECT_EQ(report.summary.at("copies"), 2);
    EXPECT_NE(r.err.find("warning: " + in + "/locked: the folder cannot be read"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("new\nline"), std::string::npos) << "no line cut at a name's line break";

    // Known once, the folder nobody may read and the path past the limit do
    // not fail the runs after (every drawing still written).
    const auto again = exportRun({in, "-o", tmp / "out", "--accepted", tmp / "report.jsonl", "--report", tmp / "again.jsonl"}, true);
    EXPECT_EQ(again.status, exitstatus::Ok) << again.err;
    EXPECT_NE(again.err.find("the folder cannot be read: Permission denied (accepted)"), std::string::npos) << again.err;
    EXPECT_EQ(readReport(tmp / "again.jsonl").summary.at("accepted_walk_failures"), 2);

    // The summary and its review page tell of them too.
    const auto s = exportRun({"summarize", "--html", tmp / "index.html", tmp / "report.jsonl"});
    const std::string page = vz::testing::readFile(tmp / "index.html");
    for (const char* reason : {"unreadable-folder", "dangling-link", "special-file", "path-too-long"})
        EXPECT_NE(page.find(reason), std::string::npos) << reason;
    EXPECT_NE(s.out.find("12 drawings: 12 written"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("9 entries not taken"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("skipped  " + in + "/locked: unreadable-folder"), std::string::npos) << s.out;
}

TEST_F(Archive, AChangedEngineDrawsAgainWhatItShouldAndNothingElse) {
    // The fonts the engine sees are part of what it is: this run's own font folder.
    const std::string fonts = tmp.mkdir("fonts-added");
    tmp.write("fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                            "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n<dir>" + fonts +
                            "</dir>\n<cachedir>" + tmp / "font-cache" + "</cachedir>\n</fontconfig>\n");
    openToAll(tmp.path());
    ::chmod((in + "/locked").c_str(), 0777);
    const std::vector<std::pair<std::string, std::string>> env{{"FONTCONFIG_FILE", tmp / "fonts.conf"}};
    const auto statuses = [&](const std::string& report) {
        std::map<std::string, std::size_t> counted;
        for (const auto& [input, d] : readReport(report).drawings) ++counted[d.at("status").get<std::string>()];
        return counted;
    };
    using Counted = std::map<std::string, std::size_t>;
    ASSERT_EQ(exportRun({in, "-o", tmp / "out", "--report", tmp / "r1.jsonl"}, false, env).status, exitstatus::Failures)
        << "the path past the limit";
    EXPECT_EQ(statuses(tmp / "r1.jsonl"), (Counted{{"written", 13}}));

    // One drawing edited, one only touched: the edited one alone is drawn again.
    tmp.write("archive/Foo.vdx", vz::testing::vdxDrawing("Foo edited"));
    stdfs::last_write_time(in + "/q?mark.vdx", stdfs::file_time_type::clock::now() + 1h);
    auto r = exportRun({in, "-o", tmp / "out", "--skip-up-to-date", "--report", tmp / "r2.jsonl"}, false, env);
    const Report second = readReport(tmp / "r2.jsonl");
    EXPECT_EQ(statuses(tmp / "r2.jsonl"), (Counted{{"skipped", 12}, {"written", 1}})) << r.err;
    EXPECT_EQ(second.drawings.at(in + "/Foo.vdx").at("status"), "written");

    // A font added: every PDF may look other now, so every drawing is drawn again.
    std::string font;
    for (const auto& e : stdfs::recursive_directory_iterator("/usr/share/fonts"))
        if (e.path().extension() == ".ttf") {
            font = e.path();
            break;
        }
    ASSERT_FALSE(font.empty());
    stdfs::copy_file(font, fonts + "/added.ttf");
    r = exportRun({in, "-o", tmp / "out", "--skip-up-to-date", "--report", tmp / "r3.jsonl"}, false, env);
    EXPECT_NE(readReport(tmp / "r3.jsonl").run.at("engine_id"), second.run.at("engine_id"));
    EXPECT_EQ(statuses(tmp / "r3.jsonl"), (Counted{{"written", 13}})) << r.err;
}

TEST_F(Archive, ShardsOfOneFrozenPlanLoseAndDoubleNothingWhereTheyDifferInWhatTheySee) {
    ::chmod((in + "/locked").c_str(), AsRoot ? 0700 : 0777);
    const auto planned = exportRun({"plan", in, "-o", tmp / "plan.jsonl"});
    EXPECT_EQ(planned.status, exitstatus::Failures) << "the path past the limit\n" << planned.err;
    ::chmod((tmp / "plan.jsonl").c_str(), 0644);
    // Shard 2 runs where the locked folder is shut to it (first, so that the
    // folders it makes are its user's); shard 1 sees the whole tree.
    if (!AsRoot) ::chmod((in + "/locked").c_str(), 0);
    const auto two = exportRun({"--plan", tmp / "plan.jsonl", "--shard", "2/2", "-o", tmp / "out", "--report", tmp / "s2.jsonl"},
                               true);
    if (!AsRoot) ::chmod((in + "/locked").c_str(), 0777);
    const auto one = exportRun({"--plan", tmp / "plan.jsonl", "--shard", "1/2", "-o", tmp / "out", "--report", tmp / "s1.jsonl"});
    EXPECT_LE(one.status, exitstatus::Failures) << one.err;
    EXPECT_LE(two.status, exitstatus::Failures) << two.err;

    const Report first = readReport(tmp / "s1.jsonl"), second = readReport(tmp / "s2.jsonl");
    std::set<std::string> rendered;
    for (const Report* r : {&first, &second})
        for (const auto& [input, d] : r->drawings) EXPECT_TRUE(rendered.insert(input).second) << "twice: " << input;
    EXPECT_EQ(rendered.size(), 13u) << "every planned drawing, the locked one included, in exactly one report";
    EXPECT_EQ(first.run.at("plan_sha256"), second.run.at("plan_sha256"));

    const auto s = exportRun({"summarize", "--plan", tmp / "plan.jsonl", tmp / "s1.jsonl", tmp / "s2.jsonl"});
    EXPECT_EQ(s.out.find("problem"), std::string::npos) << s.out;
    EXPECT_LE(s.status, exitstatus::Failures) << s.out << s.err;

    // A report missing: the plan names what no report holds.
    const auto missing = exportRun({"summarize", tmp / "s1.jsonl"});
    EXPECT_EQ(missing.status, exitstatus::NotAllTried);
    EXPECT_NE(missing.out.find("planned drawings are in no report"), std::string::npos) << missing.out;
}

} // namespace
} // namespace vz::batch
