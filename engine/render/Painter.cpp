/*
 * Replays one recorded page's librevenge calls onto the canvas. replay walks the calls in order
 * and keeps the state they imply: the current decoded style, a stack of open layers and groups
 * with a count of the hidden ones, the text box being built from paragraphs and spans, and the
 * current bullet. Rectangles, ellipses and point lists become paths shifted by dx_ and dy_.
 * drawPath fills only closed paths and turns line ends into separate filled shapes, and text
 * reaches the canvas only when its text object ends.
 */
#include "engine/render/Painter.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "engine/render/Container.h"
#include "engine/render/PathDecoding.h"
#include "engine/render/Properties.h"

namespace vz::engine::render {

void Painter::paint(const RecordedPage& page, const PageInfo& info) {
    canvas_.beginPage(info);
    replay(page);
    canvas_.endPage();
}

void Painter::replay(const RecordedPage& page) {
    // State is reset for each page, so a style, an unclosed layer or an unfinished text box does
    // not carry into the next page.
    style_ = DecodedStyle{};
    hiddenLayers_ = 0;
    layerHidden_.clear();
    text_.reset();
    bullet_.clear();
    inSpan_ = false;
    for (size_t i = 0; i < page.calls.size(); ++i) {
        const Call& c = page.calls[i];
        switch (c.kind) {
        case Call::SetStyle:
            style_ = decodeStyle(c.props);
            break;
        case Call::StartLayer:
        case Call::OpenGroup: {
            // Groups and layers share one stack. hiddenLayers_ counts its hidden entries, so one
            // hidden level anywhere on the stack keeps the count above zero until that level
            // closes.
            const bool h = prop::notPrinted(c.props);
            layerHidden_.push_back(h);
            if (h) ++hiddenLayers_;
            break;
        }
        case Call::EndLayer:
        case Call::CloseGroup:
            // An unmatched close is ignored rather than popping an empty stack.
            if (!layerHidden_.empty()) {
                if (layerHidden_.back()) --hiddenLayers_;
                layerHidden_.pop_back();
            }
            break;
        case Call::DrawPath:
            if (!c.path.empty() && !prop::notPrinted(c.props)) {
                Path moved;
                // The recorded path is copied only when there is an offset to apply.
                const Path& path = dx_ || dy_ ? (moved = translated(c.path, dx_, dy_)) : c.path;
                // When the next two calls restyle and redraw the same path as its outline, all
                // three calls are drawn as one shape and the two later ones are skipped.
                if (drawFillWithItsOutline(page.calls, i, path)) i += 2;
                else drawPath(path);
            }
            break;
        case Call::DrawRectangle: {
            const double x = prop::length(c.props, "svg:x") + dx_, y = prop::length(c.props, "svg:y") + dy_;
            const double w = prop::length(c.props, "svg:width"), h = prop::length(c.props, "svg:height");
            // Four corners from (x, y), closed so that the rectangle can be filled.
            drawPath(Path{{PathOp::Move, 0, 0, 0, 0, x, y}, {PathOp::Line, 0, 0, 0, 0, x + w, y},
                          {PathOp::Line, 0, 0, 0, 0, x + w, y + h}, {PathOp::Line, 0, 0, 0, 0, x, y + h},
                          {PathOp::Close, 0, 0, 0, 0, x, y}});
            break;
        }
        case Call::DrawEllipse: {
            const double cx = prop::length(c.props, "svg:cx") + dx_, cy = prop::length(c.props, "svg:cy") + dy_;
            const double rx = prop::length(c.props, "svg:rx"), ry = prop::length(c.props, "svg:ry");
            Path p{{PathOp::Move, 0, 0, 0, 0, cx + rx, cy}};
            // Two half arcs, from the right point to the left and back, make the full ellipse.
            appendArc(p, cx + rx, cy, rx, ry, 0, false, true, cx - rx, cy);
            appendArc(p, cx - rx, cy, rx, ry, 0, false, true, cx + rx, cy);
            p.push_back({PathOp::Close, 0, 0, 0, 0, cx + rx, cy});
            drawPath(p);
            break;
        }
        case Call::DrawPolygon:
        case Call::DrawPolyline:
            if (const librevenge::RVNGPropertyListVector* pts = c.props.child("svg:points")) {
                Path p;
                for (unsigned long k = 0; k < pts->count(); ++k)
                    p.push_back({k == 0 ? PathOp::Move : PathOp::Line, 0, 0, 0, 0,
                                 prop::length((*pts)[k], "svg:x") + dx_, prop::length((*pts)[k], "svg:y") + dy_});
                // Only a polygon is closed back to its first point; a polyline stays open and so
                // is never filled.
                if (c.kind == Call::DrawPolygon && !p.empty()) p.push_back({PathOp::Close, 0, 0, 0, 0, p[0].x, p[0].y});
                drawPath(p);
            }
            break;
        case Call::DrawGraphicObject:
            drawImage(c.props);
            break;
        case Call::StartTextObject:
            startText(c.props);
            break;
        case Call::EndTextObject:
            // Text is drawn as a whole only at the end of its object. Resetting text_ makes text
            // calls outside any text object do nothing.
            if (text_ && !textHidden_) canvas_.drawText(*text_);
            text_.reset();
            break;
        case Call::OpenParagraph:
        case Call::OpenListElement:
            openParagraph(c.props);
            // A list element starts with the current bullet and a space, e.g. "• " with the
            // default bullet.
            if (c.kind == Call::OpenListElement && !bullet_.empty()) appendText(bullet_ + " ");
            break;
        case Call::OpenListLevel:
            bullet_ = prop::text(c.props, "text:bullet-char", "\u2022");
            break;
        case Call::CloseListLevel:
            bullet_.clear();
            break;
        case Call::OpenSpan:
            openSpan(c.props);
            break;
        case Call::CloseSpan:
            // Closing a span or a paragraph makes the next text open a new span from
            // spanTemplate_.
            inSpan_ = false;
            break;
        case Call::CloseParagraph:
        case Call::CloseListElement:
            inSpan_ = false;
            break;
        case Call::InsertText:
            appendText(c.text);
            break;
        case Call::InsertTab:
            appendText("\t");
            break;
        case Call::InsertSpace:
            appendText(" ");
            break;
        case Call::InsertLineBreak:
            // U+2028, the line separator, breaks the line without starting a new paragraph.
            appendText("\u2028");
            break;
        }
    }
}

namespace {

// style:text-position: "super", "sub" or a percentage raise, then an optional
// percentage size. For the bare keywords we use the customary third of the
// font size up or down, at 58 % size, as office suites do.
void decodeTextPosition(const std::string& position, TextSpan& span) {
    // Worked cases: "super" gives rise 0.33 and scale 0.58; "sub 70%" gives -0.33 and 0.7; "-150%
    // 200%" gives rise -1 and scale 1 after clamping; an empty value gives rise 0 and scale 1.
    std::istringstream words(position);
    std::string where, size;
    words >> where >> size;
    const auto percent = [](const std::string& w, double fallback) {
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        // A word counts only when the number is followed directly by '%': "50" without it falls
        // back.
        return end != w.c_str() && *end == '%' && std::isfinite(v) ? v / 100 : fallback;
    };
    if (where == "super" || where == "sub") {
        span.rise = where == "super" ? 0.33 : -0.33;
        span.scale = percent(size, 0.58);
    } else {
        span.rise = std::clamp(percent(where, 0), -1.0, 1.0);
        span.scale = percent(size, 1);
    }
    span.scale = std::clamp(span.scale, 0.05, 1.0);
}

// Where a line end sits on the sub-path path[b, e) and the point it turns
// away from: the first vertex and the next distinct point, or the last
// vertex and the previous distinct point (a curve's control point first).
struct EndPlacement {
    double tipX, tipY, fromX, fromY;
};

// Walks forward from the first vertex to the first point more than 1e-6 away, trying a curve's
// first control point, then its second, then its end. nullopt when the whole sub-path sits on one
// point.
std::optional<EndPlacement> startOf(const Path& path, size_t b, size_t e) {
    const PathOp& a = path[b];
    for (size_t k = b + 1; k < e; ++k) {
        const PathOp& op = path[k];
        if (op.kind == PathOp::Curve && std::hypot(op.x1 - a.x, op.y1 - a.y) > 1e-6) return EndPlacement{a.x, a.y, op.x1, op.y1};
        if (op.kind == PathOp::Curve && std::hypot(op.x2 - a.x, op.y2 - a.y) > 1e-6) return EndPlacement{a.x, a.y, op.x2, op.y2};
        if (std::hypot(op.x - a.x, op.y - a.y) > 1e-6) return EndPlacement{a.x, a.y, op.x, op.y};
    }
    return std::nullopt;
}

// When the last op is a curve, its second and then its first control point give the direction.
// Failing those, earlier vertices are tried back to the start of the sub-path.
std::optional<EndPlacement> endOf(const Path& path, size_t b, size_t e) {
    const PathOp& z = path[e - 1];
    if (z.kind == PathOp::Curve) {
        if (std::hypot(z.x2 - z.x, z.y2 - z.y) > 1e-6) return EndPlacement{z.x, z.y, z.x2, z.y2};
        if (std::hypot(z.x1 - z.x, z.y1 - z.y) > 1e-6) return EndPlacement{z.x, z.y, z.x1, z.y1};
    }
    for (size_t k = e - 1; k > b; --k) {
        const PathOp& op = path[k - 1];
        if (std::hypot(op.x - z.x, op.y - z.y) > 1e-6) return EndPlacement{z.x, z.y, op.x, op.y};
    }
    return std::nullopt;
}

} // namespace

void Painter::drawPath(const Path& path) {
    // Hidden layers, a hidden style or an empty path draw nothing.
    if (hidden() || style_.hidden || path.empty()) return;
    Shape shape{path, style_.fill, style_.stroke, style_.shadow};
    // An open path is never filled.
    bool closed = false;
    // One Close anywhere in the merged path keeps the fill for all of its sub-paths.
    for (const PathOp& op : path)
        if (op.kind == PathOp::Close) closed = true;
    if (!closed) shape.fill.kind = Fill::Kind::None;
    // Without a visible stroke or any line end, the path is drawn as it stands, untrimmed.
    if (!style_.stroke.visible || (!style_.start && !style_.end)) {
        canvas_.drawShape(shape);
        return;
    }

    Shape head;
    // Heads are filled in the line's colour and carry its shadow.
    head.fill.kind = Fill::Kind::Solid;
    head.fill.color = style_.stroke.color;
    // Hollow ends (rings, outlined triangles) are an outline with a hole.
    head.fill.evenOdd = true;
    head.shadow = style_.shadow;
    std::vector<Shape> heads;
    // Records the head's shape and returns the marker's depth, which trimOpenSubPath cuts from
    // that end of the line.
    const auto place = [&](const Marker& m, const EndPlacement& at) {
        head.path = placeMarker(m, at.tipX, at.tipY, at.fromX, at.fromY);
        heads.push_back(head);
        return markerDepth(m);
    };
    // libvisio merges a shape's geometry into one path: every open sub-path
    // carries the line's ends, a closed outline none. The line stops where
    // its ends begin.
    shape.path.clear();
    // Sub-paths run from one Move to the next: Move Line Line Move Line splits into [0,3) and
    // [3,5).
    for (size_t b = 0; b < path.size();) {
        size_t e = b + 1;
        while (e < path.size() && path[e].kind != PathOp::Move) ++e;
        Path sub(path.begin() + static_cast<std::ptrdiff_t>(b), path.begin() + static_cast<std::ptrdiff_t>(e));
        // A closed sub-path keeps its full length. An open one gets a head at each end the style
        // asks for, where a placement can be found. It is then shortened by each head's depth, or
        // by 0 where none was placed.
        if (sub.back().kind != PathOp::Close) {
            double fromStart = 0, fromEnd = 0;
            if (style_.start)
                if (const auto at = startOf(path, b, e)) fromStart = place(*style_.start, *at);
            if (style_.end)
                if (const auto at = endOf(path, b, e)) fromEnd = place(*style_.end, *at);
            sub = trimOpenSubPath(sub, fromStart, fromEnd);
        }
        shape.path.insert(shape.path.end(), sub.begin(), sub.end());
        b = e;
    }
    canvas_.drawShape(shape);
    // Heads are drawn after the line so that they lie on top of it.
    for (const Shape& h : heads) canvas_.drawShape(h);
}

bool Painter::drawFillWithItsOutline(const Calls& calls, size_t i, const Path& path) {
    // libvisio draws a shape's fill and its outline as two paths, each over
    // the shape's shadow, so the outline's shadow would lie on the fill. A
    // fill followed by its own outline is drawn as one shape over one shadow.
    if (!style_.shadow.visible || style_.stroke.visible || style_.fill.kind == Fill::Kind::None) return false;
    // The pair must be the very next two calls: a style change, then a path.
    if (i + 2 >= calls.size() || calls[i + 1].kind != Call::SetStyle || calls[i + 2].kind != Call::DrawPath) return false;
    const DecodedStyle outline = decodeStyle(calls[i + 1].props);
    // The second style must stroke without filling and share the hidden flag, and its path must
    // print; otherwise each call is drawn on its own.
    if (!outline.stroke.visible || outline.fill.kind != Fill::Kind::None || outline.hidden != style_.hidden ||
        prop::notPrinted(calls[i + 2].props))
        return false;
    // The paths are compared before translation, so an offset applied to both does not matter.
    if (calls[i + 2].path != calls[i].path) return false;
    // The outline's stroke is drawn with the fill kept from before, over one shadow. style_ is
    // then left as the skipped SetStyle would have left it.
    const Fill fill = style_.fill;
    style_ = outline;
    style_.fill = fill;
    drawPath(path);
    style_ = outline;
    return true;
}

namespace {

// The bytes of a picture, which the property holds as base64: glib decodes
// them many times faster than librevenge's own RVNGBinaryData does.
PictureBytes decodedPicture(const librevenge::RVNGProperty& data) {
    const librevenge::RVNGString base64 = data.getStr();
    // Base64 decodes 4 characters to at most 3 bytes, and 3 bytes more leave room for a last
    // incomplete group. For example, 8 characters get a 9-byte buffer and yield at most 6 bytes.
    std::vector<unsigned char> bytes(base64.size() / 4 * 3 + 3);
    gint state = 0;
    guint save = 0;
    // state and save start at 0 for a fresh decode. The buffer is cut to the count actually
    // written, and its spare capacity is released.
    bytes.resize(g_base64_decode_step(base64.cstr(), base64.size(), bytes.data(), &state, &save));
    bytes.shrink_to_fit();
    return pictureBytes(std::move(bytes));
}

} // namespace

PictureBytes Painter::pictureOf(const librevenge::RVNGPropertyList& p) {
    const librevenge::RVNGProperty* data = p["office:binary-data"];
    // With no data property, the picture is null.
    if (!data) return nullptr;
    const librevenge::RVNGProperty* id = p["libvisio:picture-id"];
    // A picture without an id is decoded at each use. One with an id is decoded once, and its
    // bytes are shared by every later use in this painter.
    if (!id) return decodedPicture(*data);
    PictureBytes& known = pictures_[id->getInt()];
    if (!known) known = decodedPicture(*data);
    return known;
}

void Painter::drawImage(const librevenge::RVNGPropertyList& p) {
    if (hidden() || prop::notPrinted(p)) return;
    Image img;
    img.x = prop::length(p, "svg:x") + dx_;
    img.y = prop::length(p, "svg:y") + dy_;
    img.width = prop::length(p, "svg:width");
    img.height = prop::length(p, "svg:height");
    img.rotationDeg = prop::number(p, "librevenge:rotate", 0);
    img.mimeType = prop::text(p, "librevenge:mime-type");
    img.data = pictureOf(p);
    // An embedded object is shown by the picture it keeps for display.
    if (img.mimeType == "object/ole") {
        OlePicture pic = olePresentation(img.bytes());
        // When the OLE object holds no picture for display, it keeps its object/ole type and
        // bytes.
        if (!pic.mimeType.empty()) {
            img.mimeType = std::move(pic.mimeType);
            img.data = pictureBytes(std::move(pic.data));
        }
    } else if (isSerializedInk(img.bytes())) {
        img.mimeType = kInkMimeType;
    }
    canvas_.drawImage(img);
}

void Painter::startText(const librevenge::RVNGPropertyList& p) {
    TextBox box;
    box.x = prop::length(p, "svg:x") + dx_;
    box.y = prop::length(p, "svg:y") + dy_;
    // Negative sizes become 0.
    box.width = std::max(0.0, prop::length(p, "svg:width"));
    box.height = std::max(0.0, prop::length(p, "svg:height"));
    box.rotationDeg = prop::number(p, "librevenge:rotate", 0);
    box.padLeft = prop::length(p, "fo:padding-left");
    box.padRight = prop::length(p, "fo:padding-right");
    box.padTop = prop::length(p, "fo:padding-top");
    box.padBottom = prop::length(p, "fo:padding-bottom");
    const std::string v = prop::text(p, "draw:textarea-vertical-align", "top");
    box.valign = v == "middle" ? TextBox::VAlign::Middle : v == "bottom" ? TextBox::VAlign::Bottom : TextBox::VAlign::Top;
    text_ = box;
    // Whether the text is hidden is fixed when the object starts, from the layers, the style and
    // the object itself; later style changes do not alter it.
    textHidden_ = hidden() || style_.hidden || prop::notPrinted(p);
    // The span template is reset so that formatting from an earlier text box does not carry into
    // this one.
    spanTemplate_ = TextSpan{};
    inSpan_ = false;
}

void Painter::openParagraph(const librevenge::RVNGPropertyList& p) {
    // Paragraphs outside a text object are dropped.
    if (!text_) return;
    TextParagraph para;
    const std::string a = prop::text(p, "fo:text-align", "left");
    para.align = a == "center" ? TextParagraph::Align::Center
                 : (a == "end" || a == "right") ? TextParagraph::Align::Right
                 : a == "justify" ? TextParagraph::Align::Justify
                                  : TextParagraph::Align::Left;
    para.marginLeft = prop::length(p, "fo:margin-left");
    para.marginRight = prop::length(p, "fo:margin-right");
    para.marginTop = prop::length(p, "fo:margin-top");
    para.marginBottom = prop::length(p, "fo:margin-bottom");
    para.indent = prop::length(p, "fo:text-indent");
    if (const librevenge::RVNGProperty* lh = p["fo:line-height"]) {
        // A percentage line height is kept between 0.1 and 10 as given. Any other unit is
        // converted to points and kept between 0 and 1000.
        if (lh->getUnit() == librevenge::RVNG_PERCENT) para.lineHeight = std::clamp(lh->getDouble(), 0.1, 10.0);
        else para.lineHeightPoints = std::clamp(toPoints(lh, 0), 0.0, 1000.0);
    }
    // Tab stops default to every 36 points (half an inch), and at most 64 explicit stops are kept.
    para.tabDistance = prop::length(p, "style:tab-stop-distance", 36);
    if (const librevenge::RVNGPropertyListVector* tabs = p.child("style:tab-stops"))
        for (unsigned long k = 0; k < tabs->count() && k < 64; ++k)
            para.tabStops.push_back(prop::length((*tabs)[k], "style:position"));
    text_->paragraphs.push_back(std::move(para));
    inSpan_ = false;
}

void Painter::openSpan(const librevenge::RVNGPropertyList& p) {
    TextSpan s;
    // The Latin typeface, and the complex-script one where the drawing names
    // it (Asian text is drawn by whichever font fontconfig finds for it).
    s.font = prop::text(p, "style:font-name", "Arial");
    s.complexFont = prop::text(p, "style:font-name-complex", "");
    // Defaults to 12 points and is held between 0.5 and 2000.
    s.size = std::clamp(prop::length(p, "fo:font-size", 12), 0.5, 2000.0);
    s.color = parseColor(p["fo:color"], prop::share(p, "svg:fill-opacity", 1.0));
    // A background colour becomes a highlight unless it is "transparent".
    if (p["fo:background-color"]) {
        const std::string bg = prop::text(p, "fo:background-color");
        if (bg != "transparent") s.highlight = parseColor(p["fo:background-color"]);
    }
    s.bold = prop::text(p, "fo:font-weight") == "bold";
    s.italic = prop::text(p, "fo:font-style") == "italic";
    const std::string u = prop::text(p, "style:text-underline-type", "none");
    // An empty or "none" line type means no line; any other value draws one.
    s.underline = !u.empty() && u != "none";
    const std::string st = prop::text(p, "style:text-line-through-type", "none");
    s.strikeout = !st.empty() && st != "none";
    decodeTextPosition(prop::text(p, "style:text-position"), s);
    s.widthScale = std::clamp(prop::number(p, "style:text-scale", 1), 0.1, 10.0);
    // The span becomes the template for text that arrives after it is closed. Inside a text object
    // it also becomes the current span of the paragraph, which is created if none is open.
    spanTemplate_ = s;
    if (text_) {
        if (text_->paragraphs.empty()) text_->paragraphs.emplace_back();
        text_->paragraphs.back().spans.push_back(s);
        inSpan_ = true;
    }
}

// Text outside a text object is dropped. Text goes into the current span; when none is open, it
// goes into a new copy of the last opened span's formatting, so a tab after a closed span keeps
// that span's font.
void Painter::appendText(const std::string& text) {
    if (!text_) return;
    if (text_->paragraphs.empty()) text_->paragraphs.emplace_back();
    TextParagraph& para = text_->paragraphs.back();
    if (!inSpan_ || para.spans.empty()) {
        para.spans.push_back(spanTemplate_);
        inSpan_ = true;
    }
    para.spans.back().text += text;
}

} // namespace vz::engine::render
