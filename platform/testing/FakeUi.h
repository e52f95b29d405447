#pragma once
// Test doubles for the user interface, the clock and the settings store.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/SettingsStore.h"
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

class FakeClock : public Clock {
public:
    double secondsSinceMidnight() override { return now; }
    double now = 0.0;
};

class FakeRandom : public Random {
public:
    void seed(double s) override { seeds.push_back(s); }
    double next() override {
        if (values.empty()) return 0.5;
        const double v = values.front();
        values.pop_front();
        return v;
    }
    std::vector<double> seeds;
    std::deque<double> values;
};

class MemorySettingsStore : public SettingsStore {
public:
    std::string read(const std::string& application, const std::string& section,
                     const std::string& key, const std::string& defaultValue) override;
    void write(const std::string& application, const std::string& section, const std::string& key,
               const std::string& value) override;

    std::map<std::string, std::string> values;  // "app/section/key" -> value
    std::vector<std::pair<std::string, std::string>> writes;  // key, value in order
    bool failReads = false;
    bool failWrites = false;
};

} // namespace vz::platform::testing
