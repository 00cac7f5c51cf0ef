// The program: makes the GL format the default before the application
// object exists, builds the main window with the command-line files and runs
// the message loop.
//
// --nosplash or QV_NO_SPLASH=1 leaves the splash screen out (tests, scripted
// starts); --list-modules prints the names of the modules the window made
// and ends (the tests ask the built program which modules it has); every
// other argument is a file to import. A start the user ends at a start-up
// warning ends the program without a window.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/containers/Unit_CrashLogger.h"

#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "project/Unit_IPhoneHandler.h"
#include "project/Unit_Iphone_MeshCache.h"
#include "modules/system/qt/Unit_QuarVixForm.h"
#include "project/Unit_HTTPClient.h"
#include "project/qt/Unit_ProgramModules.h"
#include "render/qt/Unit_OGLscreenWidget.h"

int main(int argc, char** argv)
{
    // libcurl's global state, before any thread can start a transfer.
    HTTPGlobalInit();
    InstallOGLscreenSurfaceFormat();
    QApplication App(argc, argv);

    RegisterProgramModules();

    // The companion link and the parts it receives live for the whole run;
    // the link itself starts only when the user has switched it on. Both
    // outlive the window, whose companion module stops the link.
    auto IphoneCache = std::make_unique<TIphoneMeshCache>();
    SetIphoneMeshCache(IphoneCache.get());
    auto IphoneHandler = std::make_unique<TIPhoneHandler>(*IphoneCache);
    SetIPhoneHandler(IphoneHandler.get());
    struct TIphoneLinkShutdown {
        std::unique_ptr<TIPhoneHandler>& Handler;
        std::unique_ptr<TIphoneMeshCache>& Cache;
        ~TIphoneLinkShutdown()
        {
            SetIPhoneHandler(nullptr);
            Handler.reset();
            SetIphoneMeshCache(nullptr);
            Cache.reset();
        }
    } IphoneShutdown{IphoneHandler, IphoneCache};

    TQuarVixFormOptions Options;
    InstallProgramHooks(Options);
    bool ListModules = false;
    const char* NoSplash = std::getenv("QV_NO_SPLASH");
    if (NoSplash && *NoSplash && std::strcmp(NoSplash, "0") != 0)
        Options.ShowSplash = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--nosplash") == 0)
            Options.ShowSplash = false;
        else if (std::strcmp(argv[i], "--list-modules") == 0) {
            ListModules = true;
            Options.ShowSplash = false;
        }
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
    if (ListModules) {
        TQuarVixModuleHandler* H = Form->GetModuleHandler();
        for (int32_t i = 0; i < H->GetModuleCount(); ++i)
            std::printf("%s\n", H->GetModule(i)->ModuleName.c_str());
        Form.reset();
        return 0;
    }
    Form->show();
    const int Result = App.exec();
    Form.reset();
    return Result;
}
