#pragma once
// The graphics device context that EMF and WMF records drive: objects
// (pens, brushes, fonts), the logical-to-device mapping, paths, clipping,
// the current position, text in its font's character set, and bitmaps
// whose raster operations at one place are combined into one image with
// transparency. What it draws goes to a Device, resolved to device units.
// The record readers (Emf.cpp, Wmf.cpp) decode bytes into these calls;
// everything here is in logical units unless it says device.
#include <cairo.h>

#include <array>
#include <memory>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <variant>
#include <vector>

#include "engine/render/ImageDecoding.h"
#include "engine/render/Scene.h"
#include "engine/render/metafile/ByteView.h"
#include "engine/render/metafile/Device.h"
#include "engine/render/metafile/Dib.h"

namespace vz::engine::render::metafile {

// What an object slot holds; monostate for palettes and regions, which draw nothing.
using GdiObject = std::variant<std::monostate, Pen, Brush, Font>;

// Where device units land in the picture's user space.
struct DeviceMapping {
    cairo_matrix_t toUser;       // device units to the picture's user space
    double width = 0, height = 0;  // the picture's frame in user space, clipped to
    double pixelsPerMmX = 96 / 25.4, pixelsPerMmY = 96 / 25.4;  // the reference device
    // WMF: the window maps onto the frame whatever the map mode says, as
    // programs that play a WMF into a rectangle set it up.
    bool windowAlwaysMaps = false;
    Point viewportOrg, viewportExt{1, 1};
};

class GdiPlayer {
public:
    // Starts the device on the mapping's frame.
    GdiPlayer(Device& device, PictureCache& pictures, const DeviceMapping& mapping);
    ~GdiPlayer();
    GdiPlayer(const GdiPlayer&) = delete;
    GdiPlayer& operator=(const GdiPlayer&) = delete;

    // Object table: the records' handle numbers index it. More than
    // kMaxObjectSlots objects, or saved states than kMaxSavedStates, throw
    // ImageTooLarge.
    void setObjectSlots(std::size_t count);
    void createObject(std::size_t slot, GdiObject object);
    // WMF places new objects in the lowest free slot.
    void createObjectInFreeSlot(GdiObject object);
    void selectObject(std::size_t slot);
    void selectStockObject(uint32_t stock);
    void deleteObject(std::size_t slot);

    void save();
    void restore(int which);  // negative: relative to the current level; positive: absolute

    // Mapping.
    void setMapMode(uint32_t mode);
    void setWindowOrg(Point p);
    void setWindowExt(Point p);
    void setViewportOrg(Point p);
    void setViewportExt(Point p);
    void offsetWindowOrg(Point d);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void setWorldTransform(const cairo_matrix_t& m);
    void modifyWorldTransform(const cairo_matrix_t& m, uint32_t mode);

    // Modes and colours.
    void setTextColor(Color c) { dc_.textColor = c; }
    void setBkColor(Color c) { dc_.bkColor = c; }
    void setBkMode(uint32_t mode) { dc_.bkOpaque = mode == 2; }
    void setPolyFillMode(uint32_t mode) { dc_.evenOdd = mode != 2; }
    void setTextAlign(uint32_t align) { dc_.textAlign = align; }
    void setRop2(uint32_t rop2) { dc_.rop2 = rop2; }
    void setMiterLimit(double limit) { dc_.miterLimit = limit; }
    void setArcDirection(uint32_t dir) { dc_.clockwiseArcs = dir == 2; }

    // Drawing (into the path while one is open).
    void moveTo(Point p);
    void lineTo(Point p);
    void polygon(const std::vector<Point>& points);
    void polyline(const std::vector<Point>& points);
    void polyPolygon(const std::vector<std::vector<Point>>& polygons);
    void polyPolyline(const std::vector<std::vector<Point>>& lines);
    void polyBezier(const std::vector<Point>& points);    // start point, then three per curve
    void polyBezierTo(const std::vector<Point>& points);  // three per curve from the current position
    void polylineTo(const std::vector<Point>& points);
    void rectangle(const Rect& r);
    void roundRect(const Rect& r, double cornerWidth, double cornerHeight);
    void ellipse(const Rect& r);
    enum class ArcKind { Arc, Chord, Pie, ArcTo };
    void arc(ArcKind kind, const Rect& box, Point start, Point end);

    // Paths.
    void beginPath();
    void endPath();
    void abortPath();
    void closeFigure();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void selectClipPath(uint32_t mode);

    // Clipping.
    void intersectClipRect(const Rect& r);
    void excludeClipRect(const Rect& r);
    // A region in device units combined by `mode` (RGN_AND .. RGN_COPY);
    // no rectangles with RGN_COPY lifts the clip.
    void selectClipRegion(uint32_t mode, const std::vector<Rect>& deviceRects);

    // Text in UTF-8 at `ref` (or the current position under TA_UPDATECP).
    // `dx` gives the advance of each character in logical units when present.
    void text(Point ref, const std::string& utf8, uint32_t options, const std::optional<Rect>& rect,
              const std::vector<double>& dx);
    // Bytes in the selected font's character set as UTF-8.
    std::string decodeText(ByteView bytes) const;

    // A bitmap stretched from `source` (pixels, top row first) onto the
    // logical rectangle at (x, y) of size (cx, cy); negative sizes mirror.
    // Decoded at the size it prints at when that is markedly smaller.
    struct Blit {
        Point dest, destSize;
        ByteView info, bits;   // a DIB; empty for a pattern blit
        Rect source;           // in the bitmap's pixels, top row first
        bool bottomUpSource = false;  // source.top counts from the bottom row (StretchDIBits)
        uint32_t rop = 0xCC0020;
    };
    void blit(const Blit& b);

    // The picture that the blits from here on stand in for (EMF+ keeps it
    // beside GDI's copy, with its transparency intact): they are painted
    // from it, `source` being the part of it they show. Null: their own pixels.
    // `key` names the picture in the player's PictureCache.
    void setSubstitute(ImageSurface picture, const PictureKey& key, const Rect& source);

    // A pattern brush's bitmap, decoded through the picture cache and its
    // pixel budget; null when it does not decode.
    std::shared_ptr<cairo_surface_t> patternBitmap(ByteView info, ByteView bits);

    // Draws what is still pending and ends the device; the player must not
    // be used afterwards.
    void finish();

    // Tells the device which record the calls that follow come from.
    // Throws ImageTooLarge past the drawing's kMaxPlayedRecords (PictureCache::play).
    void startRecord(std::size_t index, uint32_t type);

    // The device position of a logical point, for the readers' frames.
    Point toDevice(Point p) const;

private:
    struct DcState {
        Pen pen;
        Brush brush;
        Font font;
        Color textColor, bkColor{1, 1, 1, 1};
        bool bkOpaque = true;
        bool evenOdd = true;
        uint32_t textAlign = 0;
        uint32_t rop2 = 13;
        double miterLimit = 10;
        bool clockwiseArcs = false;
        uint32_t mapMode = 1;
        Point windowOrg, windowExt{1, 1}, viewportOrg, viewportExt{1, 1};
        cairo_matrix_t world;
        Clip clip;  // device units; shared steps: saved states copy it
        Point position;  // current position, logical
    };
    struct PendingBlit {
        ImageSurface surface;
        std::array<Point, 3> corners;  // device: top left, top right, bottom left of the destination
        Rect source;
        uint32_t rop = 0;
        uint32_t pattern = 0;
        PictureKey key;
    };

    cairo_matrix_t logicalToDevice() const;
    void addFigure(const std::vector<Point>& points, bool close, bool continueFigure = false);
    void polygonOrFigure(const std::vector<Point>& corners);
    void closedShape(const Path& logical);
    void combineClip(ClipStep step, uint32_t mode);
    // Curves of three points each from points[from] on, starting at
    // points[from - 1] (or the current position when from is 0).
    void addCurves(Path& path, const std::vector<Point>& points, std::size_t from, bool startFigure) const;
    Path shapePath(const std::vector<std::vector<Point>>& figures, bool close) const;
    void draw(const Path& devicePath, bool fill, bool stroke);
    // Hands the device the clip when it changed since it last had it.
    void syncClip();
    StrokeStyle stroke() const;
    bool penVisible() const;
    FillStyle fill() const;
    void flushBlits();
    void paintBlit(cairo_surface_t* surface, const std::array<Point, 3>& corners, const Rect& source,
                   const std::optional<PictureKey>& key = std::nullopt);
    void clipChanged() { ++clipVersion_; }

    Device& device_;
    bool finished_ = false;
    PictureCache& pictures_;
    DeviceMapping mapping_;
    DcState dc_;
    std::vector<DcState> saved_;
    std::vector<GdiObject> objects_;
    std::vector<bool> usedSlots_;  // WMF: which slots hold an object
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> freedSlots_;  // WMF: below usedSlots_.size()
    bool inPath_ = false;
    Path path_;               // device units
    bool figureOpen_ = false;
    Path pathDone_;           // the closed path bracket, device units
    std::vector<PendingBlit> pending_;
    ImageSurface substitute_;
    PictureKey substituteKey_;
    Rect substituteSource_;
    int clipVersion_ = 0, appliedClip_ = 0;
};

} // namespace vz::engine::render::metafile
