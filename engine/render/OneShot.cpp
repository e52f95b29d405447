// vellumizer-engine --render [--timeout SECONDS] INPUT OUTPUT.pdf: one drawing to one PDF.
#include "engine/render/OneShot.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/EngineMain.h"
#include "engine/Limits.h"
#include "engine/Outcome.h"
#include "platform/EngineContract.h"
#include "platform/posix/ResourceLimits.h"

namespace vz::engine {
namespace {

// One line, whatever the paths in it hold.
std::string lineFor(const std::string& message) {
    std::string line = "vellumizer-engine: ";
    for (char c : message) {
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else line += c;
    }
    line += '\n';
    return line;
}

} // namespace

OneShotOutcome renderOneShot(const std::string& input, const std::string& output,
                             platform::posix::AtomicFile::WriteFunction write) {
    const DrawingOutcome outcome = renderToPdf(input, output, std::move(write));
    if (!outcome.kind) return {};
    return OneShotOutcome{contract::infoOf(*outcome.kind).exitStatus, outcome.message};
}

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
    // The whole run is bounded: at the limit the process ends where it is,
    // and the unnamed PDF file being written vanishes with it.
    platform::posix::endProcessAfter(std::chrono::seconds(seconds),
                                     lineFor(contract::timedOutSentence(input, seconds)),
                                     contract::exitcode::TimedOut);
    const OneShotOutcome outcome = renderOneShot(input, output);
    if (!outcome.message.empty()) std::fputs(lineFor(outcome.message).c_str(), stderr);
    return outcome.status;
}

} // namespace vz::engine
