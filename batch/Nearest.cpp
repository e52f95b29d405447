/*
 * Finds the candidate name nearest to a mistyped one by Levenshtein distance, computed with a
 * single rolling row of the table.
 */
#include "batch/Nearest.h"

#include <algorithm>
#include <numeric>

namespace vz::batch {

std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the classic table at a time.
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t(0));
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // diagonal holds the previous row's value at j-1, saved before row[j-1] is overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // Deletion, insertion or substitution, whichever is cheapest; the comparison is by
            // byte, so a change of case counts as an edit.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::optional<std::string> nearestName(std::string_view word, const std::vector<std::string>& candidates) {
    // A third of the length, clamped to 1..3: "--jbos" (6 bytes) allows 2, and a 12-byte word
    // allows 3.
    const std::size_t allowed = std::clamp<std::size_t>(word.size() / 3, 1, 3);
    std::optional<std::string> best;
    // Starting one past the allowance means only a close enough candidate can win; the strict <
    // keeps the first of equally close ones.
    std::size_t bestDistance = allowed + 1;
    for (const std::string& c : candidates)
        if (const std::size_t d = editDistance(word, c); d < bestDistance) best = c, bestDistance = d;
    return best;
}

} // namespace vz::batch
