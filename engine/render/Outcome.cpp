/*
 * Runs one drawing through to a PDF and reports the result as a DrawingOutcome. On success it
 * holds the page count, the file size, the content digest and warning sentences for anything left
 * out. On failure it holds an error kind and a sentence chosen by the exception's type. The
 * input's digest is taken first so that it is kept on both paths, and every exception is turned
 * into an outcome rather than passed on.
 */
#include "engine/Outcome.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <new>

#include "engine/Drawing.h"
#include "engine/Mark.h"
#include "platform/posix/ContentDigest.h"
#include "engine/render/PdfFile.h"
#include "platform/posix/ResourceLimits.h"

namespace vz::engine {

namespace {

// Warnings on a written PDF that lacks what could not be read.
std::string partLeftOutSentence(const std::string& input, const std::string& clause) {
    return "The drawing " + contract::quoted(input) + " was printed without what could not be read: " + clause + ".";
}

// The sentence agrees with the count: 1 gives "1 picture is", 3 gives "3 pictures are".
std::string damagedPicturesSentence(const std::string& input, int pictures) {
    return "The drawing " + contract::quoted(input) + " was printed, but " + std::to_string(pictures) +
           (pictures == 1 ? " picture is" : " pictures are") +
           " damaged or of a kind the engine cannot read, and shown as crossed frames.";
}

} // namespace

// Only the fields of a written outcome are set; kind stays empty, which renderOneShot reads as
// success.
DrawingOutcome DrawingOutcome::written(int pages, std::uint64_t bytes) {
    DrawingOutcome o;
    o.status = Status::Written;
    o.pages = pages;
    o.bytes = bytes;
    return o;
}

// A failed outcome carries its kind, which callers map to an exit status, and the sentence shown
// to the user.
DrawingOutcome DrawingOutcome::failed(DrawingErrorKind kind, std::string message) {
    DrawingOutcome o;
    o.status = Status::Failed;
    o.kind = kind;
    o.message = std::move(message);
    return o;
}

// Must be called from inside a catch handler: the bare throw rethrows the exception being handled
// (with none, std::terminate is called). The handlers below sort it from most to least specific. A
// DrawingError keeps its own kind and text, and memory exhaustion names the address-space limit.
DrawingOutcome failureOutcome(const std::string& input) {
    try {
        throw;
    } catch (const DrawingError& e) {
        return DrawingOutcome::failed(e.kind(), e.what());
    } catch (const std::bad_alloc&) {
        return DrawingOutcome::failed(DrawingErrorKind::OutOfMemory,
                                      contract::outOfMemorySentence(input, platform::posix::addressSpaceLimit()));
    } catch (const std::system_error& e) {
        // The system's limits, not the drawing: no thread or process to be had, no file to open.
        const int err = e.code().category() == std::generic_category() || e.code().category() == std::system_category()
                            ? e.code().value()
                            : 0;
        // Codes of other categories count as 0 and are not taken for errno values. EAGAIN is
        // reported as no thread to be had, EMFILE and ENFILE as no file; any other system error is
        // an internal failure.
        if (err == EAGAIN || err == EMFILE || err == ENFILE)
            return DrawingOutcome::failed(DrawingErrorKind::SystemLimit,
                                          contract::systemLimitSentence(input, err == EAGAIN ? "a thread" : "a file",
                                                                        e.code().message()));
        return DrawingOutcome::failed(DrawingErrorKind::Internal, contract::notPrintedSentence(input, e.what()));
    } catch (const std::exception& e) {
        return DrawingOutcome::failed(DrawingErrorKind::Internal, contract::notPrintedSentence(input, e.what()));
    } catch (...) {
        return DrawingOutcome::failed(DrawingErrorKind::Internal,
                                      contract::notPrintedSentence(input, "the engine failed for an unknown reason"));
    }
}

DrawingOutcome renderToPdf(const std::string& input, const std::string& output,
                           platform::posix::AtomicFile::WriteFunction write, const std::string& thumbnail) {
    // The content is read before the parse, so the PDF names bytes the
    // parse read after them: a drawing changed meanwhile shows as such. A
    // failure names it too: it is how a later run knows the failure again.
    std::optional<platform::posix::FileDigest> content;
    try {
        // The digest is optional: without one, the PDF gets an empty creator and the outcome no
        // sha256.
        content = platform::posix::digestFile(input);
        const std::unique_ptr<Drawing> drawing = Drawing::open(input);
        const int pages = drawing->pageCount();
        printPdfFile(*drawing, output, std::move(write), content ? creatorFor(*content) : std::string());
        struct stat st {};
        // The size is read back from the written file; a failed stat reports 0 bytes rather than
        // failing a PDF already written.
        const std::uint64_t bytes = ::stat(output.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        DrawingOutcome written = DrawingOutcome::written(pages, bytes);
        if (content) written.sha256 = content->sha256;
        // Warnings are asked for after printing, in a fixed order: glyphs, ink, parts, pictures. A
        // count of zero adds none.
        if (const int missing = drawing->missingGlyphs(); missing > 0)
            written.warnings.push_back(contract::missingGlyphsSentence(input, missing));
        if (const int ink = drawing->inkObjectsLeftOut(); ink > 0)
            written.warnings.push_back(contract::inkLeftOutSentence(input, ink));
        for (const std::string& part : drawing->partsLeftOut())
            written.warnings.push_back(partLeftOutSentence(input, part));
        if (const int damaged = drawing->damagedPictures(); damaged > 0)
            written.warnings.push_back(damagedPicturesSentence(input, damaged));
        // The thumbnail is optional: any failure writing it is swallowed, so the PDF already
        // written still counts as success.
        if (!thumbnail.empty()) {
            try {
                drawing->writeFirstPagePng(thumbnail, ThumbnailSide);
            } catch (...) {
            }
        }
        return written;
    } catch (...) {
        // failureOutcome rethrows the active exception, so it has to run here, inside the handler.
        DrawingOutcome failed = failureOutcome(input);
        if (content) failed.sha256 = content->sha256;
        return failed;
    }
}

} // namespace vz::engine
