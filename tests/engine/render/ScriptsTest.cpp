// Text in every script drawings use comes out in a real font, never as
// boxes, and comes back out of the PDF as text; a typeface the drawing names
// is drawn with the free font the program's rules give it.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <memory>
#include <set>
#include <string>

#include "engine/Drawing.h"
#include "engine/render/PdfFile.h"
#include "engine/render/TextLayout.h"
#include "platform/posix/RunProgram.h"
#include "tests/support/HandMadeDrawings.h"
#include "tests/support/TempDir.h"

namespace vz::engine::render {
namespace {

struct Sample {
    const char* script;
    const char* font;  // as the drawing names it
    const char* text;
    const char* drawnWith;  // the installed family that draws the text
    // pdftotext orders a line's characters by where they stand, so a mark
    // drawn under the right edge of its letter (Devanagari's u) comes out
    // after the next letter, although the PDF holds them in order. There
    // the characters are compared, not their order.
    bool inOrder = true;
};

const Sample kSamples[] = {
    {"Thai", "Cordia New", "สวัสดีครับ", "Loma"},
    {"Thai", "Tahoma", "ภาษาไทย", "Loma"},
    {"Devanagari", "Mangal", "नमस्ते दुनिया", "Lohit Devanagari", false},
    {"Devanagari", "Nirmala UI", "नमस्ते", "Lohit Devanagari"},
    {"Arabic", "Arial", "مرحبا بالعالم", "DejaVu Sans"},
    {"Hebrew", "Arial", "שלום עולם", "Liberation Sans"},
    {"Cyrillic", "Calibri", "Привет мир", "Carlito"},
    {"Greek", "Times New Roman", "Γειά σου κόσμε", "Liberation Serif"},
    // Caladea has Latin letters only: Greek in Cambria is still serif.
    {"Greek", "Cambria", "Γειά σου κόσμε", "DejaVu Serif"},
    {"Chinese", "SimSun", "你好世界", "WenQuanYi Micro Hei"},
    {"Chinese", "SimHei", "流程图", "WenQuanYi Micro Hei"},
    {"Japanese", "MS PGothic", "こんにちは世界", "WenQuanYi Micro Hei"},
    {"Japanese", "MS Gothic", "カタカナ", "WenQuanYi Micro Hei Mono"},
    {"Korean", "Malgun Gothic", "안녕하세요", "WenQuanYi Micro Hei"},
    {"Latin", "Times New Roman", "Serif text", "Liberation Serif"},
    {"Latin", "Courier New", "Fixed text", "Liberation Mono"},
    {"Latin", "Segoe UI", "Interface text", "Liberation Sans"},
    {"Latin", "Segoe UI Semibold", "Interface text", "Liberation Sans"},
    {"Latin", "Roboto", "Its own face", "Roboto"},
    {"Latin", "Consolas", "Fixed text", "DejaVu Sans Mono"},
    {"Chinese", "Microsoft JhengHei UI", "繁體中文", "WenQuanYi Micro Hei"},
    {"Latin", "Verdana", "Wide text", "DejaVu Sans"},
};

std::string label(const Sample& s) { return std::string(s.script) + " in " + s.font; }

// The text as pdftotext's words, without the spaces and line ends between
// them or the direction marks it puts around right-to-left lines.
std::string words(const std::string& s) {
    std::string out;
    for (const char* p = s.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (c == ' ' || c == '\n' || c == '\f' || (c >= 0x202A && c <= 0x202E)) continue;
        out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    }
    return out;
}

std::multiset<gunichar> characters(const std::string& s) {
    std::multiset<gunichar> out;
    for (const char* p = s.c_str(); *p; p = g_utf8_next_char(p)) out.insert(g_utf8_get_char(p));
    return out;
}

TEST(Scripts, EveryScriptIsLaidOutInARealFont) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10), &cairo_surface_destroy};
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr{cairo_create(surface.get()), &cairo_destroy};
    std::unique_ptr<PangoContext, decltype(&g_object_unref)> pango{pango_cairo_create_context(cr.get()), &g_object_unref};
    prepareTextContext(pango.get());
    for (const Sample& sample : kSamples) {
        TextBox box;
        box.width = 1000;
        box.height = 100;
        TextSpan span;
        span.text = sample.text;
        span.font = sample.font;
        TextParagraph para;
        para.spans.push_back(span);
        box.paragraphs.push_back(para);
        const auto laid = layoutText(pango.get(), box);
        ASSERT_EQ(laid.size(), 1u) << label(sample);
        PangoLayout* layout = laid[0].layout.get();
        EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << label(sample);
        std::set<std::string> families;
        for (GSList* run = pango_layout_get_line_readonly(layout, 0)->runs; run; run = run->next) {
            PangoFont* font = static_cast<PangoGlyphItem*>(run->data)->item->analysis.font;
            PangoFontDescription* d = pango_font_describe(font);
            families.insert(pango_font_description_get_family(d));
            pango_font_description_free(d);
        }
        EXPECT_EQ(families, std::set<std::string>{sample.drawnWith}) << label(sample);
    }
}

TEST(Scripts, EveryScriptComesBackOutOfThePdf) {
    vz::testing::TempDir tmp;
    for (const Sample& sample : kSamples) {
        const auto drawing = Drawing::open(tmp.write("d.vdx", vz::testing::vdxDrawingInFont(sample.text, sample.font)));
        const std::string pdf = tmp / "d.pdf";
        printPdfFile(*drawing, pdf);
        EXPECT_EQ(drawing->missingGlyphs(), 0) << label(sample);
        const std::string text = platform::posix::runProgram({"pdftotext", pdf, "-"}).out;
        if (sample.inOrder) EXPECT_EQ(words(text), words(sample.text)) << label(sample);
        else EXPECT_EQ(characters(words(text)), characters(words(sample.text))) << label(sample);
    }
}

TEST(Scripts, CharactersNoFontHasAreCounted) {
    // Tangut: no font the program installs has it. Two characters, two boxes.
    vz::testing::TempDir tmp;
    const auto drawing = Drawing::open(tmp.write("d.vdx", vz::testing::vdxDrawingInFont("A 𗀀𗀁 B", "Arial")));
    printPdfFile(*drawing, tmp / "d.pdf");
    EXPECT_EQ(drawing->missingGlyphs(), 2);
    printPdfFile(*drawing, tmp / "again.pdf");
    EXPECT_EQ(drawing->missingGlyphs(), 2) << "counted per printing, not summed over them";
}

} // namespace
} // namespace vz::engine::render
