// The program's window with the crash-log setting switched on connects its
// crash logger to the collector at start-up, through the hook the program
// installs; with the setting off it attaches nothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/services/Unit_XMLRegistry.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "project/qt/Unit_ProgramModules.h"
#include "tests/modules/system/qt/QuarVixFormTestBase.h"
#include "tests/project/QGNTestCollector.h"

namespace {

class CrashLogStartupTest : public TQuarVixFormTestBase {
protected:
    void SetUp() override
    {
        TQuarVixFormTestBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterProgramModules();
        GlobalCrashLogger()->SetStream(nullptr);
    }
    void TearDown() override
    {
        if (GlobalCrashLogger())
            GlobalCrashLogger()->SetStream(nullptr);
        TQuarVixFormTestBase::TearDown();
    }
    static void StoreSetting(const std::string& Value)
    {
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix\\default", true));
        R.WriteString("usecrashlogger", Value);
        R.CloseKey();
    }
    // The program's hooks, with the collector of the test in place of the
    // one at the fixed address; records where the window asked to connect.
    TQuarVixFormOptions Options(int TestPort)
    {
        TQuarVixFormOptions O;
        InstallProgramHooks(O);
        auto Make = O.CreateCrashLogStream;
        O.CreateCrashLogStream = [this, Make, TestPort](const std::string& Host, int32_t Port) {
            AskedHost = Host;
            AskedPort = Port;
            return Make("127.0.0.1", TestPort);
        };
        return O;
    }
    std::string AskedHost;
    int32_t AskedPort = 0;
};

} // namespace

TEST_F(CrashLogStartupTest, TheSettingOnConnectsAtStartUp)
{
    TQGNTestCollector Srv({});
    ASSERT_GT(Srv.GetPort(), 0);
    StoreSetting("1");
    auto F = Start(Options(Srv.GetPort()));
    EXPECT_EQ(AskedHost, "127.0.0.1");
    EXPECT_EQ(AskedPort, 8743);
    EXPECT_TRUE(GlobalCrashLogger()->IsStreamConnected());
    GlobalCrashLogger()->AddWarning("from the window test", WarningCategoryGeneral, false, true);
    F.reset();
    GlobalCrashLogger()->SetStream(nullptr);
    Srv.Wait();
    EXPECT_NE(Srv.Received().find("from the window test"), std::string::npos);
}

TEST_F(CrashLogStartupTest, TheSettingOffAttachesNothing)
{
    StoreSetting("0");
    auto F = Start(Options(1));
    EXPECT_EQ(AskedPort, 0);
    EXPECT_EQ(GlobalCrashLogger()->GetStream(), nullptr);
}
