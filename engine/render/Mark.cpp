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

#include "VersionText.h"

namespace vz::engine {

namespace {

std::string makeMark() {
    // FNV-1a over the whole version text: the libvisio release and the names
    // of the patches on it, which the program's own number does not tell.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : std::string_view(version::Text)) {
        h ^= c;
        h *= 16777619u;
    }
    const std::string_view text(version::Text);
    char digest[16];
    std::snprintf(digest, sizeof digest, "%08x", static_cast<unsigned>(h));
    return "Vellumizer " + std::string(text.substr(0, text.find('\n'))) + ", engine " + digest;
}

class File {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::uint64_t size() const {
        struct stat st {};
        return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    std::string read(std::uint64_t offset, std::size_t length) const {
        std::string bytes(length, '\0');
        const ssize_t got = ::pread(fd_, bytes.data(), length, static_cast<off_t>(offset));
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }

private:
    int fd_;
};

// The decimal number after key in text ("/Info 6 0 R" -> 6), or -1.
long long numberAfter(const std::string& text, const std::string& key, std::size_t from = 0) {
    const std::size_t at = text.find(key, from);
    if (at == std::string::npos) return -1;
    const char* start = text.c_str() + at + key.size();
    char* end = nullptr;
    const long long n = std::strtoll(start, &end, 10);
    return end == start || n < 0 ? -1 : n;
}

// A PDF string: (literal) with its escapes, or <hex>, UTF-16BE with its
// byte-order mark (kept to ASCII: the mark is ASCII) or bytes.
std::optional<std::string> pdfString(const std::string& text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r')) ++at;
    if (at >= text.size()) return std::nullopt;
    std::string out;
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
    for (std::size_t i = at + 1; i + 1 < end; i += 2) {
        const char pair[3] = {text[i], text[i + 1], '\0'};
        char* stop = nullptr;
        const long byte = std::strtol(pair, &stop, 16);
        if (stop != pair + 2) return std::nullopt;
        bytes += static_cast<char>(byte);
    }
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
            --i;
        } else if (c == '<') {
            if (i + 1 < end && object[i + 1] == '<') ++i;  // a dictionary opens
            else i = std::min(object.find('>', i), end);   // a string in hex
        } else if (c == '/' && object.compare(i, 8, "/Creator") == 0 && i + 8 < end &&
                   std::string_view(" \r\n(<").find(object[i + 8]) != std::string_view::npos) {
            return i + 8;
        }
    }
    return std::string::npos;
}

} // namespace

const std::string& engineMark() {
    static const std::string mark = makeMark();
    return mark;
}

std::optional<std::string> pdfCreator(const std::string& path) {
    const File file(path);
    const std::uint64_t size = file.size();
    if (size < 64) return std::nullopt;
    // The trailer: where the cross-reference table starts, and which object
    // holds the document information.
    const std::uint64_t tailAt = size > 2048 ? size - 2048 : 0;
    const std::string tail = file.read(tailAt, static_cast<std::size_t>(size - tailAt));
    const std::size_t startxref = tail.rfind("startxref");
    if (startxref == std::string::npos) return std::nullopt;
    const long long xref = numberAfter(tail, "startxref", startxref);
    const long long info = numberAfter(tail, "/Info ", tail.rfind("trailer"));
    if (xref < 0 || info < 0 || static_cast<std::uint64_t>(xref) >= size) return std::nullopt;
    // "xref\n0 SIZE\n" then one 20-byte entry per object: OFFSET GEN n.
    const std::string head = file.read(static_cast<std::uint64_t>(xref), 64);
    if (head.rfind("xref", 0) != 0) return std::nullopt;
    const std::size_t firstEntry = head.find('\n', head.find(' ')) + 1;
    if (firstEntry == 0 || firstEntry >= head.size()) return std::nullopt;
    const std::string entry = file.read(static_cast<std::uint64_t>(xref) + firstEntry + 20 * static_cast<std::uint64_t>(info), 20);
    if (entry.size() < 18 || entry[17] != 'n') return std::nullopt;
    const long long object = std::strtoll(entry.c_str(), nullptr, 10);
    if (object <= 0 || static_cast<std::uint64_t>(object) >= size) return std::nullopt;
    const std::string dictionary = file.read(static_cast<std::uint64_t>(object), 4096);
    const std::size_t creator = creatorValue(dictionary);
    if (creator == std::string::npos) return std::nullopt;
    return pdfString(dictionary, creator);
}

} // namespace vz::engine
