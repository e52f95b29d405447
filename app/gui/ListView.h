#pragma once
// The file list's view: a one-column report view whose mouse, key and drag
// events go to the list's handlers instead of Qt's own item behaviour.
#include <QTreeView>
#include <functional>
#include <string>
#include <vector>

namespace vz::gui {

// Classic mouse-button and shift-state bits (left 1, right 2, middle 4;
// Shift 1, Ctrl 2, Alt 4) and key codes.
int classicButton(Qt::MouseButtons buttons);
int classicShift(Qt::KeyboardModifiers modifiers);
int classicKeyCode(int qtKey);

// The file paths of a drag, or nothing when the data is not a file list.
bool holdsFileList(const class QMimeData* data);
std::vector<std::string> droppedPaths(const QMimeData* data);

class ListView final : public QTreeView {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);

    std::function<void(int button, int shift, int x, int y)> mouseDown, mouseMove, mouseUp;
    std::function<void(int index)> itemClick;
    std::function<void()> doubleClick;
    std::function<void(int keyCode, int shift)> keyDown;
    std::function<int(bool holdsFileList, int effect)> dragOver;  // 0 refuses
    std::function<void(const std::vector<std::string>& paths)> drop;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void judgeDrag(QDragMoveEvent* e);
};

// Runs an event's handler; the end of the program and any stray failure stop
// at the event's edge instead of unwinding through Qt.
void guarded(const std::function<void()>& handler);

} // namespace vz::gui
