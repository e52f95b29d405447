#include "batch/StalePdfs.h"

#include <algorithm>
#include <filesystem>

#include "batch/Plan.h"
#include "engine/Mark.h"

namespace vz::batch {

std::vector<std::string> stalePdfs(const std::string& outputFolder, const std::set<std::string>& kept) {
    namespace fs = std::filesystem;
    std::vector<std::string> stale;
    std::error_code ec;
    fs::recursive_directory_iterator it(outputFolder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        const std::string name = e.path().filename().string();
        if (!name.empty() && name.front() == '.') {
            if (e.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (e.is_symlink(ec) || !e.is_regular_file(ec) || e.path().extension() != ".pdf") continue;
        // Built the way the plan builds its outputs: "out" + "/" + below.
        const std::string path = outputFolder + "/" + e.path().lexically_relative(outputFolder).string();
        if (kept.count(path)) continue;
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
