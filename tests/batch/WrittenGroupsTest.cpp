// A drawing is told as written only after its PDF's folder is flushed, and
// the folders are flushed once per group, not once per PDF: groups close at
// their size, at their time and when the run closes them; the drawings are
// told in the order they finished; a folder that fails to flush makes its
// drawings failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "batch/WrittenGroups.h"

namespace vz::batch {
namespace {

using namespace std::chrono_literals;
using Clock = WrittenGroups::Clock;

// What the groups did, in the order they did it: "sync FOLDER" and "tell INPUT".
struct Watch {
    std::vector<std::string> events;
    std::vector<Record> told;
    std::map<std::string, int> failing;  // folder -> errno its flush fails with

    WrittenGroups groups(WrittenGroups::Bounds bounds = {}) {
        return WrittenGroups(
            [this](const Record& r) {
                events.push_back("tell " + r.input);
                told.push_back(r);
            },
            [this](const std::string& folder) {
                events.push_back("sync " + folder);
                const auto f = failing.find(folder);
                return f == failing.end() ? 0 : f->second;
            },
            bounds);
    }
    int count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
};

Record written(const std::string& name, const std::string& folder) {
    return Record(name, folder + "/" + name + ".pdf", engine::DrawingOutcome::written(1, 100));
}

Record failed(const std::string& name, const std::string& folder) {
    return Record(name, folder + "/" + name + ".pdf",
                  engine::DrawingOutcome::failed(contract::DrawingErrorKind::NotADrawing, "not a drawing"));
}

TEST(WrittenGroups, EachFolderIsFlushedOncePerGroupBeforeItsDrawingsAreTold) {
    Watch watch;
    WrittenGroups groups = watch.groups({.time = 1s, .written = 64});
    const Clock::time_point t0{};
    const auto isFailure = [](int i) { return i % 10 == 9; };
    const auto folderOf = [](int i) { return std::string(i % 2 ? "out/a" : "out/b"); };
    for (int i = 0; i < 150; ++i) {
        // One in ten fails: it waits with the written ones, in its place.
        const std::string name = std::to_string(i);
        groups.finished(isFailure(i) ? failed(name, folderOf(i)) : written(name, folderOf(i)), t0);
    }
    EXPECT_EQ(watch.told.size(), 142u) << "two groups closed as their 64th written came";
    groups.close();
    ASSERT_EQ(watch.told.size(), 150u);
    EXPECT_EQ(watch.count("sync out/a"), 3) << "once per group, not once per PDF";
    EXPECT_EQ(watch.count("sync out/b"), 3);
    for (int i = 0; i < 150; ++i) {
        EXPECT_EQ(watch.told[i].input, std::to_string(i)) << "told in the order they finished";
        EXPECT_EQ(watch.told[i].status, isFailure(i) ? Status::Failed : Status::Written);
    }
    // Each written drawing is told after its folder's flush in the same group.
    std::set<std::string> flushed;
    bool telling = false;
    for (const std::string& e : watch.events) {
        if (e.starts_with("sync ")) {
            if (std::exchange(telling, false)) flushed.clear();
            flushed.insert(e.substr(5));
            continue;
        }
        telling = true;
        const int i = std::stoi(e.substr(5));
        EXPECT_TRUE(isFailure(i) || flushed.count(folderOf(i))) << e;
    }

    // With nothing held, a failure is told at once and nothing is flushed.
    watch.events.clear();
    groups.finished(failed("late", "out/a"), t0);
    EXPECT_EQ(watch.events, std::vector<std::string>{"tell late"});
}

TEST(WrittenGroups, AGroupClosesAtItsTimeWithWhatFinishedAfterIt) {
    Watch watch;
    WrittenGroups groups = watch.groups({.time = 1s, .written = 64});
    const Clock::time_point t0{};
    EXPECT_FALSE(groups.due()) << "nothing is due while nothing is held";
    groups.finished(written("first", "out"), t0);
    groups.finished(failed("second", "out"), t0 + 300ms);
    groups.finished(written("third", "out"), t0 + 600ms);
    ASSERT_TRUE(groups.due());
    EXPECT_EQ(*groups.due(), t0 + 1s) << "due from the first one held";
    groups.tick(t0 + 999ms);
    EXPECT_TRUE(watch.events.empty());
    groups.tick(t0 + 1s);
    EXPECT_EQ(watch.events, (std::vector<std::string>{"sync out", "tell first", "tell second", "tell third"}));
    EXPECT_FALSE(groups.due());
    groups.close();
    EXPECT_EQ(watch.events.size(), 4u) << "closing an empty group does nothing";
}

TEST(WrittenGroups, AFolderThatFailsToFlushMakesItsDrawingsWriteFailures) {
    Watch watch;
    watch.failing["out/bad"] = EIO;
    WrittenGroups groups = watch.groups();
    const Clock::time_point t0{};
    groups.finished(written("a", "out/bad"), t0);
    groups.finished(written("b", "out/good"), t0);
    groups.finished(failed("c", "out/bad"), t0);
    groups.finished(written("d", "out/bad"), t0);
    groups.close();
    EXPECT_EQ(watch.count("sync out/bad"), 1);
    ASSERT_EQ(watch.told.size(), 4u);
    for (const Record& r : {watch.told[0], watch.told[3]}) {
        SCOPED_TRACE(r.input);
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_EQ(r.kind, contract::DrawingErrorKind::WriteFailed);
        EXPECT_NE(r.message.find("\"" + r.output + "\""), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(std::strerror(EIO)), std::string::npos) << r.message;
    }
    EXPECT_EQ(watch.told[1].status, Status::Written);
    EXPECT_EQ(watch.told[2].kind, contract::DrawingErrorKind::NotADrawing) << "a failure stays what it was";

    // The next group tries the folder again.
    watch.failing.clear();
    groups.finished(written("e", "out/bad"), t0);
    groups.close();
    EXPECT_EQ(watch.told.back().status, Status::Written);
}

// A folder the run made has its name in the folder above: that is flushed
// too, once per run, up to the first folder that was there before.
TEST(WrittenGroups, FoldersTheRunMadeAreFlushedInTheFolderAboveOnce) {
    Watch watch;
    WrittenGroups groups = watch.groups();
    for (const char* made : {"top/out", "top/out/x", "top/out/x/y", "top/out/z"}) groups.madeFolder(made);
    const Clock::time_point t0{};
    watch.failing["top/out"] = EIO;  // x's name cannot be made lasting yet
    groups.finished(written("a", "top/out/x/y"), t0);
    groups.close();
    EXPECT_EQ(watch.events, (std::vector<std::string>{"sync top/out/x/y", "sync top/out/x", "sync top/out", "tell a"}));
    EXPECT_EQ(watch.told.back().status, Status::Failed);

    watch.failing.clear();
    watch.events.clear();
    groups.finished(written("b", "top/out/x/y"), t0);
    groups.finished(written("c", "top/out/z"), t0);
    groups.close();
    EXPECT_EQ(watch.events,
              (std::vector<std::string>{"sync top/out/x/y", "sync top/out", "sync top", "sync top/out/z", "tell b", "tell c"}))
        << "y's name was lasting already; each folder once in the group";

    watch.events.clear();
    groups.finished(written("d", "top/out/x/y"), t0);
    groups.close();
    EXPECT_EQ(watch.events, (std::vector<std::string>{"sync top/out/x/y", "tell d"})) << "once per run";
}

} // namespace
} // namespace vz::batch
