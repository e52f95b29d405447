#pragma once
#include <string>
#include <vector>

namespace vz::platform {

class Printers {
public:
    virtual ~Printers() = default;
    // Device names of the printers installed for this user, in their order.
    // Throws Failure when the list cannot be read.
    virtual std::vector<std::string> installed() = 0;
};

} // namespace vz::platform
