/*
 * Implements the length-prefixed framing: frame() writes the 4-byte big-endian header before the
 * payload, FrameReader gathers arbitrary chunks and cuts whole frames off the front of its buffer,
 * and sendFrame/receiveFrame move one frame over a socket. Every blocking step first waits in poll
 * through waitFor and then sends or receives without blocking, so no step can wait past the
 * caller's deadline. Both sides accept the same lengths, 1 to MaxFrame.
 */
#include "platform/posix/Frames.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vz::platform::posix::frames {

namespace {

// Reads the big-endian length; bytes 00 00 01 02 give 258. Going through unsigned char keeps bytes
// of 0x80 and above from sign-extending.
std::uint32_t lengthAt(const char* head) {
    const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

int remainingMs(Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Zero makes poll return at once, so a passed deadline still checks readiness one last time.
    if (left.count() <= 0) return 0;
    // Caps one wait at 1,000,000 ms; with 5,000,000 ms left poll gets 1,000,000 and the loop below
    // waits again.
    return left.count() > 1'000'000 ? 1'000'000 : static_cast<int>(left.count());
}

// Waits for fd to become ready; false on time-out or a hard poll failure.
Io waitFor(int fd, short events, Deadline deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ms = remainingMs(deadline);
        const int n = ::poll(&p, 1, ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Io::Failed;
        }
        // poll waits at most a thousand seconds at a time: a later deadline waits on.
        if (n == 0) {
            if (std::chrono::steady_clock::now() < deadline) continue;
            return Io::TimedOut;
        }
        return Io::Ok;  // readiness, hang-up or error: the read or write says which
    }
}

// Each pass waits, then takes whatever has arrived; EAGAIN after a readiness report just waits
// again. End of stream before size bytes is Closed.
Io receiveExactly(int fd, char* data, std::size_t size, Deadline deadline) {
    std::size_t done = 0;
    while (done < size) {
        const Io w = waitFor(fd, POLLIN, deadline);
        if (w != Io::Ok) return w;
        const ssize_t n = ::recv(fd, data + done, size - done, MSG_DONTWAIT);
        if (n == 0) return Io::Closed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return (errno == ECONNRESET || errno == EPIPE) ? Io::Closed : Io::Failed;
        }
        done += static_cast<std::size_t>(n);
    }
    return Io::Ok;
}

} // namespace

std::optional<std::string> FrameReader::next() {
    // nullopt means either "need more bytes" or "broken"; callers tell them apart with broken(). A
    // broken reader stays broken.
    if (broken_ || buffer_.size() < 4) return std::nullopt;
    const std::uint32_t n = lengthAt(buffer_.data());
    if (n == 0 || n > MaxFrame) {
        broken_ = true;
        return std::nullopt;
    }
    // With 00 00 00 03 'a' 'b' buffered this waits; after 'c' arrives "abc" is returned and 7
    // bytes are erased.
    if (buffer_.size() < 4 + static_cast<std::size_t>(n)) return std::nullopt;
    std::string payload = buffer_.substr(4, n);
    buffer_.erase(0, 4 + static_cast<std::size_t>(n));
    return payload;
}

std::string frame(std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(4 + payload.size());
    // A 300-byte payload gets the header 00 00 01 2C.
    out += static_cast<char>(n >> 24);
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n);
    out.append(payload);
    return out;
}

Io sendFrame(int fd, std::string_view payload, Deadline deadline) {
    // A zero length would be refused by the receiving side, so it is never sent.
    if (payload.empty() || payload.size() > MaxFrame) return Io::Failed;
    const std::string data = frame(payload);
    std::size_t done = 0;
    while (done < data.size()) {
        const Io w = waitFor(fd, POLLOUT, deadline);
        if (w != Io::Ok) return w;
        // MSG_NOSIGNAL turns a closed peer into EPIPE, reported as Closed, instead of a signal.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return (errno == EPIPE || errno == ECONNRESET) ? Io::Closed : Io::Failed;
        }
        done += static_cast<std::size_t>(n);
    }
    return Io::Ok;
}

Io receiveFrame(int fd, std::string& payload, Deadline deadline) {
    char head[4];
    if (const Io r = receiveExactly(fd, head, 4, deadline); r != Io::Ok) return r;
    const std::uint32_t n = lengthAt(head);
    // The length is checked before assign, so a bad header never causes a large allocation.
    if (n == 0 || n > MaxFrame) return Io::Failed;
    payload.assign(n, '\0');
    // The body shares the header's deadline: the whole frame must arrive in time.
    return receiveExactly(fd, payload.data(), n, deadline);
}

} // namespace vz::platform::posix::frames
