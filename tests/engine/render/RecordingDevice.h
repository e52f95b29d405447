#pragma once
// A metafile device that keeps what the player asks it to draw, each call
// with the record it came from, for checks on the player's state.
#include <cairo.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/render/metafile/Device.h"

namespace vz::engine::render::testing {

struct RecordingDevice : metafile::Device {
    struct Call {
        enum Kind { Path, Text, Image } kind = Path;
        std::size_t record = 0;     // its index in the file
        uint32_t recordType = 0;
        render::Path path;          // Path
        std::optional<metafile::FillStyle> fill;
        std::optional<metafile::StrokeStyle> stroke;
        metafile::TextRun text;     // Text
        metafile::Placement where;  // Image
        int imageWidth = 0, imageHeight = 0;
        bool imageHasAlpha = false;
        metafile::Clip clip;        // the clip it is drawn under
    };
    std::vector<Call> calls;
    cairo_matrix_t toFrame{};
    double width = 0, height = 0;
    int begun = 0, ended = 0;
    double textAdvance = 10;  // device units each text run advances
    cairo_matrix_t toPage{1, 0, 0, 1, 0, 0};  // a point a device unit

    void begin(const cairo_matrix_t& m, double w, double h) override {
        toFrame = m;
        width = w;
        height = h;
        ++begun;
    }
    void startRecord(std::size_t index, uint32_t type) override {
        record_ = index;
        type_ = type;
    }
    void setClip(const metafile::Clip& c) override { clip_ = c; }
    void drawPath(const render::Path& p, const std::optional<metafile::FillStyle>& f,
                  const std::optional<metafile::StrokeStyle>& s) override {
        Call& c = add(Call::Path);
        c.path = p;
        c.fill = f;
        c.stroke = s;
    }
    double drawText(const metafile::TextRun& run) override {
        add(Call::Text).text = run;
        return run.utf8.empty() ? 0 : textAdvance;
    }
    void drawImage(cairo_surface_t* image, const metafile::Placement& where,
                   const std::optional<PictureKey>&) override {
        Call& c = add(Call::Image);
        c.where = where;
        c.imageWidth = cairo_image_surface_get_width(image);
        c.imageHeight = cairo_image_surface_get_height(image);
        c.imageHasAlpha = cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32;
    }
    cairo_matrix_t deviceToPage() const override { return toPage; }
    void end() override { ++ended; }

    // The calls of one kind.
    std::vector<Call> of(Call::Kind kind) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }

private:
    Call& add(Call::Kind kind) {
        Call c;
        c.kind = kind;
        c.record = record_;
        c.recordType = type_;
        c.clip = clip_;
        calls.push_back(std::move(c));
        return calls.back();
    }
    std::size_t record_ = 0;
    uint32_t type_ = 0;
    metafile::Clip clip_;
};

} // namespace vz::engine::render::testing
