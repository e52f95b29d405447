#pragma once
// Shards: N runs of the same command, each started by a cluster's scheduler
// with its own K, cover every drawing exactly once. A drawing's shard follows
// from its path relative to its input root alone (the same on every machine,
// wherever the shared folder is mounted): FNV-1a over the path's bytes, then
// jump consistent hashing onto 1..N, so adding drawings moves no others and
// going from N to N+1 shards moves only a share of 1/(N+1).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz::batch {

struct Shard {
    std::uint32_t index = 1;  // K, from 1
    std::uint32_t count = 1;  // N

    std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
    bool operator==(const Shard&) const = default;
};

// "K/N" with 1 <= K <= N, decimal; nullopt otherwise.
std::optional<Shard> parseShard(std::string_view text);

// The shard (1..count) a drawing belongs to.
std::uint32_t shardOf(std::string_view relativePath, std::uint32_t count);

} // namespace vz::batch
