#pragma once
// The wire protocol between automation clients (PosixAutomation) and the
// drawing engine's automation server (vellumizer-engine --server).
//
// Transport: a Unix stream socket. Every message is one frame
// (platform/posix/Frames.h). Either side closes the connection on a malformed
// frame; nothing in a frame is trusted (every length and count is checked
// against the bounds below).
//
// Payload encodings (integers big-endian; "str" = u32 length <= MaxString,
// then that many bytes, UTF-8 expected but not required):
//   Hello   (server -> client, once, right after the connection is made)
//           'H' u32 version, u32 server pid, str class name; a server that
//           takes no more connections sends a failure Reply instead (code
//           ServerBusy, platform/EngineContract.h) and closes the connection
//   Request (client -> server)
//           'Q' u8 op (1 get, 2 put, 3 call), u32 object id, str member
//           (<= MaxMember bytes), u16 argument count (<= MaxArgs), then per
//           argument: str name ("" = positional), value
//   Reply   (server -> client, exactly one per request, in order)
//           'R' u8 0 (success) then value, or
//           'R' u8 1 (failure) then i32 code, str description
//   value:  u8 tag then 0 empty | 1 bool (u8) | 2 i16 | 3 i32 |
//           4 double (IEEE-754 bits as u64) | 5 str | 6 object (u32 id)
//
// Object ids name objects of one server: 1 is the application; the server
// hands out the others in replies. A put carries its value as the single
// positional argument. Member names match without regard to ASCII case.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/posix/Frames.h"

namespace vz::platform::posix::wire {

inline constexpr std::uint32_t Version = 1;
using frames::MaxFrame;
inline constexpr std::size_t MaxString = 64u * 1024u;
inline constexpr std::size_t MaxMember = 256;
inline constexpr std::size_t MaxArgs = 16;
inline constexpr std::uint32_t ApplicationId = 1;

struct ObjectId {
    std::uint32_t id = 0;
    bool operator==(const ObjectId&) const = default;
};

using Value = std::variant<std::monostate, bool, std::int16_t, std::int32_t, double, std::string,
                           ObjectId>;

enum class Op : std::uint8_t { Get = 1, Put = 2, Call = 3 };

struct Hello {
    std::uint32_t version = Version;
    std::uint32_t pid = 0;
    std::string className;
};

struct Request {
    Op op = Op::Get;
    std::uint32_t object = ApplicationId;
    std::string member;
    std::vector<std::pair<std::string, Value>> args;
};

struct Reply {
    bool ok = true;
    Value value;
    std::int32_t code = 0;
    std::string description;
};

std::string encode(const Hello& hello);
std::string encode(const Request& request);
std::string encode(const Reply& reply);
// nullopt when the payload is malformed or breaks a bound.
std::optional<Hello> decodeHello(std::string_view payload);
std::optional<Request> decodeRequest(std::string_view payload);
std::optional<Reply> decodeReply(std::string_view payload);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace vz::platform::posix::wire
