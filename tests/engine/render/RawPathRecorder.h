#pragma once
// Records as the engine does, but keeps each path's segments as libvisio
// gave them (svg:d) instead of decoded: for tests of libvisio's own calls.
#include <librevenge/librevenge.h>

#include <string>

#include "engine/render/Recorder.h"

namespace vz::engine::render::testing {

class RawPathRecorder : public Recorder {
public:
    void drawPath(const librevenge::RVNGPropertyList& p) override { keep(p); }
    void drawConnector(const librevenge::RVNGPropertyList& p) override { keep(p); }

private:
    void keep(const librevenge::RVNGPropertyList& p) {
        if (inPage()) recording().pages.back().calls.emplace_back(Call::DrawPath, p, std::string());
    }
};

} // namespace vz::engine::render::testing
