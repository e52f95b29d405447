// A stand-in for the renderer's Drawing::open, built only while the renderer
// does not define it yet, so the server can be exercised end to end. It tells
// the failure kinds apart roughly and prints a one-page blank PDF.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "engine/render/Drawing.h"

namespace vz::engine {

namespace {
class StandInDrawing final : public Drawing {
public:
    int pageCount() const override { return 1; }
    void printToPdf(const std::string& outputPath) const override {
        std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
        out << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
               "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
               "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>endobj\n"
               "trailer<</Root 1 0 R>>\n%%EOF\n";
        if (!out) throw DrawingError(DrawingErrorKind::WriteFailed, "Cannot write " + outputPath);
    }
};
} // namespace

std::unique_ptr<Drawing> Drawing::open(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        throw DrawingError(errno == ENOENT ? DrawingErrorKind::Missing : DrawingErrorKind::Unreadable,
                           "Cannot open " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw DrawingError(DrawingErrorKind::Unreadable, "Cannot open " + path + ": it is a folder");
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    if (!in) throw DrawingError(DrawingErrorKind::Unreadable, "Cannot read " + path);
    in.read(head, 4);
    const bool ole = std::memcmp(head, "\xD0\xCF\x11\xE0", 4) == 0;
    const bool zip = std::memcmp(head, "PK\x03\x04", 4) == 0;
    const bool xml = std::memcmp(head, "<?xm", 4) == 0;
    if (!ole && !zip && !xml)
        throw DrawingError(DrawingErrorKind::NotADrawing, "The file " + path + " is not a Visio drawing");
    return std::make_unique<StandInDrawing>();
}

} // namespace vz::engine
