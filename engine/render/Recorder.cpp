#include "engine/render/Recorder.h"

namespace vz::engine::render {

void Recorder::startPage(const librevenge::RVNGPropertyList& p) {
    rec_.pages.emplace_back(p, Calls{});
    inPage_ = true;
}

void Recorder::add(Call::Kind kind, const librevenge::RVNGPropertyList& p) {
    // Anything outside a page has nowhere to be printed.
    if (!inPage_ || rec_.pages.empty()) return;
    // Built in place: a Call moved into the deque would copy its properties once more.
    rec_.pages.back().calls.emplace_back(kind, p, std::string());
}

void Recorder::insertText(const librevenge::RVNGString& text) {
    if (!inPage_ || rec_.pages.empty()) return;
    rec_.pages.back().calls.emplace_back(Call::InsertText, librevenge::RVNGPropertyList(), text.cstr());
}

} // namespace vz::engine::render
