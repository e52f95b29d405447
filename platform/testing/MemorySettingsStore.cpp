/*
 * An in-memory settings store. Each value is kept under one "application/section/key" string, so a
 * read finds a write only when all three parts match. A write is journaled before the failure
 * check and is recorded in values and writes only when it succeeds.
 */
#include "platform/testing/MemorySettingsStore.h"

#include "platform/Failure.h"

namespace vz::platform::testing {

std::string MemorySettingsStore::read(const std::string& application, const std::string& section,
                                      const std::string& key, const std::string& defaultValue) {
    // Throws before the lookup, so no default comes back.
    if (failReads) throw Failure(codes::PathFileAccessError, "settings store unreadable");
    const auto it = values.find(application + "/" + section + "/" + key);
    return it == values.end() ? defaultValue : it->second;
}

void MemorySettingsStore::write(const std::string& application, const std::string& section,
                                const std::string& key, const std::string& value) {
    if (journal) journal->push_back("write " + key);
    if (failWrites) throw Failure(codes::PathFileAccessError, "settings store unwritable");
    values[application + "/" + section + "/" + key] = value;
    // Duplicates stay: writing one key twice leaves two entries here, while values holds the last.
    writes.emplace_back(key, value);
}

} // namespace vz::platform::testing
