#pragma once
// The plan of a run: every drawing the inputs name, in the sorted order of
// their paths, each with the PDF it is to give, and every entry the walks
// found and did not take, with its reason. Every shard makes the same plan
// from the same inputs (or reads one frozen plan, batch/PlanFile.h), so name
// clashes and the mirrored tree are decided for the whole run, and then
// renders its own share of it.
//
// A folder is walked by batch/ArchiveWalk.h and its files are taken by
// extension; its sub-folders are mirrored under the output folder
// (sub/Floor.vsd gives OUTDIR/sub/Floor.pdf) unless flat. A file named on
// the command line is taken whatever its extension, and its PDF goes
// straight into the output folder. A path of an input list (--from) keeps
// its folders below the list's base (as rsync's --files-from does):
// base/a/Floor.vsd gives OUTDIR/a/Floor.pdf; a path outside the base goes to
// the top. A path that is no folder is a file: one that does not exist is
// planned, and fails as missing when its turn comes.
//
// PDFs are named by the window's rule (rules/OutputName.h), or after the
// whole file name with --keep-ext. Where two drawings would still give one
// PDF (Floor.vsd beside Floor.vsdx), those drawings' PDFs keep their
// extension (Floor.vsd.pdf, Floor.vsdx.pdf) and are marked renamed; what
// even that cannot tell apart (--flat over two folders with the same name)
// is a clash: those drawings are not rendered, everything else is.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/ArchiveWalk.h"
#include "batch/Shard.h"

namespace vz::batch {

struct PlannedDrawing {
    std::string input;     // as given, or as the walk found it
    std::string relative;  // below its input root ("sub/Floor.vsd"; a named file's name): its shard's key
    std::string output;    // the PDF
    std::uint64_t bytes = 0;  // the drawing's size when planned (0: none to be read): its work
    std::string thumbnail;    // a PNG of its first page (--thumbnails), "" none
    std::string sha256;       // its content, hex; "" until hashed, or when it cannot be read
    bool renamed = false;     // its PDF keeps the drawing's extension: another drawing's would have its name
    bool clashing = false;    // another drawing gives the same PDF even so: not rendered
};

// A drawing as a walk or a list names it, its PDF not yet decided.
PlannedDrawing foundDrawing(std::string input, std::string relative);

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
    std::vector<std::string> excludes;  // batch/Exclude.h
    bool hidden = false;                // walks take hidden files and folders
    std::string base = ".";             // what an input list's paths keep their folders below
};

// What the walks found: the drawings (outputs not yet decided) and the rest.
// A folder whose tree the output folder mirrors: its path, and the folder
// below the output folder where its tree goes ("" the top).
struct MirroredRoot {
    std::string folder, below;
};

struct Found {
    std::vector<PlannedDrawing> drawings;
    std::vector<SkippedEntry> skipped;
    std::size_t otherExtension = 0, excluded = 0;
    std::vector<MirroredRoot> roots;  // the walked folders (and a list's base)
};

// named: the command line's inputs; listed: an input list's.
Found findDrawings(const std::vector<std::string>& named, const std::vector<std::string>& listed, const PlanRules& rules);

struct Plan {
    std::vector<PlannedDrawing> drawings;  // sorted by input; each pair of input and output once
    std::vector<Clash> clashes;            // what even renaming could not tell apart (those drawings: clashing)
    std::vector<SkippedEntry> skipped;     // sorted by path
    std::size_t otherExtension = 0, excluded = 0;
    std::vector<MirroredRoot> roots;
    std::size_t renamed() const;
};

// Names each found drawing's PDF, renames and finds clashes.
Plan planOutputs(Found found, const PlanRules& rules);

inline Plan makePlan(const std::vector<std::string>& named, const PlanRules& rules,
                     const std::vector<std::string>& listed = {}) {
    return planOutputs(findDrawings(named, listed, rules), rules);
}

// The shard's share of the plan's drawings, in the plan's order
// (batch/Shard.h). Copies of one content (the same sha256) go together, so
// a shard renders each content once.
std::vector<PlannedDrawing> shareOf(std::vector<PlannedDrawing> drawings, const Shard& shard, ShardBy by);

// The clashes as lines for the user, at most `shown` of them.
std::string describeClashes(const std::vector<Clash>& clashes, std::size_t shown = 20);

} // namespace vz::batch
