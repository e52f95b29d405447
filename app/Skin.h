#pragma once
// The skin engine as the load handler drives it: load a skin file, set the
// apply options and two switches, then apply it to a window.
#include <cstdint>
#include <string>

namespace vz::app {

class Skin {
public:
    virtual ~Skin() = default;
    // Loads the skin file (the second text names a section within it; "" for
    // the default). Throws Failure when it cannot be read.
    virtual void loadSkin(const std::string& path, const std::string& section) = 0;
    // Option bits; bit 1 applies the skin to the window's controls too.
    virtual std::uint32_t applyOptions() const = 0;
    virtual void setApplyOptions(std::uint32_t options) = 0;
    // Also skin the program's other windows (message boxes, dialogs).
    virtual void setApplyToAllWindows(bool on) = 0;
    // Draw with the skin's base style rather than the desktop's.
    virtual void setUseSkinStyle(bool on) = 0;
    // Applies the loaded skin to the window with that handle.
    virtual void applyWindow(std::uintptr_t windowHandle) = 0;
};

} // namespace vz::app
