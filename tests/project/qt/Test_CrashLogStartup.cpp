// The program's window with the hooks the program installs: the crash-log
// setting switched on connects the crash logger to the collector at
// start-up (off attaches nothing); a missing scripting library shows the
// real start-up warning, whose close button ends the start.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QLabel>
#include <QPushButton>

#include "app/services/Unit_StringResources.h"
#include "app/services/Unit_XMLRegistry.h"
#include "foundation/containers/Unit_DynamicLibraryManager.h"
#include "modules/system/Unit_Lua.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "project/qt/form_StartupWarning.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "project/qt/Unit_ProgramModules.h"
#include "tests/modules/system/qt/QuarVixFormTestBase.h"
#include "tests/project/QGNTestCollector.h"

namespace {

// The crash logger and the dialog hooks are globals that outlive a test, so both are reset before
// and after each one. Otherwise a stream or a hook left by one test would reach the next window.
class CrashLogStartupTest : public TQuarVixFormTestBase {
protected:
    void SetUp() override
    {
        TQuarVixFormTestBase::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be asked for here before the globals are touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterProgramModules();
        GlobalCrashLogger()->SetStream(nullptr);
        DialogTestHooks() = {};
    }
    void TearDown() override
    {
        DialogTestHooks() = {};
        // TearDown runs even when SetUp returned early, so the logger is tested before use.
        if (GlobalCrashLogger())
            GlobalCrashLogger()->SetStream(nullptr);
        TQuarVixFormTestBase::TearDown();
    }
    // Has to run before Start, as the window looks at the setting while it starts. A failed
    // assertion leaves only this helper, not the calling test.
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
        // The installed factory is copied first and captured by value. The replacement can then
        // call it without calling itself.
        auto Make = O.CreateCrashLogStream;
        O.CreateCrashLogStream = [this, Make, TestPort](const std::string& Host, int32_t Port) {
            AskedHost = Host;
            AskedPort = Port;
            return Make("127.0.0.1", TestPort);
        };
        return O;
    }
    std::string AskedHost;
    // Zero means the factory was never called, which the test with the setting off relies on.
    int32_t AskedPort = 0;
};

} // namespace

TEST_F(CrashLogStartupTest, TheSettingOnConnectsAtStartUp)
{
    TQGNTestCollector Srv({});
    ASSERT_GT(Srv.GetPort(), 0);
    StoreSetting("1");
    auto F = Start(Options(Srv.GetPort()));
    // These are the values the window asked for. The connection itself went to the collector's own
    // port.
    EXPECT_EQ(AskedHost, "127.0.0.1");
    EXPECT_EQ(AskedPort, 8743);
    EXPECT_TRUE(GlobalCrashLogger()->IsStreamConnected());
    GlobalCrashLogger()->AddWarning("from the window test", WarningCategoryGeneral, false, true);
    // The window and the stream are let go before Wait, and the received text is read only
    // afterwards.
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

namespace {

constexpr int32_t MissingLuaClassID = 9102;

void RegisterMissingLua()
{
    TDynamicLibraryManager* M = GlobalDynamicLibraryManager();
    // An exception from the query is taken to mean that the ID is still unregistered. A normal
    // return ends the function, so a repeated run in one process does not register twice.
    try {
        M->IsLibraryAvailable(MissingLuaClassID);
        return;
    } catch (const Exception&) {
    }
    // Everything but the ID and the file name is taken from the real Lua class, so only the
    // loading differs.
    TDynamicLibraryClass C = DynamicLibraryClassOf<TLuaLibrary>();
    C.GetLibraryClassID = [] { return MissingLuaClassID; };
    M->RegisterLibraryClass(C, "libnolua-qv57.so.0");
}

} // namespace

TEST_F(CrashLogStartupTest, TheStartUpWarningsCloseButtonEndsTheStart)
{
    RegisterMissingLua();
    for (bool Close : {false, true}) {
        TQuarVixFormOptions O;
        InstallProgramHooks(O);
        O.ShowSplash = false;
        O.LuaLibraryClassID = MissingLuaClassID;
        std::string Headline;
        DialogTestHooks().Form = [&](QDialog& D) {
            auto* W = dynamic_cast<TStartupWarningForm*>(&D);
            // EXPECT with an explicit return is used because ASSERT returns no value and would not
            // compile in a lambda that returns one.
            EXPECT_NE(W, nullptr);
            if (!W)
                return 0;
            Headline = W->Panel_HeadLine->text().toStdString();
            // isVisibleTo asks whether the button would show once the form does, so it also holds
            // for a form not on screen.
            EXPECT_TRUE(W->Button_MoreInfo->isVisibleTo(W));
            (Close ? W->Button_Close : W->Button_Ignore)->click();
            return D.result();
        };
        if (Close) {
            // The exception leaves the constructor, so the form is built directly here and no
            // window exists afterwards.
            try {
                TQuarVixForm Form(O);
                ADD_FAILURE() << "the start went on";
            } catch (const EApplicationTerminateException& E) {
                EXPECT_STREQ(E.what(), "execution canceled");
            }
        } else {
            auto F = Start(O);
            EXPECT_TRUE(F->isVisible());
        }
        EXPECT_EQ(Headline, GetText("MESSAGE_LUA_FAILED"));
    }
}
