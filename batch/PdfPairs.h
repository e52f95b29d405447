#pragma once
// Many pairs of PDFs compared (batch/PageChange.h) in a few forked children
// at once, each child one pair at a time, so what is in memory stays that of
// `jobs` pairs, and a PDF that crashes the renderer costs only its own pair:
// it gets an error, and the child's later pairs go to a fresh child.
#include <string>
#include <utility>
#include <vector>

#include "batch/PageChange.h"

namespace vz::batch {

// Each pair: the earlier PDF, the new one. The results in the same order.
std::vector<PdfChange> comparePdfPairs(const std::vector<std::pair<std::string, std::string>>& pairs, unsigned jobs);

} // namespace vz::batch
