#pragma once
// SHA-256 of a file's bytes, and of a few bytes held in memory, as lower-case
// hex: what tells one drawing's content from another's, whatever its path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz::platform::posix {

struct FileDigest {
    std::string sha256;   // 64 hex digits
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // st_mtim, nanoseconds since the epoch
    std::int64_t changedNs = 0;   // st_ctim: moves with any change to the file, even one that puts its time back
};

// Reads the whole file (a regular one: a FIFO or device is never read);
// nullopt with errno set when it cannot. The times are the ones the file had
// before it was read: a change meanwhile shows in a later look.
std::optional<FileDigest> digestFile(const std::string& path);

std::string sha256Hex(std::string_view bytes);

} // namespace vz::platform::posix
