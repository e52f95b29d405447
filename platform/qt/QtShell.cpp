#include "platform/qt/QtShell.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vz::platform::qt {

QtShell::QtShell(Starter starter) : starter_(std::move(starter)) {
    if (!starter_) {
        starter_ = [](const std::string& program, const std::vector<std::string>& args) {
            QStringList list;
            for (const auto& a : args) list << QString::fromStdString(a);
            return QProcess::startDetached(QString::fromStdString(program), list);
        };
    }
}

bool QtShell::open(const std::string& target) {
    if (target.empty()) return false;
    // An argument vector: the target is never read by a command interpreter.
    return starter_("xdg-open", {target});
}

std::string QtShell::desktopFolder() {
    // The desktop environment's own answer: user-dirs.dirs, else ~/Desktop.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // A relative entry in user-dirs.dirs is not a valid name, and a folder
    // that is not there is no desktop: the caller falls back to the home folder.
    if (!QDir::isAbsolutePath(desktop) || !QFileInfo(desktop).isDir()) return {};
    return desktop.toStdString();
}

std::string QtShell::homeFolder() { return QDir::homePath().toStdString(); }

} // namespace vz::platform::qt
