#pragma once
// The printer list as a test sets it, counting its reads.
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
    std::vector<std::string> names;
    std::optional<Failure> failure;
    int reads = 0;
};

} // namespace vz::platform::testing
