// The worker's cost beyond rendering: for each file given, in one warm
// process, the in-process open-and-print and the same work handed to a warm
// worker (engine/worker/Worker.h) as the batch command hands it, each the
// median of a few runs taken in turns, so both meet the same machine. A
// worker is replaced after a drawing that was not written, as the batch
// command does. One tab-separated line per file:
//   file  inproc_ms  worker_ms  status
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Drawing.h"
#include "engine/render/PdfFile.h"
#include "engine/worker/Worker.h"
#include "engine/worker/WarmUp.h"

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = vz::engine::DrawingOutcome;
using vz::engine::worker::Worker;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string inProcess(const std::string& input, const std::string& output) {
    try {
        vz::engine::printPdfFile(*vz::engine::Drawing::open(input), output);
        return "ok";
    } catch (const vz::engine::DrawingError& e) {
        return std::string(vz::contract::infoOf(e.kind()).name);
    }
}

std::string inWorker(std::unique_ptr<Worker>& worker, const std::string& input, const std::string& output) {
    if (!worker || !worker->idle()) worker = std::make_unique<Worker>(vz::engine::worker::Limits{});
    worker->start(input, output);
    std::optional<Outcome> o;
    while (!(o = worker->check())) {
        pollfd fds[3] = {{worker->endFd(), POLLIN, 0}, {worker->reportFd(), POLLIN, 0}, {worker->talkFd(), POLLIN, 0}};
        ::poll(fds, 3, worker->endFd() >= 0 ? 1000 : 1);
    }
    if (o->status != Outcome::Status::Written) worker.reset();
    return o->status == Outcome::Status::Written ? "ok" : o->kind ? std::string(vz::contract::infoOf(*o->kind).name) : "not-done";
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3, first = 1;
    if (argc > 2 && std::string(argv[1]) == "--runs") {
        runs = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    char folder[] = "/tmp/vz-worker-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string output = std::string(folder) + "/out.pdf";
    vz::engine::worker::warmUp();
    std::unique_ptr<Worker> worker;
    for (int i = first; i < argc; ++i) {
        const std::string input = argv[i];
        std::vector<double> inProcessMs, workerMs;
        std::string status;
        for (int r = 0; r < runs; ++r) {
            auto t0 = Clock::now();
            status = inProcess(input, output);
            inProcessMs.push_back(msSince(t0));
            t0 = Clock::now();
            const std::string forked = inWorker(worker, input, output);
            workerMs.push_back(msSince(t0));
            if (forked != status) status += "/" + forked;
            if (inProcessMs.back() + workerMs.back() > 4000) break;  // slow files once only
        }
        std::printf("%s\t%.2f\t%.2f\t%s\n", input.c_str(), median(inProcessMs), median(workerMs), status.c_str());
        std::fflush(stdout);
    }
    ::unlink(output.c_str());
    ::rmdir(folder);
}
