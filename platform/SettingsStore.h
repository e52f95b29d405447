#pragma once
// The per-user settings store: text values addressed by application, section
// and key. Values are byte strings kept exactly (any byte 1..255, any length).
#include <string>

namespace vz::platform {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or defaultValue when the application, section or key is
    // absent. An existing empty value reads as "". Throws Failure when the
    // store cannot be read.
    virtual std::string read(const std::string& application, const std::string& section,
                             const std::string& key, const std::string& defaultValue) = 0;
    // Creates what is missing and replaces any earlier value. Throws Failure.
    virtual void write(const std::string& application, const std::string& section,
                       const std::string& key, const std::string& value) = 0;
};

} // namespace vz::platform
