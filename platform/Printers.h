#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vz::platform {

class Printers {
public:
    virtual ~Printers() = default;
    // Device names of the printers installed for this user, in their order.
    // Throws Failure when the list cannot be read.
    virtual std::vector<std::string> installed() = 0;
    // The driver of the printer with exactly this name, nullopt when none is
    // installed. Throws Failure when the list cannot be read.
    virtual std::optional<std::string> driverOf(const std::string& name) = 0;
};

} // namespace vz::platform
