#pragma once
// Records as the engine does, but keeps each path's segments as libvisio
// gave them (svg:d) instead of decoded: for tests of libvisio's own calls.
#include <librevenge/librevenge.h>

#include <string>

#include "engine/render/Recorder.h"

namespace vz::engine::render::testing {

class RawPathRecorder : public Recorder {
public:
    void startPage(const librevenge::RVNGPropertyList& p) override {
        Recorder::startPage(p);
        inPage_ = true;
    }
    void endPage() override {
        Recorder::endPage();
        inPage_ = false;
    }
    void drawPath(const librevenge::RVNGPropertyList& p) override { keep(p); }
    void drawConnector(const librevenge::RVNGPropertyList& p) override { keep(p); }

private:
    void keep(const librevenge::RVNGPropertyList& p) {
        if (inPage_ && !recording().pages.empty()) recording().pages.back().calls.emplace_back(Call::DrawPath, p, std::string());
    }
    bool inPage_ = false;
};

} // namespace vz::engine::render::testing
