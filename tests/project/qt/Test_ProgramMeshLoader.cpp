// The mesh loader in the program as a person reaches it: with the setting
// that adds parts through the loader, "Project > Add part" brings up the
// loader's side frame on the home folder, and a double-clicked part file
// lands in the scene. And the built program has the module.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "mesh/formats/qt/Unit_MeshLoader_ShellListView.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QuarVixModule_MeshLoader.h"
#include "project/qt/Unit_ProgramModules.h"
#include "tests/modules/system/qt/QuarVixFormTestBase.h"
#include "tests/project/qt/ProgramListModules.h"

extern char** environ;

namespace {

void WriteTetrahedronSTL(const std::string& FileName)
{
    // The stream closes when the function returns, so the file is complete before the loader lists
    // or reads it.
    std::ofstream F(FileName);
    const char* V[4] = {"0 0 0", "10 0 0", "0 10 0", "0 0 10"};
    // Corner indices, counter-clockwise seen from outside. The first face takes corners 0, 2 and
    // 1, whose cross product points to -z, away from the solid. Each edge is used by two faces in
    // opposite directions, which closes the surface.
    const int T[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
    F << "solid tetra\n";
    for (const auto& Tri : T) {
        F << " facet normal 0 0 0\n  outer loop\n";
        for (int k = 0; k < 3; ++k)
            F << "   vertex " << V[Tri[k]] << "\n";
        F << "  endloop\n endfacet\n";
    }
    F << "endsolid tetra\n";
}

QAction* ActionByText(const QList<QAction*>& Actions, const QString& Text)
{
    for (QAction* A : Actions)
        if (A->text().remove('&') == Text)
            return A;
    return nullptr;
}

class ProgramMeshLoaderTest : public TQuarVixFormTestBase {
protected:
    void SetUp() override
    {
        TQuarVixFormTestBase::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before the rest of the set-up goes on.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterProgramModules();
        // The mesh tree is global and outlives a single test, so parts left by an earlier one
        // would spoil the counts.
        GlobalMeshTreeHandler->Clear();
    }
    void TearDown() override
    {
        // The setting is reset before the base class tears down, while the settings may still
        // exist; the pointer is tested because they may be missing, for example after a skipped
        // start.
        if (TSettings* S = GlobalSettings())
            S->UseMeshLoader = false;
        TQuarVixFormTestBase::TearDown();
        if (GlobalMeshTreeHandler)
            GlobalMeshTreeHandler->Clear();
    }
};

TEST_F(ProgramMeshLoaderTest, AddPartOpensTheLoaderAndADoubleClickedFileEntersTheScene)
{
    // One folder, one part file and one other file, so the listing shows what is kept and what is
    // filtered out. They are written before the loader opens on this folder.
    std::filesystem::create_directories(Home + "/parts");
    WriteTetrahedronSTL(Home + "/tetra.stl");
    std::ofstream(Home + "/readme.txt") << "not a part";
    auto F = Start();
    F->resize(1000, 800);
    TQuarVixModuleHandler* H = F->GetModuleHandler();
    auto* Loader = dynamic_cast<TQuarVixModule_MeshLoader*>(H->FindModuleByName("meshloader"));
    ASSERT_NE(Loader, nullptr);
    EXPECT_EQ(Loader->GetModuleClass()->GetModuleCaption(), "Mesh loader");
    ASSERT_NE(GlobalSettings(), nullptr);
    // Switched on after the window has started, so the menu action has to follow the setting's
    // value at the time it is triggered.
    GlobalSettings()->UseMeshLoader = true;
    // The empty scene is the baseline: the count of 1 at the end can then come only from the
    // double click.
    ASSERT_EQ(GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount(), 0);

    QAction* Project = ActionByText(F->menuBar()->actions(), "Project");
    ASSERT_TRUE(Project && Project->menu());
    QAction* AddPart = ActionByText(Project->menu()->actions(), "Add part");
    ASSERT_NE(AddPart, nullptr);
    AddPart->trigger();
    // Triggering the action may return before the module has changed, so the frame is looked at
    // only after the switch.
    ASSERT_TRUE(ProcessEventsUntil([&] { return H->GetCurrentModule() == Loader; }));

    TMeshLoaderFrame* Frame = Loader->GetFrame();
    ASSERT_NE(Frame, nullptr);
    EXPECT_EQ(H->FrameHandler.GetVisibleFrameName(), "meshloader");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Frame->isVisible(); }));
    TMeshLoaderShellListView* List = Frame->GetList();
    EXPECT_EQ(List->GetDirectory(), Home);
    EXPECT_EQ(GetControlText(Frame->GetPathBox()), Home);
    // The folder's part files (and folders), not its other files.
    std::vector<std::string> Rows;
    QTreeWidgetItem* Tetra = nullptr;
    for (int i = 0; i < List->topLevelItemCount(); ++i) {
        // All names are collected for the checks below, while the part's item is kept for the
        // click.
        Rows.push_back(List->topLevelItem(i)->text(0).toStdString());
        if (Rows.back() == "tetra.stl")
            Tetra = List->topLevelItem(i);
    }
    EXPECT_EQ(Rows.front(), "parts");
    EXPECT_EQ(std::count(Rows.begin(), Rows.end(), "readme.txt"), 0);
    ASSERT_NE(Tetra, nullptr);
    EXPECT_EQ(TMeshLoaderShellListView::GetImageIndex(Tetra), 1);
    EXPECT_FALSE(Tetra->icon(0).isNull());

    // The row is scrolled into view first, because a rectangle outside the viewport would put the
    // click where no row is shown.
    List->scrollToItem(Tetra);
    const QPoint P = List->visualItemRect(Tetra).center();
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, P);
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, P);
    // The part may be loaded after the double click has returned, hence the wait.
    ASSERT_TRUE(ProcessEventsUntil([&] { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == 1; }));
    EXPECT_FALSE(HasWarning("no module imports"));
}

TEST(ProgramModules, TheBuiltProgramHasTheMeshLoader)
{
    const std::string Exe = programtest::ProgramExecutable();
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Out;
    programtest::ListProgramModules(Out);
    // Stops here if the helper failed fatally, since Out would then say nothing about the module.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(Out.find("meshloader\n"), std::string::npos) << Out;
}

} // namespace
