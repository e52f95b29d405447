// The bounds on what the engine reads of a drawing: the census of XML markup
// (whatever hides in comments, values, CDATA or pieces split anywhere), the
// package members refused by their declared size or by what they really
// unpack to, and no member of a real drawing refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/render/BoundedInput.h"
#include "rules/DrawingFiles.h"
#include "tests/engine/render/Packages.h"
#include "tests/support/TempDir.h"

namespace vz::engine::render {
namespace {

using vz::testing::PackageMember;
using vz::testing::TempDir;
using vz::testing::zipOf;

// What is read off a census after feeding: the element and shape totals, and the refusal text,
// which is empty while no bound has been passed.
struct Census {
    std::uint64_t elements, shapes;
    std::string refusal;
};

// Runs one census over the text under small bounds (3 attributes, 10 elements, 2 shapes, 3 lines,
// 20 characters), so each row can pass one bound by one. With byteByByte the text arrives one byte
// per feed call, so markup split anywhere between calls (a tag, a quote, the end of a comment, an
// encoding declaration) must still count the same as when fed whole.
Census countOf(const std::string& text, bool byteByByte) {
    InputBounds bounds;
    bounds.attributesPerElement = 3;
    bounds.elements = 10;
    bounds.shapes = 2;
    bounds.textLines = 3;
    bounds.textCharacters = 20;
    XmlCensus census(bounds);
    // The part is named before anything is fed, and the refusal messages quote it as "page.xml".
    census.startPart("page.xml");
    if (byteByByte) {
        // Each byte is passed as a one-byte view of the loop variable, which only lives through
        // that one feed call.
        for (char c : text) census.feed(std::string_view(&c, 1));
    } else {
        census.feed(text);
    }
    // The counts are read even after a refusal; rows refused at a document type expect 0 elements,
    // so counting stops at the refusal.
    return {census.elements(), census.shapes(), census.refusal()};
}

// The text in UTF-16, little-endian unless told, with a byte-order mark when told.
std::string utf16(const std::string& ascii, bool mark, bool bigEndian = false) {
    // Each ASCII byte becomes two bytes with a zero high byte: "<" becomes "<\0" little-endian or
    // "\0<" big-endian. The mark, when asked for, goes first. A byte such as '\xE9' is copied as
    // the low byte.
    std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

TEST(XmlCensus, CountsWhatTheMarkupHoldsAndNothingElse) {
    // A root around ten empty children makes eleven elements, one past the bound of 10 that
    // countOf sets.
    const std::string eleven = [] {
        std::string s = "<r>";
        for (int i = 0; i < 10; ++i) s += "<e/>";
        return s + "</r>";
    }();
    // A row's refusal is a fragment the real refusal must contain. For example,
    // "<Text>0123456789<cp IX='0'/>0123456789X</Text>" holds 10 + 11 = 21 characters of text, one
    // past the bound of 20. The three two-byte characters of the row before it count 3, because
    // each is counted by its first byte, giving 13. The cp element counts as an element but not as
    // text.
    struct Row {
        const char* rule;
        std::string text;
        std::uint64_t elements, shapes;
        const char* refusal;  // "" when within the bounds
    } rows[] = {
        {"attributes are counted by their '='", "<a x=\"1\" y='2' z = \"3\"/>", 1, 0, ""},
        {"one attribute past the bound", "<a w=\"0\" x=\"1\" y='2' z=\"3\"/>", 1, 0,
         "an element in \"page.xml\" has more than 3 attributes"},
        {"'=', '>' and the other quote inside values are not markup", "<a x=\"1=2>3'\" y='a=\"b\"=c'/><b/>", 2, 0, ""},
        {"comments, CDATA and instructions hold no markup",
         "<?pi a=b c=d e=f g=h?><r><!-- <b w=0 x=1 y=2 z=3> --><![CDATA[<c w=0 x=1 y=2 z=3>]]></r>", 1, 0, ""},
        {"a quote in a comment hides nothing after it", "<!-- don't --><a w='0' x='1' y='2' z='3'/>", 1, 0,
         "more than 3 attributes"},
        {"shapes are counted whatever their prefix", "<v:Shape/><Shape ID=\"1\"></Shape><Shapes/>", 3, 2, ""},
        {"one shape past the bound", "<Shape/><Shape/><x:Shape/>", 3, 3, "it has more than 2 shapes"},
        {"one element past the bound", eleven, 11, 0, "it has more than 10 XML elements"},
        {"a document type naming an outside file only", "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>", 1, 0, ""},
        {"a document type with declarations of its own", "<!DOCTYPE r [<!ENTITY e \"<a w='0' x='1' y='2' z='3'/>\">]><r>&e;</r>",
         0, 0, "\"page.xml\" declares a document type of its own"},
        {"... also behind a '>' in a quoted name", "<!DOCTYPE r SYSTEM \"a>b\" [<!ENTITY e \"x\">]><r/>", 0, 0,
         "declares a document type of its own"},
        // libxml2 reads the part in the encoding its first bytes or its declaration name.
        {"UTF-16 with a byte-order mark is read by its characters",
         utf16("<?xml version='1.0' encoding='UTF-16'?><r><Shape/><x:Shape a='\xE9'/></r>", true), 3, 2, ""},
        {"... and its shapes are counted", utf16("<r><Shape/><Shape/><Shape/></r>", true, true), 4, 3,
         "it has more than 2 shapes"},
        {"... and its document type is refused", utf16("<!DOCTYPE r [<!ENTITY e 'x'>]><r/>", true), 0, 0,
         "\"page.xml\" declares a document type of its own"},
        {"UTF-16 without the mark, big-endian", utf16("<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'x'>]><r/>", false, true),
         0, 0, "declares a document type of its own"},
        {"UTF-16 without the mark, little-endian", utf16("<?xml version='1.0'?><r a='1' b='2' c='3' d='4'/>", false), 1, 0,
         "has more than 3 attributes"},
        {"an encoding that is not ASCII below 0x80", "<?xml version='1.0' encoding='UTF-7'?>+ADw-!DOCTYPE r+AD4-", 0, 0,
         "\"page.xml\" is encoded in UTF-7, which Visio never writes"},
        {"... named after other attributes", "<?xml version=\"1.0\"\n  encoding = \"EBCDIC-US\" standalone='yes'?><r/>", 0, 0,
         "is encoded in EBCDIC-US"},
        {"... or in a UTF-16 part", utf16("<?xml version='1.0' encoding='UTF-7'?><r/>", true), 0, 0,
         "is encoded in UTF-7"},
        {"UCS-4 told by the first bytes", std::string("\0\0\0<\0\0\0r\0\0\0>", 12), 0, 0, "is encoded in UCS-4"},
        {"an ASCII-compatible encoding is read as it is", "\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?><Shape/>",
         1, 1, ""},
        {"only the first markup declares the encoding", "<r/><?xml version='1.0' encoding='UTF-7'?>", 1, 0, ""},
        {"an instruction named xml-... is not the declaration", "<?xml-stylesheet encoding='UTF-7'?><r/>", 1, 0, ""},
        {"UTF-32 with its byte-order mark, which UTF-16's begins", std::string("\xFF\xFE\0\0<\0\0\0r\0\0\0/\0\0\0>\0\0\0", 20), 0,
         0, "is encoded in UCS-4"},
        {"lines of text are counted inside Text elements only", "<r>\n\n\n\n<Text>a\nb</Text><Text/><x:Text>c</x:Text></r>", 4, 0,
         ""},
        {"one line past the bound", "<Text>a\nb</Text><Text>c\nd</Text>", 2, 0, "its text has more than 3 lines"},
        {"... written as character references", "<Text>a&#10;b&#xA;c&#13;d</Text>", 1, 0, "its text has more than 3 lines"},
        {"characters of text are counted, each by its first byte", "<Text>\xC3\xA9\xC3\xA9\xC3\xA9<cp IX='0'/>0123456789</Text>", 2, 0, ""},
        {"one character past the bound", "<Text>0123456789<cp IX='0'/>0123456789X</Text>", 2, 0,
         "its text has more than 20 characters"},
        {"a declaration too long to read", "<?xml version='1.0'" + std::string(2000, ' ') + "encoding='UTF-7'?><r/>", 0, 0,
         "opens with an XML declaration of more than 1024 characters"},
    };
    // Each row is run twice, whole and byte by byte, and both runs must meet the same expected
    // counts.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        for (bool byteByByte : {false, true}) {
            const Census got = countOf(row.text, byteByByte);
            EXPECT_EQ(got.elements, row.elements) << "byte by byte: " << byteByByte;
            EXPECT_EQ(got.shapes, row.shapes) << "byte by byte: " << byteByByte;
            // An empty expected refusal requires no refusal at all. Otherwise only the fragment
            // must appear, so a row can check just the part of the message it is about.
            if (*row.refusal == '\0') EXPECT_EQ(got.refusal, "");
            else EXPECT_NE(got.refusal.find(row.refusal), std::string::npos) << got.refusal;
        }
    }
}

// What a drawing would cost to print is estimated from what the census
// counts; past the bound it is refused, saying the figures.
TEST(XmlCensus, RefusesADrawingWhoseEstimatedCostPassesTheBound) {
    InputBounds bounds;
    // The first feed holds 3 elements, 1 shape and 2 lines, which stays under this bound. The
    // second adds 2 elements, 1 shape and 3 lines, giving the figures the message quotes: 2
    // shapes, 5 lines and 5 elements.
    bounds.estimatedBytes = 20'000;
    XmlCensus census(bounds);
    census.startPart("page.xml");
    EXPECT_TRUE(census.feed("<r><Shape><Text>a\nb</Text></Shape>"));
    EXPECT_LT(census.estimatedBytes(), bounds.estimatedBytes);
    // feed returns false once the census has refused.
    EXPECT_FALSE(census.feed("<Shape><Text>c\nd\ne</Text></Shape></r>"));
    EXPECT_GT(census.estimatedBytes(), bounds.estimatedBytes);
    // Both the estimate and the bound are shown in whole megabytes, so a 20 000-byte bound reads
    // as 1 MB here.
    EXPECT_NE(census.refusal().find("it would need about 1 MB of memory to print (2 shapes, 5 lines of text, 5 XML elements), "
                                    "more than the 1 MB the engine allows one drawing"),
              std::string::npos)
        << census.refusal();
}

// A small, well-formed relationships part used as member content that stays within every structure
// bound.
const std::string kRels =
    "<?xml version='1.0'?><Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'/>";

TEST(BoundedInput, PackageMembersAreRefusedByDeclaredAndByRealSize) {
    TempDir tmp;
    // 2 << 20 is 2 097 152 bytes. The bomb row declares them as 100 bytes, so only unpacking can
    // find the real size.
    const std::string zeros(2 << 20, '\0');  // deflates to about 2 KB
    // In each member, {} leaves the declared size to zipOf. bounds changes the defaults; a null
    // one keeps them. Only the first member is unpacked and compared.
    struct Row {
        const char* rule;
        std::vector<PackageMember> members;
        std::function<void(InputBounds&)> bounds;
        const char* atOpen;  // the refusal before anything is unpacked, "" for none
        const char* onRead;  // the refusal on unpacking the first member, "" for none
    } rows[] = {
        {"a member within the bounds is handed out whole", {{"_rels/.rels", kRels, {}}}, nullptr, "", ""},
        {"a member declaring more than the bound", {{"_rels/.rels", kRels, 300u << 20}}, nullptr,
         "its member \"_rels/.rels\" would unpack to 300 MB, more than the 64 MB", ""},
        {"members declaring more than the package bound in all",
         {{"a.xml", kRels, 600}, {"b.xml", kRels, 600}}, [](InputBounds& b) { b.packageBytes = 1000; },
         "its members would unpack to 1 MB in all", ""},
        {"more members than the bound", {{"a", "1", {}}, {"b", "2", {}}, {"c", "3", {}}},
         [](InputBounds& b) { b.members = 2; }, "it has 3 members, more than the 2", ""},
        {"a bomb: a member unpacking past what it declares", {{"_rels/.rels", zeros, 100}}, nullptr, "",
         "its member \"_rels/.rels\" unpacks to more than the 100 bytes it declares"},
        {"XML past the structure bounds", {{"_rels/.rels", "<r a='1' b='2'/>", {}}},
         [](InputBounds& b) { b.attributesPerElement = 1; }, "",
         "an element in \"_rels/.rels\" has more than 1 attributes"},
        {"XML in UTF-16 is counted too", {{"_rels/.rels", std::string("\xFF\xFE<\0r\0 \0a\0=\0'\0'\0 \0b\0=\0'\0'\0/\0>\0", 30), {}}},
         [](InputBounds& b) { b.attributesPerElement = 1; }, "", "has more than 1 attributes"},
        {"... without its byte-order mark, big-endian", {{"a.xml", utf16("<?xml version='1.0'?><Shape/><Shape/>", false, true), {}}},
         [](InputBounds& b) { b.shapes = 1; }, "", "it has more than 1 shapes"},
        {"XML after more white space than a file's head holds", {{"a.xml", std::string(4096, ' ') + "<r a='1' b='2'/>", {}}},
         [](InputBounds& b) { b.attributesPerElement = 1; }, "", "has more than 1 attributes"},
        {"a member that is not XML is not counted as XML", {{"image.bmp", "BM a=1 b=2 c=3 <x/>", {}}},
         [](InputBounds& b) { b.attributesPerElement = 1; }, "", ""},
    };
    // Each row writes its package over the same p.vsdx. In the package row, two members declaring
    // 600 bytes each make 1200, past the bound of 1000, and the message quotes that total in
    // megabytes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const std::string path = tmp.write("p.vsdx", zipOf(row.members));
        InputBounds bounds;
        if (row.bounds) row.bounds(bounds);
        // Declared sizes and the member count are judged when the input is built, so the atOpen
        // rows read the refusal before any member is asked for.
        BoundedInput input(path, ContainerKind::Zip, bounds);
        if (*row.atOpen) {
            EXPECT_NE(input.refusal().find(row.atOpen), std::string::npos) << input.refusal();
            // Once refused, the input hands out nothing, even a member that would be within the
            // bounds.
            EXPECT_EQ(input.getSubStreamByName(row.members[0].name.c_str()), nullptr) << "handed out once refused";
            continue;
        }
        EXPECT_EQ(input.refusal(), "");
        // Asking for a member unpacks it and runs the census over its markup. The caller owns the
        // returned stream.
        std::unique_ptr<librevenge::RVNGInputStream> member(input.getSubStreamByName(row.members[0].name.c_str()));
        if (*row.onRead) {
            // A refusal while unpacking yields no stream and leaves its reason in refusal().
            EXPECT_EQ(member, nullptr);
            EXPECT_NE(input.refusal().find(row.onRead), std::string::npos) << input.refusal();
            continue;
        }
        EXPECT_EQ(input.refusal(), "");
        ASSERT_NE(member, nullptr);
        unsigned long got = 0;
        // A single read of 1 MiB asks for more than any member here holds; got receives the number
        // of bytes actually returned.
        const unsigned char* bytes = member->read(1 << 20, got);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), got), row.members[0].data);
    }
}

// A picture shown by many shapes is asked for once per shape: it is unpacked
// once and every reader gets the same bytes, but each reading counts, since
// libvisio keeps a copy per shape.
TEST(BoundedInput, AMemberIsUnpackedOnceAndCountedEachTimeItIsRead) {
    TempDir tmp;
    // The package bound of 1500 takes two readings of this 600-byte picture (1200 bytes) but not a
    // third (1800 bytes).
    const std::string picture(600, 'x');
    InputBounds bounds;
    bounds.packageBytes = 1500;
    BoundedInput input(tmp.write("p.vsdx", zipOf({{"visio/media/image1.png", picture, {}}})), ContainerKind::Zip, bounds);
    std::unique_ptr<librevenge::RVNGInputStream> first(input.getSubStreamByName("visio/media/image1.png"));
    std::unique_ptr<librevenge::RVNGInputStream> second(input.getSubStreamByName("visio/media/image1.png"));
    // Both streams are obtained before either is read, so the two requests are served while both
    // are alive.
    ASSERT_TRUE(first && second);
    unsigned long got1 = 0, got2 = 0;
    const unsigned char* bytes1 = first->read(1000, got1);
    const unsigned char* bytes2 = second->read(1000, got2);
    // The same address from both readers shows they share one unpacked copy.
    EXPECT_EQ(bytes1, bytes2) << "unpacked again";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes2), got2), picture);
    EXPECT_EQ(input.refusal(), "");
    // The third request passes the package bound, so it yields no stream and sets the refusal. The
    // message again states the bound in megabytes.
    EXPECT_EQ(std::unique_ptr<librevenge::RVNGInputStream>(input.getSubStreamByName("visio/media/image1.png")), nullptr);
    EXPECT_NE(input.refusal().find("its members, counted each time they are read, come to more than the 1 MB"),
              std::string::npos)
        << input.refusal();
}

// A page or picture above what is kept for the whole parse is held only while
// it is read, and unpacked again when read later; its markup is counted once
// however often it is unpacked.
TEST(BoundedInput, ALargeMemberIsHeldOnlyWhileReadAndItsMarkupCountedOnce) {
    TempDir tmp;
    const std::string document = "<?xml version='1.0'?><VisioDocument/>";
    std::string page = "<?xml version='1.0'?><PageContents><Shapes><Shape/><Shape/></Shapes></PageContents>";
    // Padding by kKeptMemberBytes puts the page above the size kept for the whole parse, whatever
    // the header adds.
    page.append(BoundedInput::kKeptMemberBytes, ' ');
    InputBounds bounds;
    // Counted twice, the parts would make 10 elements, past 7. The page alone would make 4 shapes,
    // past 3. Two readings without a refusal show the markup is counted once.
    bounds.elements = 7;  // one reading of both parts counts 5
    bounds.shapes = 3;    // one reading of the page counts 2
    BoundedInput input(tmp.write("p.vsdx", zipOf({{"visio/document.xml", document, {}},
                                                   {"visio/pages/page1.xml", page, {}}})),
                       ContainerKind::Zip, bounds);
    // Reads the whole stream with one read call and returns it as a string.
    auto contents = [](librevenge::RVNGInputStream& in) {
        unsigned long got = 0;
        const unsigned char* bytes = in.read(1 << 22, got);
        return std::string(reinterpret_cast<const char*>(bytes), got);
    };
    // The stream is deleted at once; a small part stays held after its reader is gone.
    delete input.getSubStreamByName("visio/document.xml");
    EXPECT_EQ(input.heldBytes(), document.size()) << "a small part is kept";
    for (int reading = 0; reading < 2; ++reading) {
        std::unique_ptr<librevenge::RVNGInputStream> in(input.getSubStreamByName("visio/pages/page1.xml"));
        ASSERT_NE(in, nullptr) << input.refusal();
        EXPECT_EQ(contents(*in), page);
        // While a reader of the page is alive, its bytes are held on top of the document's.
        EXPECT_EQ(input.heldBytes(), document.size() + page.size());
    }
    // The unique_ptr of the last reading has been destroyed here, so only the small document is
    // still held.
    EXPECT_EQ(input.heldBytes(), document.size()) << "the page is let go with its last reader";
    EXPECT_EQ(input.refusal(), "");
}

// Every member of every drawing of the shared corpus is handed out: the bounds
// refuse none of them.
TEST(BoundedInput, RealDrawingsKeepWithinTheBounds) {
    const std::string corpus = vz::testing::sharedDir();
    // The corpus lives outside the repository, so the test is skipped when it is absent.
    if (corpus.empty()) GTEST_SKIP() << "no shared corpus beside the clone";
    int drawings = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus + "/corpus")) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || !rules::isVisioExtension(rules::extensionOf(path))) continue;
        // Files whose path contains "clusterfuzz" are skipped.
        if (path.find("clusterfuzz") != std::string::npos) continue;  // damaged on purpose
        SCOPED_TRACE(path);
        ++drawings;
        // The first 512 bytes are all sniffContainer is given to tell the container kind.
        const std::string head = vz::testing::readFile(path).substr(0, 512);
        // No bounds are passed, so the default bounds are the ones checked against real drawings.
        BoundedInput input(path, sniffContainer(head));
        // For a structured container, each member is fetched by index and its stream is destroyed
        // at once. That still unpacks and counts it. A flat file runs no iterations.
        for (unsigned i = 0; input.isStructured() && i < input.subStreamCount(); ++i)
            std::unique_ptr<librevenge::RVNGInputStream>(input.getSubStreamById(i));
        EXPECT_EQ(input.refusal(), "");
    }
    // More than 100 drawings must have been checked, so an empty or misplaced corpus cannot pass
    // unnoticed.
    EXPECT_GT(drawings, 100);
}

} // namespace
} // namespace vz::engine::render
