#pragma once
// How much of a drawing file the engine reads before refusing it as too large
// (engine/render/BoundedInput.h keeps to these bounds).
#include <cstdint>

namespace vz::engine {

// Each bound leaves a wide margin over the largest value seen in the shared
// corpus of real drawings (measured member by member, in brackets).
struct InputBounds {
    // A .vsd or .vdx file; one member of a package, unpacked [5.1 MB: a page
    // part; 5.0 MB: an image; a .vsd of 3.2 MB, a .vdx of 0.5 MB]. A binary
    // drawing's streams are unpacked whole by libvisio (up to about 8.5
    // times), and a picture member read and decoded: past this, minutes.
    std::uint64_t partBytes = std::uint64_t(64) << 20;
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
    // Characters of text in one drawing [15 583 in 816 text blocks]: each is
    // laid out, about 125 000 a second, and kept with its properties.
    std::uint64_t textCharacters = 500'000;
    // Lines (paragraphs) of text in one drawing [1 475]: libvisio keeps a
    // paragraph and a span with their properties for each, about 1 KB a line.
    std::uint64_t textLines = 100'000;
    // Memory the drawing is estimated to need, from what the census counts
    // (engine/render/BoundedInput.h) [155 MB, azure-patterns.vssx]: a drawing
    // within each bound above may still hold more work than a worker should
    // take on (83 000 labelled rectangles: 2 GB and 25 s). Time grows with it,
    // about 50 MB of estimate a second.
    std::uint64_t estimatedBytes = std::uint64_t(512) << 20;
};

} // namespace vz::engine
