#pragma once
// The main window's controls as the handlers drive them. The list's items
// live in the file list model; these are the view-side operations only.
#include <string>

namespace vz::platform {

class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void setValue(double value) = 0;   // 0..100
    virtual void setText(const std::string& caption) = 0;
};

class ListViewControl {
public:
    virtual ~ListViewControl() = default;
    // 1-based index of the entry at the point (list coordinates), 0 for none.
    virtual int hitTest(int x, int y) = 0;
    // Scrolls just enough that the 1-based entry is in view.
    virtual void ensureVisible(int index) = 0;
    virtual int pointer() const = 0;
    virtual void setPointer(int value) = 0;
    // Loads an icon file as the list's custom pointer. Throws Failure.
    virtual void setCustomPointerIcon(const std::string& path) = 0;
    virtual void setOleDragMode(int mode) = 0;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

class Cursor {
public:
    virtual ~Cursor() = default;
    // The pointer's position on the screen, in pixels.
    virtual ScreenPoint screenPosition() = 0;
};

} // namespace vz::platform
