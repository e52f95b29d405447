#pragma once
// Records what libvisio emits, once, so the drawing can be printed any number
// of times (and counted) without parsing again.
#include <librevenge/librevenge.h>

#include <cstdint>
#include <deque>
#include <string>

#include "engine/render/Scene.h"

namespace vz::engine::render {

struct Call {
    enum Kind {
        SetStyle, StartLayer, EndLayer, OpenGroup, CloseGroup,
        DrawRectangle, DrawEllipse, DrawPolygon, DrawPolyline, DrawPath, DrawGraphicObject,
        StartTextObject, EndTextObject, OpenParagraph, CloseParagraph, OpenSpan, CloseSpan,
        OpenListLevel, CloseListLevel, OpenListElement, CloseListElement,
        InsertText, InsertTab, InsertSpace, InsertLineBreak,
    };
    Kind kind;
    librevenge::RVNGPropertyList props;
    std::string text;
    // A path's segments (DrawPath), decoded: its props keep the rest.
    Path path;
};

// Deques, not vectors: a property list has no move, so a growing vector
// would deep-copy every call recorded so far each time it reallocates.
using Calls = std::deque<Call>;

// Appends a call as recorded, built in place (a Call moved into the deque
// would copy its properties once more). A path's segments are decoded into
// `path` instead of copied: a property list per segment costs more to copy
// and to keep than the whole decoded path.
void appendCall(Calls& calls, Call::Kind kind, const librevenge::RVNGPropertyList& p, std::string text = {});

struct RecordedPage {
    librevenge::RVNGPropertyList props;
    Calls calls;
};

struct Recording {
    librevenge::RVNGPropertyList metadata;
    std::deque<RecordedPage> pages;
    // Text recorded: characters, and lines (paragraphs and line breaks), to
    // be laid out when printed.
    std::uint64_t textCharacters = 0;
    std::uint64_t textLines = 0;
};

class Recorder : public librevenge::RVNGDrawingInterface {
public:
    Recording& recording() { return rec_; }

    void startDocument(const librevenge::RVNGPropertyList&) override {}
    void endDocument() override {}
    void setDocumentMetaData(const librevenge::RVNGPropertyList& p) override { rec_.metadata = p; }
    void defineEmbeddedFont(const librevenge::RVNGPropertyList&) override {}
    void startPage(const librevenge::RVNGPropertyList& p) override;
    void endPage() override { inPage_ = false; }
    void startMasterPage(const librevenge::RVNGPropertyList&) override {}
    void endMasterPage() override {}
    void setStyle(const librevenge::RVNGPropertyList& p) override { add(Call::SetStyle, p); }
    void startLayer(const librevenge::RVNGPropertyList& p) override { add(Call::StartLayer, p); }
    void endLayer() override { add(Call::EndLayer); }
    void startEmbeddedGraphics(const librevenge::RVNGPropertyList&) override {}
    void endEmbeddedGraphics() override {}
    void openGroup(const librevenge::RVNGPropertyList& p) override { add(Call::OpenGroup, p); }
    void closeGroup() override { add(Call::CloseGroup); }
    void drawRectangle(const librevenge::RVNGPropertyList& p) override { add(Call::DrawRectangle, p); }
    void drawEllipse(const librevenge::RVNGPropertyList& p) override { add(Call::DrawEllipse, p); }
    void drawPolygon(const librevenge::RVNGPropertyList& p) override { add(Call::DrawPolygon, p); }
    void drawPolyline(const librevenge::RVNGPropertyList& p) override { add(Call::DrawPolyline, p); }
    void drawPath(const librevenge::RVNGPropertyList& p) override { add(Call::DrawPath, p); }
    void drawGraphicObject(const librevenge::RVNGPropertyList& p) override { add(Call::DrawGraphicObject, p); }
    void drawConnector(const librevenge::RVNGPropertyList& p) override { add(Call::DrawPath, p); }
    void startTextObject(const librevenge::RVNGPropertyList& p) override { add(Call::StartTextObject, p); }
    void endTextObject() override { add(Call::EndTextObject); }
    void startTableObject(const librevenge::RVNGPropertyList&) override {}
    void openTableRow(const librevenge::RVNGPropertyList&) override {}
    void closeTableRow() override {}
    void openTableCell(const librevenge::RVNGPropertyList&) override {}
    void closeTableCell() override {}
    void insertCoveredTableCell(const librevenge::RVNGPropertyList&) override {}
    void endTableObject() override {}
    void insertTab() override { add(Call::InsertTab); }
    void insertSpace() override { add(Call::InsertSpace); }
    void insertText(const librevenge::RVNGString& text) override;
    void insertLineBreak() override {
        ++rec_.textLines;
        add(Call::InsertLineBreak);
    }
    void insertField(const librevenge::RVNGPropertyList&) override {}
    void openOrderedListLevel(const librevenge::RVNGPropertyList& p) override { add(Call::OpenListLevel, p); }
    void openUnorderedListLevel(const librevenge::RVNGPropertyList& p) override { add(Call::OpenListLevel, p); }
    void closeOrderedListLevel() override { add(Call::CloseListLevel); }
    void closeUnorderedListLevel() override { add(Call::CloseListLevel); }
    void openListElement(const librevenge::RVNGPropertyList& p) override { add(Call::OpenListElement, p); }
    void closeListElement() override { add(Call::CloseListElement); }
    void defineParagraphStyle(const librevenge::RVNGPropertyList&) override {}
    void openParagraph(const librevenge::RVNGPropertyList& p) override {
        ++rec_.textLines;
        add(Call::OpenParagraph, p);
    }
    void closeParagraph() override { add(Call::CloseParagraph); }
    void defineCharacterStyle(const librevenge::RVNGPropertyList&) override {}
    void openSpan(const librevenge::RVNGPropertyList& p) override { add(Call::OpenSpan, p); }
    void closeSpan() override { add(Call::CloseSpan); }
    void openLink(const librevenge::RVNGPropertyList&) override {}
    void closeLink() override {}

protected:
    // Whether a page is open to record into.
    bool inPage() const { return inPage_ && !rec_.pages.empty(); }

private:
    void add(Call::Kind kind, const librevenge::RVNGPropertyList& p = {});

    Recording rec_;
    bool inPage_ = false;
};

} // namespace vz::engine::render
