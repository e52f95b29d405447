/*
 * Declares the fixed-size main window that implements app::FormView for Form1. It holds raw
 * pointers to its Qt children and exposes them, plus two platform control wrappers, for wiring.
 * Geometry is given in twips and converted with twipsToPixels at the DPI read once in the
 * constructor.
 */
#pragma once
// The main window's widgets: laid out in twips, forwarding every event to
// the window's logic (app/Form1.h) and to the other subsystems' handlers.
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/Form1.h"
#include "app/gui/FileListModel.h"
#include "app/gui/ListView.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtUi.h"

namespace vz::gui {

// At 96 DPI one pixel is 15 twips.
inline constexpr int TwipsPerInch = 1440;
// Twips to pixels at the screen's logical resolution.
int twipsToPixels(int twips, double logicalDpi);

inline constexpr const char* ListToolTip =
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
    "window to reveal full names.";

class MainWindow final : public QWidget, public app::FormView {
    Q_OBJECT
public:
    MainWindow(app::Form1& form, filelist::FileList& list, platform::qt::QtUi& ui);
    ~MainWindow() override;

    // FormView
    void setCaption(const std::string& caption) override;
    void setProgramIcon() override;
    void setApplicationTitle(const std::string& title) override;
    void loadCustomPointerImage(const std::string& path) override;
    void useButtonFaceBackground() override;
    std::uintptr_t windowHandle() override;
    void addListColumn(const std::string& header) override;
    void setListColumnWidth(int twips) override;
    void setText1(const std::string& text) override;

    // n is 1-based, as in the object names; at() throws std::out_of_range for n outside 1 to 7.
    QPushButton* button(int n) const { return buttons_.at(static_cast<std::size_t>(n - 1)); }
    ListView* listView() const { return list_; }
    FileListModel* model() const { return model_; }
    QLineEdit* text1() const { return text1_; }
    QGroupBox* frame2() const { return frame2_; }
    QProgressBar* progressBar() const { return progress_; }

    platform::qt::QtProgressBar& progressBarControl() { return progressControl_; }
    platform::qt::QtListViewControl& listViewControl() { return listControl_; }

    // Runs when the window closes, before the program ends (ends engines).
    std::function<void()> onClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void place(QWidget* w, int left, int top, int width, int height);
    void connectHandlers();

    app::Form1& form_;
    filelist::FileList& files_;
    platform::qt::QtUi& ui_;
    double dpi_;
    // Slot n - 1 holds PushButton n.
    std::array<QPushButton*, 7> buttons_{};
    ListView* list_ = nullptr;
    FileListModel* model_ = nullptr;
    QGroupBox* frame2_ = nullptr;
    QLineEdit* text1_ = nullptr;
    // These widget pointers must stay declared before the two control fields. The constructor
    // assigns progress_ and list_ inside those fields' initializers, so if the pointers were
    // declared later, their nullptr initializers would run afterwards and overwrite the new
    // widgets.
    QProgressBar* progress_ = nullptr;
    platform::qt::QtProgressBar progressControl_;
    platform::qt::QtListViewControl listControl_;
};

} // namespace vz::gui
