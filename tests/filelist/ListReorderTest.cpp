/*
 * Drives drag-to-reorder through the ListReorder handlers against a fake list view, cursor and
 * window. A move only swaps once a mouse button is down and an entry has been clicked. Each move
 * then trades the dragged text with the entry under the pointer, so walking over neighbours slides
 * the text along while a jump swaps just two. The tests also pin which entry the view scrolls to,
 * which pointers the view and the window show, and that a dragged entry removed from the list is
 * never moved again.
 */
#include <gtest/gtest.h>

#include "filelist/ListReorder.h"
#include "filelist/ListRemoval.h"
#include "platform/testing/FakeControls.h"
#include "platform/testing/FakeUi.h"

using namespace vz::filelist;
using vz::platform::testing::FakeUi;
using vz::platform::testing::FakeCursor;
using vz::platform::testing::FakeListView;

namespace {
struct Reorder : ::testing::Test {
    FakeUi ui;
    FakeListView view;
    FakeCursor cursor;
    FileList list;
    // The last two arguments build the icon path: the folder joined by '/' gives
    // /opt/vellumizer/drag.ico.
    ListReorder r{list, view, ui, cursor, "/opt/vellumizer", '/'};

    void fill(const std::string& letters) {
        for (char c : letters) list.add(std::string(1, c));
    }
    std::string order() const {
        std::string s;
        for (int i = 1; i <= list.count(); ++i) s += list.text(i);
        return s;
    }
    // Press on an entry: the list selects it, then reports the click.
    void pressOn(int index) {
        // The order matters: MouseDown arms the drag, the list selects, and ItemClick then takes
        // the selected entry as the dragged one.
        r.MouseDown(1, 0, 0, index);
        list.select(index);
        r.ItemClick();
    }
    void moveOver(int index) { r.MouseMove(1, 0, 0, index); }
};
} // namespace

TEST_F(Reorder, TheClickedTextTravelsWithThePointer) {
    fill("KLMNP");
    pressOn(1);
    for (int i : {2, 3, 4}) moveOver(i);
    // Each step swaps with the next neighbour, giving LKMNP, LMKNP and then LMNKP, and the
    // selection follows K to 4.
    EXPECT_EQ(order(), "LMNKP");
    EXPECT_EQ(list.selectedIndex(), 4);
    EXPECT_EQ(list.indexOf(r.draggedItem()), 4);
    EXPECT_EQ(r.itemUnderPointer(), FileList::NoEntry) << "cleared at the end of every move";
}

TEST_F(Reorder, AJumpTradesOnlyTheTwoEntries) {
    fill("KLMNP");
    pressOn(1);
    moveOver(4);
    EXPECT_EQ(order(), "NLMKP");
}

TEST_F(Reorder, NothingMovesWithoutACause) {
    fill("KKMN");
    moveOver(2);
    EXPECT_EQ(order(), "KKMN") << "no press yet";
    r.MouseDown(1, 0, 0, 1);
    moveOver(3);
    EXPECT_EQ(order(), "KKMN") << "pressed, but no entry clicked yet";
    list.select(1);
    r.ItemClick();
    moveOver(2);
    EXPECT_EQ(order(), "KKMN") << "equal texts never trade places";
    moveOver(99);
    EXPECT_EQ(order(), "KKMN") << "empty space below the last entry";
    r.MouseUp(1, 0, 0, 1);
    moveOver(3);
    EXPECT_EQ(order(), "KKMN") << "released";
    r.MouseDown(2, 0, 0, 3);  // the right button arms the moves as well
    // The K clicked earlier is still the dragged entry, so it trades places with M at 3.
    moveOver(3);
    EXPECT_EQ(order(), "MKKN");
}

TEST_F(Reorder, ScrollsByScreenRowOnlyWhenTextsWereSwapped) {
    struct Row {
        int row;
        int from, to;  // dragged entry, entry under the pointer
        std::vector<int> shown;
    } rows[] = {
        {304, 3, 2, {1}},  {304, 2, 1, {}},   // nothing above the first entry
        {305, 3, 2, {}},   {364, 2, 3, {}},
        {365, 2, 3, {4}},  {365, 4, 5, {}},   // nothing below the last entry
        {0, 4, 3, {2}},
    };
    // From the rows: cursor rows 0 and 304 scroll to show the entry above the new position, 365
    // the entry below it, and 305 and 364 neither; nothing scrolls past the first or last entry.
    for (const auto& row : rows) {
        list.clear();
        view.shown.clear();
        fill("ABCDE");
        cursor.row = row.row;
        pressOn(row.from);
        moveOver(row.to);
        EXPECT_EQ(view.shown, row.shown) << "row " << row.row << " " << row.from << "->" << row.to;
        view.shown.clear();
        moveOver(99);  // no swap, no scroll
        EXPECT_TRUE(view.shown.empty());
    }
}

TEST_F(Reorder, PointersOfTheListAndTheWindow) {
    fill("AB");
    view.iconMissing = true;  // a missing icon must not stop the click
    pressOn(2);
    // A press sets the view's custom pointer 99 and loads the drag icon, even when the icon file
    // is missing.
    EXPECT_EQ(view.pointer(), 99);
    EXPECT_EQ(view.iconLoads, (std::vector<std::string>{"/opt/vellumizer/drag.ico"}));
    EXPECT_EQ(view.oleDragMode, 0);
    EXPECT_EQ(list.indexOf(r.draggedItem()), 2);
    pressOn(1);
    EXPECT_EQ(view.iconLoads.size(), 2u) << "read again at every click";

    ui.pointer = 99;
    moveOver(2);
    EXPECT_EQ(ui.pointer, 0) << "every move resets the window pointer";
    ui.pointer = 11;
    moveOver(1);
    EXPECT_EQ(ui.pointer, 11) << "but never the hourglass";
    r.MouseUp(1, 0, 0, 1);
    // MouseUp disarms the drag.
    EXPECT_FALSE(r.listMouseDown());
    EXPECT_EQ(view.pointer(), 1) << "the arrow, not the default pointer";
}

TEST_F(Reorder, ADraggedEntryThatLeftTheListIsNeverActedOn) {
    fill("ABCD");
    pressOn(2);
    ListView1_DblClick(list, ui);  // removes B, the selected entry
    ASSERT_EQ(order(), "ACD");
    // The drag is armed again, but the dragged item still refers to the removed B, so no move acts
    // on it.
    r.MouseDown(1, 0, 0, 1);
    moveOver(1);
    moveOver(3);
    EXPECT_EQ(order(), "ACD");
    list.clear();
    list.add("X");
    list.add("Y");
    // Even after the list is refilled, the stale dragged item matches none of the new entries.
    moveOver(2);
    EXPECT_EQ(order(), "XY");
}
