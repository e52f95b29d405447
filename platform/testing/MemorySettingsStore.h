#pragma once
// The per-user settings store in memory, recording what was written.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/SettingsStore.h"

namespace vz::platform::testing {

class MemorySettingsStore : public SettingsStore {
public:
    std::string read(const std::string& application, const std::string& section,
                     const std::string& key, const std::string& defaultValue) override;
    void write(const std::string& application, const std::string& section, const std::string& key,
               const std::string& value) override;

    std::map<std::string, std::string> values;  // "app/section/key" -> value
    std::vector<std::pair<std::string, std::string>> writes;  // key, value in order
    bool failReads = false;
    bool failWrites = false;
    // Appends "write KEY" for every write asked, failed ones too, when set.
    std::vector<std::string>* journal = nullptr;
};

} // namespace vz::platform::testing
