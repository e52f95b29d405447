// Theme colours as the drawing program resolves them, in the libvisio the
// engine links (third_party/libvisio): a small package made here, with a
// theme, style sheets whose colours say "Themed" and shapes that pick their
// theme entries through quick-style cells. Debian's 0.1.7 draws these boxes
// white (the explicit white of "No Style" wins over "Themed") with the
// variation colour as their line; each row names what it guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/Recorder.h"
#include "tests/engine/render/RawPathRecorder.h"
#include "tests/engine/render/Packages.h"

#include <libvisio/libvisio.h>
#include <librevenge-stream/librevenge-stream.h>

namespace vz::engine::render {
namespace {

using vz::testing::PackageMember;
using vz::testing::zipOf;

// kVisioNs is the namespace of the document and page parts, and kRelsNs is the namespace of every
// relationship part.
const std::string kVisioNs = "http://schemas.microsoft.com/office/visio/2012/main";
const std::string kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// Wraps already-built relationship elements in the package's Relationships root.
std::string relationships(const std::string& entries) {
    return "<?xml version='1.0' encoding='utf-8'?><Relationships xmlns='" + kRelsNs + "'>" + entries +
           "</Relationships>";
}

// Id, type and target are pasted into single-quoted attributes as they stand.
std::string relationship(const char* id, const std::string& type, const char* target) {
    return std::string("<Relationship Id='") + id + "' Type='" + type + "' Target='" + target + "'/>";
}

// The value is six hex digits without '#'.
std::string srgb(const char* value) { return std::string("<a:srgbClr val='") + value + "'/>"; }

// phClr is the placeholder scheme colour that a style entry fills in from the colour the shape
// picks. A modifier such as a shade goes inside it.
std::string placeholder(const std::string& modifier = "") {
    return "<a:schemeClr val='phClr'>" + modifier + "</a:schemeClr>";
}

// A theme in the shape the drawing program writes: a monotone variation
// colour scheme and a second, colourful one; fill entry 5 and line entry 5 are
// the placeholder shaded, font entry 5 the scheme's light colour; the
// connector scheme's first line is the plain placeholder with an end arrow.
std::string theme() {
    // Index 0 holds the monotone variation scheme, written with monotone='1'. Index 1 holds the
    // colourful one. Each scheme gets seven varColorN elements, numbered from 1.
    std::string varColours[2];
    const char* monotone[7] = {"5B9BD5", "759FCC", "41719C", "BDD0E9", "ED7D31", "70AD47", "FEC000"};
    const char* colourful[7] = {"ED7D31", "5B9BD5", "70AD47", "FFC000", "4472C4", "A5A5A5", "264478"};
    for (int i = 0; i < 7; ++i) {
        const std::string n = std::to_string(i + 1);
        varColours[0] += "<vt:varColor" + n + ">" + srgb(monotone[i]) + "</vt:varColor" + n + ">";
        varColours[1] += "<vt:varColor" + n + ">" + srgb(colourful[i]) + "</vt:varColor" + n + ">";
    }
    std::string fills, lines, fonts, connectorLines, lineEnds, connectorLineEnds;
    // DrawingML shade values are in thousandths of a percent: 75000 is 75 % and 50000 is 50 %.
    const std::string shade75 = "<a:shade val='75000'/>", shade50 = "<a:shade val='50000'/>";
    for (int i = 1; i <= 6; ++i) {
        const std::string colour = i <= 2 ? "<a:schemeClr val='lt1'/>" : placeholder(i == 5 ? shade75 : "");
        fills += "<a:solidFill>" + colour + "</a:solidFill>";
        lines += "<a:ln w='9525'><a:solidFill>" + placeholder(i == 5 ? shade50 : "") + "</a:solidFill></a:ln>";
        fonts += "<vt:fontProps style='0'><vt:color>" +
                 (i >= 4 ? std::string("<a:schemeClr val='lt1'/>") : placeholder()) + "</vt:color></vt:fontProps>";
    }
    // The three connector lines are the plain placeholder at 12700 EMU, which is 1 pt.
    for (int i = 1; i <= 3; ++i)
        connectorLines += "<a:ln w='12700'><a:solidFill>" + placeholder() + "</a:solidFill></a:ln>";
    // There are seven line-end entries for the regular scheme, none with an arrow.
    for (int i = 0; i <= 6; ++i) lineEnds += "<vt:lineStyle><vt:lineEx start='0' end='0'/></vt:lineStyle>";
    // There are four connector line-end entries. Only entry 0 has end='0'. The routable-shape row
    // expects an end arrow from the connector scheme.
    for (int i = 0; i <= 3; ++i)
        connectorLineEnds += std::string("<vt:lineStyle><vt:lineEx start='0' end='") + (i ? "4" : "0") +
                             "'/></vt:lineStyle>";
    // lt1 is FEFFFF, not pure white, so a light colour taken from the theme (#feffff) can be told
    // apart from No Style's own white (#ffffff). The variation style scheme lists four varStyle
    // entries. The rows read matrix 100 as the first entry (fill, line and font 4) and matrix 102
    // as the third entry (index 5).
    return "<?xml version='1.0' encoding='UTF-8'?>"
           "<a:theme xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
           "xmlns:vt='http://schemas.microsoft.com/office/visio/2012/theme' name='T'><a:themeElements>"
           "<a:clrScheme name='T'><a:dk1>" + srgb("000000") + "</a:dk1><a:lt1>" + srgb("FEFFFF") +
           "</a:lt1><a:dk2>" + srgb("44546A") + "</a:dk2><a:lt2>" + srgb("E7E6E6") + "</a:lt2><a:accent1>" +
           srgb("5B9BD5") + "</a:accent1><a:accent2>" + srgb("ED7D31") + "</a:accent2><a:accent3>" +
           srgb("A5A5A5") + "</a:accent3><a:accent4>" + srgb("FFC000") + "</a:accent4><a:accent5>" +
           srgb("4472C4") + "</a:accent5><a:accent6>" + srgb("70AD47") + "</a:accent6><a:hlink>" +
           srgb("0563C1") + "</a:hlink><a:folHlink>" + srgb("954F72") + "</a:folHlink>"
           "<a:extLst><a:ext uri='{DDD2D869-C2EF-471E-B8FA-914AFA308C9F}'><vt:variationClrSchemeLst>"
           "<vt:variationClrScheme monotone='1'>" + varColours[0] + "</vt:variationClrScheme>"
           "<vt:variationClrScheme>" + varColours[1] + "</vt:variationClrScheme>"
           "</vt:variationClrSchemeLst></a:ext></a:extLst></a:clrScheme>"
           "<a:fmtScheme name='T'><a:fillStyleLst>" + fills + "</a:fillStyleLst><a:lnStyleLst>" + lines +
           "</a:lnStyleLst></a:fmtScheme>"
           "<a:extLst><a:ext uri='{1342405F-259F-4C95-8CDF-A9DCE2D418A2}'><vt:fmtConnectorScheme name='T'>"
           "<a:lnStyleLst>" + connectorLines + "</a:lnStyleLst></vt:fmtConnectorScheme></a:ext>"
           "<a:ext uri='{6CAB99AB-0A78-4BAB-B597-526D62367CB4}'><vt:lineStyles><vt:fmtConnectorSchemeLineStyles>" +
           connectorLineEnds + "</vt:fmtConnectorSchemeLineStyles><vt:fmtSchemeLineStyles>" + lineEnds +
           "</vt:fmtSchemeLineStyles></vt:lineStyles></a:ext>"
           "<a:ext uri='{EBE24D50-EC5C-4D6F-A1A3-C5F0A18B936A}'><vt:fontStylesGroup><vt:fontStyles>" + fonts +
           "</vt:fontStyles></vt:fontStylesGroup></a:ext>"
           "<a:ext uri='{494CE47F-D151-47DC-95E8-85652EA8A67E}'><vt:variationStyleSchemeLst>"
           "<vt:variationStyleScheme><vt:varStyle fillIdx='4' lineIdx='4' effectIdx='4' fontIdx='4'/>"
           "<vt:varStyle fillIdx='3' lineIdx='3' effectIdx='3' fontIdx='3'/>"
           "<vt:varStyle fillIdx='5' lineIdx='5' effectIdx='5' fontIdx='5'/>"
           "<vt:varStyle fillIdx='4' lineIdx='4' effectIdx='4' fontIdx='4'/></vt:variationStyleScheme>"
           "</vt:variationStyleSchemeLst></a:ext></a:extLst></a:themeElements></a:theme>";
}

// Builds a ShapeSheet cell with value V and, only when a formula is given, an F attribute.
std::string cell(const char* name, const std::string& value, const char* formula = nullptr) {
    return std::string("<Cell N='") + name + "' V='" + value + "'" +
           (formula ? std::string(" F='") + formula + "'" : std::string()) + "/>";
}

// "No Style" with explicit colours (white fill, black line and text) and
// quick-style cells; "Theme" themes every colour; "Connector" themes the line
// end and picks the first line entry.
std::string document() {
    // Puts all seven quick-style cells on No Style at 100, so shapes that do not set their own
    // inherit these defaults.
    std::string quickStyle;
    for (const char* name : {"QuickStyleLineColor", "QuickStyleFillColor", "QuickStyleShadowColor",
                             "QuickStyleFontColor", "QuickStyleLineMatrix", "QuickStyleFillMatrix",
                             "QuickStyleFontMatrix"})
        quickStyle += cell(name, "100");
    // This formula accompanies each "Themed" value, marking the cell as resolved from the theme.
    const char* themed = "THEMEVAL()";
    // The style sheets chain: Theme (6) takes line, fill and text from No Style (0), and Connector
    // (8) takes them from Theme. No Style fills with colour index 1 (white) and draws line and
    // text with index 0 (black). Its line weight is 0.01 in (0.72 pt) and its text size 0.1667 in
    // (12 pt). Connector adds a yellow text background and line matrix 1.
    return "<?xml version='1.0' encoding='utf-8'?><VisioDocument xmlns='" + kVisioNs + "'><StyleSheets>"
           "<StyleSheet ID='0' NameU='No Style'>" + cell("LineWeight", "0.01") + cell("LineColor", "0") +
           cell("LinePattern", "1") + cell("FillForegnd", "1") + cell("FillBkgnd", "0") + cell("FillPattern", "1") +
           cell("ShdwForegnd", "0") + cell("ShdwPattern", "0") + cell("ShapeShdwShow", "0") + quickStyle +
           cell("VariationColorIndex", "0") + cell("VariationStyleIndex", "0") +
           "<Section N='Character'><Row IX='0'>" + cell("Color", "0") + cell("Size", "0.1666666666666667") +
           "</Row></Section></StyleSheet>"
           "<StyleSheet ID='6' NameU='Theme' LineStyle='0' FillStyle='0' TextStyle='0'>" +
           cell("LineColor", "Themed", themed) + cell("FillForegnd", "Themed", themed) +
           cell("FillBkgnd", "Themed", themed) + cell("VariationColorIndex", "65534") +
           cell("VariationStyleIndex", "65534") + "<Section N='Character'><Row IX='0'>" +
           cell("Color", "Themed", themed) + "</Row></Section></StyleSheet>"
           "<StyleSheet ID='8' NameU='Connector' LineStyle='6' FillStyle='6' TextStyle='6'>" +
           cell("EndArrow", "Themed", themed) + cell("QuickStyleLineMatrix", "1") +
           cell("TextBkgnd", "#ffff00") + "</StyleSheet>"
           "</StyleSheets></VisioDocument>";
}

// This is a closed unit square. The fifth row returns to the origin, which makes the outline
// closed; drawn() then drops libvisio's unfilled repeat of it.
std::string rectangle() {
    return "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'>" + cell("X", "0") + cell("Y", "0") +
           "</Row><Row T='LineTo' IX='2'>" + cell("X", "1") + cell("Y", "0") + "</Row><Row T='LineTo' IX='3'>" +
           cell("X", "1") + cell("Y", "1") + "</Row><Row T='LineTo' IX='4'>" + cell("X", "0") + cell("Y", "1") +
           "</Row><Row T='LineTo' IX='5'>" + cell("X", "0") + cell("Y", "0") + "</Row></Section>";
}

// A 1 x 1 inch shape at (pin, pin) in the Theme style with the given cells
// and the text "t".
std::string shape(int id, const char* pin, const std::string& cells, const char* style = "6",
                  const std::string& geometry = rectangle()) {
    // One style index is used for line, fill and text alike. With LocPin 0.5 the pin is the
    // square's centre. Extra cells come before the geometry, and passing an empty geometry yields
    // a text-only shape.
    return "<Shape ID='" + std::to_string(id) + "' Type='Shape' LineStyle='" + style + "' FillStyle='" + style +
           "' TextStyle='" + style + "'>" + cell("PinX", pin) + cell("PinY", pin) + cell("Width", "1") +
           cell("Height", "1") + cell("LocPinX", "0.5") + cell("LocPinY", "0.5") + cells + geometry +
           "<Text>t</Text></Shape>";
}

// The quick-style cells: every matrix `matrix` (the fill's `fillMatrix` when
// given), every colour `colour`.
std::string quickStyles(const char* matrix, const char* colour, const char* fillMatrix = nullptr) {
    // The matrix cells use `matrix`, except that the fill matrix uses `fillMatrix` when it is
    // given. Line, fill and font colour all take `colour`. The shadow colour is not set here, so
    // it stays at the style's value.
    std::string cells = cell("QuickStyleLineMatrix", matrix) +
                        cell("QuickStyleFillMatrix", fillMatrix ? fillMatrix : matrix) +
                        cell("QuickStyleFontMatrix", matrix);
    for (const char* name : {"QuickStyleLineColor", "QuickStyleFillColor", "QuickStyleFontColor"})
        cells += cell(name, colour);
    return cells;
}

// pageCells: more cells of the page sheet; savedBy: the AppVersion of
// docProps/app.xml ("16.0000"), none when null.
std::string package(const std::string& shapes, bool withTheme, const std::string& pageCells = "",
                    const char* savedBy = nullptr) {
    const std::string visio = "http://schemas.microsoft.com/visio/2010/relationships/";
    // The app.xml relationship and part are added together, and only when savedBy is given.
    // Otherwise the package has no AppVersion at all.
    const std::string appRelationship =
        savedBy ? relationship("rId2",
                               "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
                               "docProps/app.xml")
                : std::string();
    // The chain runs from the root relationships to document.xml, then to pages.xml, then to
    // page1.xml. The theme relationship is listed only with withTheme. The part it targets is
    // pushed below under the same flag, so the relationship never points at a missing part. The
    // page is 8 × 8 in and its sheet uses No Style throughout.
    std::vector<PackageMember> members = {
        {"_rels/.rels", relationships(relationship("rId1", visio + "document", "visio/document.xml") + appRelationship),
         {}},
        {"visio/document.xml", document(), {}},
        {"visio/_rels/document.xml.rels",
         relationships(relationship("rId1", visio + "pages", "pages/pages.xml") +
                       (withTheme ? relationship("rId2",
                                                 "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme",
                                                 "theme/theme1.xml")
                                  : std::string())),
         {}},
        {"visio/pages/pages.xml",
         "<?xml version='1.0' encoding='utf-8'?><Pages xmlns='" + kVisioNs +
             "' xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
             "<Page ID='0' NameU='Page-1'><PageSheet LineStyle='0' FillStyle='0' TextStyle='0'>" +
             cell("PageWidth", "8") + cell("PageHeight", "8") + pageCells + "</PageSheet><Rel r:id='rId1'/></Page></Pages>",
         {}},
        {"visio/pages/_rels/pages.xml.rels", relationships(relationship("rId1", visio + "page", "page1.xml")), {}},
        {"visio/pages/page1.xml",
         "<?xml version='1.0' encoding='utf-8'?><PageContents xmlns='" + kVisioNs + "'><Shapes>" + shapes +
             "</Shapes></PageContents>",
         {}},
    };
    if (withTheme) members.push_back({"visio/theme/theme1.xml", theme(), {}});
    if (savedBy)
        members.push_back({"docProps/app.xml",
                           std::string("<?xml version='1.0' encoding='UTF-8'?><Properties "
                                       "xmlns='http://schemas.openxmlformats.org/officeDocument/2006/extended-properties'>"
                                       "<Application>Microsoft Visio</Application><AppVersion>") +
                               savedBy + "</AppVersion></Properties>",
                           {}});
    // The whole package comes back as one byte string, which recorded() parses.
    return zipOf(members);
}

// The calls libvisio makes for a drawing, none when it cannot parse it.
std::optional<Recording> recorded(const std::string& drawing) {
    // The stream reads the package bytes directly. Its length is narrowed to unsigned, which holds
    // for packages this small.
    librevenge::RVNGStringStream input(reinterpret_cast<const unsigned char*>(drawing.data()),
                                       static_cast<unsigned>(drawing.size()));
    testing::RawPathRecorder recorder;
    // If parse reports failure, no partial recording is returned.
    if (!libvisio::VisioDocument::parse(&input, &recorder)) return std::nullopt;
    return recorder.recording();
}

// What each shape's filled path and text span carry, in drawing order: one
// line per path ("fill #rrggbb line #rrggbb [end arrow] [shadow]") and per
// span ("text #rrggbb [on #rrggbb]"). libvisio draws a closed outline a second time without
// fill; those repeats are left out.
std::vector<std::string> drawn(const std::string& drawing) {
    const std::optional<Recording> recording = recorded(drawing);
    // A single "parse failed" entry makes a failed parse show up as a readable mismatch against
    // the expected lines.
    if (!recording) return {"parse failed"};
    std::vector<std::string> out;
    // Each DrawPath is described with the most recent SetStyle, so the loop relies on calls being
    // visited in recorded order.
    librevenge::RVNGPropertyList style;
    // A missing key prints as "-", so an absent colour is visible in the output rather than
    // silently empty.
    const auto str = [](const librevenge::RVNGPropertyList& p, const char* key) {
        return p[key] ? std::string(p[key]->getStr().cstr()) : std::string("-");
    };
    for (const RecordedPage& page : recording->pages)
        for (const Call& call : page.calls) {
            if (call.kind == Call::SetStyle) style = call.props;
            // A path whose style has no draw:fill at all reads "-" and is still listed. Only an
            // explicit fill of "none" is skipped.
            if (call.kind == Call::DrawPath && str(style, "draw:fill") != "none") {
                std::string line = "fill " + str(style, "draw:fill-color") + " line " + str(style, "svg:stroke-color");
                // Only the presence of an end marker is reported, not its shape.
                if (style["draw:marker-end-path"]) line += " end arrow";
                if (str(style, "draw:shadow") == "visible") line += " shadow";
                out.push_back(line);
            }
            // Span colours come from the span's own properties, not from the last style.
            if (call.kind == Call::OpenSpan)
                out.push_back("text " + str(call.props, "fo:color") +
                              (call.props["fo:background-color"] ? " on " + str(call.props, "fo:background-color") : ""));
        }
    return out;
}

TEST(ThemeColours, ThemedCellsTakeTheThemesColoursInEachShapesContext) {
    struct Row {
        const char* rule;
        std::string shapes;
        std::vector<std::string> expected;
    } rows[] = {
        {"matrix 102 picks the variation style's third entry: fill 5 (placeholder shaded 75 % in linear light), "
         "line 5 (shaded 50 %), font 5 (the light colour); colour 102 of a monotone scheme is its first colour",
         shape(1, "2", quickStyles("102", "102")),
         {"fill #4f88bb line #41719c", "text #feffff"}},
        {"a shape's own explicit colour wins over the themed style below it",
         shape(2, "2", quickStyles("102", "102") + cell("FillForegnd", "#ff0000")),
         {"fill #ff0000 line #41719c", "text #feffff"}},
        {"a variation colour index on the shape picks another colour scheme: colour 102 is its third colour; "
         "matrix 100 is the plain placeholder (fill 4, line 4, font 4)",
         shape(3, "2", quickStyles("100", "102") + cell("VariationColorIndex", "1")),
         {"fill #70ad47 line #70ad47", "text #feffff"}},
        {"matrix values 1..6 pick the list entry directly",
         shape(4, "2", quickStyles("2", "100")),
         {"fill #feffff line #5b9bd5", "text #5b9bd5"}},
        {"QuickStyleVariation 2: themed text that would be white on the page, with no fill behind it, "
         "takes the colour its fill would have had",
         shape(6, "2", quickStyles("4", "100") + cell("FillPattern", "0") + cell("QuickStyleVariation", "2")),
         {"text #5b9bd5"}},
        {"QuickStyleVariation 2: a text-only shape has no fill behind its text, whatever its fill style says",
         shape(8, "2", quickStyles("4", "100") + cell("QuickStyleVariation", "2"), "6", ""),
         {"text #5b9bd5"}},
        {"QuickStyleVariation 2: where the fill's colour would not stand out either, the scheme's dark colour",
         shape(9, "2", quickStyles("4", "100", "2") + cell("FillPattern", "0") + cell("QuickStyleVariation", "2")),
         {"text #000000"}},
        {"QuickStyleVariation 2 leaves text on its shape's own fill as the theme gives it",
         shape(7, "2", quickStyles("4", "100") + cell("QuickStyleVariation", "2")),
         {"fill #5b9bd5 line #5b9bd5", "text #feffff"}},
        {"a routable shape (ObjType 2) takes the connector scheme: its first line is the placeholder, "
         "with the end arrow of the connector's line ends",
         shape(5, "2", cell("ObjType", "2"), "8"),
         {"fill #5b9bd5 line #5b9bd5 end arrow", "text #feffff on #ffff00"}},
    };
    // Each row builds its own package, so shape IDs only need to be unique within a row.
    for (const Row& row : rows) EXPECT_EQ(drawn(package(row.shapes, true)), row.expected) << row.rule;
}

// Without a theme the Themed cells fall through to No Style's explicit colours. The fill therefore
// reads #ffffff here, where the theme would give #feffff.
TEST(ThemeColours, WithoutAThemeThemedCellsKeepTheColoursBelowThem) {
    // The same shapes with no theme part: what 0.1.7 drew, "No Style"'s white
    // fill and black line and text.
    EXPECT_EQ(drawn(package(shape(1, "2", quickStyles("102", "102")), false)),
              (std::vector<std::string>{"fill #ffffff line #000000", "text #000000"}));
}

// The group at (4, 4) has no geometry and no text of its own. Its two sub-shapes are placed at pin
// 1 inside it, and both have ShdwPattern 1.
TEST(ThemeColours, ShapesInsideAGroupCastNoShadowUnlessTheySaySo) {
    const std::string shadowed = cell("ShdwPattern", "1");
    const std::string group =
        "<Shape ID='10' Type='Group'>" + cell("PinX", "4") + cell("PinY", "4") + cell("Width", "2") +
        cell("Height", "2") + cell("LocPinX", "1") + cell("LocPinY", "1") + "<Shapes>" +
        shape(11, "1", shadowed) + shape(12, "1", shadowed + cell("ShapeShdwShow", "2")) + "</Shapes></Shape>";
    // Each of the three rectangles gives one path line followed by one text line. Entries 0, 2 and
    // 4 are therefore the path lines of shapes 1, 11 and 12.
    const std::vector<std::string> got = drawn(package(shape(1, "2", shadowed) + group, true));
    ASSERT_EQ(got.size(), 6u) << ::testing::PrintToString(got);
    EXPECT_NE(got[0].find("shadow"), std::string::npos) << "a top-level shape keeps its shadow";
    EXPECT_EQ(got[2].find("shadow"), std::string::npos) << "ShapeShdwShow 0: a sub-shape casts none: " << ::testing::PrintToString(got);
    EXPECT_NE(got[4].find("shadow"), std::string::npos) << "ShapeShdwShow 2: a sub-shape casts its own";
}

// The shadow pattern is on, but the fill is wholly transparent (FillForegndTrans 1).
TEST(ThemeColours, AFullyTransparentFillCastsNoShadow) {
    const std::vector<std::string> got =
        drawn(package(shape(1, "2", cell("ShdwPattern", "1") + cell("FillForegndTrans", "1")), true));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].find("shadow"), std::string::npos) << got[0];
}

// The outlines a page with no shapes is drawn with: "line #rrggbb <width>pt
// <x0>,<y0>-<x1>,<y1>" (inches) per stroked path.
std::vector<std::string> outlines(const std::string& drawing) {
    // Like drawn(), but only stroked paths are kept, and each is reported by the bounding box of
    // its points.
    const std::optional<Recording> recording = recorded(drawing);
    if (!recording) return {"parse failed"};
    std::vector<std::string> out;
    librevenge::RVNGPropertyList style;
    for (const RecordedPage& page : recording->pages)
        for (const Call& call : page.calls) {
            if (call.kind == Call::SetStyle) style = call.props;
            if (call.kind != Call::DrawPath || !style["svg:stroke-color"]) continue;
            // The sentinels bound the box. A path with no svg:x or svg:y points prints them
            // unchanged.
            double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
            if (const librevenge::RVNGPropertyListVector* path = call.props.child("svg:d"))
                for (unsigned long i = 0; i < path->count(); ++i)
                    if ((*path)[i]["svg:x"] && (*path)[i]["svg:y"]) {
                        const double x = (*path)[i]["svg:x"]->getDouble(), y = (*path)[i]["svg:y"]->getDouble();
                        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                    }
            char text[128];
            // The stroke width arrives in inches and is printed in points. No Style's 0.01 in
            // gives 0.72pt, and the theme's 9525 EMU line gives 0.75pt.
            std::snprintf(text, sizeof text, "line %s %gpt %g,%g-%g,%g", style["svg:stroke-color"]->getStr().cstr(),
                          style["svg:stroke-width"]->getDouble() * 72, x0, y0, x1, y1);
            out.push_back(text);
        }
    return out;
}

// No shapes are drawn, so any outline comes from the page sheet alone. ThemeIndex 40 gives the
// page a theme. Rows differ in AppVersion, theme and page line cells.
TEST(PageFrames, PagesSavedByTheNewerProgramPrintTheirOutlineInThePageLine) {
    // ThemeIndex 40 is the cell that makes a page themed, as opposed to the plain page in the
    // third row.
    const std::string themedPage = cell("ThemeIndex", "40");
    struct Row {
        const char* rule;
        std::string drawing;
        std::vector<std::string> expected;
    } rows[] = {
        {"saved by the 2013 program (15): no outline",
         package("", true, themedPage, "15.0000"), {}},
        {"no AppVersion: no outline", package("", true, themedPage), {}},
        {"saved by 16, page without a theme: No Style's line (black, 0.01 in) around the 8 x 8 in page",
         package("", true, "", "16.0000"), {"line #000000 0.72pt 0,0-8,8"}},
        {"saved by 16, page with a theme: the theme's line for the page's variation (entry 4: the "
         "placeholder, 9525 EMU), whatever No Style stores",
         package("", true, themedPage, "16.0000"), {"line #5b9bd5 0.75pt 0,0-8,8"}},
        {"the page sheet's own line cells win over the theme",
         package("", true, themedPage + cell("LineColor", "#ff0000") + cell("LineWeight", "0.02"), "16.0000"),
         {"line #ff0000 1.44pt 0,0-8,8"}},
        {"LinePattern 0 on the page sheet: no outline",
         package("", true, themedPage + cell("LinePattern", "0"), "16.0000"), {}},
    };
    // An empty expected list means the page frame must not be stroked at all.
    for (const Row& row : rows) EXPECT_EQ(outlines(row.drawing), row.expected) << row.rule;
}

// No theme part is included, so text colours stay at No Style's black and only the backgrounds
// vary.
TEST(TextBackgrounds, StyleSheetsGiveThemAndZeroMeansNone) {
    // The Connector style sheet gives its labels a yellow background; a shape
    // that says TextBkgnd 0 (or 255) has none, and a colour of its own wins.
    const std::vector<std::string> got =
        drawn(package(shape(1, "2", "", "8") + shape(2, "4", cell("TextBkgnd", "0"), "8") +
                          shape(3, "6", cell("TextBkgnd", "255"), "8") + shape(4, "7", cell("TextBkgnd", "#00ff00"), "8"),
                      false));
    // Only span lines are compared; the rectangles' path lines are filtered out by their "text "
    // prefix.
    std::vector<std::string> spans;
    for (const std::string& line : got)
        if (line.rfind("text ", 0) == 0) spans.push_back(line);
    EXPECT_EQ(spans, (std::vector<std::string>{"text #000000 on #ffff00", "text #000000", "text #000000",
                                               "text #000000 on #00ff00"}));
}

} // namespace
} // namespace vz::engine::render
