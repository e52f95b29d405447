#pragma once
// Hand-made EMF and WMF files for the metafile tests: little-endian writing,
// DIBs of coloured cells, and record-by-record builders.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vz::engine::render::testing::metafiles {

using Bytes = std::vector<unsigned char>;

// Little-endian writing.
struct Writer {
    Bytes b;
    Writer& u8(uint32_t v) { b.push_back(static_cast<unsigned char>(v)); return *this; }
    Writer& u16(uint32_t v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Writer& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Writer& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Writer& f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Writer& bytes(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); return *this; }
};

struct Rgb {
    uint8_t r, g, b;
};
inline constexpr Rgb kRed{255, 0, 0}, kGreen{0, 160, 0}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// A bottom-up DIB (BITMAPINFOHEADER, colour table, rows padded to four
// bytes) of `cells` top row first, each cell eight pixels square (viewers
// smooth enlarged bitmaps; probes stay clear of the edges): 24-bit colours,
// or one bit a pixel over a black-and-white table when `mono`.
inline std::pair<Bytes, Bytes> dib(const std::vector<std::vector<Rgb>>& cells, bool mono) {
    std::vector<std::vector<Rgb>> rows;
    for (const auto& cellRow : cells) {
        std::vector<Rgb> row;
        for (const Rgb& c : cellRow) row.insert(row.end(), 8, c);
        rows.insert(rows.end(), 8, row);
    }
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    Writer info;
    info.u32(40).i32(w).i32(h).u16(1).u16(mono ? 1 : 24).u32(0).u32(0).i32(0).i32(0).u32(mono ? 2 : 0).u32(0);
    if (mono) info.u32(0x000000).u32(0xFFFFFF);
    Writer bits;
    for (int y = h - 1; y >= 0; --y) {
        const std::size_t start = bits.b.size();
        if (mono) {
            for (int x0 = 0; x0 < w; x0 += 8) {
                uint32_t byte = 0;
                for (int x = x0; x < std::min(w, x0 + 8); ++x)
                    if (rows[y][x].r) byte |= 0x80u >> (x - x0);
                bits.u8(byte);
            }
        } else {
            for (const Rgb& c : rows[y]) bits.u8(c.b).u8(c.g).u8(c.r);
        }
        while ((bits.b.size() - start) % 4) bits.u8(0);
    }
    return {info.b, bits.b};
}

// An EMF whose frame is `w` x `h` device pixels (ten to the millimetre).
class Emf {
public:
    Emf(int w, int h) : w_(w), h_(h) {}
    Emf& record(uint32_t type, const Bytes& payload) {
        Writer r;
        r.u32(type).u32(static_cast<uint32_t>(8 + payload.size())).bytes(payload);
        records_.push_back(r.b);
        return *this;
    }
    Emf& record(uint32_t type, std::initializer_list<int32_t> values) {
        Writer p;
        for (int32_t v : values) p.i32(v);
        return record(type, p.b);
    }
    // STRETCHDIBITS of a whole bitmap onto (x, y, cx, cy).
    Emf& stretchDib(int x, int y, int cx, int cy, const std::pair<Bytes, Bytes>& d, uint32_t rop) {
        auto le32 = [&](std::size_t at) {
            return static_cast<int32_t>(d.first[at] | (d.first[at + 1] << 8) | (d.first[at + 2] << 16) | (d.first[at + 3] << 24));
        };
        const int bw = le32(4), bh = le32(8);
        Writer p;
        p.i32(x).i32(y).i32(x + cx).i32(y + cy);  // bounds
        p.i32(x).i32(y).i32(0).i32(0).i32(bw).i32(bh);
        const uint32_t offBmi = 80, offBits = offBmi + static_cast<uint32_t>(d.first.size());
        p.u32(offBmi).u32(static_cast<uint32_t>(d.first.size())).u32(offBits).u32(static_cast<uint32_t>(d.second.size()));
        p.u32(0).u32(rop).i32(cx).i32(cy);
        p.bytes(d.first).bytes(d.second);
        return record(81, p.b);
    }
    // A description string right after the first 88 bytes of the header.
    Emf& describe(const std::string& text) {
        description_ = text;
        return *this;
    }
    Bytes bytes() const {
        Writer body;
        for (const Bytes& r : records_) body.bytes(r);
        body.u32(14).u32(20).u32(0).u32(0).u32(20);  // EOF
        Writer text;
        for (char c : description_) text.u16(static_cast<unsigned char>(c));
        while (text.b.size() % 4) text.u8(0);
        const uint32_t headerSize = static_cast<uint32_t>(88 + text.b.size());
        Writer head;
        head.u32(1).u32(headerSize).i32(0).i32(0).i32(w_ - 1).i32(h_ - 1).i32(0).i32(0).i32(w_ * 10).i32(h_ * 10);
        head.u32(0x464D4520).u32(0x10000).u32(static_cast<uint32_t>(headerSize + body.b.size()))
            .u32(static_cast<uint32_t>(records_.size() + 2)).u16(4).u16(0);
        head.u32(static_cast<uint32_t>(description_.size())).u32(description_.empty() ? 0 : 88).u32(0);
        head.i32(1000).i32(1000).i32(100).i32(100);
        head.bytes(text.b).bytes(body.b);
        return head.b;
    }

private:
    int w_, h_;
    std::string description_;
    std::vector<Bytes> records_;
};

inline constexpr uint32_t SRCCOPY = 0xCC0020, SRCPAINT = 0xEE0086, SRCAND = 0x8800C6;
enum : uint32_t {
    SETWINDOWEXTEX = 9, SETWINDOWORGEX = 10, SETVIEWPORTEXTEX = 11, SETVIEWPORTORGEX = 12, SETMAPMODE = 17,
    SETTEXTALIGN = 22, MOVETOEX = 27, INTERSECTCLIPRECT = 30, SAVEDC = 33, RESTOREDC = 34, SELECTOBJECT = 37,
    CREATEPEN = 38, CREATEBRUSHINDIRECT = 39, DELETEOBJECT = 40, RECTANGLE = 43, LINETO = 54, BEGINPATH = 59,
    ENDPATH = 60, FILLPATH = 62, SELECTCLIPPATH = 67, EXTTEXTOUTW = 84, POLYGON16 = 86
};

inline Bytes polygon16(std::initializer_list<std::pair<int, int>> pts) {
    Writer p;
    p.i32(0).i32(0).i32(0).i32(0).u32(static_cast<uint32_t>(pts.size()));
    for (auto [x, y] : pts) p.u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y));
    while (p.b.size() % 4) p.u8(0);
    return p.b;
}

// A bitmap of `side` x `side` pixels (29 megapixels at 5400, under the
// 30-megapixel limit) in a few kilobytes: eight bits a pixel, run-length
// encoded, a few rows of runs and then the end of the bitmap. `seed`
// makes each one different.
inline std::pair<Bytes, Bytes> compressedDib(int seed, int side = 5400) {
    Writer info;
    info.u32(40).i32(side).i32(side).u16(1).u16(8).u32(1).u32(0).i32(0).i32(0).u32(256).u32(0);  // BI_RLE8
    for (int i = 0; i < 256; ++i) info.u8((i * 7 + seed) & 255).u8((i * 13) & 255).u8((i * 29 + seed * 3) & 255).u8(0);
    Writer bits;
    for (int row = 0; row < 40; ++row) bits.u8(255).u8((row + seed) & 255).u8(255).u8((row * 3) & 255).u8(0).u8(0);
    bits.u8(0).u8(1);
    while (bits.b.size() % 4) bits.u8(0);
    return {info.b, bits.b};
}

// A WMF of 16-bit words, its window `w` x `h` from the origin.
class Wmf {
public:
    Wmf(int w, int h) {
        record(0x020B, {0, 0});  // SETWINDOWORG y, x
        record(0x020C, {h, w});  // SETWINDOWEXT y, x
    }
    Wmf& record(uint16_t function, const Bytes& params) {
        Writer r;
        r.u32(static_cast<uint32_t>(3 + (params.size() + 1) / 2)).u16(function).bytes(params);
        if (params.size() % 2) r.u8(0);
        records_.push_back(r.b);
        return *this;
    }
    Wmf& record(uint16_t function, std::initializer_list<int> words) {
        Writer p;
        for (int v : words) p.u16(static_cast<uint16_t>(v));
        return record(function, p.b);
    }
    Bytes bytes() const {
        Writer body;
        for (const Bytes& r : records_) body.bytes(r);
        body.u32(3).u16(0);  // EOF
        Writer head;
        head.u16(1).u16(9).u16(0x300).u32(static_cast<uint32_t>((18 + body.b.size()) / 2)).u16(16).u32(20).u16(0);
        return head.bytes(body.b).b;
    }

private:
    std::vector<Bytes> records_;
};

} // namespace vz::engine::render::testing::metafiles
