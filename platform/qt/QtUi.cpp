/*
 * Implements the Qt Widgets side of the Ui interface: modal message and input boxes owned by the
 * main window, event-loop passes that throw ProgramEnding once endProgram has been called, and the
 * main window's mouse pointer. The pointer value and the optional custom image are stored first,
 * and applyPointer pushes them to the window whenever one is present. QuestionBox keeps a Yes/No
 * box open until one of its two buttons is clicked.
 */
#include "platform/qt/QtUi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace vz::platform::qt {

// CR LF is replaced before lone CR, so "a\r\nb\rc" becomes "a\nb\nc" rather than giving the CR LF
// pair two breaks.
QString toDisplayText(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Any value not listed falls back to the arrow, so an unknown value still shows a usable pointer.
Qt::CursorShape cursorShapeFor(int value) {
    switch (value) {
    case pointer::Arrow: return Qt::ArrowCursor;
    case 2: return Qt::CrossCursor;
    case 3: return Qt::IBeamCursor;
    case pointer::Hourglass: return Qt::WaitCursor;
    case 12: return Qt::ForbiddenCursor;
    case 13: return Qt::BusyCursor;
    case 15: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

namespace {
// A question box must be answered with Yes or No: Escape and the window's
// close button do nothing.
class QuestionBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // Accepting Escape and returning keeps the base class from acting on it; every other key keeps
    // its normal handling.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        // A close with no clicked button is ignored; once Yes or No has been clicked, the close
        // goes through.
        if (!clickedButton()) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
};
} // namespace

Button QtUi::messageBox(const std::string& text, int style, const std::optional<std::string>& title) {
    QuestionBox box(window_);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowTitle(QString::fromStdString(title.value_or(title_)));
    box.setText(toDisplayText(text));
    box.setTextFormat(Qt::PlainText);
    // The 0x70 bits pick the icon, so a style of 48, with or without button bits, shows Warning,
    // and any other icon value shows none.
    switch (style & 0x70) {
    case 16: box.setIcon(QMessageBox::Critical); break;
    case 32: box.setIcon(QMessageBox::Question); break;
    case 48: box.setIcon(QMessageBox::Warning); break;
    case 64: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    // Only the low four bits are compared, so icon bits do not stop a box from being Yes/No.
    const bool yesNo = (style & 0x0F) == style::YesNo;
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // With the close button removed and QuestionBox's event handling, Yes and No are the only
        // way out.
        box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                           ~Qt::WindowCloseButtonHint);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    // A box that is not Yes/No answers Ok however it was closed.
    if (yesNo) return answer == QMessageBox::Yes ? Button::Yes : Button::No;
    return Button::Ok;
}

std::string QtUi::inputBox(const std::string& prompt, const std::string& defaultText,
                           const std::optional<std::string>& title) {
    QInputDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("InputBox"));
    dialog.setWindowTitle(QString::fromStdString(title.value_or(title_)));
    dialog.setLabelText(toDisplayText(prompt));
    dialog.setTextValue(QString::fromStdString(defaultText));
    dialog.setInputMode(QInputDialog::TextInput);
    // Cancel gives an empty string, the same as an accepted empty entry.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.textValue().toStdString();
}

void QtUi::processPendingMessages() {
    // ending_ is checked before and after the pass because a close handled inside processEvents
    // sets it, and the throw then unwinds the caller's work at once.
    if (ending_) throw ProgramEnding{};
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ending_) throw ProgramEnding{};
}

void QtUi::waitForMessages(std::chrono::milliseconds atMost) {
    if (ending_) throw ProgramEnding{};
    // The timer wakes the blocked dispatcher: no spinning while nothing happens.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(atMost);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (ending_) throw ProgramEnding{};
}

void QtUi::setMousePointer(int value) {
    pointer_ = value;
    applyPointer();
}

void QtUi::setCustomPointer(const QCursor& cursor) {
    custom_ = cursor;
    // A new image is applied at once only while the custom value is selected; otherwise it is used
    // when setMousePointer next selects it.
    if (pointer_ == pointer::Custom) applyPointer();
}

void QtUi::applyPointer() {
    // QPointer turns null when the window is destroyed, so a window that is gone is skipped too.
    if (!window_) return;
    if (pointer_ == pointer::Default)
        window_->unsetCursor();
    else if (pointer_ == pointer::Custom)
        window_->setCursor(custom_ ? *custom_ : QCursor(Qt::PointingHandCursor));
    else
        window_->setCursor(cursorShapeFor(pointer_));
}

} // namespace vz::platform::qt
