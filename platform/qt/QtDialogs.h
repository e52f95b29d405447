#pragma once
#include <QStringList>
#include <functional>

#include "platform/Dialogs.h"

class QFileDialog;

namespace vz::platform::qt {

class QtUi;

// The selection text of an open-file dialog: the full path for one file;
// otherwise the folder, then NUL and each name. Throws Failure 20476 when it
// is longer than bufferSize characters.
std::string selectionText(const QStringList& files, std::size_t bufferSize);

// "Description|pattern|..." as Qt name filters, "Description (pattern)".
QStringList nameFilters(const std::string& filter);

class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QtUi& ui) : ui_(ui) {}
    std::string showOpen(const OpenFileRequest& request) override;
    std::string browseForFolder(const std::string& title, const std::string& initialFolder) override;

    // Tests answer the dialog here instead of a person; it runs once the
    // dialog is set up, before it is shown.
    std::function<void(QFileDialog&)> onShow;

private:
    QtUi& ui_;
};

} // namespace vz::platform::qt
