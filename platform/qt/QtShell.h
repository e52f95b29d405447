#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace vz::platform::qt {

class QtShell final : public Shell {
public:
    // Starts the opener detached with the target as its one argument.
    using Starter = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
    explicit QtShell(Starter starter = {});

    bool open(const std::string& target) override;
    std::string desktopFolder() override;
    std::string homeFolder() override;

private:
    Starter starter_;
};

} // namespace vz::platform::qt
