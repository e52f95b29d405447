/*
 * Derives a drawing's PDF name from its path and joins a name to a folder text, with the separator
 * the caller gives.
 */
#include "rules/OutputName.h"

namespace vz::rules {

std::string FileNameFromPath(const std::string& path, char separator) {
    const auto pos = path.rfind(separator);
    // A path ending in the separator gives "".
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string OutputFileName(const std::string& drawingPath, char separator) {
    const std::string name = FileNameFromPath(drawingPath, separator);
    // rfind keeps earlier dots: "Plan.v2.vsd" gives "Plan.v2.pdf", and ".vsd" gives ".pdf".
    const auto dot = name.rfind('.');
    // Without any "." the whole name is the base name.
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".pdf";
}

std::string OutputPath(const std::string& folderText, const std::string& fileName,
                       char separator) {
    // An empty folder text gives the separator and the name, as in "/Floor.pdf".
    if (!folderText.empty() && folderText.back() == separator) return folderText + fileName;
    return folderText + separator + fileName;
}

} // namespace vz::rules
