#include <gtest/gtest.h>

#include "app/MainRoutines.h"
#include "platform/testing/FakeUi.h"

using namespace vz;
using namespace vz::app;
using vz::platform::testing::FakeClock;
using vz::platform::testing::FakeUi;

TEST(FileNameFromPath, TakesTheTextAfterTheLastSeparator) {
    struct Row {
        const char* path;
        char sep;
        const char* expected;
    } rows[] = {
        {"C:\\Plans\\Floor.vsd", '\\', "Floor.vsd"},
        {"Floor.vsd", '\\', "Floor.vsd"},
        {"C:\\Plans\\", '\\', ""},
        {"/home/u/Plans/Floor.vsd", '/', "Floor.vsd"},
        {"/home/u/a\\b.vsd", '/', "a\\b.vsd"},
        {"", '/', ""},
    };
    for (const auto& r : rows) EXPECT_EQ(FileNameFromPath(r.path, r.sep), r.expected) << r.path;
}

TEST(WaitSeconds, CrossesMidnightAndKeepsTheWindowAlive) {
    FakeUi ui;
    FakeClock clock;
    clock.now = 86399.5;  // half a second before midnight
    ui.onPass = [&] {
        clock.now += 0.1;
        if (clock.now >= 86400.0) clock.now -= 86400.0;
    };
    WaitSeconds(ui, clock, 1.0);
    EXPECT_NEAR(clock.now, 0.5, 0.11);
    EXPECT_GE(ui.passes, 9);
    EXPECT_LE(ui.passes, 11);
    EXPECT_GT(ui.waited.count(), 0) << "the wait must block between passes, not spin";
}

TEST(WaitSeconds, ZeroReturnsAtOnce) {
    FakeUi ui;
    FakeClock clock;
    clock.now = 100;
    WaitSeconds(ui, clock, 0);
    EXPECT_EQ(ui.passes, 0);
}
