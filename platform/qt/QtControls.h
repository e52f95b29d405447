/*
 * Adapts Qt widgets to the platform's progress bar, list view and cursor interfaces. Each adapter
 * holds its widget through QPointer, so once the widget is destroyed the pointer reads null and
 * each method that would use it does nothing.
 */
#pragma once
// The main window's progress bar, list view and the screen pointer as the
// handlers drive them.
#include <QPointer>
#include <QProgressBar>
#include <QTreeView>
#include <optional>

#include "platform/Controls.h"

namespace vz::platform::qt {

class QtProgressBar final : public ProgressBar {
public:
    explicit QtProgressBar(QProgressBar& bar) : bar_(&bar) {}
    void setValue(double value) override;
    void setText(const std::string& caption) override;

private:
    QPointer<QProgressBar> bar_;
};

class QtListViewControl final : public ListViewControl {
public:
    explicit QtListViewControl(QTreeView& view) : view_(&view) {}
    int hitTest(int x, int y) override;
    void ensureVisible(int index) override;
    int pointer() const override { return pointer_; }
    void setPointer(int value) override;
    void setCustomPointerIcon(const std::string& path) override;
    // Only stored and read back; nothing here acts on the mode.
    void setOleDragMode(int mode) override { oleDragMode_ = mode; }
    int oleDragMode() const { return oleDragMode_; }

private:
    void applyPointer();

    QPointer<QTreeView> view_;
    // Keeps the chosen pointer even while custom_ is empty; applyPointer reads both this and
    // custom_.
    int pointer_ = 0;
    int oleDragMode_ = 0;
    // Empty until an icon loads; until then a Custom pointer shows the arrow.
    std::optional<QCursor> custom_;
};

class QtCursor final : public Cursor {
public:
    ScreenPoint screenPosition() override;
};

} // namespace vz::platform::qt
