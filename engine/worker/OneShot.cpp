// vellumizer-engine --render [--timeout SECONDS] INPUT OUTPUT.pdf: one drawing
// to one PDF, rendered in a supervised worker (engine/worker/Worker.h) as the
// batch command renders it, so a crash, a runaway allocation or a hang inside
// the parser ends with the same named failure and status as any other.
#include <poll.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/EngineMain.h"
#include "engine/Limits.h"
#include "engine/worker/Worker.h"
#include "platform/EngineContract.h"
#include "platform/posix/Printable.h"

namespace vz::engine {
namespace {

using Clock = std::chrono::steady_clock;

// One line, whatever the paths in it hold: no control character reaches
// the terminal (an escape sequence in a file name would move the cursor or
// retitle the window), each is shown as an escape instead.
std::string lineFor(const std::string& message) {
    return "vellumizer-engine: " + platform::posix::printable(message) + "\n";
}

int statusOf(const DrawingOutcome& outcome) {
    if (outcome.kind) return contract::infoOf(*outcome.kind).exitStatus;
    return outcome.status == DrawingOutcome::Status::Written ? contract::exitcode::Ok : contract::exitcode::Stopped;
}

DrawingOutcome superviseOne(const std::string& input, const std::string& output, std::chrono::seconds limit) {
    worker::Worker worker({std::chrono::duration_cast<std::chrono::milliseconds>(limit), 0});
    worker.start(input, output);
    for (;;) {
        if (std::optional<DrawingOutcome> outcome = worker.check()) return *outcome;
        const auto now = Clock::now();
        if (now >= worker.deadline()) {
            worker.stop(worker::Worker::Stop::TimeLimit);
            continue;
        }
        std::vector<pollfd> fds;
        for (int fd : {worker.endFd(), worker.reportFd(), worker.talkFd()})
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        // Without a pidfd the end is only seen by asking: short slices then.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(worker.deadline() - now);
        if (worker.endFd() < 0) wait = std::min(wait, std::chrono::milliseconds(5));
        ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(wait.count(), 60'000)));
    }
}

} // namespace

int runOneShot(int argc, char** argv) {
    CLI::App cli("Prints one Visio drawing to a PDF file.", "vellumizer-engine --render");
    std::string input, output;
    long long seconds = DefaultTimeLimit.count();
    cli.add_option("--timeout", seconds, "Seconds the drawing may take, parse and print; then it is stopped")
        ->check(CLI::Range(1LL, 7LL * 24 * 3600));
    cli.add_option("INPUT", input, "The drawing")->required();
    cli.add_option("OUTPUT", output, "The PDF file to write")->required();
    try {
        // CLI11 takes the arguments last first; argv[1] is the mode.
        std::vector<std::string> args(argv + 2, argv + argc);
        std::reverse(args.begin(), args.end());
        cli.parse(args);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            std::fputs(cli.help().c_str(), stdout);
            return contract::exitcode::Ok;
        }
        std::fputs(lineFor(e.what()).c_str(), stderr);
        std::fputs("usage: vellumizer-engine --render [--timeout SECONDS] INPUT OUTPUT.pdf\n", stderr);
        return contract::exitcode::Usage;
    }
    DrawingOutcome outcome;
    try {
        // What is plainly no drawing needs no child to say so.
        if (std::optional<DrawingOutcome> refused = refusedAtSight(input)) outcome = std::move(*refused);
        else outcome = superviseOne(input, output, std::chrono::seconds(seconds));
    } catch (const std::system_error& e) {
        // No child could be made: the system's limits, not the drawing.
        outcome = DrawingOutcome::failed(DrawingErrorKind::SystemLimit,
                                         contract::systemLimitSentence(input, "a process", e.code().message()));
    }
    for (const std::string& warning : outcome.warnings) std::fputs(lineFor("warning: " + warning).c_str(), stderr);
    if (!outcome.message.empty()) std::fputs(lineFor(outcome.message).c_str(), stderr);
    return statusOf(outcome);
}

} // namespace vz::engine
