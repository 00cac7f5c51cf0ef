// The primitive modules in the program's window, reached as a person
// reaches them: Edit > New primitive shows the list in place of the 3D view,
// a double click on the box opens the primitives module with its live
// preview, the popup switches what the preview draws, an edit in the
// parameter tree rebuilds and re-fits it, and "Create Primitive" puts the
// box into the scene.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolBar>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_SettingGUITreeEditor.h"
#include "app/services/qt/Unit_VirtualTreeView.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/qt/ContentFrame_QGPrimitiveList.h"
#include "modules/primitives/qt/Frame_Module_QGPrimitives.h"
#include "modules/primitives/qt/Unit_Module_QGPrimitiveList.h"
#include "modules/primitives/qt/Unit_Module_QGPrimitives.h"
#include "modules/primitives/qt/Unit_QGPrimitives_TreeHandler.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/project/qt/ProgramListModules.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

namespace {

// Compares the whole shown text, so "&Edit" matches "Edit" but "Edit all" does not. The mnemonic
// is removed from a copy, which leaves the action as it is. The first match wins, and no match
// gives nullptr, which the callers check before they use the result.
QAction* ActionByText(const QList<QAction*>& Actions, const std::string& Text)
{
    for (QAction* A : Actions)
        if (A->text().remove('&') == QString::fromStdString(Text))
            return A;
    return nullptr;
}

// Pixel classes of the preview.
bool IsGrey(QRgb P)
{
    // Grey means that the three channels lie less than 14 apart. The background does not pass: its
    // expected corner colours 200/210/230 and 90/100/130 have green and blue 20 and 30 apart. That
    // is what lets PartRect tell the part from the gradient.
    const int R = qRed(P), G = qGreen(P), B = qBlue(P);
    return std::abs(R - G) < 14 && std::abs(G - B) < 14 && std::abs(R - B) < 14;
}
// The ranges leave gaps on purpose-sized steps: black ends below 25, dark grey runs from 35 to 70
// and the lit part starts above 80. A pixel therefore falls into one class at most, and edge
// counts do not mix with surface counts.
bool IsDarkGrey(QRgb P) { return IsGrey(P) && qRed(P) >= 35 && qRed(P) <= 70; }
bool IsBlack(QRgb P) { return qRed(P) < 25 && qGreen(P) < 25 && qBlue(P) < 25; }
bool IsRed(QRgb P) { return qRed(P) > 150 && qGreen(P) < 70 && qBlue(P) < 70; }
bool Near(QRgb P, int R, int G, int B, int Tol)
{
    return std::abs(qRed(P) - R) <= Tol && std::abs(qGreen(P) - G) <= Tol && std::abs(qBlue(P) - B) <= Tol;
}

int Count(const QImage& I, bool (*Is)(QRgb))
{
    // The predicate's bool adds 0 or 1 for each pixel, so the result depends on the picture's
    // size. Counts are comparable only between shots of the same window size.
    int N = 0;
    for (int y = 0; y < I.height(); ++y)
        for (int x = 0; x < I.width(); ++x)
            N += Is(I.pixel(x, y));
    return N;
}

// The rectangle of the grey (part-coloured) pixels that are not dark.
QRect PartRect(const QImage& I)
{
    // The limits start inverted, so the first matching pixel sets all four. R is still -1 when
    // nothing matched, and the function then returns a null QRect, for which isEmpty() is true.
    int L = I.width(), T = I.height(), R = -1, B = -1;
    for (int y = 0; y < I.height(); ++y)
        for (int x = 0; x < I.width(); ++x) {
            const QRgb P = I.pixel(x, y);
            if (IsGrey(P) && qRed(P) > 80) {
                L = std::min(L, x);
                T = std::min(T, y);
                R = std::max(R, x);
                B = std::max(B, y);
            }
        }
    // A QRect built from two points includes both of them: L = 10 and R = 19 give a width of 10.
    return R < 0 ? QRect() : QRect(QPoint(L, T), QPoint(R, B));
}

class PrimitivesWindowTest : public TProgramWindowTestBase {
protected:
    PrimitivesWindowTest() : TProgramWindowTestBase(mrOK) {}

    QImage Shot(TQuarVixForm& F)
    {
        // The repaint request and the event pass let pending view changes take effect before the
        // framebuffer is read.
        F.GetScreen()->update();
        QApplication::processEvents();
        return F.GetScreen()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    void Idle(TQuarVixForm& F)
    {
        // Waits for the module event queue to drain, then runs the Qt events once more, because
        // handling the last module event may have posted some. Tests call it before they take
        // pictures or compare the zoom.
        TModuleEventHandler* E = F.GetModuleHandler()->GetEventHandler();
        ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });
        QApplication::processEvents();
    }
    // Edit > New primitive, then a double click on the box in the list.
    TModule_QGPrimitives* OpenBox(TQuarVixForm& F)
    {
        TQuarVixModuleHandler* H = F.GetModuleHandler();
        auto* L = dynamic_cast<TModule_QGPrimitiveList*>(H->FindModuleByName("qg_primitivelist"));
        auto* M = dynamic_cast<TModule_QGPrimitives*>(H->FindModuleByName("qg_primitives"));
        // The EXPECT macros are paired with explicit returns because gtest's ASSERT macros work
        // only in functions returning void. A caller gets nullptr on these early exits and has to
        // assert on it.
        EXPECT_NE(L, nullptr);
        EXPECT_NE(M, nullptr);
        QAction* Edit = ActionByText(F.menuBar()->actions(), GetText("MENU_EDIT"));
        EXPECT_NE(Edit, nullptr);
        if (!L || !M || !Edit || !Edit->menu())
            return nullptr;
        QAction* New = ActionByText(Edit->menu()->actions(), GetText("PRIMITIVE_PREREGISTER_MENU"));
        EXPECT_NE(New, nullptr);
        if (!New)
            return nullptr;
        New->trigger();
        // Two waits in order: first the list module must become the current one, then its frame
        // must exist and be visible. Item rectangles read from a list that is not laid out yet
        // would give a useless click position.
        EXPECT_TRUE(ProcessEventsUntil([&] { return H->GetCurrentModule() == L; }));
        EXPECT_TRUE(ProcessEventsUntil([&] { return L->ContentFrame && L->ContentFrame->isVisible(); }));
        if (!L->ContentFrame)
            return nullptr;
        QListWidget* List = L->ContentFrame->ListView_PrimitiveList;
        QListWidgetItem* Box = nullptr;
        for (int i = 0; i < List->count(); ++i)
            if (List->item(i)->text().toStdString() == GetText("QGPRIMITIVE_BOX_CAPTION"))
                Box = List->item(i);
        EXPECT_NE(Box, nullptr);
        if (!Box)
            return nullptr;
        // visualItemRect answers in viewport coordinates, so the mouse events go to the viewport
        // and not to the list widget itself.
        const QPoint P = List->visualItemRect(Box).center();
        QWidget* V = List->viewport();
        for (QEvent::Type T : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
            // The buttons argument is the state after the event: the left button is held for the
            // press and the double click, and nothing is held for the release.
            QMouseEvent Ev(T, P, V->mapToGlobal(P), Qt::LeftButton,
                           T == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(V, &Ev);
        }
        // The module switch alone is not enough, since the preview mesh may arrive later; both
        // must hold before the pictures are taken.
        EXPECT_TRUE(ProcessEventsUntil([&] { return H->GetCurrentModule() == M && M->GetPreviewMesh(); }));
        Idle(F);
        return M;
    }
    void ClickPopup(TModule_QGPrimitives& M, const char* Entry)
    {
        TModuleMenuTree* P = M.PopupMenus.GetPopupMenu("qgprimitive_pm", false);
        // A failed ASSERT here leaves only this helper; the calling test continues with its next
        // statement.
        ASSERT_NE(P, nullptr);
        ASSERT_NE(P->FindEntry(Entry), nullptr) << Entry;
        P->FindEntry(Entry)->Click();
    }
};

} // namespace

TEST(PrimitivesProgram, TheBuiltProgramListsBothPrimitiveModules)
{
    const std::string Exe = programtest::ProgramExecutable();
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Out;
    programtest::ListProgramModules(Out);
    // A fatal failure inside the helper returns only from the helper, so it has to be asked for
    // here before Out is searched.
    ASSERT_FALSE(HasFatalFailure());
    // The line break in the search text makes the name end its line, so a longer name with the
    // same beginning does not match.
    EXPECT_NE(Out.find("qg_primitives\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("qg_primitivelist\n"), std::string::npos) << Out;
}

TEST_F(PrimitivesWindowTest, TheBoxPreviewDrawsWhatThePopupAsksFor)
{
    auto F = Start();
    // The pixel limits below are absolute numbers, so the window gets a fixed size first.
    F->resize(1000, 800);
    Idle(*F);
    TModule_QGPrimitives* M = OpenBox(*F);
    ASSERT_NE(M, nullptr);
    EXPECT_TRUE(M->Frame && M->Frame->isVisible());

    // The default box: the gradient at the corners, the lit grey part colour
    // at the centre, dark grey triangle edges.
    const QImage Default = Shot(*F);
    const int W = Default.width(), H = Default.height();
    ASSERT_GT(W, 100);
    EXPECT_TRUE(Near(Default.pixel(3, 3), 200, 210, 230, 20)) << std::hex << Default.pixel(3, 3);
    EXPECT_TRUE(Near(Default.pixel(W - 4, 3), 200, 210, 230, 20)) << std::hex << Default.pixel(W - 4, 3);
    EXPECT_TRUE(Near(Default.pixel(W - 4, H - 4), 90, 100, 130, 20)) << std::hex << Default.pixel(W - 4, H - 4);
    // Most of the middle is the lit surface (an edge may cross it).
    int Lit = 0;
    for (int y = H / 2 - 10; y <= H / 2 + 10; ++y)
        for (int x = W / 2 - 10; x <= W / 2 + 10; ++x)
            Lit += IsGrey(Default.pixel(x, y)) && qRed(Default.pixel(x, y)) > 100;
    // The window is 21 by 21 pixels, 441 in all. Three quarters come to 330 in integer arithmetic,
    // so at least 331 lit pixels are needed.
    EXPECT_GT(Lit, 21 * 21 * 3 / 4);
    const int EdgesOn = Count(Default, IsDarkGrey);
    EXPECT_GT(EdgesOn, 200);

    // Each click switches one display flag, and the flags carry over to the steps below: edges
    // off, surface off, edges on, surface on, points on. Moving or dropping a click changes what
    // every later picture shows.
    ClickPopup(*M, "show_triangles");
    EXPECT_FALSE(M->ShowTriangles);
    const int EdgesOff = Count(Shot(*F), IsDarkGrey);
    // Multiplying the smaller count avoids integer rounding. With 1000 edge pixels before, at most
    // 199 dark grey ones may remain.
    EXPECT_LT(EdgesOff * 5, EdgesOn) << EdgesOff << " vs " << EdgesOn;

    // Without the surface: the triangle edges alone, in black.
    ClickPopup(*M, "show_surface");
    EXPECT_LT(Count(Shot(*F), IsBlack), 50) << "neither surface nor edges";
    ClickPopup(*M, "show_triangles");
    const QImage Wire = Shot(*F);
    EXPECT_GT(Count(Wire, IsBlack), 300);
    EXPECT_LT(Count(Wire, IsDarkGrey), EdgesOn / 5);
    // A black edge crossing the centre still passes, because only a grey brighter than 80 counts
    // as surface.
    const QRgb WireCentre = Wire.pixel(W / 2, H / 2);
    EXPECT_FALSE(IsGrey(WireCentre) && qRed(WireCentre) > 80) << "no surface at the centre";

    // The nodes as red points.
    ClickPopup(*M, "show_surface");
    // This baseline has the surface and edges on and the points off, so the difference comes from
    // the points alone. Two uncrossed points of 5 by 5 pixels make 50, and more than that must
    // appear.
    const int RedBefore = Count(Shot(*F), IsRed);
    ClickPopup(*M, "show_points");
    // The nodes in sight, five pixels square, where no edge crosses them.
    EXPECT_GT(Count(Shot(*F), IsRed), RedBefore + 50);
}

TEST_F(PrimitivesWindowTest, AnEditInTheTreeRefitsTheViewAndCreatePrimitiveAddsThePart)
{
    auto F = Start();
    F->resize(1000, 800);
    Idle(*F);
    TModule_QGPrimitives* M = OpenBox(*F);
    ASSERT_NE(M, nullptr);
    const QImage Before = Shot(*F);
    const QRect R1 = PartRect(Before);
    ASSERT_FALSE(R1.isEmpty());
    // Rectangle and zoom are taken before the edit, as the values the refitted view is compared
    // with.
    const float Zoom = M->GetViewPort()->GetZoom();

    TSettingTreeView* T = M->Frame->VirtualTree;
    TSettingTreeNode* SizeX = nullptr;
    for (TSettingTreeNode* N : T->AllNodes())
        if (auto* Row = dynamic_cast<TQGPrimitive_TreeObject_Base*>(N->Data.TreeObject))
            if (Row->GetItem()->GetKey() == "sizex")
                SizeX = N;
    ASSERT_NE(SizeX, nullptr);
    T->SetFocusedNode(SizeX);
    // The editor may open after the focus change has returned, so GetEditLink is asked only once
    // the tree reports that it is editing.
    ASSERT_TRUE(ProcessEventsUntil([&] { return T->IsEditing(); }));
    auto* Link = dynamic_cast<TSettingGUIEditorLink_FloatValueEditField*>(T->GetEditLink());
    ASSERT_NE(Link, nullptr);
    Link->Edit()->setText("300");
    // Setting the text changes only the edit field; ending the edit hands the value over to the
    // parameter.
    T->EndEditNode();
    // The rebuild runs later, so this waits for a mesh together with a box wide enough. The limit
    // of 299 leaves room for float rounding around 300.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const TOutbox& B = M->GetPreviewBox();
        return M->GetPreviewMesh() && B.Max.x - B.Min.x > 299.0f;
    }));
    Idle(*F);
    const QRect R2 = PartRect(Shot(*F));
    ASSERT_FALSE(R2.isEmpty());
    EXPECT_NE(M->GetViewPort()->GetZoom(), Zoom) << "the view was fitted again";
    // The three times longer box spans the picture's width and no longer
    // its height; at the old zoom it would have covered all of it.
    EXPECT_GE(R2.width(), Before.width() * 9 / 10) << R2.width();
    EXPECT_LT(R2.height(), R1.height() * 8 / 10) << R2.height() << " vs " << R1.height();

    // The mesh count is checked straight after click(), so the part has to be in the scene when
    // the button's handler returns. Only the change back to the default module is waited for.
    M->Frame->Button_CreatePrimitive->click();
    TQGM_MeshTree* Tree = GlobalMeshTreeHandler->GetCurrentTree();
    ASSERT_EQ(Tree->GetMeshCount(), 1);
    TQGM_MeshTreeMesh* P = Tree->GetMesh(0);
    EXPECT_EQ(P->Name, GetText("QGPRIMITIVE_BOX_CAPTION"));
    EXPECT_TRUE(P->Selected);
    EXPECT_FLOAT_EQ(P->GetBoundingBox().Min.x, 0.0f);
    EXPECT_FLOAT_EQ(P->GetBoundingBox().Max.x, 300.0f);
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return F->GetModuleHandler()->GetCurrentModule() == F->GetModuleHandler()->FindModuleByName("default"); }));
    EXPECT_TRUE(Messages.empty());
}

// The scene's zoom buttons stay on screen in the module and frame the
// preview in the module's view; the scene's camera stays where it was.
TEST_F(PrimitivesWindowTest, TheScenesZoomButtonsFrameThePreview)
{
    auto F = Start();
    F->resize(1000, 800);
    Idle(*F);
    TModule_QGPrimitives* M = OpenBox(*F);
    ASSERT_NE(M, nullptr);
    QToolBar* Bar = F->findChild<QToolBar*>(".tools");
    ASSERT_NE(Bar, nullptr);
    EXPECT_TRUE(Bar->isVisible());
    // Two viewports are in play: the scene's, which must keep its status, and the module's own,
    // which the buttons must move.
    TViewPort* Scene = F->GetModuleHandler()->FindModuleByName("default")->GetViewPort();
    TViewPortStatus SceneBefore;
    Scene->SaveStatus(SceneBefore);
    const TOutbox& B = M->GetPreviewBox();
    TOutbox Far{};
    Far.Min = {B.Max.x + 100, B.Max.y + 100, B.Max.z, 0};
    Far.Max = {B.Max.x + 110, B.Max.y + 110, B.Max.z + 10, 0};
    TViewPort& V = *M->GetViewPort();
    for (const char* Name : {"zoom_models", "zoom_marked", "zoom_platform", "zoom_all"}) {
        QAction* A = nullptr;
        for (QAction* Each : Bar->actions())
            if (Each->objectName() == Name)
                A = Each;
        ASSERT_NE(A, nullptr) << Name;
        // The view is moved away before each action, or the first button's result would let the
        // others pass without doing anything. For a box from 0 to 100 in x, Far runs from 200 to
        // 210 with its centre at 205, and the action must bring the centre back to 50.
        V.ZoomToBox(Far);
        A->trigger();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(V.GetCenter()[k], (B.Min[k] + B.Max[k]) / 2, 1e-3f) << Name << " " << k;
    }
    TViewPortStatus SceneAfter;
    Scene->SaveStatus(SceneAfter);
    // Exact comparison is intended: a camera that is left alone keeps its values bit for bit.
    EXPECT_EQ(SceneAfter.Zoom, SceneBefore.Zoom);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(SceneAfter.Center[k], SceneBefore.Center[k]);
    EXPECT_TRUE(Messages.empty());
}
