// vellumizer-engine --render INPUT OUTPUT.pdf: one drawing to one PDF.
#include "engine/render/OneShot.h"

#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <new>

#include "engine/EngineMain.h"
#include "engine/render/Drawing.h"
#include "engine/render/PdfFile.h"
#include "platform/EngineContract.h"

namespace vz::engine {
namespace {

// One line, whatever the paths in it hold.
void report(const std::string& message) {
    std::string line = "vellumizer-engine: ";
    for (char c : message) {
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else line += c;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

// A hostile drawing (a packed part that inflates without end, say) meets a
// failed allocation, reported as too large, before it exhausts the machine.
// libvisio itself needs about 3 GB for the largest drawing seen.
void limitMemory() {
    constexpr rlim_t kLimit = rlim_t(6) << 30;
    rlimit current{};
    if (::getrlimit(RLIMIT_AS, &current) == 0 && (current.rlim_cur == RLIM_INFINITY || current.rlim_cur > kLimit)) {
        current.rlim_cur = kLimit;
        ::setrlimit(RLIMIT_AS, &current);
    }
}

} // namespace

OneShotOutcome renderOneShot(const std::string& input, const std::string& output,
                             platform::posix::AtomicFile::WriteFunction write) {
    const auto failed = [](DrawingErrorKind kind, std::string message) {
        return OneShotOutcome{contract::infoOf(kind).exitStatus, std::move(message)};
    };
    try {
        printPdfFile(*Drawing::open(input), output, std::move(write));
        return {};
    } catch (const DrawingError& e) {
        return failed(e.kind(), e.what());
    } catch (const std::bad_alloc&) {
        return failed(DrawingErrorKind::TooLarge,
                      "The drawing \"" + input + "\" is too large to print: it needs more memory than is available.");
    } catch (const std::exception& e) {
        return failed(DrawingErrorKind::Internal, "The drawing \"" + input + "\" could not be printed: " + e.what());
    }
}

int runOneShot(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: vellumizer-engine --render INPUT OUTPUT.pdf\n", stderr);
        return contract::exitcode::Usage;
    }
    limitMemory();
    const OneShotOutcome outcome = renderOneShot(argv[2], argv[3]);
    if (!outcome.message.empty()) report(outcome.message);
    return outcome.status;
}

} // namespace vz::engine
