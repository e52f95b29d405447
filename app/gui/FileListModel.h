#pragma once
// The file list as a Qt item model: a view over the one holder of the paths.
// Appends are announced to the view in batches, so a scan that adds a
// hundred thousand entries one by one does not relayout the view each time.
#include <QAbstractListModel>
#include <QTimer>

#include "filelist/FileList.h"

namespace vz::gui {

class FileListModel final : public QAbstractListModel, private filelist::FileList::Observer {
    Q_OBJECT
public:
    explicit FileListModel(filelist::FileList& list, QObject* parent = nullptr);
    ~FileListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The list's one column, added at start-up.
    void addColumn(const QString& header);
    // Announces pending appends now.
    void flush();
    // True while rows leave the view: the view's own moves of its current
    // row then are not choices of the user.
    bool changingRows() const { return changingRows_; }

signals:
    // The list's selected entry changed (1-based, 0 for none).
    void listSelectionChanged(int index);

private:
    void inserted(int first, int last) override;
    void removed(int first, int last) override;
    void textChanged(int index) override;
    void selectionChanged(int index) override;
    void cleared() override;

    filelist::FileList& list_;
    int rows_ = 0;  // rows the view knows of
    bool hasColumn_ = false;
    bool changingRows_ = false;
    QString header_;
    QTimer flushTimer_;
};

} // namespace vz::gui
