#include "engine/render/Container.h"

#include <librevenge-stream/librevenge-stream.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>

namespace vz::engine::render {

ContainerKind sniffContainer(const std::string& head) {
    static const char ole[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    if (head.size() >= 8 && head.compare(0, 8, ole, 8) == 0) return ContainerKind::Ole;
    if (head.size() >= 4 && head.compare(0, 4, "PK\x03\x04", 4) == 0) return ContainerKind::Zip;
    size_t i = 0;
    if (head.size() >= 3 && head.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
    if (i < head.size() && head[i] == '<') return ContainerKind::Xml;
    return ContainerKind::Unknown;
}

std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool isStencilExtension(const std::string& ext) {
    return ext == "vss" || ext == "vssx" || ext == "vssm" || ext == "vsx";
}

bool isVisioExtension(const std::string& ext) {
    static const char* const all[] = {"vsd", "vsdx", "vsdm", "vdx", "vss", "vssx", "vssm", "vsx",
                                      "vst", "vstx", "vstm", "vtx"};
    return std::find(std::begin(all), std::end(all), ext) != std::end(all);
}

int countBackgroundPagesInXml(const std::string& xml) {
    int count = 0;
    size_t pos = 0;
    while ((pos = xml.find("<Page", pos)) != std::string::npos) {
        pos += 5;
        if (pos >= xml.size()) break;
        const char next = xml[pos];
        if (next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '>') continue;
        const size_t end = xml.find('>', pos);
        if (end == std::string::npos) break;
        const std::string tag = xml.substr(pos, end - pos);
        for (const char* mark : {"Background='1'", "Background=\"1\"", "Background='true'", "Background=\"true\""}) {
            if (tag.find(mark) != std::string::npos) {
                ++count;
                break;
            }
        }
        pos = end;
    }
    return count;
}

namespace {

std::string readAll(librevenge::RVNGInputStream& in, size_t limit) {
    std::string out;
    in.seek(0, librevenge::RVNG_SEEK_SET);
    while (!in.isEnd() && out.size() < limit) {
        unsigned long got = 0;
        const unsigned char* p = in.read(65536, got);
        if (!p || got == 0) break;
        out.append(reinterpret_cast<const char*>(p), got);
    }
    return out;
}

} // namespace

int countBackgroundPages(const std::string& path, librevenge::RVNGInputStream& input, ContainerKind kind) {
    switch (kind) {
    case ContainerKind::Zip: {
        if (!input.isStructured()) return -1;
        std::unique_ptr<librevenge::RVNGInputStream> pages(input.getSubStreamByName("visio/pages/pages.xml"));
        if (!pages) return -1;
        return countBackgroundPagesInXml(readAll(*pages, 64u << 20));
    }
    case ContainerKind::Xml: {
        std::ifstream f(path, std::ios::binary);
        if (!f) return -1;
        std::string xml((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return countBackgroundPagesInXml(xml);
    }
    default:
        return -1;
    }
}

} // namespace vz::engine::render
