// The failures earlier reports name, over every shard's and every try's
// report: a drawing written in any of them has its PDF and is not among
// them, whichever report comes first; a report that is none is refused.
#include <gtest/gtest.h>

#include <stdexcept>

#include "batch/KnownFailures.h"
#include "tests/support/TempDir.h"

namespace vz::batch {
namespace {

using vz::testing::TempDir;
using Inputs = std::set<std::string>;

std::string line(const std::string& input, const std::string& status) {
    return R"({"type":"drawing","input":")" + input + R"(","status":")" + status + "\"}\n";
}

TEST(KnownFailures, TheFailedOfEveryReportButThoseWrittenInAny) {
    TempDir tmp;
    const std::string run = R"({"type":"run","shard":"1/2"})" "\n";
    const std::string summary = R"({"type":"summary","shard":"1/2"})" "\n";
    const std::string first = tmp.write("first.jsonl", run + line("a.vsd", "failed") + line("b.vsd", "failed") +
                                                           line("c.vsd", "written") + line("d.vsd", "failed") + summary);
    const std::string retry = tmp.write("retry.jsonl", run + line("a.vsd", "written") + line("d.vsd", "skipped"));
    const std::string other = tmp.write("other.jsonl", line("e.vsd", "failed") + line("f.vsd", "not-done") + summary);
    EXPECT_EQ(failedInReports({first}), (Inputs{"a.vsd", "b.vsd", "d.vsd"}));
    EXPECT_EQ(failedInReports({first, retry, other}), (Inputs{"b.vsd", "d.vsd", "e.vsd"}));
    EXPECT_EQ(failedInReports({retry, first}), (Inputs{"b.vsd", "d.vsd"})) << "in any order";
    EXPECT_EQ(failedInReports({}), Inputs{});

    // A try killed mid-line still tells what it did; a bad line before the last is no report.
    EXPECT_EQ(failedInReports({tmp.write("cut.jsonl", line("a.vsd", "failed") + "{\"type\":")}), Inputs{"a.vsd"});
    EXPECT_THROW(failedInReports({tmp.write("bad.jsonl", "{\"type\":\n" + line("a.vsd", "failed"))}), std::runtime_error);
    EXPECT_THROW(failedInReports({tmp.write("list.txt", "a.vsd\n")}), std::runtime_error);
    EXPECT_THROW(failedInReports({tmp / "missing.jsonl"}), std::runtime_error);
}

} // namespace
} // namespace vz::batch
