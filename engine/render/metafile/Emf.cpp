// EMF records into the GDI player. EMF+ records ride in comments beside a
// complete GDI rendering, which is what we draw; from EMF+ we take only the
// bitmaps its images show. GDI's copy of a picture with transparency is a
// dithered one-bit mask and the picture, painted SRCPAINT then SRCAND; EMF+
// keeps the picture itself, alpha and all.
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "engine/render/metafile/GdiPlayer.h"
#include "engine/render/metafile/Metafile.h"
#include "engine/render/metafile/RecordTable.h"

namespace vz::engine::render::metafile {
namespace {

// These are record type numbers as they stand in each record's first field, and they are the keys
// of kEmfRecords.
enum Record : uint32_t {
    HEADER = 1, POLYBEZIER = 2, POLYGON = 3, POLYLINE = 4, POLYBEZIERTO = 5, POLYLINETO = 6, POLYPOLYLINE = 7,
    POLYPOLYGON = 8, SETWINDOWEXTEX = 9, SETWINDOWORGEX = 10, SETVIEWPORTEXTEX = 11, SETVIEWPORTORGEX = 12, EOF_ = 14,
    SETMAPMODE = 17, SETBKMODE = 18, SETPOLYFILLMODE = 19, SETROP2 = 20, SETTEXTALIGN = 22, SETTEXTCOLOR = 24,
    SETBKCOLOR = 25, MOVETOEX = 27, EXCLUDECLIPRECT = 29, INTERSECTCLIPRECT = 30, SCALEVIEWPORTEXTEX = 31,
    SCALEWINDOWEXTEX = 32, SAVEDC = 33, RESTOREDC = 34, SETWORLDTRANSFORM = 35, MODIFYWORLDTRANSFORM = 36,
    SELECTOBJECT = 37, CREATEPEN = 38, CREATEBRUSHINDIRECT = 39, DELETEOBJECT = 40, ELLIPSE = 42, RECTANGLE = 43,
    ROUNDRECT = 44, ARC = 45, CHORD = 46, PIE = 47, CREATEPALETTE = 49, LINETO = 54, ARCTO = 55, SETARCDIRECTION = 57,
    SETMITERLIMIT = 58, GDICOMMENT = 70, BEGINPATH = 59, ENDPATH = 60, CLOSEFIGURE = 61, FILLPATH = 62, STROKEANDFILLPATH = 63,
    STROKEPATH = 64, SELECTCLIPPATH = 67, ABORTPATH = 68, EXTSELECTCLIPRGN = 75, BITBLT = 76, STRETCHBLT = 77,
    SETDIBITSTODEVICE = 80, STRETCHDIBITS = 81, EXTCREATEFONTINDIRECTW = 82, EXTTEXTOUTA = 83, EXTTEXTOUTW = 84,
    POLYBEZIER16 = 85, POLYGON16 = 86, POLYLINE16 = 87, POLYBEZIERTO16 = 88, POLYLINETO16 = 89, POLYPOLYLINE16 = 90,
    POLYPOLYGON16 = 91, CREATEMONOBRUSH = 93, CREATEDIBPATTERNBRUSHPT = 94, EXTCREATEPEN = 95,
};

// A COLORREF is the red, green and blue bytes from `at`, always opaque; the fourth byte is not
// read.
Color colorRef(ByteView r, std::size_t at) {
    return Color{r.u8(at) / 255.0, r.u8(at + 1) / 255.0, r.u8(at + 2) / 255.0, 1};
}

// A RECTL is left, top, right and bottom as signed 32-bit values.
Rect rectl(ByteView r, std::size_t at) { return Rect{double(r.i32(at)), double(r.i32(at + 4)), double(r.i32(at + 8)), double(r.i32(at + 12))}; }

Point pointl(ByteView r, std::size_t at) { return Point{double(r.i32(at)), double(r.i32(at + 4))}; }

// `count` points from `at`, 16 or 32 bits a coordinate; empty when they do not fit the record.
std::vector<Point> points(ByteView r, std::size_t at, uint64_t count, bool small) {
    const std::size_t size = small ? 4 : 8;
    // Checking count against size() / size first keeps count * size from overflowing before `has`
    // checks that the points lie within the record.
    if (count == 0 || count > r.size() / size || !r.has(at, count * size)) return {};
    std::vector<Point> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = at + i * size;
        out[i] = small ? Point{double(r.i16(p)), double(r.i16(p + 2))} : Point{double(r.i32(p)), double(r.i32(p + 4))};
    }
    return out;
}

// POLYPOLYGON and POLYPOLYLINE: the polygons' point counts, then all points.
std::vector<std::vector<Point>> polyPoints(ByteView r, bool small) {
    // n is the number of polygons and total the number of points that follow the count table at
    // 32. Any count that runs past the points read drops the whole record: counts 3 and 4 need at
    // least 7 points.
    const uint32_t n = r.u32(24), total = r.u32(28);
    if (n == 0 || n > r.size() / 4 || !r.has(32, std::size_t{n} * 4)) return {};
    const std::vector<Point> all = points(r, 32 + std::size_t{n} * 4, total, small);
    std::vector<std::vector<Point>> out;
    std::size_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = r.u32(32 + std::size_t{i} * 4);
        if (c > all.size() - at) return {};
        out.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + c));
        at += c;
    }
    return out;
}

// An XFORM holds eM11, eM12, eM21, eM22, eDx and eDy, which is the order cairo_matrix_init takes
// xx, yx, xy, yy, x0 and y0.
cairo_matrix_t xform(ByteView r, std::size_t at) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, r.f32(at), r.f32(at + 4), r.f32(at + 8), r.f32(at + 12), r.f32(at + 16), r.f32(at + 20));
    return m;
}

// Reads `count` UTF-16 units from `at`, drops trailing NULs and converts the rest with GLib. Units
// that do not fit the record or do not convert give an empty string.
std::string utf16(ByteView r, std::size_t at, std::size_t count) {
    if (!r.has(at, count * 2)) return {};
    std::vector<gunichar2> units(count);
    for (std::size_t i = 0; i < count; ++i) units[i] = r.u16(at + 2 * i);
    while (!units.empty() && units.back() == 0) units.pop_back();
    glong written = 0;
    gchar* s = g_utf16_to_utf8(units.data(), static_cast<glong>(units.size()), nullptr, &written, nullptr);
    if (!s) return {};
    std::string out(s, static_cast<std::size_t>(written));
    g_free(s);
    return out;
}

// A LOGPEN holds the style, then the width as the x of a POINTL (its y is skipped), then the
// colour at 12.
Pen logPen(ByteView r, std::size_t at) {
    Pen p;
    p.style = r.u32(at);
    p.width = r.i32(at + 4);
    p.color = colorRef(r, at + 12);
    return p;
}

// LOGBRUSH style 1 is hollow and 2 is hatched; every other style is read as a solid brush of
// `color`.
Brush logBrush(uint32_t style, Color color, uint32_t hatch) {
    Brush b;
    b.color = color;
    b.hatch = hatch;
    b.kind = style == 1 ? Brush::Kind::Null : style == 2 ? Brush::Kind::Hatch : Brush::Kind::Solid;
    return b;
}

// The DIB a record points at with offsets from its start.
std::pair<ByteView, ByteView> dibOf(ByteView r, std::size_t offBmiAt) {
    // The fields are the header's offset and size, then the pixels' offset and size. If either
    // size is zero, both views come back empty.
    const uint32_t offBmi = r.u32(offBmiAt), cbBmi = r.u32(offBmiAt + 4);
    const uint32_t offBits = r.u32(offBmiAt + 8), cbBits = r.u32(offBmiAt + 12);
    if (cbBmi == 0 || cbBits == 0) return {};
    return {r.sub(offBmi, cbBmi), r.sub(offBits, cbBits)};
}

void textOut(GdiPlayer& player, ByteView r, bool wide) {
    // The EMRTEXT begins at 36: the reference point, the character count, the string offset and
    // the options, then the rectangle at 56 and the advances' offset at 72.
    const Point ref = pointl(r, 36);
    const uint32_t count = r.u32(44), offString = r.u32(48), options = r.u32(52);
    const Rect rect = rectl(r, 56);
    const uint32_t offDx = r.u32(72);
    // A count larger than the whole record is dropped before it is used in any size.
    if (count > r.size()) return;
    const std::string text =
        wide ? utf16(r, offString, count) : player.decodeText(r.sub(offString, count));
    std::vector<double> dx;
    // Advances are read only when all of them fit; otherwise dx stays empty and the player gets
    // none.
    if (offDx != 0 && r.has(offDx, std::size_t{count} * 4)) {
        // With ETO_PDY each character has an x and a y advance.
        const bool pairs = (options & 0x2000) && r.has(offDx, std::size_t{count} * 8);
        // With pairs the stride is 8 bytes, and only the x advance of each pair is kept.
        for (uint32_t i = 0; i < count; ++i) dx.push_back(r.i32(offDx + std::size_t{i} * (pairs ? 8 : 4)));
    }
    std::optional<Rect> box;
    // Only a rectangle with positive width and height is passed on as the text's box.
    if (rect.right > rect.left && rect.bottom > rect.top) box = rect;
    player.text(ref, text, options, box, dx);
}

// EMF+ image objects by id, as they arrive, possibly in pieces.
struct PlusImages {
    // `bytes` counts every byte ever gathered, across all objects, against this 64 MiB cap.
    static constexpr std::size_t kMaxBytes = 64u << 20;
    std::map<uint32_t, std::vector<unsigned char>> objects;
    std::vector<unsigned char> partial;
    // partialId is ~0u while no object is being gathered. partialTotal is the size the first
    // continued piece announces, or 0.
    uint32_t partialId = ~0u;
    std::size_t partialTotal = 0, bytes = 0;
};

const char* sniffMime(ByteView b) {
    // Picks a MIME type from the signature bytes at the start of the data; anything unrecognised
    // gives null.
    if (b.u32(0) == 0x474E5089u) return "image/png";
    if (b.u8(0) == 0xFF && b.u8(1) == 0xD8) return "image/jpeg";
    if (b.u32(0) == 0x38464947u) return "image/gif";
    if (b.u8(0) == 'B' && b.u8(1) == 'M') return "image/bmp";
    if (b.u32(0) == 0x002A4949u || b.u32(0) == 0x2A004D4Du) return "image/tiff";
    return nullptr;
}

// The bitmap an image object holds, when it holds a compressed one (PNG, JPEG...).
ImageSurface plusBitmap(const std::vector<unsigned char>& object, PictureCache& pictures) {
    const ByteView o(object.data(), object.size());
    // In the image object, 4 holds the image type, where 1 is a bitmap, and 24 holds the bitmap
    // type, where 1 means compressed file data follows from 28.
    if (o.u32(4) != 1 || o.u32(24) != 1 || o.size() <= 28) return nullptr;  // a compressed bitmap
    const ByteView bytes = o.sub(28, o.size() - 28);
    const char* mime = sniffMime(bytes);
    if (!mime) return nullptr;
    // Decoded pictures are shared through the cache under a key made from their bytes, so an image
    // drawn by several records decodes once.
    return pictures.get(pictureKey(bytes.data(), bytes.size()), [&] {
        Image img;
        img.mimeType = mime;
        img.data = pictureBytes({bytes.data(), bytes.data() + bytes.size()});
        return decodeBitmap(img);
    });
}

void readPlus(GdiPlayer& player, ByteView comment, PlusImages& plus, PictureCache& pictures) {
    // The data size at 8 is capped by what the record holds. Its first 4 bytes are the identifier
    // at 12, so the EMF+ records start at 16.
    const std::size_t length = std::min<std::size_t>(comment.u32(8), comment.size() - 12);
    if (length < 4) return;
    const ByteView data = comment.sub(16, length - 4);
    bool drew = false;
    ImageSurface picture;
    PictureKey pictureName;
    Rect source;
    for (std::size_t q = 0; data.has(q, 12);) {
        // Each EMF+ record has a type, flags, a total size and a data size. A total under 12, one
        // past the data, or a data size larger than the total ends the walk.
        const uint16_t type = data.u16(q), flags = data.u16(q + 2);
        const uint32_t size = data.u32(q + 4), dataSize = data.u32(q + 8);
        if (size < 12 || !data.has(q, size) || dataSize > size - 12) break;
        const ByteView d = data.sub(q + 12, dataSize);
        q += size;
        if (type == 0x4008) {  // Object
            const uint32_t id = flags & 0xFF;
            // The flags hold the object type, and only type 5, images, is kept. An object of any
            // other type removes whatever image held that id.
            if (((flags >> 8) & 0x7F) != 5) {
                plus.objects.erase(id);
                continue;
            }
            const bool continues = flags & 0x8000;
            // A continued object's data starts with the total size of all its pieces, which is
            // stripped from each piece. Starting on a new id discards any object still half
            // gathered.
            const ByteView chunk = continues ? d.sub(4, d.size() >= 4 ? d.size() - 4 : 0) : d;
            if (plus.partialId != id) {
                plus.partial.clear();
                plus.partialId = id;
                plus.partialTotal = continues ? d.u32(0) : 0;
            }
            // A piece past the cap is dropped, and the object is gathered on without it.
            if (plus.bytes + chunk.size() > PlusImages::kMaxBytes) continue;
            plus.partial.insert(plus.partial.end(), chunk.data(), chunk.data() + chunk.size());
            plus.bytes += chunk.size();
            // The object is complete once a piece comes without the continue flag, or once the
            // announced total has arrived.
            if (!continues || plus.partial.size() >= plus.partialTotal) {
                plus.objects[id] = std::move(plus.partial);
                plus.partial.clear();
                plus.partialId = ~0u;
            }
        } else if (type == 0x401A || type == 0x401B) {  // DrawImage, DrawImagePoints
            drew = true;
            // `picture` is reset on every draw, so the last draw in the comment decides what is
            // handed to the player.
            picture = nullptr;
            const auto it = plus.objects.find(flags & 0xFFu);
            // Only a source unit of 2, pixels, at 4 is read; any other unit leaves the picture
            // null.
            if (it == plus.objects.end() || d.u32(4) != 2) continue;  // source in pixels only
            picture = plusBitmap(it->second, pictures);
            if (!picture) continue;
            pictureName = pictureKey(it->second.data(), it->second.size());
            const double w = cairo_image_surface_get_width(picture.get()), h = cairo_image_surface_get_height(picture.get());
            // Pixel rectangles come with half-pixel offsets: whole pixels within the picture.
            auto px = [](double v, double limit) { return std::clamp(std::floor(v + 0.5), 0.0, limit); };
            // The source is x, y, width and height as floats from 8. For example, x = -0.5 with
            // width 100 on a 100-pixel picture rounds to 0 and 100.
            source = Rect{px(d.f32(8), w), px(d.f32(12), h), px(double(d.f32(8)) + d.f32(16), w),
                          px(double(d.f32(12)) + d.f32(20), h)};
            // If the source is empty after rounding and clamping, there is no picture.
            if (!(source.right > source.left) || !(source.bottom > source.top)) picture = nullptr;
        } else if ((type >= 0x4009 && type <= 0x4019) || type == 0x401C || type == 0x4036 || type == 0x4004) {
            drew = true;  // anything else drawn, or GetDC: the blits that follow are GDI's own
            picture = nullptr;
        }
    }
    // A comment that drew nothing leaves the player's substitute as it was. One that drew hands
    // over the last image drawn, or null.
    if (drew) player.setSubstitute(std::move(picture), pictureName, source);
}

// What plays records: the player, and EMF+'s images kept between comments.
struct EmfPlay {
    GdiPlayer& player;
    PictureCache& pictures;
    // `plus` lasts the whole play, because an image object defined in one comment can be drawn in
    // a later one.
    PlusImages plus;
};

using Kind = RecordKind<EmfPlay>;

// Point records hold a count at 24 and points from 28; Small selects the 16-bit forms.
template <bool Small>
void polyBezier(EmfPlay& p, ByteView r) { p.player.polyBezier(points(r, 28, r.u32(24), Small)); }
template <bool Small>
void polygon(EmfPlay& p, ByteView r) { p.player.polygon(points(r, 28, r.u32(24), Small)); }
template <bool Small>
void polyline(EmfPlay& p, ByteView r) { p.player.polyline(points(r, 28, r.u32(24), Small)); }
template <bool Small>
void polyBezierTo(EmfPlay& p, ByteView r) { p.player.polyBezierTo(points(r, 28, r.u32(24), Small)); }
template <bool Small>
void polylineTo(EmfPlay& p, ByteView r) { p.player.polylineTo(points(r, 28, r.u32(24), Small)); }
template <bool Small>
void polyPolyline(EmfPlay& p, ByteView r) { p.player.polyPolyline(polyPoints(r, Small)); }
template <bool Small>
void polyPolygon(EmfPlay& p, ByteView r) { p.player.polyPolygon(polyPoints(r, Small)); }
// An arc record holds its bounding rectangle at 8, then the start and end radial points at 24 and
// 32.
template <GdiPlayer::ArcKind K>
void arc(EmfPlay& p, ByteView r) { p.player.arc(K, rectl(r, 8), pointl(r, 24), pointl(r, 32)); }
template <bool Wide>
void extTextOut(EmfPlay& p, ByteView r) { textOut(p.player, r, Wide); }

void selectObject(EmfPlay& p, ByteView r) {
    // Indices with the high bit set name stock objects; the rest name slots the file created.
    const uint32_t index = r.u32(8);
    if (index & 0x80000000u) p.player.selectStockObject(index & 0x7FFFFFFFu);
    else p.player.selectObject(index);
}

void extCreatePen(EmfPlay& p, ByteView r) {
    Pen pen;
    // The EXTLOGPEN starts at 28 with the style, then the width at 32, the brush style at 36, the
    // colour at 40 and the count of user dash entries at 48, with the entries from 52.
    pen.style = r.u32(28);
    pen.width = r.u32(32);
    pen.color = colorRef(r, 40);
    const uint32_t brushStyle = r.u32(36), entries = r.u32(48);
    if (brushStyle == 1) pen.style = (pen.style & ~0xFu) | 5;  // a hollow brush draws nothing
    // Dash entries are read only when there are 1 to 64 of them and all fit in the record.
    if (entries > 0 && entries <= 64 && r.has(52, std::size_t{entries} * 4))
        for (uint32_t i = 0; i < entries; ++i) pen.userDashes.push_back(r.u32(52 + std::size_t{i} * 4));
    p.player.createObject(r.u32(8), pen);
}

void createPatternBrush(EmfPlay& p, ByteView r) {
    Brush b;
    b.kind = Brush::Kind::Pattern;
    // Mono and DIB pattern brushes share this layout: the DIB's offsets and sizes at 16 to 28.
    const uint32_t offBmi = r.u32(16), cbBmi = r.u32(20), offBits = r.u32(24), cbBits = r.u32(28);
    b.pattern = p.player.patternBitmap(r.sub(offBmi, cbBmi), r.sub(offBits, cbBits));
    // A pattern the player cannot make becomes a mid-grey solid brush in the same slot.
    if (!b.pattern) b = Brush{Brush::Kind::Solid, Color{0.5, 0.5, 0.5, 1}, 0, nullptr};
    p.player.createObject(r.u32(8), b);
}

void createFont(EmfPlay& p, ByteView r) {
    Font f;
    // The LOGFONTW follows the object index at 12. Width and orientation are skipped, and the face
    // name is 32 UTF-16 units from 40.
    f.height = r.i32(12);
    f.escapement = r.i32(20);
    f.weight = r.i32(28);
    f.italic = r.u8(32);
    f.underline = r.u8(33);
    f.strikeout = r.u8(34);
    f.charset = r.u8(35);
    f.face = utf16(r, 40, 32);
    // utf16 drops only trailing NULs, so the name is cut here at its first NUL.
    if (const auto nul = f.face.find('\0'); nul != std::string::npos) f.face.resize(nul);
    p.player.createObject(r.u32(8), f);
}

void extSelectClipRgn(EmfPlay& p, ByteView r) {
    const uint32_t cb = r.u32(8), mode = r.u32(12);
    std::vector<Rect> rects;
    // The RGNDATA holds a rectangle count at 8 and rectangles from 32, 16 bytes each. A short
    // header or a count that does not fit leaves no rectangles, and the mode is still passed on.
    const ByteView data = r.sub(16, cb);
    const uint32_t n = data.u32(8);
    if (cb >= 32 && n <= (data.size() - 32) / 16)
        for (uint32_t i = 0; i < n; ++i) rects.push_back(rectl(data, 32 + std::size_t{i} * 16));
    p.player.selectClipRegion(mode, rects);
}

template <bool Stretch>
void bitBlt(EmfPlay& p, ByteView r) {
    GdiPlayer::Blit b;
    // The destination, its size, the ROP and the source origin come first, then the DIB offsets at
    // 84. Only STRETCHBLT carries a source size, at 100, while BITBLT uses the destination size.
    b.dest = Point{double(r.i32(24)), double(r.i32(28))};
    b.destSize = Point{double(r.i32(32)), double(r.i32(36))};
    b.rop = r.u32(40);
    const double xSrc = r.i32(44), ySrc = r.i32(48);
    std::tie(b.info, b.bits) = dibOf(r, 84);
    const double cx = Stretch ? r.i32(100) : b.destSize.x, cy = Stretch ? r.i32(104) : b.destSize.y;
    // Source width and height are taken as magnitudes, while the destination size keeps its sign.
    b.source = Rect{xSrc, ySrc, xSrc + std::abs(cx), ySrc + std::abs(cy)};
    p.player.blit(b);
}

void stretchDibits(EmfPlay& p, ByteView r) {
    GdiPlayer::Blit b;
    b.dest = Point{double(r.i32(24)), double(r.i32(28))};
    // The source rectangle is at 32, the DIB offsets at 48, the ROP at 68 and the destination size
    // at 72. A record without a header is not drawn.
    b.destSize = Point{double(r.i32(72)), double(r.i32(76))};
    const double xSrc = r.i32(32), ySrc = r.i32(36), cx = r.i32(40), cy = r.i32(44);
    b.source = Rect{xSrc, ySrc, xSrc + cx, ySrc + cy};
    b.bottomUpSource = true;
    std::tie(b.info, b.bits) = dibOf(r, 48);
    b.rop = r.u32(68);
    if (b.info.size() > 0) p.player.blit(b);
}

void setDibitsToDevice(EmfPlay& p, ByteView r) {
    GdiPlayer::Blit b;
    const double xSrc = r.i32(32), ySrc = r.i32(36), cx = r.i32(40), cy = r.i32(44);
    b.dest = Point{double(r.i32(24)), double(r.i32(28))};
    // The destination size is the source's, and no raster operation is read from this record.
    b.destSize = Point{cx, cy};
    b.source = Rect{xSrc, ySrc, xSrc + cx, ySrc + cy};
    b.bottomUpSource = true;
    std::tie(b.info, b.bits) = dibOf(r, 48);
    if (b.info.size() > 0) p.player.blit(b);
}

void comment(EmfPlay& p, ByteView r) {
    // Other comments (and the header, palettes, colour management) draw nothing.
    if (r.u32(12) == 0x2B464D45u) readPlus(p.player, r, p.plus, p.pictures);
}

// Sizes are of the fields each handler reads, the 8-byte record header included.
constexpr std::array kEmfRecords = {
    Kind{POLYBEZIER, 28, polyBezier<false>},
    Kind{POLYGON, 28, polygon<false>},
    Kind{POLYLINE, 28, polyline<false>},
    Kind{POLYBEZIERTO, 28, polyBezierTo<false>},
    Kind{POLYLINETO, 28, polylineTo<false>},
    Kind{POLYPOLYLINE, 32, polyPolyline<false>},
    Kind{POLYPOLYGON, 32, polyPolygon<false>},
    Kind{SETWINDOWEXTEX, 16, [](EmfPlay& p, ByteView r) { p.player.setWindowExt(pointl(r, 8)); }},
    Kind{SETWINDOWORGEX, 16, [](EmfPlay& p, ByteView r) { p.player.setWindowOrg(pointl(r, 8)); }},
    Kind{SETVIEWPORTEXTEX, 16, [](EmfPlay& p, ByteView r) { p.player.setViewportExt(pointl(r, 8)); }},
    Kind{SETVIEWPORTORGEX, 16, [](EmfPlay& p, ByteView r) { p.player.setViewportOrg(pointl(r, 8)); }},
    Kind{SETMAPMODE, 12, [](EmfPlay& p, ByteView r) { p.player.setMapMode(r.u32(8)); }},
    Kind{SETBKMODE, 12, [](EmfPlay& p, ByteView r) { p.player.setBkMode(r.u32(8)); }},
    Kind{SETPOLYFILLMODE, 12, [](EmfPlay& p, ByteView r) { p.player.setPolyFillMode(r.u32(8)); }},
    Kind{SETROP2, 12, [](EmfPlay& p, ByteView r) { p.player.setRop2(r.u32(8)); }},
    Kind{SETTEXTALIGN, 12, [](EmfPlay& p, ByteView r) { p.player.setTextAlign(r.u32(8)); }},
    Kind{SETTEXTCOLOR, 12, [](EmfPlay& p, ByteView r) { p.player.setTextColor(colorRef(r, 8)); }},
    Kind{SETBKCOLOR, 12, [](EmfPlay& p, ByteView r) { p.player.setBkColor(colorRef(r, 8)); }},
    Kind{MOVETOEX, 16, [](EmfPlay& p, ByteView r) { p.player.moveTo(pointl(r, 8)); }},
    Kind{EXCLUDECLIPRECT, 24, [](EmfPlay& p, ByteView r) { p.player.excludeClipRect(rectl(r, 8)); }},
    Kind{INTERSECTCLIPRECT, 24, [](EmfPlay& p, ByteView r) { p.player.intersectClipRect(rectl(r, 8)); }},
    Kind{SCALEWINDOWEXTEX, 24,
         [](EmfPlay& p, ByteView r) { p.player.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); }},
    Kind{SAVEDC, 8, [](EmfPlay& p, ByteView) { p.player.save(); }},
    Kind{RESTOREDC, 12, [](EmfPlay& p, ByteView r) { p.player.restore(r.i32(8)); }},
    Kind{SETWORLDTRANSFORM, 32, [](EmfPlay& p, ByteView r) { p.player.setWorldTransform(xform(r, 8)); }},
    Kind{MODIFYWORLDTRANSFORM, 36,
         [](EmfPlay& p, ByteView r) { p.player.modifyWorldTransform(xform(r, 8), r.u32(32)); }},
    Kind{SELECTOBJECT, 12, selectObject},
    Kind{CREATEPEN, 28, [](EmfPlay& p, ByteView r) { p.player.createObject(r.u32(8), logPen(r, 12)); }},
    Kind{CREATEBRUSHINDIRECT, 24,
         [](EmfPlay& p, ByteView r) { p.player.createObject(r.u32(8), logBrush(r.u32(12), colorRef(r, 16), r.u32(20))); }},
    Kind{DELETEOBJECT, 12, [](EmfPlay& p, ByteView r) { p.player.deleteObject(r.u32(8)); }},
    Kind{ELLIPSE, 24, [](EmfPlay& p, ByteView r) { p.player.ellipse(rectl(r, 8)); }},
    Kind{RECTANGLE, 24, [](EmfPlay& p, ByteView r) { p.player.rectangle(rectl(r, 8)); }},
    Kind{ROUNDRECT, 32, [](EmfPlay& p, ByteView r) { p.player.roundRect(rectl(r, 8), r.i32(24), r.i32(28)); }},
    Kind{ARC, 40, arc<GdiPlayer::ArcKind::Arc>},
    Kind{CHORD, 40, arc<GdiPlayer::ArcKind::Chord>},
    Kind{PIE, 40, arc<GdiPlayer::ArcKind::Pie>},
    Kind{CREATEPALETTE, 12, [](EmfPlay& p, ByteView r) { p.player.createObject(r.u32(8), std::monostate{}); }},
    Kind{LINETO, 16, [](EmfPlay& p, ByteView r) { p.player.lineTo(pointl(r, 8)); }},
    Kind{ARCTO, 40, arc<GdiPlayer::ArcKind::ArcTo>},
    Kind{SETARCDIRECTION, 12, [](EmfPlay& p, ByteView r) { p.player.setArcDirection(r.u32(8)); }},
    Kind{SETMITERLIMIT, 12, [](EmfPlay& p, ByteView r) { p.player.setMiterLimit(r.u32(8)); }},
    Kind{BEGINPATH, 8, [](EmfPlay& p, ByteView) { p.player.beginPath(); }},
    Kind{ENDPATH, 8, [](EmfPlay& p, ByteView) { p.player.endPath(); }},
    Kind{CLOSEFIGURE, 8, [](EmfPlay& p, ByteView) { p.player.closeFigure(); }},
    Kind{FILLPATH, 8, [](EmfPlay& p, ByteView) { p.player.fillPath(); }},
    Kind{STROKEANDFILLPATH, 8, [](EmfPlay& p, ByteView) { p.player.strokeAndFillPath(); }},
    Kind{STROKEPATH, 8, [](EmfPlay& p, ByteView) { p.player.strokePath(); }},
    Kind{SELECTCLIPPATH, 12, [](EmfPlay& p, ByteView r) { p.player.selectClipPath(r.u32(8)); }},
    Kind{ABORTPATH, 8, [](EmfPlay& p, ByteView) { p.player.abortPath(); }},
    Kind{GDICOMMENT, 16, comment},
    Kind{EXTSELECTCLIPRGN, 16, extSelectClipRgn},
    Kind{BITBLT, 100, bitBlt<false>},
    Kind{STRETCHBLT, 108, bitBlt<true>},
    Kind{SETDIBITSTODEVICE, 64, setDibitsToDevice},
    Kind{STRETCHDIBITS, 80, stretchDibits},
    Kind{EXTCREATEFONTINDIRECTW, 36, createFont},
    Kind{EXTTEXTOUTA, 76, extTextOut<false>},
    Kind{EXTTEXTOUTW, 76, extTextOut<true>},
    Kind{POLYBEZIER16, 28, polyBezier<true>},
    Kind{POLYGON16, 28, polygon<true>},
    Kind{POLYLINE16, 28, polyline<true>},
    Kind{POLYBEZIERTO16, 28, polyBezierTo<true>},
    Kind{POLYLINETO16, 28, polylineTo<true>},
    Kind{POLYPOLYLINE16, 32, polyPolyline<true>},
    Kind{POLYPOLYGON16, 32, polyPolygon<true>},
    Kind{CREATEMONOBRUSH, 32, createPatternBrush},
    Kind{CREATEDIBPATTERNBRUSHPT, 32, createPatternBrush},
    Kind{EXTCREATEPEN, 52, extCreatePen},
};
// The table must stay in ascending type order, and compilation fails if an entry is out of place.
static_assert(sortedByType(kEmfRecords));

} // namespace

// Returns false only when the header or the frame is unusable. Otherwise it plays records until
// EOF, a malformed record or the end of the data, and returns true.
bool playEmf(Device& device, ByteView d, double width, double height, PictureCache& pictures) {
    const uint32_t headerSize = d.u32(4);
    // The first record must be the header, carry the signature at 40, and be at least 88 bytes,
    // all of them present.
    if (d.u32(0) != HEADER || d.u32(40) != 0x464D4520 || headerSize < 88 || !d.has(0, headerSize)) return false;
    const Rect bounds = rectl(d, 8), frame = rectl(d, 24);
    // The reference device's size is in pixels at 72 and in millimetres at 80.
    const double devW = d.i32(72), devH = d.i32(76);
    double mmW = d.i32(80), mmH = d.i32(84);
    // Newer headers give the reference device's size in micrometres as well,
    // unless the description string starts where they would be.
    const uint32_t description = d.u32(60), offDescription = d.u32(64);
    // Fields past the description's offset belong to the string. A description at 100 leaves 100
    // bytes of fields, too few for the micrometre sizes at 100 and 104.
    const uint32_t fields = description > 0 && offDescription >= 88 ? std::min(offDescription, headerSize) : headerSize;
    if (fields >= 108 && d.i32(100) > 0 && d.i32(104) > 0) {
        mmW = d.i32(100) / 1000.0;
        mmH = d.i32(104) / 1000.0;
    }
    DeviceMapping mapping;
    // Pixels per millimetre come from the reference device when all four sizes are positive;
    // otherwise DeviceMapping's own values stand.
    if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
        mapping.pixelsPerMmX = devW / mmW;
        mapping.pixelsPerMmY = devH / mmH;
    }
    // The frame (hundredths of a millimetre) in device pixels; the bounds
    // when the frame is empty.
    Rect f{frame.left * 0.01 * mapping.pixelsPerMmX, frame.top * 0.01 * mapping.pixelsPerMmY,
           frame.right * 0.01 * mapping.pixelsPerMmX, frame.bottom * 0.01 * mapping.pixelsPerMmY};
    // The bounds are inclusive device pixels, hence the + 1: bounds 0, 0, 99, 49 give a 100 by 50
    // frame.
    if (!(f.right > f.left) || !(f.bottom > f.top)) f = Rect{bounds.left, bounds.top, bounds.right + 1, bounds.bottom + 1};
    if (!(f.right > f.left) || !(f.bottom > f.top)) return false;
    // The frame's top left lands at the origin and its far corner at width, height. For example, a
    // 100-pixel-wide frame drawn 200 wide gives sx = 2.
    const double sx = width / (f.right - f.left), sy = height / (f.bottom - f.top);
    cairo_matrix_init(&mapping.toUser, sx, 0, 0, sy, -f.left * sx, -f.top * sy);
    mapping.width = width;
    mapping.height = height;

    GdiPlayer player(device, pictures, mapping);
    // The object table is sized from the header's handle count at 56.
    player.setObjectSlots(d.u16(56));
    EmfPlay play{player, pictures, {}};
    std::size_t index = 0;
    // Records are numbered from 0 in file order, counting the header as record 0.
    for (std::size_t at = 0; d.has(at, 8); ++index) {
        const uint32_t type = d.u32(at), size = d.u32(at + 4);
        // A size under 8, one that is not a multiple of 4, or one past the data ends play. Records
        // already drawn stand, and true is still returned.
        if (size < 8 || size % 4 != 0 || !d.has(at, size)) break;
        if (type == EOF_) break;
        player.startRecord(index, type);
        // Each handler gets only its own record, from its 8-byte header on.
        playRecord(kEmfRecords, play, type, d.sub(at, size));
        at += size;
    }
    // finish runs on every path past the header checks, a truncated file included.
    player.finish();
    return true;
}

} // namespace vz::engine::render::metafile
