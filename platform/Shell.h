#pragma once
#include <string>
#include <vector>

namespace vz::platform {

class Shell {
public:
    virtual ~Shell() = default;
    // Opens a document, folder or address with the desktop's default handler.
    // Never through a command interpreter. Failures are reported as false.
    virtual bool open(const std::string& target) = 0;
    // Home folder and the desktop folder as the desktop environment names it
    // ("" when there is none).
    virtual std::string desktopFolder() = 0;
    virtual std::string homeFolder() = 0;
};

} // namespace vz::platform
