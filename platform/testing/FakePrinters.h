#pragma once
// The printer list as a test sets it, counting its reads.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Failure.h"
#include "platform/Printers.h"

namespace vz::platform::testing {

class FakePrinters : public Printers {
public:
    std::vector<std::string> installed() override {
        ++reads;
        if (failure) throw *failure;
        return names;
    }
    std::optional<std::string> driverOf(const std::string& name) override {
        ++reads;
        if (failure) throw *failure;
        const auto it = drivers.find(name);
        if (it == drivers.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> names;
    std::map<std::string, std::string> drivers;  // name -> driver, for driverOf
    std::optional<Failure> failure;
    int reads = 0;
};

} // namespace vz::platform::testing
