/*
 * Turns what the command line names into a plan of drawings and the PDFs they become. findDrawings
 * walks named and listed folders and collects files, each with a path relative to its root, and
 * that path decides the output's folders. planOutputs maps each drawing to an output path, drops
 * exact duplicates, fills in sizes, then renames or flags drawings that would write the same PDF.
 * shareOf cuts the finished plan down to one shard's part and keeps copies of one content
 * together. describeClashes formats the clashes that remain.
 */
#include "batch/Plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "batch/Folders.h"
#include "platform/posix/Paths.h"
#include "rules/OutputName.h"

namespace vz::batch {

namespace {

constexpr char Sep = '/';

// stat follows symbolic links, so a link to a folder is walked as a folder.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string normal(const std::string& path) {
    return path.empty() ? path : std::filesystem::path(path).lexically_normal().string();
}

// The path below base, "" when it is not below it.
std::string below(const std::string& path, const std::string& base) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(path), ec).lexically_normal();
    const fs::path root = fs::absolute(fs::path(base), ec).lexically_normal();
    const fs::path relative = absolute.lexically_relative(root);
    const std::string text = relative.string();
    if (relative.empty() || text == "." || text.rfind("..", 0) == 0) return {};
    return text;
}

// Unless flat, the folder part of relative is repeated under the output folder. keepExtension
// names the PDF after the whole file name plus ".pdf"; otherwise OutputFileName picks the name.
std::string outputFor(const std::string& relative, const PlanRules& rules, bool keepExtension) {
    std::string folder = rules.outputFolder;
    const auto slash = relative.rfind(Sep);
    if (!rules.flat && slash != std::string::npos) folder = rules::OutputPath(folder, relative.substr(0, slash), Sep);
    const std::string name = keepExtension ? platform::posix::nameOf(relative) + ".pdf" : rules::OutputFileName(relative, Sep);
    return rules::OutputPath(folder, name, Sep);
}

// Walked relatives get the listed folder's place below base as a prefix, so "a.vsd" in a listed
// folder "site" keeps "site/a.vsd".
void walkInto(Found& found, const std::string& folder, const std::string& prefix, const WalkRules& walkRules) {
    WalkedTree walked = walkArchive(folder, walkRules);
    for (FoundFile& f : walked.files)
        found.drawings.push_back(foundDrawing(std::move(f.path), prefix.empty() ? std::move(f.relative) : prefix + Sep + f.relative));
    for (SkippedEntry& s : walked.skipped) found.skipped.push_back(std::move(s));
    found.otherExtension += walked.otherExtension;
    found.excluded += walked.excluded;
}

} // namespace

Found findDrawings(const std::vector<std::string>& named, const std::vector<std::string>& listed, const PlanRules& rules) {
    Found found;
    WalkRules walkRules{rules.extensions, ExcludeRules(rules.excludes), rules.hidden, folderIdentity(rules.outputFolder)};
    // A named folder is a root with an empty prefix, so its files keep only the folders below it.
    // A named file lands directly in the output folder under its own name.
    for (const std::string& given : named) {
        if (isFolder(given)) {
            walkInto(found, cleanFolder(given), "", walkRules);
            found.roots.push_back({cleanFolder(given), ""});
            continue;
        }
        // "x.vsdx", "./x.vsdx" and "a/../x.vsdx" are one drawing, not three that clash.
        const std::string file = normal(given);
        found.drawings.push_back(foundDrawing(file, platform::posix::nameOf(file)));
    }
    // The base becomes one root, once, for all listed paths.
    if (!listed.empty()) found.roots.push_back({cleanFolder(rules.base), ""});
    for (const std::string& given : listed) {
        const std::string path = isFolder(given) ? cleanFolder(given) : normal(given);
        // The result is empty when the path is not below base. A listed file then falls back to
        // its bare name, and a listed folder is walked without a prefix.
        const std::string relative = below(path, rules.base);
        if (isFolder(path)) {
            walkInto(found, path, relative, walkRules);
            found.roots.push_back({path, relative});
            continue;
        }
        found.drawings.push_back(foundDrawing(path, relative.empty() ? platform::posix::nameOf(path) : relative));
    }
    return found;
}

Plan planOutputs(Found found, const PlanRules& rules) {
    Plan plan;
    plan.skipped = std::move(found.skipped);
    plan.otherExtension = found.otherExtension;
    plan.excluded = found.excluded;
    plan.roots = std::move(found.roots);
    plan.drawings = std::move(found.drawings);
    for (PlannedDrawing& d : plan.drawings) d.output = outputFor(d.relative, rules, rules.keepExtension);

    // Sorting by input, then output, puts exact duplicates side by side for unique. It also fixes
    // the plan's order, which the leaders in shareOf follow.
    std::sort(plan.drawings.begin(), plan.drawings.end(), [](const PlannedDrawing& a, const PlannedDrawing& b) {
        return a.input != b.input ? a.input < b.input : a.output < b.output;
    });
    // The same file reached twice the same way is one drawing.
    plan.drawings.erase(std::unique(plan.drawings.begin(), plan.drawings.end(),
                                    [](const PlannedDrawing& a, const PlannedDrawing& b) {
                                        return a.input == b.input && a.output == b.output;
                                    }),
                        plan.drawings.end());
    std::sort(plan.skipped.begin(), plan.skipped.end(),
              [](const SkippedEntry& a, const SkippedEntry& b) { return a.path < b.path; });

    // Only drawings whose size is still 0 are looked up, and only a regular file gets a size.
    for (PlannedDrawing& d : plan.drawings) {
        struct stat st {};
        if (d.bytes == 0 && ::stat(d.input.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            d.bytes = static_cast<std::uint64_t>(st.st_size);
    }

    // Drawings that would give one PDF keep their extensions in their PDFs'
    // names, until nothing more can be told apart that way.
    std::map<std::string, std::vector<PlannedDrawing*>> byOutput;
    // Each pass regroups by output. A drawing in a shared group takes its keep-extension form,
    // which a later pass finds equal and leaves, so the loop ends. A rename can land on another
    // drawing's output, and the next pass sees that. If "a/Floor.vsd" and "a/Floor.vsdx" share a
    // PDF, they become "Floor.vsd.pdf" and "Floor.vsdx.pdf"; one relative path reached from two
    // roots stays alike.
    for (bool renaming = true; renaming;) {
        renaming = false;
        byOutput.clear();
        for (PlannedDrawing& d : plan.drawings) byOutput[d.output].push_back(&d);
        for (auto& [output, named] : byOutput) {
            if (named.size() < 2) continue;
            for (PlannedDrawing* d : named) {
                const std::string kept = outputFor(d->relative, rules, true);
                if (kept == d->output) continue;
                d->output = kept;
                d->renamed = true;
                renaming = true;
            }
        }
    }
    // byOutput still holds the final pass's grouping, which changed nothing, so it matches the
    // outputs now. The pointers stay valid because plan.drawings is not resized after. Clashes
    // come in output order, with inputs in plan order.
    for (auto& [output, named] : byOutput) {
        if (named.size() < 2) continue;
        Clash clash{output, {}};
        for (PlannedDrawing* d : named) {
            d->clashing = true;
            clash.inputs.push_back(d->input);
        }
        plan.clashes.push_back(std::move(clash));
    }
    return plan;
}

PlannedDrawing foundDrawing(std::string input, std::string relative) {
    PlannedDrawing d;
    d.input = std::move(input);
    d.relative = std::move(relative);
    return d;
}

std::size_t Plan::renamed() const {
    return static_cast<std::size_t>(std::count_if(drawings.begin(), drawings.end(), [](const PlannedDrawing& d) { return d.renamed; }));
}

// Only a trailing lower-case ".pdf", on a path longer than the suffix alone, is replaced:
// "out/a.pdf" gives "out/a.png", while "x.PDF" gives "x.PDF.png".
std::string thumbnailOf(const std::string& output) {
    constexpr std::string_view Pdf = ".pdf";
    if (output.size() > Pdf.size() && output.compare(output.size() - Pdf.size(), Pdf.size(), Pdf) == 0)
        return output.substr(0, output.size() - Pdf.size()) + ".png";
    return output + ".png";
}

std::vector<PlannedDrawing> shareOf(std::vector<PlannedDrawing> drawings, const Shard& shard, ShardBy by) {
    if (shard.count <= 1) return drawings;
    // Copies of one content go to one shard together: the first in the
    // plan's order leads the group and names its key.
    std::map<std::string, std::size_t> groupOfContent;
    std::vector<std::size_t> groupOf(drawings.size());
    std::vector<std::size_t> leaders;
    // A drawing with no sha256 always starts its own group. One whose sha256 was seen before joins
    // that group.
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        const std::string& sha = drawings[i].sha256;
        const auto [at, added] = sha.empty() ? std::pair(groupOfContent.end(), true)
                                             : groupOfContent.emplace(sha, leaders.size());
        if (added) {
            groupOf[i] = leaders.size();
            leaders.push_back(i);
        } else {
            groupOf[i] = at->second;
        }
    }
    std::vector<std::uint32_t> dealt;
    // By bytes, each group is weighed by its leader's relative path and size only. Otherwise each
    // leader's shard comes from shardOf on its sha256, or on its relative path when the sha256 is
    // empty.
    if (by == ShardBy::Bytes) {
        std::vector<Weighed> weighed;
        weighed.reserve(leaders.size());
        for (std::size_t leader : leaders) weighed.push_back({drawings[leader].relative, drawings[leader].bytes});
        dealt = dealByBytes(weighed, shard.count);
    } else {
        for (std::size_t leader : leaders)
            dealt.push_back(shardOf(drawings[leader].sha256.empty() ? drawings[leader].relative : drawings[leader].sha256,
                                    shard.count));
    }
    std::vector<PlannedDrawing> mine;
    // Drawings are moved out in plan order, so a shard keeps the plan's order.
    for (std::size_t i = 0; i < drawings.size(); ++i)
        if (dealt[groupOf[i]] == shard.index) mine.push_back(std::move(drawings[i]));
    return mine;
}

// Lists at most shown clashes, one per line, with inputs joined as "a and b" or "a, b and c". Any
// clashes beyond shown add one "and N more" line.
std::string describeClashes(const std::vector<Clash>& clashes, std::size_t shown) {
    std::string text;
    for (std::size_t i = 0; i < clashes.size() && i < shown; ++i) {
        text += "  " + clashes[i].output + " would be written by";
        for (std::size_t k = 0; k < clashes[i].inputs.size(); ++k)
            text += (k == 0 ? " " : k + 1 == clashes[i].inputs.size() ? " and " : ", ") + clashes[i].inputs[k];
        text += "\n";
    }
    if (clashes.size() > shown) text += "  and " + std::to_string(clashes.size() - shown) + " more\n";
    return text;
}

} // namespace vz::batch
