#include <gtest/gtest.h>

#include "platform/testing/FakeUi.h"
#include "shell/ErrorReport.h"

using namespace vz;
using namespace vz::shell;
using vz::platform::testing::FakeUi;

namespace {
const std::string Tail = "\r\rPlease email screenshot of this message to support@x.test";

struct Fixture : ::testing::Test {
    FakeUi ui;
    ErrorReporter reporter{ui, "support@x.test"};
};
} // namespace

TEST(ErrorMessage, IsBuiltByteForByte) {
    struct Row {
        const char* why;
        std::string description;
        const Procedure& procedure;
        int line;
        std::string expected;
    };
    const Row rows[] = {
        {"load handler", "Type mismatch", procedures::Form_Load, 134,
         "Type mismatch\r\nin VellumExport2021/08/31.Form1.Form_Load at line 134" + Tail},
        {"empty description starts with CR LF", "", procedures::PushButton4_Click, 102,
         "\r\nin VellumExport2021/08/31.Form1.PushButton4_Click at line 102" + Tail},
        {"the odd line after 106", "Permission denied", procedures::PushButton4_Click, 333,
         "Permission denied\r\nin VellumExport2021/08/31.Form1.PushButton4_Click at line 333" + Tail},
        {"scan has its own project tag", "x", procedures::GetSubDirectories2016, 150,
         "x\r\nin KestrelTitle2021/08/31.AddFolder.GetSubDirectories2016 at line 150" + Tail},
    };
    for (const auto& r : rows)
        EXPECT_EQ(buildErrorMessage(r.description, r.procedure.location, r.line, "support@x.test"),
                  r.expected)
            << r.why;
}

TEST(ErrorMessage, DefaultAddressIsAPlaceholder) {
    EXPECT_NE(std::string(supportAddress()).find("example.invalid"), std::string::npos);
}

TEST(Procedures, LineTablesHoldTheirExceptions) {
    using namespace procedures;
    EXPECT_EQ(Form_Load.lines, (std::vector<int>{100, 104, 106, 108, 110, 126, 128, 130, 132, 134}));
    EXPECT_EQ(PushButton4_Click.lines,
              (std::vector<int>{100, 102, 104, 106, 333, 334, 110, 112, 114, 116, 118, 120, 122, 124,
                                126, 128, 130, 132}));
    const auto& l = PushButton2_Click.lines;
    const std::vector<int> tail(l.end() - 7, l.end());
    EXPECT_EQ(tail, (std::vector<int>{166, 164, 168, 176, 178, 180, 182}));
    EXPECT_EQ(l.front(), 100);
    EXPECT_EQ(all().size(), 10u);
    for (const Procedure* p : all()) {
        EXPECT_EQ(p->location.back(), ' ') << p->name;
        EXPECT_EQ(p->location.substr(p->location.size() - 2 - p->name.size()),
                  std::string(".") + std::string(p->name) + " ");
    }
}

TEST_F(Fixture, FailedStepIsReportedAndTheProcedureGoesOn) {
    Trap t(reporter, procedures::PushButton7_Click);
    int value = 1;
    EXPECT_FALSE(t.assign(100, value, []() -> int { throw Failure(76, "Path not found"); }));
    EXPECT_EQ(value, 1) << "a failed step has no effect";
    EXPECT_TRUE(t.step(102, [&] { value = 2; }));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].style, 48);
    EXPECT_EQ(ui.messages[0].title, std::optional<std::string>("Application Error"));
    EXPECT_EQ(ui.messages[0].text,
              "Path not found\r\nin VellumExport2021/08/31.Form1.PushButton7_Click at line 100" +
                  Tail);
    EXPECT_EQ(value, 2);
}

TEST_F(Fixture, FailingTestEntersTheBranch) {
    Trap t(reporter, procedures::PushButton2_Click);
    bool entered = t.test(104, []() -> bool { throw Failure(5, "bad"); });
    EXPECT_TRUE(entered);
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(Fixture, StepFailingOnEveryPassReportsOncePerPass) {
    Trap t(reporter, procedures::PushButton2_Click);
    int completed = 0;
    for (int i = 1; i <= 5; ++i) {
        t.step(144, [] { throw Failure(440, "cannot open"); });
        t.step(162, [&] { ++completed; });
    }
    t.step(176, [&] { ui.messageBox("Done.", 0); });
    ASSERT_EQ(ui.messages.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(ui.messages[i].text.find("PushButton2_Click at line 144"), std::string::npos);
    EXPECT_EQ(ui.messages[5].text, "Done.");
    EXPECT_EQ(completed, 5);
}

TEST_F(Fixture, FailureInsideACalledRoutineIsReportedAtTheCallingLine) {
    // A routine without a trap of its own: its failure ends it at once.
    int afterFailure = 0;
    auto openDocument = [&] {
        throw Failure(440, "The file is not a drawing.");
        ++afterFailure;  // never reached
    };
    Trap t(reporter, procedures::PushButton2_Click);
    t.step(144, openDocument);
    bool next = t.step(146, [] {});
    EXPECT_TRUE(next);
    EXPECT_EQ(afterFailure, 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text.substr(0, ui.messages[0].text.find("\r\r")),
              "The file is not a drawing.\r\nin VellumExport2021/08/31.Form1.PushButton2_Click at line 144");
}

TEST_F(Fixture, OverrideCanEndTheProcedureWithItsOwnMessage) {
    // The add-files handler's treatment of a selection that does not fit.
    Trap t(reporter, procedures::PushButton1_Click, [&](const Failure& f, Trap& trap) {
        if (f.code() != codes::FileNameBufferTooSmall) return false;
        ui.messageBox("too many", 0);
        trap.end();
        return true;
    });
    t.step(108, [] { throw Failure(20476, "Buffer too small"); });
    bool ran = false;
    EXPECT_FALSE(t.step(110, [&] { ran = true; }));
    EXPECT_FALSE(t.test(114, [] { return true; }));
    EXPECT_FALSE(ran);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "too many");

    Trap other(reporter, procedures::PushButton1_Click, [&](const Failure& f, Trap&) {
        return f.code() == codes::FileNameBufferTooSmall;
    });
    other.step(108, [] { throw Failure(53, "File not found"); });
    EXPECT_EQ(ui.messages.size(), 2u) << "other codes get the normal report";
    EXPECT_EQ(ui.messages[1].style, 48);
}

TEST_F(Fixture, StandardExceptionsBecomeFailuresButProgramEndingPassesThrough) {
    Trap t(reporter, procedures::PushButton3_Click);
    t.step(100, [] { throw std::runtime_error("boom"); });
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text.rfind("boom\r\n", 0), 0u);
    EXPECT_THROW(t.step(100, [] { throw platform::ProgramEnding{}; }), platform::ProgramEnding);
}
