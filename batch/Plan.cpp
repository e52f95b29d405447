#include "batch/Plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "batch/FencedWalk.h"
#include "batch/Folders.h"
#include "platform/posix/Paths.h"
#include "rules/DrawingFiles.h"
#include "rules/FolderWalk.h"
#include "rules/OutputName.h"

namespace vz::batch {

namespace {

constexpr char Sep = '/';

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool wanted(const std::string& path, const std::vector<std::string>& extensions) {
    if (extensions.size() == 1 && extensions[0] == "*") return true;
    const std::string ext = rules::extensionOf(path);
    return !ext.empty() && std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

std::string outputFor(const std::string& relative, const PlanRules& rules) {
    std::string folder = rules.outputFolder;
    const auto slash = relative.rfind(Sep);
    if (!rules.flat && slash != std::string::npos) folder = rules::OutputPath(folder, relative.substr(0, slash), Sep);
    const std::string name = rules.keepExtension ? platform::posix::nameOf(relative) + ".pdf"
                                                 : rules::OutputFileName(relative, Sep);
    return rules::OutputPath(folder, name, Sep);
}

} // namespace

Plan makePlan(const std::vector<std::string>& inputs, const PlanRules& rules, platform::FileSystem& fs) {
    Plan plan;
    const auto add = [&](std::string input, std::string relative) {
        std::string output = outputFor(relative, rules);
        plan.drawings.push_back({std::move(input), std::move(relative), std::move(output), 0, {}});
    };
    for (const std::string& given : inputs) {
        if (!isFolder(given)) {
            // "x.vsdx", "./x.vsdx" and "a/../x.vsdx" are one drawing, not three that clash.
            std::string file = given.empty() ? given : std::filesystem::path(given).lexically_normal().string();
            add(file, platform::posix::nameOf(file));
            continue;
        }
        const std::string root = cleanFolder(given);
        const std::string prefix = root == "/" ? root : root + Sep;
        FencedFileSystem fenced(fs, root, rules.excludes, rules.outputFolder);
        rules::WalkedFolder walked = rules::WalkFolder(fenced, root, "*");
        for (std::string& problem : walked.problems) plan.problems.push_back(std::move(problem));
        plan.hiddenFiles += walked.hiddenFiles;
        for (std::string& file : walked.files) {
            if (!wanted(file, rules.extensions)) continue;
            std::string relative = file.rfind(prefix, 0) == 0 ? file.substr(prefix.size()) : platform::posix::nameOf(file);
            if (excluded(relative, rules.excludes)) continue;
            add(std::move(file), std::move(relative));
        }
    }

    std::sort(plan.drawings.begin(), plan.drawings.end(), [](const PlannedDrawing& a, const PlannedDrawing& b) {
        return a.input != b.input ? a.input < b.input : a.output < b.output;
    });
    // The same file reached twice the same way is one drawing.
    plan.drawings.erase(std::unique(plan.drawings.begin(), plan.drawings.end(),
                                    [](const PlannedDrawing& a, const PlannedDrawing& b) {
                                        return a.input == b.input && a.output == b.output;
                                    }),
                        plan.drawings.end());

    for (PlannedDrawing& d : plan.drawings) {
        struct stat st {};
        if (::stat(d.input.c_str(), &st) == 0 && S_ISREG(st.st_mode)) d.bytes = static_cast<std::uint64_t>(st.st_size);
    }

    std::map<std::string, std::vector<std::string>> byOutput;
    for (const PlannedDrawing& d : plan.drawings) byOutput[d.output].push_back(d.input);
    for (auto& [output, named] : byOutput)
        if (named.size() > 1) plan.clashes.push_back({output, std::move(named)});
    return plan;
}

std::string thumbnailOf(const std::string& output) {
    constexpr std::string_view Pdf = ".pdf";
    if (output.size() > Pdf.size() && output.compare(output.size() - Pdf.size(), Pdf.size(), Pdf) == 0)
        return output.substr(0, output.size() - Pdf.size()) + ".png";
    return output + ".png";
}

std::vector<PlannedDrawing> shareOf(std::vector<PlannedDrawing> drawings, const Shard& shard, ShardBy by) {
    if (shard.count <= 1) return drawings;
    std::vector<std::uint32_t> dealt;
    if (by == ShardBy::Bytes) {
        std::vector<Weighed> weighed;
        weighed.reserve(drawings.size());
        for (const PlannedDrawing& d : drawings) weighed.push_back({d.relative, d.bytes});
        dealt = dealByBytes(weighed, shard.count);
    } else {
        for (const PlannedDrawing& d : drawings) dealt.push_back(shardOf(d.relative, shard.count));
    }
    std::vector<PlannedDrawing> mine;
    for (std::size_t i = 0; i < drawings.size(); ++i)
        if (dealt[i] == shard.index) mine.push_back(std::move(drawings[i]));
    return mine;
}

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
