// The start-up warning offscreen: its texts, the more-information button by
// reason, the results of its buttons and the warning log entries.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Format.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "project/Unit_QuarVixSiteConfig.h"
#include "project/qt/form_StartupWarning.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace {

// Tests the start-up warning both as a directly built form and through the modal function that
// shows it. For the modal path, a helper installs a dialog hook that acts on the form and hands
// back its result, then turns either outcome, a normal return or a termination exception, into a
// string the test can compare. Language, crash logger and hooks are global, so the fixture sets
// them up before each test and replaces the logger again afterwards, which keeps warning counts
// exact.
class StartupWarningFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
        DialogTestHooks() = {};
    }
    void TearDown() override
    {
        DialogTestHooks() = {};
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
    }
    // Shows the warning, answering it with Act on the form; "" when it
    // returned, else the message of the start-up end.
    static std::string Show(uint8_t Reason, const std::function<void(TStartupWarningForm&)>& Act)
    {
        DialogTestHooks().Form = [&](QDialog& D) {
            auto* F = dynamic_cast<TStartupWarningForm*>(&D);
            EXPECT_NE(F, nullptr);
            if (F)
                Act(*F);
            // The click or reject made by Act has already set the result, so it is returned in
            // place of one from exec and no event loop is needed.
            return D.result();
        };
        try {
            ShowStartupWarning("MESSAGE_LUA_FAILED", "MESSAGE_LUA_INFOTEXT", Reason);
        } catch (const EApplicationTerminateException& E) {
            return E.what();
        }
        return "";
    }
    // The pointers come from the logger installed at the time, so they are to be used before
    // another one replaces it.
    static std::vector<const TCrashLoggerWarning*> Warnings(int32_t Category)
    {
        std::vector<const TCrashLoggerWarning*> R;
        for (int32_t i = 0; i < GlobalCrashLogger()->GetWarningCount(); ++i)
            if (GlobalCrashLogger()->GetWarning(i)->Category == Category)
                R.push_back(GlobalCrashLogger()->GetWarning(i));
        return R;
    }
};

} // namespace

TEST_F(StartupWarningFormTest, TextsAndTheHeadlineInTheWarningLog)
{
    TStartupWarningForm F(nullptr, "MESSAGE_LUA_FAILED", "MESSAGE_LUA_INFOTEXT", 1);
    EXPECT_EQ(F.size(), QSize(567, 217));
    EXPECT_EQ(F.windowTitle().toStdString(), GetText("MESSAGE_WARNINGDIALOG_STARTUPCAPTION"));
    EXPECT_EQ(F.Panel_HeadLine->text().toStdString(), GetText("MESSAGE_LUA_FAILED"));
    EXPECT_EQ(F.Memo_Info->toPlainText().toStdString(), GetText("MESSAGE_LUA_INFOTEXT"));
    EXPECT_EQ(F.Button_Ignore->text().toStdString(), GetText("GENERAL_IGNORE"));
    EXPECT_EQ(F.Button_Close->text().toStdString(), GetText("GENERAL_CLOSE"));
    EXPECT_EQ(F.Button_MoreInfo->text().toStdString(), GetText("MESSAGE_WARNINGDIALOG_MOREINFO"));
    // Building the form is enough to log the headline; the logger was new in SetUp, so exactly one
    // entry is expected.
    auto Init = Warnings(WarningCategoryInitialization);
    ASSERT_EQ(Init.size(), 1u);
    EXPECT_EQ(Init[0]->Text, GetText("MESSAGE_LUA_FAILED"));
    // No caution picture is built in: the failure is logged and the area
    // paints white.
    EXPECT_TRUE(F.GetCautionPicture().isNull());
    auto General = Warnings(WarningCategoryGeneral);
    ASSERT_EQ(General.size(), 1u);
    EXPECT_NE(General[0]->Text.find("QUARVIX_CAUTION_INVALIDPART"), std::string::npos);
    QImage Area(200, 203, QImage::Format_RGB32);
    // Starting from black makes a white pixel proof that the paint box really painted, not a
    // leftover of the fill.
    Area.fill(Qt::black);
    F.PaintBox->render(&Area);
    EXPECT_EQ(Area.pixel(100, 100), qRgb(255, 255, 255));
}

TEST_F(StartupWarningFormTest, MoreInformationOnlyWithAReason)
{
    // Zero is the case without a reason; 1 and 7 show that the number itself is carried into the
    // address.
    for (uint8_t Reason : {0, 1, 7}) {
        TStartupWarningForm F(nullptr, "MESSAGE_LUA_FAILED", "MESSAGE_LUA_INFOTEXT", Reason);
        // The form is never shown, so isVisible would be false for every reason; isVisibleTo asks
        // whether the button would appear once the form did.
        EXPECT_EQ(F.Button_MoreInfo->isVisibleTo(&F), Reason != 0) << int(Reason);
        std::string Opened;
        // Setting the callback captures the address in a string, where the test can compare it.
        F.OnOpenURL = [&](const std::string& URL) { Opened = URL; };
        // click works on a hidden button as long as it is enabled, so the handler also runs for
        // reason 0 and must still build an address with that number.
        F.Button_MoreInfo->click();
        EXPECT_EQ(Opened, Format(QuarVixReasonHelpURL, int32_t(Reason)));
    }
    // The loop uses the same constant on both sides and would accept a changed one; this line pins
    // the finished text.
    EXPECT_EQ(Format(QuarVixReasonHelpURL, 1), "https://www.example.com/help/reason.php?reason=1");
}

TEST_F(StartupWarningFormTest, OnlyCloseEndsTheStart)
{
    // An empty Result means the call returned and the start goes on; otherwise it is the message
    // of the exception that ends the start.
    struct TCase {
        const char* Name;
        std::function<void(TStartupWarningForm&)> Act;
        const char* Result;
    };
    std::vector<TCase> Cases = {
        {"ignore", [](TStartupWarningForm& F) { F.Button_Ignore->click(); }, ""},
        {"system menu", [](TStartupWarningForm& F) { F.reject(); }, ""},
        {"close", [](TStartupWarningForm& F) { F.Button_Close->click(); }, "execution canceled"},
    };
    // Reason stays 1 throughout, so the outcome depends on the button alone; the name tells which
    // case failed.
    for (const TCase& C : Cases)
        EXPECT_EQ(Show(1, C.Act), C.Result) << C.Name;
}
