#pragma once
// The engine's mark on every PDF it writes: the Creator entry of the PDF's
// document information names the program's version and a digest of the whole
// engine build (the bundled libvisio and every patch on it), so a PDF tells
// which engine drew it. The batch command's --skip-up-to-date leaves a PDF
// only when it carries this engine's mark: after an upgrade the drawings are
// drawn again.
//
// The mark lives in the PDF itself rather than beside it: it is written in
// the same atomic rename as the pages, so a PDF and its mark can never
// disagree, and it travels with the PDF when the folder is copied.
#include <optional>
#include <string>

namespace vz::engine {

// "Vellumizer 0.1.0, engine 1a2b3c4d": what the Creator entry says.
const std::string& engineMark();

// The Creator entry of the PDF at path, read through its cross-reference
// table as the engine's PDF library writes it; nullopt when the file is
// missing, not such a PDF, or has none.
std::optional<std::string> pdfCreator(const std::string& path);

} // namespace vz::engine
