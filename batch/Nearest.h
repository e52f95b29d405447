#pragma once
// The valid name nearest to a mistyped one, for "did you mean" hints.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::batch {

// Levenshtein distance: the insertions, deletions and substitutions that
// turn one text into the other.
std::size_t editDistance(std::string_view a, std::string_view b);

// The candidate closest to word, when it is close enough to be what was
// meant (at most a third of the word's length away, and never more than 3
// edits); the first of equally close ones.
std::optional<std::string> nearestName(std::string_view word, const std::vector<std::string>& candidates);

} // namespace vz::batch
