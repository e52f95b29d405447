#pragma once
// summarize --compare-with OLD: this run's drawings beside an earlier run's,
// the most changed first -- what to look at before trusting a new engine
// with a whole archive. OLD is the earlier run's reports (every shard's, as
// summarize reads them; drawings paired by their input as the reports name
// it) or its output folder (paired by where this run put each PDF below its
// own output folder). Each pair of PDFs is rendered and compared page by
// page (batch/PageChange.h), a pair at a time in each of a child process
// per core (batch/PdfPairs.h); byte-identical PDFs are not rendered. A drawing that newly fails or newly succeeds ranks first,
// then one whose page count changed, then by the share of its drawing that
// changed.
#include <cstddef>
#include <string>
#include <vector>

#include "batch/PageChange.h"
#include "batch/Summary.h"

namespace vz::batch {

// What the earlier run left of a drawing.
struct EarlierDrawing {
    std::string input;          // as its report names it; for a folder, the PDF's path
    std::string status;         // its report's; "written" for a PDF found in a folder
    std::string kind;           // why it failed
    int pages = -1;             // as its report says, -1 unknown
    std::string pdf, thumbnail;  // paths to open (exact bytes, relative to here), "" none
    std::string sha256;
};

// The order is the page's too (its change codes).
enum class Change {
    Same,          // the same pictures
    Drawn,         // drawn differently
    Pages,         // another number of pages
    NewlyWritten,  // failed (or was not done) before, has a PDF now
    NewlyFailed,   // had a PDF before, fails now
    NotCompared,   // no pair of PDFs to compare: see note
    OnlyNow,       // in this run only
    OnlyEarlier,   // in the earlier run only
};

struct DrawingChange {
    Change change = Change::NotCompared;
    PdfChange pdf;           // the pages compared (Same, Drawn, Pages)
    EarlierDrawing earlier;  // empty for OnlyNow
    std::string note;        // why not compared
    // Larger is more changed: the order the text and the page sort by.
    double rank() const;
};

struct RunComparison {
    std::string against;               // the earlier run, as the text names it
    std::vector<DrawingChange> rows;   // one per RunSummary::rows, in its order
    std::vector<DrawingChange> onlyEarlier;  // OnlyEarlier, by input
};

// Throws std::runtime_error when the earlier reports cannot be read.
RunComparison compareRuns(const RunSummary& now, const std::vector<std::string>& earlier);

// The counts of each change, the `top` most changed drawings and the
// drawings in one run only, a line each.
std::string comparisonText(const RunSummary& now, const RunComparison& comparison, std::size_t top = 20);

} // namespace vz::batch
