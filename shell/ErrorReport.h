#pragma once
// The program's one way of telling the user about an unexpected failure, and
// the trap that lets a procedure report a failed step and go on with the next.
//
// A handler written with a Trap reads like its step table:
//
//     Trap t(reporter, procedures::PushButton7_Click);
//     t.step(100, [&] { last = settings.read(keys::LastFolderDot, ""); });
//     if (t.test(102, [&] { return chosen.empty(); })) return;
//
// A failing step shows the message with the step's line and has no effect;
// a failing branch test counts as entering the branch. A step on a line that
// is not in the procedure's table stops the program.
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Failure.h"
#include "platform/Ui.h"
#include "shell/Procedures.h"

namespace vz::shell {

// The support address at the end of every report; set by the packager.
std::string_view supportAddress();

// description CR LF location "at line " N CR CR "Please email screenshot ..."
std::string buildErrorMessage(std::string_view description, std::string_view location, int line,
                              std::string_view address);

inline constexpr std::string_view ErrorTitle = "Application Error";

class ErrorReporter {
public:
    explicit ErrorReporter(platform::Ui& ui, std::string address = std::string(supportAddress()))
        : ui_(ui), address_(std::move(address)) {}

    void report(const Failure& failure, const Procedure& procedure, int line);
    platform::Ui& ui() { return ui_; }

private:
    platform::Ui& ui_;
    std::string address_;
};

// Turns anything a step may throw, but ProgramEnding, into a Failure.
Failure asFailure(const std::exception& e);

class Trap {
public:
    // Looks at a failure before it is reported; returns true when it dealt
    // with it (it may end() the procedure), false for the normal report.
    using Override = std::function<bool(const Failure&, Trap&)>;

    Trap(ErrorReporter& reporter, const Procedure& procedure, Override override = {})
        : reporter_(reporter), procedure_(procedure), override_(std::move(override)) {}

    int line() const { return line_; }
    const Procedure& procedure() const { return procedure_; }

    // Ends the procedure: every later step is skipped and every test is false.
    void end() { ended_ = true; }
    bool ended() const { return ended_; }

    // Runs one step on a line. Returns true when it completed.
    template <class F>
    bool step(int line, F&& f) {
        if (ended_) return false;
        enter(line);
        try {
            f();
            return true;
        } catch (const Failure& failure) {
            handle(failure);
        } catch (const std::exception& e) {
            handle(asFailure(e));
        }
        return false;
    }

    // A branch or loop test. A failing test enters the branch (answers true).
    template <class F>
    bool test(int line, F&& f) {
        if (ended_) return false;
        bool answer = true;
        step(line, [&] { answer = static_cast<bool>(f()); });
        return ended_ ? false : answer;
    }

    // A step that computes a value: on failure the target keeps its value.
    template <class T, class F>
    bool assign(int line, T& target, F&& f) {
        return step(line, [&] { target = f(); });
    }

    // Reports a failure caught outside step(), at the current line.
    void report(const Failure& failure) { handle(failure); }

private:
    void enter(int line);
    void handle(const Failure& failure);

    ErrorReporter& reporter_;
    const Procedure& procedure_;
    Override override_;
    int line_ = 0;
    bool ended_ = false;
};

} // namespace vz::shell
