/*
 * Builds the fixed-size main window from twip positions and wires its buttons, text box, list view
 * and mouse moves to Form1 and its handler table. It also keeps the list view's selection in step
 * with the FileList. The constructor creates every child, attaches the window to Form1 and
 * registers it with QtUi before connecting any handler. The FormView methods then let Form1 change
 * the caption, icon, colours, list column and folder text. Every call into Form1 or a handler runs
 * through guarded.
 */
#include "app/gui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>
#include <cmath>

#include "platform/Failure.h"
#include "platform/qt/CursorFile.h"

namespace vz::gui {

// Rounds half away from zero: 8040 twips at 96 DPI give 536 pixels, and 120 twips at 144 DPI give
// 12.
int twipsToPixels(int twips, double logicalDpi) {
    return static_cast<int>(std::lround(twips * logicalDpi / TwipsPerInch));
}

namespace {
// number is the n of PushButton n and of button(n); the constructor indexes by it, so table rows
// may come in any order.
struct ButtonPlace {
    int number;
    const char* caption;
    int left, top, width, height;
};
// Positions in twips, in the window's client area (PushButton7 in Frame2).
constexpr ButtonPlace ButtonPlaces[] = {
    {1, "Add Visio File(s)", 120, 3250, 3840, 405},
    {2, "Start Exporting To PDF", 120, 5170, 7800, 405},
    {3, "Help", 120, 120, 7800, 405},
    {4, "Add All Visio Files In Folder", 4080, 3250, 3840, 405},
    {5, "Clear List", 120, 3760, 3840, 405},
    {6, "Load Sample/Example Files", 4080, 3760, 3840, 405},
    {7, "...", 6840, 300, 720, 345},
};

QFont windowFont() {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(9);
    f.setBold(true);
    return f;
}

QFont buttonFont() {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(11.25);
    f.setBold(true);
    return f;
}

// Auto-fill makes Qt paint the palette's Window colour behind the widget; without it the white
// would not show.
void paintWhite(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}
} // namespace

// The DPI falls back to 96 without a primary screen. The progress bar and list view are created
// inside the control wrappers' initializers so those wrappers can bind to them, which relies on
// the field order in MainWindow.h.
MainWindow::MainWindow(app::Form1& form, filelist::FileList& list, platform::qt::QtUi& ui)
    : form_(form),
      files_(list),
      ui_(ui),
      dpi_(QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0),
      progressControl_(*(progress_ = new QProgressBar(this))),
      listControl_(*(list_ = new ListView(this))) {
    setObjectName(QStringLiteral("Form1"));
    setAccessibleName(QStringLiteral("Vellumizer"));
    setFont(windowFont());
    paintWhite(this);
    setMouseTracking(true);
    const int clientWidth = twipsToPixels(8040, dpi_);
    // At 96 DPI the client area is 536 by 414 pixels.
    const int clientHeight = twipsToPixels(6210, dpi_);
    setFixedSize(clientWidth, clientHeight);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowMaximizeButtonHint);

    list_->setObjectName(QStringLiteral("ListView1"));
    list_->setAccessibleName(QStringLiteral("Visio File(s)"));
    list_->setToolTip(QString::fromUtf8(ListToolTip));
    model_ = new FileListModel(list, this);
    list_->setModel(model_);
    place(list_, 120, 630, 7800, 2535);

    frame2_ = new QGroupBox(QStringLiteral("Save Results To This Folder"), this);
    frame2_->setObjectName(QStringLiteral("Frame2"));
    frame2_->setAccessibleName(frame2_->title());
    frame2_->setMouseTracking(true);
    paintWhite(frame2_);
    place(frame2_, 120, 4230, 7800, 825);

    text1_ = new QLineEdit(frame2_);
    text1_->setObjectName(QStringLiteral("Text1"));
    text1_->setAccessibleName(QStringLiteral("Save Results To This Folder"));
    place(text1_, 225, 300, 6540, 345);

    for (const auto& row : ButtonPlaces) {
        // PushButton7 sits inside Frame2, so its twips are measured from the frame's corner, not
        // the window's.
        QWidget* parent = row.number == 7 ? static_cast<QWidget*>(frame2_) : this;
        auto* b = new QPushButton(QString::fromUtf8(row.caption), parent);
        b->setObjectName(QStringLiteral("PushButton%1").arg(row.number));
        b->setAccessibleName(b->text());
        if (row.number == 7) b->setAccessibleDescription(QStringLiteral("Browse for the folder"));
        b->setFont(buttonFont());
        b->setMouseTracking(true);
        b->setAutoDefault(false);
        // The filter reports mouse moves over each button to Form1; see eventFilter.
        b->installEventFilter(this);
        place(b, row.left, row.top, row.width, row.height);
        buttons_[static_cast<std::size_t>(row.number - 1)] = b;
    }
    frame2_->installEventFilter(this);

    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    progress_->setAccessibleName(QStringLiteral("Progress Bar"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(true);
    progress_->setAlignment(Qt::AlignCenter);
    progress_->setFormat(QStringLiteral("Progress Bar"));
    progress_->setFocusPolicy(Qt::NoFocus);
    place(progress_, 120, 5690, 7800, 405);

    // Tab order: the list first (and focused), then the folder box and its
    // button, Help, and the buttons in their order of use.
    const QList<QWidget*> order{list_,      text1_,     button(7), button(3), button(1),
                                button(4),  button(2),  button(5), button(6)};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
    list_->setFocus();

    // Form1 and QtUi learn of the window before any signal is connected, so no widget signal
    // reaches Form1 before attach.
    form_.attach(*this);
    ui_.setMainWindow(this);
    connectHandlers();
}

// QtUi's pointer is cleared so nothing reaches the destroyed window through it.
MainWindow::~MainWindow() { ui_.setMainWindow(nullptr); }

// At 96 DPI, a left edge of 120 and a width of 3840 twips give edges at 8 and 264, so the width is
// 256. Each edge rounds once, so widgets sharing an edge in twips share it in pixels too.
void MainWindow::place(QWidget* w, int left, int top, int width, int height) {
    // Edges, not sizes, are converted, so neighbours keep their exact gaps.
    const int x0 = twipsToPixels(left, dpi_), y0 = twipsToPixels(top, dpi_);
    const int x1 = twipsToPixels(left + width, dpi_), y1 = twipsToPixels(top + height, dpi_);
    w->setGeometry(x0, y0, x1 - x0, y1 - y0);
}

void MainWindow::connectHandlers() {
    // Each lambda captures the handler table by reference and tests its entry only when the event
    // fires. Handlers installed after this call therefore still take effect, and empty ones are
    // skipped.
    auto& h = form_.handlers;
    const auto click = [this](int n, std::function<void()> f) {
        connect(button(n), &QPushButton::clicked, this, [f = std::move(f)] { guarded(f); });
    };
    click(1, [&h] { if (h.PushButton1_Click) h.PushButton1_Click(); });
    click(2, [&h] { if (h.PushButton2_Click) h.PushButton2_Click(); });
    // Buttons 3, 6 and 7 call Form1 directly rather than through the table.
    click(3, [this] { form_.PushButton3_Click(); });
    click(4, [&h] { if (h.PushButton4_Click) h.PushButton4_Click(); });
    click(5, [&h] { if (h.PushButton5_Click) h.PushButton5_Click(); });
    click(6, [this] { form_.PushButton6_Click(); });
    click(7, [this] { form_.PushButton7_Click(); });

    connect(text1_, &QLineEdit::textChanged, this,
            [this](const QString& text) { guarded([&] { form_.Text1_Change(text.toStdString()); }); });

    list_->mouseDown = [&h](int b, int s, int x, int y) { if (h.ListView1_MouseDown) h.ListView1_MouseDown(b, s, x, y); };
    list_->mouseMove = [&h](int b, int s, int x, int y) { if (h.ListView1_MouseMove) h.ListView1_MouseMove(b, s, x, y); };
    list_->mouseUp = [&h](int b, int s, int x, int y) { if (h.ListView1_MouseUp) h.ListView1_MouseUp(b, s, x, y); };
    list_->itemClick = [&h](int i) { if (h.ListView1_ItemClick) h.ListView1_ItemClick(i); };
    list_->doubleClick = [&h] { if (h.ListView1_DblClick) h.ListView1_DblClick(); };
    list_->keyDown = [&h](int k, int s) { if (h.ListView1_KeyDown) h.ListView1_KeyDown(k, s); };
    // Without a table entry, the offered effect stands for a file list and anything else is
    // refused.
    list_->dragOver = [&h](bool files, int effect) {
        if (h.ListView1_OLEDragOver) return h.ListView1_OLEDragOver(files, effect);
        return files ? effect : 0;
    };
    list_->drop = [&h](const std::vector<std::string>& paths) { if (h.ListView1_OLEDragDrop) h.ListView1_OLEDragDrop(paths); };

    // The view follows the list's selected entry, and a click selects in the list.
    connect(model_, &FileListModel::listSelectionChanged, this, [this](int index) {
        // The index is 1-based, and anything below 1 clears the view's selection. The view is
        // changed only when its current row differs or is unselected, which keeps the
        // currentChanged handler below from echoing back.
        QItemSelectionModel* sel = list_->selectionModel();
        if (index < 1) {
            sel->clearSelection();
            return;
        }
        const QModelIndex i = model_->index(index - 1, 0);
        if (sel->currentIndex() != i || !sel->isSelected(i))
            sel->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Current-index changes while the model reports changingRows are ignored, so row
                // insertions and removals never select in the list.
                if (model_->changingRows()) return;
                const int index = current.isValid() ? current.row() + 1 : 0;
                // Row 4 selects entry 5, and an invalid index selects 0. The same entry again, or
                // an index above count, is skipped.
                if (index != files_.selectedIndex() && index <= files_.count()) files_.select(index);
            });
}

void MainWindow::setCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void MainWindow::setProgramIcon() { setWindowIcon(QIcon(QStringLiteral(":/vellumizer.png"))); }

void MainWindow::setApplicationTitle(const std::string& title) {
    ui_.setApplicationTitle(title);
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}

void MainWindow::loadCustomPointerImage(const std::string& path) {
    auto cursor = platform::qt::loadCursorFile(QString::fromStdString(path));
    // An unreadable cursor file throws a Failure and leaves the pointer unchanged.
    if (!cursor) throw Failure(481, "Invalid picture");
    ui_.setCustomPointer(*cursor);
}

void MainWindow::useButtonFaceBackground() {
    // Only the window and Frame2 take the system button colour; the list, text box and buttons
    // keep theirs.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(frame2_)}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        w->setPalette(pal);
    }
}

// This native id is what QtSkin::applyWindow turns back into the widget with QWidget::find.
std::uintptr_t MainWindow::windowHandle() { return static_cast<std::uintptr_t>(winId()); }

void MainWindow::addListColumn(const std::string& header) { model_->addColumn(QString::fromStdString(header)); }

void MainWindow::setListColumnWidth(int twips) { list_->setColumnWidth(0, twipsToPixels(twips, dpi_)); }

void MainWindow::setText1(const std::string& text) { text1_->setText(QString::fromStdString(text)); }

// Moves over Frame2 count as background only where no child sits under the pointer, and moves over
// a button go to Button_MouseMove. The event always continues to the base filter, so the frame and
// buttons still receive it.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (watched == frame2_) {
            if (!frame2_->childAt(move->position().toPoint())) guarded([&] { form_.Background_MouseMove(); });
        }
        else if (qobject_cast<QPushButton*>(watched))
            guarded([&] { form_.Button_MouseMove(); });
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    // Moves that a child left unhandled arrive here too; only the bare
    // background counts as the window's own.
    if (!childAt(event->position().toPoint())) guarded([&] { form_.Background_MouseMove(); });
    QWidget::mouseMoveEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the program at once, also inside a running handler: every
    // later pass of its wait loop throws ProgramEnding.
    ui_.endProgram();
    // onClose, which main uses to end the engines, runs after endProgram and before the event loop
    // is told to quit.
    if (onClose) onClose();
    event->accept();
    QCoreApplication::quit();
}

} // namespace vz::gui
