#pragma once
// A small per-user store file of sections holding named, typed byte values.
// Every byte string (names included) is kept exactly; two processes may read
// and write the same file at once without losing each other's values: each
// change is made under an exclusive lock and lands by an atomic rename.
// A damaged file is reported, never silently replaced.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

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

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string configHome();

} // namespace vz::platform::posix
