#pragma once
// The application object for the tests of this executable that need GL (the
// 3D view, the main window): the offscreen platform has none, so these ask
// for xcb even when the environment chose offscreen for the widget tests, on
// the display there is or on a private Xvfb. It only works when such a test
// is the first of its process to make the application object (each test runs
// in its own process under ctest; by hand, run them with a filter). The
// session bus is left out: the platform's theme would otherwise keep a
// connection the leak checker sees.

#include <QApplication>
#include <QGuiApplication>

#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <functional>

#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/modules/system/qt/SystemQtTestApp.h"
#include "tests/render/qt/GLTestDisplay.h"

inline bool EnsureSystemGLApplication()
{
    if (!QApplication::instance()) {
        gltest::XvfbServer();
        const char* Display = std::getenv("DISPLAY");
        if (Display != nullptr && *Display != '\0')
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        InstallOGLscreenSurfaceFormat();
    }
    TestApplication();
    return QGuiApplication::platformName() == "xcb";
}

// In a test body or SetUp: goes on only with GL. Without it the test is
// skipped when run by hand (another test of the process made the offscreen
// application first) and fails when QV_REQUIRE_GL is set, as the test
// command sets it, so a lost display cannot pass unnoticed.
#define QV_REQUIRE_SYSTEM_GL()                                                                      \
    do {                                                                                            \
        if (!EnsureSystemGLApplication()) {                                                         \
            if (std::getenv("QV_REQUIRE_GL") != nullptr)                                            \
                FAIL() << "no GL context: the xcb platform could not be opened";                    \
            GTEST_SKIP() << "needs GL: run this test alone (or with a filter) so it makes the xcb " \
                            "application first";                                                    \
        }                                                                                           \
    } while (false)

// Runs the event loop until Done answers true or Ms milliseconds have
// passed (software GL on a loaded machine can take seconds for a frame);
// answers Done's last word. Counting loop turns instead would give up early
// when the queue happens to be empty.
inline bool ProcessEventsUntil(const std::function<bool()>& Done, int Ms = 20000)
{
    QElapsedTimer Clock;
    Clock.start();
    while (!Done()) {
        if (Clock.elapsed() > Ms)
            return Done();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
