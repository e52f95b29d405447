#include "platform/posix/PosixPrinters.h"

#include "platform/KeyStore.h"
#include "platform/posix/RecordFile.h"

namespace vz::platform::posix {

namespace {
constexpr const char* SectionName = "Printers";
}

std::string PosixPrinters::file() const {
    return (root_.empty() ? configHome() : root_) + "/vellumizer/printers.conf";
}

std::vector<std::string> PosixPrinters::installed() {
    const Sections all = RecordFile(file()).load();
    std::vector<std::string> names;
    if (const auto s = all.find(SectionName); s != all.end()) {
        for (const auto& [name, value] : s->second) names.push_back(name);
    }
    return names;
}

std::optional<std::string> PosixPrinters::driverOf(const std::string& name) {
    const Sections all = RecordFile(file()).load();
    const auto s = all.find(SectionName);
    if (s == all.end()) return std::nullopt;
    const auto p = s->second.find(name);
    // The map ignores case; printer names do not.
    if (p == s->second.end() || p->first != name) return std::nullopt;
    return p->second.data;
}

bool PosixPrinters::install(const std::string& name, const std::string& driver) {
    bool changed = false;
    RecordFile(file()).update([&](Sections& all) {
        Section& printers = all[SectionName];
        const auto p = printers.find(name);
        if (p != printers.end() && p->first == name && p->second.data == driver) return;
        // Erase first, so a name that differed only in case takes this spelling.
        printers.erase(name);
        printers[name] = StoredValue{regtype::String, driver};
        changed = true;
    });
    return changed;
}

void PosixPrinters::remove(const std::string& name) {
    RecordFile(file()).update([&](Sections& all) {
        const auto s = all.find(SectionName);
        if (s == all.end()) return;
        const auto p = s->second.find(name);
        if (p != s->second.end() && p->first == name) s->second.erase(p);
    });
}

} // namespace vz::platform::posix
