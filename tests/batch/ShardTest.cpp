// Shards: "K/N" read strictly; every path lands in exactly one shard, the
// same one on every run and machine, spread about evenly; more shards move
// only the share the new shard takes. Dealt by bytes, the shards' work is
// even within one drawing, over an archive as skewed as real ones.
#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <map>

#include "batch/Plan.h"
#include "batch/Shard.h"

namespace vz::batch {
namespace {

TEST(Shard, ReadsOnlyKOfNWithKInRange) {
    struct Row {
        const char* text;
        std::optional<Shard> shard;
    } rows[] = {
        {"1/1", Shard{1, 1}}, {"2/3", Shard{2, 3}}, {"3/3", Shard{3, 3}}, {"10/1000", Shard{10, 1000}},
        {"0/3", std::nullopt}, {"4/3", std::nullopt}, {"1/0", std::nullopt}, {"3", std::nullopt},
        {"/3", std::nullopt}, {"1/", std::nullopt}, {"-1/3", std::nullopt}, {"1/3x", std::nullopt},
        {" 1/3", std::nullopt}, {"1/99999999999", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(parseShard(row.text), row.shard) << row.text;
}

TEST(Shard, StableEvenAndMovingLittleWhenShardsAreAdded) {
    // Pinned: a change here would send a re-run's drawings to other shards.
    EXPECT_EQ(shardOf("Floor.vsd", 3), shardOf("Floor.vsd", 3));
    EXPECT_EQ(shardOf("anything", 1), 1u);
    const std::uint32_t pinned[] = {shardOf("Floor.vsd", 7), shardOf("sub/Floor.vsd", 7), shardOf("", 7)};
    EXPECT_EQ(pinned[0], 7u);
    EXPECT_EQ(pinned[1], 5u);
    EXPECT_EQ(pinned[2], 2u);

    constexpr int Paths = 30000;
    std::map<std::uint32_t, int> perShard;
    int moved = 0;
    for (int i = 0; i < Paths; ++i) {
        const std::string path = "site-" + std::to_string(i % 97) + "/drawing-" + std::to_string(i) + ".vsdx";
        const std::uint32_t three = shardOf(path, 3), four = shardOf(path, 4);
        ASSERT_GE(three, 1u);
        ASSERT_LE(three, 3u);
        ++perShard[three];
        if (three != four) {
            ++moved;
            EXPECT_EQ(four, 4u) << "a path that moves goes to the new shard only";
        }
    }
    for (const auto& [shard, count] : perShard) EXPECT_NEAR(count, Paths / 3, Paths / 30) << "shard " << shard;
    EXPECT_NEAR(moved, Paths / 4, Paths / 40) << "about a quarter moves from 3 to 4 shards";
}

// 73 drawings as an archive holds them: most small, a few large, one huge.
// By name, 8 shards held 5 to 17 drawings and their bytes as unevenly.
TEST(Shard, ByBytesTheShardsWorkIsEvenAndEveryDrawingIsInOne) {
    std::vector<PlannedDrawing> plan;
    std::uint64_t heaviest = 0, total = 0;
    for (int i = 0; i < 73; ++i) {
        const std::uint64_t bytes = i == 40 ? 12'000'000
                                    : i % 9 == 0 ? 2'000'000 + 150'000 * i
                                                 : 10'000 + (static_cast<std::uint64_t>(i) * 7919 % 300) * 1000;
        const std::string name = "site-" + std::to_string(i % 5) + "/drawing-" + std::to_string(i) + ".vsdx";
        plan.push_back(foundDrawing("in/" + name, name));
        plan.back().bytes = bytes;
        heaviest = std::max(heaviest, bytes + JobWeightBytes);
        total += bytes + JobWeightBytes;
    }
    std::sort(plan.begin(), plan.end(), [](const auto& a, const auto& b) { return a.input < b.input; });
    std::vector<std::string> planned;
    for (const PlannedDrawing& d : plan) planned.push_back(d.input);

    for (const ShardBy by : {ShardBy::Bytes, ShardBy::Name}) {
        SCOPED_TRACE(by == ShardBy::Bytes ? "by bytes" : "by name");
        std::vector<std::string> dealt;
        std::uint64_t lightest = ~0ull, heaviestShard = 0;
        for (std::uint32_t k = 1; k <= 8; ++k) {
            const std::vector<PlannedDrawing> share = shareOf(plan, Shard{k, 8}, by);
            std::uint64_t load = 0;
            for (const PlannedDrawing& d : share) {
                dealt.push_back(d.input);
                load += d.bytes + JobWeightBytes;
            }
            EXPECT_TRUE(std::is_sorted(share.begin(), share.end(),
                                       [](const auto& a, const auto& b) { return a.input < b.input; }))
                << "a share keeps the plan's order";
            lightest = std::min(lightest, load);
            heaviestShard = std::max(heaviestShard, load);
        }
        std::sort(dealt.begin(), dealt.end());
        EXPECT_EQ(dealt, planned) << "every drawing in exactly one shard";
        if (by == ShardBy::Bytes) {
            EXPECT_LE(heaviestShard - lightest, heaviest) << "apart by at most one drawing";
            EXPECT_LE(heaviestShard, std::max(heaviest, total / 8 * 5 / 4)) << "the heaviest shard within a quarter of the mean, or the heaviest drawing alone";
        }
    }
    EXPECT_EQ(shareOf(plan, Shard{1, 1}, ShardBy::Bytes).size(), plan.size());
}

// A shard renders each content once and copies its PDF to the others: so
// every copy of a content must be in the shard that renders it.
TEST(Shard, CopiesOfOneContentGoToOneShard) {
    std::vector<PlannedDrawing> plan;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "d" + std::to_string(100 + i) + ".vsdx";
        plan.push_back(foundDrawing("in/" + name, name));
        plan.back().bytes = 1000u + 10u * static_cast<unsigned>(i);
        plan.back().sha256 = i % 4 == 0 ? "same" : i % 4 == 1 ? "" : "c" + std::to_string(i);
    }
    for (const ShardBy by : {ShardBy::Bytes, ShardBy::Name}) {
        std::size_t dealt = 0;
        std::set<std::uint32_t> shardsOfSame;
        for (std::uint32_t k = 1; k <= 4; ++k)
            for (const PlannedDrawing& d : shareOf(plan, Shard{k, 4}, by)) {
                ++dealt;
                if (d.sha256 == "same") shardsOfSame.insert(k);
            }
        EXPECT_EQ(dealt, plan.size());
        EXPECT_EQ(shardsOfSame.size(), 1u) << (by == ShardBy::Bytes ? "by bytes" : "by name");
    }
}

} // namespace
} // namespace vz::batch
