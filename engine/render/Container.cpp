#include "engine/render/Container.h"

#include <librevenge-stream/librevenge-stream.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace vz::engine::render {

ContainerKind sniffContainer(std::string_view head) {
    if (head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return ContainerKind::Ole;
    if (head.starts_with("PK\x03\x04")) return ContainerKind::Zip;
    // XML in UTF-16 or UCS-4 announces itself by its byte order mark; libxml2
    // reads UTF-16 and the census refuses UCS-4.
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") || head.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return ContainerKind::Xml;
    // So does XML whose first characters libxml2 reads in UTF-16 without the
    // mark, in UCS-4 or in EBCDIC (those starting "<" are caught below).
    for (const std::string_view signature : {std::string_view("\0<\0?", 4), std::string_view("\0\0\0<", 4),
                                             std::string_view("\0\0<\0", 4), std::string_view("\0<\0\0", 4),
                                             std::string_view("\x4C\x6F\xA7\x94", 4)})
        if (head.starts_with(signature)) return ContainerKind::Xml;
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    const size_t first = head.find_first_not_of(" \t\n\r\v\f");
    if (first != std::string_view::npos && head[first] == '<') return ContainerKind::Xml;
    return ContainerKind::Unknown;
}

namespace {

// The parser pulls the stream in chunks, up to a bound: the document is
// never held whole.
struct XmlSource {
    librevenge::RVNGInputStream& in;
    size_t left;
};

int readChunk(void* context, char* buffer, int len) {
    auto* source = static_cast<XmlSource*>(context);
    if (len <= 0 || source->left == 0 || source->in.isEnd()) return 0;
    unsigned long got = 0;
    const unsigned char* p = source->in.read(std::min(static_cast<size_t>(len), source->left), got);
    if (!p || got == 0) return 0;
    std::memcpy(buffer, p, got);
    source->left -= got;
    return static_cast<int>(got);
}

// Background pages are tallied as the parser meets each element, so nothing
// seen is lost to a later error.
struct PageTally {
    xmlParserCtxtPtr parser = nullptr;
    int backgrounds = 0;
    int depth = 0;
    bool complete = false;  // the root element has closed
};

bool equals(const xmlChar* s, const char* wanted) {
    return s && std::strcmp(reinterpret_cast<const char*>(s), wanted) == 0;
}

bool equals(const xmlChar* begin, const xmlChar* end, const char* wanted) {
    const size_t n = std::strlen(wanted);
    return begin && end && static_cast<size_t>(end - begin) == n && std::memcmp(begin, wanted, n) == 0;
}

void startElement(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                  int attributeCount, int, const xmlChar** attributes) {
    auto* tally = static_cast<PageTally*>(context);
    ++tally->depth;
    if (!equals(localName, "Page")) return;
    for (int i = 0; i < attributeCount; ++i) {
        // Five entries an attribute: local name, prefix, namespace, value start, value end.
        const xmlChar** a = attributes + 5 * i;
        if (equals(a[0], "Background") && (equals(a[3], a[4], "1") || equals(a[3], a[4], "true"))) {
            ++tally->backgrounds;
            return;
        }
    }
}

void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* tally = static_cast<PageTally*>(context);
    // Once the root element closes the page list is complete, whatever follows.
    if (--tally->depth == 0) {
        tally->complete = true;
        xmlStopParser(tally->parser);
    }
}

struct ParserRelease {
    void operator()(xmlParserCtxtPtr p) const { xmlFreeParserCtxt(p); }
};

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

// Binary drawings (versions 6 and 11) hold a tree of stream pointers; each
// page is a pointer of type 0x15 whose format has bit 0 clear for a background.
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kPage = 0x15, kColors = 0x16;

// Visio's LZ77 variant with a 4096-byte window.
Bytes unpack(const uint8_t* data, size_t size, bool compressed) {
    if (!compressed) return Bytes(data, data + size);
    Bytes out;
    uint8_t window[4096] = {0};
    unsigned pos = 0;
    size_t at = 0;
    while (at < size) {
        const unsigned flag = data[at++];
        if (at + 1 > size) break;
        for (unsigned bit = 0, mask = 1; bit < 8 && at < size; ++bit, mask <<= 1) {
            if (flag & mask) {
                window[pos & 4095] = data[at++];
                out.push_back(window[pos & 4095]);
                ++pos;
            } else {
                if (at + 2 > size) break;
                const unsigned a1 = data[at++], a2 = data[at++];
                const unsigned length = (a2 & 15) + 3;
                unsigned pointer = ((a2 & 0xF0) << 4) | a1;
                pointer = pointer > 4078 ? pointer - 4078 : pointer + 18;
                for (unsigned j = 0; j < length; ++j) {
                    window[(pos + j) & 4095] = window[(pointer + j) & 4095];
                    out.push_back(window[(pointer + j) & 4095]);
                }
                pos += length;
            }
        }
    }
    return out;
}

bool u32(const Bytes& b, size_t at, uint32_t& v) {
    if (at + 4 > b.size() || at + 4 < at) return false;
    v = uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
    return true;
}

struct PageWalk {
    const Bytes& doc;
    std::set<uint32_t> visited;
    int pages = 0, backgrounds = 0, streams = 0;

    void walk(const Bytes& stream, unsigned shift, int depth) {
        if (depth > 12 || ++streams > 200000) return;
        uint32_t offset = 0, listSize = 0, count = 0;
        if (!u32(stream, shift, offset)) return;
        const size_t list = size_t(offset) + shift;
        if (list < 4 || !u32(stream, list - 4, listSize) || !u32(stream, list, count)) return;
        size_t at = list + 8;
        for (uint32_t i = 0; i < count && i < 100000; ++i, at += 18) {
            uint32_t type = 0, off = 0, len = 0;
            if (!u32(stream, at, type) || !u32(stream, at + 8, off) || !u32(stream, at + 12, len) || at + 18 > stream.size())
                return;
            const unsigned format = stream[at + 16] | (stream[at + 17] << 8);
            if (type == kPage) {
                ++pages;
                if (!(format & 1)) ++backgrounds;
            }
            if ((format >> 4) == 0x5 && type != kColors && type != 0 && size_t(off) + len <= doc.size() &&
                visited.insert(off).second) {
                const bool compressed = (format & 2) == 2;
                walk(unpack(doc.data() + off, len, compressed), compressed ? 4 : 0, depth + 1);
            }
        }
    }
};

} // namespace

int countBackgroundPagesInBinary(const std::vector<unsigned char>& doc) {
    // The trailer's pointer sits at 0x24; versions before 6 lay pointers out differently.
    if (doc.size() < 0x36 || (doc[0x1A] != 6 && doc[0x1A] != 11)) return -1;
    uint32_t off = 0, len = 0;
    if (!u32(doc, 0x24 + 8, off) || !u32(doc, 0x24 + 12, len)) return -1;
    const unsigned format = doc[0x24 + 16] | (doc[0x24 + 17] << 8);
    if (size_t(off) + len > doc.size()) return -1;
    const bool compressed = (format & 2) == 2;
    PageWalk w{doc, {}, 0, 0, 0};
    w.walk(unpack(doc.data() + off, len, compressed), compressed ? 4 : 0, 0);
    return w.pages > 0 ? w.backgrounds : -1;
}

int countBackgroundPagesInXml(librevenge::RVNGInputStream& xml, size_t limit) {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = startElement;
    sax.endElementNs = endElement;
    // A damaged document is answered with -1, not with text on the terminal.
    sax.serror = [](void*, xmlErrorPtr) {};
    xml.seek(0, librevenge::RVNG_SEEK_SET);
    XmlSource source{xml, limit};
    PageTally tally;
    std::unique_ptr<xmlParserCtxt, ParserRelease> parser(
        xmlCreateIOParserCtxt(&sax, &tally, readChunk, nullptr, &source, XML_CHAR_ENCODING_NONE));
    if (!parser) return -1;
    tally.parser = parser.get();
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseDocument(parser.get());
    // Malformed, cut short or over the bound: the pages seen may not be all.
    return tally.complete ? tally.backgrounds : -1;
}

namespace {

// The first stream of a compound file whose name holds `part`.
std::string oleStream(librevenge::RVNGInputStream& storage, const char* part) {
    for (unsigned i = 0; i < storage.subStreamCount(); ++i) {
        const char* name = storage.subStreamName(i);
        if (!name || !std::strstr(name, part)) continue;
        std::unique_ptr<librevenge::RVNGInputStream> s(storage.getSubStreamById(i));
        if (s) return readAll(*s, 64u << 20);
    }
    return {};
}

// An object kept in the old packaging (Paintbrush pictures, for one) holds its
// data as a length and the file itself; where that file is a picture, it is
// what the object shows.
OlePicture nativePicture(const std::string& native) {
    OlePicture pic;
    const Bytes b(native.begin(), native.end());
    uint32_t size = 0;
    if (!u32(b, 0, size) || size < 8 || size_t(size) + 4 > b.size()) return pic;
    const unsigned char* data = b.data() + 4;
    if (data[0] == 'B' && data[1] == 'M') pic.mimeType = "image/bmp";
    else if (std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) pic.mimeType = "image/png";
    else if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) pic.mimeType = "image/jpeg";
    else return pic;
    pic.data.assign(data, data + size);
    return pic;
}

} // namespace

bool isSerializedInk(const std::vector<unsigned char>& data) {
    if (data.size() < 3 || data[0] != 0) return false;
    uint64_t length = 0;
    size_t at = 1;
    for (int shift = 0; at < data.size() && shift < 63; shift += 7) {
        const unsigned char byte = data[at++];
        length |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return length > 0 && length == data.size() - at;
    }
    return false;
}

OlePicture olePresentation(const std::vector<unsigned char>& ole) {
    OlePicture none;
    if (ole.size() < 512 || ole.size() > (256u << 20)) return none;
    librevenge::RVNGStringStream storage(ole.data(), static_cast<unsigned>(ole.size()));
    if (!storage.isStructured()) return none;
    const std::string bytes = oleStream(storage, "OlePres");
    if (bytes.empty()) return nativePicture(oleStream(storage, "Ole10Native"));
    // The presentation stream: clipboard format, target device, aspect,
    // index, flags, reserved, width, height, size, then the picture.
    const Bytes b(bytes.begin(), bytes.end());
    uint32_t marker = 0, format = 0, device = 0, size = 0;
    if (!u32(b, 0, marker) || (marker != 0xFFFFFFFF && marker != 0xFFFFFFFE) || !u32(b, 4, format)) return none;
    if (!u32(b, 8, device) || device < 4 || device > b.size()) return none;
    const size_t header = 8 + size_t(device) + 6 * 4;
    if (!u32(b, header, size) || header + 4 + size_t(size) > b.size() || size == 0) return none;
    const auto* data = b.data() + header + 4;
    OlePicture pic;
    // Metafiles are told apart by their own headers: the clipboard format is not reliable.
    const bool emf = size >= 44 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0 &&
                     std::memcmp(data + 40, " EMF", 4) == 0;
    const bool wmf = size >= 18 && ((data[0] == 1 || data[0] == 2) && data[1] == 0 && data[2] == 9 && data[3] == 0);
    if (emf) {
        pic.mimeType = "image/emf";
        pic.data.assign(data, data + size);
    } else if (wmf) {
        pic.mimeType = "image/wmf";
        pic.data.assign(data, data + size);
    } else if (format == 8 && size > 40) {  // device-independent bitmap: add the file header
        uint32_t headerSize = 0, colours = 0;
        u32(b, header + 4, headerSize);
        const unsigned bits = b[header + 4 + 14] | (b[header + 4 + 15] << 8);
        u32(b, header + 4 + 32, colours);
        if (bits <= 8 && colours == 0) colours = 1u << bits;
        const uint32_t offset = 14 + headerSize + colours * 4, total = 14 + size;
        pic.mimeType = "image/bmp";
        pic.data = {'B', 'M', uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16), uint8_t(total >> 24), 0, 0, 0, 0,
                    uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24)};
        pic.data.insert(pic.data.end(), data, data + size);
    }
    return pic;
}

int countBackgroundPages(librevenge::RVNGInputStream& input, ContainerKind kind) {
    switch (kind) {
    case ContainerKind::Zip: {
        if (!input.isStructured()) return -1;
        std::unique_ptr<librevenge::RVNGInputStream> pages(input.getSubStreamByName("visio/pages/pages.xml"));
        if (!pages) return -1;
        return countBackgroundPagesInXml(*pages);
    }
    case ContainerKind::Xml:
        return countBackgroundPagesInXml(input);
    case ContainerKind::Ole: {
        if (!input.isStructured()) return -1;
        std::unique_ptr<librevenge::RVNGInputStream> doc(input.getSubStreamByName("VisioDocument"));
        if (!doc) return -1;
        const std::string bytes = readAll(*doc, 512u << 20);
        return countBackgroundPagesInBinary(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    }
    default:
        return -1;
    }
}

} // namespace vz::engine::render
