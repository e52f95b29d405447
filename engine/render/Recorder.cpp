#include "engine/render/Recorder.h"

#include <glib.h>

#include <cstring>

#include "engine/render/PathDecoding.h"

namespace vz::engine::render {

namespace {

// The property list without one key: what is kept decoded apart is not copied.
void copyWithout(librevenge::RVNGPropertyList& to, const librevenge::RVNGPropertyList& from, const char* left) {
    librevenge::RVNGPropertyList::Iter it(from);
    for (it.rewind(); it.next();) {
        if (std::strcmp(it.key(), left) == 0) continue;
        if (const librevenge::RVNGPropertyListVector* child = it.child()) to.insert(it.key(), *child);
        else if (const librevenge::RVNGProperty* value = it()) to.insert(it.key(), value->clone());
    }
}

// The bytes of a picture, which the property holds as base64: glib decodes
// them many times faster than librevenge's own RVNGBinaryData does.
PictureBytes decodedPicture(const librevenge::RVNGProperty& data) {
    const librevenge::RVNGString base64 = data.getStr();
    std::vector<unsigned char> bytes(base64.size() / 4 * 3 + 3);
    gint state = 0;
    guint save = 0;
    bytes.resize(g_base64_decode_step(base64.cstr(), base64.size(), bytes.data(), &state, &save));
    bytes.shrink_to_fit();
    return pictureBytes(std::move(bytes));
}

} // namespace

void appendCall(Calls& calls, Call::Kind kind, const librevenge::RVNGPropertyList& p, std::string text,
                KnownPictures* known) {
    const librevenge::RVNGPropertyListVector* d = kind == Call::DrawPath ? p.child("svg:d") : nullptr;
    const librevenge::RVNGProperty* picture = kind == Call::DrawGraphicObject ? p["office:binary-data"] : nullptr;
    if (!d && !picture) {
        calls.emplace_back(kind, p, std::move(text));
        return;
    }
    Call& call = calls.emplace_back(kind, librevenge::RVNGPropertyList(), std::move(text));
    copyWithout(call.props, p, d ? "svg:d" : "office:binary-data");
    if (d) {
        call.path = decodePath(*d);
        return;
    }
    const librevenge::RVNGProperty* id = p["libvisio:picture-id"];
    if (known && id) {
        auto& kept = (*known)[id->getInt()];
        if (!kept) kept = decodedPicture(*picture);
        call.picture = kept;
    } else {
        call.picture = decodedPicture(*picture);
    }
}

void Recorder::startPage(const librevenge::RVNGPropertyList& p) {
    rec_.pages.emplace_back(p, Calls{});
    inPage_ = true;
}

void Recorder::add(Call::Kind kind, const librevenge::RVNGPropertyList& p) {
    // Anything outside a page has nowhere to be printed.
    if (!inPage()) return;
    appendCall(rec_.pages.back().calls, kind, p, {}, &pictures_);
}

void Recorder::insertText(const librevenge::RVNGString& text) {
    if (!inPage()) return;
    rec_.textCharacters += static_cast<std::uint64_t>(text.len());
    appendCall(rec_.pages.back().calls, Call::InsertText, librevenge::RVNGPropertyList(), text.cstr());
}

} // namespace vz::engine::render
