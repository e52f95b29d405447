#pragma once
// A drawing opened for printing: parsed once, printed to PDF on request.
// Failures carry a kind, so callers can tell a missing file from one that is
// not a drawing from a damaged one, and a description naming file and reason.
#include <memory>
#include <stdexcept>
#include <string>

namespace vz::engine {

enum class DrawingErrorKind {
    Missing,      // no such file
    Unreadable,   // exists but cannot be read (a folder, no permission, I/O error)
    NotADrawing,  // not a format we read (unsupported)
    Corrupt,      // looks like a drawing but cannot be parsed
    NoPages,      // parses to no printable page
    TooLarge,     // refused: absurd page size or image, would exhaust memory
    WriteFailed,  // the PDF could not be written
};

class DrawingError : public std::runtime_error {
public:
    DrawingError(DrawingErrorKind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}
    DrawingErrorKind kind() const noexcept { return kind_; }

private:
    DrawingErrorKind kind_;
};

class Drawing {
public:
    virtual ~Drawing() = default;
    // Reads and parses the file. Throws DrawingError.
    static std::unique_ptr<Drawing> open(const std::string& path);

    virtual int pageCount() const = 0;
    // Writes every page as vector PDF straight to outputPath (the caller picks
    // a temporary name and renames). Throws DrawingError (WriteFailed, TooLarge).
    virtual void printToPdf(const std::string& outputPath) const = 0;
};

} // namespace vz::engine
