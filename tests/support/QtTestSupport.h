#pragma once
// One QApplication for the Qt tests of a binary (offscreen under ctest).
#include <QApplication>
#include <QTimer>
#include <functional>

namespace vz::testing {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "vz-qt-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Answers the next modal widget with the action, polling every 10 ms; gives
// up after two seconds.
inline void whenModal(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    auto started = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, started, action] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(w);
        } else if (++*started > 200) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

} // namespace vz::testing
