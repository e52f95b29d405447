// vellumizer-engine --render INPUT OUTPUT.pdf: one drawing to one PDF.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "engine/EngineMain.h"
#include "engine/render/Drawing.h"

namespace vz::engine {
namespace {

int exitCodeFor(DrawingErrorKind kind) {
    switch (kind) {
    case DrawingErrorKind::Missing: return exitcode::Missing;
    case DrawingErrorKind::Unreadable: return exitcode::Unreadable;
    case DrawingErrorKind::NotADrawing: return exitcode::NotADrawing;
    case DrawingErrorKind::Corrupt: return exitcode::Corrupt;
    case DrawingErrorKind::NoPages: return exitcode::NoPages;
    case DrawingErrorKind::TooLarge: return exitcode::TooLarge;
    case DrawingErrorKind::WriteFailed: return exitcode::WriteFailed;
    }
    return exitcode::Internal;
}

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

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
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

int runOneShot(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: vellumizer-engine --render INPUT OUTPUT.pdf\n", stderr);
        return exitcode::Usage;
    }
    const std::string input = argv[2], output = argv[3];
    limitMemory();
    std::string temp;
    try {
        std::unique_ptr<Drawing> drawing = Drawing::open(input);
        // The PDF appears complete or not at all: written beside it, then renamed.
        std::string tmpl = folderOf(output) + "/.vellumizer-XXXXXX";
        const int fd = ::mkstemp(tmpl.data());
        if (fd < 0)
            throw DrawingError(DrawingErrorKind::WriteFailed, "The PDF \"" + output + "\" could not be written: " +
                                                                  std::strerror(errno) + ".");
        ::close(fd);
        temp = tmpl;
        drawing->printToPdf(temp);
        ::chmod(temp.c_str(), 0644 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
        if (::rename(temp.c_str(), output.c_str()) != 0)
            throw DrawingError(DrawingErrorKind::WriteFailed, "The PDF \"" + output + "\" could not be written: " +
                                                                  std::strerror(errno) + ".");
        return exitcode::Ok;
    } catch (const DrawingError& e) {
        if (!temp.empty()) ::unlink(temp.c_str());
        report(e.what());
        return exitCodeFor(e.kind());
    } catch (const std::bad_alloc&) {
        if (!temp.empty()) ::unlink(temp.c_str());
        report("The drawing \"" + input + "\" is too large to print: it needs more memory than is available.");
        return exitcode::TooLarge;
    } catch (const std::exception& e) {
        if (!temp.empty()) ::unlink(temp.c_str());
        report("The drawing \"" + input + "\" could not be printed: " + e.what());
        return exitcode::Internal;
    }
}

} // namespace vz::engine
