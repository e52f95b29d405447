/*
 * Finds the engine-written PDFs in the output folder whose drawing is gone, by walking the folder
 * recursively. A PDF is not listed if the plan keeps it, or if a file in the matching source
 * folder below a mirrored root could still produce its name. A PDF is also not listed if it lacks
 * the engine's mark. The possible names for each folder are computed once and cached in sources.
 * Each listed PDF brings its thumbnail along if that exists and is not kept. The result is sorted.
 */
#include "batch/StalePdfs.h"

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "batch/Plan.h"
#include "engine/Mark.h"
#include "rules/OutputName.h"

namespace vz::batch {

namespace {

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The PDF names the files of a folder could give, by either naming rule.
std::set<std::string> pdfNamesIn(const std::string& folder) {
    std::set<std::string> names;
    // DirClose closes the listing on every return. A folder that cannot be opened gives no names,
    // so it protects no PDF.
    std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Both names go in for every entry, folders included, so Floor.vsd adds its OutputFileName
        // result and Floor.vsd.pdf.
        names.insert(rules::OutputFileName(name, '/'));
        names.insert(name + ".pdf");
    }
    return names;
}

} // namespace

std::vector<std::string> stalePdfs(const std::string& outputFolder, const std::set<std::string>& kept,
                                   const std::vector<MirroredRoot>& roots) {
    namespace fs = std::filesystem;
    std::vector<std::string> stale;
    std::map<std::string, std::set<std::string>> sources;  // folder below the roots: the PDF names it could give
    std::error_code ec;
    fs::recursive_directory_iterator it(outputFolder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        const std::string name = e.path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // A hidden folder is not descended into, so nothing below it is ever listed.
            if (e.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (e.is_symlink(ec) || !e.is_regular_file(ec) || e.path().extension() != ".pdf") continue;
        // Built the way the plan builds its outputs: "out" + "/" + below.
        const fs::path below = e.path().lexically_relative(outputFolder);
        // The path must match the strings in kept exactly, so it is rebuilt from outputFolder
        // rather than taken from the iterator.
        const std::string path = outputFolder + "/" + below.string();
        if (kept.count(path)) continue;
        const std::string folder = below.parent_path().string();
        auto [at, added] = sources.try_emplace(folder);
        // A folder's names are gathered only the first time it is met; later PDFs in the same
        // folder reuse the cached set.
        if (added)
            for (const MirroredRoot& root : roots) {
                if (root.below.empty()) {
                    at->second.merge(pdfNamesIn(folder.empty() ? root.folder : root.folder + "/" + folder));
                } else if (folder == root.below || folder.starts_with(root.below + "/")) {
                    at->second.merge(pdfNamesIn(root.folder + folder.substr(root.below.size())));
                }
            }
        if (at->second.count(name)) continue;  // its drawing is there, only not taken this time
        const auto creator = engine::pdfCreator(path);
        if (!creator || !engine::readMark(*creator)) continue;
        stale.push_back(path);
        const std::string picture = thumbnailOf(path);
        if (!kept.count(picture) && fs::is_regular_file(picture, ec)) stale.push_back(picture);
    }
    std::sort(stale.begin(), stale.end());
    return stale;
}

} // namespace vz::batch
