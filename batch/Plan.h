#pragma once
// The plan of a run: every drawing the inputs name, in the sorted order of
// their paths, each with the PDF it is to give. Every shard makes the same
// plan from the same inputs, so name clashes and the mirrored tree are
// decided for the whole run, and then renders its own share of it.
//
// A folder is walked as the window's folder scan walks (rules/FolderWalk.h)
// and its files are taken by extension; its sub-folders are mirrored under
// the output folder (sub/Floor.vsd gives OUTDIR/sub/Floor.pdf) unless flat.
// A walk leaves out what --exclude names, and never enters the output folder
// when it lies below a walked folder (a second run would take its own PDFs).
// A file named directly is taken whatever its extension, and its PDF goes
// straight into the output folder. A path that is no folder is a file: one
// that does not exist is planned, and fails as missing when its turn comes.
// PDFs are named by the window's rule (rules/OutputName.h), or after the
// whole file name where the drawings' extensions must tell them apart.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/Shard.h"
#include "platform/FileSystem.h"

namespace vz::batch {

struct PlannedDrawing {
    std::string input;     // as given, or as the walk found it
    std::string relative;  // to its input root ("sub/Floor.vsd"; a named file's name): its shard's key
    std::string output;    // the PDF
    std::uint64_t bytes = 0;  // the drawing's size when planned (0: none to be read): its work
    std::string thumbnail;    // a PNG of its first page (--thumbnails), "" none
};

// Where --thumbnails puts the picture of a PDF's first page: beside it, the
// same name with .png for .pdf (out/sub/Floor.pdf: out/sub/Floor.png).
std::string thumbnailOf(const std::string& output);

struct Clash {
    std::string output;
    std::vector<std::string> inputs;  // two or more
};

struct PlanRules {
    std::string outputFolder;
    std::vector<std::string> extensions;  // lower case; {"*"}: every file
    bool flat = false;
    bool keepExtension = false;  // Floor.vsd gives Floor.vsd.pdf, beside Floor.vsdx's Floor.vsdx.pdf
    std::vector<std::string> excludes;  // globs for what walks find (batch/FencedWalk.h)
};

struct Plan {
    std::vector<PlannedDrawing> drawings;  // sorted by input; each pair of input and output once
    std::vector<Clash> clashes;            // different inputs, one PDF: the run must not start
    std::vector<std::string> problems;     // what the walks could not read
    std::size_t hiddenFiles = 0;           // owner and hidden files the walks left out
};

Plan makePlan(const std::vector<std::string>& inputs, const PlanRules& rules, platform::FileSystem& fs);

// The shard's share of the plan's drawings, in the plan's order (batch/Shard.h).
std::vector<PlannedDrawing> shareOf(std::vector<PlannedDrawing> drawings, const Shard& shard, ShardBy by);

// The clashes as lines for the user, at most `shown` of them.
std::string describeClashes(const std::vector<Clash>& clashes, std::size_t shown = 20);

} // namespace vz::batch
