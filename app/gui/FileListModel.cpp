/*
 * Shows the file list to Qt views as a one-column model, acting as the list's observer. rows_
 * counts only the rows already announced. Appends are gathered by a 30 ms single-shot timer and
 * announced by flush. Removals, selection changes and clears first bring the view into step with
 * the list. Model rows are 0-based; list entries are 1-based.
 */
#include "app/gui/FileListModel.h"

namespace vz::gui {

FileListModel::FileListModel(filelist::FileList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list) {
    rows_ = list_.count();
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(30);
    connect(&flushTimer_, &QTimer::timeout, this, &FileListModel::flush);
    // Registration comes after rows_ matches the list. The destructor unregisters, so the list
    // never calls a destroyed model.
    list_.setObserver(this);
}

FileListModel::~FileListModel() { list_.setObserver(nullptr); }

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !hasColumn_ ? 0 : 1;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= list_.count()) return {};
    return QString::fromStdString(list_.text(index.row() + 1));
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole && hasColumn_)
        return header_;
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    // The view's empty area accepts drops, so files can land below the last row.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void FileListModel::addColumn(const QString& header) {
    // A second call only renames the header.
    if (hasColumn_) {
        header_ = header;
        emit headerDataChanged(Qt::Horizontal, 0, 0);
        return;
    }
    beginInsertColumns({}, 0, 0);
    hasColumn_ = true;
    header_ = header;
    endInsertColumns();
}

void FileListModel::flush() {
    flushTimer_.stop();
    const int now = list_.count();
    if (now > rows_) {
        beginInsertRows({}, rows_, now - 1);
        rows_ = now;
        endInsertRows();
    }
}

void FileListModel::inserted(int, int) {
    // A running timer is not restarted, so a steady stream of appends is still announced every 30
    // ms.
    if (!flushTimer_.isActive()) flushTimer_.start();
}

void FileListModel::removed(int first, int last) {
    // The rows pending announcement lie after every known row: announce the
    // known ones first, so the removed indexes are ones the view knows.
    const int known = rows_;
    // Example: with 5 known rows and 8 entries, removing entries 2..3 leaves 6. pending = 6 + 2 -
    // 5 = 3, view rows 1..2 go, rows_ becomes 3, and flush announces rows 3..5.
    const int pending = list_.count() + (last - first + 1) - known;
    if (first - 1 < known) {
        const int lastKnown = std::min(last, known) - 1;
        changingRows_ = true;
        beginRemoveRows({}, first - 1, lastKnown);
        rows_ -= lastKnown - (first - 1) + 1;
        endRemoveRows();
        changingRows_ = false;
    }
    if (pending > 0) flush();
    // The list may have dropped its selection with the entry; show that.
    emit listSelectionChanged(list_.selectedIndex());
}

void FileListModel::textChanged(int index) {
    if (index - 1 < rows_) {
        const QModelIndex i = this->index(index - 1, 0);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

void FileListModel::selectionChanged(int index) {
    // A selection beyond the known rows is announced first, so the view has that row.
    if (index > rows_) flush();
    emit listSelectionChanged(index);
}

void FileListModel::cleared() {
    // Stopping the timer keeps a stale batch from being announced after the reset.
    flushTimer_.stop();
    changingRows_ = true;
    beginResetModel();
    rows_ = 0;
    endResetModel();
    changingRows_ = false;
}

} // namespace vz::gui
