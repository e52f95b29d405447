#pragma once
// How much of a drawing file the engine reads before refusing it as too large
// (engine/render/BoundedInput.h keeps to these bounds).
#include <cstdint>

namespace vz::engine {

// Each bound leaves a wide margin over the largest value seen in the shared
// corpus of real drawings (measured member by member, in brackets).
struct InputBounds {
    // A .vsd or .vdx file; one member of a package, unpacked [5.1 MB: a page
    // part; 5.0 MB: an image; a .vsd of 3.2 MB, a .vdx of 0.5 MB].
    std::uint64_t partBytes = std::uint64_t(256) << 20;
    // A package file, and all its members unpacked [23 MB in 82 members].
    std::uint64_t packageBytes = std::uint64_t(1) << 30;
    // Members of a package [1 278].
    std::uint64_t members = 65536;
    // Attributes of one XML element [15].
    std::uint64_t attributesPerElement = 256;
    // XML elements in all the XML of one drawing [405 540, a stencil].
    std::uint64_t elements = 2'000'000;
    // Shape elements in all the XML of one drawing [4 809; 1 917 on one page].
    std::uint64_t shapes = 100'000;
};

} // namespace vz::engine
