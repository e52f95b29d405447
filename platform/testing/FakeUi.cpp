/*
 * Implements the recording Ui: boxes are logged and answered from queues, and each message-loop
 * pass is counted and runs the test's onPass hook without any real events.
 */
#include "platform/testing/FakeUi.h"

#include "platform/Failure.h"

namespace vz::platform::testing {

Button FakeUi::messageBox(const std::string& text, int style,
                          const std::optional<std::string>& title) {
    messages.push_back({text, style, title});
    // The hook sees the box after it is recorded but before its answer is taken, so it can still
    // queue one.
    if (onMessage) onMessage(messages.back());
    // Only a style exactly equal to YesNo takes a queued answer, and an empty queue answers No.
    if (style == style::YesNo) {
        if (answers.empty()) return Button::No;
        const Button b = answers.front();
        answers.pop_front();
        return b;
    }
    return Button::Ok;
}

std::string FakeUi::inputBox(const std::string& prompt, const std::string& defaultText,
                             const std::optional<std::string>& title) {
    prompts.push_back({prompt, defaultText, title});
    // An empty queue answers as a cancel would.
    if (inputReplies.empty()) return "";
    std::string r = inputReplies.front();
    inputReplies.pop_front();
    return r;
}

void FakeUi::processPendingMessages() {
    ++passes;
    if (onPass) onPass();
}

void FakeUi::waitForMessages(std::chrono::milliseconds atMost) {
    // Nothing waits: the time asked for is added up and one pass runs, so waiting 50 ms adds 50 ms
    // to waited and 1 to passes.
    waited += atMost;
    processPendingMessages();
}

void FakeUi::setMousePointer(int value) {
    pointer = value;
    pointerHistory.push_back(value);
}

} // namespace vz::platform::testing
