/*
 * Prints a drawing into a PDF held in an AtomicFile. The drawing writes itself through this sink's
 * write, and print then either commits the file or discards it when printing throws. Errors from
 * reserving or committing the file become pdfWriteFailure, with the errno text as the reason.
 */
#include "engine/render/PdfFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

namespace vz::engine {

namespace {

// An unset variable gives the empty string, which turns the test hook off.
std::string pauseSignalFromEnvironment() {
    const char* value = std::getenv("VZ_TEST_PAUSE_WRITE");
    return value ? value : "";
}

} // namespace

PdfFile::PdfFile(std::string path, platform::posix::AtomicFile::WriteFunction write)
    : path_(std::move(path)),
      // An injected write function (tests) sees each of cairo's writes as
      // its own call, as the file system would without our gathering.
      file_(path_, {.write = write, .buffer = write ? 0 : platform::posix::AtomicFile::Options{}.buffer}),
      pauseSignal_(pauseSignalFromEnvironment()) {}

void PdfFile::print(const Drawing& drawing) {
    try {
        drawing.printToPdf(*this);
    } catch (...) {
        file_.discard();
        throw;
    }
    // Commit's std::system_error carries errno as its code, so strerror of that code is the reason
    // reported.
    try {
        file_.commit();
    } catch (const std::system_error& e) {
        throw pdfWriteFailure(path_, std::strerror(e.code().value()));
    }
}

bool PdfFile::write(const unsigned char* data, std::size_t size) {
    const bool ok = file_.write(data, size);
    // The hook fires only on the first write, because pauseSignal_ is cleared. The signal file is
    // created after that write, and a failed open is ignored.
    if (!pauseSignal_.empty()) {
        const int fd = ::open(pauseSignal_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        pauseSignal_.clear();
        std::this_thread::sleep_for(std::chrono::minutes(1));
    }
    return ok;
}

std::string PdfFile::failure() const { return file_.error() ? std::strerror(file_.error()) : std::string(); }

void printPdfFile(const Drawing& drawing, const std::string& path,
                  platform::posix::AtomicFile::WriteFunction write, std::string creator) {
    // The optional lets the constructor's system_error be rewrapped on its own, while print's
    // exceptions pass through unchanged.
    std::optional<PdfFile> file;
    try {
        file.emplace(path, std::move(write));
    } catch (const std::system_error& e) {
        throw pdfWriteFailure(path, std::strerror(e.code().value()));
    }
    file->setCreator(std::move(creator));
    file->print(drawing);
}

} // namespace vz::engine
