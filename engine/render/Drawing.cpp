#include "engine/Drawing.h"
#include "engine/Mark.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <malloc.h>
#include <libvisio/libvisio.h>
#include <librevenge-stream/librevenge-stream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/Outcome.h"
#include "engine/render/AllocationWatch.h"
#include "engine/render/BoundedInput.h"
#include "engine/render/CairoCanvas.h"
#include "engine/render/Container.h"
#include "engine/render/ImageDecoding.h"
#include "engine/render/Painter.h"
#include "engine/render/Properties.h"
#include "engine/render/Recorder.h"
#include "engine/render/Thumbnail.h"
#include "rules/DrawingFiles.h"
#include "platform/posix/ResourceLimits.h"

namespace vz::engine {
namespace {

using render::Recording;

// Pages beyond this (in points, 1000 inches) are refused rather than drawn.
constexpr double kMaxPagePoints = 72000;
constexpr size_t kTrimFreeBytes = size_t(16) << 20;  // heap freed by the parse worth handing back before printing
constexpr double kCaption = 22, kMargin = 18;

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

[[noreturn]] void fail(DrawingErrorKind kind, const std::string& path, const std::string& reason) {
    throw DrawingError(kind, "The drawing " + quoted(path) + " " + reason);
}

std::string metaText(const librevenge::RVNGPropertyList& p, const char* key) {
    const librevenge::RVNGProperty* v = p[key];
    return v ? std::string(v->getStr().cstr()) : std::string();
}

class VisioDrawing : public Drawing {
public:
    VisioDrawing(std::string path, Recording rec, std::vector<size_t> pages, bool stencil)
        : path_(std::move(path)), rec_(std::move(rec)), pages_(std::move(pages)), stencil_(stencil) {}

    int pageCount() const override { return static_cast<int>(pages_.size()); }
    void printToPdf(PdfSink& out) const override;
    int missingGlyphs() const override { return missingGlyphs_; }
    void writeFirstPagePng(const std::string& path, int longerSide) const override {
        if (pages_.empty()) return;
        render::writePagePng(rec_.pages[pages_.front()], infoOf(pages_.front()), path, longerSide);
    }
    int inkObjectsLeftOut() const override { return inkObjects_; }

private:
    render::PageInfo infoOf(size_t index) const;

    std::string path_;
    Recording rec_;
    std::vector<size_t> pages_;
    bool stencil_;
    // Counted while printing, which leaves the drawing itself as it was.
    mutable int missingGlyphs_ = 0;
    mutable int inkObjects_ = 0;
};

render::PageInfo VisioDrawing::infoOf(size_t index) const {
    const librevenge::RVNGPropertyList& p = rec_.pages[index].props;
    render::PageInfo info;
    double w = render::toPoints(p["svg:width"], 0), h = render::toPoints(p["svg:height"], 0);
    if (!(w > 0.5)) w = stencil_ ? 72 : 612;
    if (!(h > 0.5)) h = stencil_ ? 72 : 792;
    info.width = w;
    info.height = h;
    info.name = metaText(p, "draw:name");
    return info;
}

// The PDF library's way out to a sink. A refused write is noted here and the
// library is told all went well: cairo 1.16 may report success after its last
// write failed, and can crash finishing a surface whose earlier write failed.
// The pages still to come are then skipped, and the failure is ours to report.
struct SinkStream {
    PdfSink& sink;
    bool refused = false;

    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* self = static_cast<SinkStream*>(closure);
        if (!self->refused && !self->sink.write(data, length)) self->refused = true;
        return CAIRO_STATUS_SUCCESS;
    }
};

void VisioDrawing::printToPdf(PdfSink& out) const {
    SinkStream stream{out};
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&SinkStream::write, &stream, 612, 792);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const std::string why = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        throw pdfWriteFailure(out.name(), why);
    }
    const librevenge::RVNGPropertyList& meta = rec_.metadata;
    auto setMeta = [&](cairo_pdf_metadata_t key, const std::string& v) {
        if (!v.empty()) cairo_pdf_surface_set_metadata(surface, key, v.c_str());
    };
    setMeta(CAIRO_PDF_METADATA_TITLE, metaText(meta, "dc:title"));
    std::string author = metaText(meta, "dc:creator");
    if (author.empty()) author = metaText(meta, "meta:initial-creator");
    setMeta(CAIRO_PDF_METADATA_AUTHOR, author);
    setMeta(CAIRO_PDF_METADATA_SUBJECT, metaText(meta, "dc:subject"));
    setMeta(CAIRO_PDF_METADATA_KEYWORDS, metaText(meta, "meta:keyword"));
    setMeta(CAIRO_PDF_METADATA_CREATOR, out.creator().empty() ? engineMark() : out.creator());

    std::string tooLarge;
    missingGlyphs_ = 0;
    inkObjects_ = 0;
    try {
        render::CairoCanvas canvas(surface);
        render::Painter painter(canvas);
        int masterNo = 0;
        for (size_t index : pages_) {
            if (stream.refused) break;
            render::PageInfo info = infoOf(index);
            if (!stencil_) {
                painter.paint(rec_.pages[index], info);
                continue;
            }
            // A master on its own page, its name above it.
            ++masterNo;
            if (info.name.empty()) info.name = "Master " + std::to_string(masterNo);
            render::PageInfo framed = info;
            framed.width = std::max(info.width + 2 * kMargin, 144.0);
            framed.height = info.height + 2 * kMargin + kCaption;
            canvas.beginPage(framed);
            render::TextBox caption;
            caption.x = 0;
            caption.y = 4;
            caption.width = framed.width;
            caption.height = kCaption;
            caption.valign = render::TextBox::VAlign::Middle;
            render::TextParagraph para;
            para.align = render::TextParagraph::Align::Center;
            render::TextSpan span;
            span.text = info.name;
            span.font = "DejaVu Sans";
            span.size = 10;
            para.spans.push_back(span);
            caption.paragraphs.push_back(para);
            canvas.drawText(caption);
            painter.setOffset((framed.width - info.width) / 2, kMargin + kCaption);
            painter.replay(rec_.pages[index]);
            canvas.endPage();
        }
        missingGlyphs_ = canvas.missingGlyphs();
        inkObjects_ = canvas.inkObjects();
    } catch (const render::ImageTooLarge& e) {
        tooLarge = e.what();
    }
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (!tooLarge.empty()) fail(DrawingErrorKind::TooLarge, path_, "was refused: " + tooLarge + ".");
    if (stream.refused) {
        const std::string why = out.failure();
        throw pdfWriteFailure(out.name(), why.empty() ? "a write failed" : why);
    }
    if (status != CAIRO_STATUS_SUCCESS) throw pdfWriteFailure(out.name(), cairo_status_to_string(status));
}

} // namespace

DrawingError pdfWriteFailure(const std::string& name, const std::string& reason) {
    return DrawingError(DrawingErrorKind::WriteFailed,
                        (name.empty() ? std::string("The PDF") : "The PDF " + quoted(name)) +
                            " could not be written: " + reason + ".");
}

namespace {

// The file's first bytes, for its container's kind. Throws DrawingError for a
// file that is missing, unreadable, empty or plainly no drawing.
std::string headOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG)
            fail(DrawingErrorKind::Missing, path, "does not exist.");
        fail(DrawingErrorKind::Unreadable, path, std::string("cannot be read: ") + std::strerror(err) + ".");
    }
    if (S_ISDIR(st.st_mode)) fail(DrawingErrorKind::Unreadable, path, "is a folder, not a file.");
    if (!S_ISREG(st.st_mode)) fail(DrawingErrorKind::Unreadable, path, "is not a regular file.");
    std::string head;
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) fail(DrawingErrorKind::Unreadable, path, std::string("cannot be read: ") + std::strerror(errno) + ".");
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        const int err = errno;
        ::close(fd);
        if (n < 0) fail(DrawingErrorKind::Unreadable, path, std::string("cannot be read: ") + std::strerror(err) + ".");
        head.assign(buf, static_cast<size_t>(n));
    }
    if (head.empty()) fail(DrawingErrorKind::NotADrawing, path, "is empty (0 bytes), so it is not a Visio drawing.");

    if (render::sniffContainer(head) == render::ContainerKind::Unknown)
        fail(DrawingErrorKind::NotADrawing, path, "is not a Visio drawing (unsupported file format).");
    return head;
}

} // namespace

std::optional<DrawingOutcome> refusedAtSight(const std::string& input) {
    try {
        headOf(input);
        return std::nullopt;
    } catch (...) {
        return failureOutcome(input);
    }
}

std::unique_ptr<Drawing> Drawing::open(const std::string& path, const InputBounds& bounds) {
    const std::string head = headOf(path);
    const std::string ext = rules::extensionOf(path);
    const render::ContainerKind kind = render::sniffContainer(head);
    const bool stencil = rules::isStencilExtension(ext);
    render::Recorder recorder;
    bool parsed = false;
    int backgrounds = -1;
    const render::AllocationWatch allocations;
    const size_t freeBefore = mallinfo2().fordblks;
    try {
        render::BoundedInput input(path, kind, bounds);
        // Refused before libvisio reads it, or when it meets a member past the bounds.
        const auto keptWithinBounds = [&] {
            if (!input.refusal().empty()) fail(DrawingErrorKind::TooLarge, path, "was refused: " + input.refusal() + ".");
        };
        keptWithinBounds();
        const bool supported = libvisio::VisioDocument::isSupported(&input);
        keptWithinBounds();
        if (!supported) {
            // A Visio container that libvisio cannot follow is damaged; anything else is not a drawing.
            if (kind != render::ContainerKind::Unknown && rules::isVisioExtension(ext))
                fail(DrawingErrorKind::Corrupt, path, "is damaged and cannot be read (its Visio structure is incomplete).");
            fail(DrawingErrorKind::NotADrawing, path, "is not a Visio drawing (unsupported file format).");
        }
        input.seek(0, librevenge::RVNG_SEEK_SET);
        parsed = stencil ? libvisio::VisioDocument::parseStencils(&input, &recorder)
                         : libvisio::VisioDocument::parse(&input, &recorder);
        keptWithinBounds();
        if (parsed && !stencil) backgrounds = render::countBackgroundPages(input, kind);
    } catch (const DrawingError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw DrawingError(DrawingErrorKind::OutOfMemory,
                           contract::outOfMemorySentence(path, platform::posix::addressSpaceLimit()));
    } catch (...) {
        parsed = false;
    }
    if (!parsed && allocations.failed())
        throw DrawingError(DrawingErrorKind::OutOfMemory,
                           contract::outOfMemorySentence(path, platform::posix::addressSpaceLimit()));
    if (!parsed) fail(DrawingErrorKind::Corrupt, path, "is damaged and cannot be read.");
    // What libvisio held is freed by now, in small pieces the allocator keeps;
    // printing asks for large ones (pictures), which would come on top. Only
    // worth it when the parse left much more free than it found: the pages
    // handed back fault in again, and a process that opens drawing after
    // drawing would otherwise hand back and fault in its whole free heap
    // each time.
    if (const size_t freeAfter = mallinfo2().fordblks; freeAfter > freeBefore + kTrimFreeBytes) malloc_trim(0);

    Recording rec = std::move(recorder.recording());
    size_t printable = rec.pages.size();
    // libvisio appends every background page once more after the foreground pages.
    if (backgrounds > 0 && static_cast<size_t>(backgrounds) < printable) printable -= static_cast<size_t>(backgrounds);
    if (printable == 0)
        fail(DrawingErrorKind::NoPages, path,
             stencil ? "is a stencil without any master shapes to print."
                     : "has no pages to print (it may be damaged).");
    std::vector<size_t> pages;
    for (size_t i = 0; i < printable; ++i) {
        const librevenge::RVNGPropertyList& p = rec.pages[i].props;
        const double w = render::toPoints(p["svg:width"], 0), h = render::toPoints(p["svg:height"], 0);
        if (!std::isfinite(w) || !std::isfinite(h) || w > kMaxPagePoints || h > kMaxPagePoints)
            fail(DrawingErrorKind::TooLarge, path,
                 "was refused: page " + std::to_string(i + 1) + " is larger than 1000 inches.");
        pages.push_back(i);
    }
    return std::make_unique<VisioDrawing>(path, std::move(rec), std::move(pages), stencil);
}

} // namespace vz::engine
