#pragma once
// The canvas that prints: cairo vector output for shapes, pango text laid out
// by TextLayout, bitmaps decoded by ImageDecoding and metafiles played by
// metafile/, each picture decoded once per drawing.
#include <cairo.h>

#include <map>
#include <utility>

#include "engine/render/ImageDecoding.h"
#include "engine/render/Scene.h"

typedef struct _PangoContext PangoContext;

namespace vz::engine::render {

class CairoCanvas : public Canvas {
public:
    // Draws onto a PDF surface; pages are sized as they begin and bookmarked by name.
    // Any other surface is drawn on as it is.
    explicit CairoCanvas(cairo_surface_t* pdfSurface);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    void beginPage(const PageInfo& page) override;
    void endPage() override;
    void drawShape(const Shape& shape) override;
    void drawImage(const Image& image) override;
    void drawText(const TextBox& text) override;

    // Characters drawn so far that no installed font has: each is drawn as
    // a box with its code in it, and is lost to text extraction.
    int missingGlyphs() const { return missingGlyphs_; }
    // Handwriting (ink) objects met so far: their strokes are not decoded, so
    // they are left out rather than drawn as a picture that failed.
    int inkObjects() const { return inkObjects_; }
    // Pictures met so far whose bytes could not be drawn (damaged, cut
    // short, of a kind not read): each is shown as a crossed frame.
    int damagedPictures() const { return damagedPictures_; }

private:
    void setSource(const Fill& fill);
    void strokeParams(const Stroke& s);
    void hatch(const Fill& fill);
    void frame(const Image& image);
    PictureKey keyOf(const PictureBytes& bytes, uint64_t salt);

    cairo_surface_t* surface_;
    cairo_t* cr_;
    PangoContext* pango_;
    int pageNumber_ = 0;
    int missingGlyphs_ = 0;
    int inkObjects_ = 0;
    int damagedPictures_ = 0;
    PictureCache pictures_;
    // Each picture's key, by its bytes (held, so that no other bytes come to
    // the same address meanwhile).
    std::map<const std::vector<unsigned char>*, std::pair<PictureBytes, PictureKey>> keys_;
};

} // namespace vz::engine::render
