/*
 * Checks how a handler's failures become message boxes. buildErrorMessage joins the description,
 * CR LF, the procedure's location, "at line" with the line number, and a fixed tail. A Trap guards
 * the numbered lines of one Procedure: it runs each step, and on a Failure or standard exception
 * it sends that message through the ErrorReporter to the FakeUi, whose recorded messages the tests
 * inspect. An override given to a Trap can take a failure in place of the normal report and end
 * the procedure. A line missing from the Procedure's table stops the program.
 */
#include <gtest/gtest.h>

#include "platform/testing/FakeUi.h"
#include "shell/ErrorReport.h"

using namespace vz;
using namespace vz::shell;
using vz::platform::testing::FakeUi;

namespace {
// Every report ends with this tail: two carriage returns, then the request naming the address the
// reporter was given. The expected texts below append it whole.
const std::string Tail = "\r\rPlease email screenshot of this message to support@x.test";

// Procedures shaped like the program's handlers, with the lines these tests step on.
const Procedure PushButton1_Click{"PushButton1_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton1_Click ", {108, 110, 114}};
const Procedure PushButton2_Click{"PushButton2_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton2_Click ",
                                  {104, 144, 146, 162, 176}};
const Procedure PushButton3_Click{"PushButton3_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton3_Click ", {100}};
// This table must hold 100 and 102, which the tests step on, and not 101, which the death test
// relies on.
const Procedure PushButton7_Click{"PushButton7_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton7_Click ",
                                  lines::by2(100, 108)};

// Each test gets a fresh FakeUi, so message counts start at zero.
struct Fixture : ::testing::Test {
    FakeUi ui;
    ErrorReporter reporter{ui, "support@x.test"};
};
} // namespace

TEST(ErrorMessage, IsBuiltByteForByte) {
    struct Row {
        const char* why;
        std::string description;
        std::string location;
        int line;
        std::string expected;
    };
    const Row rows[] = {
        {"load handler", "Type mismatch", "in VellumExport2021/08/31.Form1.Form_Load ", 134,
         "Type mismatch\r\nin VellumExport2021/08/31.Form1.Form_Load at line 134" + Tail},
        {"empty description starts with CR LF", "", "in VellumExport2021/08/31.Form1.PushButton4_Click ", 102,
         "\r\nin VellumExport2021/08/31.Form1.PushButton4_Click at line 102" + Tail},
        {"the odd line after 106", "Permission denied", "in VellumExport2021/08/31.Form1.PushButton4_Click ", 333,
         "Permission denied\r\nin VellumExport2021/08/31.Form1.PushButton4_Click at line 333" + Tail},
        {"scan has its own project tag", "x", "in KestrelTitle2021/08/31.AddFolder.GetSubDirectories2016 ", 150,
         "x\r\nin KestrelTitle2021/08/31.AddFolder.GetSubDirectories2016 at line 150" + Tail},
    };
    for (const auto& r : rows)
        EXPECT_EQ(buildErrorMessage(r.description, r.location, r.line, "support@x.test"),
                  r.expected)
            << r.why;
}

TEST(ErrorMessage, DefaultAddressIsAPlaceholder) {
    EXPECT_NE(std::string(supportAddress()).find("example.invalid"), std::string::npos);
}

TEST_F(Fixture, FailedStepIsReportedAndTheProcedureGoesOn) {
    Trap t(reporter, PushButton7_Click);
    int value = 1;
    // assign stores only a returned value; here the call throws, so value stays 1, the report goes
    // out and assign answers false, yet the next step still runs.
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
    Trap t(reporter, PushButton2_Click);
    // When its condition throws, test answers true, so the handler enters the branch after the
    // report.
    bool entered = t.test(104, []() -> bool { throw Failure(5, "bad"); });
    EXPECT_TRUE(entered);
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(Fixture, StepFailingOnEveryPassReportsOncePerPass) {
    Trap t(reporter, PushButton2_Click);
    int completed = 0;
    // Each pass reports the failure at 144 and still runs 162. That makes five reports, completed
    // reaches 5, and "Done." is the sixth message.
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
    Trap t(reporter, PushButton2_Click);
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
    Trap t(reporter, PushButton1_Click, [&](const Failure& f, Trap& trap) {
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

    // This override matches only the buffer code. For 53 it returns false, so the normal report,
    // style 48, follows.
    Trap other(reporter, PushButton1_Click, [&](const Failure& f, Trap&) {
        return f.code() == codes::FileNameBufferTooSmall;
    });
    other.step(108, [] { throw Failure(53, "File not found"); });
    EXPECT_EQ(ui.messages.size(), 2u) << "other codes get the normal report";
    EXPECT_EQ(ui.messages[1].style, 48);
}

TEST_F(Fixture, StandardExceptionsBecomeFailuresButProgramEndingPassesThrough) {
    Trap t(reporter, PushButton3_Click);
    t.step(100, [] { throw std::runtime_error("boom"); });
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text.rfind("boom\r\n", 0), 0u);
    // ProgramEnding is not turned into a report; it leaves step unchanged.
    EXPECT_THROW(t.step(100, [] { throw platform::ProgramEnding{}; }), platform::ProgramEnding);
}

TEST(TrapDeathTest, StepOnALineOutsideTheTableStopsTheProgramInEveryBuild) {
    FakeUi ui;
    ErrorReporter reporter{ui, "support@x.test"};
    Trap t(reporter, PushButton7_Click);
    // The message names both the missing line and the procedure.
    EXPECT_DEATH(t.step(101, [] {}), "line 101, which PushButton7_Click does not have");
    EXPECT_DEATH(t.test(110, [] { return true; }), "line 110, which PushButton7_Click");
}
