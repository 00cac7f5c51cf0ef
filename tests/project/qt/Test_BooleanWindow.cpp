// The boolean module in the program's window, reached as a person reaches
// it: two overlapping cubes are loaded and selected, Extras > Boolean
// operations opens the module, the frame lists and checks the parts, and
// Subtract and Apply put the difference into the scene with undo.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QMouseEvent>
#include <QWheelEvent>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "mesh/boolean/module/qt/Unit_BooleanOperationFrame.h"
#include "mesh/boolean/module/qt/Unit_QuarVixModule_Boolean.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/qt/Unit_QMS_FramesQt.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/project/qt/ProgramListModules.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

namespace {

// A Size cube moved by Offset along x; with DropFace the last triangle is left out.
void WriteCubeSTL(const std::string& FileName, float Size, float Offset, bool DropFace = false)
{
    // Unit cube corners and the twelve triangles over them, each wound so that its normal points
    // out. The last one, {3, 4, 7}, lies on the x = 0 side, so leaving it out opens a triangular
    // hole there.
    const float C[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int T[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream F(FileName, std::ios::binary);
    // Binary STL: 80 bytes of header, a four-byte triangle count, then 50 bytes a triangle
    // (normal, three corners, two attribute bytes). A whole cube takes 84 + 12 * 50 = 684 bytes.
    char Header[80] = "cube";
    F.write(Header, 80);
    const uint32_t N = DropFace ? 11 : 12;
    F.write(reinterpret_cast<const char*>(&N), 4);
    for (uint32_t t = 0; t < N; ++t) {
        const float Normal[3] = {0, 0, 0};
        F.write(reinterpret_cast<const char*>(Normal), 12);
        for (int k = 0; k < 3; ++k) {
            float V[3];
            // Only x is moved: with Size 10 and Offset 5 the cube spans x 5 to 15, and y and z 0
            // to 10.
            for (int a = 0; a < 3; ++a)
                V[a] = Size * C[T[t][k]][a] + (a == 0 ? Offset : 0.0f);
            F.write(reinterpret_cast<const char*>(V), 12);
        }
        const uint16_t Attr = 0;
        F.write(reinterpret_cast<const char*>(&Attr), 2);
    }
}

QAction* ActionByText(const QList<QAction*>& Actions, const QString& Text)
{
    for (QAction* A : Actions)
        if (A->text().remove('&') == Text)
            return A;
    return nullptr;
}

class BooleanWindowTest : public TProgramWindowTestBase {
protected:
    // Message dialogs are answered with OK and their texts gathered in Messages, so no test waits
    // on a person.
    BooleanWindowTest() : TProgramWindowTestBase(mrOK) {}

    std::unique_ptr<TQuarVixForm> StartWith(const std::vector<std::string>& Files)
    {
        TQuarVixFormOptions O;
        O.FileNames = Files;
        auto F = Start(O);
        F->resize(1000, 800);
        // Files load through the event loop. The first wait ends once there is a part for each
        // file, the second once the scene module's queue is empty. The outcome is not asserted
        // here, so a test that depends on the parts checks the count itself.
        ProcessEventsUntil([&] {
            return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == static_cast<int32_t>(Files.size());
        });
        TModuleEventHandler* E = F->GetModuleHandler()->FindModuleByName("default")->GetEventHandler();
        ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });
        QApplication::processEvents();
        return F;
    }
    // Selects the first Parts parts (every part when negative) and opens
    // the module through Extras.
    TQuarVixModule_Boolean* OpenFromMenu(TQuarVixForm& F, int32_t Parts = -1)
    {
        TQGM_MeshTree* T = GlobalMeshTreeHandler->GetCurrentTree();
        // Selected is written straight into the parts, so UpdateMenuState has to follow before the
        // menu entry's enabled state counts.
        for (int32_t i = 0; i < T->GetMeshCount(); ++i)
            T->GetMesh(i)->Selected = Parts < 0 || i < Parts;
        F.GetModuleHandler()->FindModuleByName("default")->UpdateMenuState();
        QApplication::processEvents();
        auto* M = dynamic_cast<TQuarVixModule_Boolean*>(F.GetModuleHandler()->FindModuleByName("boolean"));
        // ASSERT macros return void and cannot stand in this function. Failures are recorded with
        // EXPECT, and a null return lets the caller's ASSERT_NE stop the test.
        EXPECT_NE(M, nullptr);
        QAction* Extras = ActionByText(F.menuBar()->actions(), "Extras");
        EXPECT_NE(Extras, nullptr);
        if (!Extras || !Extras->menu())
            return nullptr;
        QAction* B = ActionByText(Extras->menu()->actions(), "Boolean operations");
        EXPECT_NE(B, nullptr);
        if (!B)
            return nullptr;
        EXPECT_TRUE(B->isEnabled());
        B->trigger();
        // The switch is waited for through the event loop, as it need not be over when trigger
        // returns.
        EXPECT_TRUE(ProcessEventsUntil([&] { return F.GetModuleHandler()->GetCurrentModule() == M; }));
        return M;
    }
    static QImage Shot(TQuarVixForm& F)
    {
        // The repaint is requested and carried out first, so that the picture shows changes made
        // just before. The fixed 32-bit format makes pixels of two shots comparable.
        F.GetScreen()->update();
        QApplication::processEvents();
        return F.GetScreen()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    // Pixels of the view whose strongest channel is Channel (0 red, 1 green,
    // 2 blue) by a clear margin, outside the lower left corner where the
    // orientation cross draws its own red, green and blue axes.
    static int Dominant(const QImage& I, int Channel)
    {
        const int Corner = cCoordSystemOriginX + cCoordSystemPositive + 40;
        int N = 0;
        // Every second pixel in both directions is looked at, so the number is about a quarter of
        // the area, and the thresholds in the tests are in these units.
        for (int y = 0; y < I.height(); y += 2)
            for (int x = 0; x < I.width(); x += 2) {
                if (x < Corner && y > I.height() - Corner)
                    continue;
                const QRgb P = I.pixel(x, y);
                const int C[3] = {qRed(P), qGreen(P), qBlue(P)};
                // The two other channels are reached by wrapping round at 3. RGB (40, 130, 50)
                // counts as green, as 130 exceeds 60, 80 and 100; (130, 100, 40) counts as
                // nothing, as 130 is less than 200.
                if (C[Channel] > 60 && C[Channel] > 2 * C[(Channel + 1) % 3] && C[Channel] > 2 * C[(Channel + 2) % 3])
                    ++N;
            }
        return N;
    }
    static std::string Log(TBooleanOperationFrame& Fr) { return Fr.Memo_Lines->toPlainText().toStdString(); }
};

// Watches for the calculation threads' progress dialogs while a run goes on:
// counts them, clicks Cancel in each when asked, and keeps how each closed
// and the status texts seen in them.
class TThreadFormWatch {
public:
    explicit TThreadFormWatch(bool ACancel) : Cancel(ACancel)
    {
        // An interval of 0 fires whenever the event loop is idle, also in the loop a modal dialog
        // runs. The watch must therefore be made before the call that starts the run and outlive
        // it.
        QObject::connect(&Timer, &QTimer::timeout, [this] { Look(); });
        Timer.start(0);
    }

    int Forms = 0;
    std::vector<int> Results;
    std::set<std::string> Statuses;

private:
    void Look()
    {
        auto* D = dynamic_cast<TCalculationThreadForm*>(QApplication::activeModalWidget());
        if (!D)
            return;
        // Read at each tick, before the test for a dialog already seen, so that later stages of
        // the same run are gathered too; the set drops repeats.
        Statuses.insert(D->InfoLabel()->text().toStdString());
        if (D == Seen)
            return;
        Seen = D;
        ++Forms;
        // Connected before Cancel is clicked, or a dialog that closes at once would leave no
        // result behind.
        QObject::connect(D, &QDialog::finished, [this](int R) { Results.push_back(R); });
        if (Cancel && D->CancelButton()->isEnabled())
            D->CancelButton()->click();
    }

    bool Cancel;
    QTimer Timer;
    TCalculationThreadForm* Seen = nullptr;
};

} // namespace

TEST_F(BooleanWindowTest, SubtractAndApplyReplaceTheOperandsByTheirDifferenceAndUndoBringsThemBack)
{
    // The cubes span x 0 to 10 and 5 to 15 and overlap in 5 * 10 * 10 = 500. The first less the
    // second is thus 500, the union 1500.
    WriteCubeSTL(Home + "/a.stl", 10, 0);
    WriteCubeSTL(Home + "/b.stl", 10, 5);
    auto F = StartWith({Home + "/a.stl", Home + "/b.stl"});
    TQGM_MeshTree* T = GlobalMeshTreeHandler->GetCurrentTree();
    ASSERT_EQ(T->GetMeshCount(), 2);
    const std::string NameA = T->GetMesh(0)->Name, NameB = T->GetMesh(1)->Name;
    TQuarVixModule_Boolean* M = OpenFromMenu(*F);
    ASSERT_NE(M, nullptr);
    TBooleanOperationFrame* Fr = M->Frame;
    ASSERT_NE(Fr, nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return Fr->isVisible(); }));

    // Both parts come in green and pass the check.
    EXPECT_EQ(Fr->ListBox_Add->count(), 2);
    EXPECT_EQ(Fr->ListBox_Subtract->count(), 0);
    EXPECT_EQ(Log(*Fr), NameA + ": ok\n" + NameB + ": ok\nCheck successful.");
    EXPECT_TRUE(M->PartsValid);
    // Subtract needs a part in the red list; with both green, Add is offered instead.
    EXPECT_FALSE(Fr->button_boolean_subtract->isEnabled());
    EXPECT_TRUE(Fr->button_boolean_add->isEnabled());

    // The parts show green; a click on them turns the one hit red.
    const QImage Green = Shot(*F);
    EXPECT_GT(Dominant(Green, 1), 500);
    EXPECT_LT(Dominant(Green, 0), 50);
    TOGLscreenWidget* Screen = F->GetScreen();
    // Pressed and released at one point, this is a click. Which cube lies in front at the centre
    // depends on the camera, so the number of red parts is checked and not the name.
    M->MouseDown(mbLeft, TShiftState(), Screen->width() / 2, Screen->height() / 2);
    M->MouseUp(mbLeft, TShiftState(), Screen->width() / 2, Screen->height() / 2);
    int32_t Adds = 0, Subs = 0;
    M->CountRoles(Adds, Subs);
    EXPECT_EQ(Subs, 1);
    EXPECT_EQ(Fr->ListBox_Subtract->count(), 1);
    EXPECT_GT(Dominant(Shot(*F), 0), 500);
    // Back to green for the arrow below.
    M->SetPartRole(T->GetMesh(0)->Id, false);
    // Either cube may have been hit, so both are set back; item(1) below needs two entries in the
    // green list.
    M->SetPartRole(T->GetMesh(1)->Id, false);
    Fr->UpdateStatus();

    // The second part moves to the red list with the arrow.
    Fr->ListBox_Add->item(1)->setSelected(true);
    // click() does nothing on a disabled button, so its state is asserted first.
    ASSERT_TRUE(Fr->button_right->isEnabled());
    Fr->button_right->click();
    ASSERT_EQ(Fr->ListBox_Subtract->count(), 1);
    EXPECT_EQ(Fr->ListBox_Subtract->item(0)->text().toStdString(), NameB);
    EXPECT_EQ(M->GetRole(T->GetMesh(1)->Id), 2);
    EXPECT_TRUE(Fr->button_boolean_subtract->isEnabled());
    EXPECT_FALSE(Fr->button_boolean_add->isEnabled());

    // A drag within one list is refused, one across is taken.
    EXPECT_FALSE(Fr->ListDragOver(Fr->ListBox_Add, Fr->ListBox_Add));
    EXPECT_TRUE(Fr->ListDragOver(Fr->ListBox_Add, Fr->ListBox_Subtract));

    {
        // The run goes under the thread's progress dialog, which closes by
        // itself once the thread has finished.
        TThreadFormWatch Watch(false);
        // click() comes back after the modal dialog has closed, so the watch's counts and results
        // are complete in the next lines.
        Fr->button_boolean_subtract->click();
        EXPECT_EQ(Watch.Forms, 1);
        EXPECT_EQ(Watch.Results, std::vector<int>{mrOK});
        // The thread's stages report into it.
        int Stages = 0;
        // A short stage may pass between two ticks of the watch, so one of the four texts is
        // enough.
        for (const char* S : {"Preparing...", "Calculating intersections...", "Performing retriangulations...",
                              "Performing boolean operation..."})
            Stages += static_cast<int>(Watch.Statuses.count(S));
        EXPECT_GE(Stages, 1);
    }
    ASSERT_TRUE(Messages.empty()) << Messages.front();
    ASSERT_TRUE(M->HasPreview());
    float V = 0, A = 0;
    M->GetPreviewMesh()->GetVolumeAndArea(V, A, nullptr);
    EXPECT_NEAR(V, 500.0f, 0.5f); // the half of the first cube the second leaves
    EXPECT_TRUE(M->GetPreviewMesh()->IsClosed());
    EXPECT_TRUE(Fr->button_boolean_apply->isVisibleTo(Fr));
    // The preview shows in its own colour, and nothing green or red is left.
    const QImage Preview = Shot(*F);
    EXPECT_GT(Dominant(Preview, 2), 500);
    EXPECT_LT(Dominant(Preview, 0) + Dominant(Preview, 1), 50);
    EXPECT_FALSE(Fr->button_boolean_subtract->isVisibleTo(Fr));
    // With a preview the lists stay as they are.
    EXPECT_FALSE(Fr->ListDragOver(Fr->ListBox_Add, Fr->ListBox_Subtract));
    Fr->ListBox_Subtract->item(0)->setSelected(true);
    // The handler is called directly, past the button's own state, and must itself refuse while
    // there is a preview.
    Fr->ButtonLeftClick();
    EXPECT_EQ(Fr->ListBox_Subtract->count(), 1);

    TQMS_UndoManager* U = GlobalUndoManager();
    ASSERT_NE(U, nullptr);
    // Ticked before Apply, so both operands go and the result is the one part left.
    Fr->CheckBox_RemoveOriginalParts->setChecked(true);
    Fr->button_boolean_apply->click();
    ASSERT_EQ(T->GetMeshCount(), 1);
    TQGM_MeshTreeMesh* R = T->GetMesh(0);
    EXPECT_EQ(R->Name, ApplyNamingRuleCounted("boolean_subtract", 2));
    EXPECT_NEAR(R->Volume, 500.0f, 0.5f);
    EXPECT_TRUE(R->GetMesh()->IsClosed());
    EXPECT_TRUE(R->Selected);
    EXPECT_FALSE(M->HasPreview());
    EXPECT_TRUE(ProcessEventsUntil([&] { return F->GetModuleHandler()->GetCurrentModule() != M; }));

    // The first undo brings the operands back, the second takes the result away.
    U->Undo();
    // Apply leaves two undo steps: adding the result, then removing the operands. Undone
    // backwards, the count goes from 1 to 3 (operands and result) and then to 2.
    EXPECT_EQ(T->GetMeshCount(), 3);
    U->Undo();
    ASSERT_EQ(T->GetMeshCount(), 2);
    EXPECT_EQ(T->GetMesh(0)->Name, NameA);
    EXPECT_EQ(T->GetMesh(1)->Name, NameB);
    // Redo puts the result back from the manager's undo storage, which the
    // other window tests expect empty.
    U->Redo();
    EXPECT_EQ(T->GetMeshCount(), 3);
    U->Clear();
    EXPECT_EQ(GlobalMeshManager->GetUndoStackCount(), 0);
}

TEST_F(BooleanWindowTest, APartWithAHoleFailsTheCheckAndHidesTheOperations)
{
    WriteCubeSTL(Home + "/a.stl", 10, 0);
    // Eleven of the twelve triangles: three edges are left with one neighbour, which the check
    // reports as holes.
    WriteCubeSTL(Home + "/open.stl", 10, 5, true);
    auto F = StartWith({Home + "/a.stl", Home + "/open.stl"});
    TQGM_MeshTree* T = GlobalMeshTreeHandler->GetCurrentTree();
    ASSERT_EQ(T->GetMeshCount(), 2);
    TQuarVixModule_Boolean* M = OpenFromMenu(*F);
    ASSERT_NE(M, nullptr);
    TBooleanOperationFrame* Fr = M->Frame;
    const std::string L = Log(*Fr);
    EXPECT_NE(L.find(T->GetMesh(1)->Name + ": contains holes"), std::string::npos) << L;
    EXPECT_NE(L.find("Check failed. A Boolean operation can only be performed"), std::string::npos) << L;
    EXPECT_FALSE(M->PartsValid);
    // isVisibleTo asks whether a button would show once the frame does, so a hidden frame does not
    // make the test pass.
    for (QToolButton* B : {Fr->button_boolean_add, Fr->button_boolean_subtract, Fr->button_boolean_intersect,
                           Fr->button_boolean_apply, Fr->button_boolean_undo})
        EXPECT_FALSE(B->isVisibleTo(Fr)) << B->objectName().toStdString();
    M->UpdatePopupEntries();
    EXPECT_EQ(T->GetMeshCount(), 2) << "no part is lost";
}

// The six-vertex projective plane: closed, every edge on two triangles, and
// no orientation of its triangles agrees along all edges.
void WriteProjectivePlaneSTL(const std::string& FileName)
{
    // Six points, ten triangles and 10 * 3 / 2 = 15 edges, so every pair of points is joined. 6 -
    // 15 + 10 = 1 is the Euler number of the projective plane; a closed orientable surface has an
    // even one.
    const float P[6][3] = {{0, 0, 10}, {9, 0, 4}, {3, 8, 4}, {-7, 5, 4}, {-7, -5, 4}, {3, -8, 4}};
    const int T[10][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1},
                          {1, 2, 4}, {2, 3, 5}, {3, 4, 1}, {4, 5, 2}, {5, 1, 3}};
    std::ofstream F(FileName, std::ios::binary);
    char Header[80] = "rp2";
    F.write(Header, 80);
    const uint32_t N = 10;
    F.write(reinterpret_cast<const char*>(&N), 4);
    for (const auto& Tri : T) {
        const float Normal[3] = {0, 0, 0};
        F.write(reinterpret_cast<const char*>(Normal), 12);
        for (int k = 0; k < 3; ++k)
            F.write(reinterpret_cast<const char*>(P[Tri[k]]), 12);
        const uint16_t Attr = 0;
        F.write(reinterpret_cast<const char*>(&Attr), 2);
    }
}

TEST_F(BooleanWindowTest, AClosedNonOrientablePartFailsTheCheck)
{
    WriteCubeSTL(Home + "/a.stl", 10, 0);
    WriteProjectivePlaneSTL(Home + "/rp2.stl");
    auto F = StartWith({Home + "/a.stl", Home + "/rp2.stl"});
    TQGM_MeshTree* T = GlobalMeshTreeHandler->GetCurrentTree();
    ASSERT_EQ(T->GetMeshCount(), 2);
    TQuarVixModule_Boolean* M = OpenFromMenu(*F);
    ASSERT_NE(M, nullptr);
    const std::string L = Log(*M->Frame);
    EXPECT_NE(L.find(T->GetMesh(0)->Name + ": ok"), std::string::npos) << L;
    EXPECT_NE(L.find(T->GetMesh(1)->Name + ": is not orientable"), std::string::npos) << L;
    EXPECT_NE(L.find("Check failed."), std::string::npos) << L;
    EXPECT_FALSE(M->PartsValid);
    EXPECT_FALSE(M->Frame->button_boolean_subtract->isVisibleTo(M->Frame));
}

TEST_F(BooleanWindowTest, SubtractWithoutRedPartsUnitesTheGreenOnes)
{
    WriteCubeSTL(Home + "/a.stl", 10, 0);
    WriteCubeSTL(Home + "/b.stl", 10, 5);
    auto F = StartWith({Home + "/a.stl", Home + "/b.stl"});
    TQuarVixModule_Boolean* M = OpenFromMenu(*F);
    ASSERT_NE(M, nullptr);
    // Operation 1 is subtraction. With no red part it unites: 1000 + 1000 - 500 for the shared
    // half gives 1500.
    M->PerformOperation(1);
    ASSERT_TRUE(M->HasPreview());
    float V = 0, A = 0;
    M->GetPreviewMesh()->GetVolumeAndArea(V, A, nullptr);
    EXPECT_NEAR(V, 1500.0f, 0.5f);
    // Activating again drops the preview and rebuilds the roles.
    F->GetModuleHandler()->ActivateModule("default");
    // Changed while the scene module is active: on the next activation the roles come from the
    // selection, so the one part still selected is left in the list.
    GlobalMeshTreeHandler->GetCurrentTree()->GetMesh(1)->SetSelected(false);
    F->GetModuleHandler()->ActivateModule("boolean");
    EXPECT_FALSE(M->HasPreview());
    EXPECT_EQ(M->Frame->ListBox_Add->count(), 1);
}

TEST_F(BooleanWindowTest, AnIntegerMeshErrorShowsInADialogAndKeepsTheWindowUsable)
{
    // At one million a float still steps by 0.0625, so the corners 1000000 and 1000010 are exact
    // and the part passes the check. The run's own limit on coordinates is what stops it.
    WriteCubeSTL(Home + "/far.stl", 10, 1.0e6f);
    auto F = StartWith({Home + "/far.stl"});
    TQuarVixModule_Boolean* M = OpenFromMenu(*F);
    ASSERT_NE(M, nullptr);
    ASSERT_TRUE(M->PartsValid);
    M->Frame->button_boolean_add->click();
    // The dialog goes to the test hook, so its text is in Messages as soon as click() returns, and
    // HasWarning finds the same text.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find("coordinate out of range"), std::string::npos) << Messages[0];
    EXPECT_TRUE(HasWarning("coordinate out of range"));
    EXPECT_FALSE(M->HasPreview());
    EXPECT_EQ(GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount(), 1);

    // The same run from the view's popup, opened by a right click where the
    // mouse stays, ends in the same dialog.
    QWidget* S = F->GetScreen();
    const QPointF C(S->width() / 2, S->height() / 2);
    // The release names the right button as the one that changed but no button as held, as Qt
    // does. Both events go to one point, so they count as a click that opens the popup.
    for (const QEvent::Type T : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent E(T, C, S->mapToGlobal(C), Qt::RightButton,
                      T == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(S, &E);
    }
    QMenu* Popup = F->GetModulePopup();
    ASSERT_NE(Popup, nullptr);
    QAction* Unify = ActionByText(Popup->actions(), "Unify");
    ASSERT_NE(Unify, nullptr);
    Unify->trigger();
    Popup->close();
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_NE(Messages[1].find("coordinate out of range"), std::string::npos) << Messages[1];
    EXPECT_FALSE(M->HasPreview());
    EXPECT_EQ(GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount(), 1);
}

TEST_F(BooleanWindowTest, TheFrameReadsTolerancesInTheUserUnitsAndKeepsTheSettings)
{
    auto F = StartWith({});
    // The module is looked up and not opened: its frame exists without any part in the scene.
    auto* M = dynamic_cast<TQuarVixModule_Boolean*>(F->GetModuleHandler()->FindModuleByName("boolean"));
    ASSERT_NE(M, nullptr);
    TBooleanOperationFrame* Fr = M->Frame;
    ASSERT_NE(Fr, nullptr);
    TSettings* S = GlobalSettings();
    ASSERT_NE(S, nullptr);
    // A marker value: emptying the edit must leave it as it is and not turn it into 0.
    S->RemoveDegenerateFacesTolerance = 0.5f;
    Fr->Edit_Tolerance1->setText("");
    EXPECT_FLOAT_EQ(S->RemoveDegenerateFacesTolerance, 0.5f);
    Fr->Edit_Tolerance1->setText("0,002");
    EXPECT_FLOAT_EQ(S->RemoveDegenerateFacesTolerance, 0.002f);
    Fr->Edit_Tolerance2->setText("0.2");
    // The shell tolerance is stored a thousandfold: 0.2 in the edit is 200 in the settings. The
    // other tolerance is stored as typed, 0.002 as 0.002.
    EXPECT_FLOAT_EQ(GlobalConfigHandler()->GetFloatSetting("boolean", "filtershellstolerance"), 200.0f);

    SetLengthUnit(2);
    S->RemoveDegenerateFacesTolerance = 0.0254f;
    // Unit 2 divides by 25.4: 0.0254 shows as 0.00100. ApplyTexts brings the edit in line after
    // the unit and the value have changed.
    Fr->ApplyTexts();
    EXPECT_EQ(Fr->Edit_Tolerance1->text().toStdString(), "0.00100");
    // The unit is global, and the texts checked further down are in unit 1.
    SetLengthUnit(1);

    Fr->CheckBox_FilterNoiseShells->setChecked(false);
    EXPECT_FALSE(GlobalConfigHandler()->GetBoolSetting("boolean", "filtershells"));
    EXPECT_FALSE(Fr->Edit_Tolerance2->isEnabled());
    Fr->CheckBox_FilterNoiseShells->setChecked(true);
    EXPECT_TRUE(GlobalConfigHandler()->GetBoolSetting("boolean", "filtershells"));
    Fr->CheckBox_RemoveOriginalParts->setChecked(false);
    EXPECT_FALSE(S->RemoveOriginalParts);
    EXPECT_FALSE(M->RemoveOriginalParts);
    Fr->CheckBox_RemoveDegenerateFaces->setChecked(false);
    EXPECT_FALSE(S->RemoveDegenerateFaces);
    EXPECT_FALSE(Fr->Edit_Tolerance1->isEnabled());

    // The five are saved and read back: changed in memory, loaded again,
    // and a new frame shows what was saved.
    Fr->CheckBox_FilterNoiseShells->setChecked(false);
    S->RemoveDegenerateFacesTolerance = 0.004f;
    GlobalConfigHandler()->SaveAll();
    S->Save();
    // Each value in memory is now set to something other than the saved one, so a value that Load
    // or LoadAll missed would show in the new frame.
    S->RemoveOriginalParts = true;
    S->RemoveDegenerateFaces = true;
    S->RemoveDegenerateFacesTolerance = 0.5f;
    GlobalConfigHandler()->SetBoolSetting("boolean", "filtershells", true, false);
    GlobalConfigHandler()->SetFloatSetting("boolean", "filtershellstolerance", 7.0f, false);
    S->Load();
    GlobalConfigHandler()->LoadAll();
    TBooleanOperationFrame Fresh(nullptr, M);
    EXPECT_FALSE(Fresh.CheckBox_RemoveOriginalParts->isChecked());
    EXPECT_FALSE(M->RemoveOriginalParts);
    EXPECT_FALSE(Fresh.CheckBox_RemoveDegenerateFaces->isChecked());
    EXPECT_FALSE(Fresh.CheckBox_FilterNoiseShells->isChecked());
    EXPECT_EQ(Fresh.Edit_Tolerance1->text().toStdString(), "0.00400");
    EXPECT_EQ(Fresh.Edit_Tolerance2->text().toStdString(), "0.20000");
}

TEST(BooleanProgram, TheBuiltProgramListsTheBooleanModule)
{
    const std::string Exe = programtest::ProgramExecutable();
    // Without an executable the test is skipped and not failed, so the other tests can run in a
    // build without the program.
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Out;
    programtest::ListProgramModules(Out);
    // An ASSERT in the helper ends the helper alone; this line carries the failure over and stops
    // the test.
    ASSERT_FALSE(HasFatalFailure());
    // With the line break, a longer module name that merely begins with boolean does not match.
    EXPECT_NE(Out.find("boolean\n"), std::string::npos) << Out;
}

TEST_F(BooleanWindowTest, ARightClickOpensThePopupOnlyWhenTheMouseStayedAndItOffersWhatFits)
{
    WriteCubeSTL(Home + "/a.stl", 10, 0);
    WriteCubeSTL(Home + "/b.stl", 10, 5);
    auto F = StartWith({Home + "/a.stl", Home + "/b.stl"});
    TQuarVixModule_Boolean* M = OpenFromMenu(*F);
    ASSERT_NE(M, nullptr);
    TQuarVixModuleHandler* H = F->GetModuleHandler();
    // Put back after the loop, since the replacement refers to the local Shown and must not
    // outlive it.
    auto Saved = H->OnShowPopup;
    int Shown = 0;
    H->OnShowPopup = [&](TModuleMenuTree*, int32_t, int32_t) { ++Shown; };
    struct TCase {
        int DX, DY, Shown;
    } const Cases[] = {{0, 0, 1}, {4, 4, 1}, {5, 0, 0}, {0, 5, 0}, {-5, 0, 0}};
    // A move of up to four pixels on both axes still counts as staying; five on one axis, to the
    // left too, does not.
    for (const TCase& C : Cases) {
        Shown = 0;
        M->MouseDown(mbRight, TShiftState(), 100, 100);
        M->MouseUp(mbRight, TShiftState(), 100 + C.DX, 100 + C.DY);
        EXPECT_EQ(Shown, C.Shown) << C.DX << "," << C.DY;
    }
    H->OnShowPopup = Saved;

    TModuleMenuTree* P = M->PopupMenus.GetPopupMenu("boolean", false);
    ASSERT_NE(P, nullptr);
    auto Visible = [&](const char* Name) {
        TModuleMenuTreeEntry* E = P->FindEntry(Name);
        return E && E->Visible;
    };
    M->UpdatePopupEntries();
    EXPECT_TRUE(Visible("add"));
    EXPECT_TRUE(Visible("intersect"));
    EXPECT_FALSE(Visible("subtract"));
    EXPECT_FALSE(Visible("apply"));
    EXPECT_TRUE(Visible("cancel"));
    // Operation 2 is the intersection: the shared 5 * 10 * 10 = 500.
    M->PerformOperation(2);
    ASSERT_TRUE(M->HasPreview());
    M->UpdatePopupEntries();
    EXPECT_FALSE(Visible("add"));
    EXPECT_TRUE(Visible("apply"));
    EXPECT_TRUE(Visible("undo"));
    float V = 0, A = 0;
    M->GetPreviewMesh()->GetVolumeAndArea(V, A, nullptr);
    EXPECT_NEAR(V, 500.0f, 0.5f);
    // Undo drops the preview and offers the operations again.
    M->DiscardResult();
    EXPECT_FALSE(M->HasPreview());
    EXPECT_TRUE(M->Frame->button_boolean_add->isVisibleTo(M->Frame));

    // The mode buttons switch between rectangle zoom (the magnifier
    // cursor) and selection (the arrow).
    TModuleToolbarHandlerBar* Tools = M->ToolbarHandler->GetBar("tools", M->ModuleName);
    ASSERT_NE(Tools, nullptr);
    Tools->FindEntry("mode_zoom")->Click();
    EXPECT_EQ(M->MouseMode, 0);
    // The magnifier is a picture cursor, so its shape alone would not tell it from another
    // picture; the pixels are compared too.
    EXPECT_EQ(F->GetScreen()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(F->GetScreen()->cursor().pixmap().toImage(), ModuleCursor(5).pixmap().toImage());
    Tools->FindEntry("mode_select")->Click();
    EXPECT_EQ(M->MouseMode, 1);
    EXPECT_EQ(M->PreviousMouseMode, 0);
    EXPECT_EQ(F->GetScreen()->cursor().shape(), ModuleCursor(0).shape());
    EXPECT_NE(F->GetScreen()->cursor().shape(), Qt::BitmapCursor);
}

TEST_F(BooleanWindowTest, CancellingTheProgressDialogLeavesSceneAndPreviewAsTheyWere)
{
    WriteCubeSTL(Home + "/a.stl", 10, 0);
    WriteCubeSTL(Home + "/b.stl", 10, 5);
    auto F = StartWith({Home + "/a.stl", Home + "/b.stl"});
    TQuarVixModule_Boolean* M = OpenFromMenu(*F);
    ASSERT_NE(M, nullptr);
    // Without a preview and with one: a cancelled run changes neither.
    for (const bool WithPreview : {false, true}) {
        SCOPED_TRACE(WithPreview);
        // The second round starts with a preview, made before the watch exists so that this run is
        // not cancelled.
        if (WithPreview) {
            M->PerformOperation(2);
            ASSERT_TRUE(M->HasPreview());
        }
        // Null in the first round. The same pointer afterwards means that the cancelled run
        // neither replaced nor dropped the preview.
        const TQGM_BasicMesh* Before = M->GetPreviewMesh();
        TThreadFormWatch Watch(true);
        M->PerformOperation(0);
        EXPECT_EQ(Watch.Forms, 1);
        EXPECT_EQ(Watch.Results, std::vector<int>{mrAbort});
        EXPECT_EQ(M->GetPreviewMesh(), Before);
        EXPECT_TRUE(Messages.empty());
        EXPECT_EQ(GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount(), 2);
        EXPECT_EQ(M->Frame->button_boolean_add->isVisibleTo(M->Frame), !WithPreview);
    }
    // The window goes on: the next run completes.
    M->DiscardResult();
    // The loop's watches are gone by now, so nothing presses Cancel in this run.
    TThreadFormWatch Watch(false);
    M->Frame->button_boolean_add->click();
    EXPECT_EQ(Watch.Results, std::vector<int>{mrOK});
    ASSERT_TRUE(M->HasPreview());
    float V = 0, A = 0;
    M->GetPreviewMesh()->GetVolumeAndArea(V, A, nullptr);
    EXPECT_NEAR(V, 1500.0f, 0.5f);
}

TEST_F(BooleanWindowTest, PartsSharingOneMeshAreCheckedOnce)
{
    WriteCubeSTL(Home + "/a.stl", 10, 0);
    auto F = StartWith({Home + "/a.stl"});
    TQGM_MeshTree* T = GlobalMeshTreeHandler->GetCurrentTree();
    ASSERT_EQ(T->GetMeshCount(), 1);
    // The second part is given the Entry of the first, so the two share one mesh and have their
    // own names.
    TQGM_MeshTreeMesh* Copy = T->GetRoot()->AddMesh(T->GetMesh(0)->Entry, "copy", 0, true, nullptr, nullptr);
    ASSERT_NE(Copy, nullptr);
    ASSERT_EQ(T->GetMeshCount(), 2);
    TQuarVixModule_Boolean* M = OpenFromMenu(*F);
    ASSERT_NE(M, nullptr);
    // Two rows in the list and one line in the log: parts are listed singly, a shared mesh is
    // checked once.
    EXPECT_EQ(M->Frame->ListBox_Add->count(), 2);
    EXPECT_EQ(Log(*M->Frame), T->GetMesh(0)->Name + ": ok\nCheck successful.");
}

namespace {

// B is the button whose state changed, NoButton for a move; Held is what is down after the event.
// sendEvent delivers at once, so effects can be checked on return.
void SendMouse(QWidget* W, QEvent::Type T, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held)
{
    QMouseEvent E(T, QPointF(P), QPointF(W->mapToGlobal(P)), B, Held, Qt::NoModifier);
    QApplication::sendEvent(W, &E);
}

void DragIn(QWidget* W, Qt::MouseButton B, QPoint From, QPoint To)
{
    SendMouse(W, QEvent::MouseButtonPress, From, B, B);
    // Eight steps, the last landing on To. For a drag by (80, 30) the first is (10, 4), as QPoint
    // rounds 3.75, and already past the four pixels a click allows.
    for (int i = 1; i <= 8; ++i)
        SendMouse(W, QEvent::MouseMove, From + (To - From) * i / 8, Qt::NoButton, B);
    SendMouse(W, QEvent::MouseButtonRelease, To, B, Qt::NoButton);
}

void Wheel(QWidget* W, int Delta, Qt::KeyboardModifiers M)
{
    const QPoint C(W->width() / 2, W->height() / 2);
    // A notch of a common wheel is 120. It goes into the angle delta; the pixel delta stays empty.
    QWheelEvent E(QPointF(C), QPointF(W->mapToGlobal(C)), QPoint(), QPoint(0, Delta), Qt::NoButton, M,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(W, &E);
}

} // namespace

// The scene's zoom buttons stay on screen in the module; each one frames
// the operands, or the preview once there is one, in the module's own view,
// never the parts outside the operation, and leaves the scene's camera.
TEST_F(BooleanWindowTest, TheScenesZoomButtonsFrameTheOperandsOrThePreviewInTheModulesView)
{
    WriteCubeSTL(Home + "/a.stl", 10, 0);
    WriteCubeSTL(Home + "/b.stl", 10, 5);
    WriteCubeSTL(Home + "/c.stl", 10, 100);
    auto F = StartWith({Home + "/a.stl", Home + "/b.stl", Home + "/c.stl"});
    TQuarVixModule_Boolean* M = OpenFromMenu(*F, 2);
    ASSERT_NE(M, nullptr);
    ASSERT_EQ(M->FillPartList(false).size(), 2u);
    TQGM_MeshTree* T = GlobalMeshTreeHandler->GetCurrentTree();
    // Only the part outside the operation is marked now.
    T->GetMesh(0)->Selected = false;
    // A button that went by the scene's marks would now frame the third cube and end at x 105.
    T->GetMesh(1)->Selected = false;
    T->GetMesh(2)->Selected = true;
    QApplication::processEvents();

    auto* Scene = F->GetModuleHandler()->FindModuleByName("default");
    QToolBar* Bar = F->findChild<QToolBar*>(".tools");
    ASSERT_NE(Bar, nullptr);
    EXPECT_TRUE(Bar->isVisible());
    auto Button = [&](const char* Name) -> QAction* {
        for (QAction* A : Bar->actions())
            if (A->objectName() == Name)
                return A;
        return nullptr;
    };
    TViewPortStatus SceneBefore;
    Scene->GetViewPort()->SaveStatus(SceneBefore);
    TViewPort& V = *M->ViewPort;
    TOutbox Far{};
    Far.Min = {100, 0, 0, 0};
    Far.Max = {110, 10, 10, 0};

    struct TStage {
        const char* What;
        float CenterX;
    };
    // The operands span x 0 to 15 with the centre at 7.5; the first less the second spans 0 to 5,
    // centre 2.5. In y and z both are centred at 5.
    for (const TStage& St : {TStage{"operands", 7.5f}, TStage{"preview", 2.5f}}) {
        if (std::string(St.What) == "preview") {
            // The second cube turns red so that operation 1 subtracts; without a red part it would
            // unite and the centre would stay at 7.5.
            M->SetPartRole(T->GetMesh(1)->Id, true);
            M->PerformOperation(1);
            ASSERT_TRUE(M->HasPreview());
        }
        // The preview's corners lie on the boolean's integer grid.
        const float Tol = 0.01f;
        for (const char* Name : {"zoom_models", "zoom_marked", "zoom_platform", "zoom_all"}) {
            QAction* A = Button(Name);
            ASSERT_NE(A, nullptr) << Name;
            // Moved away before each button, or one that did nothing would pass on the result of
            // the one before.
            V.ZoomToBox(Far);
            A->trigger();
            EXPECT_NEAR(V.GetCenter().x, St.CenterX, Tol) << St.What << " " << Name;
            EXPECT_NEAR(V.GetCenter().y, 5.0f, Tol) << St.What << " " << Name;
            EXPECT_NEAR(V.GetCenter().z, 5.0f, Tol) << St.What << " " << Name;
        }
    }
    TViewPortStatus SceneAfter;
    Scene->GetViewPort()->SaveStatus(SceneAfter);
    // Compared exactly: the scene's camera must not have moved at all, not merely be back close
    // by.
    EXPECT_EQ(SceneAfter.Zoom, SceneBefore.Zoom);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(SceneAfter.Center[k], SceneBefore.Center[k]);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(BooleanWindowTest, TheCameraFollowsDragsWheelAndTheOrientationCrossWhilePartsKeepTheirRoles)
{
    WriteCubeSTL(Home + "/a.stl", 10, 0);
    WriteCubeSTL(Home + "/b.stl", 10, 5);
    auto F = StartWith({Home + "/a.stl", Home + "/b.stl"});
    TQuarVixModule_Boolean* M = OpenFromMenu(*F);
    ASSERT_NE(M, nullptr);
    QWidget* S = F->GetScreen();
    TViewPort& V = *M->ViewPort;
    const QPoint C(S->width() / 2, S->height() / 2);

    // The view has its background and the orientation cross: more than
    // the parts' colours show.
    const QImage Start = Shot(*F);
    EXPECT_GT(Dominant(Start, 1), 100) << "green parts";

    // The wheel zooms; Ctrl takes a tenth of the step, Shift three times it.
    auto ZoomStep = [&](Qt::KeyboardModifiers Mod) {
        // One notch forward is measured, then taken back, so that the next modifier starts from
        // about the same zoom.
        const float Z0 = V.GetZoom();
        Wheel(S, 120, Mod);
        const float Z1 = V.GetZoom();
        Wheel(S, -120, Mod);
        return std::fabs(Z1 - Z0);
    };
    const float Plain = ZoomStep(Qt::NoModifier);
    EXPECT_GT(Plain, 0.0f);
    EXPECT_LT(ZoomStep(Qt::ControlModifier), Plain * 0.5f);
    EXPECT_GT(ZoomStep(Qt::ShiftModifier), Plain * 1.5f);

    // A right drag turns the camera and changes the picture; no part's
    // role changes and no popup opens.
    TQuarVixModuleHandler* H = F->GetModuleHandler();
    auto Saved = H->OnShowPopup;
    int Popups = 0;
    H->OnShowPopup = [&](TModuleMenuTree*, int32_t, int32_t) { ++Popups; };
    const QImage Unturned = Shot(*F);
    // Eighty pixels is well over the four that still count as a click, so the release must open no
    // popup.
    DragIn(S, Qt::RightButton, C, C + QPoint(80, 30));
    H->OnShowPopup = Saved;
    EXPECT_EQ(Popups, 0);
    int Changed = 0;
    const QImage Turned = Shot(*F);
    for (int y = 0; y < Turned.height(); y += 2)
        for (int x = 0; x < Turned.width(); x += 2)
            Changed += Turned.pixel(x, y) != Unturned.pixel(x, y);
    EXPECT_GT(Changed, 200);
    EXPECT_EQ(M->FillPartList(true).size(), 0u);
    EXPECT_EQ(M->FillPartList(false).size(), 2u);

    // A click on an axis half shows the view along that axis.
    auto ClickAxis = [&](int32_t Axis, int32_t Sign) {
        float OX, OY, EX, EY;
        // The ends are asked for anew at each click, because the cross turns with the camera. The
        // point lies four fifths of the way out from the origin, away from where the axes meet:
        // from 60 to 110 that is 60 + 0.8 * 50 = 100.
        TSnapIn_CoordSystem::ElementEnds(V, Axis, Sign, OX, OY, EX, EY);
        const QPoint P(static_cast<int>(std::lround(OX + 0.8f * (EX - OX))),
                       static_cast<int>(std::lround(OY + 0.8f * (EY - OY))));
        SendMouse(S, QEvent::MouseMove, P, Qt::NoButton, Qt::NoButton);
        SendMouse(S, QEvent::MouseButtonPress, P, Qt::LeftButton, Qt::LeftButton);
        SendMouse(S, QEvent::MouseButtonRelease, P, Qt::LeftButton, Qt::NoButton);
    };
    // The order matters: an axis that points along the view has next to no length on screen. From
    // above, the x axis lies flat, and from the side the y axis does, so each click has a target.
    V.SetOrientation(voIso);
    ClickAxis(2, 1);
    EXPECT_EQ(V.GetOrientation(), voTop);
    ClickAxis(0, 1);
    EXPECT_EQ(V.GetOrientation(), voLeft);
    ClickAxis(1, 1);
    EXPECT_EQ(V.GetOrientation(), voFront);
    EXPECT_EQ(M->FillPartList(true).size(), 0u) << "a click on the cross toggles no part";

    // Operands hidden in the scene still show as operands, and stay hidden
    // there.
    TQGM_MeshTree* T = GlobalMeshTreeHandler->GetCurrentTree();
    const int Shown = Dominant(Shot(*F), 1);
    T->GetMesh(0)->Visible = false;
    T->GetMesh(1)->Visible = false;
    // A twentieth plus five sampled points of play: with 2000 green points the two counts may
    // differ by 105.
    EXPECT_NEAR(Dominant(Shot(*F), 1), Shown, Shown / 20 + 5);
    EXPECT_GT(Shown, 100);
    EXPECT_FALSE(T->GetMesh(0)->Visible);
    T->GetMesh(0)->Visible = true;
    T->GetMesh(1)->Visible = true;

    // The frame's buttons and the popup's entries show their pictures.
    for (QToolButton* B : {M->Frame->button_boolean_add, M->Frame->button_boolean_subtract,
                           M->Frame->button_boolean_intersect, M->Frame->button_boolean_apply,
                           M->Frame->button_boolean_undo, M->Frame->button_boolean_unused}) {
        // At 48 by 48 an icon has 2304 pixels; more than 100 mostly opaque ones tell a drawn
        // picture from an empty one.
        const QImage I = B->icon().pixmap(48, 48).toImage();
        int Coloured = 0;
        for (int y = 0; y < I.height(); ++y)
            for (int x = 0; x < I.width(); ++x)
                Coloured += qAlpha(I.pixel(x, y)) > 128;
        EXPECT_GT(Coloured, 100) << B->objectName().toStdString();
    }
    for (const char* Name : {"button_boolean_add_small", "button_boolean_subtract_small", "orientation_top"})
        EXPECT_GE(H->IconList.GetIconIndex(Name), 0) << Name;

    // The zoom tool's rectangle zooms in and gives the selection back.
    M->SetMouseMode(0);
    // Mode 0 is the zoom tool. The rectangle is 120 pixels wide and high round the centre; after
    // one zoom the mode is back at 1, selection.
    const float Z0 = V.GetZoom();
    DragIn(S, Qt::LeftButton, C - QPoint(60, 60), C + QPoint(60, 60));
    EXPECT_NE(V.GetZoom(), Z0);
    EXPECT_EQ(M->MouseMode, 1);
}
