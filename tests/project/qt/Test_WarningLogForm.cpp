// The warning log form offscreen: the placeholder row, sorting by each
// column, the unknown-category text and the crash-log switch against a
// collector the test starts.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidgetItem>

#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/qt/Unit_WidgetHelpers.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "project/Unit_CrashLoggerStream_Network.h"
#include "project/qt/form_Warnings.h"
#include "tests/foundation/containers/qt/QtTestApp.h"
#include "tests/project/QGNTestCollector.h"

namespace {

// Tests the warning list form against a global crash logger that each test fills, empties or
// removes before building the form. Rows are read back as plain column texts in displayed order,
// so sorting and the placeholder can be compared as lists. The fixture resets language, setting,
// logger and dialog hooks, and records message boxes instead of showing them. The crash-log tests
// then compare three things that can differ: the stored setting, the stream of the running logger
// and the status text.
class WarningLogFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        GlobalConfigHandler()->RegisterSettingDefault("default", "usecrashlogger", "0");
        // The setting is written explicitly as well as given a default, because the tests below
        // change it and a value left by one would alter the next.
        GlobalConfigHandler()->SetBoolSetting("default", "usecrashlogger", false, true);
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
        DialogTestHooks() = {};
        // The hook captures this, so TearDown has to clear it before the fixture object is
        // destroyed; answering mrOK lets the caller go on at once.
        DialogTestHooks().Message = [this](const std::string& Text, int32_t, int32_t) {
            Messages.push_back(Text);
            return mrOK;
        };
    }
    void TearDown() override
    {
        DialogTestHooks() = {};
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
    }
    // Adds a warning dated Seconds after a fixed moment.
    static void Add(const std::string& Text, int32_t Category, int Seconds)
    {
        TCrashLogger* L = GlobalCrashLogger();
        L->AddWarning(Text, Category, true, false);
        // AddWarning takes no time, so the entry just added, the last in the log, is changed
        // through a const_cast to get a fixed date.
        auto* W = const_cast<TCrashLoggerWarning*>(L->GetWarning(L->GetWarningCount() - 1));
        W->Time = TCrashLoggerTime(std::chrono::seconds(1800000000 + Seconds));
    }
    // Reads from top to bottom as shown, so the result follows the current sort order and not the
    // order of the log.
    static std::vector<std::string> Column(TWarningLogForm& F, int C)
    {
        std::vector<std::string> R;
        for (int i = 0; i < F.ListView->topLevelItemCount(); ++i)
            R.push_back(F.ListView->topLevelItem(i)->text(C).toStdString());
        return R;
    }
    std::vector<std::string> Messages;
};

using S = std::vector<std::string>;

} // namespace

TEST_F(WarningLogFormTest, AnEmptyLogShowsOnePlaceholderRow)
{
    TWarningLogForm F;
    EXPECT_EQ(F.windowTitle().toStdString(), GetText("WARNINGDIALOG_CAPTION"));
    EXPECT_EQ(F.size(), QSize(648, 416));
    // An assertion that stops the test, since the lines below use the first item and there would
    // be none in an empty list.
    ASSERT_EQ(F.ListView->topLevelItemCount(), 1);
    EXPECT_EQ(Column(F, 0), S{""});
    EXPECT_EQ(Column(F, 1), S{GetText("WARNINGDIALOG_NOWARNINGS")});
    EXPECT_EQ(Column(F, 2), S{""});
    // A null warning is what tells the placeholder from a real row, so code that takes a warning
    // from a row has to allow for it.
    EXPECT_EQ(TWarningLogForm::WarningOf(F.ListView->topLevelItem(0)), nullptr);
    // Sorting must cope with a row that has no warning behind it and leave it in place.
    F.ListViewColumnClick(0);
    F.ListViewColumnClick(1);
    EXPECT_EQ(Column(F, 1), S{GetText("WARNINGDIALOG_NOWARNINGS")});
    // The auto-size column takes what the others leave.
    F.show();
    EXPECT_GT(F.ListView->ClientWidth(), 500);
    // Columns 0 and 2 keep 120 and 130 pixels; with a client width of 640, for example, column 1
    // would get 390.
    EXPECT_EQ(F.ListView->columnWidth(1), F.ListView->ClientWidth() - 120 - 130);
}

TEST_F(WarningLogFormTest, RowsInLogOrderAndSortedByTheClickedColumn)
{
    Add("b second", WarningCategoryTimer, 20);
    Add("c oldest", WarningCategoryGeneral, 10);
    Add("a newest", WarningCategorySLM, 30);
    TWarningLogForm F;
    EXPECT_EQ(Column(F, 1), (S{"b second", "c oldest", "a newest"}));
    EXPECT_EQ(Column(F, 2), (S{GetText("WARNINGCATEGORY_TIMER"), GetText("WARNINGCATEGORY_GENERAL"),
                               GetText("WARNINGCATEGORY_SLM")}));
    // Row 1 is "c oldest", added with offset 10, hence 1800000010. The form shows local time, so
    // the expected text is built through localtime_r and holds in any time zone; tm_year counts
    // from 1900 and tm_mon from 0.
    EXPECT_EQ(Column(F, 0)[1], [] {
        std::time_t T = 1800000010;
        std::tm P{};
        localtime_r(&T, &P);
        return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", P.tm_year + 1900, P.tm_mon + 1, P.tm_mday, P.tm_hour,
                      P.tm_min, P.tm_sec);
    }());
    // The steps run on one form, so each expected order depends on the clicks before it. Moving to
    // column 1 starts ascending with a, b, c, and the second click there reverses it.
    struct TStep {
        int Column;
        S Messages;
    };
    // The sort column starts at 0: the first click on the time sorts newest
    // first, the second oldest first.
    for (const TStep& T : std::vector<TStep>{{0, {"a newest", "b second", "c oldest"}},
                                             {0, {"c oldest", "b second", "a newest"}},
                                             {1, {"a newest", "b second", "c oldest"}},
                                             {1, {"c oldest", "b second", "a newest"}},
                                             {2, {"a newest", "b second", "c oldest"}}})
        EXPECT_EQ(Column(F, 1), (F.ListViewColumnClick(T.Column), T.Messages)) << T.Column;
}

TEST_F(WarningLogFormTest, CategoryClickSortsByTextAndUnknownCategoriesShowTheirCode)
{
    Add("zz", WarningCategoryGeneral, 1);  // "General..." category name
    Add("aa", 4200, 2);                    // no key
    TWarningLogForm F;
    // Row 1 is the entry with code 4200, as the list is still in log order before any click.
    EXPECT_EQ(Column(F, 2)[1], FormatLanguageText(GetText("WARNINGCATEGORY_UNKNOWN"), 4200));
    // The comparison above would also hold if the language text had no place for the number, so
    // the code is looked for separately.
    EXPECT_NE(Column(F, 2)[1].find("4200"), std::string::npos);
    F.ListViewColumnClick(2);
    // Log order and time order would both put "zz" first; only the category column brings "aa" to
    // the top.
    EXPECT_EQ(Column(F, 1), (S{"aa", "zz"}));
}

TEST_F(WarningLogFormTest, ClearEmptiesTheLog)
{
    Add("one", WarningCategoryGeneral, 1);
    TWarningLogForm F;
    F.Button_Clear->click();
    EXPECT_EQ(GlobalCrashLogger()->GetWarningCount(), 0);
    // Clearing also rebuilds the list, so the placeholder returns without reopening the form.
    EXPECT_EQ(Column(F, 1), S{GetText("WARNINGDIALOG_NOWARNINGS")});
}

TEST_F(WarningLogFormTest, EnablingTakesEffectAtTheNextStart)
{
    TWarningLogForm F;
    EXPECT_EQ(F.StatusBar->currentMessage().toStdString(), GetText("WARNINGDIALOG_CRASHLOGGER_DISABLED"));
    EXPECT_EQ(F.Button_CrashLogger->text().toStdString(), GetText("WARNINGDIALOG_ENABLECRASHLOGGER"));
    F.Button_CrashLogger->click();
    EXPECT_TRUE(GlobalConfigHandler()->GetBoolSetting("default", "usecrashlogger"));
    EXPECT_EQ(Messages, S{GetText("WARNINGDIALOG_CRASHLOGGERSTARTED")});
    // The setting is already true here, yet the status still reads disabled, because no stream is
    // attached to the running logger.
    EXPECT_EQ(F.StatusBar->currentMessage().toStdString(), GetText("WARNINGDIALOG_CRASHLOGGER_DISABLED"));
    EXPECT_EQ(GlobalCrashLogger()->GetStream(), nullptr);
}

TEST_F(WarningLogFormTest, DisablingWhileConnectedEndsTheConnectionAtOnce)
{
    // The collector has to listen before the stream is created, as the stream is given its port.
    TQGNTestCollector Srv({});
    ASSERT_GT(Srv.GetPort(), 0);
    GlobalConfigHandler()->SetBoolSetting("default", "usecrashlogger", true, true);
    // Setting and stream are both put in place by hand before the form is built, which gives the
    // state of a session started with crash logging on.
    GlobalCrashLogger()->SetStream(std::make_unique<TCrashLoggerStream_Network>("127.0.0.1", Srv.GetPort()));
    TWarningLogForm F;
    EXPECT_EQ(F.StatusBar->currentMessage().toStdString(), GetText("WARNINGDIALOG_CRASHLOGGER_ENABLED"));
    EXPECT_EQ(F.Button_CrashLogger->text().toStdString(), GetText("WARNINGDIALOG_DISABLECRASHLOGGER"));
    F.Button_CrashLogger->click();
    EXPECT_FALSE(GlobalConfigHandler()->GetBoolSetting("default", "usecrashlogger"));
    EXPECT_FALSE(GlobalCrashLogger()->IsStreamConnected());
    EXPECT_EQ(Messages, S{GetText("WARNINGDIALOG_CRASHLOGGERDISABLED")});
    EXPECT_EQ(F.StatusBar->currentMessage().toStdString(), GetText("WARNINGDIALOG_CRASHLOGGER_DISABLED"));
    // Switching off writes one log entry of its own, and the list is refreshed to show it in place
    // of the placeholder. The text is fixed English, not a language resource.
    EXPECT_EQ(Column(F, 1), S{"crash logging disabled..."});
    Srv.Wait(); // the collector sees the connection end
}

TEST_F(WarningLogFormTest, WithoutALoggerOnlyThePlaceholderAndDisabled)
{
    // The logger is removed before the form is built, so both the constructor and the button have
    // to cope with none; TearDown installs a new one.
    SetGlobalCrashLogger(nullptr);
    TWarningLogForm F;
    EXPECT_EQ(Column(F, 1), S{GetText("WARNINGDIALOG_NOWARNINGS")});
    F.Button_CrashLogger->click();
    // Without a logger the click does nothing: no message appears and the setting stays false,
    // unlike the enabling case above.
    EXPECT_TRUE(Messages.empty());
    EXPECT_FALSE(GlobalConfigHandler()->GetBoolSetting("default", "usecrashlogger"));
    EXPECT_EQ(F.StatusBar->currentMessage().toStdString(), GetText("WARNINGDIALOG_CRASHLOGGER_DISABLED"));
}
