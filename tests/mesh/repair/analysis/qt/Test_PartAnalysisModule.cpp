/*
 * Drives the part analysis module through the events, menus, tree entries, keys and mouse calls
 * that a user's actions lead to. Creating an analysis puts it into the analysis option of the
 * current part, made on first need, and the tests then look at the option, the tree, the undo
 * manager and the frame with its rows. The module factory has to be registered before the default
 * module exists, and a part has to be current before anything is created. Showing rows also needs
 * a current option.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/services/Unit_KeyboardShortcuts.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis_Default.h"
#include "mesh/repair/analysis/Unit_PartAnalysisTreeEntries.h"
#include "mesh/repair/analysis/Unit_PartAnalysis_GUIHandler.h"
#include "mesh/repair/analysis/qt/Unit_PartAnalysisFrame.h"
#include "mesh/repair/analysis/qt/Unit_QuarVixModule_PartAnalysis.h"
#include "foundation/math/Unit_XmlNode.h"
#include "render/Unit_OGLstate.h"
#include "render/Unit_OpenGLRecorder.h"
#include "tests/modules/default/qt/DefaultModuleTestBase.h"

namespace {

class PartAnalysisModule : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        // Before the default module exists, so its menus get the entries.
        RegisterPartAnalysisModuleFactory();
        TDefaultModuleTest::SetUp();
        // The cast is unchecked and relies on the factory found under this name making exactly
        // this class.
        Analysis = static_cast<TQuarVixModule_PartAnalysis*>(
            TModuleFactoryRegistrator::FindFactory("partanalysis")->CreateModule(*Handler));
        // The delete zone of the tree entries is measured from this width: 200 - 18 = 182 is its
        // first pixel.
        Tree.ClientWidth = 200;
        // The box runs from (10, 20, 30) to (20, 30, 40). The volume of 1000, the smallest x of 10
        // and the view centre at z = 35 expected below follow from it.
        Part = AddBox({10, 20, 30}, 10.0f, "box");
        Module->SetCurrentPart(Part->GetId());
    }
    void TearDown() override
    {
        // The handler goes before the base class takes down the rest of the setup.
        Handler.reset();
        TDefaultModuleTest::TearDown();
    }

    // Adds one analysis to the current part by way of the event; the first call also makes the
    // option.
    void Create() { Events.FireNotifyEvent("partanalysis_createnew", nullptr); }
    // Looks the option up anew on each call, because deleting, undoing and loading replace or
    // remove it. Null when the part has none, so a pointer kept over such a step must not be used
    // again.
    TModuleOption_PartAnalysis* Option() const
    {
        return dynamic_cast<TModuleOption_PartAnalysis*>(
            Part->GetModuleOptions().FindOptionOfClass(TModuleOption_PartAnalysis::OptionClass()));
    }
    TQuarVixTreeOptionEntry_PartAnalysis* OptionEntry()
    {
        return dynamic_cast<TQuarVixTreeOptionEntry_PartAnalysis*>(Module->FindCurrentPartOptionTreeEntry(Option()));
    }
    // Tries the key codes 1 to 255 for the one bound to shortcut 10, so the test does not depend
    // on a particular key. 0 means that none is bound.
    static int32_t PlatformKey()
    {
        for (int32_t k = 1; k < 256; ++k) {
            if (GetKeyboardShortCutHandler()->IsShortCutKey(10, k)) {
                return k;
            }
        }
        return 0;
    }

    TEnglishTexts English;
    // The engines run on the recording table: no window is needed.
    TOpenGLRecorder Recorder;
    TQuarVixModule_PartAnalysis* Analysis = nullptr;
    TQGM_MeshTreeMesh* Part = nullptr;
};

} // namespace

TEST_F(PartAnalysisModule, IsAChildOfTheDefaultModuleWithItsCaption)
{
    EXPECT_EQ(Analysis->ParentModule, Module);
    EXPECT_EQ(Analysis->ModuleName, "partanalysis");
    EXPECT_EQ(TQuarVixModule_PartAnalysis::GetModuleCaption(), "Bauteilanalyse");
    TModuleMenuTreeEntry* top = Module->GetMainMenuEntry("extras\\partanalysis_createnew", false);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->GetChildCount(), 1);
    // The tag carries the type number of the analysis the entry creates, here 1 for the default
    // one.
    EXPECT_EQ(top->GetChild(0)->Tag, 1);
    EXPECT_EQ(top->GetChild(0)->CaptionKey, "MESHANALYSIS_DESCRIPTION_DEFAULT");
    TModuleMenuTree* popup = Module->PopupMenus.GetPopupMenu("bauteil", false);
    ASSERT_NE(popup, nullptr);
    // The entries below the creation menu are numbered from 0.
    EXPECT_NE(popup->FindEntry("partanalysis_createnew\\partanalysis0"), nullptr);
}

TEST_F(PartAnalysisModule, FirstAnalysisCreatesTheOptionWithOneUndoStateAndTheSecondNone)
{
    // Only the difference counts, as the setup may have left undo states of its own.
    const int32_t undo = GlobalUndoManager()->GetUndoCount();
    Create();
    ASSERT_NE(Option(), nullptr);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), undo + 1);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCaption(), GetText("MENU_UNDOSTATE_PARTANALYSIS_CREATEOPTION"));
    EXPECT_EQ(Times("quarvix_updateundomenu"), 1);
    Create();
    // The undo state belongs to the making of the option, so a further analysis in the same option
    // adds none.
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), undo + 1);
    ASSERT_EQ(Option()->GetAnalyzer().Count(), 2);
    // Each analysis has its own GUI handler.
    EXPECT_EQ(Option()->GetGUIHandlers().size(), 2u);
    EXPECT_TRUE(Messages.empty());
    const TMeshAnalysis& a = *Option()->GetAnalyzer().GetAnalysis(0);
    EXPECT_EQ(a.GetResult("facecount"), 12);
    EXPECT_NEAR(a.GetResult("volume"), 1000.0f, 1e-2f);
    EXPECT_FLOAT_EQ(a.GetResult("minx"), 10.0f);
    // The camera looks at the part's box.
    EXPECT_FLOAT_EQ(Option()->GetViewState().GetCenter().z, 35.0f);
    EXPECT_FLOAT_EQ(Option()->GetViewState().GetNear(), -1000.0f);
    // The new result's entry is focused, which opens the module on it.
    EXPECT_EQ(Activated, "partanalysis");
    EXPECT_EQ(Analysis->CurrentResultID, Option()->GetAnalyzer().GetAnalysis(1)->GetID());
    EXPECT_EQ(Analysis->GetCurrentAnalysisOption(), Option());
    // Tree: the option entry with one child per analysis.
    ASSERT_NE(OptionEntry(), nullptr);
    EXPECT_EQ(OptionEntry()->GetChildCount(), 2);
}

TEST_F(PartAnalysisModule, TwoAnalysesListTwelveRowsSmallerIDFirst)
{
    Create();
    Create();
    // The option has to be current before the event, which shows the analyses of the current
    // option.
    Module->SetCurrentPartOption(Option()->GetId());
    Events.FireSimpleEvent("partanalysis_showanalysis");
    TPartAnalysisFrame* f = Analysis->Frame;
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->GetRowCount(), 12);
    const int32_t first = Option()->GetAnalyzer().GetAnalysis(0)->GetID();
    const int32_t second = Option()->GetAnalyzer().GetAnalysis(1)->GetID();
    // The rows are ordered by ID, so the owners checked below rest on the older analysis having
    // the smaller one.
    ASSERT_LT(first, second);
    for (int32_t row = 0; row < 12; ++row) {
        // Each analysis fills six rows: 0 to 5 belong to the first, 6 to 11 to the second.
        EXPECT_EQ(f->GetRow(row)->GetOwner()->GetAnalysis()->GetID(), row < 6 ? first : second) << row;
        EXPECT_EQ(f->GetRow(row)->RowIndex, row);
    }
    EXPECT_EQ(f->GetRow(0)->GetHeight(), 93);
    EXPECT_EQ(f->GetRow(5)->GetHeight(), 113);
    // Choosing a row of the second analysis makes it the shown one.
    f->SelectRow(8);
    // Called directly in place of a mouse click; it carries the selected row over to the module,
    // and row 8 lies in the second analysis.
    f->ListBox_PartAnalysisClick();
    EXPECT_EQ(Analysis->CurrentResultID, second);
    EXPECT_NE(Analysis->GetCurrentGUIHandler(), nullptr);
    f->SelectRow(99); // ignored
    EXPECT_EQ(f->GetSelectedRow(), 8);
}

TEST_F(PartAnalysisModule, DeletingTheLastAnalysisRemovesTheOption)
{
    Create();
    Create();
    Module->SetCurrentPartOption(Option()->GetId());
    // Both IDs are read beforehand, because the analyses are gone after the events and the option
    // goes with the last one.
    const int32_t first = Option()->GetAnalyzer().GetAnalysis(0)->GetID();
    const int32_t second = Option()->GetAnalyzer().GetAnalysis(1)->GetID();
    Events.FireIntValueEvent("partanalysis_deleteanalysresult", first);
    ASSERT_NE(Option(), nullptr);
    EXPECT_EQ(Option()->GetAnalyzer().Count(), 1);
    // The analysis that is left is the one shown.
    EXPECT_EQ(Analysis->CurrentResultID, second);
    Events.FireIntValueEvent("partanalysis_deleteanalysresult", second);
    EXPECT_EQ(Option(), nullptr);
}

TEST_F(PartAnalysisModule, UndoOfTheFirstAnalysisRemovesTheOptionWithAllItsAnalyses)
{
    Create();
    Create();
    Create();
    ASSERT_EQ(Option()->GetAnalyzer().Count(), 3);
    // One step is enough for three analyses: only the first made an undo state, and taking back
    // the option takes its contents along.
    GlobalUndoManager()->Undo();
    EXPECT_EQ(Option(), nullptr);
    // The undone creation cannot be redone.
    EXPECT_EQ(GlobalUndoManager()->GetRedoCount(), 0);
    // A second undo of an option already gone changes nothing.
    TModuleOption dummyTarget(TModuleOption_PartAnalysis::OptionClass(), TModuleOptionMeshContainer(), nullptr);
    // This state refers to an option that no part holds, so its undo finds nothing to remove.
    TQMS_UndoManagerState_PartAnalysis_CreateOption gone(GlobalUndoManager(), Scene()->AssociatedUUID, dummyTarget,
                                                         &Events);
    gone.Undo();
    EXPECT_EQ(Part->GetModuleOptions().GetOptionCount(), 0);
}

TEST_F(PartAnalysisModule, CreationMenuSaysWhenNoKindIsOffered)
{
    TModuleMenuTree menu("test");
    TMeshAnalysisRegistrator none;
    // With an empty registry the menu gets a single placeholder entry instead of kinds of
    // analysis.
    Analysis->FillCreationMenu(&menu, none);
    ASSERT_EQ(menu.FindEntry("partanalysis_none") != nullptr, true);
    EXPECT_EQ(menu.FindEntry("partanalysis_none")->GetDisplayCaption(), "<no analysis available>");
    // The event fills the same menu again, this time from the registered classes. The placeholder
    // has to disappear, so the old entries must not be kept.
    Events.FireNotifyEvent("partanalysis_creation_contextpopup", &menu);
    ASSERT_NE(menu.FindEntry("partanalysis0"), nullptr);
    EXPECT_EQ(menu.FindEntry("partanalysis_none"), nullptr);
    EXPECT_EQ(menu.FindEntry("partanalysis0")->Tag, 1);
    // Choosing it queues the creation.
    menu.FindEntry("partanalysis0")->Click();
    EXPECT_EQ(Option(), nullptr);
    // The option appears only once the queue runs, after the click has returned.
    RunQueue();
    ASSERT_NE(Option(), nullptr);
    EXPECT_EQ(Option()->GetAnalyzer().Count(), 1);
}

TEST_F(PartAnalysisModule, EntriesDeleteInTheirLastEighteenPixels)
{
    Create();
    Create();
    ASSERT_NE(OptionEntry(), nullptr);
    auto* result = dynamic_cast<TQuarVixTreeEntry_PartAnalysisResult*>(OptionEntry()->GetChild(0));
    ASSERT_NE(result, nullptr);
    std::string hint;
    // 181 is the last pixel before the delete zone and gives no hint; 182 is the first one inside
    // it.
    OptionEntry()->GetHint(181, hint);
    EXPECT_EQ(hint, "");
    OptionEntry()->GetHint(182, hint);
    EXPECT_EQ(hint, GetText("TREEHINT_REMOVEPARTANALYSIS"));
    Module->SetCurrentPartOption(Option()->GetId());
    // Kept in a local, since the double click at 190 removes the analysis together with its tree
    // entry, after which result must not be used.
    const int32_t id = result->AnalysisID;
    // 100 lies outside the delete zone, so nothing is deleted.
    result->DoubleClick(100, 0);
    EXPECT_EQ(Option()->GetAnalyzer().Count(), 2);
    result->DoubleClick(190, 0);
    ASSERT_NE(Option(), nullptr);
    EXPECT_EQ(Option()->GetAnalyzer().FindAnalysisByID(id), nullptr);
    EXPECT_EQ(OptionEntry()->GetChildCount(), 1);
    // On the option's own entry the same zone removes the whole option, with the analysis still in
    // it.
    OptionEntry()->DoubleClick(195, 0);
    EXPECT_EQ(Option(), nullptr);
}

TEST_F(PartAnalysisModule, ClickOnAResultEntryOpensTheModuleOnIt)
{
    Create();
    Create();
    auto* result = dynamic_cast<TQuarVixTreeEntry_PartAnalysisResult*>(OptionEntry()->GetChild(1));
    ASSERT_NE(result, nullptr);
    // Called directly, as if the entry had received the focus in the tree; its AnalysisID becomes
    // the module's current result.
    result->Focused();
    EXPECT_EQ(Activated, "partanalysis");
    EXPECT_EQ(Analysis->CurrentResultID, result->AnalysisID);
    EXPECT_EQ(Analysis->GetCurrentAnalysisOption(), Option());
}

TEST_F(PartAnalysisModule, PlatformShowsWhileTheShortcutIsHeld)
{
    Create();
    Events.FireIntValueEvent("partanalysis_setcurrentoption", Option()->GetId());
    // The handlers are keyed by analysis ID, so the first key names the result to show.
    Events.FireIntValueEvent("partanalysis_setcurrentanalysisresult", Option()->GetGUIHandlers().begin()->first);
    TPartAnalysis_GUIHandler* h = Analysis->GetCurrentGUIHandler();
    ASSERT_NE(h, nullptr);
    TOGLplatformModel* p = h->GetPlatform();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetDisplayMode(), cOGLDisplayHide);
    int32_t key = PlatformKey();
    ASSERT_NE(key, 0);
    EXPECT_TRUE(Analysis->KeyDown(key, TShiftState()));
    EXPECT_NE(p->GetDisplayMode(), cOGLDisplayHide);
    // The platform starts 5 below the box's smallest corner on each axis: 10 - 5, 20 - 5 and 30 -
    // 5.
    EXPECT_FLOAT_EQ(p->Matrix[12], 5.0f);
    EXPECT_FLOAT_EQ(p->Matrix[13], 15.0f);
    EXPECT_FLOAT_EQ(p->Matrix[14], 25.0f);
    EXPECT_FLOAT_EQ(p->SizeX, Scene()->PlatformSize.x);
    EXPECT_TRUE(Analysis->KeyUp(key, TShiftState()));
    EXPECT_EQ(p->GetDisplayMode(), cOGLDisplayHide);
}

TEST_F(PartAnalysisModule, WheelDivisorsAndCtrlWinsOverShift)
{
    Create();
    Events.FireIntValueEvent("partanalysis_setcurrentoption", Option()->GetId());
    TOGLstate& v = Option()->GetViewState();
    const struct {
        TShiftState Shift;
        float Divisor;
    } cases[] = {{TShiftState(), 3600.0f}, {ssShift, 1200.0f}, {ssCtrl, 36000.0f}, {ssCtrl | ssShift, 36000.0f}};
    // The visible width is multiplied by 1 - turn / divisor: a turn of 120 takes off 1/30 without
    // keys, 1/10 with Shift and 1/300 with Ctrl. The view keeps its zoom between the cases, so
    // each ratio starts from a newly read width.
    for (const auto& c : cases) {
        const float before = v.GetExtentRight() - v.GetExtentLeft();
        EXPECT_FALSE(Analysis->MouseWheel(c.Shift, 120, 0, 0));
        const float after = v.GetExtentRight() - v.GetExtentLeft();
        EXPECT_NEAR(after / before, 1.0f - 120.0f / c.Divisor, 1e-5f) << c.Divisor;
    }
    // A turn that would make the factor 0 or less does not zoom.
    const float before = v.GetExtentRight() - v.GetExtentLeft();
    // 1 - 3600 / 3600 is exactly 0, the edge of the refused range; a width of 0 would leave no
    // view to zoom back from.
    Analysis->MouseWheel(TShiftState(), 3600, 0, 0);
    EXPECT_FLOAT_EQ(v.GetExtentRight() - v.GetExtentLeft(), before);
}

TEST_F(PartAnalysisModule, WithoutAnyEngineTheErrorIsShownAndTheAnalysisDropped)
{
    // No drawing table at all: no engine can run (the recorder puts the
    // table back when the test ends).
    GL = {};
    // The option and its undo state come before the start of the engine, so they remain when the
    // analysis is dropped.
    Create();
    EXPECT_EQ(Messages, std::vector<std::string>{"Error while initializing analysis."});
    ASSERT_NE(Option(), nullptr); // the option with its undo state stays, empty
    EXPECT_EQ(Option()->GetAnalyzer().Count(), 0);
}

TEST_F(PartAnalysisModule, RowsDrawTheirFiguresWithQPainter)
{
    Create();
    Module->SetCurrentPartOption(Option()->GetId());
    Events.FireSimpleEvent("partanalysis_showanalysis");
    TPartAnalysisFrame* f = Analysis->Frame;
    f->resize(301, 600);
    f->show();
    QApplication::processEvents();
    QImage img(301, 120, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&img);
        f->ListBox_PartAnalysisDrawItem(p, QRect(0, 60, 301, 48), 4, true); // Checks, selected
    }
    // The selected row is filled with the highlight colour.
    EXPECT_EQ(img.pixelColor(2, 90), f->GetList()->palette().color(QPalette::Highlight));
    // Black again, so that nothing of the selected row's drawing can pass for the unselected one.
    img.fill(Qt::black);
    {
        QPainter p(&img);
        f->ListBox_PartAnalysisDrawItem(p, QRect(0, 0, 301, 48), 4, false);
    }
    EXPECT_EQ(img.pixelColor(2, 30), f->GetList()->palette().color(QPalette::Base));
    // "Yes" twice in green: some green pixels on the right half.
    int green = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 150; x < 290; ++x)
            if (img.pixelColor(x, y).green() > 100 && img.pixelColor(x, y).red() < 60 &&
                img.pixelColor(x, y).blue() < 60)
                ++green;
    // The shape of the letters depends on the font, so a minimum number of green pixels is asked
    // for and no exact picture.
    EXPECT_GT(green, 10);
    EXPECT_EQ(ContrastColor(0x202020, 0xFF0000, 0x00FF00), 0xFFFFFFu);
    // The change from white to black lies between this grey and the next one: 0x808080 still
    // counts as dark, 0x818180 as light.
    EXPECT_EQ(ContrastColor(0x808080, 0xFF0000, 0x00FF00), 0xFFFFFFu);
    EXPECT_EQ(ContrastColor(0x818180, 0xFF0000, 0x00FF00), 0x000000u);
    // A colour equal to the second argument gets the third one instead of black or white.
    EXPECT_EQ(ContrastColor(0xFF0000, 0xFF0000, 0x00FF00), 0x00FF00u);
}

TEST_F(PartAnalysisModule, AnalysesReadFromAProjectShowTheirRowsAgain)
{
    Create();
    TXMLNode saved("part");
    Part->GetModuleOptions().SaveToXML(saved, nullptr);
    // Read before the option is removed, since the analysis goes with it.
    const float volume = Option()->GetAnalyzer().GetAnalysis(0)->GetResult("volume");
    Part->GetModuleOptions().RemoveOption(Option());
    ASSERT_EQ(Option(), nullptr);
    Part->GetModuleOptions().LoadFromXML(saved, nullptr, nullptr);
    ASSERT_NE(Option(), nullptr);
    // Loading brings back the option and its results but no GUI handlers; they are made when the
    // option becomes the module's current one.
    EXPECT_TRUE(Option()->GetGUIHandlers().empty());
    Events.FireIntValueEvent("partanalysis_setcurrentoption", Option()->GetId());
    ASSERT_EQ(Option()->GetGUIHandlers().size(), 1u);
    Events.FireSimpleEvent("partanalysis_showanalysis");
    ASSERT_EQ(Analysis->Frame->GetRowCount(), 6);
    EXPECT_FLOAT_EQ(Analysis->Frame->GetRow(1)->GetOwner()->GetAnalysis()->GetResult("volume"), volume);
}
