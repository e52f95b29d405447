#pragma once
// The engine's mark on every PDF it writes: the Creator entry of the PDF's
// document information names the program's version and the engine's
// identity, and, for a PDF of a drawing file, that drawing's content:
//
//   Vellumizer 0.1.0, engine 0123456789abcdef; drawing sha256 <64 hex>, 18211 bytes, modified <ns>, changed <ns>
//
// The identity changes whenever the engine's output could: it is a digest of
// the version text (the bundled libvisio and its patches), the engine's own
// sources at build time, the libraries that draw (cairo, pango, harfbuzz,
// freetype, fontconfig, librevenge, libxml2, the picture codecs: each loaded
// file's name, size and time), and the fonts and font rules fontconfig knows.
// The batch command's --skip-up-to-date leaves a PDF only when it carries
// this identity and the drawing's present content: a new engine, new fonts
// or a changed drawing draw again; a drawing restored with an older time but
// the same bytes does not.
//
// The mark lives in the PDF itself rather than beside it: it is written in
// the same atomic rename as the pages, so a PDF and its mark can never
// disagree, and it travels with the PDF when the folder is copied.
#include <optional>
#include <string>

#include "platform/posix/ContentDigest.h"

namespace vz::engine {

// 16 hex digits; the same in a process and every worker forked from it.
const std::string& engineIdentity();

// "Vellumizer 0.1.0, engine 0123456789abcdef": the mark without a drawing.
const std::string& engineMark();

// The Creator entry of a PDF of the drawing whose content this is.
std::string creatorFor(const platform::posix::FileDigest& drawing);

struct PdfMark {
    std::string engine;  // the identity it names
    std::optional<platform::posix::FileDigest> drawing;
};
// What a Creator entry says, nullopt when the engine wrote none of it.
std::optional<PdfMark> readMark(const std::string& creator);

// The Creator entry of the PDF at path, read through its cross-reference
// table as the engine's PDF library writes it; nullopt when the file is
// missing, not such a PDF, or has none.
std::optional<std::string> pdfCreator(const std::string& path);

} // namespace vz::engine
