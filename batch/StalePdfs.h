#pragma once
// --delete: the PDFs in the output folder whose drawing is gone, as rsync's
// --delete removes what the source no longer has. A PDF goes only when all
// of these hold:
//   - the engine wrote it (its mark, engine/Mark.h, of any version): a PDF
//     someone else put in the folder stays;
//   - it is no PDF (or picture) of the plan, whichever shard renders it;
//   - no file in the folder it mirrors, below any walked folder, could give
//     it by either naming rule (Floor.vsd: Floor.pdf or Floor.vsd.pdf). So
//     the PDFs of drawings that are still there but left out this time (by
//     --ext, --exclude, a hidden name) stay, as rsync keeps what it excludes.
// The picture beside a PDF that goes, goes with it. Links are not followed
// and hidden names are left alone.
#include <set>
#include <string>
#include <vector>

#include "batch/Plan.h"

namespace vz::batch {

// kept: the planned outputs and pictures of the whole plan (every shard's);
// roots: the folders whose trees are mirrored in outputFolder.
std::vector<std::string> stalePdfs(const std::string& outputFolder, const std::set<std::string>& kept,
                                   const std::vector<MirroredRoot>& roots);

} // namespace vz::batch
