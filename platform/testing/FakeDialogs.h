#pragma once
// Dialogs that answer what a test queued and record what they were asked.
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Failure.h"

namespace vz::platform::testing {

class FakeDialogs : public Dialogs {
public:
    std::string showOpen(const OpenFileRequest& request) override {
        requests.push_back(request);
        if (openFailure) throw *openFailure;
        return selection;
    }
    std::string browseForFolder(const std::string& title, const std::string& initialFolder) override {
        browses.emplace_back(title, initialFolder);
        if (folders.empty()) return "";
        std::string f = folders.front();
        folders.pop_front();
        return f;
    }

    std::string selection;             // the answer of every showOpen
    std::optional<Failure> openFailure;
    std::vector<OpenFileRequest> requests;
    std::deque<std::string> folders;   // answers of browseForFolder; "" (cancel) when empty
    std::vector<std::pair<std::string, std::string>> browses;  // title, initial folder
};

} // namespace vz::platform::testing
