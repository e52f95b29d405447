#pragma once
// The one way the engine writes a PDF file (the one-shot mode and the PDF
// writer printer both): the pages go into an unnamed file in the output's
// folder, every write is checked, and the file is put in place only once it is
// complete and on disk (platform/posix/AtomicFile.h). Any failure is
// WriteFailed with the reason, and an older PDF of that name stays untouched.
//
// Test hook: with VZ_TEST_PAUSE_WRITE=FILE in the environment, the writer
// creates FILE after the first bytes are written and then pauses for a minute,
// so a test can kill the process mid-write.
#include <string>

#include "engine/Drawing.h"
#include "platform/posix/AtomicFile.h"

namespace vz::engine {

class PdfFile final : public PdfSink {
public:
    // Reserves the file in path's folder. Throws std::system_error (errno)
    // when the folder refuses it; nothing is written then.
    explicit PdfFile(std::string path, platform::posix::AtomicFile::WriteFunction write = {});

    const std::string& path() const { return path_; }
    // Prints every page of the drawing into the file and puts it in place.
    // Throws DrawingError; the file is then discarded.
    void print(const Drawing& drawing);

    bool write(const unsigned char* data, std::size_t size) override;
    std::string failure() const override;
    std::string name() const override { return path_; }
    std::string creator() const override { return creator_; }
    void setCreator(std::string creator) { creator_ = std::move(creator); }

private:
    std::string path_;
    platform::posix::AtomicFile file_;
    std::string pauseSignal_;  // the test hook's file, "" when off
    std::string creator_;
};

// Prints the drawing to path as PdfFile does; a folder that refuses the file
// is WriteFailed too. creator: the PDF's Creator entry, "" for the engine's
// mark alone. Throws DrawingError.
void printPdfFile(const Drawing& drawing, const std::string& path,
                  platform::posix::AtomicFile::WriteFunction write = {}, std::string creator = {});

} // namespace vz::engine
