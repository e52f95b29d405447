// WMF records into the GDI player. Text is 8-bit in the selected font's
// character set; the window the file sets up is the picture's frame.
#include <glib.h>

#include <algorithm>
#include <memory>

#include "engine/render/metafile/GdiPlayer.h"
#include "engine/render/metafile/Metafile.h"
#include "engine/render/metafile/RecordTable.h"

namespace vz::engine::render::metafile {
namespace {

// Record function numbers, read as the 16-bit word at offset 4 of each record; both the table
// below and the frame scan in playWmf match records by them.
enum Function : uint16_t {
    EOF_ = 0x0000, SAVEDC = 0x001E, CREATEPALETTE = 0x00F7, SETBKMODE = 0x0102, SETMAPMODE = 0x0103,
    SETROP2 = 0x0104, SETPOLYFILLMODE = 0x0106, RESTOREDC = 0x0127, SELECTCLIPREGION = 0x012C,
    SELECTOBJECT = 0x012D, SETTEXTALIGN = 0x012E, DIBCREATEPATTERNBRUSH = 0x0142, DELETEOBJECT = 0x01F0,
    CREATEPATTERNBRUSH = 0x01F9, SETBKCOLOR = 0x0201, SETTEXTCOLOR = 0x0209, SETWINDOWORG = 0x020B,
    SETWINDOWEXT = 0x020C, SETVIEWPORTORG = 0x020D, SETVIEWPORTEXT = 0x020E, OFFSETWINDOWORG = 0x020F,
    LINETO = 0x0213, MOVETO = 0x0214, CREATEPENINDIRECT = 0x02FA, CREATEFONTINDIRECT = 0x02FB,
    CREATEBRUSHINDIRECT = 0x02FC, POLYGON = 0x0324, POLYLINE = 0x0325, SCALEWINDOWEXT = 0x0410,
    EXCLUDECLIPRECT = 0x0415, INTERSECTCLIPRECT = 0x0416, ELLIPSE = 0x0418, RECTANGLE = 0x041B, TEXTOUT = 0x0521,
    POLYPOLYGON = 0x0538, ROUNDRECT = 0x061C, PATBLT = 0x061D, CREATEREGION = 0x06FF, ARC = 0x0817, PIE = 0x081A,
    CHORD = 0x0830, DIBBITBLT = 0x0940, EXTTEXTOUT = 0x0A32, DIBSTRETCHBLT = 0x0B41, STRETCHDIB = 0x0F43,
};

// Takes the first three bytes as red, green and blue scaled to 0..1, ignores the fourth byte and
// always sets alpha to opaque; bytes 255, 128, 0 give (1, 0.50, 0).
Color colorRef(ByteView r, std::size_t at) {
    return Color{r.u8(at) / 255.0, r.u8(at + 1) / 255.0, r.u8(at + 2) / 255.0, 1};
}

// The record's 16-bit parameter number i.
double param(ByteView r, std::size_t i) { return r.i16(6 + 2 * i); }

// Rectangles are stored bottom, right, top, left from parameter i.
Rect reversedRect(ByteView r, std::size_t i) {
    // Returns the rectangle as left, top, right, bottom: parameters i..i+3 holding 10, 20, 30, 40
    // give Rect{40, 30, 20, 10}.
    return Rect{param(r, i + 3), param(r, i + 2), param(r, i + 1), param(r, i)};
}

// Each point is two signed 16-bit words, x then y, four bytes per point. A count of zero, or a
// record too short for every point, gives an empty list, so callers see a truncated record as
// having no points.
std::vector<Point> points(ByteView r, std::size_t at, std::size_t count) {
    if (count == 0 || !r.has(at, count * 4)) return {};
    std::vector<Point> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = Point{double(r.i16(at + 4 * i)), double(r.i16(at + 4 * i + 2))};
    return out;
}

// A packed DIB from `at` to the record's end: header and colours, then pixels.
std::pair<ByteView, ByteView> dibAt(ByteView r, std::size_t at) {
    // The guard keeps the length from wrapping below zero when `at` lies at or past the record's
    // end; the view is then empty.
    const ByteView dib = r.sub(at, r.size() > at ? r.size() - at : 0);
    const std::size_t info = dibInfoSize(dib);
    // A header that does not read, or one that leaves no pixel bytes after it, yields two empty
    // views, which callers treat as having no bitmap.
    if (info == 0 || info >= dib.size()) return {};
    return {dib.sub(0, info), dib.sub(info, dib.size() - info)};
}

// p(0) and p(1) are the raster operation's two words, so the first field after it is p(2). In
// every form the destination comes last, as y then x.
void blit(GdiPlayer& player, ByteView r, uint16_t function) {
    GdiPlayer::Blit b;
    b.rop = r.u32(6);
    // Without a bitmap the record is a pattern blit with one reserved word more.
    const bool withBitmap = r.size() / 2 != static_cast<std::size_t>((function >> 8) + 3);
    auto p = [&](std::size_t i) { return param(r, i); };  // parameters after the raster operation
    // For DIBBITBLT, (0x0940 >> 8) + 3 is 12 words, so a 24-byte record is taken as the pattern
    // form, with a reserved word before the height, and k is 5. Any other size has a DIB at byte
    // 22, and k is 4.
    if (function == DIBBITBLT) {
        const std::size_t k = withBitmap ? 4 : 5;  // index of the height
        b.dest = {p(k + 3), p(k + 2)};
        b.destSize = {p(k + 1), p(k)};
        // There is no stretch here: the source starts at (p(3), p(2)) and is as large as the
        // destination. The absolute values keep a mirrored destination reading a forward source.
        b.source = Rect{p(3), p(2), p(3) + std::abs(p(k + 1)), p(2) + std::abs(p(k))};
        if (withBitmap) std::tie(b.info, b.bits) = dibAt(r, 22);
    } else if (function == DIBSTRETCHBLT) {
        // Here the pattern form is (0x0B41 >> 8) + 3 = 14 words. With a bitmap, the DIB starts at
        // byte 26, after ten parameter words.
        const std::size_t k = withBitmap ? 6 : 7;  // index of the destination height
        b.dest = {p(k + 3), p(k + 2)};
        b.destSize = {p(k + 1), p(k)};
        // The source width and height come from p(3) and p(2), apart from the destination's, so
        // the two sizes may differ.
        b.source = Rect{p(5), p(4), p(5) + p(3), p(4) + p(2)};
        if (withBitmap) std::tie(b.info, b.bits) = dibAt(r, 26);
    } else if (function == STRETCHDIB) {
        b.dest = {p(10), p(9)};
        b.destSize = {p(8), p(7)};
        b.source = Rect{p(6), p(5), p(6) + p(4), p(5) + p(3)};
        // Only this record counts the source's top from the bottom row.
        b.bottomUpSource = true;
        std::tie(b.info, b.bits) = dibAt(r, 28);
        // A STRETCHDIB whose DIB does not read is dropped. Sending it on would make it a pattern
        // blit, because an empty info is what marks one.
        if (b.info.size() == 0) return;
    } else {  // PATBLT
        // PATBLT carries only a destination; info, bits and source stay empty, so the player
        // receives a pattern blit.
        b.dest = {p(5), p(4)};
        b.destSize = {p(3), p(2)};
    }
    player.blit(b);
}

// The two text records lay out their fields differently: the plain form puts the position after
// the string, the extended form puts it before.
void textOut(GdiPlayer& player, ByteView r, bool extended) {
    if (!extended) {
        const std::size_t count = std::max<int>(0, r.i16(6));
        // The string is padded to whole 16-bit words. Count 5 gives padded 6: bytes 8..12 hold the
        // text, 13 is padding, y is at 14 and x at 16.
        const std::size_t padded = (count + 1) & ~std::size_t{1};
        // The padded string and both coordinate words must fit, or the record is skipped.
        if (!r.has(8, padded + 4)) return;
        const Point ref{param(r, 1 + padded / 2 + 1), param(r, 1 + padded / 2)};
        player.text(ref, player.decodeText(r.sub(8, count)), 0, std::nullopt, {});
        return;
    }
    const Point ref{param(r, 1), param(r, 0)};
    // A negative length is taken as zero, which gives empty text.
    const std::size_t count = std::max<int>(0, r.i16(10));
    const uint16_t options = r.u16(12);
    std::size_t at = 14;
    std::optional<Rect> rect;
    // The rectangle is four signed words at 14..21, in left, top, right, bottom order, and the
    // string then starts at 22 instead of 14.
    if (options & 0x6) {  // ETO_OPAQUE or ETO_CLIPPED: a rectangle follows
        rect = Rect{double(r.i16(14)), double(r.i16(16)), double(r.i16(18)), double(r.i16(20))};
        at = 22;
    }
    // Only the string itself must fit; a record cut short after it still draws, just without
    // advances.
    if (!r.has(at, count)) return;
    const std::string text = player.decodeText(r.sub(at, count));
    // The advances follow the padded string. With a rectangle and 3 characters, the text is at
    // 22..24, byte 25 pads, and dx fills 26..31.
    const std::size_t dxAt = at + ((count + 1) & ~std::size_t{1});
    std::vector<double> dx;
    // Advances are kept only when one is present for every character; a partial array leaves dx
    // empty.
    if (r.has(dxAt, count * 2))
        for (std::size_t i = 0; i < count; ++i) dx.push_back(r.i16(dxAt + 2 * i));
    player.text(ref, text, options, rect, dx);
}

using Kind = RecordKind<GdiPlayer>;

// Reads a polygon count, then one 16-bit point count per polygon, then all points packed after
// those counts. For example, n = 2 with counts 4 and 3 puts seven points at byte 12, split as [0,
// 4) and [4, 7).
void polyPolygon(GdiPlayer& player, ByteView r) {
    const std::size_t n = r.u16(6);
    // The array of counts must fit, or the record is skipped.
    if (!r.has(8, n * 2)) return;
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i) total += r.u16(8 + 2 * i);
    const std::vector<Point> all = points(r, 8 + n * 2, total);
    // A record too short for every point makes points() return empty, and then the whole record is
    // dropped rather than some of its polygons. A total of zero passes and yields n empty
    // polygons.
    if (all.size() != total) return;
    std::vector<std::vector<Point>> polys;
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t c = r.u16(8 + 2 * i);
        polys.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + c));
        at += c;
    }
    player.polyPolygon(polys);
}

// The eight parameters are end y and x, then start y and x, then the box in reversedRect's order
// from parameter 4; the 22-byte minimum covers them all.
template <GdiPlayer::ArcKind K>
void arc(GdiPlayer& player, ByteView r) {
    player.arc(K, reversedRect(r, 4), {param(r, 3), param(r, 2)}, {param(r, 1), param(r, 0)});
}

void createPen(GdiPlayer& player, ByteView r) {
    Pen p;
    p.style = r.u16(6);
    // The width is a signed word at 8; the word at 10 is not read, and the colour starts at 12.
    p.width = r.i16(8);
    p.color = colorRef(r, 12);
    player.createObjectInFreeSlot(p);
}

void createBrush(GdiPlayer& player, ByteView r) {
    Brush b;
    const uint16_t style = r.u16(6);
    b.color = colorRef(r, 8);
    b.hatch = r.u16(12);
    // Style 1 gives no fill and style 2 a hatch; any other style value is played as a solid brush
    // of the record's colour.
    b.kind = style == 1 ? Brush::Kind::Null : style == 2 ? Brush::Kind::Hatch : Brush::Kind::Solid;
    player.createObjectInFreeSlot(b);
}

// The words at 6 and 8 are not read; the packed DIB starts at byte 10.
void createPatternBrush(GdiPlayer& player, ByteView r) {
    Brush b;
    auto [info, bits] = dibAt(r, 10);
    // A DIB that does not read skips decoding. A null pattern from either path gives a mid-grey
    // brush whose kind stays Brush's default, and the slot is still filled.
    b.pattern = info.size() ? player.patternBitmap(info, bits) : nullptr;
    if (b.pattern) {
        b.kind = Brush::Kind::Pattern;
    } else {
        b.color = Color{0.5, 0.5, 0.5, 1};
    }
    player.createObjectInFreeSlot(b);
}

// Fields are read at fixed offsets. The words at 8 and 12 and bytes 20..23 are not read, and the
// 20-byte minimum covers everything up to the character set at 19.
void createFont(GdiPlayer& player, ByteView r) {
    Font f;
    f.height = r.i16(6);
    f.escapement = r.i16(10);
    f.weight = r.i16(14);
    f.italic = r.u8(16);
    f.underline = r.u8(17);
    f.strikeout = r.u8(18);
    f.charset = r.u8(19);
    std::string face;
    // The face name runs from byte 24 to the first NUL, 32 bytes or the record's end, whichever
    // comes first; an empty or non-UTF-8 name leaves Font's default face.
    for (std::size_t i = 24; i < std::min<std::size_t>(r.size(), 24 + 32) && r.u8(i); ++i)
        face.push_back(static_cast<char>(r.u8(i)));
    // Face names are in the system's code page; nearly always ASCII.
    if (!face.empty() && g_utf8_validate(face.data(), static_cast<gssize>(face.size()), nullptr)) f.face = face;
    // Every created object takes the lowest free slot, so later SELECTOBJECT and DELETEOBJECT
    // handles line up with the file's numbering.
    player.createObjectInFreeSlot(f);
}

// The table holds plain function pointers, so the function number is bound as a template argument,
// giving one handler per blit record type.
template <uint16_t Function>
void blitRecord(GdiPlayer& player, ByteView r) { blit(player, r, Function); }

// Palettes, pattern brushes of device bitmaps and regions hold a slot and draw nothing.
void placeholder(GdiPlayer& player, ByteView) { player.createObjectInFreeSlot(std::monostate{}); }

// Sizes are of the fields each handler reads, the 6-byte record header included.
// Escapes, palettes and the rest draw nothing.
constexpr std::array kWmfRecords = {
    Kind{SAVEDC, 6, [](GdiPlayer& p, ByteView) { p.save(); }},
    Kind{CREATEPALETTE, 6, placeholder},
    Kind{SETBKMODE, 8, [](GdiPlayer& p, ByteView r) { p.setBkMode(r.u16(6)); }},
    Kind{SETMAPMODE, 8, [](GdiPlayer& p, ByteView r) { p.setMapMode(r.u16(6)); }},
    Kind{SETROP2, 8, [](GdiPlayer& p, ByteView r) { p.setRop2(r.u16(6)); }},
    Kind{SETPOLYFILLMODE, 8, [](GdiPlayer& p, ByteView r) { p.setPolyFillMode(r.u16(6)); }},
    Kind{RESTOREDC, 8, [](GdiPlayer& p, ByteView r) { p.restore(r.i16(6)); }},
    // We keep no region shapes: no clip.
    Kind{SELECTCLIPREGION, 6, [](GdiPlayer& p, ByteView) { p.selectClipRegion(5, {}); }},
    Kind{SELECTOBJECT, 8, [](GdiPlayer& p, ByteView r) { p.selectObject(r.u16(6)); }},
    Kind{SETTEXTALIGN, 8, [](GdiPlayer& p, ByteView r) { p.setTextAlign(r.u16(6)); }},
    Kind{DIBCREATEPATTERNBRUSH, 10, createPatternBrush},
    Kind{DELETEOBJECT, 8, [](GdiPlayer& p, ByteView r) { p.deleteObject(r.u16(6)); }},
    Kind{CREATEPATTERNBRUSH, 6, placeholder},
    Kind{SETBKCOLOR, 10, [](GdiPlayer& p, ByteView r) { p.setBkColor(colorRef(r, 6)); }},
    Kind{SETTEXTCOLOR, 10, [](GdiPlayer& p, ByteView r) { p.setTextColor(colorRef(r, 6)); }},
    Kind{SETWINDOWORG, 10, [](GdiPlayer& p, ByteView r) { p.setWindowOrg({param(r, 1), param(r, 0)}); }},
    Kind{SETWINDOWEXT, 10, [](GdiPlayer& p, ByteView r) { p.setWindowExt({param(r, 1), param(r, 0)}); }},
    Kind{SETVIEWPORTORG, 10, [](GdiPlayer& p, ByteView r) { p.setViewportOrg({param(r, 1), param(r, 0)}); }},
    Kind{SETVIEWPORTEXT, 10, [](GdiPlayer& p, ByteView r) { p.setViewportExt({param(r, 1), param(r, 0)}); }},
    Kind{OFFSETWINDOWORG, 10, [](GdiPlayer& p, ByteView r) { p.offsetWindowOrg({param(r, 1), param(r, 0)}); }},
    Kind{LINETO, 10, [](GdiPlayer& p, ByteView r) { p.lineTo({param(r, 1), param(r, 0)}); }},
    Kind{MOVETO, 10, [](GdiPlayer& p, ByteView r) { p.moveTo({param(r, 1), param(r, 0)}); }},
    Kind{CREATEPENINDIRECT, 16, createPen},
    Kind{CREATEFONTINDIRECT, 20, createFont},
    Kind{CREATEBRUSHINDIRECT, 14, createBrush},
    Kind{POLYGON, 8, [](GdiPlayer& p, ByteView r) { p.polygon(points(r, 8, std::max<int>(0, r.i16(6)))); }},
    Kind{POLYLINE, 8, [](GdiPlayer& p, ByteView r) { p.polyline(points(r, 8, std::max<int>(0, r.i16(6)))); }},
    Kind{SCALEWINDOWEXT, 14,
         [](GdiPlayer& p, ByteView r) { p.scaleWindowExt(param(r, 3), param(r, 2), param(r, 1), param(r, 0)); }},
    Kind{EXCLUDECLIPRECT, 14, [](GdiPlayer& p, ByteView r) { p.excludeClipRect(reversedRect(r, 0)); }},
    Kind{INTERSECTCLIPRECT, 14, [](GdiPlayer& p, ByteView r) { p.intersectClipRect(reversedRect(r, 0)); }},
    Kind{ELLIPSE, 14, [](GdiPlayer& p, ByteView r) { p.ellipse(reversedRect(r, 0)); }},
    Kind{RECTANGLE, 14, [](GdiPlayer& p, ByteView r) { p.rectangle(reversedRect(r, 0)); }},
    Kind{TEXTOUT, 8, [](GdiPlayer& p, ByteView r) { textOut(p, r, false); }},
    Kind{POLYPOLYGON, 8, polyPolygon},
    Kind{ROUNDRECT, 18, [](GdiPlayer& p, ByteView r) { p.roundRect(reversedRect(r, 2), param(r, 1), param(r, 0)); }},
    Kind{PATBLT, 18, blitRecord<PATBLT>},
    Kind{CREATEREGION, 6, placeholder},
    Kind{ARC, 22, arc<GdiPlayer::ArcKind::Arc>},
    Kind{PIE, 22, arc<GdiPlayer::ArcKind::Pie>},
    Kind{CHORD, 22, arc<GdiPlayer::ArcKind::Chord>},
    Kind{DIBBITBLT, 22, blitRecord<DIBBITBLT>},
    Kind{EXTTEXTOUT, 14, [](GdiPlayer& p, ByteView r) { textOut(p, r, true); }},
    Kind{DIBSTRETCHBLT, 26, blitRecord<DIBSTRETCHBLT>},
    Kind{STRETCHDIB, 28, blitRecord<STRETCHDIB>},
};
// playRecord's binary search relies on this check: an entry out of order, or a duplicate type,
// fails the build instead of leaving a record type unreachable.
static_assert(sortedByType(kWmfRecords));

} // namespace

// Plays a WMF in two passes. A scan for the first window origin and extent fixes the frame and its
// scale to width by height. Then every record goes through the table in order, until EOF or a
// record whose size does not fit.
bool playWmf(Device& device, ByteView d, double width, double height, PictureCache& pictures) {
    std::size_t at = 0;
    std::optional<Rect> bounds;
    // With a placeable header, the bounds are four signed words at 6..13, read as left, top,
    // right, bottom, and the standard header begins at byte 22.
    if (d.u32(0) == 0x9AC6CDD7u) {  // the placeable header: bounds in logical units
        bounds = Rect{double(d.i16(6)), double(d.i16(8)), double(d.i16(10)), double(d.i16(12))};
        at = 22;
    }
    const uint16_t type = d.u16(at), headerWords = d.u16(at + 2);
    // Only types 1 and 2 with a nine-word header are accepted, and all 18 header bytes must be
    // present.
    if ((type != 1 && type != 2) || headerWords != 9 || !d.has(at, 18)) return false;
    // The header's object count sizes the table that handle numbers index.
    const uint16_t objects = d.u16(at + 10);
    at += 18;
    const std::size_t first = at;

    // The picture's frame: the window the file sets first, else the placeable bounds.
    std::optional<Point> org, ext;
    // The scan stops as soon as both an origin and an extent are found, so the first of each wins
    // even when later records change them.
    for (std::size_t p = first; d.has(p, 6) && !(org && ext);) {
        const uint64_t words = d.u32(p);
        const uint16_t function = d.u16(p + 4);
        // A record is at least its three header words; a smaller size could not advance p, and one
        // running past the data ends the loop. The size is held in 64 bits, so words * 2 cannot
        // overflow.
        if (words < 3 || !d.has(p, words * 2) || function == EOF_) break;
        const ByteView r = d.sub(p, words * 2);
        if (function == SETWINDOWORG && !org) org = Point{param(r, 1), param(r, 0)};
        if (function == SETWINDOWEXT && !ext) ext = Point{param(r, 1), param(r, 0)};
        p += words * 2;
    }
    DeviceMapping mapping;
    mapping.windowAlwaysMaps = true;
    Rect frame;
    // The viewport is set to the window itself, so device units equal the window's logical units
    // and toUser alone scales them. A zero extent would make that scale divide by zero.
    if (ext && ext->x != 0 && ext->y != 0) {
        const Point o = org.value_or(Point{});
        frame = Rect{o.x, o.y, o.x + ext->x, o.y + ext->y};
        mapping.viewportOrg = o;
        mapping.viewportExt = *ext;
    } else if (bounds && bounds->right != bounds->left && bounds->bottom != bounds->top) {
        frame = *bounds;
    } else {
        // When neither source gives an area, the file is refused.
        return false;
    }
    // Window origin (0, 0), extent (1000, 500) and a 200 by 100 picture give sx = sy = 0.2, so
    // (500, 250) lands at (100, 50). A negative extent gives a negative scale, which flips the
    // picture back into the frame.
    const double sx = width / (frame.right - frame.left), sy = height / (frame.bottom - frame.top);
    cairo_matrix_init(&mapping.toUser, sx, 0, 0, sy, -frame.left * sx, -frame.top * sy);
    mapping.width = width;
    mapping.height = height;

    GdiPlayer player(device, pictures, mapping);
    player.setObjectSlots(objects);
    std::size_t index = 0;
    // index counts every record reached, whether played or skipped, so startRecord's limit covers
    // unknown record types too.
    for (std::size_t p = first; d.has(p, 6); ++index) {
        const uint64_t words = d.u32(p);
        const uint16_t function = d.u16(p + 4);
        if (words < 3 || !d.has(p, words * 2) || function == EOF_) break;
        player.startRecord(index, function);
        // Unknown types and records shorter than their fields are passed over here without
        // stopping the loop.
        playRecord(kWmfRecords, player, function, d.sub(p, words * 2));
        p += words * 2;
    }
    // A loop stopped by a malformed record still finishes and returns true, keeping whatever was
    // drawn before it.
    player.finish();
    return true;
}

} // namespace vz::engine::render::metafile
