#pragma once
// A per-user hierarchical key store with typed values, shaped like the
// registry calls the PDF writer channel uses. Results are status codes
// (0 = success), as the callers do not test them.
#include <cstdint>
#include <optional>
#include <string>

namespace vz::platform {

enum class RootKey { CurrentUser };

namespace regtype {
inline constexpr std::uint32_t String = 1;  // REG_SZ
} // namespace regtype

inline constexpr std::uint32_t KeyAllAccessBasic = 0x3F;

using KeyHandle = std::uint64_t;

struct KeyValue {
    std::uint32_t type = 0;
    std::string data;  // raw bytes, a REG_SZ's closing NUL included
};

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // Creates the key when missing, opens it when present.
    virtual long createKey(RootKey root, const std::string& subKey, std::uint32_t access,
                           KeyHandle& handle) = 0;
    // data holds exactly the bytes to store (size = the length passed).
    virtual long setValue(KeyHandle handle, const std::string& name, std::uint32_t type,
                          const std::string& data) = 0;
    virtual long closeKey(KeyHandle handle) = 0;
    // Reads one value directly; nullopt when the key or the value is absent.
    virtual std::optional<KeyValue> queryValue(RootKey root, const std::string& subKey,
                                               const std::string& name) = 0;
};

} // namespace vz::platform
