#include "engine/render/metafile/Dib.h"

namespace vz::engine::render::metafile {

std::size_t dibInfoSize(ByteView dib) {
    const uint32_t headerSize = dib.u32(0);
    if (headerSize == 12) {  // BITMAPCOREHEADER: three-byte colour entries
        const uint16_t bpp = dib.u16(10);
        const std::size_t colours = bpp <= 8 ? (std::size_t{1} << bpp) : 0;
        return 12 + 3 * colours;
    }
    if (headerSize < 40 || headerSize > 1024) return 0;
    const uint16_t bpp = dib.u16(14);
    const uint32_t compression = dib.u32(16);
    uint32_t used = dib.u32(32);
    if (used == 0 && bpp <= 8) used = 1u << bpp;
    if (used > 256 && bpp <= 8) used = 256;
    std::size_t size = headerSize + 4 * std::size_t{used};
    // BI_BITFIELDS and BI_ALPHABITFIELDS after a plain header carry their masks.
    if (headerSize == 40 && (compression == 3 || compression == 6)) size += compression == 3 ? 12 : 16;
    return size;
}

ImageSurface decodeDib(ByteView info, ByteView bits) {
    if (info.size() < 12 || bits.size() == 0) return nullptr;
    // gdk-pixbuf reads BMP files: a file header in front makes one.
    const std::size_t offset = 14 + info.size();
    const std::size_t total = offset + bits.size();
    if (total > 0xFFFFFFFFu) return nullptr;
    Image file;
    file.mimeType = "image/bmp";
    file.data.reserve(total);
    auto le32 = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i) file.data.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    file.data.push_back('B');
    file.data.push_back('M');
    le32(total);
    le32(0);
    le32(offset);
    file.data.insert(file.data.end(), info.data(), info.data() + info.size());
    file.data.insert(file.data.end(), bits.data(), bits.data() + bits.size());
    return decodeBitmap(file);
}

} // namespace vz::engine::render::metafile
