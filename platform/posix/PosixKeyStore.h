#pragma once
// The registry stand-in: one store file per root key in
// $XDG_CONFIG_HOME/vellumizer/registry/. The program writes it and the
// drawing engine reads it, so every change is locked and lands atomically.
#include <map>
#include <mutex>
#include <string>

#include "platform/KeyStore.h"
#include "platform/posix/RecordFile.h"

namespace vz::platform::posix {

class PosixKeyStore final : public KeyStore {
public:
    explicit PosixKeyStore(std::string configRoot = {}) : root_(std::move(configRoot)) {}

    long createKey(RootKey root, const std::string& subKey, std::uint32_t access,
                   KeyHandle& handle) override;
    long setValue(KeyHandle handle, const std::string& name, std::uint32_t type,
                  const std::string& data) override;
    long closeKey(KeyHandle handle) override;
    std::optional<KeyValue> queryValue(RootKey root, const std::string& subKey,
                                       const std::string& name) override;

    std::string fileFor(RootKey root) const;

private:
    struct Open {
        RootKey root;
        std::string subKey;
    };
    std::string root_;
    std::mutex mutex_;
    std::map<KeyHandle, Open> open_;
    KeyHandle next_ = 1;
    RecordCache cache_;
};

// Win32 status codes the store answers with.
inline constexpr long StatusSuccess = 0;
inline constexpr long StatusAccessDenied = 5;
inline constexpr long StatusInvalidHandle = 6;
inline constexpr long StatusInvalidParameter = 87;
inline constexpr long StatusWriteFault = 29;

} // namespace vz::platform::posix
