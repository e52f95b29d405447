#pragma once
// Shards: N runs of the same command, each started by a cluster's scheduler
// with its own K, cover every drawing exactly once. Every shard makes the
// same plan and deals it out the same way, by one of two rules:
//
// by bytes (the default): the work is even. The drawings, heaviest first,
// each go into the shard that holds the fewest bytes so far (the lowest K
// of equals); a drawing weighs its file's size plus a fixed cost for the
// job itself. No shard then holds more than the lightest one plus one
// drawing. The deal depends on every file's size, so the drawings must not
// change while a sharded run runs (`vellumizer-export summarize` finds a
// drawing no shard rendered, or two did).
//
// by name: a drawing's shard follows from its path relative to its input
// root alone (the same on every machine, wherever the shared folder is
// mounted): FNV-1a over the path's bytes, then jump consistent hashing onto
// 1..N, so adding drawings moves no others and going from N to N+1 shards
// moves only a share of 1/(N+1); an archive that changes during the run is
// still dealt out exactly once, but the shards are as uneven as the sizes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::batch {

struct Shard {
    std::uint32_t index = 1;  // K, from 1
    std::uint32_t count = 1;  // N

    std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
    bool operator==(const Shard&) const = default;
};

// "K/N" with 1 <= K <= N, decimal; nullopt otherwise.
std::optional<Shard> parseShard(std::string_view text);

enum class ShardBy { Bytes, Name };

// The shard (1..count) a drawing belongs to, by name.
std::uint32_t shardOf(std::string_view relativePath, std::uint32_t count);

// What a drawing weighs beyond its bytes: a worker's job and a PDF written.
inline constexpr std::uint64_t JobWeightBytes = 32 * 1024;

struct Weighed {
    std::string_view key;  // the path below the input root: the order of equals
    std::uint64_t bytes = 0;
};

// The shard (1..count) of each drawing, by bytes, in the drawings' order.
std::vector<std::uint32_t> dealByBytes(const std::vector<Weighed>& drawings, std::uint32_t count);

} // namespace vz::batch
