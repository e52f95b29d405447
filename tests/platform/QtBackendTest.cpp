// The Qt back-ends: boxes, dialogs' selection text, pointers from the
// shipped files, the shell, the desktop folder, the list adapter and the
// progress bar as screen readers see it.
#include <QAccessible>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringListModel>
#include <gtest/gtest.h>

#include "platform/Failure.h"
#include "platform/qt/CursorFile.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtShell.h"
#include "platform/qt/QtUi.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempDir.h"

using namespace vz;
using namespace vz::platform::qt;

// The box must stay open after Escape and after a close request. Only the No button answers, and
// the title is the one set on QtUi.
TEST(QtMessageBox, QuestionIgnoresEscapeAndCloseAndCarriesTheTitle) {
    vz::testing::qtApp();
    QtUi ui;
    ui.setApplicationTitle("Vellumizer");
    QString title;
    bool stillOpen = false;
    // The callback is registered before messageBox, because that call returns only after a button
    // is clicked.
    vz::testing::whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_TRUE(box);
        title = box->windowTitle();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &esc);
        box->close();
        // Read before clicking No, so it reflects the box's state after Escape and close alone.
        stillOpen = box->isVisible();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(ui.messageBox("Go on?", platform::style::YesNo), platform::Button::No);
    EXPECT_TRUE(stillOpen) << "neither Escape nor the close button answers";
    EXPECT_EQ(title, "Vellumizer");

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    vz::testing::whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        icon = box->icon();
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // A passed caption replaces the application title, and Exclamation shows the warning icon.
    // Both \r\n and a lone \r become one \n, so "\r\r" gives a blank line.
    EXPECT_EQ(ui.messageBox("Broke\r\nin X at line 100\r\rPlease", platform::style::Exclamation,
                            std::string("Application Error")),
              platform::Button::Ok);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(title, "Application Error");
    EXPECT_EQ(text, "Broke\nin X at line 100\n\nPlease");
}

// After endProgram both loop calls throw ProgramEnding, so a caller's message loop stops on its
// next call.
TEST(QtUiLoop, EndsOnceTheWindowIsClosed) {
    vz::testing::qtApp();
    QtUi ui;
    EXPECT_NO_THROW(ui.processPendingMessages());
    EXPECT_NO_THROW(ui.waitForMessages(std::chrono::milliseconds(1)));
    ui.endProgram();
    EXPECT_THROW(ui.processPendingMessages(), platform::ProgramEnding);
    EXPECT_THROW(ui.waitForMessages(std::chrono::milliseconds(1)), platform::ProgramEnding);
}

TEST(QtUiPointer, ValuesBecomeCursorsOfTheMainWindow) {
    vz::testing::qtApp();
    QtUi ui;
    QWidget window;
    ui.setMainWindow(&window);
    // Pointer values become cursor shapes on the main window. 99 shows a pointing hand until a
    // custom image is set, after which the same value shows that bitmap.
    ui.setMousePointer(11);
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    ui.setMousePointer(99);
    EXPECT_EQ(window.cursor().shape(), Qt::PointingHandCursor) << "custom without an image";
    const auto hand = loadCursorFile(QStringLiteral(VZ_SOURCE_DIR "/resources/HAND-M.CUR"));
    ASSERT_TRUE(hand);
    ui.setCustomPointer(*hand);
    EXPECT_EQ(window.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(window.cursor().hotSpot(), QPoint(5, 0)) << "the fingertip, read from the file";
    ui.setMousePointer(0);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

TEST(PointerFiles, ShippedFilesAreRealCursorAndIcon) {
    vz::testing::qtApp();
    const std::string cur = vz::testing::readFile(VZ_SOURCE_DIR "/resources/HAND-M.CUR");
    ASSERT_GE(cur.size(), 22u);
    EXPECT_EQ(cur.substr(0, 4), std::string("\0\0\2\0", 4)) << "type 2: a cursor";
    const std::string ico = vz::testing::readFile(VZ_SOURCE_DIR "/resources/drag.ico");
    EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4)) << "type 1: an icon";
    const auto drag = loadCursorFile(QStringLiteral(VZ_SOURCE_DIR "/resources/drag.ico"));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->pixmap().size(), QSize(32, 32));
    // A path that does not exist yields an empty result rather than an exception.
    EXPECT_FALSE(loadCursorFile(QStringLiteral(VZ_SOURCE_DIR "/resources/x/o.cjs")));
}

// A single path comes back unchanged. Several paths become their common folder followed by each
// remaining relative path, joined by zero bytes, so names from sibling folders keep their
// subfolder.
TEST(OpenDialog, SelectionText) {
    EXPECT_EQ(selectionText({}, 30000), "");
    EXPECT_EQ(selectionText({"/d/One.vsd"}, 30000), "/d/One.vsd");
    EXPECT_EQ(selectionText({"/d/a.vsd", "/d/b.VSDX"}, 30000), std::string("/d\0a.vsd\0b.VSDX", 15));
    EXPECT_EQ(selectionText({"/d/x/a.vsd", "/d/xy/b.vsd"}, 30000), std::string("/d\0x/a.vsd\0xy/b.vsd", 19))
        << "typed names from different folders keep their own";
    QStringList many;
    // Here the joined text is "/d" plus 3000 names of 16 characters, each with a separator: 2 +
    // 3000 * 17 = 51002 characters, well over 30000.
    for (int i = 0; i < 3000; ++i) many << QStringLiteral("/d/drawing-%1.vsd").arg(i, 4, 10, QLatin1Char('0'));
    try {
        selectionText(many, 30000);
        FAIL() << "a selection over 30000 characters must fail";
    } catch (const Failure& f) {
        EXPECT_EQ(f.code(), 20476);
    }
    // Only the part before "|" is kept, and QFileDialog reads the parenthesised pattern in it for
    // matching.
    EXPECT_EQ(nameFilters("Visio Files (*.vs*)|*.vs*"), QStringList{"Visio Files (*.vs*)"});
}

TEST(OpenDialog, PicksSeveralFilesWithTheCaseBlindFilter) {
    vz::testing::qtApp();
    vz::testing::TempDir dir;
    dir.write("Upper.VSD");
    dir.write("lower.vsdx");
    dir.write("notes.txt");
    QtUi ui;
    QtDialogs dialogs(ui);
    QStringList filters;
    QString title;
    // onShow receives the dialog before it runs. That lets the test point it at the temporary
    // folder and read back the filters and title it was given.
    dialogs.onShow = [&](QFileDialog& d) {
        d.setDirectory(QString::fromStdString(dir.path()));
        filters = d.nameFilters();
        title = d.windowTitle();
    };
    vz::testing::whenModal([](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(edit);
        // Two quoted names typed into the file name field select both files, though their
        // extensions differ in case from the filter.
        edit->setText(QStringLiteral("\"Upper.VSD\" \"lower.vsdx\""));
        QMetaObject::invokeMethod(w, "accept");
    });
    platform::OpenFileRequest request;
    request.flags = 2621953;
    request.title = "Add File(s) - Use Ctrl & Shift to select multiple files";
    request.filter = "Visio Files (*.vs*)|*.vs*";
    const std::string text = dialogs.showOpen(request);
    // The result is the folder followed by each name, each preceded by a zero byte: the form that
    // selectionText produces.
    EXPECT_EQ(text, dir.path() + std::string("\0Upper.VSD\0lower.vsdx", 21));
    EXPECT_EQ(filters, QStringList{"Visio Files (*.vs*)"});
    EXPECT_EQ(title.toStdString(), request.title);
}

// The text is full of shell metacharacters. It must reach xdg-open as one unchanged argument, with
// no shell to interpret it.
TEST(Shell, OpensWithAnArgumentVectorNeverAShell) {
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    QtShell shell([&](const std::string& program, const std::vector<std::string>& args) {
        started.push_back({program, args});
        return true;
    });
    const std::string odd = "https://example.org/?a=1&b=$(touch /tmp/x)\"; rm -rf ~";
    EXPECT_TRUE(shell.open(odd));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "xdg-open");
    EXPECT_EQ(started[0].second, std::vector<std::string>{odd});
}

// Each case sets HOME and XDG_CONFIG_HOME inside a fresh temporary folder. A missing file or a
// missing entry falls back to ~/Desktop. An entry that is relative or names an absent folder gives
// an empty answer instead.
TEST(DesktopFolder, AsTheDesktopEnvironmentNamesItWhenItExists) {
    struct Case {
        const char* name;
        const char* userDirs;              // content of user-dirs.dirs; nullptr: no such file
        std::vector<std::string> folders;  // made below the temporary folder
        std::string desktop;               // below the temporary folder; "" for none
    };
    // "@" in userDirs stands for the temporary folder.
    const Case cases[] = {
        {"no user-dirs file: ~/Desktop", nullptr, {"home/Desktop"}, "home/Desktop"},
        {"no user-dirs file and no ~/Desktop", nullptr, {}, ""},
        {"home relative", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", {"home/Desktop"}, "home/Desktop"},
        {"translated name",
         "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         {"home/Desktop", "home/Schreibtisch"}, "home/Schreibtisch"},
        {"absolute", "XDG_DESKTOP_DIR=\"@/desk/\"\n", {"desk"}, "desk"},
        {"missing entry: ~/Desktop", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", {"home/Desktop"}, "home/Desktop"},
        {"relative is invalid", "XDG_DESKTOP_DIR=\"Desktop\"\n", {"home/Desktop"}, ""},
        {"named folder gone", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n", {"home/Desktop"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vz::testing::TempDir dir;
        vz::testing::ScopedEnv home("HOME", dir.mkdir("home"));
        vz::testing::ScopedEnv config("XDG_CONFIG_HOME", dir.mkdir("config"));
        for (const auto& f : c.folders) dir.mkdir(f);
        if (c.userDirs) {
            std::string content = c.userDirs;
            // Only the first "@" is replaced, and each case holds at most one.
            if (const auto at = content.find('@'); at != std::string::npos) content.replace(at, 1, dir.path());
            dir.write("config/user-dirs.dirs", content);
        }
        // An empty expected desktop means the result must be an empty string, not a path.
        EXPECT_EQ(QtShell().desktopFolder(), c.desktop.empty() ? "" : dir / c.desktop);
    }
}

// hitTest numbers rows from 1, with 0 for a point below every row. ensureVisible takes the same
// 1-based number, so 150 brings model row 149 into view.
TEST(ListAdapter, HitTestScrollPointerAndProgress) {
    vz::testing::qtApp();
    QTreeView view;
    QStringListModel model;
    QStringList rows;
    for (int i = 0; i < 200; ++i) rows << QStringLiteral("row %1").arg(i + 1);
    model.setStringList(rows);
    view.setModel(&model);
    view.resize(300, 120);
    view.show();
    QtListViewControl control(view);
    const QRect first = view.visualRect(model.index(0, 0));
    EXPECT_EQ(control.hitTest(first.center().x(), first.center().y()), 1);
    EXPECT_EQ(control.hitTest(5, 5000), 0);
    control.ensureVisible(150);
    EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(model.index(149, 0))));
    control.setPointer(1);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
    try {
        control.setCustomPointerIcon("/nonexistent/drag.ico");
        FAIL();
    } catch (const Failure& f) {
        // A missing icon file fails with FileNotFound at once, not later when the pointer is set.
        EXPECT_EQ(f.code(), codes::FileNotFound);
    }
    control.setCustomPointerIcon(VZ_SOURCE_DIR "/resources/drag.ico");
    control.setPointer(99);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::BitmapCursor);

    QProgressBar bar;
    bar.setTextVisible(true);
    QtProgressBar progress(bar);
    // The bar holds whole numbers, so 33.4 shows as 33.
    progress.setValue(33.4);
    progress.setText("Processing: 100% plan.vsd");
    EXPECT_EQ(bar.value(), 33);
    EXPECT_EQ(bar.text(), "Processing: 100% plan.vsd");
    // QProgressBar's text format would expand %p and %v, but the caption must show them literally.
    // Any U+2060 word joiners are removed before comparing.
    progress.setText("Processing: 5%p%v.vsd");
    EXPECT_EQ(bar.text().remove(QChar(0x2060)), "Processing: 5%p%v.vsd") << "no placeholder filled in";
}

// Without a screen reader (offscreen) Qt passes no change on, so the test
// reads the name an assistive technology would be given after each caption.
TEST(ProgressAdapter, ScreenReadersGetTheCaptionAsTheBarsName) {
    vz::testing::qtApp();
    QProgressBar bar;
    bar.setAccessibleName(QStringLiteral("Progress Bar"));
    QtProgressBar progress(bar);
    QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_TRUE(seen);
    // The accessible name must equal each caption exactly, without word joiners. The last caption
    // is the bar's original accessible name.
    for (const char* caption : {"Processing: plan.vsd", "Processing: 5%p%v.vsd", "Progress Bar"}) {
        progress.setText(caption);
        EXPECT_EQ(seen->text(QAccessible::Name).toStdString(), caption) << "the caption's own words, no joiner";
    }
}
