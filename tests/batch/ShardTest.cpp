// Shards: "K/N" read strictly; every path lands in exactly one shard, the
// same one on every run and machine, spread about evenly; more shards move
// only the share the new shard takes.
#include <gtest/gtest.h>

#include <map>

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

} // namespace
} // namespace vz::batch
