/*
 * Decides whether a planned drawing's PDF can be left alone. drawnByThisEngine reads the PDF's
 * Creator mark and gives its recorded drawing only when the identity matches and any due thumbnail
 * exists. unchangedSinceDrawn compares the input's size and times with that record;
 * drawnFromThisContent compares a digest already computed.
 */
#include "batch/UpToDate.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/Mark.h"

namespace vz::batch {

std::optional<platform::posix::FileDigest> drawnByThisEngine(const PlannedDrawing& d) {
    // A missing thumbnail makes the PDF count as not up to date, so the picture gets drawn.
    if (!d.thumbnail.empty() && ::access(d.thumbnail.c_str(), F_OK) != 0) return std::nullopt;  // one is due
    const std::optional<std::string> creator = engine::pdfCreator(d.output);
    if (!creator) return std::nullopt;
    const std::optional<engine::PdfMark> mark = engine::readMark(*creator);
    // A mark of this engine that names no drawing still gives nullopt here.
    if (!mark || mark->engine != engine::engineIdentity()) return std::nullopt;
    return mark->drawing;
}

std::optional<std::string> unchangedSinceDrawn(const PlannedDrawing& d) {
    const auto drawn = drawnByThisEngine(d);
    struct stat st {};
    if (!drawn || ::stat(d.input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Seconds and nanoseconds as one count: 2 s and 5 ns give 2000000005.
    const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    if (static_cast<std::uint64_t>(st.st_size) != drawn->size || ns(st.st_mtim) != drawn->modifiedNs ||
        ns(st.st_ctim) != drawn->changedNs)
        return std::nullopt;
    return drawn->sha256;
}

bool drawnFromThisContent(const PlannedDrawing& d) {
    // An empty digest means the content could not be read, which is never up to date.
    if (d.sha256.empty()) return false;
    const auto drawn = drawnByThisEngine(d);
    return drawn && drawn->sha256 == d.sha256;
}

} // namespace vz::batch
