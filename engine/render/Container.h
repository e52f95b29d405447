#pragma once
// Facts about a drawing file that libvisio does not pass on: what kind of
// container it is and how many of its pages are background pages.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace librevenge {
class RVNGInputStream;
}

namespace vz::engine::render {

enum class ContainerKind { Unknown, Ole, Zip, Xml };

// From the first bytes of the file. XML may open with any amount of white
// space, as libxml2 reads it: a head that is white space to its end cannot
// tell (Unknown), so a caller that holds more text passes it all.
ContainerKind sniffContainer(std::string_view head);
// Background pages counted from the container: pages.xml of a package, the
// <Page> elements of an XML drawing, the page pointers of a binary drawing.
// -1 when the container cannot say.
int countBackgroundPages(librevenge::RVNGInputStream& input, ContainerKind kind);

// Counts the background pages in the "VisioDocument" stream of a binary
// drawing (versions 6 and 11); -1 when it cannot tell.
int countBackgroundPagesInBinary(const std::vector<unsigned char>& doc);

// The picture an embedded OLE object keeps for display (its presentation
// stream): mime type ("image/emf", "image/wmf", "image/bmp") and bytes, or
// an empty mime type when there is none.
struct OlePicture {
    std::string mimeType;
    std::vector<unsigned char> data;
};
OlePicture olePresentation(const std::vector<unsigned char>& ole);

// Handwriting (ink) in its serialized format: a zero version byte, then the
// length of the rest as a multi-byte number. The drawing program keeps ink
// objects where pictures go, with nothing saying they are not metafiles.
bool isSerializedInk(const std::vector<unsigned char>& data);
inline constexpr const char* kInkMimeType = "application/x-ink-serialized";

// Most XML read to count its pages; a document larger than this cannot say.
inline constexpr size_t kMaxXmlBytes = size_t(256) << 20;

// Counts the Page elements marked Background="1" (or "true") in an XML
// document, whatever their namespace prefix; -1 when the document is
// malformed or cut short before its root element closes, or that element
// runs past `limit` bytes.
int countBackgroundPagesInXml(librevenge::RVNGInputStream& xml, size_t limit = kMaxXmlBytes);

} // namespace vz::engine::render
