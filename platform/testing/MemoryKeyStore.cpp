/*
 * An in-memory key store for tests. createKey makes the sub-key and hands out a new handle mapped
 * to it, setValue writes through that handle, closeKey forgets it, and queryValue reads back by
 * sub-key and name whatever the root. The three writing calls add to the journal before they check
 * failWith, so failed calls are journaled too.
 */
#include "platform/testing/MemoryKeyStore.h"

namespace vz::platform::testing {

long MemoryKeyStore::createKey(RootKey, const std::string& subKey, std::uint32_t access,
                               KeyHandle& handle) {
    // Recorded before the failure check, so a failed createKey still adds an entry.
    accessAsked.push_back(access);
    if (journal) journal->push_back("key create " + subKey);
    if (failWith) return failWith;
    // Creates an empty value map for a new sub-key; an existing sub-key keeps its values.
    keys[subKey];
    // Handles start at 100 and grow by one for each successful create.
    handle = next_++;
    open[handle] = subKey;
    return 0;
}

long MemoryKeyStore::setValue(KeyHandle handle, const std::string& name, std::uint32_t type,
                              const std::string& data) {
    if (journal) journal->push_back("key set " + name);
    if (failWith) return failWith;
    const auto it = open.find(handle);
    // Status 6 for a handle never issued or already closed.
    if (it == open.end()) return 6;  // invalid handle
    keys[it->second][name] = KeyValue{type, data};
    return 0;
}

long MemoryKeyStore::closeKey(KeyHandle handle) {
    if (journal) journal->push_back("key close");
    if (failWith) return failWith;
    // Closing the same handle twice gives 0, then 6.
    return open.erase(handle) ? 0 : 6;
}

std::optional<KeyValue> MemoryKeyStore::queryValue(RootKey, const std::string& subKey,
                                                   const std::string& name) {
    const auto k = keys.find(subKey);
    if (k == keys.end()) return std::nullopt;
    const auto v = k->second.find(name);
    if (v == k->second.end()) return std::nullopt;
    return v->second;
}

} // namespace vz::platform::testing
