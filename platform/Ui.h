#pragma once
// What the logic needs of the user interface: modal boxes, the main window's
// pointer, and processing pending window messages.
#include <chrono>
#include <optional>
#include <string>

namespace vz::platform {

// Message box styles and the buttons that dismiss them.
namespace style {
inline constexpr int OkOnly = 0;
inline constexpr int YesNo = 4;
inline constexpr int Exclamation = 48;
} // namespace style

enum class Button { Ok = 1, Yes = 6, No = 7 };

// Values of the main window's (and the list's) mouse pointer.
namespace pointer {
inline constexpr int Default = 0;
inline constexpr int Arrow = 1;
inline constexpr int Hourglass = 11;
inline constexpr int Custom = 99;
} // namespace pointer

// Thrown out of processPendingMessages() once the main window has been closed,
// so that a handler waiting in a loop ends at once. It is deliberately not a
// std::exception: no reporting trap may catch it.
struct ProgramEnding {};

class Ui {
public:
    virtual ~Ui() = default;

    // Modal; returns the button pressed. Without a title the box carries the
    // application title.
    virtual Button messageBox(const std::string& text, int style,
                              const std::optional<std::string>& title = std::nullopt) = 0;

    // Modal prompt; returns the typed text, or "" on Cancel.
    virtual std::string inputBox(const std::string& prompt, const std::string& defaultText,
                                 const std::optional<std::string>& title = std::nullopt) = 0;

    // One pass over the pending window messages; returns when the queue is
    // empty. Throws ProgramEnding after the main window was closed.
    virtual void processPendingMessages() = 0;

    // Blocks until a window message arrives or the time is up, then processes
    // what is pending. Polling loops call this so they never spin a core.
    virtual void waitForMessages(std::chrono::milliseconds atMost) = 0;

    virtual int mousePointer() const = 0;
    virtual void setMousePointer(int value) = 0;
};

} // namespace vz::platform
