#pragma once
// Small XML drawings written by hand, for tests that need real drawings
// without the shared corpus: pages holding one shape, optionally with text.
#include <string>

namespace vz::testing {

inline std::string vdxPage(const std::string& attrs, double width, const std::string& text = "") {
    return "<Page " + attrs + "><PageSheet><PageProps><PageWidth>" + std::to_string(width) +
           "</PageWidth><PageHeight>11</PageHeight></PageProps></PageSheet><Shapes><Shape ID='1' Type='Shape'>"
           "<XForm><PinX>3</PinX><PinY>3</PinY><Width>2</Width><Height>1</Height><LocPinX>1</LocPinX><LocPinY>0.5</LocPinY></XForm>"
           "<Geom IX='0'><MoveTo IX='1'><X>0</X><Y>0</Y></MoveTo><LineTo IX='2'><X>2</X><Y>0</Y></LineTo>"
           "<LineTo IX='3'><X>2</X><Y>1</Y></LineTo></Geom>" +
           (text.empty() ? std::string() : "<Text>" + text + "</Text>") + "</Shape></Shapes></Page>";
}

inline std::string vdx(const std::string& pages) {
    return "<?xml version='1.0' encoding='utf-8'?>\n"
           "<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'><Pages>" + pages + "</Pages></VisioDocument>\n";
}

// A drawing of `pages` letter-size pages, each saying its text.
inline std::string vdxDrawing(const std::string& text, int pages = 1) {
    std::string all;
    for (int i = 0; i < pages; ++i)
        all += vdxPage("ID='" + std::to_string(i) + "' NameU='Page-" + std::to_string(i + 1) + "'", 8.5, text);
    return vdx(all);
}

// A one-page drawing whose shape says `text` in the typeface named `font`.
inline std::string vdxDrawingInFont(const std::string& text, const std::string& font) {
    std::string page = vdxPage("ID='0' NameU='Page-1'", 8.5, text);
    page.insert(page.find("<Text>"), "<Char IX='0'><Font>1</Font></Char>");
    std::string document = vdx(page);
    document.insert(document.find("<Pages>"), "<FaceNames><FaceName ID='1' Name='" + font + "'/></FaceNames>");
    return document;
}

} // namespace vz::testing
