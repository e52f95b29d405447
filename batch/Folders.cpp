#include "batch/Folders.h"

namespace vz::batch {

std::string cleanFolder(const std::string& path) {
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

} // namespace vz::batch
