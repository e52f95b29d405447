#include "engine/render/BoundedInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/posix/UniqueFd.h"

namespace vz::engine::render {

namespace {

std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// A count with its thousands apart: "83 000".
std::string count(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// What each costs, in bytes: the one-shot engine's peak memory over drawings
// made of nothing else, growing with their number (geometry rows: 1.27 KB a
// row of three elements; shapes of six cells and four rows: 5.8 KB; lines
// of text: 5.1 KB; characters of one text: 150 bytes). An element is costed
// as one of a geometry row, the dearest kind, so the estimate errs high:
// 155 MB for the largest real drawing (azure-patterns.vssx, 66 MB measured).
constexpr std::uint64_t kElementBytes = 400, kTextLineBytes = 5000, kTextCharacterBytes = 150;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An element's name without its namespace prefix.
std::string_view localName(const std::string& name) {
    const size_t colon = name.find(':');
    return std::string_view(name).substr(colon == std::string::npos ? 0 : colon + 1);
}

constexpr size_t kChunk = 65536;  // read at a time

// A package member as libvisio reads it: every reader of the member shares
// the one copy unpacked.
class SharedBytesStream final : public librevenge::RVNGInputStream {
public:
    // readBy: where reading an XML part notes its name, null for another member.
    SharedBytesStream(std::shared_ptr<const std::vector<unsigned char>> bytes, std::string name, std::string* readBy)
        : bytes_(std::move(bytes)), name_(std::move(name)), readBy_(readBy) {}

    bool isStructured() override { return false; }
    unsigned subStreamCount() override { return 0; }
    const char* subStreamName(unsigned) override { return nullptr; }
    bool existsSubStream(const char*) override { return false; }
    librevenge::RVNGInputStream* getSubStreamByName(const char*) override { return nullptr; }
    librevenge::RVNGInputStream* getSubStreamById(unsigned) override { return nullptr; }
    const unsigned char* read(unsigned long numBytes, unsigned long& numBytesRead) override {
        if (readBy_ && *readBy_ != name_) *readBy_ = name_;
        numBytesRead = std::min<unsigned long>(numBytes, bytes_->size() - offset_);
        if (numBytesRead == 0) return nullptr;
        const unsigned char* at = bytes_->data() + offset_;
        offset_ += numBytesRead;
        return at;
    }
    // As librevenge's own streams: a position outside the bytes is clamped and reported.
    int seek(long offset, librevenge::RVNG_SEEK_TYPE seekType) override {
        const long size = static_cast<long>(bytes_->size());
        long to = offset;
        if (seekType == librevenge::RVNG_SEEK_CUR) to += static_cast<long>(offset_);
        else if (seekType == librevenge::RVNG_SEEK_END) to += size;
        const long clamped = std::clamp(to, 0L, size);
        offset_ = static_cast<size_t>(clamped);
        return clamped == to ? 0 : -1;
    }
    long tell() override { return static_cast<long>(offset_); }
    bool isEnd() override { return offset_ >= bytes_->size(); }

private:
    std::shared_ptr<const std::vector<unsigned char>> bytes_;
    std::string name_;
    std::string* readBy_;
    size_t offset_ = 0;
};

// Longer than any XML declaration a drawing opens with; a longer one might
// hide its encoding past what the census keeps of it.
constexpr size_t kMaxDeclaration = 1024;

std::string lowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Encodings in which the bytes of markup ('<', '>', '=', quotes, '/', '!',
// '?') only ever stand for themselves, so the census reads the markup as in
// UTF-8: ASCII and its 8-bit extensions, and the East Asian multi-byte
// encodings, none of whose later bytes is below 0x40.
bool readsAsAscii(const std::string& encoding) {
    static const char* const names[] = {"utf-8", "utf8", "us-ascii", "ascii", "latin1", "iso-latin-1",
                                        "shift_jis", "sjis", "euc-jp", "euc-kr", "gb2312", "gbk", "gb18030", "big5"};
    for (const char* name : names)
        if (encoding == name) return true;
    // iso-8859-1 ... iso-8859-16, windows-1250 ... windows-1258 and their other spellings.
    for (std::string_view family : {"iso-8859-", "iso8859-", "iso_8859-", "windows-125", "cp125"})
        if (encoding.starts_with(family) && encoding.size() > family.size() &&
            encoding.find_first_not_of("0123456789", family.size()) == std::string::npos)
            return true;
    return false;
}

bool isUtf16(const std::string& encoding) {
    return encoding == "utf-16" || encoding == "utf16" || encoding == "utf-16le" || encoding == "utf-16be";
}

// The encoding an XML declaration names, as spelled there ("" when none): its text after "<?"
// up to "?>", as `xml version="1.0" encoding="UTF-8"`.
std::string declaredEncoding(std::string_view declaration) {
    size_t i = 3;  // past "xml"
    const auto skipSpace = [&] {
        while (i < declaration.size() && isSpace(declaration[i])) ++i;
    };
    for (;;) {
        skipSpace();
        const size_t nameAt = i;
        while (i < declaration.size() && !isSpace(declaration[i]) && declaration[i] != '=') ++i;
        const std::string_view name = declaration.substr(nameAt, i - nameAt);
        skipSpace();
        if (i >= declaration.size() || declaration[i] != '=') return {};
        ++i;
        skipSpace();
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return {};
        const size_t close = declaration.find(declaration[i], i + 1);
        if (close == std::string_view::npos) return {};
        if (name == "encoding") return std::string(declaration.substr(i + 1, close - i - 1));
        i = close + 1;
    }
}

} // namespace

void XmlCensus::startPart(std::string name) {
    part_ = std::move(name);
    state_ = State::Text;
    last_[0] = last_[1] = 0;
    encoding_ = Encoding::Undecided;
    head_.clear();
    oddByte_ = -1;
    atStart_ = true;
    inXmlDeclaration_ = false;
    declaration_.clear();
    openingText_ = inText_ = false;
    textPrevious_ = 0;
}

void XmlCensus::refuse(std::string clause) {
    if (refusal_.empty()) refusal_ = std::move(clause);
}

std::string XmlCensus::where() const { return part_.empty() ? std::string() : " in \"" + part_ + "\""; }

std::string XmlCensus::subject() const { return part_.empty() ? std::string("it") : "\"" + part_ + "\""; }

void XmlCensus::endName() {
    if (localName(name_) == "Shape" && ++shapes_ > bounds_.shapes)
        refuse("it has more than " + std::to_string(bounds_.shapes) + " shapes");
    openingText_ = localName(name_) == "Text";
}

// The element just opened (not one closed at once, "<Text/>") holds text from here.
void XmlCensus::openText() {
    if (openingText_) {
        inText_ = true;
        if (++textLines_ > bounds_.textLines)
            refuse("its text has more than " + std::to_string(bounds_.textLines) + " lines");
    }
    openingText_ = false;
}

void XmlCensus::countText(std::string_view text) {
    for (const char c : text) {
        if ((c == '\n' || (c == '#' && textPrevious_ == '&')) && ++textLines_ > bounds_.textLines)
            refuse("its text has more than " + std::to_string(bounds_.textLines) + " lines");
        // A character is counted by its first byte.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++textCharacters_ > bounds_.textCharacters)
            refuse("its text has more than " + std::to_string(bounds_.textCharacters) + " characters");
        textPrevious_ = c;
    }
}

// From the first four bytes, the way libxml2 tells the encoding before any
// declaration; returns how many of them are a byte-order mark.
size_t XmlCensus::decideEncoding() {
    const std::string_view head(head_);
    const auto is = [&](const char (&bytes)[5]) { return head == std::string_view(bytes, 4); };
    if (is("\0\0\0<") || is("<\0\0\0") || is("\0\0<\0") || is("\0<\0\0")) {
        refuse(subject() + " is encoded in UCS-4, which Visio never writes");
        return 0;
    }
    // UCS-4's byte-order marks, before UTF-16's, which the little-endian one begins with.
    if (is("\xFF\xFE\0\0") || is("\0\0\xFE\xFF")) {
        refuse(subject() + " is encoded in UCS-4, which Visio never writes");
        return 0;
    }
    if (is("\x4C\x6F\xA7\x94")) {
        refuse(subject() + " is encoded in EBCDIC, which Visio never writes");
        return 0;
    }
    if (is("<\0?\0")) {
        encoding_ = Encoding::Utf16Le;
        return 0;
    }
    if (is("\0<\0?")) {
        encoding_ = Encoding::Utf16Be;
        return 0;
    }
    if (head.starts_with("\xEF\xBB\xBF")) {
        encoding_ = Encoding::Bytes;
        return 3;
    }
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
        encoding_ = head[0] == '\xFF' ? Encoding::Utf16Le : Encoding::Utf16Be;
        return 2;
    }
    encoding_ = Encoding::Bytes;
    return 0;
}

std::uint64_t XmlCensus::estimatedBytes() const {
    return elements_ * kElementBytes + textLines_ * kTextLineBytes + textCharacters_ * kTextCharacterBytes;
}

bool XmlCensus::feed(std::string_view text) {
    if (encoding_ == Encoding::Undecided && refusal_.empty()) {
        const size_t take = std::min(text.size(), 4 - head_.size());
        head_.append(text.substr(0, take));
        text.remove_prefix(take);
        if (head_.size() < 4) return true;
        const size_t mark = decideEncoding();
        decode(std::string_view(head_).substr(mark));
    }
    decode(text);
    if (refusal_.empty() && estimatedBytes() > bounds_.estimatedBytes)
        refuse("it would need about " + megabytes(estimatedBytes()) + " of memory to print (" + count(shapes_) +
               " shapes, " + count(textLines_) + " lines of text, " + count(elements_) + " XML elements), more than the " +
               megabytes(bounds_.estimatedBytes) + " the engine allows one drawing");
    return refusal_.empty();
}

void XmlCensus::decode(std::string_view bytes) {
    if (!refusal_.empty()) return;
    if (encoding_ == Encoding::Bytes) {
        scan(bytes);
        return;
    }
    // UTF-16: a character below 0x80 is its ASCII byte; any other stands for
    // one byte past ASCII, which is all the census needs of it.
    std::string narrow;
    narrow.reserve(bytes.size() / 2 + 1);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (oddByte_ < 0) {
            oddByte_ = b;
            continue;
        }
        const auto first = static_cast<unsigned>(oddByte_);
        oddByte_ = -1;
        const unsigned unit = encoding_ == Encoding::Utf16Le ? first | b << 8 : first << 8 | b;
        narrow += unit < 0x80 ? static_cast<char>(unit) : '\x80';
    }
    scan(narrow);
}

// The XML declaration names the encoding libxml2 switches to: the census
// reads on only in one whose markup it reads the same.
void XmlCensus::endDeclaration() {
    const std::string encoding = declaredEncoding(declaration_);
    if (encoding.empty()) return;
    const std::string name = lowerCase(encoding);
    if (encoding_ == Encoding::Bytes ? readsAsAscii(name) : isUtf16(name)) return;
    refuse(subject() + " is encoded in " + encoding + ", which Visio never writes");
}

void XmlCensus::scan(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && refusal_.empty()) {
        const char c = *p;
        switch (state_) {
        case State::Text: {
            const void* open = std::memchr(p, '<', static_cast<size_t>(end - p));
            const char* const next = open ? static_cast<const char*>(open) : end;
            if (atStart_ && !std::all_of(p, next, isSpace)) atStart_ = false;
            if (inText_) countText(std::string_view(p, static_cast<size_t>(next - p)));
            if (!open) return;
            p = next;
            state_ = State::Open;
            break;
        }
        case State::Open:
            // Only the very first markup can be the XML declaration.
            inXmlDeclaration_ = atStart_ && c == '?';
            atStart_ = false;
            declaration_.clear();
            if (c == '/') {
                name_.clear();
                state_ = State::EndTag;
            } else if (c == '?') {
                state_ = State::Instruction;
            } else if (c == '!') {
                bang_.clear();
                state_ = State::Bang;
            } else {
                if (++elements_ > bounds_.elements)
                    refuse("it has more than " + std::to_string(bounds_.elements) + " XML elements");
                attributes_ = 0;
                name_.assign(1, c);
                state_ = State::Name;
            }
            break;
        case State::Name:
            if (isSpace(c) || c == '/' || c == '>') {
                endName();
                state_ = c == '>' ? State::Text : State::Tag;
                if (c == '>') openText();
            } else if (name_.size() < 64) {
                name_ += c;
            }
            break;
        case State::Tag:
            if (c == '"' || c == '\'') {
                quote_ = c;
                state_ = State::Quoted;
            } else if (c == '=') {
                if (++attributes_ > bounds_.attributesPerElement)
                    refuse("an element" + where() + " has more than " + std::to_string(bounds_.attributesPerElement) +
                           " attributes");
            } else if (c == '>') {
                state_ = State::Text;
                if (last_[1] != '/') openText();
            }
            break;
        case State::Quoted: {
            const void* close = std::memchr(p, quote_, static_cast<size_t>(end - p));
            if (!close) return;
            p = static_cast<const char*>(close);
            state_ = State::Tag;
            break;
        }
        case State::EndTag:
            if (c == '>') {
                state_ = State::Text;
                if (localName(name_) == "Text") inText_ = false;
            } else if (!isSpace(c) && name_.size() < 64) {
                name_ += c;
            }
            break;
        case State::Instruction:
            if (c == '>' && last_[1] == '?') {
                state_ = State::Text;
                // "xml" and white space open the declaration; "xml-stylesheet" is another instruction.
                if (inXmlDeclaration_ && declaration_.size() > 3 && declaration_.starts_with("xml") &&
                    isSpace(declaration_[3]))
                    endDeclaration();
                inXmlDeclaration_ = false;
            } else if (inXmlDeclaration_) {
                if (declaration_.size() >= kMaxDeclaration)
                    refuse(subject() + " opens with an XML declaration of more than " +
                           std::to_string(kMaxDeclaration) + " characters, which Visio never writes");
                declaration_ += c;
            }
            break;
        case State::Bang:
            bang_ += c;
            if (bang_ == "--") {
                state_ = State::Comment;
                last_[0] = last_[1] = 0;
                ++p;
                continue;
            }
            if (bang_ == "[CDATA[") {
                state_ = State::CData;
                last_[0] = last_[1] = 0;
                ++p;
                continue;
            }
            if (std::string_view("--").starts_with(bang_) || std::string_view("[CDATA[").starts_with(bang_)) break;
            state_ = State::Declaration;
            continue;  // the byte belongs to the declaration
        case State::Comment:
            if (c == '>' && last_[0] == '-' && last_[1] == '-') state_ = State::Text;
            break;
        case State::CData:
            if (c == '>' && last_[0] == ']' && last_[1] == ']') state_ = State::Text;
            else if (inText_) countText(std::string_view(p, 1));
            break;
        case State::Declaration:
            if (c == '[') {
                refuse(subject() + " declares a document type of its own, which Visio never writes");
            } else if (c == '"' || c == '\'') {
                quote_ = c;
                state_ = State::DeclarationQuoted;
            } else if (c == '>') {
                state_ = State::Text;
            }
            break;
        case State::DeclarationQuoted:
            if (c == quote_) state_ = State::Declaration;
            break;
        }
        last_[0] = last_[1];
        last_[1] = *p;
        ++p;
    }
}

// The package as libzip reads it: members are unpacked by a reader that
// stops at the bound, where librevenge's own would unpack them whole.
struct BoundedInput::Package {
    struct Close {
        void operator()(zip_t* z) const { zip_discard(z); }
    };
    std::unique_ptr<zip_t, Close> zip;
};

BoundedInput::BoundedInput(const std::string& path, ContainerKind kind, const InputBounds& bounds)
    : path_(path), kind_(kind), bounds_(bounds), file_(path.c_str()), census_(bounds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (kind == ContainerKind::Zip) {
        if (size > bounds_.packageBytes)
            refuse("the file is " + megabytes(size) + ", more than the " + megabytes(bounds_.packageBytes) +
                   " the engine reads of one package");
        else
            openPackage();
    } else if (size > bounds_.partBytes) {
        refuse("the file is " + megabytes(size) + ", more than the " + megabytes(bounds_.partBytes) +
               " the engine reads of one drawing");
    } else if (kind == ContainerKind::Xml) {
        checkXmlFile();
    }
}

BoundedInput::~BoundedInput() = default;

void BoundedInput::refuse(std::string clause) {
    if (refusal_.empty()) refusal_ = std::move(clause);
}

void BoundedInput::checkXmlFile() {
    platform::posix::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return;  // libvisio meets the same error and reports it its way
    std::vector<char> buffer(kChunk);
    census_.startPart("");
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n <= 0) break;
        if (!census_.feed(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
            refuse(census_.refusal());
            return;
        }
    }
}

// Declared sizes are checked before anything is unpacked: a package that
// owns up to more than the bounds is refused without reading a member.
bool BoundedInput::openPackage() {
    if (packageTried_) return package_ != nullptr;
    packageTried_ = true;
    int error = 0;
    std::unique_ptr<zip_t, Package::Close> zip(zip_open(path_.c_str(), ZIP_RDONLY, &error));
    // A package libzip cannot read hands out no members: libvisio then finds it damaged.
    if (!zip) return false;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0) return false;
    if (static_cast<std::uint64_t>(count) > bounds_.members) {
        refuse("it has " + std::to_string(count) + " members, more than the " + std::to_string(bounds_.members) +
               " the engine reads of one package");
        return false;
    }
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            continue;
        if (st.size > bounds_.partBytes) {
            refuse("its member \"" + std::string(st.name ? st.name : "") + "\" would unpack to " + megabytes(st.size) +
                   ", more than the " + megabytes(bounds_.partBytes) + " the engine reads of one member");
            return false;
        }
        total += st.size;
    }
    if (total > bounds_.packageBytes) {
        refuse("its members would unpack to " + megabytes(total) + " in all, more than the " +
               megabytes(bounds_.packageBytes) + " the engine reads of one package");
        return false;
    }
    package_ = std::make_unique<Package>(Package{std::move(zip)});
    return true;
}

bool BoundedInput::isStructured() {
    if (kind_ != ContainerKind::Zip) return file_.isStructured();
    return refusal_.empty() && openPackage();
}

unsigned BoundedInput::subStreamCount() {
    if (kind_ != ContainerKind::Zip) return file_.subStreamCount();
    return isStructured() ? static_cast<unsigned>(zip_get_num_entries(package_->zip.get(), 0)) : 0;
}

const char* BoundedInput::subStreamName(unsigned id) {
    if (kind_ != ContainerKind::Zip) return file_.subStreamName(id);
    return isStructured() ? zip_get_name(package_->zip.get(), id, ZIP_FL_ENC_RAW) : nullptr;
}

bool BoundedInput::existsSubStream(const char* name) {
    if (kind_ != ContainerKind::Zip) return file_.existsSubStream(name);
    return name && isStructured() && zip_name_locate(package_->zip.get(), name, ZIP_FL_ENC_RAW) >= 0;
}

librevenge::RVNGInputStream* BoundedInput::getSubStreamByName(const char* name) {
    if (!name || !refusal_.empty()) return nullptr;
    if (kind_ != ContainerKind::Zip) return file_.getSubStreamByName(name);
    if (!openPackage()) return nullptr;
    const zip_int64_t index = zip_name_locate(package_->zip.get(), name, ZIP_FL_ENC_RAW);
    return index < 0 ? nullptr : member(index, name);
}

librevenge::RVNGInputStream* BoundedInput::getSubStreamById(unsigned id) {
    return getSubStreamByName(subStreamName(id));
}

std::shared_ptr<const std::vector<unsigned char>> BoundedInput::unpack(std::int64_t index, const std::string& name) {
    struct Close {
        void operator()(zip_file_t* f) const { zip_fclose(f); }
    };
    zip_t* zip = package_->zip.get();
    // A member is held to what it declares (no more than partBytes, checked
    // at open): one that unpacks to more lies about its size, the way a bomb
    // does, and is refused at the first byte past it.
    std::uint64_t bound = bounds_.partBytes;
    zip_stat_t st;
    zip_stat_init(&st);
    const bool declared = zip_stat_index(zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &st) == 0 &&
                          (st.valid & ZIP_STAT_SIZE) && st.size <= bound;
    if (declared) bound = st.size;
    // A member that cannot be unpacked (encrypted, a method libzip lacks,
    // damaged) is missing for libvisio, and noted here.
    const auto fault = [&](zip_error_t* error) {
        const std::string clause = "its part \"" + name + "\" could not be unpacked (" + zip_error_strerror(error) + ")";
        if (std::find(faults_.begin(), faults_.end(), clause) == faults_.end()) faults_.push_back(clause);
        return nullptr;
    };
    std::unique_ptr<zip_file_t, Close> in(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
    if (!in) return fault(zip_get_error(zip));
    auto data = std::make_shared<std::vector<unsigned char>>();
    std::vector<unsigned char> chunk(kChunk);
    if (declared) data->reserve(static_cast<size_t>(bound));
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), chunk.data(), chunk.size());
        if (n < 0) return fault(zip_file_get_error(in.get()));
        if (n == 0) break;
        data->insert(data->end(), chunk.begin(), chunk.begin() + n);
        if (data->size() > bound) {
            refuse("its member \"" + name + "\" unpacks to more than " +
                   (declared ? "the " + std::to_string(bound) + " bytes it declares"
                             : "the " + megabytes(bound) + " the engine reads of one member"));
            return nullptr;
        }
    }
    if (data->empty()) return nullptr;
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    // Told by the whole text, as libxml2 tells it: XML may open with any
    // amount of white space, and a part the census passed over would go to
    // the parser uncounted.
    if (sniffContainer(text) == ContainerKind::Xml && counted_.insert(name).second) {
        census_.startPart(name);
        if (!census_.feed(text)) {
            refuse(census_.refusal());
            return nullptr;
        }
    }
    return data;
}

std::uint64_t BoundedInput::heldBytes() const {
    std::uint64_t held = 0;
    for (const auto& [name, bytes] : kept_) held += bytes->size();  // never empty: only bytes unpacked are kept
    for (const auto& [name, bytes] : reading_)
        if (const auto alive = bytes.lock()) held += alive->size();
    return held;
}

librevenge::RVNGInputStream* BoundedInput::member(std::int64_t index, const std::string& name) {
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    if (const auto kept = kept_.find(name); kept != kept_.end()) bytes = kept->second;
    else if (const auto read = reading_.find(name); read != reading_.end()) bytes = read->second.lock();
    if (!bytes) {
        bytes = unpack(index, name);
        if (!bytes) return nullptr;
        if (bytes->size() <= kKeptMemberBytes) kept_[name] = bytes;
        else reading_[name] = bytes;
    }
    handedOut_ += bytes->size();
    if (handedOut_ > bounds_.packageBytes) {
        refuse("its members, counted each time they are read, come to more than the " +
               megabytes(bounds_.packageBytes) + " the engine reads of one package");
        return nullptr;
    }
    return std::make_unique<SharedBytesStream>(bytes, name, counted_.count(name) ? &xmlRead_ : nullptr).release();
}

} // namespace vz::engine::render
