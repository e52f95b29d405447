#pragma once
// A small per-user store file of sections holding named, typed byte values.
// Every byte string (names included) is kept exactly; two processes may read
// and write the same file at once without losing each other's values: each
// change is made under an exclusive lock and lands by an atomic rename.
// A damaged file is reported, never silently replaced.
//
// The file is the user's to edit, so it may be anything: a reader opens it
// without blocking (a FIFO), refuses anything but a regular file (a link to
// /dev/zero, a directory) and any file larger than MaxStoreBytes, each with a
// Failure naming the file, instead of hanging or running out of memory.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/posix/UniqueFd.h"

namespace vz::platform::posix {

// Names compare without regard to ASCII letter case, like registry names.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct StoredValue {
    std::uint32_t type = 0;
    std::string data;
    bool operator==(const StoredValue&) const = default;
};

using Section = std::map<std::string, StoredValue, CaseInsensitiveLess>;
using Sections = std::map<std::string, Section, CaseInsensitiveLess>;

// Far above what the program writes (a few KB), far below what would hurt.
inline constexpr std::size_t MaxStoreBytes = 4 * 1024 * 1024;

class RecordFile {
public:
    explicit RecordFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // The whole content. Throws Failure when the file exists but cannot be
    // read or parsed.
    Sections load() const;

    // Reads, lets change() edit, and writes back, all under the lock.
    // Throws Failure; on failure the file keeps its former content.
    void update(const std::function<void(Sections&)>& change);

    // Text form, exposed for tests.
    static std::string encode(const Sections& sections);
    static Sections decode(const std::string& text, const std::string& nameForErrors);

private:
    std::string path_;
};

// Store files parsed once per change instead of once per value read. A file
// is parsed again only when its identity changes: another file under the name
// (device, inode) or the same one changed (size, modification and change times
// to the nanosecond). Every writer here replaces the file by a rename, so each
// change is a new inode; the cached file is kept open so that its inode number
// cannot be reused by a later file while the cache relies on it.
class RecordCache {
public:
    // The content of the file at path, empty when there is none. Throws
    // Failure like RecordFile::load. Thread-safe.
    std::shared_ptr<const Sections> load(const std::string& path);

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{}, changed{};
        bool operator==(const Identity& o) const;
    };
    struct Entry {
        Identity identity;
        UniqueFd held;
        std::shared_ptr<const Sections> sections;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string configHome();

} // namespace vz::platform::posix
