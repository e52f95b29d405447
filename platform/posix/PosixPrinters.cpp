/*
 * Lists and resolves printers from two record files, the user's and the shared one, both read
 * through cache_; install and remove rewrite only the user's file under its lock. Section lookups
 * ignore case, so each exact-name rule also checks the stored spelling p->first.
 */
#include "platform/posix/PosixPrinters.h"

#include <algorithm>

#include "platform/KeyStore.h"
#include "platform/posix/RecordFile.h"

namespace vz::platform::posix {

namespace {
constexpr const char* SectionName = "Printers";

// The list's printers, empty when the file or its section is not there.
Section printersIn(RecordCache& cache, const std::string& file) {
    const auto all = cache.load(file);
    const auto s = all->find(SectionName);
    // Returned as a copy; a missing file or section yields an empty one.
    return s == all->end() ? Section{} : s->second;
}

std::optional<std::string> driverIn(const Section& printers, const std::string& name) {
    // Example: asking for "laser" finds the stored "Laser" by lookup, but the spelling check
    // answers nullopt.
    const auto p = printers.find(name);
    // The map ignores case; printer names do not.
    if (p == printers.end() || p->first != name) return std::nullopt;
    return p->second.data;
}
} // namespace

std::string PosixPrinters::file() const {
    return (root_.empty() ? configHome() : root_) + "/vellumizer/printers.conf";
}

std::vector<std::string> PosixPrinters::installed() {
    std::vector<std::string> names;
    for (const auto& list : {file(), systemList_})
        for (const auto& [name, value] : printersIn(cache_, list)) names.push_back(name);
    // The sort is stable, so of two case variants the user's stays first; unique then drops only
    // byte-equal neighbours. Example: user PDF, shared PDF and Laser give Laser, PDF.
    std::stable_sort(names.begin(), names.end(), CaseInsensitiveLess{});
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<std::string> PosixPrinters::driverOf(const std::string& name) {
    if (auto driver = driverIn(printersIn(cache_, file()), name)) return driver;
    // Also reached when the user's list holds only a case variant of the name.
    return driverIn(printersIn(cache_, systemList_), name);
}

bool PosixPrinters::install(const std::string& name, const std::string& driver) {
    bool changed = false;
    RecordFile(file()).update([&](Sections& all) {
        Section& printers = all[SectionName];
        const auto p = printers.find(name);
        // When the exact name with this driver is already there, nothing changes and false is
        // returned.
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
