// The primitives module with its side frame: the parameter tree of the
// box, editing through the tree's in-place editors, personal defaults,
// creating the part, the mouse, and builds that fail or are cancelled.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "app/services/qt/Unit_SettingGUITreeEditor.h"
#include "app/services/qt/Unit_VirtualTreeView.h"
#include "foundation/containers/Unit_Format.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/qt/Frame_Module_QGPrimitives.h"
#include "modules/primitives/qt/Unit_QGPrimitives_TreeHandler.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "tests/modules/primitives/qt/PrimitivesModuleTestSupport.h"

using primmodtest::TPrimitiveModulesTest;

namespace {

// A shape that refuses to build.
class TRefusingPrimitive : public TQGPrimitive_Entity {
public:
    // Borrows the caption, description and icon of the box, so the test needs no texts or pictures
    // of its own. Its identifier "refusing" is what Choose passes.
    explicit TRefusingPrimitive(TQGPrimitive_Handler* H)
        : TQGPrimitive_Entity(H, "refusing", "QGPRIMITIVE_BOX_CAPTION", "QGPRIMITIVE_BOX_DESCRIPTION", 0x808080)
    {
        SetIconName("qgprimitive_box");
    }
    void BuildMesh(TQGM_VirtualMesh& Mesh) override
    {
        // Half a mesh, then the refusal: what was made must go.
        Mesh.AddNode();
        // The text is expected word for word in the recorded message box.
        throw Exception("the refusing shape cannot be built");
    }
};

// Shows the side frame of the primitives module and gives its view a size; no primitive is chosen
// until a test calls Choose.
class PrimitivesModule : public TPrimitiveModulesTest {
protected:
    void SetUp() override
    {
        TPrimitiveModulesTest::SetUp();
        if (HasFatalFailure())
            return;
        Frame = Module->Frame;
        ASSERT_NE(Frame, nullptr);
        Frame->resize(330, 500);
        Frame->show();
        // The mouse and zoom tests depend on these numbers; the reference view of the wheel test
        // uses the same 800 by 600.
        Module->GetViewPort()->SetViewport(0, 0, 800, 600);
    }
    // Searches the whole tree, at any depth, for the row whose display item has this key. Rows of
    // other classes are passed over, and a missing key gives null.
    TSettingTreeNode* NodeOf(const std::string& Key) const
    {
        for (TSettingTreeNode* N : Frame->VirtualTree->AllNodes())
            if (auto* R = dynamic_cast<TQGPrimitive_TreeObject_Base*>(N->Data.TreeObject))
                if (R->GetItem()->GetKey() == Key)
                    return N;
        return nullptr;
    }
    // The row object behind the node, through which tests read the shown text or enter a value as
    // the in-place editor would.
    TQGPrimitive_TreeObject_Base* RowOf(const std::string& Key) const
    {
        TSettingTreeNode* N = NodeOf(Key);
        return N ? dynamic_cast<TQGPrimitive_TreeObject_Base*>(N->Data.TreeObject) : nullptr;
    }
    // Width of the preview in millimetres. It tells which settings the last build used, which may
    // differ from the current ones.
    float PreviewSizeX() const
    {
        const TOutbox& B = Module->GetPreviewBox();
        return B.Max.x - B.Min.x;
    }
    std::string UserRegistry() const
    {
        // Reads the file on disk, not the settings in memory, so a hit proves that saving wrote
        // it. A missing file yields an empty string.
        std::ifstream In(Home + "/.quarvix/reg.xml", std::ios::binary);
        std::stringstream S;
        S << In.rdbuf();
        return S.str();
    }

    TModulePrimitiveFrame* Frame = nullptr;
};

} // namespace

TEST_F(PrimitivesModule, ChoosingTheBoxShowsItsRowsInRegistrationOrderUnderEntity)
{
    EXPECT_EQ(TModule_QGPrimitives::GetModuleCaption(), "Primtives");
    Choose("box");
    EXPECT_EQ(Handler->FrameHandler.GetVisibleFrameName(), "qg_primitives");
    TQGPrimitive_Entity* Box = Module->GetCurrentPrimitive();
    ASSERT_NE(Box, nullptr);
    ASSERT_NE(Module->GetPreviewMesh(), nullptr);
    // TriangleCount is compared with the faces really present in the mesh, so the number shown to
    // the user matches the build.
    EXPECT_EQ(Module->GetPreviewMesh()->GetFaceCount(), Box->TriangleCount);
    TSettingTreeView* T = Frame->VirtualTree;
    ASSERT_EQ(T->TopLevelCount(), 1);
    TSettingTreeNode* Root = T->TopLevelNode(0);
    auto* RootRow = dynamic_cast<TQGPrimitive_TreeObject_Base*>(Root->Data.TreeObject);
    ASSERT_NE(RootRow, nullptr);
    EXPECT_EQ(RootRow->GetItem()->GetKey(), "entity");
    EXPECT_GE(RootRow->GetImageIndex(), 0) << "the root row carries the primitive's icon";
    // Every other row under the root, in the order the box registered them.
    ASSERT_EQ(static_cast<int32_t>(Root->Children.size()), Box->GetDisplayItemCount() - 1);
    for (int32_t i = 1; i < Box->GetDisplayItemCount(); ++i) {
        // Shifted by one because the root takes item 0: item 1 is child 0, item 2 is child 1.
        auto* R = dynamic_cast<TQGPrimitive_TreeObject_Base*>(Root->Children[static_cast<size_t>(i - 1)]->Data.TreeObject);
        ASSERT_NE(R, nullptr);
        // Compares pointers: a row refers to the item of the box and holds no copy, so edits reach
        // the primitive.
        EXPECT_EQ(R->GetItem(), Box->GetDisplayItem(i)) << i;
    }
    EXPECT_EQ(T->header()->sectionSize(0), 200);
    EXPECT_EQ(T->header()->sectionSize(1), 110);
    EXPECT_EQ(T->header()->minimumSectionSize(), 50);
    EXPECT_EQ(T->GetColumnTitle(0), GetText("QGPRIMITIVE_GUI_VT_ATTRIBUTES"));
    // The colour row is the colour row class, the name row a text field.
    EXPECT_NE(dynamic_cast<TQGPrimitive_TreeObject_Color*>(RowOf("color")), nullptr);
    EXPECT_EQ(RowOf("name")->GetEditKind(), ekText);
}

TEST_F(PrimitivesModule, RowsShowValuesInTheUserUnitAndTheTriangleRowIsDisabled)
{
    Choose("box");
    TQGPrimitive_TreeObject_Base* Triangles = RowOf("triangles");
    ASSERT_NE(Triangles, nullptr);
    // The triangle count is a result of the build and not an input, so its row can be read but not
    // edited.
    EXPECT_TRUE(Frame->VirtualTree->IsDisabled(NodeOf("triangles")));
    EXPECT_EQ(Triangles->GetEditKind(), ekIntValue);
    EXPECT_EQ(Triangles->GetValueText(),
              Format("%d", Module->GetCurrentPrimitive()->TriangleCount) + " " + GetText("QGPRIMITIVE_DISPLAYITEM_COUNT"));
    EXPECT_FALSE(Frame->VirtualTree->IsDisabled(NodeOf("sizex")));

    // The box measures 100 mm each way: 100 / 25.4 gives 3.937 inches, and 1,000,000 cubic
    // millimetres are 1000 cubic centimetres or 1,000,000 / 16387.064 = 61.024 cubic inches.
    struct TCase {
        int32_t Unit;
        std::string SizeX, Volume;
    } Cases[] = {{1, "100.000 " + GetText("GENERAL_MM"), "1000.000 " + GetText("GENERAL_CMCUBE")},
                 {2, "3.937 " + GetText("GENERAL_INCH"), "61.024 " + GetText("GENERAL_INCHCUBE")}};
    for (const TCase& C : Cases) {
        // The rows work out their text when asked, so a new unit shows without choosing the box
        // again.
        SetLengthUnit(C.Unit);
        EXPECT_EQ(RowOf("sizex")->GetValueText(), C.SizeX) << C.Unit;
        EXPECT_EQ(RowOf("volume")->GetValueText(), C.Volume) << C.Unit;
        // The editor works in the unit shown and stores millimetres.
        TFloatLiveChange Live;
        float V = 0;
        RowOf("sizex")->InitFloatValueFieldEdit(Live, V);
        // The factor is the number of millimetres in one shown unit: for inches the editor starts
        // with 100 / 25.4, about 3.937.
        EXPECT_FLOAT_EQ(V, 100.0f / LengthUnitFactor);
    }
    SetLengthUnit(2);
    // The way back multiplies: 5 inches are stored as 5 * 25.4 = 127 mm.
    RowOf("sizex")->FloatValueFieldEditResult(5.0f);
    EXPECT_FLOAT_EQ(Module->GetCurrentPrimitive()->GetFloatSetting("sizex", true), 127.0f);
    SetLengthUnit(1);
}

TEST_F(PrimitivesModule, SelectingTheValueCellOpensItsEditorAndAnEditRebuildsThePreview)
{
    Choose("box");
    ASSERT_FLOAT_EQ(PreviewSizeX(), 100.0f);
    TSettingTreeView* T = Frame->VirtualTree;
    // Moving the focus is enough to ask for the editor, but it opens only when pending events are
    // processed, hence the next line.
    T->SetFocusedNode(NodeOf("sizex"));
    QApplication::processEvents();
    ASSERT_TRUE(T->IsEditing());
    auto* Link = dynamic_cast<TSettingGUIEditorLink_FloatValueEditField*>(T->GetEditLink());
    ASSERT_NE(Link, nullptr);
    // Filling the field does not change the setting yet; EndEditNode takes the value over.
    Link->Edit()->setText("300");
    Log.clear();
    T->EndEditNode();
    // The edit marks the primitive as changed and leaves the rebuild to the queue. The mark goes
    // once the mesh has been built anew.
    EXPECT_TRUE(Module->GetCurrentPrimitive()->Changed);
    // Mesh, tree and drawing, in that order: the tree shows results of the build, such as the
    // triangle count, and the drawing needs the new mesh.
    EXPECT_EQ(Events.GetQueueCount(), 3);
    // A single pass, not Pump, so the log shows exactly what this one edit queued.
    Events.RunQueue();
    EXPECT_EQ(Log, (std::vector<std::string>{"qg_primitives_update_mesh", "qg_primitives_update_virtualtree",
                                             "dorender"}));
    EXPECT_FLOAT_EQ(PreviewSizeX(), 300.0f);
    EXPECT_FALSE(Module->GetCurrentPrimitive()->Changed);
}

TEST_F(PrimitivesModule, EscapeIsSwallowedAndLeftCollapses)
{
    Choose("box");
    TSettingTreeView* T = Frame->VirtualTree;
    TSettingTreeNode* Root = T->TopLevelNode(0);
    T->SetFocusedNode(Root);
    QApplication::processEvents();
    int32_t Key = VK_ESCAPE;
    T->OnKeyDown(Key, Qt::NoModifier);
    // The key is passed by reference, and zero tells the caller that it has been dealt with.
    EXPECT_EQ(Key, 0);
    // The variable has to be set again, since the call before zeroed it.
    Key = VK_LEFT;
    T->OnKeyDown(Key, Qt::NoModifier);
    EXPECT_FALSE(T->IsExpanded(Root));
    EXPECT_FALSE(Module->GetCurrentPrimitive()->FindDisplayItem("entity", true)->GetOptions().Expanded)
        << "the state lives in the item";
    // Right undoes left, so the root ends up expanded as it began.
    Key = VK_RIGHT;
    T->OnKeyDown(Key, Qt::NoModifier);
    EXPECT_TRUE(T->IsExpanded(Root));
}

TEST_F(PrimitivesModule, SavedDefaultsComeBackThroughTheRegistryFile)
{
    Choose("box");
    TQGPrimitive_Entity* Box = Module->GetCurrentPrimitive();
    // Writes the setting without going through a row, so the button is tested apart from the
    // editors.
    Box->SetFloatSetting("sizex", 250.0f, true);
    Frame->Button_SaveAsDefaults->click();
    EXPECT_NE(UserRegistry().find("sizex"), std::string::npos);
    EXPECT_NE(UserRegistry().find("250"), std::string::npos);
    // Moves the value away from the saved 250, otherwise loading would have no visible effect.
    Box->SetFloatSetting("sizex", 100.0f, true);
    // Cleared by hand, so that the mark found after the click can only come from loading.
    Box->Changed = false;
    Log.clear();
    Frame->Button_LoadFromDefaults->click();
    EXPECT_FLOAT_EQ(Box->GetFloatSetting("sizex", true), 250.0f);
    EXPECT_TRUE(Box->Changed);
    Pump();
    // Loading queues a rebuild like an edit does, and the mesh has to come before anything that
    // shows it.
    EXPECT_EQ(Log.front(), "qg_primitives_update_mesh");
    EXPECT_FLOAT_EQ(PreviewSizeX(), 250.0f);
    // Choosing the box again starts from the saved values.
    Box->SetFloatSetting("sizex", 100.0f, true);
    // The 100 just set is dropped: choosing a primitive reads the saved defaults again, even when
    // the same one is chosen.
    Choose("box");
    EXPECT_FLOAT_EQ(PreviewSizeX(), 250.0f);
}

TEST_F(PrimitivesModule, CreatePrimitiveAddsOneSelectedPartAtTheOriginAndReturnsToDefault)
{
    TQGM_MeshTree* Tree = GetCurrentMeshTree();
    // The second round shows that a part is added beside the first one and that the selection
    // moves to it.
    for (int Round = 1; Round <= 2; ++Round) {
        Choose("box");
        TQGPrimitive_Entity* Box = Module->GetCurrentPrimitive();
        // Set after Choose, because choosing starts again from the default values.
        Box->SetTextSetting("name", "Crate", true);
        Box->SetIntegerSetting("color", 0x123456, true);
        Frame->Button_CreatePrimitive->click();
        // Exactly one new entry per round means that the preview's own mesh does not stay behind
        // in the manager.
        EXPECT_EQ(NewManagerEntries(), Round);
        ASSERT_EQ(Tree->GetRoot()->GetMeshCount(), Round);
        TQGM_MeshTreeMesh* P = Tree->GetRoot()->GetMesh(Round - 1);
        EXPECT_EQ(P->Name, "Crate");
        EXPECT_EQ(P->GetColor(), 0x123456u);
        const TOutbox B = P->GetBoundingBox();
        // The lowest corner of the box, not its centre, lies at the origin: x runs from 0 to 100.
        EXPECT_FLOAT_EQ(B.Min.x, 0.0f);
        EXPECT_FLOAT_EQ(B.Min.y, 0.0f);
        EXPECT_FLOAT_EQ(B.Min.z, 0.0f);
        EXPECT_FLOAT_EQ(B.Max.x, 100.0f);
        EXPECT_TRUE(P->Selected);
        if (Round == 2)
            EXPECT_FALSE(Tree->GetRoot()->GetMesh(0)->Selected) << "selected alone";
        // The preview is dropped during the click itself, before the queue has switched the
        // module.
        EXPECT_EQ(Module->GetPreviewMesh(), nullptr);
        Log.clear();
        Pump();
        EXPECT_EQ(Log, std::vector<std::string>{"activatemodule:default"});
    }
}

TEST_F(PrimitivesModule, WithAutoUpdateOffThePartFollowsTheSettingsNotTheStalePreview)
{
    Choose("box");
    Module->SetAutoUpdate(false);
    // The value is stored as usual, but with automatic updates off running the queue does not
    // rebuild the preview.
    RowOf("sizex")->FloatValueFieldEditResult(200.0f);
    Pump();
    EXPECT_FLOAT_EQ(PreviewSizeX(), 100.0f) << "the preview stays as it was";
    Frame->Button_CreatePrimitive->click();
    ASSERT_EQ(GetCurrentMeshTree()->GetRoot()->GetMeshCount(), 1);
    // The part is built from the settings: 200 wide, although the preview still showed 100.
    EXPECT_FLOAT_EQ(GetCurrentMeshTree()->GetRoot()->GetMesh(0)->GetBoundingBox().Max.x, 200.0f);
    // Switching it back on rebuilds at once.
    Choose("box");
    Module->SetAutoUpdate(false);
    // Set directly, so no update is queued and the new width can only come from SetAutoUpdate
    // itself, without Pump.
    Module->GetCurrentPrimitive()->SetFloatSetting("sizex", 150.0f, true);
    Module->SetAutoUpdate(true);
    EXPECT_FLOAT_EQ(PreviewSizeX(), 150.0f);
}

TEST_F(PrimitivesModule, ARefusedBuildIsShownLeavesNothingAndTheNextValidBuildWorks)
{
    // Goes into the registry of this module alone; the list module keeps its own.
    Module->GetRegistry()->RegisterPrimitive(std::make_unique<TRefusingPrimitive>(Module->GetRegistry()));
    Choose("refusing");
    // Choosing builds the preview, and the exception ends as a message box instead of leaving the
    // event queue.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "the refusing shape cannot be built");
    EXPECT_EQ(Module->GetPreviewMesh(), nullptr);
    EXPECT_EQ(Module->GetPreviewSurface(), nullptr);
    EXPECT_GT(Frame->VirtualTree->TopLevelCount(), 0) << "the parameters stay editable";
    Frame->Button_CreatePrimitive->click();
    // The button tries the build again instead of relying on the earlier failure, which gives a
    // second message.
    EXPECT_EQ(Messages.size(), 2u);
    EXPECT_EQ(NewManagerEntries(), 0);
    EXPECT_EQ(GetCurrentMeshTree()->GetRoot()->GetMeshCount(), 0);
    EXPECT_EQ(Events.GetQueueCount(), 0) << "the module stays current";

    // The box at the triangle limit refuses with the limit's message.
    Messages.clear();
    Choose("box");
    TQGPrimitive_Entity* Box = Module->GetCurrentPrimitive();
    for (const char* K : {"sizex", "sizey", "sizez"})
        Box->SetFloatSetting(K, 10000.0f, true);
    // Edges of 10000 cut every 0.5 mean 20000 steps, thus 12 * 20000 * 20000 = 4.8 billion
    // triangles. That exceeds a 32-bit integer as well as the limit, so the count must be checked
    // in a wider type before anything is built.
    RowOf("trianglelength")->FloatValueFieldEditResult(0.5f);
    Pump();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find(Format("%d", static_cast<int32_t>(MaxPrimitiveTriangles))), std::string::npos)
        << Messages[0];
    EXPECT_EQ(Module->GetPreviewMesh(), nullptr);
    EXPECT_EQ(NewManagerEntries(), 0);
    // Now there are 2 steps per edge and 12 * 2 * 2 = 48 triangles. The sizes were kept through
    // the refusal, which the width of 10000 confirms.
    RowOf("trianglelength")->FloatValueFieldEditResult(5000.0f);
    Pump();
    // Still the one message from before, so the valid build raised none.
    EXPECT_EQ(Messages.size(), 1u);
    ASSERT_NE(Module->GetPreviewMesh(), nullptr);
    EXPECT_FLOAT_EQ(PreviewSizeX(), 10000.0f);
}

TEST_F(PrimitivesModule, CancelOnTheProgressFormOfALargeBuildLeavesNoPreviewAndKeepsTheSettings)
{
    Choose("box");
    bool FormSeen = false;
    // Clicks Cancel once the form of the large build shows.
    std::function<void()> Watch = [&] {
        // Runs from a timer while the build is processing events, which is the only time the form
        // can be found.
        for (QWidget* W : QApplication::topLevelWidgets())
            if (W->objectName() == "TPrimitiveBuildProgressForm" && W->isVisible()) {
                FormSeen = true;
                EXPECT_EQ(W->windowModality(), Qt::ApplicationModal);
                // What the queue may run meanwhile waits: no other shape, no part.
                const int32_t Other = Module->GetRegistry()->GetPrimitiveCount() > 1 ? 1 : 0;
                // Both calls arrive in the middle of a build and must have no effect; the checks
                // after the build expect the same primitive and no new part.
                Module->SetCurrentEntity(Module->GetRegistry()->GetPrimitive(Other)->GetName());
                Module->CreatePart(true);
                if (auto* B = W->findChild<QPushButton*>("Button_Cancel"))
                    B->click();
                // Returns without starting the timer again, so the watch ends after one click on
                // Cancel.
                return;
            }
        // Tries again at the next turn of the event loop until the form is visible.
        QTimer::singleShot(0, Watch);
    };
    EXPECT_FALSE(FormSeen) << "a small build shows no form";
    TQGPrimitive_Entity* Box = Module->GetCurrentPrimitive();
    // 12 * 409 * 409 triangles: about two million.
    for (const char* K : {"sizex", "sizey", "sizez"})
        Box->SetFloatSetting(K, 409.0f, true);
    // The 12 stands for two triangles per square on six faces. At length 1 each edge has 409
    // steps, which makes 2,007,372 triangles, enough for the form to appear.
    Box->SetFloatSetting("trianglelength", 1.0f, true);
    QTimer::singleShot(0, Watch);
    // Blocks until the build ends. The timer can fire meanwhile because the build lets events
    // through.
    EXPECT_FALSE(Module->RebuildMeshReported(true));
    EXPECT_TRUE(FormSeen);
    EXPECT_EQ(Module->GetCurrentPrimitive(), Box);
    EXPECT_EQ(NewManagerEntries(), 0);
    // Cancelling is the user's own decision, so unlike a refused build it shows no message.
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Module->GetPreviewMesh(), nullptr);
    EXPECT_FLOAT_EQ(Box->GetFloatSetting("sizex", true), 409.0f);
    EXPECT_FLOAT_EQ(Box->GetFloatSetting("trianglelength", true), 1.0f);
    EXPECT_FALSE(Box->BuildControl.OnProgress) << "the hooks of the build are gone";
    // The next valid change builds again, without a form.
    FormSeen = false;
    // With a triangle length of 100 the same box is a small build again, and its success shows
    // that the cancelled one left no state in the way.
    RowOf("trianglelength")->FloatValueFieldEditResult(100.0f);
    Pump();
    EXPECT_NE(Module->GetPreviewMesh(), nullptr);
    EXPECT_FALSE(FormSeen);
}

TEST_F(PrimitivesModule, RightClickOpensThePopupOnlyWhenThePointerStayed)
{
    Choose("box");
    int Shown = 0;
    // Takes the place of the real menu, which would wait for a click, and counts the openings.
    Handler->OnShowPopup = [&](TModuleMenuTree* P, int32_t, int32_t) {
        EXPECT_EQ(P->GetName(), "qgprimitive_pm");
        ++Shown;
    };
    // Up to 4 pixels on either axis count as standing still, 5 as a drag. The axes are judged
    // separately: (4, 4) still opens the menu, although that is more than 5 pixels along the
    // diagonal.
    struct TCase {
        int DX, DY;
        bool Opens;
    } Cases[] = {{0, 0, true}, {4, 4, true}, {5, 0, false}, {0, 5, false}, {-5, 0, false}, {-4, -4, true}};
    for (const TCase& C : Cases) {
        // The count runs on over the cases, so each is judged by its own difference.
        const int Before = Shown;
        Module->MouseDown(mbRight, {}, 300, 300);
        Module->MouseUp(mbRight, {}, 300 + C.DX, 300 + C.DY);
        EXPECT_EQ(Shown - Before, C.Opens ? 1 : 0) << C.DX << "," << C.DY;
    }
    // The entries flip their option and their caption.
    TModuleMenuTree* P = Module->PopupMenus.GetPopupMenu("qgprimitive_pm", false);
    ASSERT_NE(P, nullptr);
    P->FindEntry("show_points")->Click();
    EXPECT_TRUE(Module->ShowPoints);
    // The caption names what the next click will do: once the points are shown, it offers to hide
    // them.
    EXPECT_EQ(P->FindEntry("show_points")->CaptionKey, "QGPRIMITIVE_HIDE_POINTS");
    P->FindEntry("show_surface")->Click();
    EXPECT_FALSE(Module->ShowSurface);
    EXPECT_EQ(P->FindEntry("show_surface")->CaptionKey, "QGPRIMITIVE_SHOW_SURFACE");
}

TEST_F(PrimitivesModule, AxisClicksTurnTheViewAndTheWheelFollowsTheModifiers)
{
    Choose("box");
    TViewPort* V = Module->GetViewPort();
    V->SetOrientation(1);
    // The first click on an axis gives one view along it, a second click the opposite one: 1
    // becomes 2, then 1 again.
    Module->AxisClicked(1);
    EXPECT_EQ(static_cast<int32_t>(V->GetOrientation()), 2);
    Module->AxisClicked(1);
    EXPECT_EQ(static_cast<int32_t>(V->GetOrientation()), 1);
    Module->AxisClicked(5);
    EXPECT_EQ(static_cast<int32_t>(V->GetOrientation()), 1) << "codes 4 to 6 change nothing";

    // A real click on the end of the z axis in the iso view turns to the top.
    V->SetOrientation(7);
    float OX, OY, EX, EY;
    TSnapIn_CoordSystem::ElementEnds(*V, 2, 1, OX, OY, EX, EY);
    // A point three quarters of the way from the start of the axis to its end: with OX 20 and EX
    // 60 it is (20 + 180) / 4 = 50. That keeps it clear of the origin, where the axes meet. The
    // offset of the viewport turns it into mouse coordinates.
    const int32_t X = static_cast<int32_t>((OX + 3 * EX) / 4) + V->GetLeft();
    const int32_t Y = static_cast<int32_t>((OY + 3 * EY) / 4) + V->GetTop();
    Module->MouseDown(mbLeft, {}, X, Y);
    Module->MouseUp(mbLeft, {}, X, Y);
    EXPECT_EQ(static_cast<int32_t>(V->GetOrientation()), 1);
    // The release forgets the pressed element, so a later click starts afresh.
    EXPECT_EQ(Module->GetCoordSystemSnapIn()->GetClickedElement(), 0);

    // Ctrl divides the wheel delta by ten and drops the remainder towards zero, so 125 gives 12
    // and -125 gives -12. Shift multiplies by three: 120 becomes 360.
    struct TCase {
        TShiftState Shift;
        int32_t Delta, Effective;
    } Cases[] = {{{}, 120, 120}, {ssCtrl, 125, 12}, {ssCtrl, -125, -12}, {ssShift, 120, 360}};
    for (const TCase& C : Cases) {
        // A view untouched by the module is zoomed by the expected delta. Both start at 200 in
        // each case, so one case does not carry over into the next.
        TViewPort Reference;
        Reference.SetViewport(0, 0, 800, 600);
        V->SetZoom(200.0f);
        Reference.SetZoom(200.0f);
        Reference.ZoomByWheel(C.Effective);
        EXPECT_TRUE(Module->MouseWheel(C.Shift, C.Delta, 0, 0));
        EXPECT_FLOAT_EQ(V->GetZoom(), Reference.GetZoom()) << C.Delta;
    }
}

TEST_F(PrimitivesModule, CancelQueuesTheDefaultModuleAndKeepsTheSettings)
{
    Choose("box");
    // A value that is neither the default nor saved, so finding it later proves that leaving the
    // module did not reset it.
    Module->GetCurrentPrimitive()->SetFloatSetting("sizex", 120.0f, true);
    Frame->Button_Cancel->click();
    EXPECT_TRUE(Log.empty()) << "only queued";
    Pump();
    EXPECT_EQ(Log, std::vector<std::string>{"activatemodule:default"});
    EXPECT_EQ(NewManagerEntries(), 0);
    EXPECT_FLOAT_EQ(Module->GetCurrentPrimitive()->GetFloatSetting("sizex", true), 120.0f);
}

TEST_F(PrimitivesModule, AnUnknownNameLeavesNoPrimitiveAndAnEmptyTree)
{
    Choose("box");
    // An unknown name must clear the earlier choice; keeping the box would show parameters for a
    // shape nobody asked for.
    Choose("nosuchshape");
    EXPECT_EQ(Module->GetCurrentPrimitive(), nullptr);
    EXPECT_EQ(Module->GetPreviewMesh(), nullptr);
    EXPECT_EQ(Frame->VirtualTree->TopLevelCount(), 0);
    // The button can still be clicked without a primitive, so the handler has to cope with none
    // being current and add no part.
    Frame->Button_CreatePrimitive->click();
    EXPECT_EQ(NewManagerEntries(), 0);
}
