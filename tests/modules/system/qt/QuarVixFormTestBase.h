#pragma once
// The fixture of the main-window tests: GL (or the test is skipped/failed,
// see SystemGLTestApp.h), a home folder and machine registry of its own so
// the user's settings are never read or written, a crash logger with an
// empty warning list, and a started window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/services/Unit_XMLRegistry.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "modules/system/qt/Unit_QuarVixForm.h"
#include "tests/modules/system/qt/SystemGLTestApp.h"

class TQuarVixFormTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        QV_REQUIRE_SYSTEM_GL();
        std::string Templ = (std::filesystem::temp_directory_path() / "qvformXXXXXX").string();
        ASSERT_NE(::mkdtemp(Templ.data()), nullptr);
        Home = Templ;
        const char* Old = std::getenv("HOME");
        OldHome = Old ? Old : "";
        ::setenv("HOME", Home.c_str(), 1);
        SetMachineRegistryFileName(Home + "/machine/reg.xml");
        if (!GlobalCrashLogger())
            SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
        GlobalCrashLogger()->ClearWarnings();
    }
    void TearDown() override
    {
        if (Home.empty())
            return;
        SetMachineRegistryFileName("");
        ::setenv("HOME", OldHome.c_str(), 1);
        std::error_code E;
        std::filesystem::remove_all(Home, E);
    }
    // Shows the window and waits for its first painted frame (software GL
    // under a loaded display can take a while).
    std::unique_ptr<TQuarVixForm> Start(TQuarVixFormOptions O = {})
    {
        O.ShowSplash = false;
        auto F = std::make_unique<TQuarVixForm>(O);
        F->show();
        ProcessEventsUntil([&] { return F->GetFirstPaintTime() != 0; });
        return F;
    }
    static bool HasWarning(const std::string& Part)
    {
        for (int32_t i = 0; i < GlobalCrashLogger()->GetWarningCount(); ++i)
            if (GlobalCrashLogger()->GetWarning(i)->Text.find(Part) != std::string::npos)
                return true;
        return false;
    }

    std::string Home, OldHome;
};
