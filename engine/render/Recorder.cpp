#include "engine/render/Recorder.h"

namespace vz::engine::render {

void Recorder::startPage(const librevenge::RVNGPropertyList& p) {
    rec_.pages.push_back(RecordedPage{p, {}});
    inPage_ = true;
}

void Recorder::add(Call::Kind kind, const librevenge::RVNGPropertyList& p) {
    // Anything outside a page has nowhere to be printed.
    if (!inPage_ || rec_.pages.empty()) return;
    rec_.pages.back().calls.push_back(Call{kind, p, {}});
}

void Recorder::insertText(const librevenge::RVNGString& text) {
    if (!inPage_ || rec_.pages.empty()) return;
    rec_.pages.back().calls.push_back(Call{Call::InsertText, {}, text.cstr()});
}

} // namespace vz::engine::render
