// The failures earlier reports name, over every shard's and every try's
// report: known by the drawing's content however its path was spelt or
// wherever it moved; by the path (made absolute from the run's folder) in
// reports without contents; a drawing written in any report has its PDF and
// is not among them, whichever report comes first; a report that is none is
// refused.
#include <gtest/gtest.h>

#include <stdexcept>

#include "batch/KnownFailures.h"
#include "tests/support/TempDir.h"

namespace vz::batch {
namespace {

using vz::testing::TempDir;

std::string line(const std::string& input, const std::string& status, const std::string& sha = "") {
    return R"({"type":"drawing","input":")" + input + R"(","status":")" + status + "\"" +
           (sha.empty() ? "" : R"(,"sha256":")" + sha + "\"") + (status == "failed" ? R"(,"kind":"corrupt")" : "") + "}\n";
}

TEST(KnownFailures, TheFailedOfEveryReportButThoseWrittenInAnyByContentElseByPath) {
    TempDir tmp;
    const std::string run = R"({"type":"run","shard":"1/2","cwd":")" + tmp.path() + R"(","engine_id":"e1"})" "\n";
    const std::string summary = R"({"type":"summary","shard":"1/2"})" "\n";
    const std::string first = tmp.write("first.jsonl", run + line("a.vsd", "failed", "A") + line("b.vsd", "failed", "B") +
                                                           line("c.vsd", "written", "C") + line("d.vsd", "failed") + summary);
    const std::string retry = tmp.write("retry.jsonl", run + line("./a.vsd", "written", "A") + line("d.vsd", "skipped"));

    const KnownFailures known = KnownFailures::fromReports({first});
    ASSERT_NE(known.find("elsewhere/renamed.vsd", "B"), nullptr) << "by content, wherever the drawing went";
    EXPECT_EQ(known.find("elsewhere/renamed.vsd", "B")->kind, "corrupt");
    EXPECT_EQ(known.find("elsewhere/renamed.vsd", "B")->engine, "e1");
    EXPECT_EQ(known.find("b.vsd", "B-changed"), nullptr) << "a changed drawing is not the one that failed";
    EXPECT_NE(known.find(tmp / "d.vsd", ""), nullptr) << "no content in the report: by the path, however spelt";
    EXPECT_NE(known.find("./d.vsd", "", tmp.path()), nullptr);
    EXPECT_NE(known.find("sub/../d.vsd", "", tmp.path()), nullptr);
    EXPECT_EQ(known.find("c.vsd", "C"), nullptr) << "written";

    const KnownFailures both = KnownFailures::fromReports({retry, first});
    EXPECT_EQ(both.find("a.vsd", "A"), nullptr) << "written in a later try, the reports in any order";
    EXPECT_NE(both.find("d.vsd", "", tmp.path()), nullptr) << "skipped says nothing of it";
    EXPECT_TRUE(KnownFailures::fromReports({}).empty());

    // A try killed mid-line still tells what it did; a bad line before the last is no report.
    EXPECT_EQ(KnownFailures::fromReports({tmp.write("cut.jsonl", line("a.vsd", "failed", "A") + "{\"type\":")}).size(), 1u);
    EXPECT_THROW(KnownFailures::fromReports({tmp.write("bad.jsonl", "{\"type\":\n" + line("a.vsd", "failed"))}),
                 std::runtime_error);
    EXPECT_THROW(KnownFailures::fromReports({tmp.write("list.txt", "a.vsd\n")}), std::runtime_error);
    EXPECT_THROW(KnownFailures::fromReports({tmp / "missing.jsonl"}), std::runtime_error);
}

} // namespace
} // namespace vz::batch
