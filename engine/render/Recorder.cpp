/*
 * Copies each drawing call libvisio emits into the open page's call list. startPage opens a new
 * page and sets inPage_, and calls arriving outside a page are dropped.
 */
#include "engine/render/Recorder.h"

#include <cstring>

#include "engine/render/PathDecoding.h"

namespace vz::engine::render {

void appendCall(Calls& calls, Call::Kind kind, const librevenge::RVNGPropertyList& p, std::string text) {
    // Only DrawPath calls that carry svg:d take the slow branch; drawConnector is recorded as
    // DrawPath too. Every other call copies its property list whole.
    const librevenge::RVNGPropertyListVector* d = kind == Call::DrawPath ? p.child("svg:d") : nullptr;
    if (!d) {
        calls.emplace_back(kind, p, std::move(text));
        return;
    }
    Call& call = calls.emplace_back(kind, librevenge::RVNGPropertyList(), std::move(text));
    librevenge::RVNGPropertyList::Iter it(p);
    // Every property except svg:d is copied into the new call. The svg:d segments are decoded into
    // call.path instead.
    for (it.rewind(); it.next();) {
        if (const librevenge::RVNGPropertyListVector* child = it.child()) {
            if (std::strcmp(it.key(), "svg:d") != 0) call.props.insert(it.key(), *child);
        } else if (const librevenge::RVNGProperty* value = it()) {
            call.props.insert(it.key(), value->clone());
        }
    }
    call.path = decodePath(*d);
}

void Recorder::startPage(const librevenge::RVNGPropertyList& p) {
    rec_.pages.emplace_back(p, Calls{});
    inPage_ = true;
}

void Recorder::add(Call::Kind kind, const librevenge::RVNGPropertyList& p) {
    // Anything outside a page has nowhere to be printed.
    if (!inPage()) return;
    appendCall(rec_.pages.back().calls, kind, p);
}

void Recorder::insertText(const librevenge::RVNGString& text) {
    if (!inPage()) return;
    // Characters are counted only for text inside a page, so the count matches what is recorded.
    rec_.textCharacters += static_cast<std::uint64_t>(text.len());
    appendCall(rec_.pages.back().calls, Call::InsertText, librevenge::RVNGPropertyList(), text.cstr());
}

} // namespace vz::engine::render
