#include "engine/Drawing.h"
#include "engine/Mark.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <malloc.h>
#include <libvisio/libvisio.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <librevenge-stream/librevenge-stream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <new>
#include <set>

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
#include "platform/posix/UniqueFd.h"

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

// Throws SystemLimit when err says the system refused the process a file:
// its limits, not the drawing.
void refusedFiles(const std::string& path, int err) {
    if (err == EMFILE || err == ENFILE)
        throw DrawingError(DrawingErrorKind::SystemLimit, contract::systemLimitSentence(path, "a file", std::strerror(err)));
}

// The libraries read the file, its members, fonts and picture loaders
// through files of their own and take a refused one for a damaged drawing
// or a missing font: before the drawing is blamed, the system is asked for
// a few files once more.
void refusedFilesMeanwhile(const std::string& path) {
    // A few at once: a font takes more than one (its file, fontconfig's caches).
    platform::posix::UniqueFd probes[4];
    for (platform::posix::UniqueFd& probe : probes) {
        probe.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!probe) refusedFiles(path, errno);
    }
}

class VisioDrawing : public Drawing {
public:
    VisioDrawing(std::string path, Recording rec, std::vector<size_t> pages, bool stencil, std::vector<std::string> faults)
        : path_(std::move(path)), rec_(std::move(rec)), pages_(std::move(pages)), stencil_(stencil),
          faults_(std::move(faults)) {}

    int pageCount() const override { return static_cast<int>(pages_.size()); }
    void printToPdf(PdfSink& out) const override;
    int missingGlyphs() const override { return missingGlyphs_; }
    void writeFirstPagePng(const std::string& path, int longerSide) const override {
        if (pages_.empty()) return;
        render::writePagePng(rec_.pages[pages_.front()], infoOf(pages_.front()), path, longerSide);
    }
    int inkObjectsLeftOut() const override { return inkObjects_; }
    int damagedPictures() const override { return damagedPictures_; }
    std::vector<std::string> partsLeftOut() const override { return faults_; }

private:
    render::PageInfo infoOf(size_t index) const;

    std::string path_;
    Recording rec_;
    std::vector<size_t> pages_;
    bool stencil_;
    std::vector<std::string> faults_;
    // Counted while printing, which leaves the drawing itself as it was.
    mutable int missingGlyphs_ = 0;
    mutable int inkObjects_ = 0;
    mutable int damagedPictures_ = 0;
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
    damagedPictures_ = 0;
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
        damagedPictures_ = canvas.damagedPictures();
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
    // Fonts and picture loaders are files too: boxes for lack of them are the system's limit.
    if (missingGlyphs_ > 0 || damagedPictures_ > 0) refusedFilesMeanwhile(path_);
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
        const platform::posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!fd) {
            const int err = errno;
            refusedFiles(path, err);
            fail(DrawingErrorKind::Unreadable, path, std::string("cannot be read: ") + std::strerror(err) + ".");
        }
        // XML may open with any amount of white space (libxml2 reads past it
        // all): a head of white space alone is passed over, up to the bound
        // on a drawing file, so that the head shows what follows it.
        std::uint64_t passed = 0;
        for (;;) {
            char buf[512];
            const ssize_t n = ::read(fd.get(), buf, sizeof buf - head.size());
            if (n < 0) fail(DrawingErrorKind::Unreadable, path, std::string("cannot be read: ") + std::strerror(errno) + ".");
            head.append(buf, static_cast<size_t>(n));
            if (n == 0) break;
            if (head.size() < sizeof buf) continue;
            const size_t from = passed == 0 && head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
            if (head.find_first_not_of(" \t\n\r", from) != std::string::npos || passed > InputBounds{}.partBytes) break;
            passed += head.size();
            head.clear();
        }
        if (head.empty() && passed > 0) head = " ";  // white space alone: no drawing, though not empty
    }
    if (head.empty()) fail(DrawingErrorKind::NotADrawing, path, "is empty (0 bytes), so it is not a Visio drawing.");

    if (render::sniffContainer(head) == render::ContainerKind::Unknown)
        fail(DrawingErrorKind::NotADrawing, path, "is not a Visio drawing (unsupported file format).");
    return head;
}

// While it lives, libxml2's errors (libvisio passes them on, patch 0032)
// print nothing; while noting, those it meets in the parts libvisio reads
// are noted as faults of the XML part read last: the rest of that part is
// lost to the drawing.
class XmlFaults {
public:
    explicit XmlFaults(const render::BoundedInput& input)
        : input_(input), handler_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(this, &XmlFaults::note);
    }
    ~XmlFaults() { xmlSetGenericErrorFunc(context_, handler_); }
    XmlFaults(const XmlFaults&) = delete;
    XmlFaults& operator=(const XmlFaults&) = delete;

    bool noting = false;
    // One clause each, the first error of each part.
    std::vector<std::string> clauses;

private:
    static void note(void* context, const char* format, ...) {
        auto* self = static_cast<XmlFaults*>(context);
        const std::string& part = self->input_.xmlRead();
        if (!self->noting || self->clauses.size() >= 8 || !self->parts_.insert(part).second) return;
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        std::string why(text);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        self->clauses.push_back((part.empty() ? std::string("it") : "its part " + quoted(part)) +
                                " is not well-formed XML (" + why + ")");
    }

    const render::BoundedInput& input_;
    xmlGenericErrorFunc handler_;
    void* context_;
    std::set<std::string> parts_;
};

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
    std::vector<std::string> faults;
    const render::AllocationWatch allocations;
    const size_t freeBefore = mallinfo2().fordblks;
    try {
        render::BoundedInput input(path, kind, bounds);
        XmlFaults xml(input);
        // Refused before libvisio reads it, or when it meets a member past the bounds.
        const auto keptWithinBounds = [&] {
            if (!input.refusal().empty()) fail(DrawingErrorKind::TooLarge, path, "was refused: " + input.refusal() + ".");
        };
        keptWithinBounds();
        const bool supported = libvisio::VisioDocument::isSupported(&input);
        keptWithinBounds();
        if (!supported) {
            refusedFilesMeanwhile(path);
            // A Visio container that libvisio cannot follow is damaged; anything else is not a drawing.
            if (kind != render::ContainerKind::Unknown && rules::isVisioExtension(ext))
                fail(DrawingErrorKind::Corrupt, path, "is damaged and cannot be read (its Visio structure is incomplete).");
            fail(DrawingErrorKind::NotADrawing, path, "is not a Visio drawing (unsupported file format).");
        }
        input.seek(0, librevenge::RVNG_SEEK_SET);
        xml.noting = true;
        parsed = stencil ? libvisio::VisioDocument::parseStencils(&input, &recorder)
                         : libvisio::VisioDocument::parse(&input, &recorder);
        xml.noting = false;
        faults = input.faults();
        faults.insert(faults.end(), xml.clauses.begin(), xml.clauses.end());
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
    if (!parsed) refusedFilesMeanwhile(path);
    if (!parsed)
        fail(DrawingErrorKind::Corrupt, path,
             faults.empty() ? std::string("is damaged and cannot be read.")
                            : "is damaged and cannot be read: " + faults.front() + ".");
    // What libvisio held is freed by now, in small pieces the allocator keeps;
    // printing asks for large ones (pictures), which would come on top. Only
    // worth it when the parse left much more free than it found: the pages
    // handed back fault in again, and a process that opens drawing after
    // drawing would otherwise hand back and fault in its whole free heap
    // each time.
    if (const size_t freeAfter = mallinfo2().fordblks; freeAfter > freeBefore + kTrimFreeBytes) malloc_trim(0);

    Recording rec = std::move(recorder.recording());
    // The census counts the text of XML before it is parsed; a binary
    // drawing's is counted here, before any of it is laid out.
    if (rec.textCharacters > bounds.textCharacters)
        fail(DrawingErrorKind::TooLarge, path,
             "was refused: its text has more than " + std::to_string(bounds.textCharacters) + " characters.");
    if (rec.textLines > bounds.textLines)
        fail(DrawingErrorKind::TooLarge, path,
             "was refused: its text has more than " + std::to_string(bounds.textLines) + " lines.");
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
    // Pages with nothing on them because their parts could not be read are
    // no drawing; a drawing read in part is printed, and says what it lacks.
    if (!faults.empty() && std::all_of(pages.begin(), pages.end(), [&](size_t i) { return rec.pages[i].calls.empty(); }))
        fail(DrawingErrorKind::Corrupt, path, "is damaged and cannot be read: " + faults.front() + ".");
    return std::make_unique<VisioDrawing>(path, std::move(rec), std::move(pages), stencil, std::move(faults));
}

} // namespace vz::engine
