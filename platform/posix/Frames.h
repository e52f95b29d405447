#pragma once
// Length-prefixed messages over a stream (a socket or a pipe), bounded: every
// message is one frame, a 4-byte big-endian length N (1 <= N <= MaxFrame)
// followed by N payload bytes. A length out of bounds breaks the stream; the
// reader never allocates more than MaxFrame for one frame. The automation
// server's connections and the batch workers' jobs and reports use it.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vz::platform::posix::frames {

inline constexpr std::size_t MaxFrame = 1u << 20;

// Splits a byte stream into frames; broken() once a length is out of bounds.
class FrameReader {
public:
    void append(const char* data, std::size_t size) { buffer_.append(data, size); }
    std::optional<std::string> next();
    bool broken() const { return broken_; }

private:
    std::string buffer_;
    bool broken_ = false;
};

std::string frame(std::string_view payload);

// Blocking I/O bounded by a deadline (NoDeadline: none). Never raises SIGPIPE.
enum class Io { Ok, Closed, TimedOut, Failed };
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline NoDeadline = Deadline::max();
// On a stream socket.
Io sendFrame(int fd, std::string_view payload, Deadline deadline);
Io receiveFrame(int fd, std::string& payload, Deadline deadline);

} // namespace vz::platform::posix::frames
