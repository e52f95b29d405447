/*
 * Keys are sections of a record file: createKey makes sure the section exists by a locked atomic
 * update and only then issues a handle mapped to root and canonical key. setValue writes through
 * that handle, closeKey only forgets the handle, and queryValue reads through cache_ with no
 * handle.
 */
#include "platform/posix/PosixKeyStore.h"

#include "platform/Failure.h"
#include "platform/posix/RecordFile.h"

namespace vz::platform::posix {

namespace {
// Key paths are written with backslashes; leading and doubled ones mean nothing.
std::string canonicalKey(const std::string& subKey) {
    std::string out;
    for (char c : subKey) {
        if (c == '\\') {
            if (!out.empty() && out.back() != '\\') out += c;
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}
} // namespace

std::string PosixKeyStore::fileFor(RootKey) const {
    return (root_.empty() ? configHome() : root_) + "/vellumizer/registry/HKEY_CURRENT_USER.reg";
}

long PosixKeyStore::createKey(RootKey root, const std::string& subKey, std::uint32_t,
                              KeyHandle& handle) {
    const std::string key = canonicalKey(subKey);
    try {
        // Indexing creates an empty section when none exists, so the key is in the file before it
        // holds any value.
        RecordFile(fileFor(root)).update([&](Sections& all) { all[key]; });
    } catch (const Failure& f) {
        // Permission failures answer 5 and every other Failure answers 29; handle is left
        // untouched.
        return f.code() == codes::PermissionDenied ? StatusAccessDenied : StatusWriteFault;
    }
    // Reached only after the write succeeded; next_ starts at 1 and only counts up, so 0 is never
    // issued.
    std::lock_guard lock(mutex_);
    handle = next_++;
    open_[handle] = Open{root, key};
    return StatusSuccess;
}

long PosixKeyStore::setValue(KeyHandle handle, const std::string& name, std::uint32_t type,
                             const std::string& data) {
    // The entry is copied under mutex_ so that the file write, which may wait for another
    // process's lock, runs without holding it.
    Open key;
    {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(handle);
        if (it == open_.end()) return StatusInvalidHandle;
        key = it->second;
    }
    try {
        RecordFile(fileFor(key.root)).update([&](Sections& all) {
            all[key.subKey][name] = StoredValue{type, data};
        });
    } catch (const Failure& f) {
        return f.code() == codes::PermissionDenied ? StatusAccessDenied : StatusWriteFault;
    }
    return StatusSuccess;
}

long PosixKeyStore::closeKey(KeyHandle handle) {
    std::lock_guard lock(mutex_);
    return open_.erase(handle) ? StatusSuccess : StatusInvalidHandle;
}

std::optional<KeyValue> PosixKeyStore::queryValue(RootKey root, const std::string& subKey,
                                                  const std::string& name) {
    // A missing file reads as empty and gives nullopt; a damaged one throws Failure out of here.
    const auto content = cache_.load(fileFor(root));
    const Sections& all = *content;
    const auto s = all.find(canonicalKey(subKey));
    if (s == all.end()) return std::nullopt;
    const auto v = s->second.find(name);
    if (v == s->second.end()) return std::nullopt;
    return KeyValue{v->second.type, v->second.data};
}

} // namespace vz::platform::posix
