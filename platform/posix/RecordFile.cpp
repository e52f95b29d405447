#include "platform/posix/RecordFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

#include "platform/Failure.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Paths.h"
#include "platform/posix/UniqueFd.h"

namespace vz::platform::posix {

namespace {

constexpr std::string_view Header = "# vellumizer store 1";

// A file cut at a line boundary still reads as a valid store, less the lines
// after the cut. So every write seals the file: a blank second line says it
// is sealed, and a blank last line closes it; a sealed file without its
// closing line was cut short. Blank lines are what earlier versions skipped
// when reading and never wrote, so they read a sealed file as before, and a
// file they rewrite comes out unsealed, read as before with no check of its
// end. One cut still cannot be told: right after the header, where the file
// reads as an empty store, as an unsealed empty store always did.

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool needsEscape(unsigned char c) {
    return c < 0x20 || c >= 0x7f || c == '%' || c == '=' || c == '[' || c == ']' || c == ':';
}

std::string escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (needsEscape(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescape(std::string_view s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            if (needsEscape(static_cast<unsigned char>(s[i]))) return false;
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

Failure ioFailure(const std::string& what, const std::string& path, int err) {
    const std::int32_t code = (err == EACCES || err == EPERM || err == EROFS)
                                  ? codes::PermissionDenied
                                  : codes::PathFileAccessError;
    return Failure(code, what + " " + path + ": " + std::strerror(err));
}

Failure tooLarge(const std::string& path) {
    return Failure(codes::PathFileAccessError, "Cannot read the store " + path + ": it is larger than " +
                                                   std::to_string(MaxStoreBytes / (1024 * 1024)) +
                                                   " MB, more than a store ever holds");
}

// The store file opened for reading, with what fstat says of it; nullopt when
// there is none. O_NONBLOCK keeps a FIFO (or a device) from holding the open
// for ever; a symbolic link is followed, as users keep configuration files as
// links, and what it leads to must be a regular file all the same.
struct OpenStore {
    UniqueFd fd;
    struct stat st {};
};

std::optional<OpenStore> openStore(const std::string& path) {
    OpenStore f;
    f.fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!f.fd) {
        if (errno == ENOENT) return std::nullopt;
        throw ioFailure("Cannot read the store", path, errno);
    }
    if (::fstat(f.fd.get(), &f.st) != 0) throw ioFailure("Cannot read the store", path, errno);
    if (!S_ISREG(f.st.st_mode))
        throw Failure(codes::PathFileAccessError, "Cannot read the store " + path + ": it is not a regular file");
    if (static_cast<std::uint64_t>(f.st.st_size) > MaxStoreBytes) throw tooLarge(path);
    return f;
}

// At most MaxStoreBytes: a file that grows while it is read fails as too large.
std::string readStore(const OpenStore& f, const std::string& path) {
    std::string data;
    data.reserve(static_cast<std::size_t>(f.st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ioFailure("Cannot read the store", path, errno);
        }
        if (n == 0) break;
        if (data.size() + static_cast<std::size_t>(n) > MaxStoreBytes) throw tooLarge(path);
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

Sections parse(const std::string& text, const std::string& path) {
    return text.empty() ? Sections{} : RecordFile::decode(text, path);
}

} // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = lower(static_cast<unsigned char>(a[i]));
        const unsigned char y = lower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

std::string RecordFile::encode(const Sections& sections) {
    std::string out(Header);
    out += "\n\n";
    for (const auto& [name, section] : sections) {
        out += '[';
        out += escape(name);
        out += "]\n";
        for (const auto& [key, value] : section) {
            out += escape(key);
            out += '=';
            out += std::to_string(value.type);
            out += ':';
            out += escape(value.data);
            out += '\n';
        }
    }
    out += '\n';
    return out;
}

Sections RecordFile::decode(const std::string& text, const std::string& nameForErrors) {
    Sections sections;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    Section* current = nullptr;
    auto damaged = [&](const char* why) {
        return Failure(codes::PathFileAccessError, "The store " + nameForErrors +
                                                       " is damaged at line " +
                                                       std::to_string(number) + ": " + why);
    };
    bool sealed = false, closed = false;
    while (std::getline(in, line)) {
        ++number;
        if (number == 1) {
            if (line != Header) throw damaged("unknown header");
            continue;
        }
        if (number == 2 && line.empty()) sealed = true;
        closed = line.empty();
        if (line.empty()) continue;
        std::string a, b;
        if (line.front() == '[') {
            if (line.back() != ']' || !unescape(std::string_view(line).substr(1, line.size() - 2), a))
                throw damaged("bad section name");
            current = &sections[a];
            continue;
        }
        const auto eq = line.find('=');
        const auto colon = eq == std::string::npos ? eq : line.find(':', eq);
        if (!current || eq == std::string::npos || colon == std::string::npos)
            throw damaged("not a value line");
        if (!unescape(std::string_view(line).substr(0, eq), a) ||
            !unescape(std::string_view(line).substr(colon + 1), b))
            throw damaged("bad escape");
        const std::string typeText = line.substr(eq + 1, colon - eq - 1);
        if (typeText.empty() || typeText.find_first_not_of("0123456789") != std::string::npos ||
            typeText.size() > 9)
            throw damaged("bad value type");
        (*current)[a] = StoredValue{static_cast<std::uint32_t>(std::stoul(typeText)), std::move(b)};
    }
    if (number == 0 && !text.empty()) throw damaged("unreadable");
    if (!text.empty() && text.back() != '\n') throw damaged("cut short");
    if (sealed && (number < 3 || !closed)) throw damaged("cut short");
    return sections;
}

Sections RecordFile::load() const {
    const auto f = openStore(path_);
    return f ? parse(readStore(*f, path_), path_) : Sections{};
}

bool RecordCache::Identity::operator==(const Identity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
}

std::shared_ptr<const Sections> RecordCache::load(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto f = openStore(path);
    if (!f) {
        entries_.erase(path);
        return std::make_shared<const Sections>();
    }
    const Identity now{f->st.st_dev, f->st.st_ino, f->st.st_size, f->st.st_mtim, f->st.st_ctim};
    if (const auto it = entries_.find(path); it != entries_.end() && it->second.identity == now)
        return it->second.sections;
    entries_.erase(path);
    auto sections = std::make_shared<const Sections>(parse(readStore(*f, path), path));
    entries_[path] = Entry{now, std::move(f->fd), sections};
    return sections;
}

void RecordFile::update(const std::function<void(Sections&)>& change) {
    const std::string folder = folderOf(path_);
    if (const int err = makeFolders(folder, 0700)) throw ioFailure("Cannot create the folder", folder, err);
    const std::string lockPath = path_ + ".lock";
    // The lock file is ours alone: never a link, and never a FIFO that blocks the open.
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!lock) throw ioFailure("Cannot lock the store", lockPath, errno);
    struct stat st{};
    if (::fstat(lock.get(), &st) != 0) throw ioFailure("Cannot lock the store", lockPath, errno);
    if (!S_ISREG(st.st_mode))
        throw Failure(codes::PathFileAccessError, "Cannot lock the store " + lockPath + ": it is not a regular file");
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw ioFailure("Cannot lock the store", lockPath, errno);
    }
    Sections sections = load();
    change(sections);
    const std::string text = encode(sections);

    // A writer that dies mid-write leaves nothing: the new content is an
    // unnamed file until it is complete and on disk.
    try {
        AtomicFile out(path_, {.mode = 0600});
        out.write(text);
        out.commit();
    } catch (const std::system_error& e) {
        throw ioFailure("Cannot write the store", path_, e.code().value());
    }
}

std::string configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string h = (home && home[0]) ? home : "";
    if (h.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    }
    return h + "/.config";
}

} // namespace vz::platform::posix
