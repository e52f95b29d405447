#pragma once
// How far one engine process may go, whatever its mode. The memory cap is set
// once, in main.cpp, before any mode starts, so the server, the one-shot mode
// and any worker forked from them all run under it.
#include <chrono>
#include <cstdint>

namespace vz::engine {

// Address space, not resident memory (libraries, fonts and malloc arenas take
// their share). Every drawing of the shared corpus prints within 512 MB of it
// (160 MB resident at most); the largest drawing the input bounds let through
// (100 000 shapes, engine/InputBounds.h) needs 1.0 GB resident and
// 1.5 GB of address space. The cap leaves room for real drawings past both and
// still stops a runaway parse long before it takes the machine.
inline constexpr std::uint64_t MemoryLimit = std::uint64_t(4) << 30;

// The one-shot mode's time for one drawing, parse and print, unless
// --timeout says otherwise. The program waits as long for an Open.
inline constexpr std::chrono::seconds DefaultTimeLimit{300};

} // namespace vz::engine
