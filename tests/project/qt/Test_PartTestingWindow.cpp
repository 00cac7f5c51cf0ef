// A part's test definition in the program window's parts tree, as a user
// sees it after opening a project that holds one: the test's subtree under
// the part, with a result whose rows are painted in the colours of their
// verdicts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_ColorManager.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Pruefung.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/measure/qt/Frame_Module_Pruefung.h"
#include "modules/measure/qt/Unit_Module_Pruefung.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/project/qt/ProgramListModules.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

namespace {

// Loads a cube file into a program window, gives the part a measurement and a test of it, and
// checks the outcome in the data, in the parts tree and in grabbed pixels. The first test builds
// the measurement, test and result directly in the scene and looks at the tree rows. The later
// window tests start with StartWithMeasuredBox, which sets the Part, Messung and Module pointers
// that the other helpers rely on; they then work through menu actions, module events, mouse clicks
// and keys. Changes made directly to the scene need a tree notification and a pass of the event
// loop before the tree can be checked.
void WriteBoxSTL(const std::string& FileName, float Size)
{
    // Corner k of the unit cube, multiplied by Size when written. Each triple below lists its
    // corners counter-clockwise from outside, so all faces point outwards.
    const float C[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int T[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream F(FileName, std::ios::binary);
    // The rest of the array is zero-filled, so all 80 header bytes are defined when written.
    char Header[80] = "box";
    F.write(Header, 80);
    const uint32_t N = 12;
    F.write(reinterpret_cast<const char*>(&N), 4);
    for (const auto& Tri : T) {
        const float Normal[3] = {0, 0, 0};
        F.write(reinterpret_cast<const char*>(Normal), 12);
        for (int k = 0; k < 3; ++k) {
            const float V[3] = {Size * C[Tri[k]][0], Size * C[Tri[k]][1], Size * C[Tri[k]][2]};
            F.write(reinterpret_cast<const char*>(V), 12);
        }
        // The two attribute bytes complete the 50-byte record: 12 for the normal, 36 for three
        // corners and 2 here.
        const uint16_t Attr = 0;
        F.write(reinterpret_cast<const char*>(&Attr), 2);
    }
}

// Pixels of the rectangle within a small distance of the colour.
int PixelsOf(const QImage& Image, const QRect& R, uint32_t Colour)
{
    // The colour holds red in its lowest byte, the reverse of QRgb: 0x0000FF is pure red and
    // 0xFF0000 pure blue. Unpacking it as a QRgb would swap the two.
    const int Red = Colour & 0xFF, Green = (Colour >> 8) & 0xFF, Blue = (Colour >> 16) & 0xFF;
    int N = 0;
    // QRect's bottom and right are inclusive, hence <=. The image bounds cut off a row that
    // reaches beyond the viewport.
    for (int y = R.top(); y <= R.bottom() && y < Image.height(); ++y)
        for (int x = R.left(); x <= R.right() && x < Image.width(); ++x) {
            const QRgb P = Image.pixel(x, y);
            // The summed difference must stay below 40, so slightly blended edge pixels of the
            // text still count while strongly blended ones drop out.
            if (std::abs(qRed(P) - Red) + std::abs(qGreen(P) - Green) + std::abs(qBlue(P) - Blue) < 40)
                ++N;
        }
    return N;
}

class PartTestingWindowTest : public TProgramWindowTestBase {
protected:
    PartTestingWindowTest() : TProgramWindowTestBase(mrOK) {}
};

} // namespace

TEST_F(PartTestingWindowTest, APartsTestShowsInThePartsTreeWithItsResultRowsInTheirVerdictColours)
{
    const std::string Cube = Home + "/cube.stl";
    WriteBoxSTL(Cube, 20);
    TQuarVixFormOptions O;
    O.FileNames = {Cube};
    auto F = Start(O);
    F->resize(1000, 800);
    ASSERT_TRUE(ProcessEventsUntil([&] { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == 1; }));
    TModuleEventHandler* E = F->GetModuleHandler()->FindModuleByName("default")->GetEventHandler();
    // The mesh is in the tree before the import's remaining steps have run; these are still in the
    // default module's queue.
    ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });

    // What a project with a test brings along: a measurement with two
    // distances and a test of both with one result, one value within its
    // limits and one outside.
    TQGM_MeshTree* Scene = GlobalMeshTreeHandler->GetCurrentTree();
    TQGM_MeshTreeMesh* Part = Scene->GetMesh(0);
    TModuleOptionMeshContainer Container;
    TModuleOptionHandler& Options = Part->GetModuleOptions();
    // The option class passed in decides what is created, so the static_cast matches the object.
    // The part keeps the option; the pointer only refers to it.
    auto* M = static_cast<TModuleOption_Messung*>(Options.AddOption(TModuleOption_Messung::OptionClass(), Container));
    // One anchor stays at the origin and the other lies at x = L, so the measured distances are 10
    // and 20.
    for (float L : {10.0f, 20.0f}) {
        TMeshMarking* m = M->GetMarkingHandler().AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
            std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{0, 0, 0}, TVector3f{0, 0, 1}),
            std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{L, 0, 0}, TVector3f{0, 0, 1})));
        // The distance is calculated first and the limits are set afterwards, in the same order as
        // in StartWithMeasuredBox.
        m->Recalculate();
        m->InitToleranceFromSettings();
    }
    auto* T = static_cast<TModuleOption_Pruefung*>(Options.AddOption(TModuleOption_Pruefung::OptionClass(), Container));
    T->Description = "Test 1";
    // Creates the test points from the markings, so it has to come before the loop that selects
    // them and before any access to Pruefpunkte[0] and [1].
    T->SyncWithMarkings(M->GetUUID(), M->GetMarkingHandler());
    for (const auto& P : T->Pruefpunkte)
        P->Selected = true;
    // Numbers are assigned anew once the selection is settled; a later change of Selected needs
    // another call.
    T->Renumber();
    TPruefErgebnis* R = T->AddErgebnis();
    // A value exactly on the upper limit still counts as within, so this row is expected in the
    // good colour. The next value lies 1.0 above its limit and is expected in the bad one.
    R->SetPruefpunktValue(T->Pruefpunkte[0]->ID, T->Pruefpunkte[0]->ObereGrenze);
    R->SetPruefpunktValue(T->Pruefpunkte[1]->ID, T->Pruefpunkte[1]->ObereGrenze + 1.0f);
    // The options were added behind the tree's back; the notification lets it build their entries
    // before they are looked up below.
    Scene->NotifyTreeChanged();
    QApplication::processEvents();

    TQuarVixModuleTreeHandler* Tree = F->GetTreeHandler();
    TQuarVixTreeEntry_Section_QGM_Meshes* Section = nullptr;
    // Ends at the first root that is the section of meshes; roots of other kinds give null in the
    // cast.
    for (int32_t I = 0; I < Tree->GetRootCount() && !Section; ++I)
        Section = dynamic_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(Tree->GetRoot(I));
    ASSERT_NE(Section, nullptr);
    TQuarVixModuleTreeEntry* PartEntry = Section->FindPartEntry(Part->GetId());
    ASSERT_NE(PartEntry, nullptr);
    // Each level is found by its own key: the part and the test by their option or part id, the
    // result by its ID.
    auto* TestEntry = PartEntry->FindChild<TQuarVixTreeOptionEntry_Pruefung>(T->GetId());
    ASSERT_NE(TestEntry, nullptr);
    auto* ResultEntry = TestEntry->FindChild<TQuarVixTreeEntry_Pruefergebnis>(R->ID);
    ASSERT_NE(ResultEntry, nullptr);
    ASSERT_EQ(ResultEntry->GetChildCount(), 2);

    TQuarVixTreeView* View = F->GetTreeView();
    // The view returns an empty rectangle for a row under a collapsed parent, so everything is
    // opened before positions are asked for.
    View->expandAll();
    QApplication::processEvents();
    const QModelIndex TestIndex = View->Model()->IndexOf(TestEntry);
    ASSERT_TRUE(TestIndex.isValid());
    EXPECT_FALSE(View->visualRect(TestIndex).isEmpty());

    // The expected colours come from the settings, so the check follows the configured palette
    // instead of fixed values.
    const uint32_t Ok = GlobalSettings()->Colors->GetColor("value_ok");
    const uint32_t Bad = GlobalSettings()->Colors->GetColor("value_bad");
    // Each row as the tree shows it once scrolled into view.
    auto RowShot = [&](TQuarVixModuleTreeEntry* Row, QRect& Rect) {
        const QModelIndex Index = View->Model()->IndexOf(Row);
        View->scrollTo(Index);
        QApplication::processEvents();
        Rect = View->visualRect(Index);
        return View->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QRect Within, Outside;
    const QImage WithinShot = RowShot(ResultEntry->GetChild(0), Within);
    ASSERT_FALSE(Within.isEmpty());
    EXPECT_GT(PixelsOf(WithinShot, Within, Ok), 5);
    // The colour of the opposite verdict must be missing completely, so a row painted in both
    // colours fails too.
    EXPECT_EQ(PixelsOf(WithinShot, Within, Bad), 0);
    const QImage OutsideShot = RowShot(ResultEntry->GetChild(1), Outside);
    ASSERT_FALSE(Outside.isEmpty());
    EXPECT_GT(PixelsOf(OutsideShot, Outside, Bad), 5);
    EXPECT_EQ(PixelsOf(OutsideShot, Outside, Ok), 0);
}

namespace {

// Finds an action by its visible text, ignoring '&' shortcut marks, and returns null if there is
// none. Matching is exact, including upper and lower case.
QAction* ActionByText(const QList<QAction*>& Actions, const QString& Text)
{
    for (QAction* A : Actions)
        if (A->text().remove('&') == Text)
            return A;
    return nullptr;
}

// A part with a measurement of three distances, as the measurement module
// leaves it, and the testing module of the window.
class PartTestingModuleWindowTest : public PartTestingWindowTest {
protected:
    // Returns the window to the caller and fills Part, Messung and Module on the way. Module stays
    // null if the window has no such module, so the tests assert on it first.
    std::unique_ptr<TQuarVixForm> StartWithMeasuredBox()
    {
        const std::string Cube = Home + "/cube.stl";
        WriteBoxSTL(Cube, 20);
        TQuarVixFormOptions O;
        O.FileNames = {Cube};
        auto F = Start(O);
        F->resize(1000, 800);
        // EXPECT is used because ASSERT can only stand in a function returning void; a failure is
        // recorded, but the helper goes on.
        EXPECT_TRUE(ProcessEventsUntil([&] { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == 1; }));
        TModuleEventHandler* E = F->GetModuleHandler()->FindModuleByName("default")->GetEventHandler();
        ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });
        Part = GlobalMeshTreeHandler->GetCurrentTree()->GetMesh(0);
        TModuleOptionMeshContainer Container;
        Messung = static_cast<TModuleOption_Messung*>(
            Part->GetModuleOptions().AddOption(TModuleOption_Messung::OptionClass(), Container));
        // Three distances of 5, 10 and 15 along x. The anchors lie at z = 20, on the top face of
        // the box, with their normals pointing up.
        for (float L : {5.0f, 10.0f, 15.0f}) {
            TMeshMarking* m = Messung->GetMarkingHandler().AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
                std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{0, 0, 20}, TVector3f{0, 0, 1}),
                std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{L, 0, 20}, TVector3f{0, 0, 1})));
            m->Recalculate();
            m->InitToleranceFromSettings();
        }
        GlobalMeshTreeHandler->GetCurrentTree()->NotifyTreeChanged();
        QApplication::processEvents();
        Module = dynamic_cast<TQuarVixModule_Pruefung*>(F->GetModuleHandler()->FindModuleByName("pruefung"));
        return F;
    }
    // Extras > New test with the part current, as a user asks for a test.
    TModuleOption_Pruefung* NewTestFromMenu(TQuarVixForm& F)
    {
        auto* D = dynamic_cast<TQuarVixModule_Default*>(F.GetModuleHandler()->FindModuleByName("default"));
        EXPECT_NE(D, nullptr);
        // "New test" works on the current part, so the part is made current before the action is
        // triggered.
        D->SetCurrentPart(Part->Id);
        QAction* Extras = ActionByText(F.menuBar()->actions(), "Extras");
        EXPECT_TRUE(Extras && Extras->menu());
        QAction* New = Extras && Extras->menu() ? ActionByText(Extras->menu()->actions(), "New test") : nullptr;
        EXPECT_NE(New, nullptr);
        if (!New)
            return nullptr;
        New->trigger();
        QApplication::processEvents();
        // The new test has become the module's current one by now, which is how the helper gets
        // hold of it. Null means that the action or the module was not there.
        return Module ? Module->GetCurrentTest() : nullptr;
    }
    static QImage Shot(TQuarVixForm& F)
    {
        // The repaint is requested and processed first, so the grabbed picture contains the
        // changes made just before the call.
        F.GetScreen()->update();
        QApplication::processEvents();
        return F.GetScreen()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    // Dark text pixels of a label around P.
    static int LabelInk(const QImage& I, TWindowPoint P)
    {
        // Counts in a field of 121 by 61 pixels around P, cut at the image edges. A pixel is dark
        // if all three channels are below 70, so coloured text does not count.
        int N = 0;
        for (int y = P.Y - 30; y <= P.Y + 30; ++y)
            for (int x = P.X - 60; x <= P.X + 60; ++x)
                if (x >= 0 && y >= 0 && x < I.width() && y < I.height() && qRed(I.pixel(x, y)) < 70 &&
                    qGreen(I.pixel(x, y)) < 70 && qBlue(I.pixel(x, y)) < 70)
                    ++N;
        return N;
    }
    TWindowPoint LabelPoint(TMeshMarking& M) const
    {
        // Asks the marking where its label stands in space and projects that point to window
        // pixels. The result holds only for the current view, so orientation and zoom have to be
        // set beforehand.
        TVector3f Label{}, Leader{};
        bool HasLeader = false;
        std::string Text;
        M.GetLabelInfo(Label, Leader, HasLeader, Text);
        return Module->ViewPort->ProjectToWindow(Label.x, Label.y, Label.z);
    }
    int32_t TestCount() const
    {
        int32_t N = 0;
        // The comparison adds 1 for each option that is a test and 0 for others, so the
        // measurement on the same part is not counted.
        for (int32_t i = 0; i < Part->GetModuleOptions().GetOptionCount(); ++i)
            N += dynamic_cast<TModuleOption_Pruefung*>(Part->GetModuleOptions().GetOption(i)) != nullptr;
        return N;
    }

    // These pointers own nothing: the part and its measurement live in the scene and the module in
    // the window, so they are valid only as long as those exist.
    TQGM_MeshTreeMesh* Part = nullptr;
    TModuleOption_Messung* Messung = nullptr;
    TQuarVixModule_Pruefung* Module = nullptr;
};

} // namespace

TEST(PartTestingProgram, TheBuiltProgramListsThePartTestingModule)
{
    const std::string Exe = programtest::ProgramExecutable();
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Out;
    // Fatal failures inside the helper only end the helper, hence the check that follows it.
    programtest::ListProgramModules(Out);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(Out.find("pruefung\n"), std::string::npos) << Out;
}

TEST_F(PartTestingModuleWindowTest, NewTestFromTheMenuOpensTheModuleNumbersTestsAndUndoes)
{
    auto F = StartWithMeasuredBox();
    ASSERT_NE(Module, nullptr);
    // The literal is split because a hex escape takes every hex digit that follows: without the
    // gap the 'f' of "fung" would be read as part of \xBC.
    EXPECT_EQ(TQuarVixModule_Pruefung::GetModuleCaption(), "Pr\xC3\xBC" "fung");
    TModuleOption_Pruefung* T1 = NewTestFromMenu(*F);
    ASSERT_TRUE(Messages.empty()) << Messages.front();
    ASSERT_NE(T1, nullptr);
    // The change of module comes through the event loop, so the test waits for it.
    EXPECT_TRUE(ProcessEventsUntil([&] { return F->GetModuleHandler()->GetCurrentModule() == Module; }));
    EXPECT_EQ(T1->ID, 1);
    EXPECT_EQ(T1->Description, "Test 1");
    // One checked, numbered point per marking.
    ASSERT_EQ(T1->GetPruefpunktCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(T1->GetPruefpunkt(i)->Selected);
        EXPECT_EQ(T1->GetPruefpunkt(i)->Number, i + 1);
    }
    ASSERT_NE(GlobalUndoManager(), nullptr);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCaption(), "New test");
    EXPECT_FALSE(GlobalUndoManager()->CanRedo());

    TModuleOption_Pruefung* T2 = NewTestFromMenu(*F);
    TModuleOption_Pruefung* T3 = NewTestFromMenu(*F);
    ASSERT_TRUE(T2 && T3);
    EXPECT_EQ(T2->ID, 2);
    EXPECT_EQ(T3->ID, 3);
    // Test 2 goes with the Delete key in the 3D view.
    Module->SetCurrentOption(T2->GetId());
    ASSERT_EQ(Module->GetCurrentTest(), T2);
    F->GetScreen()->setFocus();
    QApplication::processEvents();
    QKeyEvent Delete(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(F->GetScreen(), &Delete);
    QApplication::processEvents();
    // Three tests were made and one deleted. The measurement is an option of the same part but
    // does not enter the count.
    EXPECT_EQ(TestCount(), 2);
    TModuleOption_Pruefung* T4 = NewTestFromMenu(*F);
    ASSERT_NE(T4, nullptr);
    // The freed number 2 is not used again: with tests 1 and 3 left, the next one gets 4, not 2
    // and not the count plus one.
    EXPECT_EQ(T4->ID, 4);
    EXPECT_EQ(T4->Description, "Test 4");

    // Undoing the last "New test" takes it away with its results.
    T4->AddErgebnis()->Lock();
    GlobalUndoManager()->Undo();
    QApplication::processEvents();
    EXPECT_EQ(TestCount(), 2);
    // Undoing "New test" leaves nothing to redo, so the removed test cannot be brought back this
    // way.
    EXPECT_FALSE(GlobalUndoManager()->CanRedo());
    ASSERT_TRUE(Messages.empty()) << Messages.front();
}

TEST_F(PartTestingModuleWindowTest, AResultShowsOnTheLabelsWithoutChangingTheMeasurementAndLeavingShowsAll)
{
    auto F = StartWithMeasuredBox();
    ASSERT_NE(Module, nullptr);
    TModuleOption_Pruefung* T = NewTestFromMenu(*F);
    ASSERT_NE(T, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return F->GetModuleHandler()->GetCurrentModule() == Module; }));
    // The view is fixed before a label position is projected; turning or zooming later would make
    // L0 point to another place.
    Module->SetViewOrientation("orientation_top");
    Module->ZoomToPart();
    TMeshMarkingHandler& MH = Messung->GetMarkingHandler();
    std::vector<float> Saved;
    // Stores three values per marking one after the other, so value j of marking i is at 3 * i +
    // j; the check below reads them in the same order.
    for (int32_t i = 0; i < MH.Count(); ++i)
        for (float V : {MH.GetMarking(i)->SpecifiedValue, MH.GetMarking(i)->LowerBorder, MH.GetMarking(i)->UpperBorder})
            Saved.push_back(V);

    // The third marking is no test point: it is hidden while testing.
    T->GetPruefpunkt(2)->Selected = false;
    T->Renumber();
    TPruefErgebnis* R = T->AddErgebnis();
    // Only the first point gets a value. The second stays selected without one, so that a missing
    // measured value can be checked as well.
    R->SetPruefpunktValue(T->GetPruefpunkt(0)->ID, T->GetPruefpunkt(0)->ObereGrenze);
    TPruefungMessungUUID Sender(Messung->GetUUID());
    TModuleEventHandler* E = Module->GetEventHandler();
    // The event takes the address of a local object. Its effect is asserted on the next line
    // without running the event loop, so it is handled during the call.
    E->FireNotifyEvent("pruefung_setcurrentmessung", &Sender);
    ASSERT_EQ(Module->GetCurrentMessung(), Messung);
    const TWindowPoint L0 = LabelPoint(*MH.GetMarking(0));
    // Measured before a result is chosen, as the baseline for the label that carries more text
    // later.
    const int DefinitionInk = LabelInk(Shot(*F), L0);
    E->FireIntValueEvent("pruefung_selectcurrentpruefergebnis", R->ID);
    EXPECT_TRUE(MH.GetMarking(0)->Visible);
    EXPECT_TRUE(MH.GetMarking(1)->Visible);
    EXPECT_FALSE(MH.GetMarking(2)->Visible);
    EXPECT_TRUE(MH.GetMarking(0)->HasMeasuredValue);
    EXPECT_FLOAT_EQ(MH.GetMarking(0)->MeasuredValue, T->GetPruefpunkt(0)->ObereGrenze);
    EXPECT_FALSE(MH.GetMarking(1)->HasMeasuredValue);
    // The label's nominal value has a field of its own, so showing the test's value does not
    // overwrite the marking's SpecifiedValue, which is compared at the end.
    EXPECT_FLOAT_EQ(MH.GetMarking(0)->DisplaySpecifiedValue, T->GetPruefpunkt(0)->Sollwert);
    // The label grows by the nominal value, limits and measured value.
    const int ResultInk = LabelInk(Shot(*F), L0);
    // Both counts use the same window point and field; more than 15 additional dark pixels are
    // needed, so small rendering differences do not pass as text.
    EXPECT_GT(ResultInk, DefinitionInk + 15) << L0.X << "," << L0.Y;

    // The measurement's own values are what they were.
    size_t k = 0;
    for (int32_t i = 0; i < MH.Count(); ++i)
        for (float V : {MH.GetMarking(i)->SpecifiedValue, MH.GetMarking(i)->LowerBorder, MH.GetMarking(i)->UpperBorder})
            EXPECT_EQ(V, Saved[k++]);

    // Leaving the module gives the hidden marking back.
    F->GetModuleHandler()->ActivateModule("default");
    QApplication::processEvents();
    for (int32_t i = 0; i < MH.Count(); ++i)
        EXPECT_TRUE(MH.GetMarking(i)->Visible) << i;
    // Zero stands for no selected result; the module drops its measurement on leaving too.
    EXPECT_EQ(Module->CurrentErgebnisID, 0);
    EXPECT_EQ(Module->GetCurrentMessung(), nullptr);
    ASSERT_TRUE(Messages.empty()) << Messages.front();
}

namespace {

// Pure yellow pixels: the colour of a measured value still missing.
int YellowPixels(QWidget* W)
{
    // RGB32 pixels read back with full alpha, as qRgb() makes them, so the direct comparison
    // works. Only exact yellow counts, not blended edges.
    const QImage I = W->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int N = 0;
    for (int y = 0; y < I.height(); ++y)
        for (int x = 0; x < I.width(); ++x)
            N += I.pixel(x, y) == qRgb(255, 255, 0);
    return N;
}

} // namespace

TEST_F(PartTestingModuleWindowTest, TheFrameTakesTypedValuesAndLocksTheResultThroughTheTree)
{
    auto F = StartWithMeasuredBox();
    ASSERT_NE(Module, nullptr);
    TModuleOption_Pruefung* T = NewTestFromMenu(*F);
    ASSERT_NE(T, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return F->GetModuleHandler()->GetCurrentModule() == Module; }));
    TQuarVixPruefungFrame* Frame = Module->Frame;
    ASSERT_NE(Frame, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Frame->isVisible(); })) << "showframe pruefung";
    EXPECT_TRUE(Frame->Panel_Base->isVisible());

    // "New test result" makes a result and the tree shows it.
    QTest::mouseClick(Frame->Button_NewTestResult, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(T->GetErgebnisCount(), 1);
    TPruefErgebnis* R = T->GetErgebnis(0);
    EXPECT_TRUE(Frame->Panel_TestResult->isVisible());

    TQuarVixTreeView* View = F->GetTreeView();
    TQuarVixModuleTreeEntry* PartEntry = nullptr;
    TQuarVixModuleTreeHandler* Tree = F->GetTreeHandler();
    for (int32_t I = 0; I < Tree->GetRootCount() && !PartEntry; ++I)
        if (auto* S = dynamic_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(Tree->GetRoot(I)))
            PartEntry = S->FindPartEntry(Part->GetId());
    ASSERT_NE(PartEntry, nullptr);
    auto* TestEntry = PartEntry->FindChild<TQuarVixTreeOptionEntry_Pruefung>(T->GetId());
    ASSERT_NE(TestEntry, nullptr);
    // A click on a row of the tree, as the user picks it.
    auto ClickRow = [&](auto Find) {
        View->expandAll();
        QApplication::processEvents();
        TQuarVixModuleTreeEntry* Row = Find();
        EXPECT_NE(Row, nullptr);
        if (!Row)
            return;
        const QModelIndex Index = View->Model()->IndexOf(Row);
        View->scrollTo(Index);
        QApplication::processEvents();
        const QRect Rect = View->visualRect(Index);
        // The rectangle is in viewport coordinates, so the click goes to the viewport. It lands 60
        // pixels right of the row's left edge, at half its height.
        QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(Rect.left() + 60, Rect.center().y()));
        QApplication::processEvents();
    };
    auto ResultEntry = [&]() -> TQuarVixModuleTreeEntry* {
        return TestEntry->FindChild<TQuarVixTreeEntry_Pruefergebnis>(R->ID);
    };
    auto FirstRow = [&]() -> TQuarVixModuleTreeEntry* {
        TQuarVixModuleTreeEntry* E = ResultEntry();
        // Null if the result has no entry or no rows yet; ClickRow then records the failure and
        // does not click.
        return E && E->GetChildCount() > 0 ? E->GetChild(0) : nullptr;
    };

    // The first point of the result: the entry edit waits in yellow.
    ClickRow(FirstRow);
    ASSERT_TRUE(Frame->Panel_Test->isVisible());
    TPruefpunkt* P = Module->GetCurrentPruefpunkt();
    ASSERT_NE(P, nullptr);
    EXPECT_GT(YellowPixels(Frame->Edit_Test_Value_Value), 100);
    // Typed with a decimal comma and stored as 12.5, a number that a float holds exactly, so the
    // plain comparison below is enough. The value is taken over while typing, before Return is
    // pressed.
    QTest::keyClicks(Frame->Edit_Test_Value_Value, "12,5");
    QApplication::processEvents();
    float V = 0;
    ASSERT_TRUE(R->GetPruefpunktValue(P->ID, V));
    EXPECT_EQ(V, 12.5f);
    EXPECT_EQ(YellowPixels(Frame->Edit_Test_Value_Value), 0);
    // The test point refers to its marking by MarkingID, which leads from the typed value to the
    // label that shows it.
    TMeshMarking* M = Messung->GetMarkingHandler().FindByID(P->MarkingID);
    ASSERT_NE(M, nullptr);
    EXPECT_FLOAT_EQ(M->MeasuredValue, 12.5f) << "the label shows the typed value";
    // Return walks on to the next point.
    QTest::keyClick(Frame->Edit_Test_Value_Value, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_NE(Module->GetCurrentPruefpunkt(), nullptr);
    // Return moves the selection from point 1 to point 2 and keeps the focus in the entry edit, so
    // a series of values can be typed without the mouse.
    EXPECT_EQ(Module->GetCurrentPruefpunkt()->Number, 2);
    EXPECT_EQ(F->focusWidget(), Frame->Edit_Test_Value_Value) << "the entry edit has the focus";

    // The result's row: an editor signs it off.
    ClickRow(ResultEntry);
    ASSERT_TRUE(Frame->Panel_TestResult->isVisible());
    // Editor and comment are filled in before the lock, since the editor field is read-only
    // afterwards.
    QTest::keyClicks(Frame->Edit_TestResult_Editor, "AB");
    QTest::keyClicks(Frame->Memo_TestResult_Comment, "ok");
    QTest::mouseClick(Frame->Button_TestResult_Lock, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(R->IsLocked());
    EXPECT_EQ(R->GetEditor(), "AB");
    EXPECT_EQ(R->GetComment(), "ok");
    EXPECT_TRUE(Frame->Edit_TestResult_Editor->isReadOnly());
    EXPECT_FALSE(Frame->Button_TestResult_Lock->isVisible());

    // Its values can no longer be typed over.
    ClickRow(FirstRow);
    ASSERT_TRUE(Frame->Panel_Test->isVisible());
    // The field shows two decimals with a point, although the value was typed as "12,5".
    EXPECT_EQ(Frame->Edit_Test_Value_Value->text(), "12.50");
    EXPECT_TRUE(Frame->Edit_Test_Value_Value->isReadOnly());
    // A read-only line edit ignores typed characters. The stored value is read again to make sure
    // that the result kept its 12.5.
    QTest::keyClicks(Frame->Edit_Test_Value_Value, "9");
    ASSERT_TRUE(R->GetPruefpunktValue(P->ID, V));
    EXPECT_EQ(V, 12.5f);
    ASSERT_TRUE(Messages.empty()) << Messages.front();
}
