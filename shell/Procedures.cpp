/*
 * Looks up a procedure's lines by linear search, and builds line tables from numbered runs.
 */
#include "shell/Procedures.h"

#include <algorithm>

namespace vz::shell {

bool Procedure::hasLine(int line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

namespace lines {
std::vector<int> by2(int first, int last) {
    std::vector<int> v;
    // by2(100, 105) gives 100, 102, 104: last is included only when reached, and first > last
    // gives an empty run.
    for (int n = first; n <= last; n += 2) v.push_back(n);
    return v;
}

std::vector<int> join(std::initializer_list<std::vector<int>> runs) {
    std::vector<int> v;
    // Joins the runs in order and keeps duplicates.
    for (const auto& run : runs) v.insert(v.end(), run.begin(), run.end());
    return v;
}
} // namespace lines

} // namespace vz::shell
