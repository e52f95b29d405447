// Times, in this process, libvisio's parse alone and our whole open-and-print
// for each file given; prints one tab-separated line per file:
//   file  parse_ms  render_ms  pages  status  parse_cpu_ms  render_cpu_ms
// The first two by the clock, the last two in processor time, which a
// shared machine's load disturbs less; each the median of the runs.
#include <libvisio/libvisio.h>
#include <librevenge-stream/librevenge-stream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/render/Container.h"
#include "engine/Drawing.h"
#include "engine/render/PdfFile.h"
#include "engine/render/Recorder.h"
#include "rules/DrawingFiles.h"

namespace {

// Receives libvisio's calls and keeps nothing: the parse's own cost.
class NullTarget : public vz::engine::render::Recorder {
public:
    void startPage(const librevenge::RVNGPropertyList&) override {}
};

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--runs") {
        runs = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    char tmpl[] = "/tmp/vz-bench-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    for (int i = first; i < argc; ++i) {
        const std::string path = argv[i];
        const bool stencil = vz::rules::isStencilExtension(vz::rules::extensionOf(path));
        std::vector<double> parse, render, parseCpu, renderCpu;
        int pages = 0;
        std::string status = "ok";
        for (int r = 0; r < runs; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            double c0 = cpuMs();
            {
                librevenge::RVNGFileStream in(path.c_str());
                NullTarget target;
                if (libvisio::VisioDocument::isSupported(&in)) {
                    in.seek(0, librevenge::RVNG_SEEK_SET);
                    if (stencil) libvisio::VisioDocument::parseStencils(&in, &target);
                    else libvisio::VisioDocument::parse(&in, &target);
                }
            }
            parse.push_back(msSince(t0));
            parseCpu.push_back(cpuMs() - c0);
            t0 = std::chrono::steady_clock::now();
            c0 = cpuMs();
            try {
                auto d = vz::engine::Drawing::open(path);
                pages = d->pageCount();
                vz::engine::printPdfFile(*d, tmpl);
            } catch (const vz::engine::DrawingError& e) {
                status = "error";
            }
            render.push_back(msSince(t0));
            renderCpu.push_back(cpuMs() - c0);
            if (parse.back() + render.back() > 2000) break;  // slow files once only
        }
        std::printf("%s\t%.2f\t%.2f\t%d\t%s\t%.2f\t%.2f\n", path.c_str(), median(parse), median(render), pages,
                    status.c_str(), median(parseCpu), median(renderCpu));
        std::fflush(stdout);
    }
    unlink(tmpl);
    return 0;
}
