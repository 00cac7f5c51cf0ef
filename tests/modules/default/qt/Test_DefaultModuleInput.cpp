// The mouse, wheel and keys of the default module's 3D view: clicks and
// rectangles mark parts, drags on the handles move and rotate the marked
// parts in one undo step each, cursor keys move them, Space turns the view,
// the wheel zooms, and the mouse modes with their cursors.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DefaultModuleTestBase.h"
#include "app/services/Unit_KeyboardShortcuts.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"

namespace {


// The tests compare these copies with EXPECT_EQ and without a tolerance: an undo has to bring back
// the stored matrix exactly, not turn or move the part back by calculation.
TOGLmatrix4f MatrixOf(const TQGM_MeshTreeMesh& P)
{
    TOGLmatrix4f M{};
    P.GetMatrix().GetOGLMatrix(M);
    return M;
}

float Width(const TOutbox& B)
{
    return B.Max.x - B.Min.x;
}

// Feeds window coordinates and key codes straight into the module, with no window or real focus.
// In the starting view from the top, 800 pixels show 100 mm, so 8 pixels are 1 mm; the world
// origin lies at pixel (400, 300) and y grows upwards.
class DefaultModuleInput : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        TDefaultModuleTest::SetUp();
        // The module learns the focused control through this event. The lambda reads Focus when it
        // is called, so a test changes the focus by setting the member.
        Events.RegisterEvent(std::make_unique<TModuleControlEvent>("getactivecontrol", [this] { return Focus; }),
                             "global");
        Count("updatestatusbar");
        // Takes the place of showing a menu, which would wait for the user; the names show which
        // menu was asked for.
        Handler->OnShowPopup = [this](TModuleMenuTree* P, int32_t, int32_t) {
            Popups.push_back(P ? P->GetName() : std::string("?"));
        };
    }

    // The window pixel of a world point (the view fills its control).
    TWindowPoint Pixel(float X, float Y, float Z) const { return Module->ViewPort->ProjectToWindow(X, Y, Z); }

    // No MouseMove in between, so the module has to decide from the press and release points
    // alone.
    void Click(int32_t X, int32_t Y, TShiftState Shift = {}, TMouseButton B = mbLeft)
    {
        Module->MouseDown(B, Shift, X, Y);
        Module->MouseUp(B, Shift, X, Y);
    }
    // Goes through the midpoint, so the module sees two moves in one drag. A step that added up
    // its moves wrongly, or made an undo entry for each, would show.
    void Drag(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TShiftState Shift = {}, TMouseButton B = mbLeft)
    {
        Module->MouseDown(B, Shift, X1, Y1);
        Module->MouseMove(Shift, (X1 + X2) / 2, (Y1 + Y2) / 2);
        Module->MouseMove(Shift, X2, Y2);
        Module->MouseUp(B, Shift, X2, Y2);
    }
    // True when the module consumed the key.
    bool Key(int32_t K, TShiftState Shift = {})
    {
        // KeyDown takes the key by reference and sets it to 0 when it has used it. K is this
        // function's own copy, so the caller's value stays.
        Module->KeyDown(K, Shift);
        return K == 0;
    }
    int32_t UndoCount() const { return GlobalUndoManager()->GetUndoCount(); }

    // Not owned. Tests that point it at a local widget set it back to null before that widget is
    // destroyed.
    QWidget* Focus = nullptr;
    std::vector<std::string> Popups;
};

// ---------------------------------------------------------------------------
// Clicks and the marking rectangle

TEST_F(DefaultModuleInput, ReleaseWithinFivePixelsInXOrYIsAClick)
{
    // The box [0, 10]^2 covers the pixels 400..480 x 220..300.
    struct Case {
        // One axis within 5 pixels is enough for a click: (5, 30) and (30, 5) mark the box. At (6,
        // 30) both axes are beyond the limit, so it is a rectangle, and this one does not enclose
        // the box.
        int32_t DX, DY;
        bool Marked;
    } const Cases[] = {{0, 0, true}, {5, 5, true}, {5, 30, true}, {30, 5, true}, {6, 30, false}, {30, 30, false}};
    for (const Case& C : Cases) {
        GlobalMeshTreeHandler->Clear();
        TQGM_MeshTreeMesh* Box = AddBox({0, 0, 0}, 10.0f);
        // The point lies at pixel (420, 240), inside the box's square, and stays clear of its
        // centre and corners.
        const TWindowPoint P = Pixel(2.5f, 7.5f, 10.0f);
        Drag(P.X, P.Y, P.X + C.DX, P.Y + C.DY);
        EXPECT_EQ(Box->Selected, C.Marked) << C.DX << "," << C.DY;
        if (C.Marked) {
            EXPECT_EQ(Module->GetCurrentPartId(), Box->GetId()) << C.DX << "," << C.DY;
        }
        EXPECT_FALSE(Module->SelectionRect.IsActive());
    }
}

TEST_F(DefaultModuleInput, RectangleMarksOnlyFromElevenPixels)
{
    struct Case {
        const char* Name;
        int32_t X1, Y1, X2, Y2;
        TShiftState Shift;
        bool AMarked, BMarked;
    };
    // A covers pixels 400..480 x 220..300, B (marked beforehand) 160..240 x
    // 460..540; the small drags start in empty space.
    const Case Cases[] = {
        {"6 px", 600, 100, 606, 106, {}, false, true},
        {"10 px", 600, 100, 610, 110, {}, false, true},
        {"11 px replaces", 600, 100, 611, 111, {}, false, false},
        {"around A", 390, 210, 490, 310, {}, true, false},
        {"around A with Shift adds", 390, 210, 490, 310, ssShift, true, true},
        {"around A and B with Ctrl toggles", 150, 210, 490, 550, ssCtrl, true, false},
        {"half of A", 390, 210, 440, 310, {}, false, false},
    };
    // B is marked beforehand to tell the outcomes apart: a drag that is too small leaves it
    // marked, a plain rectangle unmarks it, even when empty, and Shift keeps it. Ctrl flips what
    // is enclosed, so A goes on and B off. Half of A is not enough: only enclosed parts are
    // marked.
    for (const Case& C : Cases) {
        GlobalMeshTreeHandler->Clear();
        TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f, "a");
        TQGM_MeshTreeMesh* B = AddBox({-30, -30, 0}, 10.0f, "b");
        B->SetSelected(true);
        const int Shown = Times("showinformation");
        Drag(C.X1, C.Y1, C.X2, C.Y2, C.Shift);
        EXPECT_EQ(A->Selected, C.AMarked) << C.Name;
        EXPECT_EQ(B->Selected, C.BMarked) << C.Name;
        // The information is refreshed even by the small drags that change no mark, hence a
        // comparison with the count before and not with the marks.
        EXPECT_GT(Times("showinformation"), Shown) << C.Name;
        // Marking is not an undoable step.
        EXPECT_EQ(UndoCount(), 0) << C.Name;
    }
}

TEST_F(DefaultModuleInput, RectangleIsShownWhileDragging)
{
    Module->MouseDown(mbLeft, {}, 100, 100);
    Module->MouseMove({}, 150, 170);
    ASSERT_TRUE(Module->SelectionRect.IsActive());
    // Normalized puts the corners in order, so Left and Top are the smaller values whichever way
    // the mouse was drawn.
    const TWindowRect R = Module->SelectionRect.GetRect().Normalized();
    EXPECT_EQ(R.Left, 100);
    EXPECT_EQ(R.Top, 100);
    EXPECT_EQ(R.Right, 150);
    EXPECT_EQ(R.Bottom, 170);
    // The move puts its work into the event queue instead of doing it at once; RunQueue at the end
    // carries out what is still waiting.
    EXPECT_GE(Events.GetQueueCount(), 1);
    Module->MouseUp(mbLeft, {}, 150, 170);
    EXPECT_FALSE(Module->SelectionRect.IsActive());
    RunQueue();
}

TEST_F(DefaultModuleInput, ClickOnMarkedPartUnmarksInSelectModeKeepsInAlignMode)
{
    // Align mode leaves every mark as it is.
    struct Case {
        uint8_t Mode;
        bool AAfter, BAfter;
    } const Cases[] = {{cMouseModeSelect, false, false}, {cMouseModeAlign, true, true}};
    for (const Case& C : Cases) {
        GlobalMeshTreeHandler->Clear();
        TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f, "a");
        TQGM_MeshTreeMesh* B = AddBox({-30, -30, 0}, 10.0f, "b");
        A->SetSelected(true);
        B->SetSelected(true);
        // In select mode a plain click on the marked A clears B's mark along with A's, whereas
        // align mode needs the marks for its next step and keeps both.
        Module->SetMouseMode(C.Mode);
        // Off the centre handle, which would start a move.
        const TWindowPoint P = Pixel(2.5f, 7.5f, 10.0f);
        Click(P.X, P.Y);
        EXPECT_EQ(A->Selected, C.AAfter) << int(C.Mode);
        EXPECT_EQ(B->Selected, C.BAfter) << int(C.Mode);
    }
}

TEST_F(DefaultModuleInput, ClickModifiersAndEmptySpace)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f, "a");
    TQGM_MeshTreeMesh* B = AddBox({-30, -30, 0}, 10.0f, "b");
    B->SetSelected(true);
    const TWindowPoint P = Pixel(2.5f, 7.5f, 10.0f);
    Click(P.X, P.Y, ssShift);
    EXPECT_TRUE(A->Selected);
    EXPECT_TRUE(B->Selected);
    // Ctrl changes only the part under the mouse; B keeps its mark.
    Click(P.X, P.Y, ssCtrl);
    EXPECT_FALSE(A->Selected);
    EXPECT_TRUE(B->Selected);
    // Empty space with Ctrl keeps the marks, without unmarks everything.
    Click(700, 50, ssCtrl);
    EXPECT_TRUE(B->Selected);
    Click(700, 50);
    EXPECT_FALSE(B->Selected);
    // The plain click into empty space also takes away the current part, for which 0 stands.
    EXPECT_EQ(Module->GetCurrentPartId(), 0);
}

// ---------------------------------------------------------------------------
// Moving and rotating by dragging

TEST_F(DefaultModuleInput, DragOnCentreHandleMovesInOneUndoStep)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f);
    A->SetSelected(true);
    const TOGLmatrix4f Before = MatrixOf(*A);
    // The handle sits at the centre of the marked box, seen from the top at pixel (440, 260). A
    // press there starts a move instead of a click or a marking rectangle.
    const TWindowPoint C = Pixel(5.0f, 5.0f, 5.0f);
    Module->MouseDown(mbLeft, {}, C.X, C.Y);
    Module->MouseMove({}, C.X + 16, C.Y);
    // No cursor has this value, so the check below fails unless the second move really sets the
    // cursor.
    Cursor = -100;
    Module->MouseMove({}, C.X + 40, C.Y);
    // Still over the handle, which moved along.
    EXPECT_EQ(Cursor, cCursorMove);
    Module->MouseUp(mbLeft, {}, C.X + 40, C.Y);
    // 40 pixels are 5 mm at zoom 100 over 800 pixels.
    EXPECT_NEAR(A->BoundingBox.Min.x, 5.0f, 1e-3f);
    EXPECT_NEAR(A->BoundingBox.Min.y, 0.0f, 1e-3f);
    EXPECT_TRUE(A->Selected);
    // Two mouse moves, yet one entry: the step is made for the drag as a whole.
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_FALSE(Module->MovingMarkedParts);
    GlobalUndoManager()->Undo();
    EXPECT_EQ(MatrixOf(*A), Before);
    EXPECT_NEAR(A->BoundingBox.Min.x, 0.0f, 1e-3f);
}

TEST_F(DefaultModuleInput, DragWithShiftOnCentreMovesNothing)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f);
    A->SetSelected(true);
    const TOGLmatrix4f Before = MatrixOf(*A);
    const TWindowPoint C = Pixel(5.0f, 5.0f, 5.0f);
    // Moving 3 pixels in y is still within the click limit, so no rectangle starts either, and
    // Shift keeps the mark. What remains to be seen is that the 40 pixels in x do not shift the
    // part.
    Drag(C.X, C.Y, C.X + 40, C.Y + 3, ssShift);
    EXPECT_EQ(MatrixOf(*A), Before);
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(DefaultModuleInput, DragOnCornerHandleRotatesInOneUndoStep)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f);
    A->SetSelected(true);
    const TOGLmatrix4f Before = MatrixOf(*A);
    const TWindowPoint Corner = Pixel(10.0f, 10.0f, 10.0f);
    const TWindowPoint Centre = Pixel(5.0f, 5.0f, 5.0f);
    // Set to an impossible value first: hovering alone, with no button down, must show the rotate
    // cursor.
    Cursor = -100;
    Module->MouseMove({}, Corner.X, Corner.Y);
    EXPECT_EQ(Cursor, cCursorRotate);
    Module->MouseDown(mbLeft, {}, Corner.X, Corner.Y);
    ASSERT_TRUE(Module->RotatingMarkedParts);
    // From 45 degrees above the centre's right to straight right: a turn by
    // 45 degrees, which widens the box of the cube.
    Module->MouseMove({}, Centre.X + 40, Centre.Y - 20);
    // From the centre, the corner lies 40 pixels right and 40 up, at 45 degrees; the first move is
    // at about 27 degrees and this one at 0. The distance of 57 is about 40 * sqrt(2), so the
    // mouse stays on the corner's circle.
    Module->MouseMove({}, Centre.X + 57, Centre.Y);
    Module->MouseUp(mbLeft, {}, Centre.X + 57, Centre.Y);
    EXPECT_FALSE(Module->RotatingMarkedParts);
    // A square turned by 45 degrees is as wide as its diagonal, 10 * 1.414 = 14.14. The tolerance
    // allows for the whole-pixel mouse positions.
    EXPECT_NEAR(Width(A->BoundingBox), 10.0f * std::sqrt(2.0f), 0.05f);
    EXPECT_EQ(UndoCount(), 1);
    GlobalUndoManager()->Undo();
    EXPECT_EQ(MatrixOf(*A), Before);
    EXPECT_NEAR(Width(A->BoundingBox), 10.0f, 1e-3f);
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(DefaultModuleInput, CursorKeysMoveMarkedParts)
{
    QLineEdit Edit;
    QSpinBox Spin;
    QScrollBar Bar;
    QPushButton Button;
    TQuarVixModuleTreeHandler OtherTree;
    TQuarVixTreeView TreeView(&OtherTree, nullptr);
    // The box starts at the origin, so Delta is also the expected minimum corner after the key.
    // Moves tells whether the key is used at all, which can be true with a Delta of zero.
    struct Case {
        const char* Name;
        uint8_t Mode;
        bool Marked;
        QWidget* Focus;
        int32_t Key;
        TShiftState Shift;
        bool Moves;
        TVector3f Delta;
    };
    // 2 pixels are 0.25 mm at this zoom.
    const Case Cases[] = {
        {"up", cMouseModeSelect, true, nullptr, VK_UP, {}, true, {0, 0.25f, 0}},
        {"down", cMouseModeSelect, true, nullptr, VK_DOWN, {}, true, {0, -0.25f, 0}},
        {"left", cMouseModeSelect, true, nullptr, VK_LEFT, {}, true, {-0.25f, 0, 0}},
        {"right", cMouseModeSelect, true, nullptr, VK_RIGHT, {}, true, {0.25f, 0, 0}},
        {"shift up", cMouseModeSelect, true, nullptr, VK_UP, ssShift, true, {0, 2, 0}},
        {"shift left", cMouseModeSelect, true, nullptr, VK_LEFT, ssShift, true, {-2, 0, 0}},
        {"shift page up", cMouseModeSelect, true, nullptr, VK_PRIOR, ssShift, true, {0, 0, 2}},
        {"shift page down", cMouseModeSelect, true, nullptr, VK_NEXT, ssShift, true, {0, 0, -2}},
        {"page up in the screen plane", cMouseModeSelect, true, nullptr, VK_PRIOR, {}, true, {0, 0, 0}},
        {"button focused", cMouseModeSelect, true, &Button, VK_RIGHT, {}, true, {0.25f, 0, 0}},
        {"edit focused", cMouseModeSelect, true, &Edit, VK_RIGHT, {}, false, {}},
        {"spin box focused", cMouseModeSelect, true, &Spin, VK_RIGHT, {}, false, {}},
        {"scroll bar focused", cMouseModeSelect, true, &Bar, VK_RIGHT, {}, false, {}},
        {"module tree focused", cMouseModeSelect, true, &TreeView, VK_RIGHT, {}, false, {}},
        {"align mode", cMouseModeAlign, true, nullptr, VK_RIGHT, {}, false, {}},
        {"zoom mode", cMouseModeZoom, true, nullptr, VK_RIGHT, {}, false, {}},
        {"nothing marked", cMouseModeSelect, false, nullptr, VK_RIGHT, {}, false, {}},
    };
    // A plain key moves by 2 pixels, here 2 / 8 = 0.25 mm, so the step depends on the zoom; with
    // Shift it is 2 mm. Page up and down change the height only with Shift, yet a plain page up is
    // still consumed and makes an undo step.
    for (const Case& C : Cases) {
        GlobalMeshTreeHandler->Clear();
        // Emptied for each case, so the count below is exactly 0 or 1.
        GlobalUndoManager()->Clear();
        TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f);
        A->SetSelected(C.Marked);
        Module->SetMouseMode(C.Mode);
        Focus = C.Focus;
        const bool Consumed = Key(C.Key, C.Shift);
        // A key that moves nothing because of focus, mode or missing marks must stay unconsumed,
        // so that the focused control can still use it.
        EXPECT_EQ(Consumed, C.Moves) << C.Name;
        EXPECT_EQ(UndoCount(), C.Moves ? 1 : 0) << C.Name;
        EXPECT_NEAR(A->BoundingBox.Min.x, C.Delta.x, 1e-4f) << C.Name;
        EXPECT_NEAR(A->BoundingBox.Min.y, C.Delta.y, 1e-4f) << C.Name;
        EXPECT_NEAR(A->BoundingBox.Min.z, C.Delta.z, 1e-4f) << C.Name;
        if (C.Moves) {
            GlobalUndoManager()->Undo();
            EXPECT_NEAR(A->BoundingBox.Min.x, 0.0f, 1e-4f) << C.Name;
            EXPECT_NEAR(A->BoundingBox.Min.y, 0.0f, 1e-4f) << C.Name;
            EXPECT_NEAR(A->BoundingBox.Min.z, 0.0f, 1e-4f) << C.Name;
        }
    }
    // The widgets are destroyed at the end of this test while the event still returns Focus.
    Focus = nullptr;
}

TEST_F(DefaultModuleInput, SpaceCyclesTheOrientations)
{
    ASSERT_NE(Module->MainMenu, nullptr);
    const TViewPortOrientation Forward[] = {voBottom, voLeft, voRight, voFront, voBack, voIso, voTop};
    // The forward order read backwards. Both lists end at voTop, so the second loop starts from
    // the view the first one left.
    const TViewPortOrientation Backward[] = {voIso, voBack, voFront, voRight, voLeft, voBottom, voTop};
    Module->ViewPort->SetOrientation(voTop);
    for (TViewPortOrientation O : Forward) {
        EXPECT_TRUE(Key(VK_SPACE));
        EXPECT_EQ(Module->ViewPort->GetOrientation(), O);
    }
    for (TViewPortOrientation O : Backward) {
        EXPECT_TRUE(Key(VK_SPACE, ssShift));
        EXPECT_EQ(Module->ViewPort->GetOrientation(), O);
    }
    // A turned camera is no standard view: Space goes to iso.
    Module->ViewPort->SetModelMatrix(Module->ViewPort->GetModelMatrix());
    ASSERT_EQ(Module->ViewPort->GetOrientation(), voCustom);
    Key(VK_SPACE);
    EXPECT_EQ(Module->ViewPort->GetOrientation(), voIso);
}

TEST_F(DefaultModuleInput, SpaceOnlyWithoutFocusOrOnListsAndTrees)
{
    QPushButton Button;
    QLineEdit Edit;
    QListWidget List;
    TQuarVixModuleTreeHandler OtherTree;
    TQuarVixTreeView TreeView(&OtherTree, nullptr);
    struct Case {
        const char* Name;
        QWidget* Focus;
        bool Turns;
    } const Cases[] = {{"none", nullptr, true},     {"list", &List, true},    {"module tree", &TreeView, true},
                       {"button", &Button, false}, {"edit", &Edit, false}};
    for (const Case& C : Cases) {
        // Each case starts from the top, so a turned view shows as voBottom, the next in the
        // cycle, and an unused key as voTop.
        Module->ViewPort->SetOrientation(voTop);
        Focus = C.Focus;
        // A focused button or edit needs Space itself, so the key must come back unconsumed there.
        EXPECT_EQ(Key(VK_SPACE), C.Turns) << C.Name;
        EXPECT_EQ(Module->ViewPort->GetOrientation(), C.Turns ? voBottom : voTop) << C.Name;
    }
    Focus = nullptr;
    // Without a main menu the key is not the view's.
    TModuleMenuTree* Menu = Module->MainMenu;
    Module->MainMenu = nullptr;
    Module->ViewPort->SetOrientation(voTop);
    EXPECT_FALSE(Key(VK_SPACE));
    EXPECT_EQ(Module->ViewPort->GetOrientation(), voTop);
    // Put back before the test ends, since the module expects its own menu again afterwards.
    Module->MainMenu = Menu;
}

TEST_F(DefaultModuleInput, ShortcutKeyShowsMarkedThroughWhileHeld)
{
    // KeyDown and KeyUp take the key by reference and may clear it, so K is set again before each
    // call.
    int32_t K = 'H';
    EXPECT_TRUE(Module->KeyDown(K, {}));
    EXPECT_TRUE(Module->GetShowMarkedThrough());
    // The modifiers may be released first.
    K = 'H';
    EXPECT_TRUE(Module->KeyUp(K, ssShift));
    EXPECT_FALSE(Module->GetShowMarkedThrough());
    // Ctrl+H is another command.
    K = 'H';
    Module->KeyDown(K, ssCtrl);
    EXPECT_FALSE(Module->GetShowMarkedThrough());
    // The release of a key that is not the shortcut is reported as not handled.
    K = 'X';
    EXPECT_FALSE(Module->KeyUp(K, {}));
}

TEST_F(DefaultModuleInput, FunctionKeysSwitchTheMouseMode)
{
    struct Case {
        int32_t Key;
        uint8_t Mode;
    } const Cases[] = {{VK_F2, cMouseModeZoom}, {VK_F7, cMouseModeAlign}, {VK_F3, cMouseModeSelect}};
    for (const Case& C : Cases) {
        int32_t K = C.Key;
        EXPECT_TRUE(Module->KeyDown(K, {}));
        EXPECT_EQ(Module->GetMouseMode(), C.Mode);
    }
}

TEST_F(DefaultModuleInput, DeleteRemovesMarkedPartsUnlessAnEditorHasFocus)
{
    QLineEdit Edit;
    TQuarVixModuleTreeHandler OtherTree;
    TQuarVixTreeView TreeView(&OtherTree, nullptr);
    struct Case {
        const char* Name;
        QWidget* Focus;
        // The module tree lets Delete through although it keeps the cursor keys for itself, as the
        // test of the cursor keys shows.
        bool Removes;
    } const Cases[] = {{"none", nullptr, true}, {"module tree", &TreeView, true}, {"edit", &Edit, false}};
    for (const Case& C : Cases) {
        GlobalMeshTreeHandler->Clear();
        AddBox({0, 0, 0}, 10.0f, "a")->SetSelected(true);
        AddBox({-30, -30, 0}, 10.0f, "b");
        Focus = C.Focus;
        EXPECT_EQ(Key(VK_DELETE), C.Removes) << C.Name;
        // ASSERT, because the next line reads the first part. After a removal that is b, the
        // unmarked one; otherwise a is still in front.
        ASSERT_EQ(Scene()->GetMeshCount(), C.Removes ? 1 : 2) << C.Name;
        EXPECT_EQ(Scene()->GetMesh(0)->Name, C.Removes ? "b" : "a") << C.Name;
    }
    Focus = nullptr;
}

// ---------------------------------------------------------------------------
// Double click, wheel, modes

TEST_F(DefaultModuleInput, DoubleClickInAlignModeAlignsAndSwallowsTheNextClick)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f);
    Module->SetMouseMode(cMouseModeAlign);
    const TWindowPoint P = Pixel(2.5f, 7.5f, 10.0f);
    // In align mode a click on an unmarked part marks it, and only then can the next press pick a
    // face.
    Click(P.X, P.Y);
    ASSERT_TRUE(A->Selected);
    // A press on a marked part in align mode outlines its flat face.
    Module->MouseDown(mbLeft, {}, P.X, P.Y);
    // The top is a square of two triangles. Its four outer edges have two end points each, 4 * 2 =
    // 8; the diagonal between the triangles is not part of the outline.
    EXPECT_EQ(Module->GetPatchOutline().PointCount(), 8);
    Module->MouseUp(mbLeft, {}, P.X, P.Y);
    const TOGLmatrix4f Before = MatrixOf(*A);
    Module->DoubleClick(P.X, P.Y);
    // The top face now lies on the bottom plane: turned half round.
    EXPECT_NE(MatrixOf(*A), Before);
    // Turning the box over puts its old top at z = 0, so the range is 0..10 as before. Only the
    // matrix shows the turn, which is why it is compared as well.
    EXPECT_NEAR(A->BoundingBox.Min.z, 0.0f, 1e-3f);
    EXPECT_NEAR(A->BoundingBox.Max.z, 10.0f, 1e-3f);
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(Module->GetPatchOutline().PointCount(), 8);
    // The next press and release are swallowed: Ctrl would unmark.
    Click(P.X, P.Y, ssCtrl);
    EXPECT_TRUE(A->Selected);
    // The same click once more now works: just one press and release are swallowed, not all that
    // follow.
    Click(P.X, P.Y, ssCtrl);
    EXPECT_FALSE(A->Selected);
    GlobalUndoManager()->Undo();
    EXPECT_EQ(MatrixOf(*A), Before);
}

TEST_F(DefaultModuleInput, DoubleClickOutsideAlignModeChangesNothing)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f);
    A->SetSelected(true);
    const TOGLmatrix4f Before = MatrixOf(*A);
    const TWindowPoint P = Pixel(2.5f, 7.5f, 10.0f);
    Module->DoubleClick(P.X, P.Y);
    EXPECT_EQ(MatrixOf(*A), Before);
    EXPECT_EQ(UndoCount(), 0);
    // No press is swallowed.
    Click(P.X, P.Y, ssCtrl);
    EXPECT_FALSE(A->Selected);
}

TEST_F(DefaultModuleInput, WheelDeltaIsScaledByTheModifiers)
{
    // Ctrl divides by ten and cuts towards zero: 7 gives 0, -15 gives -1 and 120 gives 12. Shift
    // triples: 120 gives 360. With both, 7 gives 0; tripling first would have given 21 / 10 = 2.
    struct Case {
        TShiftState Shift;
        int32_t Delta;
        int32_t Applied;
    } const Cases[] = {{ssCtrl, 7, 0},   {ssCtrl, -15, -1},  {ssCtrl, 120, 12},          {ssShift, 120, 360},
                       {{}, 120, 120},   {{}, -240, -240},   {ssShift | ssCtrl, 7, 0}};
    for (const Case& C : Cases) {
        Module->ViewPort->SetZoom(100.0f);
        // The wheel counts as handled even when the scaled delta is 0 and the zoom stays.
        EXPECT_TRUE(Module->MouseWheel(C.Shift, C.Delta, 400, 300)) << C.Delta;
        // 120 is one full step, so 360 applies the step factor three times and -240 twice the
        // other way.
        const float Expected = static_cast<float>(100.0f * std::pow(cViewPortWheelZoomPerStep, C.Applied / 120.0));
        EXPECT_FLOAT_EQ(Module->ViewPort->GetZoom(), Expected) << C.Delta;
        if (C.Applied == 0)
            EXPECT_EQ(Module->ViewPort->GetZoom(), 100.0f) << C.Delta;
        else
            EXPECT_NE(Module->ViewPort->GetZoom(), 100.0f) << C.Delta;
    }
}

TEST_F(DefaultModuleInput, WheelMovesTheRotationCentreToThePartUnderTheViewCentre)
{
    // The box is centred on the origin, which lies under the view centre. The wheel is turned at
    // pixel (100, 100), outside the box, so the new centre comes from the view centre and not from
    // the mouse.
    AddBox({-5, -5, 0}, 10.0f);
    Module->MouseWheel({}, 120, 100, 100);
    const TVector3f C = Module->ViewPort->GetCenter();
    EXPECT_NEAR(C.x, 0.0f, 1e-3f);
    EXPECT_NEAR(C.y, 0.0f, 1e-3f);
    EXPECT_NEAR(C.z, 10.0f, 1e-3f);
}

TEST_F(DefaultModuleInput, SetMouseModeSetsCursorAndPreviousMode)
{
    struct Case {
        uint8_t Mode;
        int32_t Cursor;
    } const Cases[] = {{cMouseModeZoom, cCursorZoom}, {cMouseModeSelect, cCursorDefault},
                       {cMouseModeAlign, cCursorDefault}, {cMouseModeCenterView, cCursorCross}};
    // Carried along through the loop, because the redraw and status update are expected only when
    // the mode differs from the one before.
    uint8_t Previous = Module->GetMouseMode();
    for (const Case& C : Cases) {
        // A value that is not 0, so the reset on entering align mode can be seen, and also that
        // the other modes leave the flag alone.
        Module->AlignToolFlag = 2;
        const int Rendered = Times("dorender");
        const int Status = Times("updatestatusbar");
        Module->SetMouseMode(C.Mode);
        EXPECT_EQ(Module->GetMouseMode(), C.Mode);
        EXPECT_EQ(Cursor, C.Cursor) << int(C.Mode);
        EXPECT_EQ(Module->AlignToolFlag, C.Mode == cMouseModeAlign ? 0 : 2) << int(C.Mode);
        EXPECT_EQ(Times("dorender"), Rendered + (C.Mode != Previous ? 1 : 0)) << int(C.Mode);
        EXPECT_EQ(Times("updatestatusbar"), Status + (C.Mode != Previous ? 1 : 0)) << int(C.Mode);
        Previous = C.Mode;
    }
    // The same mode again: no redraw, no status update.
    const int Rendered = Times("dorender");
    Module->SetMouseMode(cMouseModeCenterView);
    EXPECT_EQ(Times("dorender"), Rendered);
}

TEST_F(DefaultModuleInput, ActivationReturnsToSelectMode)
{
    // A mode other than select, so the return to it is visible; the cursor has to follow the mode.
    Module->SetMouseMode(cMouseModeZoom);
    Module->Deactivate();
    Module->Activate();
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeSelect);
    EXPECT_EQ(Cursor, cCursorDefault);
}

TEST_F(DefaultModuleInput, ToolbarButtonsSetModeAndOrientation)
{
    Module->ToolbarButtonClick("tools", "mode_zoom");
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeZoom);
    Module->ToolbarButtonClick("tools", "tool_align");
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeAlign);
    Module->ToolbarButtonClick("tools", "mode_select");
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeSelect);
    Module->ToolbarButtonClick("orientation", "orientation_left");
    EXPECT_EQ(Module->ViewPort->GetOrientation(), voLeft);
    Module->ToolbarButtonClick("orientation", "orientation_iso");
    EXPECT_EQ(Module->ViewPort->GetOrientation(), voIso);
    // An unknown name is ignored: the mode and the view keep the values set by the clicks before.
    Module->ToolbarButtonClick("tools", "no_such_button");
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeSelect);
    EXPECT_EQ(Module->ViewPort->GetOrientation(), voIso);
}

TEST_F(DefaultModuleInput, CentreViewModeClickMovesRotationCentreAndReturnsToSelect)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f);
    Module->SetMouseMode(cMouseModeCenterView);
    // Empty space does not end the mode.
    Click(700, 50);
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeCenterView);
    const TWindowPoint P = Pixel(2.5f, 7.5f, 10.0f);
    // The click is used up by the mode: the point hit on the box's top becomes the rotation centre
    // and the part stays unmarked.
    Click(P.X, P.Y);
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeSelect);
    EXPECT_FALSE(A->Selected);
    const TVector3f C = Module->ViewPort->GetCenter();
    EXPECT_NEAR(C.x, 2.5f, 1e-3f);
    EXPECT_NEAR(C.y, 7.5f, 1e-3f);
    EXPECT_NEAR(C.z, 10.0f, 1e-3f);
}

TEST_F(DefaultModuleInput, ZoomRectangleZoomsAndReturnsToThePreviousMode)
{
    AddBox({0, 0, 0}, 10.0f);
    Module->SetMouseMode(cMouseModeZoom);
    // The rectangle is exactly the box's square: 80 pixels, or 10 mm, each way. The view is wider
    // than high, so fitting the height of 600 pixels needs a zoom of 10 * 800 / 600 = 13.33, the
    // upper limit below.
    Drag(400, 220, 480, 300);
    // The 10 mm square fills the view; the rotation centre is the part's
    // top under the view centre.
    EXPECT_GE(Module->ViewPort->GetZoom(), 10.0f - 1e-3f);
    EXPECT_LE(Module->ViewPort->GetZoom(), 13.34f);
    const TVector3f C = Module->ViewPort->GetCenter();
    EXPECT_NEAR(C.x, 5.0f, 1e-3f);
    EXPECT_NEAR(C.y, 5.0f, 1e-3f);
    EXPECT_NEAR(C.z, 10.0f, 1e-3f);
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeSelect);
    EXPECT_EQ(Cursor, cCursorDefault);
}

TEST_F(DefaultModuleInput, SmallZoomRectangleKeepsTheRotationCentre)
{
    AddBox({-5, -5, 0}, 10.0f);
    Module->SetMouseMode(cMouseModeZoom);
    // Five pixels each way is no more than a click, so the centre keeps its height of 0 although
    // the part's top at z = 10 lies under the view centre. The mode ends all the same.
    Drag(400, 300, 405, 305);
    const TVector3f C = Module->ViewPort->GetCenter();
    EXPECT_EQ(C.z, 0.0f);
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeSelect);
    // A larger one takes the part under the view centre as the centre.
    Module->SetMouseMode(cMouseModeZoom);
    Drag(380, 280, 420, 320);
    EXPECT_NEAR(Module->ViewPort->GetCenter().z, 10.0f, 1e-3f);
}

TEST_F(DefaultModuleInput, CoordinateCrossSwitchesTheView)
{
    TViewPort& V = *Module->ViewPort;
    // The element's click point: the origin, or 80 % along an axis half.
    // Elements 1..6 are the halves +z, -z, -x, +x, -y, +y.
    auto PointOf = [&](int32_t Element, int32_t& X, int32_t& Y) {
        // Index 0 is only a filler, as the elements count from 1. Element 3, for example, has axis
        // 0 and sign -1, the -x half; element 7 is the origin and takes no entry.
        static const int32_t Axes[7] = {2, 2, 2, 0, 0, 1, 1}, Signs[7] = {1, 1, -1, -1, 1, -1, 1};
        const int32_t Axis = Element < 7 ? Axes[Element] : 2, Sign = Element < 7 ? Signs[Element] : 1;
        float OX, OY, EX, EY;
        TSnapIn_CoordSystem::ElementEnds(V, Axis, Sign, OX, OY, EX, EY);
        // With T = 0 the point is the origin itself; 0.8 stays on the axis half but well away from
        // the origin, where element 7 would be hit.
        const float T = Element == 7 ? 0.0f : 0.8f;
        X = static_cast<int32_t>(std::lround(OX + T * (EX - OX)));
        Y = static_cast<int32_t>(std::lround(OY + T * (EY - OY)));
    };
    // Both halves of an axis lead to the same view: z to the top, x to the left and y to the
    // front, while the origin leads to iso. From is a view in which the clicked half is not seen
    // end on.
    struct Case {
        TViewPortOrientation From;
        int32_t Element;
        TViewPortOrientation To;
    } const Cases[] = {{voTop, 7, voIso}, {voIso, 1, voTop},  {voFront, 2, voTop}, {voIso, 3, voLeft},
                       {voTop, 4, voLeft}, {voIso, 5, voFront}, {voTop, 6, voFront}};
    for (const Case& C : Cases) {
        // Has to come before PointOf, since the ends of the axes on the screen depend on the
        // orientation.
        V.SetOrientation(C.From);
        int32_t X = 0, Y = 0;
        PointOf(C.Element, X, Y);
        Click(X, Y);
        EXPECT_EQ(V.GetOrientation(), C.To) << C.Element << " from " << int(C.From);
        // The view has turned under the mouse, so the element hovered before must not stay
        // highlighted.
        EXPECT_EQ(Module->GetCoordSystemSnapIn()->GetHoveredElement(), 0);
    }
}

TEST_F(DefaultModuleInput, RightClickOpensThePopups)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f, "a");
    TQGM_MeshTreeMesh* B = AddBox({-30, -30, 0}, 10.0f, "b");
    B->SetSelected(true);
    const TWindowPoint P = Pixel(2.5f, 7.5f, 10.0f);
    // A right click on an unmarked part first makes it the only marked and the current one, so the
    // menu's commands act on the part under the mouse.
    Click(P.X, P.Y, {}, mbRight);
    ASSERT_EQ(Popups.size(), 1u);
    EXPECT_EQ(Popups.back(), "bauteil");
    EXPECT_TRUE(A->Selected);
    EXPECT_FALSE(B->Selected);
    EXPECT_EQ(Module->GetCurrentPartId(), A->GetId());
    EXPECT_NEAR(Module->GetContextPoint().z, 10.0f, 1e-3f);
    // With Shift an unmarked part joins the marks.
    const TWindowPoint Q = Pixel(-28.0f, -22.0f, 10.0f);
    Click(Q.X, Q.Y, ssShift, mbRight);
    EXPECT_TRUE(A->Selected);
    EXPECT_TRUE(B->Selected);
    EXPECT_EQ(Module->GetCurrentPartId(), B->GetId());
    Click(700, 50, {}, mbRight);
    ASSERT_EQ(Popups.size(), 3u);
    // Empty space gets the other menu, and the current part is cleared as with a left click.
    EXPECT_EQ(Popups.back(), "global");
    EXPECT_EQ(Module->GetCurrentPartId(), 0);
    // A right drag turns the camera and opens nothing.
    Drag(300, 300, 360, 300, {}, mbRight);
    EXPECT_EQ(Popups.size(), 3u);
}

} // namespace
