/*
 * Shards drawings by one of two rules, both numbered from 1. shardOf hashes a relative path with
 * FNV-1a and maps it onto 1..count with jump consistent hashing. dealByBytes sorts the drawings
 * heaviest first and gives each one to the currently lightest shard, using a min-heap of (load,
 * K). parseShard reads the "K/N" text.
 */
#include "batch/Shard.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <queue>
#include <tuple>

namespace vz::batch {

namespace {

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Lamping and Veach, "A Fast, Minimal Memory, Consistent Hash Algorithm" (2014).
std::uint32_t jumpHash(std::uint64_t key, std::uint32_t buckets) {
    // b is the last bucket reached and j the next jump target. The loop ends once a jump lands at
    // or past buckets, so b is always in 0..buckets-1; shardOf then adds 1.
    std::int64_t b = -1, j = 0;
    while (j < static_cast<std::int64_t>(buckets)) {
        b = j;
        key = key * 2862933555777941757ull + 1;
        j = static_cast<std::int64_t>(static_cast<double>(b + 1) *
                                      (static_cast<double>(1ll << 31) / static_cast<double>((key >> 33) + 1)));
    }
    return static_cast<std::uint32_t>(b);
}

// Only a whole decimal number with nothing after it passes: "", "3x", "-1" and values past uint32
// all fail.
bool readNumber(std::string_view text, std::uint32_t& value) {
    if (text.empty()) return false;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    return err == std::errc() && end == text.data() + text.size();
}

} // namespace

std::optional<Shard> parseShard(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    Shard s;
    if (!readNumber(text.substr(0, slash), s.index) || !readNumber(text.substr(slash + 1), s.count)) return std::nullopt;
    // K of 0, or above N, is rejected; N of 0 is rejected too, since no K can satisfy 1 <= K <= 0.
    if (s.index < 1 || s.index > s.count) return std::nullopt;
    return s;
}

std::uint32_t shardOf(std::string_view relativePath, std::uint32_t count) {
    return count <= 1 ? 1 : jumpHash(fnv1a(relativePath), count) + 1;
}

std::vector<std::uint32_t> dealByBytes(const std::vector<Weighed>& drawings, std::uint32_t count) {
    std::vector<std::uint32_t> shard(drawings.size(), 1);
    if (count <= 1) return shard;
    std::vector<std::size_t> order(drawings.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Heaviest first; equals by key, then by place, so every shard deals alike.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tuple(drawings[b].bytes, drawings[a].key, a) < std::tuple(drawings[a].bytes, drawings[b].key, b);
    });
    // The lightest shard on top; the lowest K of equally light ones.
    using Load = std::pair<std::uint64_t, std::uint32_t>;
    std::priority_queue<Load, std::vector<Load>, std::greater<Load>> lightest;
    for (std::uint32_t k = 1; k <= count; ++k) lightest.push({0, k});
    for (std::size_t i : order) {
        auto [load, k] = lightest.top();
        lightest.pop();
        shard[i] = k;
        // The fixed JobWeightBytes makes even empty files spread out. With three zero-byte
        // drawings and count 2, the first goes to shard 1 and the second to shard 2. The third
        // goes to shard 1, because both shards then weigh 32768 and the lower K wins.
        lightest.push({load + drawings[i].bytes + JobWeightBytes, k});
    }
    return shard;
}

} // namespace vz::batch
