#pragma once
// Recording doubles for the progress bar and the printer list.
#include <optional>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/Failure.h"
#include "platform/Printers.h"

namespace vz::platform::testing {

class FakeProgressBar : public ProgressBar {
public:
    void setValue(double v) override {
        value = v;
        history.push_back("value " + std::to_string(static_cast<int>(v + 0.5)));
    }
    void setText(const std::string& caption) override {
        text = caption;
        history.push_back("text " + caption);
    }
    double value = 0;
    std::string text = "Progress Bar";
    std::vector<std::string> history;  // "value 25", "text Processing: a.vsd", ...
};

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
