#pragma once
// The per-user key store in memory, recording what was asked of it.
#include <map>
#include <string>
#include <vector>

#include "platform/KeyStore.h"

namespace vz::platform::testing {

class MemoryKeyStore : public KeyStore {
public:
    long createKey(RootKey root, const std::string& subKey, std::uint32_t access,
                   KeyHandle& handle) override;
    long setValue(KeyHandle handle, const std::string& name, std::uint32_t type,
                  const std::string& data) override;
    long closeKey(KeyHandle handle) override;
    std::optional<KeyValue> queryValue(RootKey root, const std::string& subKey,
                                       const std::string& name) override;

    std::map<std::string, std::map<std::string, KeyValue>> keys;  // sub-key -> values
    std::vector<std::uint32_t> accessAsked;  // one per createKey
    std::map<KeyHandle, std::string> open;   // handles not yet closed
    // Appends "key create", "key set NAME", "key close" when set.
    std::vector<std::string>* journal = nullptr;
    long failWith = 0;  // a non-zero status makes every call fail with it

private:
    KeyHandle next_ = 100;
};

} // namespace vz::platform::testing
