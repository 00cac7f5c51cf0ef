// The repair frame on an open repair, with a home folder of its own: the
// sliders and statistics, the script file operations and the script tree
// editor with its in-place editors, icons and drags.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_ModuleOption_MeshRepair.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/repair/module/Unit_RepairAction.h"
#include "mesh/repair/module/Unit_RepairActionList.h"
#include "mesh/repair/module/qt/Frame_Module_MeshRepair.h"
#include "mesh/repair/module/qt/Unit_GUIRepairActionHandler.h"
#include "mesh/repair/module/qt/Unit_QuarVixModule_MeshRepair.h"
#include "tests/mesh/model/MeshTestUtil.h"
#include "tests/modules/default/qt/DefaultModuleTestBase.h"

// posix_spawnp takes the environment as an argument; passing this one lets the child inherit that
// of the test process.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so that comparing two results compares the exact bytes of the files.
std::string ReadAll(const std::string& File)
{
    std::ifstream in(File, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on to load it.
void WriteAll(const std::string& File, const std::string& Text) { std::ofstream(File, std::ios::binary) << Text; }

// What the program's stdout says, "" when it cannot run.
std::string RunProgram(std::vector<std::string> Args)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return "";
    posix_spawn_file_actions_t A;
    posix_spawn_file_actions_init(&A);
    // In the child, descriptor 1 becomes the write end of the pipe. The read end belongs to the
    // parent, so the child closes its copy.
    posix_spawn_file_actions_adddup2(&A, Pipe[1], 1);
    posix_spawn_file_actions_addclose(&A, Pipe[0]);
    // argv holds pointers into the strings of Args. Taking Args by value gives writable storage
    // that lives until the function returns.
    std::vector<char*> argv;
    for (auto& a : Args)
        argv.push_back(a.data());
    // The argument array has to end with a null pointer; the spawn finds its length that way.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &A, nullptr, argv.data(), environ);
    // The parent's write end must be closed before the read loop too. While it stayed open, read
    // would not report end of file and the loop would hang.
    posix_spawn_file_actions_destroy(&A);
    ::close(Pipe[1]);
    std::string out;
    char buf[512];
    // A failed spawn leaves rc non-zero, which skips the loop and gives the empty string.
    // Otherwise reading goes on until end of file or an error.
    for (ssize_t n; rc == 0 && (n = ::read(Pipe[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(Pipe[0]);
    // Waiting comes after the pipe is drained, because a child blocked on a full pipe would not
    // exit. It also reaps the child.
    int status = 0;
    if (rc == 0)
        ::waitpid(pid, &status, 0);
    return out;
}

// Adds a repair module and its frame to the base fixture. Files land in a temporary folder, and
// the dialogs are answered from the fields OpenFile, SaveFile and InputText, which a test sets
// just before it triggers a command.
class MeshRepairFrame : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        // Has to come before the FindFactory call below, which looks the factory up by name.
        RegisterMeshRepairModuleFactory();
        TDefaultModuleTest::SetUp();
        // mkdtemp replaces the six X in place, so Templ holds the real folder name afterwards.
        // Home gets a trailing slash because the tests build paths by plain concatenation.
        std::string Templ = (fs::temp_directory_path() / "qvrepairframeXXXXXX").string();
        ASSERT_NE(::mkdtemp(Templ.data()), nullptr);
        Home = Templ + "/";
        // The module asks this event for its folder; the answer puts script files under Home. The
        // shell folder is not created here.
        Events.RegisterEvent(std::make_unique<TModuleGetTextEvent>("getquarvixshellfolder",
                                                                   [this] { return Home + "shell/"; }),
                             "global");
        // Keeps the numbers sent as status, so that a test can tell whether progress was reported
        // at all.
        Events.RegisterEvent(std::make_unique<TModuleIntStringValueEvent>(
                                 "setstatus", [this](int32_t P, const std::string&) { Status.push_back(P); }),
                             "global");
        Repair = static_cast<TQuarVixModule_MeshRepair*>(
            TModuleFactoryRegistrator::FindFactory("meshrepair")->CreateModule(*Handler));
        // The actions find the repair object through the program's bus.
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleObjectEvent>(EventGetCurrentMeshRepairObject,
                                                 [this]() -> TObject* { return Repair ? Object() : nullptr; }),
            "meshrepair");
        // Clicking the auto update box writes this global setting, so it is put back in TearDown.
        Saved = GlobalSettings()->MeshRepairStatsAutoUpdate;
        Frame = Repair->GetFrame();
        ASSERT_NE(Frame, nullptr);
        Frame->resize(299, 400);
        // The hooks read the fields when a dialog is asked for, not now. They answer true, which
        // stands for a confirmed dialog.
        DialogTestHooks().OpenFiles = [this](const std::string&, const std::string&, std::vector<std::string>& F) {
            F = {OpenFile};
            return true;
        };
        DialogTestHooks().Input = [this](const std::string&, const std::string&, std::string& V) {
            V = InputText;
            return true;
        };
        // This hook is a static of the frame class, apart from DialogTestHooks, and captures this.
        // TearDown therefore resets it by itself.
        TMeshRepairFrame::SaveDialogHook() = [this](const std::string&, std::string& F) {
            F = SaveFile;
            return true;
        };
    }
    void TearDown() override
    {
        TMeshRepairFrame::SaveDialogHook() = nullptr;
        // The global bus does not belong to the fixture, while the lambda registered in SetUp
        // captures this. An answer of nullptr under the same event and owner takes its place
        // before the fixture goes.
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleObjectEvent>(EventGetCurrentMeshRepairObject, []() -> TObject* { return nullptr; }),
            "meshrepair");
        GlobalSettings()->MeshRepairStatsAutoUpdate = Saved;
        // Cleared ahead of the handler, so that nothing reaches the module through this pointer
        // while the handler is being taken down.
        Repair = nullptr;
        Handler.reset();
        TDefaultModuleTest::TearDown();
        // The error_code overload does not throw on a file system error, so a failed cleanup
        // cannot turn into a test failure.
        std::error_code ec;
        fs::remove_all(Home, ec);
    }

    // A box part without its last triangle: one hole of three edges.
    TModuleOption_MeshRepair* OpenBox()
    {
        // The cube has 12 triangles, so 11 remain. Tests rely on these numbers: closing the one
        // hole brings the face count back to 12.
        auto f = meshtest::FacetsOf(meshtest::CubeCorners({0, 0, 0}, 10.0f), meshtest::CubeTriangles());
        f.pop_back();
        std::unique_ptr<TQGM_VirtualMesh> mesh =
            TQGM_BasicMesh::CreateFromSTLFacets(f.data(), static_cast<int32_t>(f.size()), 1, {});
        TQGM_MeshManagerEntry* e = GlobalMeshManager->AddMesh(std::move(mesh), nullptr, true);
        TQGM_MeshTreeMesh* part = Scene()->GetRoot()->AddMesh(e, "part", 0x808080, true, nullptr, nullptr);
        // The part has to be current before meshrepair_createnew is fired, as the event carries no
        // part and the new option is looked up on this one.
        Module->SetCurrentPart(part->GetId());
        Events.FireNotifyEvent("meshrepair_createnew", nullptr);
        auto* o = dynamic_cast<TModuleOption_MeshRepair*>(
            part->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::OptionClass()));
        // Without an option the function still activates the module and returns null, which
        // callers catch with ASSERT_NE.
        if (o)
            Events.FireIntValueEvent("meshrepair_setcurrentoption", o->GetId());
        Handler->ActivateModule("meshrepair");
        Events.FireSimpleEvent("meshrepair_showrepair");
        return o;
    }
    // Asks the module anew on each call, so tests hold no pointer to a repair object that may have
    // been replaced.
    TQGM_MeshRepairObject* Object() const { return Repair->GetCurrentRepairObject(); }
    TRepairActionHandler& Scripts() const { return *Repair->RepairScripts; }
    TRepairScriptTree* Tree() const { return Frame->VDStringTree_AutorepairScript; }
    // A new file script of these action ids, made through the frame.
    TRepairActionList* NewScript(const std::string& Name, const std::vector<int32_t>& Ids)
    {
        // The button asks for a name, and the Input hook answers with this text.
        InputText = Name;
        Frame->Button_NewRepairList->click();
        for (int32_t id : Ids) {
            // findData turns the action id into a position in the list, since ids and positions
            // need not agree. Each click appends, so the script has the order of Ids.
            Frame->ComboBox_RepairAction->setCurrentIndex(Frame->ComboBox_RepairAction->findData(id));
            Frame->Button_AddRepairAction->click();
        }
        return Scripts().GetCurrent();
    }
    // Reads the order from the script itself, while TreeIds reads it from the rows. Comparing both
    // with one list shows that script and tree agree.
    std::vector<int32_t> ActionIds(const TRepairActionList& L) const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < L.Count(); ++i)
            out.push_back(L.GetAction(i)->GetActionID());
        return out;
    }
    // The action ids in the order the tree shows its top rows.
    std::vector<int32_t> TreeIds() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < Tree()->Model()->TopLevelCount(); ++i)
            if (auto* r = dynamic_cast<TGUIRepairActionHandlerRepairAction*>(
                    Tree()->Model()->TopLevelNode(i)->Data.Row))
                out.push_back(r->Action->GetActionID());
        return out;
    }
    // The centre of a cell at X from the right edge of the tree.
    QPoint FromRight(TRepairTreeNode* Node, int32_t DX) const
    {
        // Just the height comes from the cell. The horizontal position counts from the viewport's
        // right edge, where the icons sit: 27 hits the execute icon and 5 the delete icon.
        const QRect r = Tree()->GetCellRect(Node, 1);
        return {Tree()->viewport()->width() - DX, r.center().y()};
    }
    TRepairTreeNode* OptionNode(int32_t Row, int32_t Option) const
    {
        // Option is the position among the children, not the option's id: in action 1 the option
        // with id 2 is child 1. The index is not checked, so the row must have that child.
        return Tree()->Model()->TopLevelNode(Row)->Children[static_cast<size_t>(Option)].get();
    }
    // Opens the editor of the option and answers its link.
    template <class L>
    L* EditOption(int32_t Row, int32_t Option)
    {
        // The row is expanded first so that the option row is on view. EXPECT is used because
        // ASSERT needs a void function; a failure or an editor of another kind gives null, which
        // callers test.
        Tree()->SetExpanded(Tree()->Model()->TopLevelNode(Row), true);
        EXPECT_TRUE(Tree()->EditNode(OptionNode(Row, Option), 1));
        return dynamic_cast<L*>(Tree()->GetEditLink());
    }
    static void Settle()
    {
        // Several rounds, because handling one queued event may queue another, such as the
        // deferred end of an edit followed by a repaint.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    TEnglishTexts English;
    TQuarVixModule_MeshRepair* Repair = nullptr;
    TMeshRepairFrame* Frame = nullptr;
    std::string Home, OpenFile, SaveFile, InputText;
    std::vector<int32_t> Status;
    bool Saved = true;
};

} // namespace

TEST_F(MeshRepairFrame, TheModuleShowsTheFrameUnderItsName)
{
    // The frame can be found by name before the module has been activated.
    EXPECT_EQ(Handler->FrameHandler.FindFrame("meshrepair"), Frame);
    Handler->FrameHandler.RegisterEvents(Events);
    Handler->ActivateModule("meshrepair");
    EXPECT_EQ(Handler->FrameHandler.GetVisibleFrame(), Frame);
    // isHidden asks whether a widget was hidden explicitly. isVisible would be false for every
    // child here, as the frame itself has not been shown.
    EXPECT_FALSE(Frame->PageControl->isTabVisible(Frame->PageControl->indexOf(Frame->TabSheet_Shells)));
    EXPECT_TRUE(Frame->CheckBox_HighlightErrors->isHidden());
    EXPECT_TRUE(Frame->Button_InsertSelfIntersections->isHidden());
    EXPECT_TRUE(Frame->Button_RemoveSelfIntersections->isHidden());
}

TEST_F(MeshRepairFrame, TheEdgeAngleSliderShowsOffAtItsEndAndKeepsTheAngleInsideTheOpenRange)
{
    ASSERT_NE(OpenBox(), nullptr);
    // One step is 5 degrees: position 9 is 45° and 36 is 180°. The label shows the round number,
    // but the stored angle is kept between 0.1 and 179.9. Position 37 turns the edges off and
    // leaves 179.9.
    const struct {
        int Position;
        const char* Label;
        bool Shown;
        float Angle;
    } cases[] = {{37, "off", false, 179.9f}, {36, "180°", true, 179.9f}, {0, "0°", true, 0.1f}, {9, "45°", true, 45.0f}};
    for (const auto& c : cases) {
        // A slider signals a change only when its value differs, so it is first moved elsewhere:
        // to 9, or to 10 when 9 is the position under test.
        Frame->TrackBar_EdgeAngle->setValue(c.Position == 9 ? 10 : 9);
        Frame->TrackBar_EdgeAngle->setValue(c.Position);
        EXPECT_EQ(Frame->Label_EdgeAngle->text(), QString::fromUtf8(c.Label)) << c.Position;
        EXPECT_EQ(Object()->ShowEdges, c.Shown) << c.Position;
        EXPECT_FLOAT_EQ(Object()->EdgeAngle, c.Angle) << c.Position;
    }
    Frame->TrackBar_SelectionTolerance->setValue(0);
    EXPECT_EQ(Frame->Label_SelectionToleranceAngle->text(), QString::fromUtf8("0°"));
    EXPECT_FLOAT_EQ(Object()->SelectionToleranceAngle, 0.1f);
    // The repair's state comes back into the sliders when it is shown.
    Object()->SetShowEdges(false);
    // Edges that are off must win over the angle: the last case set 45°, yet the slider goes to 37
    // and not to 9.
    Events.FireSimpleEvent("meshrepair_showrepair");
    EXPECT_EQ(Frame->TrackBar_EdgeAngle->value(), 37);
}

TEST_F(MeshRepairFrame, StaleCountsTurnRedWithoutAutoUpdateAndUpdateRefreshesThem)
{
    ASSERT_NE(OpenBox(), nullptr);
    for (QLabel* l : {Frame->Label_Edges, Frame->Label_Faces, Frame->Label_Shells, Frame->Label_InvalidEdges,
                      Frame->Label_InvalidFaces, Frame->Label_Holes, Frame->Label_SelectionTolerance})
        EXPECT_TRUE(l->text().endsWith(':')) << l->text().toStdString();
    // The box is set from code and the counts are refreshed by hand, so the test starts from
    // current numbers whatever the setting was.
    Frame->CheckBox_AutoUpdate->setChecked(true);
    Frame->Button_Update->click();
    EXPECT_EQ(Frame->Edit_Holes->text(), "1");
    EXPECT_EQ(Frame->Edit_Faces->text(), "11");
    // click toggles the box as a user would, here from on to off, and this has to reach the global
    // setting.
    Frame->CheckBox_AutoUpdate->click();
    ASSERT_FALSE(Frame->CheckBox_AutoUpdate->isChecked());
    EXPECT_FALSE(GlobalSettings()->MeshRepairStatsAutoUpdate);
    // Taken while the counts are still current. The last check of the test makes sure that this
    // colour is not red itself, or the comparison with it would prove nothing.
    const QColor normal = Frame->Edit_Holes->palette().color(QPalette::Text);

    // Closing the hole adds one triangle, 11 to 12. Faces and bad edges follow at once, while
    // holes and shells wait for Update and are marked red.
    Frame->Button_CloseAllHoles->click();
    EXPECT_EQ(Frame->Edit_Faces->text(), "12") << "the face count is always current";
    EXPECT_EQ(Frame->Edit_BadEdges->text(), "0");
    EXPECT_EQ(Frame->Edit_Holes->text(), "1") << "the hole count is stale";
    EXPECT_EQ(Frame->Edit_Holes->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(Frame->Edit_Shells->palette().color(QPalette::Text), QColor(255, 0, 0));

    Frame->Button_Update->click();
    EXPECT_EQ(Frame->Edit_Holes->text(), "0");
    EXPECT_EQ(Frame->Edit_Holes->palette().color(QPalette::Text), normal);
    EXPECT_NE(normal, QColor(255, 0, 0));
}

TEST_F(MeshRepairFrame, BuiltInScriptsAreReadOnlyAndFileScriptsEditable)
{
    // The last flag is inverted, so that five times true means fully editable and five times false
    // means read-only.
    auto enabled = [&] {
        return std::vector<bool>{Frame->Button_AddRepairAction->isEnabled(), Frame->Button_ClearAutoRepairScript->isEnabled(),
                                 Frame->Button_SaveAutoRepairScript->isEnabled(), Frame->Button_DeleteRepairList->isEnabled(),
                                 !Frame->GetScriptEditor()->ReadOnly};
    };
    // setCurrentIndex does not emit the combo box's activated signal. Calling the handler as well
    // makes sure that the script is switched whichever signal the frame uses.
    Frame->ComboBox_AutoRepairScript->setCurrentIndex(1);
    Frame->ComboBox_AutoRepairScriptChange();
    EXPECT_EQ(enabled(), std::vector<bool>(5, false));
    EXPECT_EQ(Tree()->Model()->TopLevelCount(), 3);
    Frame->ComboBox_AutoRepairScript->setCurrentIndex(0);
    Frame->ComboBox_AutoRepairScriptChange();
    Tree()->SetExpanded(Tree()->Model()->TopLevelNode(0), true);
    EXPECT_FALSE(Tree()->EditNode(OptionNode(0, 0), 1)) << "no editor in a built-in script";

    // The built-in scripts need no folder, so until the first file script is made it must not
    // exist.
    EXPECT_FALSE(fs::exists(Home + "shell/repairscripts"));
    TRepairActionList* mine = NewScript("mine", {1});
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(fs::is_directory(Home + "shell/repairscripts")) << "made on first use";
    // The file name is a running number and does not come from the entered name "mine".
    EXPECT_EQ(mine->FileName, Home + "shell/repairscripts/script1.repair");
    EXPECT_EQ(Frame->ComboBox_AutoRepairScript->currentText(), "mine");
    EXPECT_EQ(enabled(), std::vector<bool>(5, true));
    EXPECT_EQ(Tree()->Model()->TopLevelCount(), 1);
}

TEST_F(MeshRepairFrame, AFileLoadedTwiceGivesTwoCopiesAndAnEmptyFileScriptsSaveDeletesItsFile)
{
    NewScript("shared", {2, 4});
    const std::string copy = Home + "colleague.repair";
    SaveFile = copy;
    Frame->Menu_SaveRepairList->trigger();
    ASSERT_TRUE(fs::exists(copy));
    // Two built-in scripts and "shared" make 3. The two loads therefore land at positions 3 and 4.
    const int32_t before = Scripts().Count();
    OpenFile = copy;
    Frame->Menu_LoadRepairList->trigger();
    Frame->Menu_LoadRepairList->trigger();
    ASSERT_EQ(Scripts().Count(), before + 2);
    // "shared" already has script1.repair, so the copies get the next free numbers. Neither takes
    // over the path it was loaded from, and a later save cannot touch the colleague's file.
    EXPECT_EQ(Scripts().GetList(before)->FileName, Home + "shell/repairscripts/script2.repair");
    EXPECT_EQ(Scripts().GetList(before + 1)->FileName, Home + "shell/repairscripts/script3.repair");
    EXPECT_EQ(ActionIds(*Scripts().GetList(before + 1)), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(Frame->ComboBox_AutoRepairScript->currentIndex(), before + 1);
    EXPECT_TRUE(Messages.empty());

    // Clearing empties the script; the save that follows removes script3.repair and drops the
    // script from the list, 5 to 4.
    Frame->Button_ClearAutoRepairScript->click();
    EXPECT_EQ(Tree()->Model()->TopLevelCount(), 0);
    Frame->Button_SaveAutoRepairScript->click();
    EXPECT_FALSE(fs::exists(Home + "shell/repairscripts/script3.repair"));
    EXPECT_EQ(Scripts().Count(), before + 1);
    EXPECT_EQ(Frame->ComboBox_AutoRepairScript->count(), before + 1);
    EXPECT_TRUE(fs::exists(copy)) << "the colleague's file is not the script's";
}

TEST_F(MeshRepairFrame, AFileThatFailsToLoadLeavesTheScriptsAsTheyWereAndIsNeverWritten)
{
    TRepairActionList* mine = NewScript("mine", {4});
    // Two ways to fail: the first text cannot be parsed as XML, the second is well-formed but its
    // repair element has no type.
    const std::string notXml = Home + "notxml.repair", noType = Home + "notype.repair";
    WriteAll(notXml, "this is no xml <<<");
    WriteAll(noType, "<repairlist><name>bad</name><repair><option/></repair></repairlist>");
    const std::string bytes1 = ReadAll(notXml), bytes2 = ReadAll(noType);
    const int32_t count = Scripts().Count();
    for (const std::string& f : {notXml, noType}) {
        OpenFile = f;
        Messages.clear();
        Frame->Menu_LoadRepairList->trigger();
        EXPECT_EQ(Messages.size(), 1u) << "the error goes on to the user: " << f;
        EXPECT_EQ(Scripts().Count(), count) << f;
        EXPECT_EQ(Scripts().GetCurrent(), mine) << f;
        EXPECT_EQ(Frame->ComboBox_AutoRepairScript->count(), count) << f;
        EXPECT_EQ(Frame->ComboBox_AutoRepairScript->currentText(), "mine") << f;
        // A script that kept the failed path as its FileName would overwrite or delete that file
        // at the next save.
        for (int32_t i = 0; i < Scripts().Count(); ++i)
            EXPECT_NE(Scripts().GetList(i)->FileName, f);
    }
    // Goes through both kinds of save, a filled script and an emptied one. With "mine" still
    // current, neither may write to or remove the files that failed.
    Frame->Button_SaveAutoRepairScript->click();
    Frame->Button_ClearAutoRepairScript->click();
    Frame->Button_SaveAutoRepairScript->click();
    EXPECT_EQ(ReadAll(notXml), bytes1);
    EXPECT_EQ(ReadAll(noType), bytes2);
    EXPECT_FALSE(fs::exists(Home + "shell/repairscripts/script2.repair")) << "no copy of a failed file";
}

TEST_F(MeshRepairFrame, DeletingAScriptAsksFirstAndRemovesItsFile)
{
    TRepairActionList* mine = NewScript("mine", {4});
    // Copied out, because mine must not be used any more once the script has been deleted.
    const std::string file = mine->FileName;
    const int32_t count = Scripts().Count();
    // Answer is the button that the message box returns. With No, the question is asked but the
    // file stays.
    Answer = mrNo;
    Frame->Button_DeleteRepairList->click();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Do you really want to delete the script mine?");
    EXPECT_TRUE(fs::exists(file));
    Answer = mrYes;
    Frame->Button_DeleteRepairList->click();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Scripts().Count(), count - 1);
    // The selection falls back to the first script. It is built in, which is why the delete button
    // is disabled again.
    EXPECT_EQ(Frame->ComboBox_AutoRepairScript->currentIndex(), 0);
    EXPECT_FALSE(Frame->Button_DeleteRepairList->isEnabled());
}

TEST_F(MeshRepairFrame, DuplicateAndRenameMakeFileScriptsUnderTheEnteredNames)
{
    InputText = "copy";
    // No script was chosen before, so the first built-in one is current and gets duplicated. Two
    // built-in scripts and the copy make 3.
    Frame->Menu_DuplicateRepairList->trigger();
    TRepairActionList* copy = Scripts().GetCurrent();
    ASSERT_EQ(Scripts().Count(), 3);
    EXPECT_EQ(copy->Name, "copy");
    EXPECT_EQ(copy->Count(), Scripts().GetList(0)->Count());
    EXPECT_TRUE(Scripts().GetList(0)->IsBuiltIn());
    InputText = "renamed";
    Frame->Menu_RenameRepairList->trigger();
    EXPECT_EQ(Frame->ComboBox_AutoRepairScript->currentText(), "renamed");
    // Reading the file into a separate list shows that the new name was written to disk and not
    // merely changed in memory.
    TRepairActionList check;
    check.LoadFromFile(copy->FileName);
    EXPECT_EQ(check.Name, "renamed");
}

TEST_F(MeshRepairFrame, AReadOnlyRowShowsOnlyTheExecuteIconAndNoDeleteHint)
{
    // Cell positions and the grabbed picture need a laid-out widget, so the frame is shown and its
    // script tab brought to the front.
    Frame->show();
    Frame->PageControl->setCurrentWidget(Frame->TabSheet_AutoRepair);
    Frame->ComboBox_AutoRepairScript->setCurrentIndex(1);
    Frame->ComboBox_AutoRepairScriptChange();
    Settle();
    TRepairTreeNode* n = Tree()->Model()->TopLevelNode(0);
    auto* row = dynamic_cast<TGUIRepairActionHandlerRepairAction*>(n->Data.Row);
    ASSERT_NE(row, nullptr);
    const int32_t W = Tree()->viewport()->width();
    // Green (execute) or red (delete) pixels of the 18 pixels starting
    // FromRight before the right edge, in the row's cell.
    auto iconPixels = [&](int32_t FromRight, bool Green) {
        // The viewport is drawn afresh on each call, so the count reflects the script that is
        // current at that moment.
        const QImage img = Tree()->viewport()->grab().toImage();
        const QRect cell = Tree()->GetCellRect(n, 1);
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = W - FromRight; x < W - FromRight + 18; ++x) {
                const QRgb p = img.pixel(x, y);
                const int r = qRed(p), g = qGreen(p), b = qBlue(p);
                // Grey pixels have nearly equal channels and count for neither colour. For example
                // (0, 128, 0) counts as green and (200, 200, 200) as nothing.
                if (Green ? (g > r + 50 && g > b + 30) : (r > g + 80 && r > b + 80))
                    ++count;
            }
        return count;
    };
    // Each icon has a slot 18 pixels wide: delete takes the last 18 before the right edge, execute
    // the 18 before those. A read-only row leaves the delete slot empty and does not move the
    // execute icon.
    EXPECT_GT(iconPixels(36, true), 0) << "execute icon";
    EXPECT_EQ(iconPixels(18, false), 0) << "no delete icon";
    const int32_t y = Tree()->GetCellRect(n, 1).center().y();
    // The three positions lie in the delete slot, in the execute slot and to the left of both.
    EXPECT_EQ(row->GetHint(W - 5, y), "");
    EXPECT_EQ(row->GetHint(W - 27, y), "Execute");
    EXPECT_EQ(row->GetHint(W - 60, y), "");
    QTest::mouseMove(Tree()->viewport(), QPoint(W - 27, y));
    EXPECT_EQ(Tree()->toolTip(), "Execute");
    QTest::mouseMove(Tree()->viewport(), QPoint(W - 5, y));
    EXPECT_EQ(Tree()->toolTip(), "");
    // A click there only refreshes.
    const int32_t count = Scripts().GetCurrent()->Count();
    // The same double click would remove the action in an editable script; here the number of
    // actions must not change.
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, QPoint(W - 5, y));
    EXPECT_EQ(Scripts().GetCurrent()->Count(), count);

    NewScript("mine", {4});
    Settle();
    // The tree was filled again for the new script, so the node and row pointers from above must
    // not be used and are fetched anew.
    n = Tree()->Model()->TopLevelNode(0);
    row = dynamic_cast<TGUIRepairActionHandlerRepairAction*>(n->Data.Row);
    EXPECT_EQ(row->GetHint(W - 5, y), "Delete");
    EXPECT_GT(iconPixels(18, false), 0) << "delete icon";
}

TEST_F(MeshRepairFrame, TheExecuteIconRunsOneActionWithProgressAndTheDeleteIconRemovesIt)
{
    ASSERT_NE(OpenBox(), nullptr);
    Frame->show();
    Frame->PageControl->setCurrentWidget(Frame->TabSheet_AutoRepair);
    TRepairActionList* mine = NewScript("mine", {2, 4});
    Settle();
    ASSERT_EQ(Object()->GetFaceCount(), 11);
    // The second row holds action 4, which closes all holes. The row with action 2 must not run
    // along with it.
    TRepairTreeNode* closeAll = Tree()->Model()->TopLevelNode(1);
    // Drops what building the script may have reported, so that any value found later comes from
    // the run.
    Status.clear();
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, FromRight(closeAll, 27));
    EXPECT_EQ(Object()->GetFaceCount(), 12) << "only close all holes ran";
    EXPECT_FALSE(Status.empty()) << "progress goes through setstatus";
    EXPECT_EQ(Frame->Edit_Faces->text(), "12") << "the statistics are refreshed";

    // The row goes away together with its action, so its id is kept to look for it afterwards.
    const int32_t id = Tree()->Model()->TopLevelNode(0)->Data.Row->RowID;
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, FromRight(Tree()->Model()->TopLevelNode(0), 5));
    EXPECT_EQ(ActionIds(*mine), std::vector<int32_t>{4});
    EXPECT_EQ(Frame->GetScriptEditor()->FindRowByID(id), nullptr);
    EXPECT_EQ(Tree()->Model()->TopLevelCount(), 1);
}

TEST_F(MeshRepairFrame, ABooleanOpensWithItsValueSelectedAndEnterStoresTheChoice)
{
    Frame->show();
    NewScript("mine", {1});
    TRepairAction* stitch = Scripts().GetCurrent()->GetAction(0);
    auto* ignore = dynamic_cast<TRepairActionOption_Boolean*>(stitch->FindOption(2));
    ASSERT_NE(ignore, nullptr);
    // Set behind the tree's back, hence the repaint of the node. Starting with true makes both the
    // opening choice and the change to No visible.
    ignore->Value = true;
    Tree()->RepaintNode(OptionNode(0, 1));
    EXPECT_EQ(Tree()->Model()->data(Tree()->Model()->IndexOf(OptionNode(0, 1), 1), Qt::DisplayRole), "Yes");
    auto* link = EditOption<TRepairActionGUIEditorLink_Combobox>(0, 1);
    ASSERT_NE(link, nullptr);
    // "Yes" is entry 0 and "No" entry 1, the reverse of the numeric values of the boolean.
    EXPECT_EQ(link->Edit->currentIndex(), 0);
    EXPECT_EQ(link->Edit->currentText(), "Yes");
    link->Edit->setCurrentIndex(1);
    QTest::keyClick(link->Edit, Qt::Key_Return);
    // Ending the edit at once would take the editor away while it is still handling the key. The
    // end is queued and Settle carries it out, after which link must not be used.
    EXPECT_TRUE(Tree()->IsEditing()) << "the edit ends after the key handler";
    Settle();
    EXPECT_FALSE(Tree()->IsEditing());
    EXPECT_FALSE(ignore->Value);
    EXPECT_EQ(Tree()->Model()->data(Tree()->Model()->IndexOf(OptionNode(0, 1), 1), Qt::DisplayRole), "No");
}

TEST_F(MeshRepairFrame, TheFloatFieldTakesACommaLettersKeepTheValueAndEscapeCancels)
{
    Frame->show();
    NewScript("mine", {1});
    auto* tol = dynamic_cast<TRepairActionOption_Float*>(Scripts().GetCurrent()->GetAction(0)->FindOption(1));
    ASSERT_NE(tol, nullptr);
    // No case stores 0.25, so a value left over from the start could not pass for a result.
    tol->Value = 0.25f;
    // The cases build on each other: "abc" keeps the 1.5 of the case before it, and Escape drops
    // the 7 and keeps -2.5.
    const struct {
        const char* Typed;
        Qt::Key End;
        float Stored;
    } cases[] = {{"1,5", Qt::Key_Return, 1.5f}, {"abc", Qt::Key_Return, 1.5f}, {"-2.5", Qt::Key_Return, -2.5f},
                 {"7", Qt::Key_Escape, -2.5f}};
    for (const auto& c : cases) {
        // Each edit makes a new editor, so the link has to be fetched again in every round.
        auto* link = EditOption<TRepairActionGUIEditorLink_FloatValueEditField>(0, 0);
        ASSERT_NE(link, nullptr) << c.Typed;
        QTest::keyClicks(link->Edit, c.Typed);
        QTest::keyClick(link->Edit, c.End);
        Settle();
        EXPECT_FALSE(Tree()->IsEditing()) << c.Typed;
        EXPECT_FLOAT_EQ(tol->Value, c.Stored) << c.Typed;
    }
    auto* link = EditOption<TRepairActionGUIEditorLink_FloatValueEditField>(0, 0);
    ASSERT_NE(link, nullptr);
    // The field opens with three decimals and its text selected. Typing therefore replaces it:
    // "x1y" leaves "1" and not "-2.5001".
    EXPECT_EQ(link->Edit->text(), "-2.500");
    QTest::keyClicks(link->Edit, "x1y");
    EXPECT_EQ(link->Edit->text(), "1") << "only digits, signs and separators are typed";
    // Ends the edit without storing the "1", as Escape does.
    Tree()->CancelEditNode();
}

TEST_F(MeshRepairFrame, UpAndDownInAnEditorMoveToTheNextRowAndEditIt)
{
    Frame->show();
    Frame->PageControl->setCurrentWidget(Frame->TabSheet_AutoRepair);
    NewScript("mine", {1});
    Settle();
    Tree()->SetExpanded(Tree()->Model()->TopLevelNode(0), true);
    Tree()->SetFocusedNode(OptionNode(0, 0));
    Settle();
    ASSERT_TRUE(Tree()->IsEditing()) << "focusing an option row edits it";
    // The key goes to the editor's control, which has the input during an edit, not to the tree. A
    // combo box would otherwise use it to change its own choice.
    QTest::keyClick(Tree()->GetEditLink()->GetControl(), Qt::Key_Down);
    Settle();
    EXPECT_EQ(Tree()->GetFocusedNode(), OptionNode(0, 1));
    ASSERT_TRUE(Tree()->IsEditing());
    // The next row holds the boolean option, so a combo box has to follow the float field.
    EXPECT_NE(dynamic_cast<TRepairActionGUIEditorLink_Combobox*>(Tree()->GetEditLink()), nullptr);
    QTest::keyClick(Tree()->GetEditLink()->GetControl(), Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(Tree()->IsEditing());
}

TEST_F(MeshRepairFrame, DraggingTwoRowsOntoTheFirstPutsThemBeforeItInTreeOrder)
{
    Frame->show();
    Frame->PageControl->setCurrentWidget(Frame->TabSheet_AutoRepair);
    // Five different ids make the order readable: row 1 holds action 2 and row 4 holds action 5.
    TRepairActionList* mine = NewScript("mine", {1, 2, 3, 4, 5});
    ASSERT_EQ(mine->Count(), 5);
    TRepairScriptTreeModel* m = Tree()->Model();
    const int32_t firstIds = m->TopLevelNode(0)->Data.Row->RowID;
    // Selected A4 first, then A1: the tree's order counts.
    Tree()->selectionModel()->select(m->IndexOf(m->TopLevelNode(4), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Tree()->selectionModel()->select(m->IndexOf(m->TopLevelNode(1), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // mimeData returns a new object that the caller owns, or null when the rows cannot be dragged.
    std::unique_ptr<QMimeData> data(m->mimeData(Tree()->selectionModel()->selectedIndexes()));
    ASSERT_NE(data, nullptr);
    const QModelIndex target = m->IndexOf(m->TopLevelNode(0), 0);
    // Row and column -1 together with a valid parent mean a drop on that item, not between two
    // items.
    EXPECT_FALSE(m->canDropMimeData(data.get(), Qt::CopyAction, -1, -1, m->IndexOf(OptionNode(0, 0), 0)))
        << "not onto an option row";
    ASSERT_TRUE(m->canDropMimeData(data.get(), Qt::CopyAction, -1, -1, target));
    // Dropped onto the first row as the window system delivers it.
    const QPoint at = Tree()->visualRect(target).center();
    // Qt expects the enter and move events before the drop, as the view decides there whether it
    // takes the data. sendEvent delivers at once, so events on the stack are enough.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Tree()->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Tree()->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Tree()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Taking actions 2 and 5 out of {1, 2, 3, 4, 5} leaves {1, 3, 4}; they go before 1 in tree
    // order, though 5 was selected first.
    EXPECT_EQ(ActionIds(*mine), (std::vector<int32_t>{2, 5, 1, 3, 4}));
    EXPECT_EQ(TreeIds(), (std::vector<int32_t>{2, 5, 1, 3, 4}));
    // The state of a drag must be cleared after the drop, or the next drag would start with rows
    // already collected.
    EXPECT_FALSE(Frame->GetScriptEditor()->DragDrop->Collected);

    // Rebuilding makes new rows with new ids.
    Frame->ComboBox_AutoRepairScriptChange();
    EXPECT_EQ(TreeIds(), (std::vector<int32_t>{2, 5, 1, 3, 4}));
    for (int32_t i = 0; i < m->TopLevelCount(); ++i)
        EXPECT_GT(m->TopLevelNode(i)->Data.Row->RowID, firstIds + 5);
    // A built-in script takes no drop.
    Frame->ComboBox_AutoRepairScript->setCurrentIndex(0);
    Frame->ComboBox_AutoRepairScriptChange();
    // Without data no drag can start, so the refusal comes before any drop target is asked.
    EXPECT_EQ(m->mimeData({m->IndexOf(m->TopLevelNode(1), 0)}), nullptr);
}

TEST_F(MeshRepairFrame, ARowsEditingOperationsItDoesNotHaveRaiseTheirNames)
{
    NewScript("mine", {2});
    // This is the row of an action, not of an option. It has neither a drop-down nor a float
    // field, so both calls must throw.
    TGUIRepairActionHandlerTreeObject* row = Frame->GetScriptEditor()->GetRow(0);
    std::vector<std::string> items;
    int32_t index = 0;
    float f = 0;
    TIntChangeCallback ic;
    TFloatChangeCallback fc;
    // A plain try block is used because the message is compared as well; FAIL ends the test if
    // nothing was thrown.
    try {
        row->InitDropDownEdit(items, index, ic);
        FAIL() << "no exception";
    } catch (const std::exception& E) {
        EXPECT_STREQ(E.what(), "abstract function (InitDropDownEdit)");
    }
    try {
        row->InitFloatValueFieldEdit(fc, f);
        FAIL() << "no exception";
    } catch (const std::exception& E) {
        EXPECT_STREQ(E.what(), "abstract function (InitFloatValueFieldEdit)");
    }
}

TEST_F(MeshRepairFrame, ASavedScriptReadsInPythonWithTheElementsOfTheFormat)
{
    TRepairActionList* mine = NewScript("stitch and close", {1, 4});
    auto* tol = dynamic_cast<TRepairActionOption_Float*>(mine->GetAction(0)->FindOption(1));
    auto* ignore = dynamic_cast<TRepairActionOption_Boolean*>(mine->GetAction(0)->FindOption(2));
    ASSERT_TRUE(tol && ignore);
    // 0.02 has no exact float value, so the digits in the file may differ slightly. The script
    // below rounds them to six significant digits.
    tol->Value = 0.02f;
    ignore->Value = false;
    SaveFile = Home + "shared.repair";
    Frame->Menu_SaveRepairList->trigger();
    ASSERT_TRUE(Messages.empty());
    // Prints each element on its own line, two spaces deeper per level, with its text if there is
    // any. Only a value with a point in it is reformatted, so the boolean's 0 stays as written.
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "def walk(e, d):\n"
        "    t = (e.text or '').strip()\n"
        "    if e.tag == 'value' and '.' in t: t = '%.6g' % float(t)\n"
        "    print('  ' * d + e.tag + ('=' + t if t else ''))\n"
        "    for c in e: walk(c, d + 1)\n"
        "walk(E.parse(sys.argv[1]).getroot(), 0)\n";
    // With -c, the argument after the program text arrives as sys.argv[1], the file to parse.
    const std::string out = RunProgram({"python3", "-c", script, SaveFile});
    // A machine without python3 gives no output, and the test is then skipped instead of failed.
    if (out.empty())
        GTEST_SKIP() << "python3 did not run";
    // Action 4 has no options and is written with its type alone; false is stored as 0.
    EXPECT_EQ(out, "repairlist\n"
                   "  name=stitch and close\n"
                   "  repair\n"
                   "    type=1\n"
                   "    option\n"
                   "      type=float\n"
                   "      id=1\n"
                   "      value=0.02\n"
                   "    option\n"
                   "      type=boolean\n"
                   "      id=2\n"
                   "      value=0\n"
                   "  repair\n"
                   "    type=4\n");
    EXPECT_EQ(mine->FileName, Home + "shell/repairscripts/script1.repair") << "saving elsewhere keeps the own file";
}

namespace {

// An action with one integer option, as no action of the program has yet.
class TCountAction : public TRepairAction {
public:
    using TRepairAction::TRepairAction;

protected:
    // Does nothing, because the test edits the option and does not run the action.
    void Run(TQGM_MeshRepairObject&, TProgressHandler*) override {}
};

// The lambda calls this function again, which works because it runs later, from CreateEmpty, when
// the static is complete. Creating an action during the initialisation would enter it a second
// time.
const TRepairActionClass& CountActionClass()
{
    static const TRepairActionClass c{99, "REPAIRACTION_CLOSEALLHOLES", [] {
                                          auto a = std::make_unique<TCountAction>(CountActionClass());
                                          // The option gets id 1 and starts at 7, the text that
                                          // the tree shows before the first edit.
                                          a->Options.push_back(std::make_unique<TRepairActionOption_Integer>(1, 7));
                                          // Names the base type explicitly, as the lambda's return
                                          // type would otherwise be a pointer to the derived
                                          // class.
                                          return std::unique_ptr<TRepairAction>(std::move(a));
                                      }};
    return c;
}

} // namespace

TEST_F(MeshRepairFrame, TheIntegerFieldTakesOnlyDigitsAndASign)
{
    Frame->show();
    TRepairActionList* mine = NewScript("mine", {});
    // The action is put straight into the script, past the frame, so the tree learns of it only
    // through the change handler called below.
    mine->Insert(CountActionClass().CreateEmpty(), -1);
    auto* value = dynamic_cast<TRepairActionOption_Integer*>(mine->GetAction(0)->GetOption(0));
    ASSERT_NE(value, nullptr);
    Frame->ComboBox_AutoRepairScriptChange();
    EXPECT_EQ(Tree()->Model()->data(Tree()->Model()->IndexOf(OptionNode(0, 0), 1), Qt::DisplayRole), "7");
    // Shown is the text before the edit ends. From "4a,2" the letter and the comma are dropped,
    // leaving 42; "xyz" types nothing, so the old 42 stays in the field and is stored again.
    const struct {
        const char* Typed;
        const char* Shown;
        int32_t Stored;
    } cases[] = {{"-12", "-12", -12}, {"4a,2", "42", 42}, {"xyz", "42", 42}};
    for (const auto& c : cases) {
        auto* link = EditOption<TRepairActionGUIEditorLink_IntValueEditField>(0, 0);
        ASSERT_NE(link, nullptr) << c.Typed;
        QTest::keyClicks(link->Edit, c.Typed);
        EXPECT_EQ(link->Edit->text(), c.Shown) << c.Typed;
        // Enter is the key of the number pad; the float and boolean tests use Return. Both have to
        // end the edit.
        QTest::keyClick(link->Edit, Qt::Key_Enter);
        Settle();
        EXPECT_EQ(value->Value, c.Stored) << c.Typed;
    }
}

TEST_F(MeshRepairFrame, ExecuteRunsTheCurrentScriptWithProgressAndRefreshesTheCounts)
{
    ASSERT_NE(OpenBox(), nullptr);
    Frame->ComboBox_AutoRepairScript->setCurrentIndex(1);
    Frame->ComboBox_AutoRepairScriptChange();
    // Makes sure that the run below uses the second built-in script and not the one preselected at
    // the start.
    ASSERT_EQ(Scripts().GetCurrent(), Scripts().GetList(1));
    Status.clear();
    Frame->Button_ExecuteAutoRepairScript->click();
    // The open box has 11 faces, so 12 shows that the script closed its hole; no bad edges may be
    // left either.
    EXPECT_EQ(Object()->GetFaceCount(), 12);
    EXPECT_FALSE(Status.empty());
    EXPECT_EQ(Frame->Edit_BadEdges->text(), "0");
    EXPECT_TRUE(Messages.empty());
}
