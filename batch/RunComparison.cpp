/*
 * Compares this run's summarized drawings with an earlier run, given either as its reports or as a
 * folder of its PDFs. compareRuns first builds a vector of EarlierDrawing parallel to now.rows,
 * pairing by input name or by path below the output folder; an empty input marks a drawing with no
 * partner, and earlier leftovers go to onlyEarlier. compareDrawing settles each pair from
 * statuses, file presence, digests and bytes, and sets aside pairs that differ. comparePdfPairs
 * renders all of those in one batch, and classify writes each result back by row index.
 * comparisonText counts the changes and lists drawings ordered by DrawingChange::rank.
 */
#include "batch/RunComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>

#include "batch/Machine.h"
#include "batch/Options.h"
#include "batch/PdfPairs.h"
#include "platform/posix/Printable.h"
#include "batch/ReportPath.h"

namespace vz::batch {

using platform::posix::printable;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives "" for a non-object, a missing key or a non-string value, so an absent field compares
// equal to an empty one.
std::string text(const json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// -1 for a missing or non-integer page count, the same "unknown" EarlierDrawing uses.
int pagesOf(const json& d) { return d.contains("pages") && d["pages"].is_number_integer() ? d["pages"].get<int>() : -1; }

// A report's path as this process opens it: its relative paths start in the
// folder its run ran in (here, for a report that does not say).
std::string opened(const std::string& path, const std::string& runFolder) {
    // An empty path stays empty, so isFile later treats it as no file. "out/a.pdf" with runFolder
    // "/work" becomes "/work/out/a.pdf". If current_path fails, the base is empty and the path
    // stays relative.
    if (path.empty() || fs::path(path).is_absolute()) return path;
    std::error_code ec;
    const fs::path base = runFolder.empty() ? fs::current_path(ec) : fs::path(runFolder);
    return (base / path).lexically_normal().string();
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Only these two statuses leave a PDF on disk.
bool hasPdf(const std::string& status) { return status == "written" || status == "skipped"; }

bool sameBytes(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    // Sizes are compared first. file_size reports the same error value for both files when both
    // fail, so the error codes must be checked as well.
    if (fs::file_size(a, ea) != fs::file_size(b, eb) || ea || eb) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    char p[65536], q[65536];
    while (x && y) {
        x.read(p, sizeof p);
        y.read(q, sizeof q);
        // The last read of a file is short. A size mismatch or any differing byte within the chunk
        // ends the loop as unequal.
        if (x.gcount() != y.gcount() || !std::equal(p, p + x.gcount(), q)) return false;
    }
    // True only when both streams reached end of file together; a read error that is not eof gives
    // false.
    return x.eof() && y.eof();
}

EarlierDrawing fromReport(const SummaryRow& row) {
    const json& d = row.drawing;
    EarlierDrawing e{text(d, "input"), text(d, "status"), text(d, "kind"), pagesOf(d),
                     opened(pathOf(d, "output"), row.cwd), opened(pathOf(d, "thumbnail"), row.cwd),
                     text(d, "sha256")};
    // A failed or not-done earlier drawing keeps no PDF path, even if its report names one.
    // compareDrawing then sees no earlier file for it.
    if (!hasPdf(e.status)) e.pdf.clear();
    return e;
}

// Where this run put its PDFs: its --output folder (from its command line,
// in the folder it ran in), else the folder all its PDFs lie below.
fs::path outputFolderOf(const RunSummary& now) {
    // Parses the recorded command line again with the same option parser to recover --output. A
    // relative folder is resolved against the cwd the run recorded.
    if (now.run.is_object() && now.run.contains("command") && now.run["command"].is_array()) {
        std::vector<std::string> args;
        for (const json& a : now.run["command"])
            if (a.is_string()) args.push_back(a.get<std::string>());
        const ParsedOptions parsed = parseOptions(args, thisMachine());
        if (parsed.options && !parsed.options->outputFolder.empty())
            return fs::path(opened(parsed.options->outputFolder, text(now.run, "cwd"))).lexically_normal();
    }
    // Falls back to the longest shared leading path. For example, /o/a/x.pdf and /o/b/y.pdf give
    // /o. A row without an output resolves to "", which empties the common path.
    std::optional<fs::path> common;
    for (const SummaryRow& row : now.rows) {
        const fs::path folder = fs::path(opened(pathOf(row.drawing, "output"), row.cwd)).parent_path();
        if (!common) {
            common = folder;
            continue;
        }
        fs::path shared;
        for (auto a = common->begin(), b = folder.begin(); a != common->end() && b != folder.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = shared;
    }
    // With no rows and no --output, the result is an empty path.
    return common.value_or(fs::path());
}

// The earlier run as a folder of PDFs: each drawing's PDF where this run
// put it, relative to the output folders.
void pairWithFolder(const RunSummary& now, const fs::path& folder, std::vector<EarlierDrawing>& earlier,
                    std::vector<DrawingChange>& onlyEarlier) {
    const fs::path output = outputFolderOf(now);
    std::set<fs::path> paired;
    for (const SummaryRow& row : now.rows) {
        EarlierDrawing e;
        const fs::path pdf = fs::path(opened(pathOf(row.drawing, "output"), row.cwd)).lexically_normal();
        const fs::path below = pdf.lexically_relative(output);
        // An empty or ".."-leading relative path means the PDF lies outside the output folder.
        // Such a row, or one with no matching file in the folder, keeps an empty input and becomes
        // OnlyNow.
        if (!below.empty() && *below.begin() != ".." && isFile(folder / below)) {
            e.input = text(row.drawing, "input");
            e.status = "written";
            e.pdf = (folder / below).string();
            fs::path png = folder / below;
            png.replace_extension(".png");
            if (isFile(png.string())) e.thumbnail = png.string();
            paired.insert(below);
        }
        // Pushed for every row, paired or not, to keep earlier index-aligned with now.rows.
        earlier.push_back(std::move(e));
    }
    std::error_code ec;
    // Walks the folder for PDFs no row claimed. A walk error simply ends the walk.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        // The extension is lowercased, so ".PDF" files count too.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext != ".pdf" || !it->is_regular_file(ec) || paired.count(it->path().lexically_relative(folder))) continue;
        DrawingChange c;
        c.change = Change::OnlyEarlier;
        // The path doubles as the input, so the file is named and sorted by it.
        c.earlier = EarlierDrawing{it->path().string(), "written", "", -1, it->path().string(), "", ""};
        fs::path png = it->path();
        png.replace_extension(".png");
        if (isFile(png.string())) c.earlier.thumbnail = png.string();
        onlyEarlier.push_back(std::move(c));
    }
    std::sort(onlyEarlier.begin(), onlyEarlier.end(),
              [](const DrawingChange& a, const DrawingChange& b) { return a.earlier.input < b.earlier.input; });
}

// What can be said of a drawing without drawing its PDFs; `drawn` gets the
// two PDFs when their pages are to be compared.
DrawingChange compareDrawing(const SummaryRow& row, EarlierDrawing earlier,
                             std::optional<std::pair<std::string, std::string>>& drawn) {
    DrawingChange c;
    c.earlier = std::move(earlier);
    const json& d = row.drawing;
    const std::string status = text(d, "status");
    const std::string pdf = hasPdf(status) ? opened(pathOf(d, "output"), row.cwd) : std::string();
    // now and before record whether each PDF really exists as a regular file, whatever the
    // statuses say.
    const bool now = isFile(pdf), before = isFile(c.earlier.pdf);
    if (now && before) {
        const std::string sha = text(d, "sha256");
        // Equal non-empty digests skip reading the files; otherwise the bytes decide. An unknown
        // page count (-1) is shown as 0.
        if ((!sha.empty() && sha == c.earlier.sha256) || sameBytes(c.earlier.pdf, pdf)) {
            c.change = Change::Same;
            c.pdf.oldPages = c.pdf.newPages = std::max(pagesOf(d), 0);
        } else {
            // The change stays NotCompared until classify fills it in from the rendered
            // comparison.
            drawn.emplace(c.earlier.pdf, pdf);
        }
    } else if (now && !hasPdf(c.earlier.status)) {
        c.change = Change::NewlyWritten;
    } else if (before && status == "failed") {
        c.change = Change::NewlyFailed;
    } else if (hasPdf(status) && !now) {
        c.note = "its PDF is gone";
    } else if (hasPdf(c.earlier.status) && !before) {
        c.note = "the earlier PDF is gone";
    } else if (status == "failed" && c.earlier.status == "failed") {
        c.note = c.earlier.kind == text(d, "kind") ? "failed in both runs"
                                                   : "failed in both runs, " + c.earlier.kind + " before";
    } else {
        // Any other combination falls here. Only a literal "not-done" status blames this run;
        // otherwise the earlier run is named.
        c.note = status == "not-done" ? "not done in this run" : "not done in the earlier run";
    }
    return c;
}

// The pages compared.
void classify(DrawingChange& c, PdfChange pdf) {
    c.pdf = std::move(pdf);
    // A comparison error leaves the change NotCompared, with the error as its note.
    if (!c.pdf.error.empty()) {
        c.note = c.pdf.error;
        return;
    }
    // A page-count difference outranks any drawn difference.
    c.change = c.pdf.oldPages != c.pdf.newPages             ? Change::Pages
               : c.pdf.tiles.changed || c.pdf.resized ? Change::Drawn
                                                            : Change::Same;
}

std::string percent(double share) {
    char buffer[32];
    // A share of 0.1234 prints as "12.3 %".
    std::snprintf(buffer, sizeof buffer, "%.1f %%", share * 100);
    return buffer;
}

std::string label(const DrawingChange& c) {
    switch (c.change) {
    case Change::Same: return "the same";
    case Change::Drawn: return percent(c.pdf.share()) + (c.pdf.resized ? ", resized" : "");
    case Change::Pages:
        return std::to_string(c.pdf.oldPages) + " -> " + std::to_string(c.pdf.newPages) + " pages, " +
               percent(c.pdf.share());
    case Change::NewlyWritten: return "newly written";
    case Change::NewlyFailed: return "newly failed";
    case Change::NotCompared: return "not compared";
    case Change::OnlyNow: return "only in this run";
    case Change::OnlyEarlier: return "only in the earlier run";
    }
    return {};
}

} // namespace

// Ranks from highest: NewlyFailed, NewlyWritten, Pages (2 plus its share), Drawn, Same (0),
// NotCompared (-1), then one-run-only drawings (-2).
double DrawingChange::rank() const {
    switch (change) {
    case Change::NewlyFailed: return 5;
    case Change::NewlyWritten: return 4;
    case Change::Pages: return 2 + pdf.share();
    // The floor keeps a resized-only drawing above zero, so comparisonText still lists it.
    case Change::Drawn: return std::max(pdf.share(), 1e-4);  // resized with nothing else changed
    case Change::Same: return 0;
    case Change::NotCompared: return -1;
    case Change::OnlyNow:
    case Change::OnlyEarlier: return -2;
    }
    return -2;
}

RunComparison compareRuns(const RunSummary& now, const std::vector<std::string>& earlier) {
    RunComparison comparison;
    std::vector<EarlierDrawing> paired;
    std::error_code ec;
    // Folder mode applies only to a single argument that is an existing directory; anything else
    // is read as reports.
    if (earlier.size() == 1 && fs::is_directory(earlier.front(), ec)) {
        comparison.against = "the PDFs in " + earlier.front();
        // Absolute, so that the page links to them from its own folder.
        pairWithFolder(now, fs::absolute(earlier.front(), ec).lexically_normal(), paired, comparison.onlyEarlier);
    } else {
        const RunSummary before = summarizeReports(earlier, {});
        comparison.against = earlier.size() == 1 ? earlier.front() : std::to_string(earlier.size()) + " reports";
        if (!before.run.is_null())
            comparison.against += " (" + text(before.run, "engine") + (before.started.empty() ? "" : ", " + before.started) + ")";
        std::map<std::string, const SummaryRow*> byInput;
        // emplace keeps the first row for a duplicated input. Later duplicates are neither paired
        // nor listed as only earlier.
        for (const SummaryRow& row : before.rows) byInput.emplace(text(row.drawing, "input"), &row);
        for (const SummaryRow& row : now.rows) {
            const auto it = byInput.find(text(row.drawing, "input"));
            if (it == byInput.end()) {
                // An empty EarlierDrawing keeps the index alignment. A second current row with the
                // same input also lands here, since the first match was erased.
                paired.emplace_back();
                continue;
            }
            paired.push_back(fromReport(*it->second));
            byInput.erase(it);
        }
        // The remaining entries come out in map order, so onlyEarlier is sorted by input.
        for (const auto& [input, row] : byInput) {
            DrawingChange c;
            c.change = Change::OnlyEarlier;
            c.earlier = fromReport(*row);
            comparison.onlyEarlier.push_back(std::move(c));
        }
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::size_t> pairRows;
    for (std::size_t i = 0; i < now.rows.size(); ++i) {
        // An empty input marks an unpaired row. A report row whose own input is empty also ends up
        // OnlyNow.
        if (paired[i].input.empty()) {
            DrawingChange c;
            c.change = Change::OnlyNow;
            comparison.rows.push_back(std::move(c));
            continue;
        }
        std::optional<std::pair<std::string, std::string>> drawn;
        comparison.rows.push_back(compareDrawing(now.rows[i], std::move(paired[i]), drawn));
        if (drawn) {
            pairs.push_back(std::move(*drawn));
            pairRows.push_back(i);
        }
    }
    // All differing pairs go in one batch across the cores. Results come back in the order of
    // pairs, which pairRows maps back to row indices.
    std::vector<PdfChange> pages = comparePdfPairs(pairs, thisMachine().cores);
    for (std::size_t k = 0; k < pairRows.size(); ++k) classify(comparison.rows[pairRows[k]], std::move(pages[k]));
    return comparison;
}

std::string comparisonText(const RunSummary& now, const RunComparison& c, std::size_t top) {
    std::map<Change, std::size_t> count;
    for (const DrawingChange& row : c.rows) ++count[row.change];
    // Counts drawings present in both runs: all rows except OnlyNow.
    const std::size_t both = c.rows.size() - count[Change::OnlyNow];
    std::string out = "Compared with " + printable(c.against) + ": " + std::to_string(both) + " drawings in both runs, " +
                      std::to_string(count[Change::OnlyNow]) + " only in this run, " +
                      std::to_string(c.onlyEarlier.size()) + " only in the earlier run\n";
    out += "  " + std::to_string(count[Change::NewlyFailed]) + " newly failed, " +
           std::to_string(count[Change::NewlyWritten]) + " newly written, " + std::to_string(count[Change::Pages]) +
           " with another page count, " + std::to_string(count[Change::Drawn]) + " drawn differently, " +
           std::to_string(count[Change::Same]) + " the same, " + std::to_string(count[Change::NotCompared]) +
           " not compared\n";
    std::vector<std::size_t> order(c.rows.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps report order among drawings of equal rank.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return c.rows[a].rank() > c.rows[b].rank(); });
    std::size_t shown = 0;
    for (const std::size_t i : order) {
        const DrawingChange& row = c.rows[i];
        // Stops at the first rank of zero or below, so Same, NotCompared and one-run-only drawings
        // are never in this list. top caps its length.
        if (row.rank() <= 0 || shown == top) break;
        if (!shown++) out += "Most changed first:\n";
        std::string line = label(row);
        // Labels are padded to 22 characters so the inputs line up.
        line.resize(std::max<std::size_t>(line.size(), 22), ' ');
        const json& d = now.rows[i].drawing;
        out += "  " + line + " " + printable(text(d, "input"));
        if (row.change == Change::NewlyFailed)
            out += ": " + text(d, "kind") + ": " + printable(text(d, "message"));
        out += "\n";
    }
    const std::size_t changed = count[Change::NewlyFailed] + count[Change::NewlyWritten] + count[Change::Pages] +
                                count[Change::Drawn];
    // Reports how many ranked changes were cut off by top.
    if (changed > shown) out += "  and " + std::to_string(changed - shown) + " more changed\n";
    // Prints at most top names under a heading, then a count of the rest.
    const auto some = [&](const std::string& head, const std::vector<std::string>& names) {
        for (std::size_t i = 0; i < names.size() && i < top; ++i) out += head + names[i] + "\n";
        if (names.size() > top) out += head + "and " + std::to_string(names.size() - top) + " more\n";
    };
    std::vector<std::string> notCompared, onlyNow, onlyEarlier;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const std::string input = printable(text(now.rows[i].drawing, "input"));
        if (c.rows[i].change == Change::NotCompared) notCompared.push_back(input + ": " + printable(c.rows[i].note));
        if (c.rows[i].change == Change::OnlyNow) onlyNow.push_back(input);
    }
    for (const DrawingChange& row : c.onlyEarlier) onlyEarlier.push_back(printable(row.earlier.input));
    // The headings share one width so the names align.
    some("not compared            ", notCompared);
    some("only in this run        ", onlyNow);
    some("only in the earlier run ", onlyEarlier);
    return out;
}

} // namespace vz::batch
