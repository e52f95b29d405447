/*
 * Checks the three ways of removing entries (the delete key, a double-click and the clear button)
 * and that each is skipped while the window shows the busy pointer. Each table row starts from a
 * fresh list of five one-letter entries, so the joined texts show exactly which entry went.
 */
#include <gtest/gtest.h>

#include "filelist/ListRemoval.h"
#include "platform/testing/FakeUi.h"

using namespace vz::filelist;
using vz::platform::testing::FakeUi;

namespace {
struct Removal : ::testing::Test {
    FakeUi ui;
    vz::shell::ErrorReporter reporter{ui, "support@x.test"};
    FileList list;

    // select takes a 1-based index, and 0 selects nothing.
    void fill(std::initializer_list<const char*> items, int selected) {
        for (const char* t : items) list.add(t);
        list.select(selected);
    }
    std::string all() const {
        std::string s;
        for (int i = 1; i <= list.count(); ++i) s += list.text(i);
        return s;
    }
};
} // namespace

TEST_F(Removal, DeleteKeyAndDoubleClickRemoveTheSelectedEntryUnlessBusy) {
    struct Row {
        const char* why;
        int pointer;
        int key;  // 0: double-click
        int shift;
        int selected;
        const char* after;
    } rows[] = {
        {"delete", 0, 46, 0, 3, "ABDE"},
        {"delete with shift", 0, 46, 1, 3, "ABDE"},
        {"delete with ctrl+alt", 0, 46, 6, 1, "BCDE"},
        {"double-click", 0, 0, 0, 5, "ABCD"},
        {"other key", 0, 45, 0, 3, "ABCDE"},
        {"busy: delete", 11, 46, 0, 3, "ABCDE"},
        {"busy: double-click", 11, 0, 0, 3, "ABCDE"},
        {"custom pointer is not busy", 99, 46, 0, 2, "ACDE"},
        {"nothing selected", 0, 46, 0, 0, "ABCDE"},
    };
    // From the rows: key 46 removes the selected entry whatever the shift value, key 45 does
    // nothing, pointer 11 blocks both gestures while 99 does not, and a selection of 0 removes
    // nothing.
    for (const auto& r : rows) {
        list.clear();
        fill({"A", "B", "C", "D", "E"}, r.selected);
        ui.pointer = r.pointer;
        if (r.key) ListView1_KeyDown(list, ui, r.key, r.shift);
        else ListView1_DblClick(list, ui);
        EXPECT_EQ(all(), r.after) << r.why;
    }
    // On an empty list both gestures do nothing and report nothing.
    list.clear();
    ui.pointer = 0;
    ListView1_KeyDown(list, ui, 46, 0);
    ListView1_DblClick(list, ui);
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Removal, ClearListIsGuardedByTheBusyState) {
    fill({"A", "B"}, 1);
    ui.pointer = 11;
    PushButton5_Click(list, reporter);
    EXPECT_EQ(all(), "AB");
    ui.pointer = 0;
    PushButton5_Click(list, reporter);
    EXPECT_EQ(list.count(), 0);
    PushButton5_Click(list, reporter);  // already empty
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Removal, ClearListReportsAFailureAtLine100) {
    // An observer whose cleared() throws makes the clear fail inside the handler; the reporter
    // must turn that into exactly one message naming PushButton5_Click.
    struct Throwing : FileList::Observer {
        void inserted(int, int) override {}
        void removed(int, int) override {}
        void textChanged(int) override {}
        void selectionChanged(int) override {}
        void cleared() override { throw vz::Failure(5, "Invalid procedure call or argument"); }
    } observer;
    fill({"A"}, 0);
    list.setObserver(&observer);
    PushButton5_Click(list, reporter);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("\r\nin VellumExport2021/08/31.Form1.PushButton5_Click at line 100\r\r"), std::string::npos);
}
