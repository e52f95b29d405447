#pragma once
// Recording doubles for the main window's controls: the progress bar, the
// list's view side and the screen pointer.
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/Failure.h"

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

class FakeListView : public ListViewControl {
public:
    int hitTest(int, int y) override { return y; }  // tests pass the entry's index as y
    void ensureVisible(int index) override { shown.push_back(index); }
    int pointer() const override { return pointer_; }
    void setPointer(int value) override { pointer_ = value; }
    void setCustomPointerIcon(const std::string& path) override {
        iconLoads.push_back(path);
        if (iconMissing) throw Failure(codes::FileNotFound, "File not found");
    }
    void setOleDragMode(int mode) override { oleDragMode = mode; }

    int pointer_ = 0;
    std::vector<int> shown;
    std::vector<std::string> iconLoads;
    bool iconMissing = false;
    int oleDragMode = -1;
};

class FakeCursor : public Cursor {
public:
    ScreenPoint screenPosition() override { return {100, row}; }
    int row = 330;
};

} // namespace vz::platform::testing
