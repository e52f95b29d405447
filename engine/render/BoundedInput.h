#pragma once
// The drawing file as libvisio reads it, kept within bounds. A file or a
// package member larger than any real drawing holds, a package that unpacks
// to more than it declares or than a drawing needs, and XML with more
// elements, shapes or attributes than a drawing has are refused before
// libvisio spends memory and time on them: libvisio keeps about 1 KB for each
// XML element it reads, and libxml2 compares each attribute of an element with
// all before it. libvisio only sees a refused member as missing; the refusal
// itself is kept here for Drawing::open to report (TooLarge).
#include <librevenge-stream/librevenge-stream.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/Container.h"
#include "engine/InputBounds.h"

namespace vz::engine::render {

// Counts the elements, shapes and each element's attributes of XML text fed in
// pieces, by its markup alone: no parser, so what it guards against costs it
// nothing. A document type with its own declarations is refused too: its
// entities and default attributes would add what the text does not show.
// The markup is read in the part's encoding, as libxml2 reads it: UTF-16
// (told by its byte-order mark or its first characters) is counted by its
// characters; an encoding whose bytes below 0x80 are not ASCII (UTF-7, UCS-4,
// EBCDIC, ...), which the census could not read, is refused.
class XmlCensus {
public:
    explicit XmlCensus(const InputBounds& bounds) : bounds_(bounds) {}
    // The next part's text follows; its name goes into a refusal ("" for a
    // whole XML drawing). The totals run on across the parts.
    void startPart(std::string name);
    // Takes the next piece of text; false once it is refused.
    bool feed(std::string_view text);
    // Why it is refused, as a clause ("an element ... has more than ..."); "" while within bounds.
    const std::string& refusal() const { return refusal_; }
    std::uint64_t elements() const { return elements_; }
    std::uint64_t shapes() const { return shapes_; }
    // Text inside Text elements: its characters, and its lines (line
    // breaks, written or as character references, and each text's first).
    std::uint64_t textCharacters() const { return textCharacters_; }
    std::uint64_t textLines() const { return textLines_; }
    // The memory parsing and printing what was counted is estimated to take:
    // measured costs of an element, a line and a character of text.
    std::uint64_t estimatedBytes() const;

private:
    enum class State { Text, Open, Name, Tag, Quoted, EndTag, Bang, Comment, CData, Declaration, DeclarationQuoted, Instruction };
    enum class Encoding { Undecided, Bytes, Utf16Le, Utf16Be };
    void refuse(std::string clause);
    std::string where() const;
    std::string subject() const;
    void endName();
    void openText();
    size_t decideEncoding();
    void decode(std::string_view bytes);
    void scan(std::string_view text);
    void endDeclaration();
    void countText(std::string_view text);

    InputBounds bounds_;
    std::string part_;
    Encoding encoding_ = Encoding::Undecided;
    std::string head_;       // the part's first bytes, until they tell its encoding
    int oddByte_ = -1;       // the first byte of a UTF-16 unit split between pieces
    bool atStart_ = true;    // nothing but white space read yet: an XML declaration may come
    bool inXmlDeclaration_ = false;
    std::string declaration_;  // the XML declaration's text, to read its encoding
    State state_ = State::Text;
    std::string name_;    // the element name being read (its first bytes)
    std::string bang_;    // what follows "<!", until it says what it opens
    char quote_ = 0;
    char last_[2] = {0, 0};  // the two bytes before, for "-->", "]]>" and "?>"
    std::uint64_t attributes_ = 0;
    std::uint64_t elements_ = 0;
    std::uint64_t shapes_ = 0;
    // Text: whether an element being opened is a Text element, whether the
    // markup is inside one, and the byte before (for "&#").
    bool openingText_ = false;
    bool inText_ = false;
    char textPrevious_ = 0;
    std::uint64_t textCharacters_ = 0;
    std::uint64_t textLines_ = 0;
    std::string refusal_;
};

class BoundedInput final : public librevenge::RVNGInputStream {
public:
    // Opens the file and checks what can be checked before parsing: the file's
    // size, the declared sizes of a package's members, the markup of an XML
    // drawing. kind: as sniffed from the file's first bytes.
    BoundedInput(const std::string& path, ContainerKind kind, const InputBounds& bounds = {});
    ~BoundedInput() override;

    // Why the drawing is refused, as a clause that follows "was refused: ";
    // "" while it keeps within bounds. Once refused, no more members are handed out.
    const std::string& refusal() const { return refusal_; }

    // A package's members as libzip lists them (librevenge's own reader
    // knows no zip64 package); a binary drawing's streams as librevenge does.
    bool isStructured() override;
    unsigned subStreamCount() override;
    const char* subStreamName(unsigned id) override;
    bool existsSubStream(const char* name) override;
    // A package member is unpacked here, never past partBytes, once while
    // anyone reads it (a small one once for the whole parse), and each
    // reading of it counts against packageBytes; the streams of a binary
    // drawing come from librevenge, bounded by the file's size.
    librevenge::RVNGInputStream* getSubStreamByName(const char* name) override;
    librevenge::RVNGInputStream* getSubStreamById(unsigned id) override;
    const unsigned char* read(unsigned long numBytes, unsigned long& numBytesRead) override {
        return file_.read(numBytes, numBytesRead);
    }
    int seek(long offset, librevenge::RVNG_SEEK_TYPE seekType) override { return file_.seek(offset, seekType); }
    long tell() override { return file_.tell(); }
    bool isEnd() override { return file_.isEnd(); }

    // What could not be read and was left out, one clause each ("its part
    // "visio/pages/page1.xml" could not be unpacked (CRC error)"): a member
    // libzip cannot unpack is handed to libvisio as missing.
    const std::vector<std::string>& faults() const { return faults_; }
    // The XML part read from last ("" none): the part an error the XML
    // parser meets belongs to.
    const std::string& xmlRead() const { return xmlRead_; }

    // Members larger than this are held only while a reader holds them.
    static constexpr std::size_t kKeptMemberBytes = std::size_t(1) << 20;
    // Bytes of unpacked members held now.
    std::uint64_t heldBytes() const;

private:
    struct Package;
    void refuse(std::string clause);
    void checkXmlFile();
    bool openPackage();
    librevenge::RVNGInputStream* member(std::int64_t index, const std::string& name);
    std::shared_ptr<const std::vector<unsigned char>> unpack(std::int64_t index, const std::string& name);

    std::string path_;
    ContainerKind kind_;
    InputBounds bounds_;
    librevenge::RVNGFileStream file_;
    std::unique_ptr<Package> package_;
    bool packageTried_ = false;
    XmlCensus census_;
    // Every reader of a member gets the same bytes. libvisio reads the small
    // ones (relationships, the document part) again and again, so they stay
    // for the whole parse; a page or picture is read twice at most, far apart,
    // and holding each to the end raised the heaviest drawing's peak by a
    // sixth (20 MB) to save unpacking two of them again.
    std::map<std::string, std::shared_ptr<const std::vector<unsigned char>>> kept_;
    std::map<std::string, std::weak_ptr<const std::vector<unsigned char>>> reading_;
    // Parts the census has read: a part unpacked again is not counted again.
    std::set<std::string> counted_;
    // Bytes handed out, each reading counted: libvisio keeps a copy of a
    // picture for every shape that shows it.
    std::uint64_t handedOut_ = 0;
    std::string refusal_;
    std::vector<std::string> faults_;
    std::string xmlRead_;
};

} // namespace vz::engine::render
