#pragma once
// Doubles for the main window's logic: a journal that records what happens
// in order, an in-memory file system, a shell, dialogs and a window view.
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Form1.h"
#include "platform/Platform.h"
#include "platform/testing/FakeUi.h"

namespace vz::apptest {

using Journal = std::vector<std::string>;

// Files and folders by full path ('/' separated); folders end without '/'.
class MemoryFileSystem final : public platform::FileSystem {
public:
    std::set<std::string> files, folders;
    char separator() const override { return '/'; }
    std::size_t maxPathLength() const override { return 4096; }
    std::size_t maxNameLength() const override { return 255; }
    std::uint32_t attributes(const std::string& path) override;
    std::int64_t fileDateTime(const std::string& path) override;
    std::vector<std::string> list(const std::string& pattern, std::uint32_t filter) override;
    platform::FolderObject folder(const std::string& path) override;
    std::vector<std::string> subFolders(const std::string& path) override;
    bool canOpenExistingFile(const std::string& path) override { return files.count(path) > 0; }
    void deleteFile(const std::string& path) override { files.erase(path); }
    void forceDeleteFile(const std::string& path) override { files.erase(path); }
};

class FakeShell final : public platform::Shell {
public:
    explicit FakeShell(Journal& j) : journal(j) {}
    bool open(const std::string& target) override {
        opened.push_back(target);
        journal.push_back("open " + target);
        return true;
    }
    std::string desktopFolder() override { return desktop; }
    std::string homeFolder() override { return home; }
    std::string programFolder() override { return "/opt/vz"; }
    Journal& journal;
    std::vector<std::string> opened;
    std::string desktop = "/home/ann/Desktop";
    std::string home = "/home/ann";
};

class FakeDialogs final : public platform::Dialogs {
public:
    std::string showOpen(const platform::OpenFileRequest&) override { return {}; }
    std::string browseForFolder(const std::string& title, const std::string& initial) override {
        calls.push_back({title, initial});
        if (replies.empty()) return {};
        auto r = replies.front();
        replies.pop_front();
        return r;
    }
    std::vector<std::pair<std::string, std::string>> calls;  // title, initial folder
    std::deque<std::string> replies;                         // "" cancels
};

class NoAutomation final : public platform::Automation {
public:
    platform::ObjectRef createObject(const std::string&) override;
    platform::ObjectRef getObject(const std::string&) override;
};

class NoPrinters final : public platform::Printers {
public:
    std::vector<std::string> installed() override { return {}; }
};

class NoKeys final : public platform::KeyStore {
public:
    long createKey(platform::RootKey, const std::string&, std::uint32_t, platform::KeyHandle&) override { return 0; }
    long setValue(platform::KeyHandle, const std::string&, std::uint32_t, const std::string&) override { return 0; }
    long closeKey(platform::KeyHandle) override { return 0; }
    std::optional<platform::KeyValue> queryValue(platform::RootKey, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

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
    std::uintptr_t windowHandle() override { return 42; }
    void addListColumn(const std::string& h) override { journal.push_back("column '" + h + "'"); }
    void setListColumnWidth(int t) override { journal.push_back("column width " + std::to_string(t)); }
    void setText1(const std::string& t) override {
        if (t != text) {
            text = t;
            form.Text1_Change(t);
        }
    }
    Journal& journal;
    app::Form1& form;
    std::string text;
};

class FakeSkin final : public app::Skin {
public:
    explicit FakeSkin(Journal& j) : journal(j) {}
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
    std::uint32_t options = 4;
};

// Settings that also note each write in the journal.
class JournalSettings final : public platform::SettingsStore {
public:
    explicit JournalSettings(Journal& j) : journal(j) {}
    std::string read(const std::string& a, const std::string& s, const std::string& k, const std::string& d) override {
        return store.read(a, s, k, d);
    }
    void write(const std::string& a, const std::string& s, const std::string& k, const std::string& v) override {
        journal.push_back("write " + k);
        store.write(a, s, k, v);
    }
    Journal& journal;
    platform::testing::MemorySettingsStore store;
};

// Everything a Form1 needs, wired to doubles.
struct FormRig {
    Journal journal;
    platform::testing::FakeUi ui;
    platform::testing::FakeClock clock;
    platform::testing::FakeRandom random;
    JournalSettings settings{journal};
    MemoryFileSystem fs;
    FakeShell shell{journal};
    NoPrinters printers;
    NoKeys keys;
    NoAutomation automation;
    FakeDialogs dialogs;
    platform::Platform p{ui, clock, random, settings, fs, shell, printers, keys, automation, dialogs};
    filelist::FileList list;
    shell::ErrorReporter reporter{ui, "help@example.org"};
    FakeSkin skin{journal};
    app::Form1 form{p, list, reporter, "/opt/vz", "https://home.example/", &skin};
    FakeFormView view{journal, form};

    FormRig() {
        form.attach(view);
        ui.onMessage = [this](const platform::testing::ShownMessage& m) { journal.push_back("message " + m.text); };
    }
    std::string setting(const std::string& key) {
        auto& v = settings.store.values;
        auto it = v.find("Ombrelyn/Vellumizer/" + key);
        return it == v.end() ? "<absent>" : it->second;
    }
};

} // namespace vz::apptest
