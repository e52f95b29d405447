#pragma once
// How far one engine process may go, whatever its mode. The memory cap is set
// once, in main.cpp, before any mode starts, so the server, the one-shot mode
// and any worker forked from them all run under it.
#include <chrono>
#include <cstdint>

namespace vz::engine {

// Address space, not resident memory: libraries, fonts and the threads' malloc
// arenas take about 0.5 GB of it before a drawing is read. The drawing that
// needs most (libvisio 0.1.7 spends 3.8 GB resident on one stencil of the
// shared corpus) must still fit.
inline constexpr std::uint64_t MemoryLimit = std::uint64_t(6) << 30;

// The one-shot mode's time for one drawing, parse and print, unless
// --timeout says otherwise. The program waits as long for an Open.
inline constexpr std::chrono::seconds DefaultTimeLimit{300};

} // namespace vz::engine
