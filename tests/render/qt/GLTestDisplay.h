#pragma once
// What the GL tests (and the GL benchmark) need before a context can be
// made: an X display and an application object on the xcb platform (the
// offscreen platform may have no GL). When DISPLAY is unset, a private Xvfb
// is started (it picks a free display number itself and reports it through
// -displayfd) and ended when the process exits, so the tests also run
// outside xvfb-run. Mesa's software renderer draws on it.

#include <QApplication>
#include <QByteArray>
#include <QImage>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "render/qt/Unit_OGLscreenWidget.h"

extern char** environ;

namespace gltest {

class TXvfbServer {
public:
    // Starts Xvfb when DISPLAY is unset; Error tells why it could not.
    TXvfbServer()
    {
        const char* d = std::getenv("DISPLAY");
        if (d != nullptr && *d != '\0')
            return;
        int fds[2];
        if (pipe(fds) != 0) {
            Error = "pipe failed";
            return;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        char prog[] = "Xvfb";
        char a1[] = "-displayfd";
        char a3[] = "-screen";
        char a4[] = "0";
        char a5[] = "1280x1024x24";
        char a6[] = "-nolisten";
        char a7[] = "tcp";
        // The server ends by itself when its last client goes, so a test
        // that crashes leaves no server behind.
        char a8[] = "-terminate";
        std::string fdArg = fd;
        char* argv[] = {prog, a1, fdArg.data(), a3, a4, a5, a6, a7, a8, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&FPid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            FPid = -1;
            close(fds[0]);
            Error = "Xvfb could not be started";
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
            number.pop_back();
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            Error = "Xvfb reported no display";
            Stop();
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        Started = true;
    }
    ~TXvfbServer() { Stop(); }
    TXvfbServer(const TXvfbServer&) = delete;
    TXvfbServer& operator=(const TXvfbServer&) = delete;

    bool Started = false;
    std::string Error;

private:
    void Stop()
    {
        if (FPid <= 0)
            return;
        kill(FPid, SIGTERM);
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = -1;
    }

    pid_t FPid = -1;
};

inline TXvfbServer& XvfbServer()
{
    static TXvfbServer Server;
    return Server;
}

// The application object of the GL tests, on xcb with the GL screen's
// surface format as the default; nullptr when there is no display.
inline QApplication* GLApplication()
{
    static QApplication* App = []() -> QApplication* {
        XvfbServer();
        const char* d = std::getenv("DISPLAY");
        if (d == nullptr || *d == '\0')
            return nullptr;
        qputenv("QT_QPA_PLATFORM", "xcb");
        InstallOGLscreenSurfaceFormat();
        static int Argc = 1;
        static char Name[] = "qvgltest";
        static char* Argv[] = {Name, nullptr};
        return new QApplication(Argc, Argv);
    }();
    return App;
}

// Paints Screen once with Body as its render hook (the context current) and
// answers the frame as RGB32; Drawn tells whether Body ran to its end (a
// failed assertion inside it returns early).
inline QImage RenderAndGrab(TOGLscreenWidget& Screen, const std::function<void()>& Body, bool* Drawn = nullptr)
{
    bool Done = false;
    Screen.OnRender = [&](TOGLscreenWidget&) {
        Body();
        Done = true;
    };
    QImage Img = Screen.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    Screen.OnRender = nullptr;
    if (Drawn != nullptr)
        *Drawn = Done;
    return Img;
}

// Whether a pixel within one step of (X, Y) passes Test (lines of software
// GL may land one pixel off their ideal place).
inline bool NearPixel(const QImage& Img, int X, int Y, const std::function<bool(QRgb)>& Test)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = X + dx, y = Y + dy;
            if (x >= 0 && y >= 0 && x < Img.width() && y < Img.height() && Test(Img.pixel(x, y)))
                return true;
        }
    return false;
}

} // namespace gltest
