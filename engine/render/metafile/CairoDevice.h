#pragma once
// The GDI player's drawing onto cairo and pango: paths with GDI's pens and
// brushes, the clip kept in device space inside the picture's frame, text
// laid out by pango at the file's advances, and images painted at print
// resolution.
#include <cairo.h>

#include <memory>

#include "engine/render/ImageDecoding.h"
#include "engine/render/metafile/Device.h"

typedef struct _PangoContext PangoContext;

namespace vz::engine::render::metafile {

class CairoDevice final : public Device {
public:
    // Draws onto `cr` in its user space as it is now; images larger than
    // print needs are reduced through `pictures`.
    CairoDevice(cairo_t* cr, PictureCache& pictures);
    // Restores cr's state when the play ended early (an exception).
    ~CairoDevice() override;
    CairoDevice(const CairoDevice&) = delete;
    CairoDevice& operator=(const CairoDevice&) = delete;

    void begin(const cairo_matrix_t& toFrame, double width, double height) override;
    void setClip(const Clip& clip) override;
    void drawPath(const Path& path, const std::optional<FillStyle>& fill,
                  const std::optional<StrokeStyle>& stroke) override;
    double drawText(const TextRun& run) override;
    void drawImage(cairo_surface_t* image, const Placement& where, const std::optional<PictureKey>& key) override;
    cairo_matrix_t deviceToPage() const override;
    void end() override;

private:
    struct PangoRelease {
        void operator()(PangoContext* p) const;
    };

    // Points of the page per device unit.
    double deviceScale() const;
    // Device units onto cairo's device space, for what is drawn in device units.
    void useDeviceUnits();
    void setStroke(const StrokeStyle& stroke);
    void setFillSource(const FillStyle& fill);
    PangoContext* pango();

    cairo_t* cr_;
    PictureCache& pictures_;
    cairo_matrix_t userMatrix_;  // cr's matrix when play began
    cairo_matrix_t toUser_;      // device units to the picture's user space
    double width_ = 0, height_ = 0;
    bool begun_ = false;
    std::unique_ptr<PangoContext, PangoRelease> pango_;
};

} // namespace vz::engine::render::metafile
