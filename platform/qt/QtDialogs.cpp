/*
 * Shows Qt's own file and folder dialogs and converts to and from the classic text forms. On the
 * way in, a pipe-separated filter becomes Qt name filters. On the way out, the selection becomes
 * one path, or a folder followed by NUL-separated names. The onShow hook runs after setup and
 * before exec.
 */
#include "platform/qt/QtDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/Failure.h"
#include "platform/qt/QtUi.h"

namespace vz::platform::qt {

std::string selectionText(const QStringList& files, std::size_t bufferSize) {
    std::string text;
    if (files.size() == 1) {
        text = files.front().toStdString();
    } else if (files.size() > 1) {
        // Names typed with folders of their own can lie in different folders:
        // the folder part is then their common one, the names relative to it.
        QString common = QFileInfo(files.front()).absolutePath();
        const auto within = [](const QString& dir, const QString& path) {
            return dir == QStringLiteral("/") || path.startsWith(dir + QLatin1Char('/'));
        };
        // Walks the folder up until it holds every file. For /a/b/x and /a/c/y it starts at /a/b,
        // fails on /a/c/y and moves to /a, giving "/a", NUL, "b/x", NUL, "c/y".
        for (const auto& f : files)
            while (!within(common, QFileInfo(f).absoluteFilePath())) common = QFileInfo(common).path();
        text = common.toStdString();
        for (const auto& f : files) {
            text += '\0';
            text += QDir(common).relativeFilePath(f).toStdString();
        }
    }
    // Counted in characters, as the classic buffer is.
    if (static_cast<std::size_t>(QString::fromStdString(text).size()) > bufferSize)
        throw Failure(codes::FileNameBufferTooSmall,
                      "The FileName buffer is too small to store the selected file name(s)");
    return text;
}

QStringList nameFilters(const std::string& filter) {
    QStringList out;
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    // Stepping by pairs drops a trailing description that has no pattern: "Text|*.txt|All" yields
    // one filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString& description = parts[i];
        // A description that already shows its pattern stays as it is.
        out << (description.contains(QLatin1Char('(')) ? description.section(QLatin1Char('('), 0, 0).trimmed() +
                                                             QStringLiteral(" (") + patterns + QLatin1Char(')')
                                                       : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return out;
}

std::string QtDialogs::showOpen(const OpenFileRequest& request) {
    QFileDialog dialog(ui_.mainWindow(), QString::fromStdString(request.title));
    dialog.setObjectName(QStringLiteral("OpenFileDialog"));
    // Qt's own dialog: the same behaviour on every desktop, case-blind filters.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // With bit 0x200 of flags set the dialog accepts several existing files, otherwise exactly
    // one.
    dialog.setFileMode((request.flags & 0x200) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters(request.filter));
    if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));
    if (onShow) onShow(dialog);
    // Cancelling returns an empty string, which is also never checked against bufferSize.
    if (dialog.exec() != QDialog::Accepted) return {};
    return selectionText(dialog.selectedFiles(), request.bufferSize);
}

std::string QtDialogs::browseForFolder(const std::string& title, const std::string& initialFolder) {
    QFileDialog dialog(ui_.mainWindow(), QString::fromStdString(title));
    dialog.setObjectName(QStringLiteral("FolderDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    const QString initial = QString::fromStdString(initialFolder);
    // An empty or non-folder initial path is ignored, leaving the dialog's own starting folder.
    if (!initial.isEmpty() && QFileInfo(initial).isDir()) dialog.setDirectory(initial);
    if (onShow) onShow(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString chosen = QDir::cleanPath(dialog.selectedFiles().front());
    return chosen.toStdString();  // cleanPath keeps "/" for the root only
}

} // namespace vz::platform::qt
