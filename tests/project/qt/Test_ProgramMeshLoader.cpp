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

extern char** environ;

namespace {

void WriteTetrahedronSTL(const std::string& FileName)
{
    std::ofstream F(FileName);
    const char* V[4] = {"0 0 0", "10 0 0", "0 10 0", "0 0 10"};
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
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterProgramModules();
        GlobalMeshTreeHandler->Clear();
    }
    void TearDown() override
    {
        if (TSettings* S = GlobalSettings())
            S->UseMeshLoader = false;
        TQuarVixFormTestBase::TearDown();
        if (GlobalMeshTreeHandler)
            GlobalMeshTreeHandler->Clear();
    }
};

TEST_F(ProgramMeshLoaderTest, AddPartOpensTheLoaderAndADoubleClickedFileEntersTheScene)
{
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
    GlobalSettings()->UseMeshLoader = true;
    ASSERT_EQ(GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount(), 0);

    QAction* Project = ActionByText(F->menuBar()->actions(), "Project");
    ASSERT_TRUE(Project && Project->menu());
    QAction* AddPart = ActionByText(Project->menu()->actions(), "Add part");
    ASSERT_NE(AddPart, nullptr);
    AddPart->trigger();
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
        Rows.push_back(List->topLevelItem(i)->text(0).toStdString());
        if (Rows.back() == "tetra.stl")
            Tetra = List->topLevelItem(i);
    }
    EXPECT_EQ(Rows.front(), "parts");
    EXPECT_EQ(std::count(Rows.begin(), Rows.end(), "readme.txt"), 0);
    ASSERT_NE(Tetra, nullptr);
    EXPECT_EQ(TMeshLoaderShellListView::GetImageIndex(Tetra), 1);
    EXPECT_FALSE(Tetra->icon(0).isNull());

    List->scrollToItem(Tetra);
    const QPoint P = List->visualItemRect(Tetra).center();
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, P);
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, P);
    ASSERT_TRUE(ProcessEventsUntil([&] { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == 1; }));
    EXPECT_FALSE(HasWarning("no module imports"));
}

TEST(ProgramModules, TheBuiltProgramHasTheMeshLoader)
{
    const std::string Exe = std::string(QV_BINARY_DIR) + "/app/main/quarvix";
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Tmp = (std::filesystem::temp_directory_path() / "qvlistXXXXXX").string();
    ASSERT_NE(::mkdtemp(Tmp.data()), nullptr);
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    std::vector<std::string> Env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + Tmp, "QV_NO_SPLASH=1"};
    for (char** E = environ; *E; ++E)
        if (std::string(*E).rfind("HOME=", 0) != 0 && std::string(*E).rfind("QT_QPA_PLATFORM=", 0) != 0)
            Env.emplace_back(*E);
    std::vector<char*> EnvP;
    for (auto& E : Env)
        EnvP.push_back(E.data());
    EnvP.push_back(nullptr);
    std::string Arg = "--list-modules";
    char* Argv[] = {const_cast<char*>(Exe.c_str()), Arg.data(), nullptr};
    pid_t Pid = 0;
    ASSERT_EQ(posix_spawn(&Pid, Exe.c_str(), &Actions, nullptr, Argv, EnvP.data()), 0);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    std::string Out;
    char Buf[256];
    for (ssize_t N; (N = ::read(Pipe[0], Buf, sizeof Buf)) > 0;)
        Out.append(Buf, static_cast<size_t>(N));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Out;
    EXPECT_NE(Out.find("meshloader\n"), std::string::npos) << Out;
    std::error_code EC;
    std::filesystem::remove_all(Tmp, EC);
}

} // namespace
