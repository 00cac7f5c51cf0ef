// The program: makes the GL format the default before the application
// object exists, builds the main window with the command-line files and runs
// the message loop.
//
// --nosplash or QV_NO_SPLASH=1 leaves the splash screen out (tests, scripted
// starts); every other argument is a file to import. A start the user ends
// at a start-up warning ends the program without a window.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/containers/Unit_CrashLogger.h"

#include "modules/system/qt/Unit_QuarVixForm.h"
#include "render/qt/Unit_OGLscreenWidget.h"

int main(int argc, char** argv)
{
    InstallOGLscreenSurfaceFormat();
    QApplication App(argc, argv);

    TQuarVixFormOptions Options;
    const char* NoSplash = std::getenv("QV_NO_SPLASH");
    if (NoSplash && *NoSplash && std::strcmp(NoSplash, "0") != 0)
        Options.ShowSplash = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--nosplash") == 0)
            Options.ShowSplash = false;
        else
            Options.FileNames.emplace_back(argv[i]);
    }

    std::unique_ptr<TQuarVixForm> Form;
    try {
        Form = std::make_unique<TQuarVixForm>(Options);
    } catch (const EApplicationTerminateException& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
    Form->show();
    const int Result = App.exec();
    Form.reset();
    return Result;
}
