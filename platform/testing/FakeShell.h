#pragma once
// The desktop shell with folders a test chooses, recording what it opened.
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace vz::platform::testing {

class FakeShell : public Shell {
public:
    bool open(const std::string& target) override {
        opened.push_back(target);
        if (journal) journal->push_back("open " + target);
        return true;
    }
    std::string desktopFolder() override { return desktop; }
    std::string homeFolder() override { return home; }

    std::vector<std::string> opened;
    std::string desktop = "/home/ann/Desktop";
    std::string home = "/home/ann";
    // Appends "open TARGET" for every open when set.
    std::vector<std::string>* journal = nullptr;
};

} // namespace vz::platform::testing
