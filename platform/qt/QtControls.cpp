#include "platform/qt/QtControls.h"

#include <QCursor>
#include <algorithm>
#include <optional>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

#include "platform/Failure.h"
#include "platform/Ui.h"
#include "platform/qt/CursorFile.h"
#include "platform/qt/QtUi.h"

namespace vz::platform::qt {

void QtProgressBar::setValue(double value) {
    if (!bar_) return;
    const double clamped = std::clamp(value, 0.0, 100.0);
    bar_->setValue(static_cast<int>(std::lround(clamped)));
}

void QtProgressBar::setText(const std::string& caption) {
    if (!bar_) return;
    QString format = QString::fromStdString(caption);
    // The bar fills in %p, %v and %m; a caption is shown literally, so a
    // word joiner (invisible) keeps such a pair in a file name apart.
    static const QRegularExpression placeholder(QStringLiteral("%([pvm])"));
    format.replace(placeholder, QStringLiteral("%\u2060\\1"));
    bar_->setFormat(format);
    // Screen readers know the bar by its name: it follows the caption (Qt
    // announces each change), so "Processing: plan.vsd" is heard as it comes.
    bar_->setAccessibleName(QString::fromStdString(caption));
}

int QtListViewControl::hitTest(int x, int y) {
    if (!view_) return 0;
    const QModelIndex index = view_->indexAt(QPoint(x, y));
    return index.isValid() ? index.row() + 1 : 0;
}

void QtListViewControl::ensureVisible(int index) {
    if (!view_ || !view_->model() || index < 1 || index > view_->model()->rowCount()) return;
    view_->scrollTo(view_->model()->index(index - 1, 0), QAbstractItemView::EnsureVisible);
}

void QtListViewControl::setPointer(int value) {
    pointer_ = value;
    applyPointer();
}

void QtListViewControl::setCustomPointerIcon(const std::string& path) {
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).exists()) throw Failure(codes::FileNotFound, "File not found");
    auto cursor = loadCursorFile(file);
    if (!cursor) throw Failure(481, "Invalid picture");
    custom_ = *cursor;
    applyPointer();
}

void QtListViewControl::applyPointer() {
    if (!view_) return;
    QWidget* target = view_->viewport();
    if (pointer_ == pointer::Default)
        target->unsetCursor();
    else if (pointer_ == pointer::Custom)
        target->setCursor(custom_ ? *custom_ : QCursor(Qt::ArrowCursor));
    else
        target->setCursor(cursorShapeFor(pointer_));
}

ScreenPoint QtCursor::screenPosition() {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

} // namespace vz::platform::qt
