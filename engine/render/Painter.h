#pragma once
// Replays a recorded page onto a canvas: layers and groups, shapes with their
// arrowheads, images (an embedded object as the picture it shows) and text
// boxes, each decoded into Scene values.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/Recorder.h"
#include "engine/render/Scene.h"
#include "engine/render/StyleDecoding.h"

namespace vz::engine::render {

class Painter {
public:
    explicit Painter(Canvas& canvas) : canvas_(canvas) {}
    // Moves everything drawn by (dx, dy) points (room for a caption, say).
    void setOffset(double dx, double dy) { dx_ = dx; dy_ = dy; }
    // Replays a page's calls between beginPage and endPage.
    void paint(const RecordedPage& page, const PageInfo& info);
    // Replays the calls only (the caller frames the page).
    void replay(const RecordedPage& page);

private:
    void drawPath(const Path& path);
    // Draws the fill at calls[i] together with its outline when that comes next; false when it does not.
    bool drawFillWithItsOutline(const Calls& calls, size_t i, const Path& path);
    void drawImage(const librevenge::RVNGPropertyList& p);
    // A picture's bytes, decoded once for all the shapes that show them.
    PictureBytes pictureOf(const librevenge::RVNGPropertyList& p);
    void startText(const librevenge::RVNGPropertyList& p);
    void openParagraph(const librevenge::RVNGPropertyList& p);
    void openSpan(const librevenge::RVNGPropertyList& p);
    void appendText(const std::string& text);
    bool hidden() const { return hiddenLayers_ > 0; }

    Canvas& canvas_;
    double dx_ = 0, dy_ = 0;
    DecodedStyle style_;
    int hiddenLayers_ = 0;
    std::vector<bool> layerHidden_;
    std::optional<TextBox> text_;
    bool textHidden_ = false;
    TextSpan spanTemplate_;
    std::string bullet_;
    bool inSpan_ = false;
    // Pictures decoded, by the number our libvisio gives the bytes of a
    // picture (libvisio:picture-id), the same for every shape of a page that
    // shows them; held for one print only.
    std::map<int, PictureBytes> pictures_;
};

} // namespace vz::engine::render
