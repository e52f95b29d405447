#pragma once
// The program's preferences in the per-user store, under its fixed
// application name and section. Nothing is cached: every read asks the store.
#include <string>
#include <string_view>

#include "platform/SettingsStore.h"

namespace vz::shell {

inline constexpr std::string_view SettingsApplication = "Ombrelyn";
inline constexpr std::string_view SettingsSection = "Vellumizer";

namespace keys {
inline constexpr std::string_view Location = "Location";
inline constexpr std::string_view LastFolderDot = "LastFolderDot";
inline constexpr std::string_view LastFolder = "LastFolder";
inline constexpr std::string_view Extension = "Extension";
inline constexpr std::string_view Snapshot = "Snapshot";
} // namespace keys

class Settings {
public:
    explicit Settings(platform::SettingsStore& store) : store_(store) {}

    std::string read(std::string_view key, const std::string& defaultValue = {}) {
        return store_.read(std::string(SettingsApplication), std::string(SettingsSection),
                           std::string(key), defaultValue);
    }
    void write(std::string_view key, const std::string& value) {
        store_.write(std::string(SettingsApplication), std::string(SettingsSection),
                     std::string(key), value);
    }

private:
    platform::SettingsStore& store_;
};

} // namespace vz::shell
