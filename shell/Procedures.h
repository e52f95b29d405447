#pragma once
// A procedure that reports failures in the "Application Error" message: one
// fixed location text and its numbered lines, in written order. Each is
// defined beside the code that runs its steps, so a step's line and the table
// it must be in are read together.
#include <initializer_list>
#include <string_view>
#include <vector>

namespace vz::shell {

struct Procedure {
    std::string_view name;
    std::string_view location;  // ends in exactly one blank
    std::vector<int> lines;     // in the order they are written

    bool hasLine(int line) const;
};

// Line tables are written as runs: an ordinary body numbers its lines by two.
namespace lines {
std::vector<int> by2(int first, int last);  // first, first + 2, ..., last
std::vector<int> join(std::initializer_list<std::vector<int>> runs);
} // namespace lines

} // namespace vz::shell
