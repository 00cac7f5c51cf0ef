// The repair in the program's window, reached as a person reaches it: the
// Extras menu opens "Part repair" on the loaded part, the repair view shows
// the border edges of its hole (Xvfb, Mesa), and "Close all holes" from the
// repair menu makes them go.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include <fstream>
#include <memory>
#include <string>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/repair/module/Unit_RepairActionList.h"
#include "mesh/repair/module/qt/Frame_Module_MeshRepair.h"
#include "mesh/repair/module/qt/Unit_GUIRepairActionHandler.h"
#include "mesh/repair/module/qt/Unit_QuarVixModule_MeshRepair.h"
#include "mesh/repair/module/qt/form_Autorepair.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/project/qt/ProgramListModules.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

// Loads parts with known defects into the program window and works the repair through menu
// entries, frame buttons and events. Two writers make the defective files, so the expected counts
// follow from their triangle tables. Each window test waits until the repair module is current
// before it reads the repair object, and then compares face and edge counts, frame fields or
// pixels of the grabbed view. One test also writes the repaired part back to disk and has admesh
// judge it. The last test needs no window and only looks at the program's list of modules.
extern char** environ;

namespace {

// A box [0, Size]^3 as binary STL; Open leaves out one triangle of the top.
void WriteBoxSTL(const std::string& FileName, float Size, bool Open)
{
    // Unit corners, scaled by Size below: 0 to 3 lie on the bottom, 4 to 7 above them in the same
    // order.
    const float C[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Corner numbers, wound so that each face points outward: {4, 5, 6} turns counterclockwise
    // seen from above. The order of the rows matters, because Open drops the last one. That leaves
    // a hole with the three border edges 4-5, 5-6 and 4-6.
    const int T[12][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                          {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}, {4, 6, 7}, {4, 5, 6}};
    std::ofstream F(FileName, std::ios::binary);
    // The initializer fills the rest of the 80 bytes with zeros, so the whole header can be
    // written.
    char Header[80] = "box";
    F.write(Header, 80);
    // The count must match the triangles that follow. With 11 of them the file has 84 + 11 * 50 =
    // 634 bytes.
    const uint32_t N = Open ? 11 : 12;
    F.write(reinterpret_cast<const char*>(&N), 4);
    for (uint32_t t = 0; t < N; ++t) {
        // A zero normal leaves the direction of the face to the order of its corners.
        const float Normal[3] = {0, 0, 0};
        F.write(reinterpret_cast<const char*>(Normal), 12);
        for (int k = 0; k < 3; ++k) {
            const float V[3] = {Size * C[T[t][k]][0], Size * C[T[t][k]][1], Size * C[T[t][k]][2]};
            F.write(reinterpret_cast<const char*>(V), 12);
        }
        const uint16_t Attr = 0;
        F.write(reinterpret_cast<const char*>(&Attr), 2);
    }
}

// Two tetrahedra of edge 15 whose corners poke into each other: a closed
// file whose shells cross, as binary STL.
void WriteCrossingTetrahedraSTL(const std::string& FileName)
{
    const int T[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    std::ofstream F(FileName, std::ios::binary);
    char Header[80] = "tetrahedra";
    F.write(Header, 80);
    const uint32_t N = 8;
    F.write(reinterpret_cast<const char*>(&N), 4);
    // The second solid is the first one moved by 4 along each axis. Its corner (4, 4, 4) lies
    // inside the first, since 4 + 4 + 4 = 12 is less than 15, and its edges leave through the
    // slanted face x + y + z = 15, the one along x at (7, 4, 4). Both solids are closed, so
    // crossing is their only defect.
    for (const float O : {0.0f, 4.0f})
        for (const auto& t : T) {
            const float C[4][3] = {{O, O, O}, {O + 15, O, O}, {O, O + 15, O}, {O, O, O + 15}};
            const float Normal[3] = {0, 0, 0};
            F.write(reinterpret_cast<const char*>(Normal), 12);
            for (int k = 0; k < 3; ++k)
                F.write(reinterpret_cast<const char*>(C[t[k]]), 12);
            const uint16_t Attr = 0;
            F.write(reinterpret_cast<const char*>(&Attr), 2);
        }
}

// Compares without the ampersands that mark shortcut keys, on a copy, so the action keeps its
// text. Gives nullptr when nothing matches.
QAction* ActionByText(const QList<QAction*>& Actions, const QString& Text)
{
    for (QAction* A : Actions)
        if (A->text().remove('&') == Text)
            return A;
    return nullptr;
}

// Pixels near the colour (0xBBGGRR).
int PixelsOfColour(const QImage& Img, uint32_t Colour)
{
    // Red sits in the lowest byte, unlike in QRgb, so the channels are taken apart here and not
    // compared as whole numbers.
    const int R = Colour & 0xFF, G = (Colour >> 8) & 0xFF, B = (Colour >> 16) & 0xFF;
    int N = 0;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x) {
            const QRgb P = Img.pixel(x, y);
            // The three differences are added up: a pixel off by 10 in each channel gives 30 and
            // counts, one off by 15 in each gives 45 and does not. This lets blended pixels at the
            // edge of a line through.
            if (std::abs(qRed(P) - R) + std::abs(qGreen(P) - G) + std::abs(qBlue(P) - B) < 40)
                ++N;
        }
    return N;
}

// The part's mesh as binary STL, placed by the part's matrix.
void WriteBinarySTL(TQGM_MeshTreeMesh& Part, const std::string& Path)
{
    TQGM_VirtualMesh& M = *Part.GetMesh();
    std::string body;
    // Counts the faces actually written. GetFaceCount() may include faces that are no longer live,
    // so the number is known only after the loop, and the body is collected before the header goes
    // out.
    uint32_t count = 0;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        // Twelve floats: the first three stay zero as the normal and k starts behind them, so the
        // corners fill places 3 to 11. With the two bytes appended below, a face takes the 50
        // bytes that binary STL asks for.
        float v[12] = {0, 0, 0};
        int k = 3;
        for (const TMeshNode* n : {a, b, c}) {
            // Copies, because TransformXYZ changes its arguments in place and the mesh itself must
            // stay as it is.
            float x = n->X, y = n->Y, z = n->Z;
            Part.Matrix->TransformXYZ(x, y, z);
            v[k++] = x;
            v[k++] = y;
            v[k++] = z;
        }
        body.append(reinterpret_cast<const char*>(v), sizeof v);
        body.append(2, '\0');
        ++count;
    }
    std::ofstream F(Path, std::ios::binary);
    const std::string header(80, '\0');
    F.write(header.data(), 80);
    F.write(reinterpret_cast<const char*>(&count), 4);
    F.write(body.data(), static_cast<std::streamsize>(body.size()));
}

// What admesh prints for the file, by label; "" when it cannot run.
std::map<std::string, std::string> Admesh(const std::vector<std::string>& Args)
{
    std::map<std::string, std::string> out;
    // Pipe[0] is the end read here, Pipe[1] the end the child writes to.
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return out;
    posix_spawn_file_actions_t A;
    posix_spawn_file_actions_init(&A);
    // The child's standard output becomes the pipe; it has no use for the read end and closes it.
    posix_spawn_file_actions_adddup2(&A, Pipe[1], 1);
    posix_spawn_file_actions_addclose(&A, Pipe[0]);
    std::vector<std::string> args = Args;
    std::vector<char*> argv;
    // The pointers refer to the strings of the local copy, which stays unchanged until the spawn
    // has returned.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &A, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&A);
    ::close(Pipe[1]);
    std::string text;
    char buf[512];
    // The read ends only when no write end is left open, which is why the parent closed its own
    // copy first. Reading comes before waitpid, because a child facing a full pipe would wait for
    // a reader and not exit. When the spawn failed, the loop does not run and the result stays
    // empty.
    for (ssize_t n; rc == 0 && (n = ::read(Pipe[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(Pipe[0]);
    int status = 0;
    if (rc == 0)
        ::waitpid(pid, &status, 0);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        // Moved on before the checks below, so that a skipped line cannot be read again and again.
        at = end + 1;
        const size_t colon = line.find(':');
        // Headings and other lines without a colon are not values.
        if (colon == std::string::npos)
            continue;
        std::string label = line.substr(0, colon);
        // Labels are padded with blanks up to the colon; without this a lookup by the plain label
        // would miss.
        while (!label.empty() && label.back() == ' ')
            label.pop_back();
        size_t p = line.find_first_not_of(' ', colon + 1);
        if (p == std::string::npos)
            continue;
        // Only the first word after the colon is kept: "Facets added   :   0" is stored as "Facets
        // added" with "0". When no blank follows, the length is larger than the rest and substr
        // stops at the end of the line. A label that appears twice keeps its last value.
        out[label] = line.substr(p, line.find(' ', p) - p);
    }
    return out;
}

class MeshRepairWindowTest : public TProgramWindowTestBase {
protected:
    MeshRepairWindowTest() : TProgramWindowTestBase(mrYes) {}
    std::unique_ptr<TQuarVixForm> StartWithOpenBox()
    {
        const std::string File = Home + "/open.stl";
        WriteBoxSTL(File, 20, true);
        return StartWith(File);
    }
    // Waits for the part and then for the default module's queue, so that nothing left over from
    // loading runs during the test. Neither wait is checked here; the face counts in the tests
    // reveal a load that failed.
    std::unique_ptr<TQuarVixForm> StartWith(const std::string& File)
    {
        TQuarVixFormOptions O;
        O.FileNames = {File};
        auto F = Start(O);
        F->resize(1000, 800);
        ProcessEventsUntil([&] { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == 1; });
        TModuleEventHandler* E = F->GetModuleHandler()->FindModuleByName("default")->GetEventHandler();
        ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });
        QApplication::processEvents();
        return F;
    }
    // Handles pending events before the grab, so that marks set just before are in the picture.
    // The fixed format gives the colour count plain red, green and blue values.
    static QImage Shot(TQuarVixForm& F)
    {
        F.GetScreen()->update();
        QApplication::processEvents();
        return F.GetScreen()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    TModuleEventHandler* Events() const { return GlobalModuleEventHandler(); }
    // Null when the menu, its drop-down or the entry is missing, so a single assertion in the
    // caller covers all three.
    static QAction* MenuAction(TQuarVixForm& F, const QString& Menu, const QString& Entry)
    {
        QAction* M = ActionByText(F.menuBar()->actions(), Menu);
        return M && M->menu() ? ActionByText(M->menu()->actions(), Entry) : nullptr;
    }
};

} // namespace

TEST_F(MeshRepairWindowTest, ThePartRepairShowsTheHoleBordersAndClosingTheHolesRemovesThem)
{
    auto F = StartWithOpenBox();
    auto* R = dynamic_cast<TQuarVixModule_MeshRepair*>(F->GetModuleHandler()->FindModuleByName("meshrepair"));
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->ParentModule, F->GetModuleHandler()->FindModuleByName("default"));
    QAction* Open = MenuAction(*F, "Extras", "Part repair");
    ASSERT_NE(Open, nullptr);
    Open->trigger();
    ProcessEventsUntil([&] { return F->GetModuleHandler()->GetCurrentModule() == R; });
    // The wait above may run out without a word, so the switch is asserted before the repair
    // object is used.
    ASSERT_EQ(F->GetModuleHandler()->GetCurrentModule(), R);
    TQGM_MeshRepairObject* O = R->GetCurrentRepairObject();
    ASSERT_NE(O, nullptr);
    // Eleven faces also show that loading and opening have not closed the hole by themselves.
    EXPECT_EQ(O->GetFaceCount(), 11);
    EXPECT_EQ(R->ToolMode, 1);
    O->SetShowBadEdges(true);
    // Taken from the settings, so the test follows whatever colour is configured there.
    const uint32_t Border = GlobalSettings()->Colors->GetColor("meshrepair_badedges");
    EXPECT_GT(PixelsOfColour(Shot(*F), Border), 20) << "the hole's border edges show";

    QAction* Close = MenuAction(*F, "Repair", "Close all holes");
    ASSERT_NE(Close, nullptr);
    Close->trigger();
    QApplication::processEvents();
    // The hole is a single triangle, so closing it adds exactly one face.
    EXPECT_EQ(O->GetFaceCount(), 12);
    // Exactly zero also shows that the pixels counted before came from the border edges and not
    // from something else in the view.
    EXPECT_EQ(PixelsOfColour(Shot(*F), Border), 0) << "no border edge is left";
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MeshRepairWindowTest, TheRepairFrameShowsInTheWindowAndItsButtonsAndScriptsWork)
{
    auto F = StartWithOpenBox();
    auto* R = dynamic_cast<TQuarVixModule_MeshRepair*>(F->GetModuleHandler()->FindModuleByName("meshrepair"));
    ASSERT_NE(R, nullptr);
    QAction* Open = MenuAction(*F, "Extras", "Part repair");
    ASSERT_NE(Open, nullptr);
    Open->trigger();
    ProcessEventsUntil([&] { return F->GetModuleHandler()->GetCurrentModule() == R; });
    QApplication::processEvents();
    // Looked up through the window's frame handler and then compared with the module's own frame,
    // so that the frame on show is known to be the one the module fills.
    auto* Frame = dynamic_cast<TMeshRepairFrame*>(F->GetModuleHandler()->FrameHandler.GetVisibleFrame());
    ASSERT_NE(Frame, nullptr);
    ASSERT_EQ(Frame, R->GetFrame());
    EXPECT_TRUE(Frame->isVisible()) << "the side frame is in the window";
    EXPECT_EQ(Frame->window(), F.get());
    EXPECT_TRUE(Frame->PageControl->isVisible());
    EXPECT_EQ(Frame->Edit_Faces->text(), "11");
    // The three sides of the missing triangle.
    EXPECT_EQ(Frame->Edit_BadEdges->text(), "3");

    Frame->Button_CloseAllHoles->click();
    QApplication::processEvents();
    EXPECT_EQ(R->GetCurrentRepairObject()->GetFaceCount(), 12);
    EXPECT_EQ(Frame->Edit_Faces->text(), "12");
    EXPECT_EQ(Frame->Edit_BadEdges->text(), "0");

    // A new script lands in the user's folder and edits in the frame's tree.
    Frame->PageControl->setCurrentWidget(Frame->TabSheet_AutoRepair);
    ASSERT_GE(Frame->ComboBox_AutoRepairScript->count(), 2);
    EXPECT_EQ(Frame->ComboBox_AutoRepairScript->itemText(0), "Default repair");
    // Stands in for the text dialog: it fills in the name and returns true as if confirmed. It
    // must be set before the click on the new-list button, which asks for the name.
    DialogTestHooks().Input = [](const std::string&, const std::string&, std::string& V) {
        V = "mine";
        return true;
    };
    Frame->Button_NewRepairList->click();
    // Chosen by the value stored with the entry and not by its position, so reordering the list
    // does not change which action is added.
    Frame->ComboBox_RepairAction->setCurrentIndex(Frame->ComboBox_RepairAction->findData(2));
    Frame->Button_AddRepairAction->click();
    Frame->Button_SaveAutoRepairScript->click();
    // The file gets a numbered name; the name that was typed in is kept inside the file, as the
    // check on Check.Name shows.
    const std::string File = Home + "/.quarvix/repairscripts/script1.repair";
    ASSERT_EQ(R->RepairScripts->GetCurrent()->FileName, File);
    // A separate list reads the file back, so the checks see what was saved and not what the frame
    // holds in memory.
    TRepairActionList Check;
    Check.LoadFromFile(File);
    EXPECT_EQ(Check.Name, "mine");
    EXPECT_EQ(Check.Count(), 1);
    EXPECT_EQ(Frame->VDStringTree_AutorepairScript->Model()->TopLevelCount(), 1);
    EXPECT_TRUE(Frame->VDStringTree_AutorepairScript->isVisible());
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MeshRepairWindowTest, DetectingSelfIntersectionsMarksTheCrossingFacesFromTheFrameAndTheMenu)
{
    const std::string File = Home + "/crossing.stl";
    WriteCrossingTetrahedraSTL(File);
    auto F = StartWith(File);
    auto* R = dynamic_cast<TQuarVixModule_MeshRepair*>(F->GetModuleHandler()->FindModuleByName("meshrepair"));
    ASSERT_NE(R, nullptr);
    QAction* Open = MenuAction(*F, "Extras", "Part repair");
    ASSERT_NE(Open, nullptr);
    Open->trigger();
    ProcessEventsUntil([&] { return F->GetModuleHandler()->GetCurrentModule() == R; });
    QApplication::processEvents();
    TQGM_MeshRepairObject* O = R->GetCurrentRepairObject();
    ASSERT_NE(O, nullptr);
    ASSERT_EQ(O->GetFaceCount(), 8);
    auto* Frame = dynamic_cast<TMeshRepairFrame*>(F->GetModuleHandler()->FrameHandler.GetVisibleFrame());
    ASSERT_NE(Frame, nullptr);
    const uint32_t Marked = GlobalSettings()->Colors->GetColor("meshrepair_duplicatetriangles");
    // The count before the search is the baseline, because the view may already hold pixels near
    // this colour.
    const int Before = PixelsOfColour(Shot(*F), Marked);

    ASSERT_TRUE(Frame->Button_DetectSelfIntersections->isEnabled());
    Frame->Button_DetectSelfIntersections->click();
    QApplication::processEvents();
    // Each crossing is a segment (two points); every face of a crossing
    // pair is shown with its three corners.
    const int32_t Segments = O->GetSelfIntersectionsList().Count();
    const int32_t Corners = O->GetDuplicatesList().Count();
    EXPECT_GT(Segments, 0);
    EXPECT_EQ(Segments % 2, 0);
    EXPECT_GT(Corners, 0);
    EXPECT_EQ(Corners % 3, 0);
    // Eight faces with three corners each give at most 24, so a face that crosses several others
    // must not be listed once for each of them.
    EXPECT_LE(Corners, 8 * 3);
    // The marked corners are corners of the file, not of the grid.
    for (int32_t i = 0; i < Corners; ++i) {
        TVector3f V;
        O->GetDuplicatesList().GetVector(i, V);
        for (float c : {V.x, V.y, V.z}) {
            const float Nearest = std::round(c);
            EXPECT_NEAR(c, Nearest, 1e-3f);
            // The first solid has the coordinates 0 and 15, the second 4 and 4 + 15 = 19. A
            // crossing point such as (7, 4, 4) listed by mistake would fail on the 7.
            EXPECT_TRUE(Nearest == 0 || Nearest == 4 || Nearest == 15 || Nearest == 19) << c;
        }
    }
    EXPECT_GT(PixelsOfColour(Shot(*F), Marked), Before + 50) << "the crossing faces show";

    // The menu runs the same search: an edit clears the marks, a new search
    // brings the same ones back.
    O->MeshChanged();
    // The search must start from empty lists, or the equal counts below could be left over from
    // the button's run.
    EXPECT_EQ(O->GetSelfIntersectionsList().Count(), 0);
    QAction* Detect = MenuAction(*F, "Repair", "Detect self-intersections");
    ASSERT_NE(Detect, nullptr);
    Detect->trigger();
    QApplication::processEvents();
    EXPECT_EQ(O->GetSelfIntersectionsList().Count(), Segments);
    EXPECT_EQ(O->GetDuplicatesList().Count(), Corners);
    EXPECT_EQ(O->GetFaceCount(), 8) << "the search changes no face";
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MeshRepairWindowTest, ABrokenFileIsRepairedAppliedAndWrittenSoThatAdmeshFindsNothingToFix)
{
    const std::string Wing = "/usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl";
    if (::access(Wing.c_str(), R_OK) != 0 || ::access("/usr/bin/admesh", X_OK) != 0)
        GTEST_SKIP() << "needs openscad-testing-data and admesh";
    TQuarVixFormOptions Options;
    Options.FileNames = {Wing};
    auto F = Start(Options);
    F->resize(1000, 800);
    // Asserted here, unlike in StartWith, because the part comes from outside and everything below
    // depends on it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == 1; }));
    TModuleEventHandler* E = F->GetModuleHandler()->FindModuleByName("default")->GetEventHandler();
    ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });
    auto* R = dynamic_cast<TQuarVixModule_MeshRepair*>(F->GetModuleHandler()->FindModuleByName("meshrepair"));
    ASSERT_NE(R, nullptr);
    QAction* Open = MenuAction(*F, "Extras", "Part repair");
    ASSERT_NE(Open, nullptr);
    Open->trigger();
    ProcessEventsUntil([&] { return F->GetModuleHandler()->GetCurrentModule() == R; });
    ASSERT_NE(R->GetCurrentRepairObject(), nullptr);
    // "Automatic repair" with "Default repair", the first script.
    std::string Chosen;
    // Runs in place of the modal dialog, which would otherwise wait for a person. It notes the
    // preselected script, presses Execute and hands back the form's result. The cast to a
    // reference throws if a different dialog turns up. Chosen is captured by reference and so has
    // to outlive the call.
    DialogTestHooks().Form = [&](QDialog& D) {
        auto& Form = dynamic_cast<TForm_Autorepair&>(D);
        Chosen = Form.ListBox_AutoRepairscripts->currentItem()->text().toStdString();
        Form.Button_ExecuteClick();
        return Form.result();
    };
    QAction* Auto = MenuAction(*F, "Repair", "Automatic repair");
    ASSERT_NE(Auto, nullptr);
    Auto->trigger();
    QApplication::processEvents();
    EXPECT_EQ(Chosen, "Default repair");
    EXPECT_EQ(R->GetCurrentRepairObject()->GetBadEdgeCount(), 0);
    // Apply, answered Yes: only the repaired part is left.
    Events()->FireNotifyEvent("meshrepair_applyrepair", nullptr);
    QApplication::processEvents();
    // The repaired part must replace the broken one and not stand beside it.
    ASSERT_EQ(GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount(), 1);
    // One message since the start of the test: the question about applying. Loading and the
    // automatic repair have added none.
    ASSERT_EQ(Messages.size(), 1u);
    const std::string Out = Home + "/wing-repaired.stl";
    WriteBinarySTL(*GlobalMeshTreeHandler->GetCurrentTree()->GetMesh(0), Out);
    std::map<std::string, std::string> Check = Admesh({"admesh", Out});
    ASSERT_FALSE(Check.empty()) << "admesh did not run";
    // A label that admesh did not print yields an empty string, which differs from "0", so a
    // missing value fails as well.
    EXPECT_EQ(Check["Backwards edges"], "0");
    // With -f admesh fills holes by adding facets, so none added means it found no hole left to
    // fill.
    std::map<std::string, std::string> Fill = Admesh({"admesh", "-f", Out});
    EXPECT_EQ(Fill["Facets added"], "0");
}

// A plain TEST without the fixture, since asking the built program for its modules needs no
// window.
TEST(MeshRepairProgram, TheBuiltProgramListsTheRepairModule)
{
    const std::string Exe = programtest::ProgramExecutable();
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Out;
    programtest::ListProgramModules(Out);
    ASSERT_FALSE(HasFatalFailure());
    // Searching with the line break makes sure the name ends there and is not the start of a
    // longer one.
    EXPECT_NE(Out.find("meshrepair\n"), std::string::npos) << Out;
}
