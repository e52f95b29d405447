#pragma once
// Settings in $XDG_CONFIG_HOME/<application>/settings.conf, one section per
// section name. Values are kept as the exact bytes written.
#include <string>

#include "platform/SettingsStore.h"
#include "platform/posix/RecordFile.h"

namespace vz::platform::posix {

class PosixSettingsStore final : public SettingsStore {
public:
    // configRoot "" means configHome() at each call, so a changed
    // XDG_CONFIG_HOME is honoured.
    explicit PosixSettingsStore(std::string configRoot = {}) : root_(std::move(configRoot)) {}

    std::string read(const std::string& application, const std::string& section,
                     const std::string& key, const std::string& defaultValue) override;
    void write(const std::string& application, const std::string& section, const std::string& key,
               const std::string& value) override;

    std::string fileFor(const std::string& application) const;

private:
    std::string root_;
    RecordCache cache_;
};

} // namespace vz::platform::posix
