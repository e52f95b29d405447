/*
 * Gives the main window's logic a recording test setup. FakeFormView and FakeSkin turn each call
 * into one string appended to a shared Journal, so a test can compare a whole sequence of calls
 * with one expected vector. FormRig owns that journal, the platform fakes, a Platform built from
 * references to them, a file list, an error reporter, the skin double and a Form1, and it attaches
 * the view to the form in its constructor. The settings store, the shell and the message hook
 * write into the same journal, so their entries interleave with view and skin calls in the order
 * they happened. FakeFormView hands each real change of Text1 back to the form, so setting the
 * text from a test takes the same path as typing.
 */
#pragma once
// Doubles for the main window's logic: a journal that records what happens
// in order, the window view and skin, and a Form1 wired to the platform's
// test doubles.
#include <string>
#include <vector>

#include "app/Form1.h"
#include "platform/Failure.h"
#include "platform/Platform.h"
#include "platform/testing/FakeAutomation.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FakeDialogs.h"
#include "platform/testing/FakePrinters.h"
#include "platform/testing/FakeShell.h"
#include "platform/testing/FakeUi.h"
#include "platform/testing/MemoryFileSystem.h"
#include "platform/testing/MemoryKeyStore.h"
#include "platform/testing/MemorySettingsStore.h"

namespace vz::apptest {

using Journal = std::vector<std::string>;

// Records the window's side of the start-up; a change of Text1 is raised
// like the real box does, only when the text differs.
class FakeFormView final : public app::FormView {
public:
    FakeFormView(Journal& j, app::Form1& f) : journal(j), form(f) {}
    void setCaption(const std::string& c) override { journal.push_back("caption " + c); }
    void setProgramIcon() override { journal.push_back("icon"); }
    void setApplicationTitle(const std::string& t) override { journal.push_back("title " + t); }
    void loadCustomPointerImage(const std::string& p) override { journal.push_back("pointer image " + p); }
    void useButtonFaceBackground() override { journal.push_back("button-face background"); }
    // A fixed handle, so the start-up expectation can check that the form passes this value on to
    // the skin, seen as "skin 3 42".
    std::uintptr_t windowHandle() override { return 42; }
    void addListColumn(const std::string& h) override { journal.push_back("column '" + h + "'"); }
    void setListColumnWidth(int t) override { journal.push_back("column width " + std::to_string(t)); }
    // The stored text is updated before Text1_Change runs, so a handler that sets the same text
    // again returns here without raising a second change.
    void setText1(const std::string& t) override {
        if (t != text) {
            text = t;
            form.Text1_Change(t);
        }
    }
    Journal& journal;
    app::Form1& form;
    // Starts empty, so a form that sets an empty output folder raises no change and writes no
    // Location.
    std::string text;
};

class FakeSkin final : public app::Skin {
public:
    explicit FakeSkin(Journal& j) : journal(j) {}
    // The second argument is quoted so that an empty one still shows, as '' in the start-up
    // journal.
    void loadSkin(const std::string& p, const std::string& s) override { journal.push_back("skin 2 " + p + " '" + s + "'"); }
    std::uint32_t applyOptions() const override { return options; }
    void setApplyOptions(std::uint32_t o) override {
        options = o;
        journal.push_back("skin 1 = " + std::to_string(o));
    }
    void setApplyToAllWindows(bool on) override { journal.push_back(std::string("skin 5 = ") + (on ? "true" : "false")); }
    void setUseSkinStyle(bool on) override { journal.push_back(std::string("skin 10 = ") + (on ? "true" : "false")); }
    void applyWindow(std::uintptr_t h) override { journal.push_back("skin 3 " + std::to_string(h)); }
    Journal& journal;
    // What applyOptions reports until setApplyOptions stores another value; start-up reads it and
    // then writes 5.
    std::uint32_t options = 4;
};

// Everything a Form1 needs, wired to doubles.
struct FormRig {
    Journal journal;
    platform::testing::FakeUi ui;
    platform::testing::FakeClock clock;
    platform::testing::FakeRandom random;
    platform::testing::MemorySettingsStore settings;
    platform::testing::MemoryFileSystem fs;
    platform::testing::FakeShell shell;
    platform::testing::FakePrinters printers;
    platform::testing::MemoryKeyStore keys;
    platform::testing::FakeAutomation automation;
    platform::testing::FakeDialogs dialogs;
    // Members are built in declaration order, so the fakes must come before p, and p, list,
    // reporter and skin must come before form.
    platform::Platform p{ui, clock, random, settings, fs, shell, printers, keys, automation, dialogs};
    filelist::FileList list;
    shell::ErrorReporter reporter{ui, "help@example.org"};
    FakeSkin skin{journal};
    app::Form1 form{p, list, reporter, "/opt/vz", "https://home.example/", &skin};
    // Declared after form because it holds a reference to it; the form only learns of the view
    // through attach in the constructor.
    FakeFormView view{journal, form};

    FormRig() {
        settings.journal = &journal;
        shell.journal = &journal;
        // Makes object creation through the automation fake fail, which the wired start-up test
        // relies on to find no drawing engine.
        automation.createFailure = Failure(codes::CannotCreateObject, "ActiveX component can't create object");
        form.attach(view);
        ui.onMessage = [this](const platform::testing::ShownMessage& m) { journal.push_back("message " + m.text); };
    }
    // Returns "<absent>" for a missing key so that a test can tell it apart from a stored empty
    // string.
    std::string setting(const std::string& key) {
        auto& v = settings.values;
        auto it = v.find("Ombrelyn/Vellumizer/" + key);
        return it == v.end() ? "<absent>" : it->second;
    }
};

} // namespace vz::apptest
