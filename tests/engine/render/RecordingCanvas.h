#pragma once
// A canvas that keeps what it is asked to draw, for checks on the decoding.
#include <string>
#include <vector>

#include "engine/render/Scene.h"

namespace vz::engine::render::testing {

struct RecordingCanvas : Canvas {
    std::vector<PageInfo> pages;
    std::vector<Shape> shapes;
    std::vector<Image> images;
    std::vector<TextBox> texts;
    int ended = 0;

    void beginPage(const PageInfo& p) override { pages.push_back(p); }
    void endPage() override { ++ended; }
    void drawShape(const Shape& s) override { shapes.push_back(s); }
    void drawImage(const Image& i) override { images.push_back(i); }
    void drawText(const TextBox& t) override { texts.push_back(t); }
};

} // namespace vz::engine::render::testing
