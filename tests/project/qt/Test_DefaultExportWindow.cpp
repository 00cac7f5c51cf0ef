// The part export in the program's window, reached as a person reaches it:
// the Part menu's "Export part" > "as STL" on the part loaded from the
// command line writes a binary STL file that admesh reads with the part's
// facets and box, the project menu writes the scene as one STL file, and
// "as Slice" slices the part into a CLI file.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "slice/formats/qt/Unit_SliceExportGUI.h"
#include "slice/formats/qt/form_NewSliceExport.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/mesh/formats/MeshWriterTestSupport.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

namespace {

// A box [0, Size]^3 as binary STL.
void WriteBoxSTL(const std::string& FileName, float Size)
{
    // Corners of the unit cube, scaled by Size when written. T holds two triangles for each of the
    // six sides, ordered so that they face outwards: {0, 2, 1} runs (0,0,0), (1,1,0), (1,0,0),
    // which gives a normal along -z for the bottom.
    const float C[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int T[12][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                          {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}, {4, 6, 7}, {4, 5, 6}};
    std::ofstream F(FileName, std::ios::binary);
    // Binary STL starts with exactly 80 header bytes; the initialiser fills those after "box" with
    // zeros. With the count and 12 records of 50 bytes the file has 80 + 4 + 600 = 684 bytes.
    char Header[80] = "box";
    F.write(Header, 80);
    const uint32_t N = 12;
    // The count and the floats are written in the machine's own byte order, which matches STL only
    // on a little-endian host.
    F.write(reinterpret_cast<const char*>(&N), 4);
    for (const auto& Tri : T) {
        // A zero normal leaves the direction of the facet to the order of its corners.
        const float Normal[3] = {0, 0, 0};
        F.write(reinterpret_cast<const char*>(Normal), 12);
        for (int k = 0; k < 3; ++k) {
            const float V[3] = {Size * C[Tri[k]][0], Size * C[Tri[k]][1], Size * C[Tri[k]][2]};
            F.write(reinterpret_cast<const char*>(V), 12);
        }
        // The two attribute bytes close each record: 12 for the normal, 36 for three corners and 2
        // here make 50.
        const uint16_t Attr = 0;
        F.write(reinterpret_cast<const char*>(&Attr), 2);
    }
}

QAction* ActionByText(const QList<QAction*>& Actions, const QString& Text)
{
    // The ampersands that mark keyboard shortcuts are removed before comparing, so "&Part" matches
    // "Part". The first match wins, and no match gives null.
    for (QAction* A : Actions)
        if (A->text().remove('&') == Text)
            return A;
    return nullptr;
}

// The action at the end of a menu path of captions.
QAction* MenuPath(TQuarVixForm& F, const std::vector<QString>& Path)
{
    QList<QAction*> Level = F.menuBar()->actions();
    QAction* A = nullptr;
    for (const QString& Caption : Path) {
        A = ActionByText(Level, Caption);
        if (!A)
            return nullptr;
        // Only an action with a submenu moves the search one level down. After one without, a
        // further caption would be looked up in the same level again.
        if (A->menu())
            Level = A->menu()->actions();
    }
    return A;
}

class DefaultExportWindowTest : public TProgramWindowTestBase {
protected:
    DefaultExportWindowTest() : TProgramWindowTestBase(mrYes) {}
    void TearDown() override
    {
        // The hook is static and outlives the window, while the tests store lambdas in it that
        // refer to their local variables. It must be emptied before another test can call it.
        TQuarVixModule_Default::ExportSaveDialogHook() = {};
        TProgramWindowTestBase::TearDown();
    }
    // Returns the window once the cube is loaded and the module's queue is empty. The results of
    // the waits are not checked here, so a caller has to test the mesh count itself.
    std::unique_ptr<TQuarVixForm> StartWithCube()
    {
        const std::string In = Home + "/cube.stl";
        WriteBoxSTL(In, 20);
        TQuarVixFormOptions O;
        O.FileNames = {In};
        auto F = Start(O);
        F->resize(1000, 800);
        // The part arrives while events are processed, not when Start returns.
        ProcessEventsUntil([&] { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == 1; });
        TModuleEventHandler* E = F->GetModuleHandler()->FindModuleByName("default")->GetEventHandler();
        // A mesh in the tree does not mean that the module has finished, so its remaining events
        // are worked off too before a menu is used.
        ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });
        QApplication::processEvents();
        return F;
    }
};

} // namespace

TEST_F(DefaultExportWindowTest, ThePartMenuWritesTheLoadedPartAsSTLThatAdmeshReads)
{
    // Without an executable admesh the result could not be read back, so the test is skipped, not
    // failed.
    if (::access("/usr/bin/admesh", X_OK) != 0)
        GTEST_SKIP() << "needs admesh";
    const std::string In = Home + "/cube.stl";
    WriteBoxSTL(In, 20);
    TQuarVixFormOptions O;
    O.FileNames = {In};
    auto F = Start(O);
    F->resize(1000, 800);
    ASSERT_TRUE(ProcessEventsUntil([&] { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == 1; }));
    TModuleEventHandler* E = F->GetModuleHandler()->FindModuleByName("default")->GetEventHandler();
    ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });
    QApplication::processEvents();

    const std::string Out = Home + "/exported.stl";
    std::string Proposal;
    // Takes the place of the save dialog. Name comes in as the proposed file name and goes out as
    // the chosen one; true accepts it.
    TQuarVixModule_Default::ExportSaveDialogHook() = [&](const std::string&, const std::string&, std::string& Name) {
        Proposal = Name;
        Name = Out;
        return true;
    };
    QAction* Stl = MenuPath(*F, {"Part", "Export part", "as STL"});
    ASSERT_NE(Stl, nullptr);
    ASSERT_TRUE(Stl->isEnabled());
    Stl->trigger();
    QApplication::processEvents();
    // The proposal should be derived from the loaded file, cube.stl.
    EXPECT_NE(Proposal.find("cube"), std::string::npos) << Proposal;
    const writertest::TReadBack R = writertest::AdmeshInfo(Out);
    ASSERT_TRUE(R.Ok) << R.Text;
    // The written box had 12 triangles and ran from 0 to 20 on each axis, so the export must
    // neither lose facets nor move or scale the part.
    EXPECT_EQ(R.Faces, 12);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(R.Min[k], 0.0, 1e-4);
        EXPECT_NEAR(R.Max[k], 20.0, 1e-4);
    }
    // The project as one STL file from the project menu, in the same window.
    const std::string Project = Home + "/project.stl";
    TQuarVixModule_Default::ExportSaveDialogHook() = [&](const std::string&, const std::string&, std::string& Name) {
        Name = Project;
        return true;
    };
    QAction* All = MenuPath(*F, {"Project", "Export project to STL"});
    ASSERT_NE(All, nullptr);
    All->trigger();
    QApplication::processEvents();
    const writertest::TReadBack P = writertest::AdmeshInfo(Project);
    ASSERT_TRUE(P.Ok) << P.Text;
    // The scene holds just the one cube, so the project has the same 12 facets as the part.
    EXPECT_EQ(P.Faces, 12);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(DefaultExportWindowTest, AsSliceWritesTheLoadedPartIntoACLIFile)
{
    auto F = StartWithCube();
    // Stops the test here if loading timed out, since the helper does not report it.
    ASSERT_EQ(GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount(), 1);
    const std::string Out = Home + "/cube.cli";
    // Fills in and confirms the slice export form without showing it; a dialog of another type
    // runs as usual.
    DialogTestHooks().Form = [&](QDialog& D) -> int32_t {
        if (auto* S = dynamic_cast<TNewSliceExportForm*>(&D)) {
            for (int32_t i = 0; i < S->GetFrameCount(); ++i)
                if (S->GetFrame(i)->GetFormatID() == 11) {
                    // The combo box stores the frame index as item data, so the row is looked up
                    // and not assumed to equal i.
                    S->ComboBox_Format->setCurrentIndex(S->ComboBox_Format->findData(i));
                    // Each format has its own panel, so the file name goes into the field of the
                    // chosen one.
                    S->GetFramePanel(i)->findChild<QLineEdit*>("Edit_FileName")->setText(QString::fromStdString(Out));
                }
            S->Button_OKClick();
            return S->result();
        }
        return D.exec();
    };
    QAction* Slice = MenuPath(*F, {"Part", "Export part", "as Slice"});
    ASSERT_NE(Slice, nullptr);
    ASSERT_TRUE(Slice->isEnabled()) << "the program plugs the direct slicing in";
    Slice->trigger();
    QApplication::processEvents();
    std::unique_ptr<TQGS_CLIFile> Back = TQGS_CLIFile::CreateFromFile(Out, nullptr);
    // 200 layers over a height of 20 means a spacing of about 0.1 or finer.
    EXPECT_GE(Back->GetLayerCount(), 200);
    TOutbox Box{};
    Back->GetOutbox(Box);
    // The width is compared, not the position, so a shift of the slices along x would pass.
    EXPECT_NEAR(Box.Max.x - Box.Min.x, 20.0f, 0.01f);
    EXPECT_TRUE(Messages.empty());
}
