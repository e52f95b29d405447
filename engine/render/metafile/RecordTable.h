#pragma once
// One table per metafile format of how each record type is played: the
// fewest bytes the record's fixed fields take (its header included) and its
// handler. The size is checked here, once, before the handler runs; a
// shorter record is skipped. Handlers read variable parts through ByteView,
// which never reads past the record.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/render/metafile/ByteView.h"

namespace vz::engine::render::metafile {

template <typename Context>
struct RecordKind {
    uint32_t type;
    std::size_t minSize;
    void (*play)(Context&, ByteView record);
};

// The table sorted by type, for a binary search.
template <typename Context, std::size_t N>
constexpr bool sortedByType(const std::array<RecordKind<Context>, N>& table) {
    return std::is_sorted(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.type < b.type; }) &&
           std::adjacent_find(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.type == b.type; }) ==
               table.end();
}

// Plays `record` of `type` by its table; records of types not in the
// table, or shorter than their type's fields, draw nothing.
template <typename Context, std::size_t N>
void playRecord(const std::array<RecordKind<Context>, N>& table, Context& context, uint32_t type, ByteView record) {
    const auto it = std::lower_bound(table.begin(), table.end(), type,
                                     [](const RecordKind<Context>& k, uint32_t t) { return k.type < t; });
    if (it == table.end() || it->type != type || record.size() < it->minSize) return;
    it->play(context, record);
}

} // namespace vz::engine::render::metafile
