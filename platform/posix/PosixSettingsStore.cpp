/*
 * Stores each application's settings in its own record file, reading through cache_ and writing by
 * locked atomic update. Every value is written with type 1, and read returns the stored data
 * whatever its type.
 */
#include "platform/posix/PosixSettingsStore.h"


namespace vz::platform::posix {

namespace {
constexpr std::uint32_t TextType = 1;

// An application name becomes one safe folder name: no separators, no dot names.
std::string folderName(const std::string& application) {
    // Kept bytes pass through, and every other byte, '%' included, becomes %XX, so distinct names
    // give distinct folders: "My App/2" gives "My App%2F2" and ".cfg" gives "%2Ecfg".
    std::string out;
    for (unsigned char c : application) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == ' ' || (c == '.' && !out.empty())) {
            out += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // An empty name gives "%", which no non-empty name can produce.
    return out.empty() ? std::string("%") : out;
}
} // namespace

std::string PosixSettingsStore::fileFor(const std::string& application) const {
    return (root_.empty() ? configHome() : root_) + "/" + folderName(application) + "/settings.conf";
}

std::string PosixSettingsStore::read(const std::string& application, const std::string& section,
                                     const std::string& key, const std::string& defaultValue) {
    const auto content = cache_.load(fileFor(application));
    const Sections& all = *content;
    const auto s = all.find(section);
    // A missing file, section or key each gives defaultValue.
    if (s == all.end()) return defaultValue;
    const auto v = s->second.find(key);
    return v == s->second.end() ? defaultValue : v->second.data;
}

void PosixSettingsStore::write(const std::string& application, const std::string& section,
                               const std::string& key, const std::string& value) {
    RecordFile(fileFor(application)).update([&](Sections& all) {
        all[section][key] = StoredValue{TextType, value};
    });
}

} // namespace vz::platform::posix
