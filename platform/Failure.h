#pragma once
// A failure of an outside operation: a 32-bit code and the operation's own
// description. Everything that reaches the world through platform/ throws this.
#include <cstdint>
#include <exception>
#include <string>

namespace vz {

class Failure : public std::exception {
public:
    Failure(std::int32_t code, std::string description)
        : code_(code), description_(std::move(description)) {}

    std::int32_t code() const noexcept { return code_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::int32_t code_;
    std::string description_;
};

// Failure codes the program compares or produces. They follow the classic
// runtime's numbering so the handlers' rules read the same on every platform.
namespace codes {
inline constexpr std::int32_t InvalidProcedureCall = 5;
inline constexpr std::int32_t OutOfMemory = 7;
inline constexpr std::int32_t SubscriptOutOfRange = 9;
inline constexpr std::int32_t FileNotFound = 53;
inline constexpr std::int32_t FileAlreadyOpen = 55;
inline constexpr std::int32_t PermissionDenied = 70;
inline constexpr std::int32_t PathFileAccessError = 75;
inline constexpr std::int32_t PathNotFound = 76;
inline constexpr std::int32_t ObjectRequired = 424;
inline constexpr std::int32_t CannotCreateObject = 429;
inline constexpr std::int32_t NoCurrentObject = 91;      // "Object variable not set"
inline constexpr std::int32_t ObjectDoesNotSupport = 438;
inline constexpr std::int32_t ServerUnavailable = 462;   // automation server gone
inline constexpr std::int32_t AutomationError = 440;     // failure raised by an automation server
inline constexpr std::int32_t FileNameBufferTooSmall = 20476;
} // namespace codes

} // namespace vz
