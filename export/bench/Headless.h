#pragma once
// What the export run needs of a window, for running it without one: the
// benchmark and the end-to-end tests drive the real engine through it.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <cmath>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Controls.h"
#include "platform/Ui.h"
#include "platform/posix/RunProgram.h"

namespace vz::exporting::headless {

// Local wall-clock time of day.
class SystemClock : public platform::Clock {
public:
    double secondsSinceMidnight() override {
        const auto now = std::chrono::system_clock::now();
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        ::localtime_r(&t, &local);
        const double whole =
            std::chrono::duration<double>(now.time_since_epoch()).count();
        return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
               (whole - std::floor(whole));
    }
};

// No window: message boxes go to a callback (Yes for questions), waiting
// for messages just sleeps.
class HeadlessUi : public platform::Ui {
public:
    std::function<void(const std::string& text, int style)> onMessage;

    platform::Button messageBox(const std::string& text, int style,
                                const std::optional<std::string>& = std::nullopt) override {
        if (onMessage) onMessage(text, style);
        return style == platform::style::YesNo ? platform::Button::Yes : platform::Button::Ok;
    }
    std::string inputBox(const std::string&, const std::string& defaultText,
                         const std::optional<std::string>& = std::nullopt) override {
        return defaultText;
    }
    void processPendingMessages() override {}
    void waitForMessages(std::chrono::milliseconds atMost) override {
        std::this_thread::sleep_for(atMost);
    }
    int mousePointer() const override { return pointer_; }
    void setMousePointer(int value) override { pointer_ = value; }

private:
    int pointer_ = 0;
};

// Notes when each drawing starts (its caption) and when the run resets the bar.
class TimingProgressBar : public platform::ProgressBar {
public:
    using Clock = std::chrono::steady_clock;
    struct Mark {
        std::string caption;
        Clock::time_point at;
    };
    std::vector<Mark> marks;  // one per drawing, then the reset ("Progress Bar")

    void setValue(double) override {}
    void setText(const std::string& caption) override { marks.push_back({caption, Clock::now()}); }
};

// Pages of a PDF as pdfinfo reports them; -1 when it cannot tell.
inline int pdfPageCount(const std::string& path) {
    const auto info = platform::posix::runProgram({"pdfinfo", path});
    if (info.status != 0) return -1;
    const std::string out = "\n" + info.out;
    const auto at = out.find("\nPages:");
    if (at == std::string::npos) return -1;
    return std::atoi(out.c_str() + at + 7);
}

} // namespace vz::exporting::headless
