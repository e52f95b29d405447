// Facts read from a drawing's container: its kind, and how many background
// pages an XML page list marks.
#include <gtest/gtest.h>

#include <librevenge-stream/librevenge-stream.h>

#include <string>

#include "engine/render/Container.h"

namespace vz::engine::render {
namespace {

// Wraps the text in an in-memory stream and counts the pages marked as backgrounds, reading at
// most limit bytes. The rows expect -1 for a document cut short or over the limit.
int backgroundsIn(const std::string& xml, size_t limit = kMaxXmlBytes) {
    librevenge::RVNGStringStream stream(reinterpret_cast<const unsigned char*>(xml.data()),
                                        static_cast<unsigned>(xml.size()));
    return countBackgroundPagesInXml(stream, limit);
}

TEST(Container, BackgroundPagesMarkedInXml) {
    // Only a Page's own Background mark counts. The PageSheet carrying Background='1' and the
    // BackPage attribute do not, so the answer is 1.
    EXPECT_EQ(backgroundsIn("<Pages><Page ID='4' Background='1'><PageSheet/></Page>"
                            "<Page ID='0' BackPage='4'></Page><PageSheet Background='1'/></Pages>"),
              1);
    EXPECT_EQ(backgroundsIn("<Page Background=\"1\"/><Page Background=\"0\"/>"), 1);
    // sniffContainer decides the kind from the head bytes alone; each line gives one known head
    // and the kind expected for it.
    EXPECT_EQ(sniffContainer(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)), ContainerKind::Ole);
    EXPECT_EQ(sniffContainer("PK\x03\x04rest"), ContainerKind::Zip);
    EXPECT_EQ(sniffContainer(std::string("\xFF\xFE<\0?\0", 6)), ContainerKind::Xml);
    // What libxml2 reads as XML in other encodings, so the bounds read it too.
    EXPECT_EQ(sniffContainer(std::string("\0<\0?\0x", 6)), ContainerKind::Xml);
    EXPECT_EQ(sniffContainer(std::string("\0\0\0<\0\0\0?", 8)), ContainerKind::Xml);
    EXPECT_EQ(sniffContainer("\x4C\x6F\xA7\x94\x93"), ContainerKind::Xml);
    // Four zero bytes match no kind and give Unknown.
    EXPECT_EQ(sniffContainer(std::string("\0\0\0\0", 4)), ContainerKind::Unknown);
}

TEST(Container, BackgroundPagesReadAsXmlNotAsText) {
    // About 5 KB: -1 under a limit of 1000 bytes and 1 under 100 000. The byte bound applies even
    // to well-formed markup.
    const std::string big = "<Pages><Page Background='1'/><Text>" + std::string(5000, 'x') + "</Text></Pages>";
    struct Row {
        const char* name;
        std::string xml;
        int backgrounds;
        // Defaults to the library bound, so most rows leave it out.
        size_t limit = kMaxXmlBytes;
    } rows[] = {
        {"double quotes", "<Pages><Page ID=\"0\" Background=\"1\"/><Page ID=\"1\"/></Pages>", 1},
        {"single quotes and true", "<Pages><Page Background='true'/><Page Background='1'/></Pages>", 2},
        {"spaces around the equals sign", "<Pages><Page ID='0' Background = '1'/><Page\n Background\n=\"1\"></Page></Pages>", 2},
        {"a namespace prefix", "<v:Pages xmlns:v='urn:v'><v:Page v:Background='1'/><v:Page Background='1'/></v:Pages>", 2},
        {"an undeclared prefix", "<v:Pages><v:Page v:Background='1'/><Page Background='1'/></v:Pages>", 2},
        {"the namespace of a package's page list",
         "<?xml version='1.0' encoding='utf-8'?><Pages xmlns='http://schemas.microsoft.com/office/visio/2012/main' "
         "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
         "<Page ID='0' NameU='Page-1'><Rel r:id='rId1'/></Page><Page ID='4' Background='1'><Rel r:id='rId2'/></Page></Pages>", 1},
        {"a foreground page", "<Pages><Page Background='0'/><Page Background='false'/></Pages>", 0},
        {"marks on elements nested in a page",
         "<Pages><Page><PageSheet Background='1'/><Shapes><Shape Background='1'/></Shapes></Page></Pages>", 0},
        {"another attribute ending in Background", "<Pages><Page NoBackground='1'/></Pages>", 0},
        {"a '>' in another attribute's value", "<Pages><Page NameU='a>b' Background='1'/></Pages>", 1},
        {"a page in a comment", "<Pages><!-- <Page Background='1'/> --><Page/></Pages>", 0},
        {"a page in character data", "<Pages><Text><![CDATA[<Page Background='1'>]]></Text></Pages>", 0},
        {"a long embedded picture", "<Pages><Page Background='1'><ForeignData>" + std::string(12 << 20, 'A') +
                                        "</ForeignData></Page></Pages>", 1},
        {"a document cut short", "<Pages><Page Background='1'/><Page Backgr", -1},
        {"a document cut after its last page", "<Pages><Page Background='1'/>", -1},
        {"a document over the byte bound", big, -1, 1000},
        {"the same document within it", big, 1, 100000},
    };
    // Both '1' and 'true' mark a background while '0' and 'false' do not. Prefixes on the element
    // or attribute are ignored. Marks on elements nested in a page, inside comments or inside
    // CDATA, and on attributes that merely end in Background, are not counted.
    for (const Row& row : rows) EXPECT_EQ(backgroundsIn(row.xml, row.limit), row.backgrounds) << row.name;
}

} // namespace
} // namespace vz::engine::render
