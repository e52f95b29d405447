#pragma once
// Message boxes, the input box, the main window's pointer and the event loop
// passes of the logic, on Qt Widgets.
#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "platform/Ui.h"

namespace vz::platform::qt {

// Texts use CR or CR LF line ends; Qt wants LF.
QString toDisplayText(const std::string& text);

class QtUi final : public Ui {
public:
    Button messageBox(const std::string& text, int style,
                      const std::optional<std::string>& title = std::nullopt) override;
    std::string inputBox(const std::string& prompt, const std::string& defaultText,
                         const std::optional<std::string>& title = std::nullopt) override;
    void processPendingMessages() override;
    void waitForMessages(std::chrono::milliseconds atMost) override;
    int mousePointer() const override { return pointer_; }
    void setMousePointer(int value) override;

    // The title of boxes without their own.
    void setApplicationTitle(const std::string& title) { title_ = title; }
    const std::string& applicationTitle() const { return title_; }
    // The window whose pointer this is and that owns the boxes.
    void setMainWindow(QWidget* window) { window_ = window; }
    QWidget* mainWindow() const { return window_; }
    // The image of the custom pointer (99); a pointing hand until one is set.
    void setCustomPointer(const QCursor& cursor);

    // The main window has been closed: every later pass throws ProgramEnding.
    void endProgram() { ending_ = true; }
    bool ending() const { return ending_; }

private:
    void applyPointer();

    std::string title_;
    QPointer<QWidget> window_;
    std::optional<QCursor> custom_;
    int pointer_ = pointer::Default;
    bool ending_ = false;
};

// Pointer values of the classic controls as Qt cursors (custom excluded).
Qt::CursorShape cursorShapeFor(int value);

} // namespace vz::platform::qt
