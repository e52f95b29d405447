#pragma once
// A recording user interface: message boxes, input boxes, the pointer and the
// passes of the message loop.
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ui.h"

namespace vz::platform::testing {

struct ShownMessage {
    std::string text;
    int style = 0;
    std::optional<std::string> title;
};

struct ShownPrompt {
    std::string prompt;
    std::string defaultText;
    std::optional<std::string> title;
};

class FakeUi : public Ui {
public:
    Button messageBox(const std::string& text, int style,
                      const std::optional<std::string>& title = std::nullopt) override;
    std::string inputBox(const std::string& prompt, const std::string& defaultText,
                         const std::optional<std::string>& title = std::nullopt) override;
    void processPendingMessages() override;
    void waitForMessages(std::chrono::milliseconds atMost) override;
    int mousePointer() const override { return pointer; }
    void setMousePointer(int value) override;

    std::vector<ShownMessage> messages;
    std::vector<ShownPrompt> prompts;
    std::deque<Button> answers;             // for Yes/No boxes; Ok otherwise
    std::deque<std::string> inputReplies;   // "" (cancel) when empty
    std::vector<int> pointerHistory;
    int pointer = 0;
    int passes = 0;                         // processPendingMessages calls
    std::chrono::milliseconds waited{0};    // total asked of waitForMessages
    // Runs on every pass, e.g. to advance a clock or to click mid-run.
    std::function<void()> onPass;
    // Runs whenever a message box is shown, before it answers.
    std::function<void(const ShownMessage&)> onMessage;
};

} // namespace vz::platform::testing
