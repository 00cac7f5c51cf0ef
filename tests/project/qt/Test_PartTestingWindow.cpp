// A part's test definition in the program window's parts tree, as a user
// sees it after opening a project that holds one: the test's subtree under
// the part, with a result whose rows are painted in the colours of their
// verdicts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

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
#include "tests/project/qt/ProgramWindowTestBase.h"

namespace {

void WriteBoxSTL(const std::string& FileName, float Size)
{
    const float C[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int T[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream F(FileName, std::ios::binary);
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
        const uint16_t Attr = 0;
        F.write(reinterpret_cast<const char*>(&Attr), 2);
    }
}

// Pixels of the rectangle within a small distance of the colour.
int PixelsOf(const QImage& Image, const QRect& R, uint32_t Colour)
{
    const int Red = Colour & 0xFF, Green = (Colour >> 8) & 0xFF, Blue = (Colour >> 16) & 0xFF;
    int N = 0;
    for (int y = R.top(); y <= R.bottom() && y < Image.height(); ++y)
        for (int x = R.left(); x <= R.right() && x < Image.width(); ++x) {
            const QRgb P = Image.pixel(x, y);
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
    ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });

    // What a project with a test brings along: a measurement with two
    // distances and a test of both with one result, one value within its
    // limits and one outside.
    TQGM_MeshTree* Scene = GlobalMeshTreeHandler->GetCurrentTree();
    TQGM_MeshTreeMesh* Part = Scene->GetMesh(0);
    TModuleOptionMeshContainer Container;
    TModuleOptionHandler& Options = Part->GetModuleOptions();
    auto* M = static_cast<TModuleOption_Messung*>(Options.AddOption(TModuleOption_Messung::OptionClass(), Container));
    for (float L : {10.0f, 20.0f}) {
        TMeshMarking* m = M->GetMarkingHandler().AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
            std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{0, 0, 0}, TVector3f{0, 0, 1}),
            std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{L, 0, 0}, TVector3f{0, 0, 1})));
        m->Recalculate();
        m->InitToleranceFromSettings();
    }
    auto* T = static_cast<TModuleOption_Pruefung*>(Options.AddOption(TModuleOption_Pruefung::OptionClass(), Container));
    T->Description = "Test 1";
    T->SyncWithMarkings(M->GetUUID(), M->GetMarkingHandler());
    for (const auto& P : T->Pruefpunkte)
        P->Selected = true;
    T->Renumber();
    TPruefErgebnis* R = T->AddErgebnis();
    R->SetPruefpunktValue(T->Pruefpunkte[0]->ID, T->Pruefpunkte[0]->ObereGrenze);
    R->SetPruefpunktValue(T->Pruefpunkte[1]->ID, T->Pruefpunkte[1]->ObereGrenze + 1.0f);
    Scene->NotifyTreeChanged();
    QApplication::processEvents();

    TQuarVixModuleTreeHandler* Tree = F->GetTreeHandler();
    TQuarVixTreeEntry_Section_QGM_Meshes* Section = nullptr;
    for (int32_t I = 0; I < Tree->GetRootCount() && !Section; ++I)
        Section = dynamic_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(Tree->GetRoot(I));
    ASSERT_NE(Section, nullptr);
    TQuarVixModuleTreeEntry* PartEntry = Section->FindPartEntry(Part->GetId());
    ASSERT_NE(PartEntry, nullptr);
    auto* TestEntry = PartEntry->FindChild<TQuarVixTreeOptionEntry_Pruefung>(T->GetId());
    ASSERT_NE(TestEntry, nullptr);
    auto* ResultEntry = TestEntry->FindChild<TQuarVixTreeEntry_Pruefergebnis>(R->ID);
    ASSERT_NE(ResultEntry, nullptr);
    ASSERT_EQ(ResultEntry->GetChildCount(), 2);

    TQuarVixTreeView* View = F->GetTreeView();
    View->expandAll();
    QApplication::processEvents();
    const QModelIndex TestIndex = View->Model()->IndexOf(TestEntry);
    ASSERT_TRUE(TestIndex.isValid());
    EXPECT_FALSE(View->visualRect(TestIndex).isEmpty());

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
    EXPECT_EQ(PixelsOf(WithinShot, Within, Bad), 0);
    const QImage OutsideShot = RowShot(ResultEntry->GetChild(1), Outside);
    ASSERT_FALSE(Outside.isEmpty());
    EXPECT_GT(PixelsOf(OutsideShot, Outside, Bad), 5);
    EXPECT_EQ(PixelsOf(OutsideShot, Outside, Ok), 0);
}
