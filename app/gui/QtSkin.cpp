/*
 * Reads a skin file's text as a Qt style sheet and applies it to the window found from a native
 * handle. Optionally the application first switches to the Fusion style. The sheet then goes to
 * the whole application, to the window unscoped, or wrapped in a selector for the window's object
 * name.
 */
#include "app/gui/QtSkin.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>
#include <QWidget>

#include "platform/Failure.h"

namespace vz::gui {

void QtSkin::loadSkin(const std::string& path, const std::string&) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Failure(codes::FileNotFound, "File not found");
    sheet_ = QString::fromUtf8(file.readAll());
}

void QtSkin::applyWindow(std::uintptr_t windowHandle) {
    QWidget* window = QWidget::find(static_cast<WId>(windowHandle));
    if (!window) throw Failure(codes::InvalidProcedureCall, "Invalid procedure call or argument");
    // The sheet's selectors are written against one base style.
    if (skinStyle_) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    }
    // With bit 1 of options_ clear, a window named Form1 gets the sheet as "#Form1 { … }".
    if (allWindows_)
        qApp->setStyleSheet(sheet_);
    else if (options_ & 1u)
        window->setStyleSheet(sheet_);
    else
        window->setStyleSheet(QStringLiteral("#%1 { %2 }").arg(window->objectName(), sheet_));
}

} // namespace vz::gui
