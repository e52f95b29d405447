// The main window on Qt, offscreen: layout in twips, texts, tab order, the
// output folder box, drops, pointer feedback and closing mid-handler.
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/Wiring.h"
#include "app/gui/MainWindow.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/qt/QtShell.h"
#include "tests/app/AppDoubles.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempDir.h"

using namespace vz;

namespace {

// Builds a real Qt window over a FormRig. Members are built in order, so the QApplication exists
// before any widget and the form exists before the window that uses it. The window gets its own
// QtUi while the form keeps the fake UI, so pointer values set by the form are read from
// r.ui.pointer.
struct WindowRig {
    QApplication& app = vz::testing::qtApp();  // before any widget
    apptest::FormRig r;
    platform::qt::QtUi qtUi;
    gui::MainWindow window{r.form, r.list, qtUi};

    template <class W = QWidget>
    W* control(const char* name) {
        // Looks the control up by object name; a missing one fails the test but still returns
        // null, so callers that need it assert before use.
        W* w = window.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

// Sends a move with no button held straight to the widget at local point (3, 3), without moving
// the real pointer.
void moveOver(QWidget* w) {
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

} // namespace

TEST(MainWindow, ControlsSitAtTheirTwipsPositions) {
    WindowRig g;
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96.0) << "offscreen runs at 96 dpi";
    EXPECT_EQ(g.window.size(), QSize(536, 414)) << "8040 x 6210 twips";
    EXPECT_EQ(g.window.minimumSize(), g.window.maximumSize()) << "fixed size";
    struct Row {
        const char* name;
        int left, top, width, height;
    };
    // In twips; Text1 and PushButton7 relative to Frame2.
    const Row rows[] = {
        {"PushButton3", 120, 120, 7800, 405}, {"ListView1", 120, 630, 7800, 2535},
        {"PushButton1", 120, 3250, 3840, 405}, {"PushButton4", 4080, 3250, 3840, 405},
        {"PushButton5", 120, 3760, 3840, 405}, {"PushButton6", 4080, 3760, 3840, 405},
        {"Frame2", 120, 4230, 7800, 825},      {"Text1", 225, 300, 6540, 345},
        {"PushButton7", 6840, 300, 720, 345},  {"PushButton2", 120, 5170, 7800, 405},
        {"ProgressBar1", 120, 5690, 7800, 405},
    };
    // At 96 dpi one pixel is 15 twips, rounded to nearest: PushButton3's left of 120 twips is 8
    // pixels and its width of 7800 is 520.
    const auto px = [](int twips) { return static_cast<int>(std::lround(twips / 15.0)); };
    for (const auto& r : rows) {
        QWidget* w = g.control(r.name);
        ASSERT_TRUE(w);
        // The right and bottom edges are converted on their own and QRect's corner is inclusive,
        // hence the minus one: ListView1 spans 630 to 3165 twips, which is pixels 42 to 211, so
        // its bottom is 210.
        const QRect expected(QPoint(px(r.left), px(r.top)),
                             QPoint(px(r.left + r.width) - 1, px(r.top + r.height) - 1));
        EXPECT_EQ(w->geometry(), expected) << r.name;
    }
    // Text1 and PushButton7 must be children of Frame2, since their rows are given relative to it.
    EXPECT_EQ(g.control("Text1")->parentWidget(), g.control("Frame2"));
    EXPECT_EQ(g.control("PushButton7")->parentWidget(), g.control("Frame2"));
    EXPECT_EQ(g.control("PushButton3")->geometry(), QRect(8, 8, 520, 27));
}

TEST(MainWindow, CaptionsFontsAndNames) {
    WindowRig g;
    const std::pair<const char*, const char*> buttons[] = {
        {"PushButton1", "Add Visio File(s)"}, {"PushButton2", "Start Exporting To PDF"},
        {"PushButton3", "Help"},              {"PushButton4", "Add All Visio Files In Folder"},
        {"PushButton5", "Clear List"},        {"PushButton6", "Load Sample/Example Files"},
        {"PushButton7", "..."},
    };
    for (const auto& [name, caption] : buttons) {
        auto* b = g.control<QPushButton>(name);
        EXPECT_EQ(b->text(), caption);
        EXPECT_EQ(b->font().family(), "Arial");
        EXPECT_TRUE(b->font().bold());
        EXPECT_DOUBLE_EQ(b->font().pointSizeF(), 11.25);
        // The accessible name must match the caption exactly.
        EXPECT_EQ(b->accessibleName(), caption);
    }
    EXPECT_EQ(g.control<QGroupBox>("Frame2")->title(), "Save Results To This Folder");
    EXPECT_EQ(g.control<QLineEdit>("Text1")->text(), "");
    EXPECT_EQ(g.control<QProgressBar>("ProgressBar1")->text(), "Progress Bar");
    // Controls without a caption must still carry some accessible name.
    for (const char* name : {"ListView1", "Text1", "Frame2", "ProgressBar1"})
        EXPECT_FALSE(g.control(name)->accessibleName().isEmpty()) << name;
    EXPECT_EQ(g.window.font().family(), "Arial");
    EXPECT_DOUBLE_EQ(g.window.font().pointSizeF(), 9.0);
    EXPECT_TRUE(g.window.font().bold());
    EXPECT_EQ(g.window.palette().color(QPalette::Window), QColor(Qt::white)) << "design background";
    EXPECT_EQ(g.control("Frame2")->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST(MainWindow, StartUpFillsCaptionColumnAndOutputFolder) {
    WindowRig g;
    g.r.shell.desktop = "/home/ann/Desktop";
    EXPECT_TRUE(g.r.form.Form_Load());
    EXPECT_EQ(g.window.windowTitle(), "Vellumizer");
    EXPECT_FALSE(g.window.windowIcon().isNull());
    auto* list = g.control<QTreeView>("ListView1");
    EXPECT_EQ(list->model()->columnCount(), 1);
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), " Visio File(s)");
    EXPECT_FALSE(list->isHeaderHidden());
    // 7000 twips over 15 is 466.67, rounded to 467 pixels.
    EXPECT_EQ(list->columnWidth(0), 467) << "7000 twips";
    EXPECT_FALSE(list->header()->stretchLastSection());
    EXPECT_EQ(list->toolTip(),
              "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
              "window to reveal full names.");
    EXPECT_EQ(g.control<QLineEdit>("Text1")->text(), "/home/ann/Desktop/");
    // Setting Text1 at start-up raises a change, so the last settings write is Location with the
    // separator appended.
    EXPECT_EQ(g.r.settings.writes.back(), (std::pair<std::string, std::string>{"Location", "/home/ann/Desktop/"}));
    EXPECT_EQ(g.qtUi.applicationTitle(), "Vellumizer");
}

TEST(MainWindow, OutputFolderDefaultsToTheDesktopFolderOfTheUser) {
    // A home with Desktop/ and no user-dirs.dirs: the XDG convention says ~/Desktop.
    vz::testing::TempDir tmp;
    vz::testing::ScopedEnv home("HOME", tmp.mkdir("home"));
    vz::testing::ScopedEnv config("XDG_CONFIG_HOME", tmp.mkdir("config"));
    tmp.mkdir("home/Desktop");
    apptest::FormRig r;
    // The real Qt shell replaces the fake, so the desktop folder comes from the environment set
    // above.
    platform::qt::QtShell desktop;
    platform::Platform p{r.ui, r.clock, r.random, r.settings, r.fs, desktop, r.printers, r.keys,
                         r.automation, r.dialogs};
    // Built without a skin and with an empty home page.
    app::Form1 form{p, r.list, r.reporter, "/opt/vz", ""};
    EXPECT_EQ(form.DefaultOutputFolder(), tmp / "home/Desktop/");
}

TEST(MainWindow, TabOrderStartsAtTheList) {
    WindowRig g;
    std::vector<QString> order;
    QWidget* w = g.control("ListView1");
    // Walks the focus chain from the list, keeping named, tab-focusable widgets inside the window
    // and skipping Qt's internal "qt_" children; the guard of 40 steps ends the walk if the chain
    // cycles before nine are found.
    for (int guard = 0; guard < 40 && order.size() < 9; ++guard, w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && g.window.isAncestorOf(w) &&
            !w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
            order.push_back(w->objectName());
    EXPECT_EQ(order, (std::vector<QString>{"ListView1", "Text1", "PushButton7", "PushButton3", "PushButton1",
                                           "PushButton4", "PushButton2", "PushButton5", "PushButton6"}));
    // The list also holds the focus at first.
    EXPECT_EQ(g.window.focusWidget(), g.control("ListView1"));
}

TEST(MainWindow, TypingInText1WritesLocationOncePerChange) {
    WindowRig g;
    auto* text1 = g.control<QLineEdit>("Text1");
    // Three key clicks give three different texts, each written once.
    QTest::keyClicks(text1, "E:/");
    text1->setText("E:/");  // no change, no write
    EXPECT_EQ(g.r.settings.writes,
              (std::vector<std::pair<std::string, std::string>>{{"Location", "E"}, {"Location", "E:"}, {"Location", "E:/"}}));
    EXPECT_EQ(g.r.form.text1(), "E:/");
}

TEST(MainWindow, DropsHandFilesAndFoldersOverInOrderAndRefusesText) {
    WindowRig g;
    vz::testing::TempDir dir;
    const std::string a = dir.write("a drawing.vsd"), b = dir.mkdir("Folder B"), c = dir.write("Ünïcode.VSDX");
    std::vector<std::string> dropped;
    std::vector<bool> overs;
    // Records whether the payload holds files and returns 0 for anything else, which refuses the
    // drag.
    g.r.form.handlers.ListView1_OLEDragOver = [&](bool files, int effect) {
        overs.push_back(files);
        return files ? effect : 0;
    };
    // Receives the dropped paths in the order of the URLs, with the folder as a plain path.
    g.r.form.handlers.ListView1_OLEDragDrop = [&](const std::vector<std::string>& p) { dropped = p; };
    QWidget* viewport = g.control<QTreeView>("ListView1")->viewport();

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b)),
                   QUrl::fromLocalFile(QString::fromStdString(c))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Lets posted events run before the dropped paths are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped, (std::vector<std::string>{a, b, c}));

    QMimeData text;
    text.setText("just some text");
    QDragEnterEvent textEnter(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted()) << "no-drop pointer over the list";
    // Each enter asks the handler once; the drop itself adds no third call.
    EXPECT_EQ(overs, (std::vector<bool>{true, false}));
}

TEST(MainWindow, PointerFeedbackFromMouseMoves) {
    WindowRig g;
    struct Row {
        const char* over;
        int before, after;
    };
    // Over buttons, 0 becomes 99; over Frame2 or the window itself, 99 becomes 0; and 11 stays.
    const Row rows[] = {{"PushButton1", 0, 99}, {"PushButton7", 0, 99},  {"PushButton3", 11, 11},
                        {"Frame2", 99, 0},      {"Frame2", 11, 11},      {"Form1", 99, 0},
                        {"Form1", 11, 11}};
    for (const auto& row : rows) {
        g.r.ui.pointer = row.before;
        // "Form1" stands for the window, which has no child of that name to find.
        QWidget* w = std::string(row.over) == "Form1" ? static_cast<QWidget*>(&g.window) : g.control(row.over);
        moveOver(w);
        EXPECT_EQ(g.r.ui.pointer, row.after) << row.over << " from " << row.before;
    }
}

TEST(MainWindow, ListModelShowsTheFileListAndStaysQuickWithManyEntries) {
    WindowRig g;
    g.r.form.Form_Load();
    auto* model = g.window.model();
    for (int i = 1; i <= 100000; ++i) g.r.list.add("/d/" + std::to_string(i) + ".vsd");
    // The model picks up file list changes on flush, so counts are read only after it.
    model->flush();
    EXPECT_EQ(model->rowCount(), 100000);
    // File list indices are 1-based and model rows 0-based: removing entry 2 shifts "/d/3.vsd"
    // into row 1, and the late entry takes the last row, so the count stays 100000.
    g.r.list.remove(2);
    g.r.list.add("/d/late.vsd");
    g.r.list.setText(1, "/d/first.vsd");
    model->flush();
    ASSERT_EQ(model->rowCount(), 100000);
    EXPECT_EQ(model->index(0, 0).data().toString(), "/d/first.vsd");
    EXPECT_EQ(model->index(1, 0).data().toString(), "/d/3.vsd");
    EXPECT_EQ(model->index(99999, 0).data().toString(), "/d/late.vsd");
    // Entry 5 is row 4 in the view.
    g.r.list.select(5);
    auto* view = g.control<QTreeView>("ListView1");
    EXPECT_EQ(view->currentIndex().row(), 4);
    g.r.list.remove(5);
    EXPECT_EQ(g.r.list.selectedIndex(), 0) << "the view's move to a neighbour selects nothing";
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    view->setCurrentIndex(model->index(2, 0));  // a click or an arrow key
    // Row 2 in the view is entry 3 in the list.
    EXPECT_EQ(g.r.list.selectedIndex(), 3);
    g.r.list.clear();
    // Clearing the list empties the model without a flush.
    EXPECT_EQ(model->rowCount(), 0);
}

TEST(MainWindow, ClosingEndsAHandlerWaitingInItsLoop) {
    WindowRig g;
    int terminated = 0;
    bool loopEnded = false;
    g.window.onClose = [&] { ++terminated; };
    // The handler loops until waitForMessages throws; it notes that the loop ended and rethrows,
    // and the test expects click() to return normally after that.
    g.r.form.handlers.PushButton2_Click = [&] {
        // A wait of the export's kind: only the close can end it.
        try {
            for (;;) g.qtUi.waitForMessages(std::chrono::milliseconds(10));
        } catch (...) {
            loopEnded = true;
            throw;
        }
    };
    g.window.show();
    // Closes the window from a timer 50 ms after the click starts the loop, since the click does
    // not return until the handler ends.
    QTimer::singleShot(50, &g.window, [&] { g.window.close(); });
    g.control<QPushButton>("PushButton2")->click();
    EXPECT_TRUE(loopEnded);
    EXPECT_EQ(terminated, 1);
    // Once closing has begun, the UI stays in its ending state and further message processing
    // throws ProgramEnding.
    EXPECT_TRUE(g.qtUi.ending());
    EXPECT_THROW(g.qtUi.processPendingMessages(), platform::ProgramEnding);
}

// The window bound to the real file list and export handlers.
struct WiredRig : WindowRig {
    platform::posix::PosixFileSystem posixFs;
    platform::Platform p2{r.ui, r.clock, r.random, r.settings, posixFs, r.shell, r.printers, r.keys,
                          r.automation, r.dialogs};
    platform::qt::QtCursor cursor;
    app::Wiring wiring{p2, r.form, r.list, r.reporter, window.progressBarControl(), window.listViewControl(), cursor};
};

TEST(WiredWindow, StartUpWithoutTheDrawingEngineEndsOnItsMessage) {
    WiredRig g;
    // The automation fake cannot create objects, so the wired drawing engine check fails and
    // Form_Load returns false.
    EXPECT_FALSE(g.r.form.Form_Load()) << "the window never shows";
    ASSERT_FALSE(g.r.journal.empty());
    EXPECT_EQ(g.r.journal.back(),
              "message Visio is not installed on this computer. You need to have it installed to use this "
              "software without error.");
    // Location holds the fake shell's desktop folder with a separator.
    EXPECT_EQ(g.r.setting("Location"), "/home/ann/Desktop/") << "read and stored again by then";
    EXPECT_FALSE(g.window.isVisible());
}

TEST(WiredWindow, DroppedFilesAndFoldersArriveInTheDragSourcesOrder) {
    WiredRig g;
    vz::testing::TempDir dir;
    const std::string a = dir.write("first.vsd");
    dir.write("Folder/inner one.vdx");
    dir.write("Folder/Sub/deeper.vsdx");
    const std::string c = dir.write("last.VSD");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)),
                   QUrl::fromLocalFile(QString::fromStdString(dir / "Folder")),
                   QUrl::fromLocalFile(QString::fromStdString(c))});
    QWidget* viewport = g.control<QTreeView>("ListView1")->viewport();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QCoreApplication::processEvents();
    std::vector<std::string> listed;
    for (int i = 1; i <= g.r.list.count(); ++i) listed.push_back(g.r.list.text(i));
    // The folder is replaced in place by the files under it, nested ones included, between the two
    // files dropped around it.
    EXPECT_EQ(listed, (std::vector<std::string>{a, dir / "Folder/inner one.vdx", dir / "Folder/Sub/deeper.vsdx", c}));
}

TEST(WiredWindow, ListPointerIsTheArrowAfterTheButtonIsReleased) {
    WiredRig g;
    g.r.form.Form_Load();
    g.r.list.add("/d/K.vsd");
    g.r.list.add("/d/L.vsd");
    g.window.model()->flush();
    auto* list = g.control<QTreeView>("ListView1");
    g.window.show();
    const QPoint onK = list->visualRect(g.window.model()->index(0, 0)).center();
    // A press on the first row selects entry 1 and sets the list control's pointer to 99.
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, onK);
    EXPECT_EQ(g.r.list.selectedIndex(), 1);
    EXPECT_EQ(g.window.listViewControl().pointer(), 99) << "an item click shows the drag pointer";
    const QPoint onL = list->visualRect(g.window.model()->index(1, 0)).center();
    // A move with the left button held onto the second row drags K below L.
    QMouseEvent move(QEvent::MouseMove, QPointF(onL), list->viewport()->mapToGlobal(QPointF(onL)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    EXPECT_EQ(g.r.list.text(1), "/d/L.vsd") << "K moved down";
    EXPECT_EQ(g.r.list.text(2), "/d/K.vsd");
    // Releasing the button sets the list's pointer to 1 and its viewport cursor back to the arrow.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, onL);
    EXPECT_EQ(g.window.listViewControl().pointer(), 1);
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::ArrowCursor);
    g.r.ui.pointer = 11;
    QCoreApplication::sendEvent(list->viewport(), &move);
    EXPECT_EQ(g.r.ui.pointer, 11) << "a move over the list never overrides busy";
    g.window.close();
}

TEST(WiredWindow, DoubleClickAndDeleteRemoveTheEntryUnlessBusy) {
    WiredRig g;
    g.r.form.Form_Load();
    for (const char* p : {"/d/A.vsd", "/d/B.vsd", "/d/C.vsd", "/d/D.vsd"}) g.r.list.add(p);
    g.window.model()->flush();
    auto* list = g.control<QTreeView>("ListView1");
    g.window.show();
    const auto centre = [&](int row) { return list->visualRect(g.window.model()->index(row, 0)).center(); };

    // Row 1 of the view is entry 2, "/d/B.vsd"; a double-click removes it, so "/d/C.vsd" moves up
    // to entry 2.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre(1));
    ASSERT_EQ(g.r.list.count(), 3);
    EXPECT_EQ(g.r.list.text(2), "/d/C.vsd");

    g.r.list.select(1);
    g.r.ui.pointer = 11;  // a scan or an export is running
    // While the pointer is 11, Delete is ignored.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(g.r.list.count(), 3);
    g.r.ui.pointer = 0;
    // With the pointer back at 0, Delete removes the selected entry 1, "/d/A.vsd", leaving C
    // first.
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(g.r.list.count(), 2);
    EXPECT_EQ(g.r.list.text(1), "/d/C.vsd");
    g.window.close();
}
