#pragma once
// A drawing opened for printing: parsed once, printed to PDF on request.
// Failures carry a kind (platform/EngineContract.h, with the code and exit
// status of each), so callers can tell a missing file from one that is not a
// drawing from a damaged one, and a description naming file and reason.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/InputBounds.h"
#include "platform/EngineContract.h"

namespace vz::engine {

using DrawingErrorKind = contract::DrawingErrorKind;

class DrawingError : public std::runtime_error {
public:
    DrawingError(DrawingErrorKind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}
    DrawingErrorKind kind() const noexcept { return kind_; }

private:
    DrawingErrorKind kind_;
};

// Where a PDF's bytes go (engine/render/PdfFile.h writes them to a file).
class PdfSink {
public:
    virtual ~PdfSink() = default;
    // Takes the next bytes; false once they cannot be kept, which ends printing.
    virtual bool write(const unsigned char* data, std::size_t size) = 0;
    // Why bytes could not be kept ("No space left on device"), "" when it cannot tell.
    virtual std::string failure() const { return {}; }
    // The output as messages name it: a path, or "" when it has none.
    virtual std::string name() const { return {}; }
    // The PDF's Creator entry (engine/Mark.h); "" for the engine's mark alone.
    virtual std::string creator() const { return {}; }
};

// "The PDF "name" could not be written: reason."
DrawingError pdfWriteFailure(const std::string& name, const std::string& reason);

class Drawing {
public:
    virtual ~Drawing() = default;
    // Reads and parses the file, within the bounds (engine/render/BoundedInput.h).
    // Throws DrawingError.
    static std::unique_ptr<Drawing> open(const std::string& path, const InputBounds& bounds = {});

    virtual int pageCount() const = 0;
    // Writes every page as vector PDF into out. A write that fails is a
    // failure whatever the PDF library says of it. Throws DrawingError
    // (WriteFailed, TooLarge).
    virtual void printToPdf(PdfSink& out) const = 0;
    // Characters of the last printToPdf that no installed font has, each
    // drawn as a box: a drawing whose text did not all come out.
    virtual int missingGlyphs() const { return 0; }
    // A PNG of the first page, no larger than a square of longerSide pixels,
    // put in place whole (engine/render/Thumbnail.h): a picture for an index
    // of a run. Throws DrawingError, or std::system_error when the file
    // cannot be written. A drawing that cannot draw its pages writes none.
    virtual void writeFirstPagePng(const std::string& /*path*/, int /*longerSide*/) const {}
    // Handwriting (ink) objects the last printToPdf left out.
    virtual int inkObjectsLeftOut() const { return 0; }
    // Pictures the last printToPdf could not draw (damaged, cut short, of a
    // kind not read), each shown as a crossed frame.
    virtual int damagedPictures() const { return 0; }
    // What of the file could not be read and was left out, one clause each
    // ("its part "visio/pages/page2.xml" is not well-formed XML (...)").
    virtual std::vector<std::string> partsLeftOut() const { return {}; }
};

} // namespace vz::engine
