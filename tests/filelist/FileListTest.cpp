/*
 * Tests FileList, a 1-based list of path texts with stable entry ids, a selection and an observer.
 * The tests check observer events, the rule that ids are not reused, range checks, and the chunked
 * storage under random edits and a hundred thousand entries.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filelist/FileList.h"
#include "platform/Failure.h"

using vz::Failure;
using vz::filelist::FileList;

namespace {
std::vector<std::string> texts(const FileList& list) {
    std::vector<std::string> v;
    for (int i = 1; i <= list.count(); ++i) v.push_back(list.text(i));
    return v;
}

// Logs each callback as text, so one comparison checks both the order and the ranges reported.
struct RecordingObserver : FileList::Observer {
    std::vector<std::string> events;
    void inserted(int f, int l) override { events.push_back("ins " + std::to_string(f) + "-" + std::to_string(l)); }
    void removed(int f, int l) override { events.push_back("rem " + std::to_string(f) + "-" + std::to_string(l)); }
    void textChanged(int i) override { events.push_back("txt " + std::to_string(i)); }
    void selectionChanged(int i) override { events.push_back("sel " + std::to_string(i)); }
    void cleared() override { events.push_back("clr"); }
};
} // namespace

TEST(FileList, KeepsOrderDuplicatesAndIdentities) {
    FileList list;
    RecordingObserver seen;
    list.setObserver(&seen);
    for (const char* t : {"a", "b", "c", "b", "e"}) list.add(t);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b", "c", "b", "e"}));

    // idD belongs to the second b at index 4; after index 3 goes, it sits at 3 and the selection
    // moves with it.
    const auto idD = list.idAt(4);
    list.select(4);
    list.remove(3);  // later entries move up by one
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b", "b", "e"}));
    EXPECT_EQ(list.indexOf(idD), 3);
    EXPECT_EQ(list.selectedIndex(), 3) << "the selection follows its entry";

    list.setText(3, "d");
    EXPECT_EQ(list.idAt(3), idD) << "a new text keeps the entry";
    list.remove(3);
    EXPECT_EQ(list.indexOf(idD), 0);
    // Removing the selected entry leaves no selection: index 0 and NoEntry.
    EXPECT_EQ(list.selectedIndex(), 0);
    EXPECT_EQ(list.selectedId(), FileList::NoEntry);

    list.add("f");
    EXPECT_NE(list.idAt(4), idD) << "ids are never reused";
    list.clear();
    EXPECT_EQ(list.count(), 0);
    // Only add, select, remove, setText and clear notify; reads and lookups send nothing.
    EXPECT_EQ(seen.events, (std::vector<std::string>{"ins 1-1", "ins 2-2", "ins 3-3", "ins 4-4", "ins 5-5",
                                                     "sel 4", "rem 3-3", "txt 3", "rem 3-3", "ins 4-4", "clr"}));
}

TEST(FileList, IndexOutsideTheListFails) {
    FileList list;
    list.add("a");
    // Index 0, -1 and one past count are rejected with code 35600 by text, remove and setText
    // alike.
    for (int bad : {0, -1, 2}) {
        try {
            (void)list.text(bad);
            ADD_FAILURE() << bad;
        } catch (const Failure& f) {
            EXPECT_EQ(f.code(), 35600);
        }
        EXPECT_THROW(list.remove(bad), Failure);
        EXPECT_THROW(list.setText(bad, "x"), Failure);
    }
    EXPECT_EQ(list.count(), 1);
}

// Random operations against a plain vector: catches chunk bookkeeping
// faults (splits, merges, stale positions) that fixed sequences miss.
TEST(FileList, AgreesWithAPlainSequenceUnderRandomEdits) {
    FileList list;
    std::vector<std::pair<FileList::EntryId, std::string>> model;
    // A fixed seed keeps every run's sequence the same.
    std::mt19937 rng(7);
    for (int step = 0; step < 40000; ++step) {
        // Grow first, then thin out, so chunks both fill and merge.
        const unsigned growth = step < 20000 ? 5 : 2;
        const unsigned op = rng() % 10;
        if (op < growth || model.empty()) {
            const std::string t = "p" + std::to_string(step);
            list.add(t);
            // The entry just added is last, so its id is read at count().
            model.emplace_back(list.idAt(list.count()), t);
        } else if (op < growth + 3) {
            const int i = static_cast<int>(rng() % model.size()) + 1;
            list.remove(i);
            model.erase(model.begin() + (i - 1));
        } else if (op < growth + 4) {
            const int i = static_cast<int>(rng() % model.size()) + 1;
            list.setText(i, "s" + std::to_string(step));
            model[static_cast<std::size_t>(i - 1)].second = "s" + std::to_string(step);
        } else {
            const int i = static_cast<int>(rng() % model.size()) + 1;
            ASSERT_EQ(list.indexOf(model[static_cast<std::size_t>(i - 1)].first), i);
        }
        // A full comparison runs every 997 steps, starting at step 0.
        if (step % 997 == 0) {
            ASSERT_EQ(list.count(), static_cast<int>(model.size()));
            for (int i = 1; i <= list.count(); ++i) {
                ASSERT_EQ(list.text(i), model[static_cast<std::size_t>(i - 1)].second) << "step " << step;
                ASSERT_EQ(list.idAt(i), model[static_cast<std::size_t>(i - 1)].first);
            }
        }
    }
}

// A hundred thousand entries added one by one, then thinned from the front
// and read back; with a plain vector this alone moves gigabytes.
TEST(FileList, HandlesAHundredThousandEntries) {
    constexpr int N = 100000;
    FileList list;
    for (int i = 0; i < N; ++i) list.add("/data/drawings/" + std::to_string(i) + ".vsd");
    const auto lastId = list.idAt(N);
    // Each removal moves later entries up, so removing index i for i from 1 to N/2 drops the
    // originals 0, 2, 4 and so on. Index i then holds 2i-1; index 1 holds 1.vsd.
    for (int i = 1; i <= N / 2; ++i) list.remove(i);  // every other entry
    ASSERT_EQ(list.count(), N / 2);
    for (int i = 1; i <= list.count(); i += 997)
        ASSERT_EQ(list.text(i), "/data/drawings/" + std::to_string(2 * i - 1) + ".vsd");
    // lastId belongs to entry 99999, which is odd, so it survives as the last of the 50000.
    EXPECT_EQ(list.indexOf(lastId), N / 2);
    while (list.count() > 0) list.remove(1);
    // Once its entry is gone, the id maps to 0.
    EXPECT_EQ(list.indexOf(lastId), 0);
}
