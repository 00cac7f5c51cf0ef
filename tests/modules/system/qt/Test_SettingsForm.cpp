// The settings dialog over the application's pages and test pages, on the
// offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_SettingGUIHandler_quarVix.h"
#include "app/services/qt/Unit_SettingGUITreeEditor.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/qt/form_Settings.h"
#include "tests/app/services/SettingModelTestBase.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace {

// A page of a feature module: a sort key and one read-only row.
class TKeyPage : public TGUISettingHandlerModule {
public:
    TKeyPage(std::string AName, int32_t AOrder) : Name(std::move(AName)), Order(AOrder)
    {
        // This row takes index 0 on every page made here, so rows that SetUp adds afterwards start
        // at Children[1].
        AddSetting(std::make_unique<TGUISettingHandlerSetting_General>("", "", ""));
    }
    std::string GetCaption() override { return Name; }
    // SetUp gives slices 500, measure and repair 600 each, failing 700 and broken 800. The equal
    // 600s are deliberate: they show that ties keep the order in which the pages were added.
    int32_t GetSortOrder() override { return Order; }
    std::string Name;
    int32_t Order;
};

// A row whose write fails.
class TFailingRow : public TGUISettingHandlerSetting {
public:
    std::string GetCaption() override { return "failing"; }
    // The text is matched word for word by the test that saves with this row present, so change
    // both together.
    void ApplySettings() override { throw Exception("cannot write the failing row"); }
};

// A row whose value text fails, and one without its edit pair.
class TPaintFailingRow : public TGUISettingHandlerSetting {
public:
    std::string GetCaption() override { return "paint failing"; }
    // The tree asks for this text whenever it shows the value column, so the exception comes up
    // again with each repaint unless the caller remembers it.
    std::string GetValueText() override { throw Exception("cannot show the value"); }
};
class TUnfinishedRow : public TGUISettingHandlerSetting {
public:
    std::string GetCaption() override { return "unfinished"; }
    // The row claims a text editor but overrides nothing that fills one. Opening it therefore ends
    // in the "abstract function (inittexteditfield)" exception that the painting test expects.
    TSettingEditKind GetEditKind() override { return ekText; }
};

// Turns a callable into a module factory, so that a test can contribute settings pages. The
// callable runs when the pages are asked for and not at registration, which lets it read flags a
// test sets after SetUp.
class TTestFactory : public TModuleFactory {
public:
    TTestFactory(std::string AName, std::function<void(TGUISettingHandler*)> AAdd)
        : Name(std::move(AName)), Add(std::move(AAdd))
    {
    }
    std::string GetModuleName() const override { return Name; }
    const TQuarVixModuleClass* GetModuleClass() const override { return nullptr; }
    void AddSettingsPages(TGUISettingHandler* Settings) override { Add(Settings); }
    std::string Name;
    std::function<void(TGUISettingHandler*)> Add;
};

// Engines that hear of a language change; the first one fails.
class TListeningEngine : public TQuarvixEngine {
public:
    TListeningEngine(std::string AName, bool ARaise) : Name(std::move(AName)), Raise(ARaise) {}
    std::string GetName() const override { return Name; }
    void LanguageChanged() override
    {
        // Counted before the throw, so the failing engine also reports the call it received.
        ++Calls;
        if (Raise)
            throw Exception("engine failed");
    }
    std::string Name;
    bool Raise;
    int Calls = 0;
};

// Plain pointers for reading the counters. Ownership of the engines went into RegisterEngine with
// the unique_ptr.
struct TEngines {
    TListeningEngine* Failing;
    TListeningEngine* Listening;
};
// Registers the two engines on the first call and answers the same pair from then on. The engines
// and their counters outlive a single test, so a test that checks Calls must set them to zero
// first.
TEngines& TestEngines()
{
    static TEngines E = [] {
        // The failing engine is registered before the listening one, so a count on the second
        // proves that the exception of the first did not end the round. The static_cast is valid
        // because the object was created with exactly this type.
        auto* F = static_cast<TListeningEngine*>(GlobalQuarvixEngineHandler().RegisterEngine(
            std::make_unique<TListeningEngine>("settingstest_failing", true)));
        auto* L = static_cast<TListeningEngine*>(GlobalQuarvixEngineHandler().RegisterEngine(
            std::make_unique<TListeningEngine>("settingstest_listening", false)));
        return TEngines{F, L};
    }();
    return E;
}

// Fixture that registers the pages, replaces message boxes by a list and records the fired events.
// A test sets its settings and flags, calls Open, then drives the tree through Select,
// WaitForEditor and Pump. The callbacks capture this fixture, so whatever SetUp registers with
// them must be undone in TearDown.
class SettingsForm : public TSettingModelTest {
protected:
    void SetUp() override
    {
        TSettingModelTest::SetUp();
        // Qt needs a QApplication before the first widget is constructed.
        TestApplication();
        TestEngines();
        // The layout test relies on this to find the administrator rows disabled.
        GlobalSettings()->AdminMayWrite = false;
        // Feature pages first, the application's last: the tree sorts them.
        TModuleFactoryRegistrator::RegisterFactory(
            std::make_unique<TTestFactory>("settingstest_pages", [this](TGUISettingHandler* H) {
                H->AddModule(std::make_unique<TKeyPage>("measure", 600));
                H->AddModule(std::make_unique<TKeyPage>("slices", 500));
                H->AddModule(std::make_unique<TKeyPage>("repair", 600));
                // Read each time the pages are built, so a test must set the flag before it calls
                // Open. The order 800 is the highest used, which makes this page the last
                // top-level node.
                if (WithBrokenRows) {
                    auto P = std::make_unique<TKeyPage>("broken", 800);
                    // Row 0 comes from the TKeyPage constructor, so this row becomes Children[1]
                    // and the unfinished one Children[2]. The painting test addresses them by
                    // these indexes.
                    P->AddSetting(std::make_unique<TPaintFailingRow>());
                    P->AddSetting(std::make_unique<TUnfinishedRow>());
                    H->AddModule(std::move(P));
                }
                if (WithFailingRow) {
                    auto P = std::make_unique<TKeyPage>("failing", 700);
                    P->AddSetting(std::make_unique<TFailingRow>());
                    H->AddModule(std::move(P));
                }
            }));
        TModuleFactoryRegistrator::RegisterFactory(
            std::make_unique<TTestFactory>("settingstest_app", [](TGUISettingHandler* H) {
                H->AddModule(std::make_unique<TGUISettingHandlerModule_quarVix>());
                H->AddModule(std::make_unique<TGUISettingHandlerModule_Display>());
            }));
        // Takes the place of the message box: nothing waits for a user, the text is kept for
        // comparison and the answer is OK.
        DialogTestHooks().Message = [this](const std::string& Text, int32_t, int32_t) {
            Messages.push_back(Text);
            return mrOK;
        };
        TModuleEventHandler* Events = GlobalModuleEventHandler();
        // Both events append their own name to the same list, so a test can check the order and
        // that each fired exactly once.
        Events->RegisterEvent(std::make_unique<TModuleSimpleEvent>("dorender", [this] { Fired.push_back("dorender"); }),
                              "settingstest");
        Events->RegisterEvent(std::make_unique<TModuleSimpleEvent>("languagehaschanged",
                                                                   [this] { Fired.push_back("languagehaschanged"); }),
                              "settingstest");
    }
    void TearDown() override
    {
        // The form goes first, while the hooks, events and factories it was opened with are still
        // in place. Tree points into it and must not be used after this.
        Form.reset();
        // Registers both names again under the same source with an empty callback, because those
        // from SetUp capture this fixture, which gtest destroys after each test.
        GlobalModuleEventHandler()->RegisterEvent(std::make_unique<TModuleSimpleEvent>("dorender", nullptr),
                                                  "settingstest");
        GlobalModuleEventHandler()->RegisterEvent(std::make_unique<TModuleSimpleEvent>("languagehaschanged", nullptr),
                                                  "settingstest");
        // Besides the message hook this drops the colour hooks of single tests, whose lambdas
        // refer to local variables that no longer exist here.
        DialogTestHooks() = TDialogTestHooks{};
        TModuleFactoryRegistrator::UnregisterFactory("settingstest_pages");
        TModuleFactoryRegistrator::UnregisterFactory("settingstest_app");
        TSettingModelTest::TearDown();
    }

    // Creates the dialog, waits for it to become active and takes its tree. Calling it again after
    // Form.reset() gives a new dialog and a new Tree; node pointers from the earlier one are then
    // invalid.
    void Open()
    {
        Form = std::make_unique<TSettingsForm>();
        Form->show();
        // A widget receives keyboard focus only inside the active window, so the test waits for
        // activation and not just for the window to show.
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        Tree = Form->VirtualTree();
    }
    // Answers the first node whose settings object is a T or derives from it. If there is none the
    // test is marked as failed, but it goes on with a null pointer.
    template <class T> TSettingTreeNode* NodeOf()
    {
        for (TSettingTreeNode* N : Tree->AllNodes())
            if (dynamic_cast<T*>(N->Data.TreeObject))
                return N;
        ADD_FAILURE() << "no node";
        return nullptr;
    }
    // Reads through the tree's model, not from the settings object, so a text the view failed to
    // refresh is noticed.
    std::string Shown(TSettingTreeNode* N, int Column)
    {
        return Tree->model()->data(Tree->IndexOf(N, Column), Qt::DisplayRole).toString().toStdString();
    }
    // Selects the node as a click does and waits for its editor.
    void Select(TSettingTreeNode* N)
    {
        Tree->scrollTo(Tree->IndexOf(N, 0));
        // This returns without waiting for an editor. A test that needs one calls WaitForEditor
        // next, and one that expects none waits a while before it checks.
        Tree->SetFocusedNode(N);
    }
    // Polls up to 100 times with 5 ms of event handling each, so about half a second at most, and
    // ends early once an editor is open. The answer is false when none appeared.
    bool WaitForEditor()
    {
        for (int I = 0; I < 100 && !Tree->IsEditing(); ++I)
            QTest::qWait(5);
        return Tree->IsEditing();
    }
    // Runs several rounds because handling one event may post further ones.
    static void Pump()
    {
        for (int I = 0; I < 5; ++I)
            QApplication::processEvents();
    }

    std::unique_ptr<TSettingsForm> Form;
    // Belongs to Form and is valid only as long as that dialog exists.
    TSettingTreeView* Tree = nullptr;
    std::vector<std::string> Messages;
    std::vector<std::string> Fired;
    bool WithFailingRow = false;
    bool WithBrokenRows = false;
};

TEST_F(SettingsForm, LaysOutItsTextsAndSortsThePagesStably)
{
    Open();
    EXPECT_EQ(Form->windowTitle().toStdString(), GetText("SETTINGSFORM_CAPTION"));
    EXPECT_EQ(Tree->GetColumnTitle(0), GetText("SETTINGSFORM_PROPERTIES"));
    EXPECT_EQ(Tree->model()->headerData(1, Qt::Horizontal).toString().toStdString(), GetText("SETTINGSFORM_VALUES"));
    EXPECT_EQ(Form->SaveButton()->text().toStdString(), GetText("GENERAL_SAVE"));
    EXPECT_EQ(Form->CancelButton()->text().toStdString(), GetText("GENERAL_CANCEL"));
    // The numbers fit together: the tree ends at 8 + 644 = 652, 8 short of the width 660, and the
    // Cancel button ends there too with 378 + 274. The buttons start 6 below the tree, 576 against
    // 8 + 562 = 570, and end at 602, 8 above the lower edge.
    EXPECT_EQ(Form->size(), QSize(660, 610));
    EXPECT_EQ(Tree->geometry(), QRect(8, 8, 644, 562));
    EXPECT_EQ(Form->SaveButton()->geometry(), QRect(90, 576, 273, 26));
    EXPECT_EQ(Form->CancelButton()->geometry(), QRect(378, 576, 274, 26));
    EXPECT_EQ(Tree->header()->sectionSize(0), 290);
    EXPECT_EQ(Tree->header()->sectionSize(0) + Tree->header()->sectionSize(1), Tree->viewport()->width())
        << "the value column fills the tree";

    std::vector<std::string> Pages;
    for (int32_t I = 0; I < Tree->TopLevelCount(); ++I)
        Pages.push_back(Shown(Tree->TopLevelNode(I), 0));
    // The application's pages come first although their factory was registered last. Then follow
    // slices with 500 and the two pages with 600, measure before repair as they were added.
    EXPECT_EQ(Pages, (std::vector<std::string>{GetText("SETTING_CAPTION_DEFAULT"), GetText("SETTING_CAPTION_DISPLAY"),
                                               "slices", "measure", "repair"}));
    TSettingTreeNode* General = Tree->TopLevelNode(0);
    EXPECT_TRUE(Tree->IsExpanded(General));
    EXPECT_TRUE(Tree->model()->data(Tree->IndexOf(General, 0), Qt::FontRole).value<QFont>().bold());
    // A page title carries no icon, in contrast to the language row checked further down.
    EXPECT_TRUE(Tree->model()->data(Tree->IndexOf(General, 0), Qt::DecorationRole).isNull());
    // Rows keep the model's order and a group row starts collapsed.
    ASSERT_EQ(General->Children.size(), 16u);
    EXPECT_EQ(Shown(General->Children[1].get(), 0), GetText("SETTING_LANGUAGE"));
    EXPECT_EQ(General->Children[1]->Data.SortOrder, 200);
    EXPECT_EQ(Shown(General->Children[15].get(), 0), GetText("SETTING_DEFAULTPATHS"));
    EXPECT_FALSE(Tree->IsExpanded(General->Children[0].get()));
    EXPECT_FALSE(Tree->model()->data(Tree->IndexOf(General->Children[1].get(), 0), Qt::DecorationRole).isNull());
    // Without the right to write the machine-wide key the administrator
    // rows are disabled.
    TSettingTreeNode* Admin = NodeOf<TGUISettingHandlerAdminGroupSetting>();
    EXPECT_TRUE(Tree->IsDisabled(Admin));
    EXPECT_EQ(Shown(Admin, 1), GetText("SETTING_ADMINSETTINGS_DISABLED"));
    EXPECT_TRUE(Tree->IsDisabled(NodeOf<TGUISettingHandlerSetting_AdminProxyPassword>()));
    EXPECT_FALSE(Tree->IsDisabled(NodeOf<TGUISettingHandlerSetting_Language>()));
    // The adapter leaves out icons the list cannot load.
    TSettingIconListAdapter Adapter(*Form->IconList());
    Adapter.LoadIcon("no_such_icon");
    EXPECT_EQ(Adapter.GetIconIndex("no_such_icon"), -1);
    EXPECT_GE(Adapter.GetIconIndex("option_proxy"), 0);
}

TEST_F(SettingsForm, AClickOpensTheEditorAGroupNothingADoubleClickTheColourChooser)
{
    // The red part sits in the low byte, so 255 is pure red; the grab test at the end shows the
    // same value as a red pixel.
    GlobalSettings()->Colors->SetColor("background", 255);
    int ColorCalls = 0;
    // The chooser gets the current colour by reference, writes the new one into it and answers
    // true to accept.
    DialogTestHooks().Color = [&](uint32_t& C) {
        ++ColorCalls;
        EXPECT_EQ(C, 255u);
        C = 0x00FF00;
        return true;
    };
    Open();
    Select(NodeOf<TGUISettingHandlerSetting_IphoneName>());
    ASSERT_TRUE(WaitForEditor());
    EXPECT_NE(dynamic_cast<TSettingGUIEditorLink_EditField*>(Tree->GetEditLink()), nullptr);

    Select(NodeOf<TGUISettingHandlerProxyGroupSetting>());
    EXPECT_FALSE(Tree->IsEditing()) << "moving on accepts the open edit";
    // An editor opens with a delay, so a check right after Select would prove nothing. The 60 ms
    // give an unwanted editor time to appear.
    QTest::qWait(60);
    EXPECT_FALSE(Tree->IsEditing()) << "a group row has no editor";

    TSettingTreeNode* Group = NodeOf<TGUISettingHandlerColorGroupSetting>();
    Tree->SetExpanded(Group, true);
    TSettingTreeNode* Colour = Group->Children[0].get();
    Select(Colour);
    // The cell rectangle is in viewport coordinates, which is why the double click goes to the
    // viewport and not to the tree.
    const QRect Cell = Tree->GetCellRect(Colour, 0);
    QTest::mouseDClick(Tree->viewport(), Qt::LeftButton, Qt::NoModifier, Cell.center());
    QTest::qWait(60);
    EXPECT_EQ(ColorCalls, 1);
    EXPECT_FALSE(Tree->IsEditing());
    // The chosen colour lives in the row until Save; the stored colour below is still 255.
    EXPECT_EQ(static_cast<TGUISettingHandlerColorSetting*>(Colour->Data.TreeObject)->Color, 0x00FF00u);
    EXPECT_EQ(GlobalSettings()->Colors->GetColor("background"), 255u);
}

TEST_F(SettingsForm, EscapeCancelsTheEditThenClosesWithoutSaving)
{
    GlobalSettings()->IphoneName = "phone";
    Open();
    Select(NodeOf<TGUISettingHandlerSetting_IphoneName>());
    ASSERT_TRUE(WaitForEditor());
    auto* E = dynamic_cast<TSettingGUIEditorLink_EditField*>(Tree->GetEditLink());
    ASSERT_NE(E, nullptr);
    E->Edit()->selectAll();
    QTest::keyClicks(E->Edit(), "typed");
    // The first Escape goes to the edit field and ends only the edit. The second, sent to the tree
    // with no editor open, closes the dialog.
    QTest::keyClick(E->Edit(), Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(Tree->IsEditing());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Shown(NodeOf<TGUISettingHandlerSetting_IphoneName>(), 1), "phone");
    QTest::keyClick(Tree, Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->result(), mrCancel);
    EXPECT_EQ(GlobalSettings()->IphoneName, "phone");
}

TEST_F(SettingsForm, SaveKeepsTheValueOfAnOpenEditor)
{
    GlobalSettings()->IphoneName = "phone";
    Open();
    Select(NodeOf<TGUISettingHandlerSetting_IphoneName>());
    ASSERT_TRUE(WaitForEditor());
    auto* E = dynamic_cast<TSettingGUIEditorLink_EditField*>(Tree->GetEditLink());
    ASSERT_NE(E, nullptr);
    E->Edit()->selectAll();
    QTest::keyClicks(E->Edit(), "new phone");
    // No Return is sent, so the typed text exists only in the open editor when Save is clicked and
    // has to be taken over before the settings are written.
    QTest::mouseClick(Form->SaveButton(), Qt::LeftButton);
    Pump();
    EXPECT_EQ(Form->result(), mrOK);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(GlobalSettings()->IphoneName, "new phone");
}

TEST_F(SettingsForm, GermanSwitchesEveryTextAtOnceAndCancelKeepsTheStoredLanguage)
{
    GlobalSettings()->Language = 2;
    // The engines are shared by all tests of the process, so earlier language changes may have
    // been counted.
    TestEngines().Failing->Calls = 0;
    TestEngines().Listening->Calls = 0;
    Open();
    // Kept for comparison after the switch. Matching GetText alone would also succeed if the
    // German text were the same as the English one.
    const std::string EnglishTitle = Form->windowTitle().toStdString();
    const std::string EnglishPage = Shown(Tree->TopLevelNode(0), 0);
    Select(NodeOf<TGUISettingHandlerSetting_Language>());
    ASSERT_TRUE(WaitForEditor());
    auto* E = dynamic_cast<TSettingGUIEditorLink_Combobox*>(Tree->GetEditLink());
    ASSERT_NE(E, nullptr);
    // Changing the index is enough; the language switches without Return and before Save.
    E->ComboBox()->setCurrentIndex(1);
    Pump();
    ASSERT_EQ(GlobalStringResourceHandler()->Language, "german");
    EXPECT_EQ(Form->windowTitle().toStdString(), GetText("SETTINGSFORM_CAPTION"));
    EXPECT_NE(Form->windowTitle().toStdString(), EnglishTitle);
    EXPECT_EQ(Tree->GetColumnTitle(0), GetText("SETTINGSFORM_PROPERTIES"));
    EXPECT_EQ(Tree->GetColumnTitle(1), GetText("SETTINGSFORM_VALUES"));
    EXPECT_EQ(Form->SaveButton()->text().toStdString(), GetText("GENERAL_SAVE"));
    EXPECT_EQ(Form->CancelButton()->text().toStdString(), GetText("GENERAL_CANCEL"));
    EXPECT_NE(Shown(Tree->TopLevelNode(0), 0), EnglishPage);
    // Compares what the model shows with what each row answers now, so a single node left in the
    // old language fails the test.
    for (TSettingTreeNode* N : Tree->AllNodes()) {
        EXPECT_EQ(Shown(N, 0), N->Data.TreeObject->GetCaption());
        EXPECT_EQ(Shown(N, 1), N->Data.TreeObject->GetValueText());
        EXPECT_EQ(Shown(N, 0).find("%%%%"), std::string::npos) << Shown(N, 0);
    }
    EXPECT_EQ(Shown(NodeOf<TGUISettingHandlerSetting_Language>(), 1), GetText("LANGUAGE_GERMAN"));
    EXPECT_EQ(Fired, (std::vector<std::string>{"dorender", "languagehaschanged"}));
    EXPECT_EQ(TestEngines().Failing->Calls, 1);
    EXPECT_EQ(TestEngines().Listening->Calls, 1) << "a failing engine does not stop the next";
    // The exception of the failing engine is not shown to the user.
    EXPECT_TRUE(Messages.empty());

    QTest::mouseClick(Form->CancelButton(), Qt::LeftButton);
    Pump();
    EXPECT_EQ(Form->result(), mrCancel);
    // The new language was only a preview: Cancel leaves the stored number at 2.
    EXPECT_EQ(GlobalSettings()->Language, 2);
}

TEST_F(SettingsForm, ProxyTypeSwitchesTheOtherRowsWithoutReopening)
{
    GlobalSettings()->ProxyUseAdmin = false;
    GlobalSettings()->UseProxy = true;
    GlobalSettings()->ProxyAuth = true;
    Open();
    TSettingTreeNode* Group = NodeOf<TGUISettingHandlerProxyGroupSetting>();
    Tree->SetExpanded(Group, true);
    // These pointers are used across both switches, so the tree has to update its nodes in place
    // and not rebuild them.
    std::vector<TSettingTreeNode*> Others = {NodeOf<TGUISettingHandlerSetting_ProxyServer>(),
                                             NodeOf<TGUISettingHandlerSetting_ProxyUser>(),
                                             NodeOf<TGUISettingHandlerSetting_ProxyPassword>()};
    for (auto* N : Others)
        EXPECT_FALSE(Tree->IsDisabled(N));
    // Picks an entry of the proxy type's drop-down and closes the editor with Return. An ASSERT in
    // here leaves only the lambda, not the test.
    auto Choose = [&](int Index) {
        Select(NodeOf<TGUISettingHandlerSetting_ProxyType>());
        ASSERT_TRUE(WaitForEditor());
        auto* E = dynamic_cast<TSettingGUIEditorLink_Combobox*>(Tree->GetEditLink());
        ASSERT_NE(E, nullptr);
        E->ComboBox()->setCurrentIndex(Index);
        QTest::keyClick(E->ComboBox(), Qt::Key_Return);
        Pump();
        ASSERT_FALSE(Tree->IsEditing());
    };
    Choose(0);
    for (auto* N : Others)
        EXPECT_TRUE(Tree->IsDisabled(N));
    EXPECT_EQ(Shown(NodeOf<TGUISettingHandlerSetting_ProxyType>(), 1), GetText("SETTING_PROXYTYPE_DIRECT"));
    // Moves the focus away, so that selecting the proxy type row again is a real change of node.
    Select(Group);
    Choose(2);
    for (auto* N : Others)
        EXPECT_FALSE(Tree->IsDisabled(N));
}

TEST_F(SettingsForm, TheUnitDropDownRefreshesTextsButLengthsChangeOnSave)
{
    SetLengthUnit(1);
    // With unit 2 this length reads 254 / 25.4 = 10.00, which the reopened dialog must show at the
    // end.
    GlobalSettings()->DefaultPlatformSizeX = 254;
    Open();
    TSettingTreeNode* Platform = NodeOf<TGUISettingHandlerSetting_PlatformSize>();
    const std::string Before = Shown(Platform, 1);
    Select(NodeOf<TGUISettingHandlerSetting_LengthUnit>());
    ASSERT_TRUE(WaitForEditor());
    auto* E = dynamic_cast<TSettingGUIEditorLink_Combobox*>(Tree->GetEditLink());
    ASSERT_NE(E, nullptr);
    E->ComboBox()->setCurrentIndex(1);
    Pump();
    // The unit drop-down fires the same two events, in the same order, as a change of language.
    EXPECT_EQ(Fired, (std::vector<std::string>{"dorender", "languagehaschanged"}));
    EXPECT_EQ(Shown(NodeOf<TGUISettingHandlerSetting_LengthUnit>(), 1), GetText("GENERAL_INCH"));
    // The length rows still use the old unit, since LengthUnit goes from 1 to 2 only with Save.
    EXPECT_EQ(Shown(Platform, 1), Before);
    EXPECT_EQ(LengthUnit, 1);
    QTest::mouseClick(Form->SaveButton(), Qt::LeftButton);
    Pump();
    EXPECT_EQ(LengthUnit, 2);
    // The next opening shows inches.
    Form.reset();
    Open();
    EXPECT_EQ(Shown(NodeOf<TGUISettingHandlerSetting_PlatformSize>(), 1).substr(0, 6), "10.00 ");
}

TEST_F(SettingsForm, ARowThatRaisesShowsItsMessageAndTheDialogStaysOpen)
{
    WithFailingRow = true;
    Open();
    QTest::mouseClick(Form->SaveButton(), Qt::LeftButton);
    Pump();
    // Exactly one message is expected, and the dialog must stay open without the result OK.
    EXPECT_EQ(Messages, (std::vector<std::string>{"cannot write the failing row"}));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_NE(Form->result(), mrOK);
}

TEST_F(SettingsForm, ARowThatRaisesWhilePaintingOrOpeningShowsItsMessageOnce)
{
    WithBrokenRows = true;
    Open();
    // Paints several times on purpose, since the row raises on each request for its text and still
    // may report only once.
    for (int I = 0; I < 3; ++I) {
        Tree->Invalidate();
        Tree->viewport()->repaint();
        Pump();
    }
    TSettingTreeNode* Broken = Tree->TopLevelNode(Tree->TopLevelCount() - 1);
    // The page's own read-only row comes first.
    Tree->scrollTo(Tree->IndexOf(Broken->Children[1].get(), 0));
    Tree->viewport()->repaint();
    Pump();
    Tree->viewport()->repaint();
    Pump();
    EXPECT_EQ(Messages, (std::vector<std::string>{"cannot show the value"}));
    // Emptied so that the message from opening the editor is counted on its own.
    Messages.clear();
    Select(Broken->Children[2].get());
    QTest::qWait(60);
    Pump();
    EXPECT_EQ(Messages, (std::vector<std::string>{"abstract function (inittexteditfield)"}));
    EXPECT_FALSE(Tree->IsEditing());
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(SettingsForm, KeysOfTheTreeAndTheButtons)
{
    int ColorCalls = 0;
    // Answering false stands for a cancelled chooser; here only the number of calls matters.
    DialogTestHooks().Color = [&](uint32_t&) {
        ++ColorCalls;
        return false;
    };
    Open();
    TSettingTreeNode* Group = NodeOf<TGUISettingHandlerColorGroupSetting>();
    Select(Group);
    QTest::keyClick(Tree, Qt::Key_Right);
    EXPECT_TRUE(Tree->IsExpanded(Group));
    Select(Group);
    QTest::keyClick(Tree, Qt::Key_Left);
    EXPECT_FALSE(Tree->IsExpanded(Group));
    Tree->SetExpanded(Group, true);
    Select(Group->Children[0].get());
    QTest::keyClick(Tree, Qt::Key_Return);
    QTest::qWait(60);
    EXPECT_EQ(ColorCalls, 1) << "Enter acts as a double click";
    EXPECT_FALSE(Tree->IsEditing());
    EXPECT_TRUE(Form->isVisible());
    // Sent to the button and not to the tree, to show that Escape closes the dialog from there as
    // well.
    QTest::keyClick(Form->SaveButton(), Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->result(), mrCancel);
}

TEST_F(SettingsForm, RunModallyItAnswersOkAfterSaveAndCancelOtherwise)
{
    GlobalSettings()->IphoneName = "before";
    {
        TSettingsForm Dialog;
        // Sets the row's value directly, without an editor, so that only the way from the row to
        // the settings on Save is tested.
        Dialog.SettingHandler()->FindSettingByClass<TGUISettingHandlerSetting_IphoneName>()->Value = "saved";
        // ExecModalForm does not return until the dialog ends, so the click is scheduled
        // beforehand and runs inside the modal event loop. With the dialog as context the timer is
        // dropped if the dialog is destroyed first.
        QTimer::singleShot(20, &Dialog, [&] { QTest::mouseClick(Dialog.SaveButton(), Qt::LeftButton); });
        EXPECT_EQ(ExecModalForm(Dialog), mrOK);
    }
    EXPECT_EQ(GlobalSettings()->IphoneName, "saved");
    {
        TSettingsForm Dialog;
        Dialog.SettingHandler()->FindSettingByClass<TGUISettingHandlerSetting_IphoneName>()->Value = "dropped";
        // Closing the window without a button counts as Cancel, so "dropped" must not reach the
        // settings.
        QTimer::singleShot(20, &Dialog, [&] { Dialog.close(); });
        EXPECT_EQ(ExecModalForm(Dialog), mrCancel);
    }
    EXPECT_EQ(GlobalSettings()->IphoneName, "saved");
}

TEST_F(SettingsForm, GrabOfTheOpenDialogShowsARedSwatch)
{
    GlobalSettings()->Colors->SetColor("background", 255);
    Open();
    TSettingTreeNode* Group = NodeOf<TGUISettingHandlerColorGroupSetting>();
    Tree->SetExpanded(Group, true);
    TSettingTreeNode* Background = Group->Children[0].get();
    // Makes sure the first child really is the colour set above before its pixels are judged.
    ASSERT_EQ(static_cast<TGUISettingHandlerColorSetting*>(Background->Data.TreeObject)->ColorName, "background");
    // Grabbing renders only the visible part of the tree, so the row has to be scrolled into view
    // first.
    Tree->scrollTo(Tree->IndexOf(Background, 0), QAbstractItemView::PositionAtCenter);
    Pump();
    const QImage Image = Form->grab().toImage();
    const QString Folder = QStringLiteral(QV_BINARY_DIR "/temp");
    QDir().mkpath(Folder);
    const QString File = Folder + QStringLiteral("/settings_dialog.png");
    ASSERT_TRUE(Image.save(File));
    std::printf("settings dialog grab: %s\n", File.toStdString().c_str());

    const QRect Cell = Tree->GetCellRect(Background, 1);
    ASSERT_FALSE(Cell.isEmpty());
    // The cell is given in viewport coordinates but the image covers the whole form, so the point
    // is mapped up to the form. 20 to the right of the cell's left edge lies within the swatch.
    const QPoint Inside = Tree->viewport()->mapTo(Form.get(), QPoint(Cell.left() + 20, Cell.center().y()));
    // The image counts device pixels while widget positions are logical ones: with a ratio of 2,
    // position 100 is pixel 200.
    const qreal Ratio = Image.devicePixelRatio();
    const QColor C = Image.pixelColor(static_cast<int>(Inside.x() * Ratio), static_cast<int>(Inside.y() * Ratio));
    EXPECT_EQ(C, QColor(255, 0, 0)) << C.name().toStdString();
    // Outside the swatch the cell is not red.
    const QPoint Outside =
        Tree->viewport()->mapTo(Form.get(), QPoint(Cell.left() + Cell.width() - 8, Cell.center().y()));
    EXPECT_NE(Image.pixelColor(static_cast<int>(Outside.x() * Ratio), static_cast<int>(Outside.y() * Ratio)),
              QColor(255, 0, 0));
}

} // namespace
