/*
 * Reads the sizes a DIB header gives, decodes a DIB by wrapping it in a BMP file for the bitmap
 * decoder, and evaluates ternary raster operations on 24-bit colours. combineRasterOps applies a
 * run of same-sized blits to each pixel twice, once over white and once over black. It turns the
 * two results into one premultiplied ARGB pixel whose alpha is how much the run covers.
 * dibInfoSize and dibSize read only the header, so a caller can split a packed DIB and learn its
 * size before handing it to decodeDib.
 */
#include "engine/render/metafile/Dib.h"

#include <algorithm>

namespace vz::engine::render::metafile {

// The result is where the pixels of a packed DIB begin. A header size of 12 is read as a core
// header, any size from 40 to 1024 as one that starts like BITMAPINFOHEADER, and anything else
// gives 0.
std::size_t dibInfoSize(ByteView dib) {
    const uint32_t headerSize = dib.u32(0);
    if (headerSize == 12) {  // BITMAPCOREHEADER: three-byte colour entries
        const uint16_t bpp = dib.u16(10);
        // Core headers always carry a full table for 8 bits or fewer. For example, an 8-bit core
        // DIB has 256 three-byte entries, so 12 + 768 = 780 bytes.
        const std::size_t colours = bpp <= 8 ? (std::size_t{1} << bpp) : 0;
        return 12 + 3 * colours;
    }
    if (headerSize < 40 || headerSize > 1024) return 0;
    const uint16_t bpp = dib.u16(14);
    const uint32_t compression = dib.u32(16);
    uint32_t used = dib.u32(32);
    // A zero count means the full table for the depth (4 bits gives 16 entries), and counts past
    // 256 are capped. Above 8 bits the given count stands as it is.
    if (used == 0 && bpp <= 8) used = 1u << bpp;
    if (used > 256 && bpp <= 8) used = 256;
    // Entries here are four bytes. For example, a 40-byte header at 8 bits with a zero count gives
    // 40 + 4 * 256 = 1064.
    std::size_t size = headerSize + 4 * std::size_t{used};
    // BI_BITFIELDS and BI_ALPHABITFIELDS after a plain header carry their masks.
    if (headerSize == 40 && (compression == 3 || compression == 6)) size += compression == 3 ? 12 : 16;
    return size;
}

PrintPixels dibSize(ByteView info) {
    const uint32_t headerSize = info.u32(0);
    // Core headers hold unsigned 16-bit sizes. Wider ones hold signed 32-bit sizes, where a
    // negative height marks top-down rows, so only its magnitude is returned.
    if (headerSize == 12) return {info.u16(4), info.u16(6)};
    if (headerSize < 40) return {};
    const int64_t w = info.i32(4), h = info.i32(8);
    // A width of 0 or less, a zero height, or a height too negative to negate as an int all give
    // {0, 0}.
    if (w <= 0 || h == 0 || w > INT32_MAX || h < -int64_t(INT32_MAX)) return {};
    return {static_cast<int>(w), static_cast<int>(h < 0 ? -h : h)};
}

ImageSurface decodeDib(ByteView info, ByteView bits, PrintPixels print) {
    // A view too short for any header, or one with no pixels, gives null without decoding.
    if (info.size() < 12 || bits.size() == 0) return nullptr;
    // gdk-pixbuf reads BMP files: a file header in front makes one.
    const std::size_t offset = 14 + info.size();
    // The pixels start after the 14-byte file header and the info. For example, a 40-byte header
    // with a 1024-byte table puts them at 1078.
    const std::size_t total = offset + bits.size();
    // The file header holds the total size in 32 bits, so anything larger is refused.
    if (total > 0xFFFFFFFFu) return nullptr;
    std::vector<unsigned char> data;
    data.reserve(total);
    auto le32 = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // The file header is little-endian: the two signature bytes, the total size, a zero reserved
    // word and the pixel offset.
    data.push_back('B');
    data.push_back('M');
    le32(total);
    le32(0);
    le32(offset);
    data.insert(data.end(), info.data(), info.data() + info.size());
    data.insert(data.end(), bits.data(), bits.data() + bits.size());
    Image file;
    file.mimeType = "image/bmp";
    file.data = pictureBytes(std::move(data));
    // Decoding, and any reduction to `print`, is left to decodeBitmap.
    return decodeBitmap(file, print);
}

uint32_t rasterOp(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
    switch (index) {  // the ones metafiles use, without the general sum
    case 0xCC: return s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0xF0: return p;
    case 0xAA: return d;
    default: break;
    }
    // In the general case, each set bit of the index selects one combination: bit value 4 is the
    // pattern, 2 the source and 1 the destination, and the matching terms are OR-ed together. For
    // example, 0xCC sets bits 2, 3, 6 and 7, which all take the source, so the result is s.
    uint32_t r = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(index & (1 << bit))) continue;
        r |= ((bit & 4) ? p : ~p) & ((bit & 2) ? s : ~s) & ((bit & 1) ? d : ~d);
    }
    // The complements set the high byte, so the result is masked back to 24 bits.
    return r & 0xFFFFFF;
}

ImageSurface combineRasterOps(const std::vector<RopBlit>& run) {
    if (run.empty()) return nullptr;
    // The output takes the first source's size. Any source of another size, or one without pixel
    // data, makes the whole run give null.
    const int w = cairo_image_surface_get_width(run[0].source), h = cairo_image_surface_get_height(run[0].source);
    ImageSurface out = newImageSurface(CAIRO_FORMAT_ARGB32, w, h);
    if (!out) return nullptr;
    // Flushing before the pixel memory is touched directly, and marking the output dirty
    // afterwards, keeps cairo's view of the surfaces in step with the bytes.
    cairo_surface_flush(out.get());
    std::vector<const unsigned char*> rows(run.size());
    std::vector<int> strides(run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
        cairo_surface_flush(run[i].source);
        rows[i] = cairo_image_surface_get_data(run[i].source);
        strides[i] = cairo_image_surface_get_stride(run[i].source);
        if (!rows[i] || cairo_image_surface_get_width(run[i].source) != w ||
            cairo_image_surface_get_height(run[i].source) != h)
            return nullptr;
    }
    unsigned char* dst = cairo_image_surface_get_data(out.get());
    const int dstStride = cairo_image_surface_get_stride(out.get());
    for (int y = 0; y < h; ++y) {
        auto* q = reinterpret_cast<uint32_t*>(dst + static_cast<std::size_t>(y) * dstStride);
        for (int x = 0; x < w; ++x) {
            // Each pixel is composed twice, over a white and over a black destination, applying
            // the blits in run order.
            uint32_t overWhite = 0xFFFFFF, overBlack = 0;
            for (std::size_t i = 0; i < run.size(); ++i) {
                const auto* px = reinterpret_cast<const uint32_t*>(rows[i] + static_cast<std::size_t>(y) * strides[i]);
                const uint32_t s = px[x] & 0xFFFFFF;
                // The index byte is bits 16 to 23 of the ROP3 code. For example, SRCAND,
                // 0x008800C6, gives 0x88.
                const uint8_t index = static_cast<uint8_t>(run[i].rop >> 16);
                overWhite = rasterOp(index, run[i].pattern, s, overWhite);
                overBlack = rasterOp(index, run[i].pattern, s, overBlack);
            }
            // Over black the result is the colour times its coverage; the
            // coverage is what separates the results over white and black.
            uint32_t alpha = 0;
            // Alpha is the largest coverage among the three channels. A pixel left white over
            // white and black over black has cw - cb = 255 and alpha 0, while one the run sets to
            // 0x808080 on both has alpha 255.
            for (int shift = 0; shift <= 16; shift += 8) {
                const int cw = (overWhite >> shift) & 0xFF, cb = (overBlack >> shift) & 0xFF;
                alpha = std::max<uint32_t>(alpha, static_cast<uint32_t>(std::clamp(255 - (cw - cb), 0, 255)));
            }
            uint32_t pixel = alpha << 24;
            // Channels take the over-black result, capped at alpha, so the pixel stays valid
            // premultiplied ARGB32.
            for (int shift = 0; shift <= 16; shift += 8)
                pixel |= std::min<uint32_t>((overBlack >> shift) & 0xFF, alpha) << shift;
            q[x] = pixel;
        }
    }
    cairo_surface_mark_dirty(out.get());
    return out;
}

} // namespace vz::engine::render::metafile
