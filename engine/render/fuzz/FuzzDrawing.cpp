// libFuzzer target: open and print whatever bytes come, as a drawing (first
// byte even) or a stencil (odd). Only DrawingError may come out.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/Drawing.h"

namespace {

// The PDF's bytes go nowhere: only the drawing's way there is fuzzed.
class NullSink final : public vz::engine::PdfSink {
public:
    bool write(const unsigned char*, std::size_t) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = "/tmp/vz-fuzz-" + std::to_string(::getpid());
    const bool stencil = size > 0 && (data[0] & 1);
    const std::string path = base + (stencil ? ".vss" : ".vsd");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    try {
        auto drawing = vz::engine::Drawing::open(path);
        NullSink sink;
        drawing->printToPdf(sink);
    } catch (const vz::engine::DrawingError&) {
    }
    ::unlink(path.c_str());
    return 0;
}
