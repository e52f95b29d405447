/*
 * Adapts a one-column QTreeView so that mouse, key and drag events reach std::function handlers as
 * classic integer codes instead of driving Qt's item behaviour. Every handler call goes through
 * guarded. Rows reach the handlers 1-based, and dropped local files arrive as path strings only
 * after the drop event has returned.
 */
#include "app/gui/ListView.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "platform/Ui.h"

namespace vz::gui {

// A ProgramEnding is swallowed silently and any other std::exception is printed to stderr, so
// neither unwinds into Qt's event dispatch.
void guarded(const std::function<void()>& handler) {
    if (!handler) return;
    try {
        handler();
    } catch (const platform::ProgramEnding&) {
        // The window was closed mid-handler; the event loop is already ending.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vellumizer: unexpected failure: %s\n", e.what());
    }
}

// Bits combine: left and right held together give 1 | 2 = 3.
int classicButton(Qt::MouseButtons buttons) {
    int b = 0;
    if (buttons & Qt::LeftButton) b |= 1;
    if (buttons & Qt::RightButton) b |= 2;
    if (buttons & Qt::MiddleButton) b |= 4;
    return b;
}

int classicShift(Qt::KeyboardModifiers modifiers) {
    int s = 0;
    if (modifiers & Qt::ShiftModifier) s |= 1;
    if (modifiers & Qt::ControlModifier) s |= 2;
    if (modifiers & Qt::AltModifier) s |= 4;
    return s;
}

// Qt's values for A to Z and 0 to 9 already equal their ASCII codes, so they pass through
// unchanged. F-keys count up from 112, so F3 gives 114. Unlisted keys give 0, which keyPressEvent
// treats as no key.
int classicKeyCode(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;  // the same codes
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
    }
}

// Null data, data without URLs, or any URL that isn't a local file refuses the whole drag, even
// when the other items are local.
bool holdsFileList(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return false;
    for (const QUrl& url : data->urls())
        if (!url.isLocalFile()) return false;
    return true;
}

std::vector<std::string> droppedPaths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!holdsFileList(data)) return paths;
    for (const QUrl& url : data->urls()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

// Sets up a flat, read-only list with single-row selection. Mouse tracking is on so mouseMove
// fires even with no button held.
ListView::ListView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);  // keeps a list of 100 000 entries quick
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);  // reordering is the handlers' own, not Qt's drag
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setMouseTracking(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// mouseDown runs before Qt's press handling changes the current row. itemClick follows with the
// hit row 1-based, so row 0 gives 1, and it is not called at all when the press hits no row.
void ListView::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    guarded([&] {
        if (mouseDown) mouseDown(classicButton(e->button()), classicShift(e->modifiers()), at.x(), at.y());
    });
    QTreeView::mousePressEvent(e);
    const QModelIndex hit = indexAt(at);
    if (hit.isValid()) guarded([&] {
            if (itemClick) itemClick(hit.row() + 1);
        });
}

// The base handler is never called, so Qt does no drag-selection; buttons() reports every held
// button, unlike button() in press and release.
void ListView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    guarded([&] {
        if (mouseMove) mouseMove(classicButton(e->buttons()), classicShift(e->modifiers()), at.x(), at.y());
    });
    e->accept();  // no rubber-band selection: the handlers move entries
}

void ListView::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    QTreeView::mouseReleaseEvent(e);
    guarded([&] {
        if (mouseUp) mouseUp(classicButton(e->button()), classicShift(e->modifiers()), at.x(), at.y());
    });
}

void ListView::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeView::mouseDoubleClickEvent(e);
    guarded([&] {
        if (doubleClick) doubleClick();
    });
}

void ListView::keyPressEvent(QKeyEvent* e) {
    const int code = classicKeyCode(e->key());
    if (code != 0) guarded([&] {
            if (keyDown) keyDown(code, classicShift(e->modifiers()));
        });
    // Delete never reaches QTreeView, though keyDown above has already received it as 46.
    if (e->key() == Qt::Key_Delete) {
        e->accept();
        return;
    }
    QTreeView::keyPressEvent(e);
}

// Without a dragOver handler, a file list gets 1 and anything else 0. With one, the handler is
// offered effect 1 and its return decides, with 0 refusing. Accepted drags always show as a copy.
void ListView::judgeDrag(QDragMoveEvent* e) {
    const bool files = holdsFileList(e->mimeData());
    int effect = files ? 1 : 0;
    guarded([&] {
        if (dragOver) effect = dragOver(files, 1);
    });
    if (effect == 0) {
        e->ignore();
        return;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

// QDragEnterEvent derives from QDragMoveEvent, so entering and moving are judged alike.
void ListView::dragEnterEvent(QDragEnterEvent* e) { judgeDrag(e); }

void ListView::dragMoveEvent(QDragMoveEvent* e) { judgeDrag(e); }

// Paths are copied out while the mime data still exists. With this as the timer's context, the
// queued call is dropped if the view is destroyed first.
void ListView::dropEvent(QDropEvent* e) {
    if (!holdsFileList(e->mimeData())) {
        e->ignore();
        return;
    }
    auto paths = droppedPaths(e->mimeData());
    e->setDropAction(Qt::CopyAction);
    e->accept();
    // Folder drops scan for a while: let the drag source finish first.
    QTimer::singleShot(0, this, [this, paths = std::move(paths)] {
        guarded([&] {
            if (drop) drop(paths);
        });
    });
}

} // namespace vz::gui
