#pragma once
// --delete: the PDFs in the output folder whose drawing is gone, as rsync's
// --delete removes what the source no longer has. Only what the engine wrote
// is ever taken (a PDF whose mark is the engine's, engine/Mark.h, of any
// version, and the picture beside it): a PDF someone else put in the folder
// stays. Links are not followed and hidden names are left alone.
#include <set>
#include <string>
#include <vector>

namespace vz::batch {

// kept: the planned outputs and pictures of the whole plan (every shard's).
std::vector<std::string> stalePdfs(const std::string& outputFolder, const std::set<std::string>& kept);

} // namespace vz::batch
