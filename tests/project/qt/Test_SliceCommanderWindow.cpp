// The slice commander in the program's window, reached as a person reaches
// it: slice files are dropped on the window (imported like a drop), show up
// under "Slices" and in the 2D view; parts of the scene are sliced through
// the slicing dialog; the slices survive a project save and load.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_Stream.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "app/services/Unit_SettingGUIHandler.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "project/Unit_Module_quarVix.h"
#include "render/Unit_PortableTextRenderer.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "slice/formats/Unit_DragDrop_QGS_Slice.h"
#include "slice/formats/Unit_QGS_GCodeFile.h"
#include "slice/formats/Unit_QuarVixTreeHandler_QGS_Slice.h"
#include "slice/formats/qt/Frame_Module_SliceCommander.h"
#include "slice/formats/qt/Unit_Module_SliceCommander.h"
#include "slice/formats/qt/form_QGS_Slicer.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceFile.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "tests/project/qt/ProgramListModules.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

namespace fs = std::filesystem;

namespace {

// Joins the path only and does not test that the file is there, so a test that uses a real file
// asks fs::exists first and skips itself when the shared data is absent.
fs::path RealCLI(const std::string& Name) { return fs::path(QV_SHARED_DATA_DIR) / "slices" / "cli" / Name; }

// A USF file of two square layers (z 1 and 2) of side Size.
void WriteUSF(const std::string& FileName, float Size)
{
    // The export goes to memory first and is copied to disk afterwards. The inner block ends the
    // exporter's life before the stream is read back, so the bytes are taken only when the
    // exporter is done with the stream.
    TMemoryStream M;
    {
        TQGS_SliceExporter_USF W(&M, false, 2, 0.001f);
        for (float Z : {1.0f, 2.0f}) {
            TQGS_Slice L;
            PQGS_SliceContour C = L.AddContour();
            // Five points for four corners: the last repeats the first and closes the outline.
            // With Size 20 the path is (0,0), (20,0), (20,20), (0,20), (0,0). One corner stays at
            // the origin, and the drag test counts on that when it expects a box minimum of 0.
            const float P[5][2] = {{0, 0}, {Size, 0}, {Size, Size}, {0, Size}, {0, 0}};
            for (const auto& Q : P)
                L.AddContourPoint(C, nullptr, Q[0], Q[1]);
            // BeginLayer, WriteSlice and NextLayer go together once per height, lowest first, and
            // FinishExport follows after the last layer.
            W.BeginLayer(Z);
            W.WriteSlice(L);
            W.NextLayer();
        }
        W.FinishExport(nullptr);
    }
    std::string Bytes(static_cast<size_t>(M.GetSize()), '\0');
    // Writing has left the position behind the data, so without going back to 0 the read would not
    // begin at the first byte. The string already has the stream's full size, because Read fills
    // it in place.
    M.SetPosition(0);
    M.Read(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    std::ofstream(FileName, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// A cube of edge Size from (X, 0, Z).
void WriteCubeSTL(const std::string& FileName, float Size, float X, float Z)
{
    // Corners of a unit cube. Size scales them, and X and Z shift them, while y starts at 0. With
    // Size 10, X 20 and Z 20, corner 6 at (1,1,1) lands at (30,10,30).
    const float C[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Two triangles for each of the six sides, as indices into C.
    const int T[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream F(FileName, std::ios::binary);
    // Binary STL layout: an 80 byte header, a 4 byte triangle count, then 50 bytes a triangle (12
    // for the normal, 36 for three corners, 2 for the attribute). Twelve triangles make 84 + 600 =
    // 684 bytes. The numbers go out in the host's byte order, which has to be little-endian to
    // match the format.
    char Header[80] = "cube";
    F.write(Header, 80);
    const uint32_t N = 12;
    F.write(reinterpret_cast<const char*>(&N), 4);
    for (uint32_t t = 0; t < N; ++t) {
        // A zero normal leaves the facing of the triangle to the order of its corners.
        const float Normal[3] = {0, 0, 0};
        F.write(reinterpret_cast<const char*>(Normal), 12);
        for (int k = 0; k < 3; ++k) {
            const float V[3] = {X + Size * C[T[t][k]][0], Size * C[T[t][k]][1], Z + Size * C[T[t][k]][2]};
            F.write(reinterpret_cast<const char*>(V), 12);
        }
        const uint16_t Attr = 0;
        F.write(reinterpret_cast<const char*>(&Attr), 2);
    }
}

// Fixture for a whole program window with the slice commander in it. A test writes its files into
// Home, calls StartWindow, checks Commander, and then works through Drop, the program's events or
// simulated input. Results are read from the slice tree, the module tree's rows and grabbed
// pictures.
class SliceCommanderWindowTest : public TProgramWindowTestBase {
protected:
    SliceCommanderWindowTest() : TProgramWindowTestBase(mrOK) {}

    // Gives the window a fixed size, so that pixel positions and counts in the tests have a known
    // frame, and looks up the module by name. Commander stays null if the module is missing or of
    // another type, which is why the tests assert it next. The caller owns the window and must
    // keep it while using Commander.
    std::unique_ptr<TQuarVixForm> StartWindow()
    {
        auto F = Start();
        F->resize(1000, 800);
        QApplication::processEvents();
        Commander = dynamic_cast<TQuarVixModule_SliceCommander*>(F->GetModuleHandler()->FindModuleByName("slicecommander"));
        return F;
    }
    // Imports the files and waits until the module event queue is empty, since part of the work
    // may still be queued when ImportFiles returns. The last processEvents lets the widgets catch
    // up before a test looks at rows or pixels.
    void Drop(TQuarVixForm& F, const std::vector<std::string>& Files)
    {
        F.ImportFiles(Files);
        TModuleEventHandler* E = GlobalModuleEventHandler();
        ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });
        QApplication::processEvents();
    }
    // Grabs the view after pending repaints are done. The conversion to RGB32 drops the alpha
    // channel, so two pictures compared with == differ only by visible colour. Grabbing draws too,
    // so one call may paint more than one frame.
    static QImage Shot(TQuarVixForm& F)
    {
        F.GetScreen()->update();
        QApplication::processEvents();
        return F.GetScreen()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    // Counts the pixels whose three channels each lie within Tol of Packed. Packed holds red in
    // its lowest byte, the reverse of QRgb: 0x00E0F0FF means red 255, green 240, blue 224. A Tol
    // of 0 asks for the exact colour.
    static int CountNear(const QImage& I, uint32_t Packed, int Tol)
    {
        const int R = Packed & 0xFF, G = (Packed >> 8) & 0xFF, B = (Packed >> 16) & 0xFF;
        int N = 0;
        for (int y = 0; y < I.height(); ++y)
            for (int x = 0; x < I.width(); ++x) {
                const QRgb P = I.pixel(x, y);
                if (std::abs(qRed(P) - R) <= Tol && std::abs(qGreen(P) - G) <= Tol && std::abs(qBlue(P) - B) <= Tol)
                    ++N;
            }
        return N;
    }
    TQuarVixTreeEntry_Section_QGS_Slices* Section(TQuarVixForm& F) { return FindSlicesSection(F.GetTreeHandler()); }
    // Looked up afresh on each call, because clearing or loading a project can put another view
    // and tree in place. A root pointer kept across such a step may no longer be valid.
    TQGS_SliceTreeGroup* Root() const { return Commander->CurrentView->Tree->Root.get(); }

    // Borrowed from the window's module handler and null until StartWindow has run.
    TQuarVixModule_SliceCommander* Commander = nullptr;
};

} // namespace

TEST_F(SliceCommanderWindowTest, TheProgramHasTheSliceCommander)
{
    const std::string Exe = programtest::ProgramExecutable();
    // This test runs the built program rather than the window in this process, so it skips itself
    // when there is no executable to run.
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Out;
    programtest::ListProgramModules(Out);
    // A fatal assertion inside a helper ends only the helper, so the test has to ask whether one
    // failed before it reads Out.
    ASSERT_FALSE(HasFatalFailure());
    // The newline belongs to the search: a longer module name that merely begins with the same
    // letters does not match.
    EXPECT_NE(Out.find("slicecommander\n"), std::string::npos) << Out;
}

TEST_F(SliceCommanderWindowTest, DroppedSliceFilesShowUnderSlicesAndTheirFirstLayerInTheView)
{
    if (!fs::exists(RealCLI("frustrum_ASCII.cli")))
        GTEST_SKIP() << "../shared/data/slices/cli not present";
    fs::copy_file(RealCLI("frustrum_ASCII.cli"), Home + "/a.cli");
    WriteUSF(Home + "/b.usf", 20.0f);
    // The file is really written, so the warning expected below cannot stem from a missing file.
    std::ofstream(Home + "/c.txt") << "not a slice";
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    EXPECT_EQ(Commander->ParentModule->ModuleName, "quarvix");
    TQuarVixTreeEntry_Section_QGS_Slices* S = Section(*F);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->ViewEntry, Commander->CurrentView);

    Drop(*F, {Home + "/a.cli", Home + "/b.usf", Home + "/c.txt"});
    // Three files were dropped but two slices are expected: c.txt is refused without stopping the
    // others, and the order of the drop is kept.
    ASSERT_EQ(Root()->GetSliceCount(), 2);
    EXPECT_EQ(Root()->GetSlice(0)->Name, "a.cli");
    EXPECT_EQ(Root()->GetSlice(1)->Name, "b.usf");
    ASSERT_EQ(S->GetChildCount(), 2);
    // The row must point to the very slice object of the tree, not to an equal one. The count
    // asserted before keeps GetChild(0) valid.
    EXPECT_EQ(static_cast<TQuarVixTreeEntry_QGS_SliceFile*>(S->GetChild(0))->Slice, Root()->GetSlice(0));
    EXPECT_TRUE(HasWarning("no module imports the file " + Home + "/c.txt"));
    auto* Project = dynamic_cast<TQuarVixModule_quarVix*>(Commander->ParentModule);
    ASSERT_NE(Project, nullptr);
    // The suggestion comes from the first slice file: a.cli without its extension, plus the
    // project's own.
    EXPECT_EQ(Project->GetSuggestedProjectName(), "a.kestproject");

    // Shown: the slice commander draws its view, at the first layer, zoomed
    // to everything.
    F->GetModuleHandler()->ActivateModule("slicecommander");
    QApplication::processEvents();
    EXPECT_EQ(Commander->CurrentLayerIndex, 0);
    // The layer index and the view's height are two records of the same position and have to
    // agree: index 0 goes with the first z in the layer map.
    EXPECT_FLOAT_EQ(Commander->CurrentView->CurrentZ, Commander->CurrentView->Tree->LayerMap.GetZ(0));
    EXPECT_EQ(GlobalSettings()->SliceViewZoomState, 2);
    TOutbox All = Root()->GetOutbox();
    int32_t X0, Y0, X1, Y1;
    // Both corners of the common box are mapped to pixels to check the fit, which leaves a margin
    // of 10 pixels.
    Commander->WorldToScreen(All.Min.x, All.Min.y, X0, Y0);
    Commander->WorldToScreen(All.Max.x, All.Max.y, X1, Y1);
    EXPECT_NEAR(X0, 10, 1);
    // Fitting keeps the proportions, so just one direction needs to reach its far margin. The
    // box's lowest y belongs near the bottom of the view because screen y runs downwards, hence
    // ViewHeight() - 10.
    EXPECT_TRUE(std::abs(Y0 - (Commander->ViewHeight() - 10)) <= 1 || std::abs(X1 - (Commander->ViewWidth() - 10)) <= 1);
    const QImage I = Shot(*F);
    const uint32_t Back = GlobalSettings()->Colors->GetColor("slice_background");
    // The background is counted with tolerance 0, so this also pins the exact colour from the
    // settings.
    EXPECT_GT(CountNear(I, Back, 0), I.width() * I.height() / 3);
    // The lowest layer of b.usf (z 1) is the first layer; its outline is
    // drawn in the slice's colour.
    const uint32_t Colour = static_cast<uint32_t>(Root()->GetSlice(1)->Display.Color);
    // A tolerance of 24 per channel lets line pixels count that are slightly blended with what
    // lies under them.
    EXPECT_GT(CountNear(I, Colour, 24), 200);
}

TEST_F(SliceCommanderWindowTest, OpeningThroughTheDialogSuggestsTheProjectName)
{
    WriteUSF(Home + "/b.usf", 20.0f);
    // The upper-case extension checks that the file type is recognised regardless of case, and the
    // capital A must survive in the slice's name and the suggested project name.
    WriteUSF(Home + "/A.USF", 10.0f);
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    // Takes the place of the file dialog: it fills in the chosen names, and true stands for a
    // confirmed choice. c.txt is listed although this test does not write it, and it must not add
    // a slice.
    DialogTestHooks().OpenFiles = [&](const std::string&, const std::string&, std::vector<std::string>& Names) {
        Names = {Home + "/A.USF", Home + "/b.usf", Home + "/c.txt"};
        return true;
    };
    GlobalModuleEventHandler()->FireNotifyEvent("slicecommander_menu_openslicefile", nullptr);
    // There is no wait here as in Drop: the slices have to be in the tree when the event call
    // returns.
    ASSERT_EQ(Root()->GetSliceCount(), 2);
    EXPECT_EQ(Root()->GetSlice(0)->Name, "A.USF");
    auto* Project = dynamic_cast<TQuarVixModule_quarVix*>(Commander->ParentModule);
    EXPECT_EQ(Project->GetSuggestedProjectName(), "A.kestproject");
}

TEST_F(SliceCommanderWindowTest, GCodeExtensionsPickTheirReadersAndAReaderErrorKeepsEarlierFiles)
{
    const fs::path G = fs::path(QV_SHARED_DATA_DIR) / "slices" / "gcode" / "mini_cube_a.gcode";
    if (!fs::exists(G))
        GTEST_SKIP() << "../shared/data/slices/gcode not present";
    // The same bytes go under two extensions, so any difference in the outcome comes from the
    // reader that the extension picks.
    fs::copy_file(G, Home + "/part.bfb");
    fs::copy_file(G, Home + "/part.bgc");
    WriteUSF(Home + "/first.usf", 5.0f);
    WriteUSF(Home + "/last.usf", 5.0f);
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    // Text G-code under .bfb reads; the same bytes are no binary G-code.
    Drop(*F, {Home + "/first.usf", Home + "/part.bfb", Home + "/part.bgc", Home + "/last.usf"});
    // Of four files, first.usf and part.bfb remain. The failure at part.bgc ends the import, so
    // last.usf is not reached, while what was read before it stays.
    ASSERT_EQ(Root()->GetSliceCount(), 2);
    EXPECT_EQ(Root()->GetSlice(1)->Name, "part.bfb");
    EXPECT_NE(dynamic_cast<TQGS_GCodeFile*>(Root()->GetSlice(1)->GetSliceFile()), nullptr);
    // The failure is reported once, as a message with some text.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_FALSE(Messages[0].empty());
    // Called directly, the function takes the extension as its own argument, here in upper case,
    // and does not look at the one in the file name.
    auto Direct = TQuarVixModule_SliceCommander::OpenSliceFileByExtension(Home + "/part.bfb", ".BFB", nullptr);
    EXPECT_NE(dynamic_cast<TQGS_GCodeFile*>(Direct.get()), nullptr);
    // Called directly, a reader's error reaches the caller as an exception instead of a message.
    EXPECT_THROW(TQuarVixModule_SliceCommander::OpenSliceFileByExtension(Home + "/part.bgc", ".bgc", nullptr),
                 std::exception);
    // An extension without a reader gives null rather than an exception. The file itself is
    // readable, as the .BFB call showed, so the null is due to the extension alone.
    EXPECT_EQ(TQuarVixModule_SliceCommander::OpenSliceFileByExtension(Home + "/part.bfb", ".ABF", nullptr), nullptr);
    EXPECT_EQ(TQuarVixModule_SliceCommander::OpenSliceFileByExtension(Home + "/part.bfb", ".F&S", nullptr), nullptr);
}

TEST_F(SliceCommanderWindowTest, GridOfARealFileShowsItsLineWeightsAndLabels)
{
    if (!fs::exists(RealCLI("Vignale_sup_2.cli")))
        GTEST_SKIP() << "../shared/data/slices/cli not present";
    fs::copy_file(RealCLI("Vignale_sup_2.cli"), Home + "/v.cli");
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    Drop(*F, {Home + "/v.cli"});
    ASSERT_EQ(Root()->GetSliceCount(), 1);
    F->GetModuleHandler()->ActivateModule("slicecommander");
    // The labels are drawn as text, so without a text renderer the pixel count at the end would
    // fail without telling why.
    ASSERT_NE(GetTextRenderManager(), nullptr);
    // Whole millimetres per line, the view at scale 2 near the origin.
    Commander->CurrentView->Scale = 2.0f;
    Commander->CurrentView->MoveVector = {20.0f, 20.0f, 0.0f};
    // The greys looked for next follow from blending: 255 * (1 - a) + 127.5 * a gives 229.5, 204
    // and 178.5 for the three alphas. The tolerance of 2 covers the rounding.
    const QImage I = Shot(*F);
    // Grey 0.5 at alphas 0.2, 0.4, 0.6 over white.
    for (int Grey : {229, 204, 178})
        EXPECT_GT(CountNear(I, static_cast<uint32_t>(Grey | Grey << 8 | Grey << 16), 2), 100) << Grey;
    // The x label of index 10 (step 10 at scale 2: 100 mm) sits below the
    // axis: its box differs from the same box under index 5, which has no
    // label but the same grid around it.
    int32_t SX, SY, SX5, SY5;
    Commander->WorldToScreen(100.0f, 0.0f, SX, SY);
    Commander->WorldToScreen(50.0f, 0.0f, SX5, SY5);
    // 50 mm at scale 2 are 100 pixels. The distance must be exact, because the two boxes are
    // compared pixel by pixel and a shift of one pixel would make grid lines count as ink.
    ASSERT_EQ(SX - SX5, 100);
    int Ink = 0;
    // The box starts 8 pixels below the axis and 2 pixels right of the vertical grid line, so
    // neither line is part of it. The height is limited to the picture; the x values, around 240
    // to 280, lie well inside the window.
    for (int y = SY + 8; y < SY + 28 && y < I.height(); ++y)
        for (int x = 2; x < 40; ++x)
            if (I.pixel(SX + x, y) != I.pixel(SX5 + x, y))
                ++Ink;
    EXPECT_GT(Ink, 20);
}

// The background and grid come from a picture drawn once per look of the
// view: every change the grid shows draws it anew, a layer step or an
// unchanged frame reuses it, and the frame is always the one drawn without
// the picture, pixel for pixel.
TEST_F(SliceCommanderWindowTest, TheCachedBackgroundFollowsTheViewAndMatchesTheDirectDrawing)
{
    if (!fs::exists(RealCLI("Vignale_sup_2.cli")))
        GTEST_SKIP() << "../shared/data/slices/cli not present";
    fs::copy_file(RealCLI("Vignale_sup_2.cli"), Home + "/v.cli");
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    Drop(*F, {Home + "/v.cli"});
    ASSERT_EQ(Root()->GetSliceCount(), 1);
    F->GetModuleHandler()->ActivateModule("slicecommander");
    ASSERT_NE(GetTextRenderManager(), nullptr);
    // The settings object is global, so the two values this test changes in it are noted here and
    // put back at its end.
    TSettings* Set = GlobalSettings();
    const bool ShowPlatform = Set->ShowPlatform;
    const uint32_t Back = Set->Colors->GetColor("slice_background");
    Set->ShowPlatform = true;
    TQGS_SliceTreeHandlerEntry* V = Commander->CurrentView;
    // A platform whose far edges lie in the view (its near ones lie on the
    // axes).
    V->Tree->PlatformSize.x = 60.0f;
    V->Tree->PlatformSize.y = 50.0f;
    V->Scale = 2.0f;
    // With this scale and offset the platform's far edges lie about (60 + 20) * 2 = 160 pixels
    // from the left and (50 + 20) * 2 = 140 from the bottom, so both are in the picture.
    V->MoveVector = {20.0f, 20.0f, 0.0f};
    // Draws the present state without the stored picture and switches its use on again. It must
    // not raise the render counter or spoil the stored picture, since the checks below go on
    // counting after it.
    auto Direct = [&] {
        Commander->CacheBackground = false;
        const QImage I = Shot(*F);
        Commander->CacheBackground = true;
        return I;
    };

    QImage Last = Shot(*F);
    int32_t Renders = Commander->BackgroundCacheRenders();
    // With a count of 0 the stored picture would not be in use, and every comparison with Direct()
    // would compare two direct drawings.
    ASSERT_GE(Renders, 1) << "the GL screen's context gave no framebuffer object";
    // Not two blank pictures: the grid's three greys are there.
    for (int Grey : {229, 204, 178})
        EXPECT_GT(CountNear(Last, static_cast<uint32_t>(Grey | Grey << 8 | Grey << 16), 2), 100) << Grey;
    EXPECT_EQ(Last, Direct());
    // A second frame of the same state must be identical and leave the counter alone, also after
    // the direct drawing in between.
    EXPECT_EQ(Shot(*F), Last);
    EXPECT_EQ(Commander->BackgroundCacheRenders(), Renders);

    // Pins what the two zoom cases rely on: going from scale 2 to 2.5 changes the step from 10 to
    // 5, and going on to 3 keeps it at 5. If GridStep changes, these lines fail first and show
    // that the cases need new scales.
    ASSERT_EQ(TQuarVixModule_SliceCommander::GridStep(2.0, 1.0), 10.0);
    ASSERT_EQ(TQuarVixModule_SliceCommander::GridStep(2.5, 1.0), 5.0);
    ASSERT_EQ(TQuarVixModule_SliceCommander::GridStep(3.0, 1.0), 5.0);
    const float Top = V->Tree->PlatformSize.z;
    // The case that lifts the layer above the platform uses Top + 1, which needs a platform with a
    // real height.
    ASSERT_GT(Top, 0.0f);
    // One change to the view, and whether the background has to be drawn anew for it.
    struct TCase {
        const char* Name;
        std::function<void()> Change;
        bool Redrawn;
    };
    // The cases build on one another, so their order matters: the zoom within a step starts from
    // the scale the case before it set, and millimetres are a change only because inches came
    // first. That pair also leaves the length unit at millimetres.
    const TCase Cases[] = {
        {"pan", [&] { V->MoveVector = {27.5f, 17.0f, 0.0f}; }, true},
        {"zoom to another grid step", [&] { V->Scale = 2.5f; }, true},
        {"zoom within the grid step", [&] { V->Scale = 3.0f; }, true},
        {"layer step", [&] { Commander->StepLayer(1, true); }, false},
        {"unchanged", [] {}, false},
        {"inches", [] { SetLengthUnit(2); }, true},
        {"millimetres", [] { SetLengthUnit(1); }, true},
        {"layer above the platform", [&] { V->CurrentZ = Top + 1.0f; }, true},
        {"background colour", [&] { Set->Colors->SetColor("slice_background", 0x00E0F0FF); }, true},
        {"window size", [&] {
             // The new size reaches the GL widget through events, so they are processed before the
             // picture is taken.
             F->resize(900, 700);
             QApplication::processEvents();
         }, true},
    };
    for (const TCase& C : Cases) {
        C.Change();
        const QImage Cached = Shot(*F);
        // Exactly one more render for a change that shows, even though a shot may paint several
        // frames: the first draws the picture and later ones reuse it.
        EXPECT_EQ(Commander->BackgroundCacheRenders(), Renders + (C.Redrawn ? 1 : 0)) << C.Name;
        // Read again rather than computed, so a wrong count in one case does not carry over into
        // the next.
        Renders = Commander->BackgroundCacheRenders();
        EXPECT_EQ(Cached, Direct()) << C.Name;
        // A redraw must also be visible, or the case would test nothing. For the others no claim
        // is made, as a layer step may change the slices drawn over the same background.
        if (C.Redrawn) {
            EXPECT_NE(Cached, Last) << C.Name;
        }
        Last = Cached;
    }
    Set->Colors->SetColor("slice_background", Back);
    Set->ShowPlatform = ShowPlatform;
}

TEST_F(SliceCommanderWindowTest, TheEyeIconHidesASliceWithoutSelectingTheRow)
{
    WriteUSF(Home + "/b.usf", 20.0f);
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    Drop(*F, {Home + "/b.usf"});
    TQuarVixTreeEntry_Section_QGS_Slices* S = Section(*F);
    ASSERT_EQ(S->GetChildCount(), 1);
    auto* Row = static_cast<TQuarVixTreeEntry_QGS_SliceFile*>(S->GetChild(0));
    TQuarVixTreeView* View = F->GetTreeView();
    // Puts the focus on the section first, so that a click which wrongly selects the slice's row
    // would show as a change of focus.
    View->setCurrentIndex(View->Model()->IndexOf(S));
    QApplication::processEvents();
    const QRect R = View->visualRect(View->Model()->IndexOf(Row));
    ASSERT_TRUE(R.isValid());
    // 29 pixels from the row's left edge hits the eye icon, and 60, used further down, hits the
    // name. Both offsets depend on how the tree lays out its rows and must follow a change there.
    QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(R.left() + 29, R.center().y()));
    QApplication::processEvents();
    EXPECT_FALSE(Row->Slice->Visible);
    EXPECT_NE(F->GetTreeHandler()->GetFocusedEntry(), Row);
    EXPECT_FALSE(Row->Slice->Selected);
    // A click on the name selects it.
    QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(R.left() + 60, R.center().y()));
    QApplication::processEvents();
    EXPECT_EQ(F->GetTreeHandler()->GetFocusedEntry(), Row);
    EXPECT_TRUE(Row->Slice->Selected);
    // Selecting the row in the module tree also makes its slice the current one in the view.
    EXPECT_EQ(Commander->CurrentView->CurrentID, Row->Slice->ID);
}

TEST_F(SliceCommanderWindowTest, DropsOnGroupsMoveSlicesRefuseOwnSubgroupsAndSendPartsOnce)
{
    WriteUSF(Home + "/b.usf", 20.0f);
    for (const char* N : {"p1", "p2", "p3"})
        WriteCubeSTL(Home + "/" + N + ".stl", 5, 0, 0);
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    Drop(*F, {Home + "/b.usf", Home + "/p1.stl", Home + "/p2.stl", Home + "/p3.stl"});
    TQGM_MeshTree* Parts = GlobalMeshTreeHandler->GetCurrentTree();
    ASSERT_EQ(Parts->GetMeshCount(), 3);
    TQGS_SliceTreeGroup* G = Root()->AddGroup("g");
    TQGS_SliceTreeGroup* Sub = G->AddGroup("sub");
    // The groups were added straight to the slice tree. Rebuilding gives them rows, and the
    // TreeEntry pointers read next depend on it.
    Commander->CurrentView->RebuildTreeEntries();
    auto* GRow = dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(G->TreeEntry);
    auto* SubRow = dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(Sub->TreeEntry);
    ASSERT_NE(GRow, nullptr);
    ASSERT_NE(SubRow, nullptr);
    // Dragged slices and groups are named by their own ID together with the ID of the tree they
    // come from.
    const int32_t TreeID = Commander->CurrentView->GetTreeID();

    TDragDropHandler Own;
    // Group g is dragged here. Neither its subgroup nor g itself may take it, since g would then
    // end up inside itself.
    Own.AddItem(std::make_unique<TDragDropItem_QGS_SliceGroup>(G->ID, TreeID));
    EXPECT_FALSE(SubRow->AcceptsDrop(Own));
    EXPECT_FALSE(GRow->AcceptsDrop(Own));
    TDragDropHandler Other;
    // The other way round is allowed: sub may be dropped on g, although g is already its parent.
    Other.AddItem(std::make_unique<TDragDropItem_QGS_SliceGroup>(Sub->ID, TreeID));
    EXPECT_TRUE(GRow->AcceptsDrop(Other));

    int Sent = 0;
    std::vector<int32_t> Ids;
    int32_t Target = -1;
    // Listens to the event that a drop of parts fires. The lambda holds references to locals of
    // this test, so the event must not fire once the test body has returned.
    GlobalModuleEventHandler()->RegisterEvent(
        std::make_unique<TModuleNotifyEvent>("slicecommander_slicetoslicegroup",
                                             [&](TObject* O) {
                                                 // The event carries a plain TObject, so the type is
                                                 // checked before use. A part that cannot be found is
                                                 // recorded as -1 and would break the comparison of
                                                 // the IDs.
                                                 auto* SO = dynamic_cast<TSliceObject*>(O);
                                                 ASSERT_NE(SO, nullptr);
                                                 ++Sent;
                                                 for (int32_t i = 0; i < SO->GetMeshCount(); ++i)
                                                     Ids.push_back(SO->GetMesh(i) ? SO->GetMesh(i)->Id : -1);
                                                 Target = SO->TargetGroupId;
                                             }),
        "test");
    const int32_t SliceID = Root()->GetSlice(0)->ID;
    TDragDropHandler Mixed;
    std::vector<int32_t> PartIds;
    for (int32_t i = 0; i < 3; ++i) {
        PartIds.push_back(Parts->GetMesh(i)->Id);
        Mixed.AddItem(std::make_unique<TDragDropItem_QGM_Mesh>(PartIds.back(), 0));
    }
    // The slice joins the three parts in one drag, so a single drop has to handle both kinds:
    // parts are sent on for slicing, while the slice is moved.
    Mixed.AddItem(std::make_unique<TDragDropItem_QGS_SliceFile>(SliceID, TreeID));
    ASSERT_TRUE(GRow->AcceptsDrop(Mixed));
    GRow->DropItems(Mixed);
    // One event for the whole drop, with the three parts in the order they were added, not one
    // event a part.
    EXPECT_EQ(Sent, 1);
    EXPECT_EQ(Ids, PartIds);
    EXPECT_EQ(Target, G->ID);
    EXPECT_EQ(Root()->GetSliceCount(), 0);
    ASSERT_EQ(G->GetSliceCount(), 1);
    // The unchanged ID shows that the slice was moved and not copied under a new one.
    EXPECT_EQ(G->GetSlice(0)->ID, SliceID);
    // The row moved with it.
    EXPECT_EQ(G->GetSlice(0)->TreeEntry->GetParent(), G->TreeEntry);
}

TEST_F(SliceCommanderWindowTest, SlicingPartsKeepsToTheChosenRangeAndCancelAddsNothing)
{
    // The cubes cover z 0 to 10 and z 20 to 30, and the second is also shifted in x, so they
    // neither touch nor share a height.
    WriteCubeSTL(Home + "/low.stl", 10, 0, 0);
    WriteCubeSTL(Home + "/high.stl", 10, 20, 20);
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    Drop(*F, {Home + "/low.stl", Home + "/high.stl"});
    TQGM_MeshTree* T = GlobalMeshTreeHandler->GetCurrentTree();
    ASSERT_EQ(T->GetMeshCount(), 2);
    TSliceObject O;
    O.AddMeshID(T->GetMesh(0)->Id);
    O.AddMeshID(T->GetMesh(1)->Id);
    O.TargetGroupId = Root()->ID;

    bool Shown = false;
    // Stands in for running the dialog; its return value is taken as the dialog's result, and 2
    // counts as cancelled here.
    DialogTestHooks().Form = [&](QDialog&) {
        Shown = true;
        return 2;
    };
    GlobalModuleEventHandler()->FireNotifyEvent("slicecommander_slicetoslicegroup", &O);
    // Shows that the dialog was reached, so the empty tree checked next is due to the cancel and
    // not to an event that did nothing.
    EXPECT_TRUE(Shown);
    EXPECT_EQ(Root()->GetSliceCount(), 0);

    DialogTestHooks().Form = [&](QDialog& D) {
        auto* S = dynamic_cast<TQGSSliceForm*>(&D);
        EXPECT_NE(S, nullptr);
        // The lambda returns a value, and gtest's ASSERT macros work only in functions returning
        // void, so the null case is checked and left by hand.
        if (!S)
            return 2;
        // The proposed range spans both parts together: from the bottom of the low cube at 0 to
        // the top of the high one at 30.
        EXPECT_EQ(S->Edit_Start->text().toStdString(), "0.000");
        EXPECT_EQ(S->Edit_Stop->text().toStdString(), "30.000");
        S->Edit_Layersize->setText("1");
        S->Edit_Start->setText("5");
        S->Edit_Stop->setText("25");
        // The form's own start button closes it, and its result is handed back, so the form's
        // reading of the typed values is tested as well.
        S->Button_Start->click();
        return S->result();
    };
    GlobalModuleEventHandler()->FireNotifyEvent("slicecommander_slicetoslicegroup", &O);
    ASSERT_EQ(Root()->GetSliceCount(), 2);
    TQGS_SliceFile* Low = Root()->GetSlice(0)->GetSliceFile();
    TQGS_SliceFile* High = Root()->GetSlice(1)->GetSliceFile();
    // The z checks below read layer 0 and the last layer, so both files need at least one layer.
    ASSERT_GT(Low->GetLayerCount(), 0);
    ASSERT_GT(High->GetLayerCount(), 0);
    // The range 5 to 25 cuts both parts: the low cube keeps 5 to 10 and the high one 20 to 25.
    EXPECT_GE(Low->GetLayerZ(0), 5.0f);
    EXPECT_LE(Low->GetLayerZ(Low->GetLayerCount() - 1), 10.0f);
    EXPECT_GE(High->GetLayerZ(0), 20.0f);
    EXPECT_LE(High->GetLayerZ(High->GetLayerCount() - 1), 25.0f);
    // Five millimetres in 1 mm layers give about five layers, 4 mm from first to last. The
    // tolerance of 1.01 accepts four to six, whichever way the ends of the range are counted.
    EXPECT_NEAR(Low->GetLayerZ(Low->GetLayerCount() - 1) - Low->GetLayerZ(0), 4.0f, 1.01f);
    // The layer size typed in the dialog is kept in the settings.
    EXPECT_FLOAT_EQ(GlobalSettings()->LayerThickness, 1.0f);
}

TEST_F(SliceCommanderWindowTest, AProjectKeepsTheViewsAndSlicesAndClearingLeavesOneDefaultView)
{
    WriteUSF(Home + "/b.usf", 20.0f);
    WriteUSF(Home + "/c.usf", 8.0f);
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    Drop(*F, {Home + "/b.usf", Home + "/c.usf"});
    TQGS_SliceTreeHandlerEntry* V = Commander->CurrentView;
    ASSERT_EQ(Root()->GetSliceCount(), 2);
    ASSERT_EQ(Root()->GetSlice(1)->GetSliceFile()->GetLayerCount(), 2);
    // Both files have layers at z 1 and 2. Equal heights share one entry in the layer map, so it
    // holds 2 and not 4.
    ASSERT_EQ(V->Tree->LayerMap.GetCount(), 2);
    V->Scale = 3.5f;
    V->MoveVector = {12.0f, -4.0f, 0.0f};
    // One step up from z 1 leads to z 2, so the saved height differs from that of the first layer.
    Commander->StepLayer(1, true);
    ASSERT_FLOAT_EQ(V->CurrentZ, 2.0f);
    auto* Project = dynamic_cast<TQuarVixModule_quarVix*>(Commander->ParentModule);
    ASSERT_NE(Project, nullptr);
    const std::string File = Home + "/p.kestproject";
    Project->WriteProject(File);

    // V was taken before this call and is not used after it, because clearing replaces the views.
    // From here on the view is read through Commander again.
    Project->ClearProject();
    ASSERT_EQ(GlobalSliceTreeHandler()->GetCount(), 1);
    EXPECT_EQ(Commander->CurrentView, GlobalSliceTreeHandler()->GetDefaultEntry());
    EXPECT_EQ(Commander->CurrentView->Tree->Root->GetSliceCount(), 0);
    EXPECT_EQ(Commander->CurrentView->Tree->PlatformSize.x, GlobalSettings()->DefaultPlatformSizeX);
    EXPECT_EQ(Commander->CurrentView->Tree->PlatformSize.z, GlobalSettings()->DefaultPlatformSizeZ);
    // The module tree's section has to follow to the new view, or it would go on pointing at the
    // one that was cleared.
    EXPECT_EQ(Section(*F)->ViewEntry, Commander->CurrentView);
    EXPECT_EQ(Section(*F)->GetChildCount(), 0);

    Project->LoadProject(File);
    TQGS_SliceTreeHandlerEntry* L = Commander->CurrentView;
    ASSERT_NE(L, nullptr);
    EXPECT_FLOAT_EQ(L->Scale, 3.5f);
    EXPECT_FLOAT_EQ(L->MoveVector.x, 12.0f);
    EXPECT_FLOAT_EQ(L->MoveVector.y, -4.0f);
    EXPECT_FLOAT_EQ(L->CurrentZ, 2.0f);
    // The index has to fit the restored height: z 2 is the second entry of the layer map.
    EXPECT_EQ(Commander->CurrentLayerIndex, 1);
    ASSERT_EQ(L->Tree->Root->GetSliceCount(), 2);
    EXPECT_EQ(L->Tree->Root->GetSlice(0)->Name, "b.usf");
    // The layers themselves come back with the project, not just the names of the slices.
    EXPECT_EQ(L->Tree->Root->GetSlice(1)->GetSliceFile()->GetLayerCount(), 2);
    EXPECT_EQ(Section(*F)->GetChildCount(), 2);
}

TEST_F(SliceCommanderWindowTest, TheProgramsEventsMergeAndRenameAndTheSettingsDialogHasThePage)
{
    WriteUSF(Home + "/a.usf", 10.0f);
    WriteUSF(Home + "/b.usf", 20.0f);
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    Drop(*F, {Home + "/a.usf", Home + "/b.usf"});
    TQuarVixTreeEntry_Section_QGS_Slices* S = Section(*F);
    ASSERT_EQ(S->GetChildCount(), 2);
    // Merging works on the selected slices, and so both are selected first.
    Root()->SetAllSelected(true);
    // The events the slices section's popup entries fire, as the program
    // registered them.
    TModuleEventHandler* E = GlobalModuleEventHandler();
    ASSERT_TRUE(E->FireNotifyEvent("slicecommander_menu_mergeslices", nullptr));
    QApplication::processEvents();
    ASSERT_EQ(Root()->GetSliceCount(), 1);
    // The name is built from the number of slices merged.
    EXPECT_EQ(Root()->GetSlice(0)->Name, "Group of 2 slices");
    EXPECT_EQ(S->GetChildCount(), 1);
    // Renaming acts on the current slice, and the merged one has to be made current first.
    Commander->CurrentView->SetCurrentID(Root()->GetSlice(0)->ID);
    // Answers the question for a name: the text goes into Value, and true confirms it. The hook is
    // taken away right after the event, so it answers no later question.
    DialogTestHooks().Input = [](const std::string&, const std::string&, std::string& Value) {
        Value = "car";
        return true;
    };
    EXPECT_TRUE(E->FireNotifyEvent("slicecommander_menu_rename", nullptr));
    DialogTestHooks().Input = nullptr;
    EXPECT_EQ(Root()->GetSlice(0)->Name, "car");

    // The factories the program registered bring the page.
    TGUISettingHandler Settings;
    // The pages are collected in a handler of the test's own, from every registered factory, and
    // then searched by caption.
    for (int32_t I = 0; I < TModuleFactoryRegistrator::GetCount(); ++I)
        TModuleFactoryRegistrator::GetFactoryClass(I)->AddSettingsPages(&Settings);
    bool HasPage = false;
    // Once found, HasPage stays true whatever modules come later in the list.
    for (int32_t I = 0; I < Settings.ModuleCount(); ++I)
        HasPage = HasPage || Settings.GetModule(I)->GetCaption() == "SliceCommander";
    EXPECT_TRUE(HasPage);
}

TEST_F(SliceCommanderWindowTest, ARightClickInTheViewOpensThePopupWhoseMergeCombinesTheSelection)
{
    WriteUSF(Home + "/a.usf", 10.0f);
    WriteUSF(Home + "/b.usf", 20.0f);
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    Drop(*F, {Home + "/a.usf", Home + "/b.usf"});
    ASSERT_EQ(Root()->GetSliceCount(), 2);

    // "Slices" stands right after "Project" in the window's menu bar.
    TModuleMenuTree& Menu = F->GetModuleHandler()->MainMenu;
    // The caption is read from the menu tree instead of being written out, so the position check
    // does not depend on its wording. The & that Qt uses to mark a shortcut letter is removed
    // before comparing.
    const QString Project = QString::fromStdString(Menu.FindEntry("project")->GetDisplayCaption());
    const QList<QAction*> Bar = F->menuBar()->actions();
    int ProjectAt = -1, SlicesAt = -1;
    for (int i = 0; i < Bar.size(); ++i) {
        if (Bar[i]->text().remove('&') == Project)
            ProjectAt = i;
        if (Bar[i]->text().remove('&') == "Slices")
            SlicesAt = i;
    }
    // Needed before the comparison: with Project missing at -1, a Slices menu in first place at 0
    // would pass as its neighbour.
    ASSERT_GE(ProjectAt, 0);
    EXPECT_EQ(SlicesAt, ProjectAt + 1);

    F->GetModuleHandler()->ActivateModule("slicecommander");
    QApplication::processEvents();
    Root()->SetAllSelected(true);
    // No slice is current, so the merge can rest on the selection alone.
    Commander->CurrentView->SetCurrentID(0);
    QWidget* View = F->GetScreen();
    // The popup must not block: the test goes on after the click and looks for the open menu
    // itself.
    QTest::mouseClick(View, Qt::RightButton, Qt::NoModifier, QPoint(200, 150));
    QApplication::processEvents();
    QMenu* Popup = nullptr;
    // The popup is a window of its own in Qt, so it is found among the top-level widgets as the
    // visible menu.
    for (QWidget* W : QApplication::topLevelWidgets())
        if (auto* M = qobject_cast<QMenu*>(W); M && M->isVisible())
            Popup = M;
    ASSERT_NE(Popup, nullptr);
    QAction* Merge = nullptr;
    for (QAction* A : Popup->actions())
        if (A->text().remove('&') == "Merge slices")
            Merge = A;
    ASSERT_NE(Merge, nullptr);
    Merge->trigger();
    // Triggering the action in code does not close the menu as a mouse click would, so it is
    // closed by hand.
    Popup->close();
    QApplication::processEvents();
    ASSERT_EQ(Root()->GetSliceCount(), 1);
    EXPECT_EQ(Root()->GetSlice(0)->Name, "Group of 2 slices");
    EXPECT_EQ(Section(*F)->GetChildCount(), 1);
}

TEST_F(SliceCommanderWindowTest, DeleteInTheModuleTreeRemovesTheSelectionButNotInTheNameEdit)
{
    WriteUSF(Home + "/a.usf", 10.0f);
    WriteUSF(Home + "/b.usf", 20.0f);
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    Drop(*F, {Home + "/a.usf", Home + "/b.usf"});
    F->GetModuleHandler()->ActivateModule("slicecommander");
    F->show();
    // Qt reports a focus widget only for the active window, and the focus checks below depend on
    // that.
    F->activateWindow();
    QApplication::processEvents();
    TQuarVixTreeEntry_Section_QGS_Slices* S = Section(*F);
    ASSERT_EQ(S->GetChildCount(), 2);
    TQuarVixTreeView* View = F->GetTreeView();
    View->setCurrentIndex(View->Model()->IndexOf(S->GetChild(0)));
    QApplication::processEvents();
    ASSERT_EQ(S->CountSelectedNodes(), 1);

    // Typed into the frame's name edit, Delete stays with the edit.
    ASSERT_NE(Commander->Frame, nullptr);
    Commander->Frame->Edit_Name->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Commander->Frame->Edit_Name);
    int32_t Key = 46;
    // The key goes straight to the module's handler. A handler that takes a key changes the
    // variable, so an unchanged 46 means it was left to the edit.
    Commander->KeyDown(Key, TShiftState());
    EXPECT_EQ(Key, 46);
    EXPECT_EQ(Root()->GetSliceCount(), 2);
    EXPECT_TRUE(Messages.empty());

    // In the module tree it removes the selected row after the question.
    View->setFocus();
    QApplication::processEvents();
    QTest::keyClick(View, Qt::Key_Delete);
    QApplication::processEvents();
    // The question is recorded in Messages, and the removal goes ahead after it.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages.back(), "Do you really want to remove the 1 selected elements?");
    ASSERT_EQ(Root()->GetSliceCount(), 1);
    // The first row was the selected one, so a.usf is gone and b.usf remains.
    EXPECT_EQ(Root()->GetSlice(0)->Name, "b.usf");
    EXPECT_EQ(S->GetChildCount(), 1);
}

namespace {

// A mouse event as the window system hands it to the GL control.
void SendMouse(QWidget* W, QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Held,
               Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    // Button is the one that changed and Held are those down after the event. A move therefore
    // passes NoButton with the left button held during a drag, and a release passes the left
    // button with none held.
    QMouseEvent E(Type, QPointF(At), W->mapToGlobal(QPointF(At)), Button, Held, Modifiers);
    QApplication::sendEvent(W, &E);
    QApplication::processEvents();
}

// Delta is in Qt's eighths of a degree, so 120 is one notch of a common wheel. Horizontal puts it
// into the x part of the angle and leaves y at 0.
void SendWheel(QWidget* W, QPoint At, int Delta, Qt::KeyboardModifiers Modifiers = Qt::NoModifier,
               bool Horizontal = false)
{
    QWheelEvent E(QPointF(At), W->mapToGlobal(QPointF(At)), QPoint(), Horizontal ? QPoint(Delta, 0) : QPoint(0, Delta),
                  Qt::NoButton, Modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(W, &E);
    QApplication::processEvents();
}

} // namespace

TEST_F(SliceCommanderWindowTest, ALeftDragInTheViewSelectsByRectangleMovesTheSelectionAndTheWheelZooms)
{
    WriteUSF(Home + "/a.usf", 10.0f);
    WriteUSF(Home + "/b.usf", 20.0f);
    auto F = StartWindow();
    ASSERT_NE(Commander, nullptr);
    Drop(*F, {Home + "/a.usf", Home + "/b.usf"});
    ASSERT_EQ(Root()->GetSliceCount(), 2);
    F->GetModuleHandler()->ActivateModule("slicecommander");
    F->show();
    QApplication::processEvents();
    // 10 pixels per millimetre, the slice-plane origin 10 mm in from the
    // bottom left corner.
    Commander->CurrentView->Scale = 10.0f;
    // A point x mm along the plane lies (x + 10) * 10 pixels from the left: -3 gives 70 and 12
    // gives 220.
    Commander->CurrentView->MoveVector = TVector3f{10.0f, 10.0f, 0.0f};
    Shot(*F);
    TQGS_SliceTreeSlice* A = Root()->GetSlice(0);
    TQGS_SliceTreeSlice* B = Root()->GetSlice(1);
    Root()->SetAllSelected(false);
    Commander->CurrentView->SetCurrentID(0);
    QWidget* View = F->GetScreen();
    // Maps with the scale and offset in force at the moment of the call, so the same millimetres
    // give other pixels after a zoom.
    auto At = [&](float X, float Y) {
        int32_t SX, SY;
        Commander->WorldToScreen(X, Y, SX, SY);
        return QPoint(SX, SY);
    };

    // A rectangle from below left of both squares around the small one:
    // the rubber band shows while the button is down, then only a is
    // selected, current, and marked in the module tree.
    SendMouse(View, QEvent::MouseMove, At(-3, -3), Qt::NoButton, Qt::NoButton);
    SendMouse(View, QEvent::MouseButtonPress, At(-3, -3), Qt::LeftButton, Qt::LeftButton);
    // The corner at 12 encloses a, which ends at 10, but cuts through b, which ends at 20. A slice
    // that is merely touched must not be selected.
    SendMouse(View, QEvent::MouseMove, At(12, 12), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(Commander->SelectionRect.IsActive());
    const QImage Band = Shot(*F);
    const QPoint C0 = At(-3, -3), C1 = At(12, 12);
    // Counts dark pixels along the band's upper edge, leaving out 5 at each corner. A quarter of
    // the width is enough, so a line with gaps passes too: with 150 pixels between the corners,
    // more than 37.
    int Dark = 0;
    for (int x = C0.x() + 5; x < C1.x() - 5; ++x)
        Dark += qGray(Band.pixel(x, C1.y())) < 80 ? 1 : 0;
    EXPECT_GT(Dark, (C1.x() - C0.x()) / 4) << "the rubber band's top edge";
    SendMouse(View, QEvent::MouseButtonRelease, At(12, 12), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(Commander->SelectionRect.IsActive());
    EXPECT_TRUE(A->Selected);
    EXPECT_FALSE(B->Selected);
    EXPECT_EQ(Commander->GetCurrentSlice(), A);
    TQuarVixTreeEntry_Section_QGS_Slices* S = Section(*F);
    ASSERT_EQ(S->GetChildCount(), 2);
    EXPECT_TRUE(static_cast<TQuarVixTreeEntry_QGS_SliceFile*>(S->GetChild(0))->NodeSelected);
    EXPECT_FALSE(static_cast<TQuarVixTreeEntry_QGS_SliceFile*>(S->GetChild(1))->NodeSelected);
    TQuarVixTreeView* Tree = F->GetTreeView();
    EXPECT_EQ(Tree->currentIndex(), Tree->Model()->IndexOf(S->GetChild(0)));
    EXPECT_EQ(F->GetTreeHandler()->GetFocusedEntry(), S->GetChild(0));

    // Over the centre handle the program's move cursor shows; a drag moves
    // a by the mouse's way in slice-plane millimetres and leaves b.
    // The edge handles show the sizing cursors.
    SendMouse(View, QEvent::MouseMove, At(10, 5), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(View->cursor().shape(), Qt::SizeHorCursor);
    SendMouse(View, QEvent::MouseMove, At(5, 10), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(View->cursor().shape(), Qt::SizeVerCursor);
    // The target lies outside both squares, because b ends at x 20, so nothing of the slices is
    // drawn there to confuse the colour check.
    const QPoint From = At(5, 5), To = At(25, 8);
    SendMouse(View, QEvent::MouseMove, From, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Commander->CurrentCursor, 6);
    EXPECT_EQ(View->cursor().shape(), Qt::BitmapCursor);
    // The frame's green centre handle goes with the mouse while the button
    // is down, before the slice itself has moved.
    auto Handle = [](const QImage& I, QPoint P) {
        const QRgb C = I.pixel(P);
        return qGreen(C) > qRed(C) + 40 && qGreen(C) > qBlue(C) + 20;
    };
    // Taken before the drag starts, to show that the spot is not green already.
    EXPECT_FALSE(Handle(Shot(*F), To));
    SendMouse(View, QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton);
    SendMouse(View, QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(Handle(Shot(*F), To));
    // While the button is down only the handle moves; the slice's own box changes on release.
    EXPECT_NEAR(A->GetOutbox().Min.x, 0, 1e-3);
    SendMouse(View, QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(Handle(Shot(*F), To));
    TVector3f P0, P1;
    // The expected distance is computed back from the pixels used. At 10 pixels a millimetre,
    // rounding to whole pixels can cost up to 0.1 mm, far above the 1e-3 allowed, so 20 and 3 are
    // only checked roughly.
    Commander->ScreenToWorld(From.x(), From.y(), P0);
    Commander->ScreenToWorld(To.x(), To.y(), P1);
    const float DX = P1.x - P0.x, DY = P1.y - P0.y;
    EXPECT_NEAR(DX, 20.0f, 1.0f);
    EXPECT_NEAR(DY, 3.0f, 1.0f);
    const TOutbox BoxA = A->GetOutbox(), BoxB = B->GetOutbox();
    EXPECT_NEAR(BoxA.Min.x, DX, 1e-3);
    EXPECT_NEAR(BoxA.Min.y, DY, 1e-3);
    EXPECT_NEAR(BoxA.Max.x, 10 + DX, 1e-3);
    EXPECT_NEAR(BoxA.Max.y, 10 + DY, 1e-3);
    EXPECT_NEAR(BoxB.Min.x, 0, 1e-3);
    EXPECT_NEAR(BoxB.Max.x, 20, 1e-3);
    // After the release the transformation is over and the mode is back at 0.
    EXPECT_EQ(Commander->GetManualTransformMode(), 0);

    // The wheel zooms about the view's centre; Shift three times as fast.
    const float Scale = Commander->CurrentView->Scale;
    SendWheel(View, At(5, 5), 120);
    // One notch multiplies the scale by 1.04. Shift triples the 4 percent, so a notch back
    // multiplies by 1 - 0.12 = 0.88: from 10 to 10.4 and then to 9.152.
    EXPECT_NEAR(Commander->CurrentView->Scale, Scale * 1.04f, Scale * 1e-5f);
    SendWheel(View, At(5, 5), -120, Qt::ShiftModifier);
    EXPECT_NEAR(Commander->CurrentView->Scale, Scale * 1.04f * 0.88f, Scale * 1e-5f);
    // With Alt it steps to the next layer, also as the horizontal wheel the
    // X11 platform makes of it, and leaves the zoom.
    ASSERT_EQ(Commander->CurrentLayerIndex, 0);
    SendWheel(View, At(5, 5), 120, Qt::AltModifier, true);
    EXPECT_EQ(Commander->CurrentLayerIndex, 1);
    SendWheel(View, At(5, 5), -120, Qt::AltModifier);
    EXPECT_EQ(Commander->CurrentLayerIndex, 0);
    EXPECT_NEAR(Commander->CurrentView->Scale, Scale * 1.04f * 0.88f, Scale * 1e-5f);

    // A rectangle around both selects both, and the module tree shows both
    // rows selected: the current row's focus does not narrow it.
    Commander->CurrentView->Scale = 10.0f;
    // The wheel has changed the scale, so it is reset here to have the next rectangle lie wholly
    // in the view. After its move a reaches to about x 30 and y 13, which the corner at (35, 25)
    // still encloses.
    Commander->CurrentView->MoveVector = TVector3f{10.0f, 10.0f, 0.0f};
    SendMouse(View, QEvent::MouseMove, At(-3, -3), Qt::NoButton, Qt::NoButton);
    SendMouse(View, QEvent::MouseButtonPress, At(-3, -3), Qt::LeftButton, Qt::LeftButton);
    SendMouse(View, QEvent::MouseMove, At(35, 25), Qt::NoButton, Qt::LeftButton);
    SendMouse(View, QEvent::MouseButtonRelease, At(35, 25), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(A->Selected && B->Selected);
    // With both selected, the first slice is the current one.
    EXPECT_EQ(Commander->GetCurrentSlice(), A);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(static_cast<TQuarVixTreeEntry_QGS_SliceFile*>(S->GetChild(i))->NodeSelected) << i;
    // None of these mouse actions may have brought up a message.
    EXPECT_TRUE(Messages.empty());
}
