/*
 * Builds the engine's identity and the Creator mark written into each PDF, and reads that mark
 * back out of an existing PDF. The identity is a short SHA-256 over the version text, the source
 * digest, and the size and modification time of each loaded library named in DrawingLibraries,
 * each system font file and each fontconfig file; it is computed once per process. creatorFor and
 * readMark write and parse the same text, so their layouts must change together. pdfCreator finds
 * the mark by following a PDF's trailer, cross-reference table and information dictionary.
 */
#include "engine/Mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string_view>

#include <fontconfig/fontconfig.h>
#include <link.h>

#include <vector>

#include "EngineSourceDigest.h"
#include "VersionText.h"
#include "engine/render/ProgramFonts.h"

namespace vz::engine {

namespace {

// The libraries whose versions can change what a page looks like, by the
// start of their file names: all loaded when the process starts, so that the
// identity does not depend on when it is first asked for (a picture decoder's
// module, loaded at the first picture of its kind, is not among them).
constexpr std::string_view DrawingLibraries[] = {
    "libcairo", "libpixman", "libpango",  "libharfbuzz", "libfreetype", "libfontconfig", "libfribidi", "libthai",
    "libdatrie", "librevenge", "libxml2", "libz.",      "libpng",      "libgdk_pixbuf", "libicuuc",   "libicudata",
    "libzip",   "libgraphite2", "libbrotli",
};

// One line per file for the identity: path, size, then the seconds and nanoseconds of the last
// modification, so a library or font replaced in place changes the identity. Size 100, modified at
// 7 s and 25 ns, gives "PATH 100 7.25"; a file stat cannot see gives "PATH -", so its absence is
// part of the identity too.
std::string fileFacts(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return path + " -\n";
    return path + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
}

// dl_iterate_phdr's callback, called once per loaded object. It keeps the full path when the file
// name after the last slash starts with one of DrawingLibraries: "libz." matches "libz.so.1" but
// not "libzip.so". The main program's empty name matches nothing. Returning 0 lets the walk go on
// through every object.
int addLibrary(dl_phdr_info* info, size_t, void* data) {
    const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
    const std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    for (std::string_view start : DrawingLibraries)
        if (name.starts_with(start)) static_cast<std::vector<std::string>*>(data)->push_back(std::string(path));
    return 0;
}

std::string makeIdentity() {
    // The facts are gathered in this order: the version lines, then the library and font files
    // with their sizes and times.
    std::string facts = std::string(version::Text) + "\n" + version::EngineSourceDigest + "\n";
    std::vector<std::string> files;
    ::dl_iterate_phdr(&addLibrary, &files);
    // The program's own fonts are put in place before fontconfig is asked, so they are among the
    // font files counted.
    render::useProgramFonts();
    if (FcConfig* config = FcConfigGetCurrent()) {
        if (FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem)) {
            for (int i = 0; i < fonts->nfont; ++i) {
                FcChar8* file = nullptr;
                if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                    files.emplace_back(reinterpret_cast<const char*>(file));
            }
        }
        if (FcStrList* list = FcConfigGetConfigFiles(config)) {
            while (FcChar8* file = FcStrListNext(list)) files.emplace_back(reinterpret_cast<const char*>(file));
            FcStrListDone(list);
        }
    }
    // Sorting and dropping repeats make the facts independent of load order, and a file listed
    // twice counts once.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const std::string& file : files) facts += fileFacts(file);
    // Only the first 16 hex digits (64 bits) of the digest are kept.
    return platform::posix::sha256Hex(facts).substr(0, 16);
}

constexpr std::string_view DrawingPart = "; drawing sha256 ";

class File {
public:
    // O_NONBLOCK keeps open from waiting on a FIFO or device given as the path. A failed open
    // leaves fd_ at -1, which size and read treat as an empty file.
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::uint64_t size() const {
        struct stat st {};
        // This is 0 for anything but an open regular file, and pdfCreator then refuses it as too
        // short.
        return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    std::string read(std::uint64_t offset, std::size_t length) const {
        std::string bytes(length, '\0');
        // A short read or a failure shrinks the result to what arrived, possibly nothing, so
        // callers check lengths rather than errors.
        const ssize_t got = ::pread(fd_, bytes.data(), length, static_cast<off_t>(offset));
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }

private:
    int fd_;
};

// The decimal number after key in text ("/Info 6 0 R" -> 6), or -1.
long long numberAfter(const std::string& text, const std::string& key, std::size_t from = 0) {
    // A from of npos, as when the tail holds no "trailer", finds nothing and gives -1.
    const std::size_t at = text.find(key, from);
    if (at == std::string::npos) return -1;
    const char* start = text.c_str() + at + key.size();
    char* end = nullptr;
    // strtoll skips leading whitespace, so both "/Info 6" and "startxref\n1234" read. No digits or
    // a negative value yields -1.
    const long long n = std::strtoll(start, &end, 10);
    return end == start || n < 0 ? -1 : n;
}

// A PDF string: (literal) with its escapes, or <hex>, UTF-16BE with its
// byte-order mark (kept to ASCII: the mark is ASCII) or bytes.
std::optional<std::string> pdfString(const std::string& text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r')) ++at;
    if (at >= text.size()) return std::nullopt;
    std::string out;
    // In a literal string, nested parentheses are counted and kept in the result. The character
    // after a backslash is copied as it stands, so \( and \) neither open nor close. No closing
    // parenthesis before the end gives nullopt.
    if (text[at] == '(') {
        int depth = 1;
        for (std::size_t i = at + 1; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\\' && i + 1 < text.size()) {
                out += text[++i];
                continue;
            }
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0) return out;
            out += c;
        }
        return std::nullopt;
    }
    if (text[at] != '<') return std::nullopt;
    const std::size_t end = text.find('>', at);
    if (end == std::string::npos) return std::nullopt;
    std::string bytes;
    // Hex digits are read in pairs: a trailing odd digit is dropped, and a pair strtol cannot read
    // whole gives nullopt.
    for (std::size_t i = at + 1; i + 1 < end; i += 2) {
        const char pair[3] = {text[i], text[i + 1], '\0'};
        char* stop = nullptr;
        const long byte = std::strtol(pair, &stop, 16);
        if (stop != pair + 2) return std::nullopt;
        bytes += static_cast<char>(byte);
    }
    // With the UTF-16BE mark FE FF, each two-byte unit whose high byte is 0 and whose low byte is
    // below 0x80 becomes that ASCII character; any other unit becomes '?'. The units 0041 00E9
    // give "A?".
    if (bytes.size() >= 2 && bytes[0] == '\xfe' && bytes[1] == '\xff') {
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            out += bytes[i] == 0 && static_cast<unsigned char>(bytes[i + 1]) < 0x80 ? bytes[i + 1] : '?';
        return out;
    }
    return bytes;
}

// Where the Creator key's value starts in an object's dictionary, npos when
// it has none; strings are stepped over, so a title that reads "/Creator"
// is not taken for the key.
std::size_t creatorValue(const std::string& object) {
    // The scan stops at endobj so a key in a following object is not taken. When the 4096-byte
    // read cut the object short, it runs to the end of what was read.
    const std::size_t end = std::min(object.find("endobj"), object.size());
    for (std::size_t i = 0; i < end; ++i) {
        const char c = object[i];
        if (c == '(') {
            int depth = 1;
            for (++i; i < end && depth > 0; ++i) {
                if (object[i] == '\\') ++i;
                else if (object[i] == '(') ++depth;
                else if (object[i] == ')') --depth;
            }
            // The inner loop has already stepped one past the closing parenthesis; this step back
            // lets the outer ++i land right after it.
            --i;
        } else if (c == '<') {
            if (i + 1 < end && object[i + 1] == '<') ++i;  // a dictionary opens
            else i = std::min(object.find('>', i), end);   // a string in hex
        } else if (c == '/' && object.compare(i, 8, "/Creator") == 0 && i + 8 < end &&
                   std::string_view(" \r\n(<").find(object[i + 8]) != std::string_view::npos) {
            // The index right after the name is returned. The key counts only when followed by
            // whitespace or a string opener, so a longer name such as /CreatorDate is stepped
            // over.
            return i + 8;
        }
    }
    return std::string::npos;
}

} // namespace

// Computed on the first call and shared by every later caller; C++ runs the initialization once
// even when threads call it together.
const std::string& engineIdentity() {
    static const std::string identity = makeIdentity();
    return identity;
}

const std::string& engineMark() {
    static const std::string mark = [] {
        const std::string_view text(version::Text);
        // Only the first line of the version text goes into the mark: "Vellumizer " + that line +
        // ", engine " + the 16-digit identity. readMark looks for exactly these separators.
        return "Vellumizer " + std::string(text.substr(0, text.find('\n'))) + ", engine " + engineIdentity();
    }();
    return mark;
}

// Appends the drawing's digest, its size, and its modification and change times in nanoseconds
// after DrawingPart, in the layout readMark's sscanf expects: "...; drawing sha256 HEX, 1234
// bytes, modified M, changed C".
std::string creatorFor(const platform::posix::FileDigest& d) {
    return engineMark() + std::string(DrawingPart) + d.sha256 + ", " + std::to_string(d.size) + " bytes, modified " +
           std::to_string(d.modifiedNs) + ", changed " + std::to_string(d.changedNs);
}

std::optional<PdfMark> readMark(const std::string& creator) {
    constexpr std::string_view Engine = ", engine ";
    // Text is not a mark of this program unless it begins with "Vellumizer " and holds ", engine
    // ".
    if (creator.rfind("Vellumizer ", 0) != 0) return std::nullopt;
    const std::size_t at = creator.find(Engine);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t drawing = creator.find(DrawingPart, at);
    // The engine identity runs from ", engine " to DrawingPart, or to the end when the mark names
    // no drawing.
    PdfMark mark{creator.substr(at + Engine.size(), drawing == std::string::npos ? std::string::npos : drawing - at - Engine.size()), std::nullopt};
    if (drawing == std::string::npos) return mark;
    platform::posix::FileDigest d;
    char sha[65] = {};
    unsigned long long size = 0;
    long long modified = 0, changed = 0;
    // All four fields must parse and the digest must be exactly 64 lowercase hex digits; otherwise
    // the engine part is still returned, with no drawing. %64[...] stops at 64 characters, so
    // sha[65] always keeps its terminator.
    if (std::sscanf(creator.c_str() + drawing + DrawingPart.size(), "%64[0-9a-f], %llu bytes, modified %lld, changed %lld", sha,
                    &size, &modified, &changed) == 4 && std::strlen(sha) == 64) {
        d.sha256 = sha;
        d.size = size;
        d.modifiedNs = modified;
        d.changedNs = changed;
        mark.drawing = std::move(d);
    }
    return mark;
}

std::optional<std::string> pdfCreator(const std::string& path) {
    const File file(path);
    const std::uint64_t size = file.size();
    // Fewer than 64 bytes, or a path that is no regular file, cannot hold a trailer worth reading.
    if (size < 64) return std::nullopt;
    // The trailer: where the cross-reference table starts, and which object
    // holds the document information.
    const std::uint64_t tailAt = size > 2048 ? size - 2048 : 0;
    // Only the last 2048 bytes are searched (the whole file when it is smaller), so a trailer
    // farther from the end is not found.
    const std::string tail = file.read(tailAt, static_cast<std::size_t>(size - tailAt));
    const std::size_t startxref = tail.rfind("startxref");
    if (startxref == std::string::npos) return std::nullopt;
    const long long xref = numberAfter(tail, "startxref", startxref);
    // The last startxref and the /Info after the last trailer are taken, so in an updated PDF the
    // final trailer wins.
    const long long info = numberAfter(tail, "/Info ", tail.rfind("trailer"));
    if (xref < 0 || info < 0 || static_cast<std::uint64_t>(xref) >= size) return std::nullopt;
    // "xref\n0 SIZE\n" then one 20-byte entry per object: OFFSET GEN n.
    const std::string head = file.read(static_cast<std::uint64_t>(xref), 64);
    if (head.rfind("xref", 0) != 0) return std::nullopt;
    // The first entry starts after the newline that follows the first space, that is, after the
    // subsection header "0 SIZE". For "xref\n0 8\n" that is byte 9. A missing newline makes npos +
    // 1 wrap to 0, which the next line catches.
    const std::size_t firstEntry = head.find('\n', head.find(' ')) + 1;
    if (firstEntry == 0 || firstEntry >= head.size()) return std::nullopt;
    // Entries are read as if the table were one subsection starting at object 0: with the header
    // above, info 6 lies at xref + 9 + 120.
    const std::string entry = file.read(static_cast<std::uint64_t>(xref) + firstEntry + 20 * static_cast<std::uint64_t>(info), 20);
    // An entry is ten offset digits, a space, five generation digits, a space, then 'n' at byte 17
    // for an object in use. A free entry gives nullopt.
    if (entry.size() < 18 || entry[17] != 'n') return std::nullopt;
    const long long object = std::strtoll(entry.c_str(), nullptr, 10);
    if (object <= 0 || static_cast<std::uint64_t>(object) >= size) return std::nullopt;
    // Up to 4096 bytes from the object's offset are taken as its dictionary; creatorValue then
    // stops at endobj.
    const std::string dictionary = file.read(static_cast<std::uint64_t>(object), 4096);
    const std::size_t creator = creatorValue(dictionary);
    if (creator == std::string::npos) return std::nullopt;
    return pdfString(dictionary, creator);
}

} // namespace vz::engine
