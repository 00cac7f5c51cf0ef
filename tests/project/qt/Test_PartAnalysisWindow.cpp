// The part analysis in the program's window, reached as a person reaches
// it: the Extras menu and the part popup make an analysis of the part, the
// side frame lists its rows and the 3D view shows the analysed part through
// the enhanced or the fallback engine (Xvfb, Mesa).

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"
#include "mesh/repair/analysis/Unit_PartAnalysis_GUIHandler.h"
#include "mesh/repair/analysis/qt/Unit_PartAnalysisFrame.h"
#include "mesh/repair/analysis/qt/Unit_QuarVixModule_PartAnalysis.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "project/qt/Unit_ProgramModules.h"
#include "render/Unit_OGLrenderEngine.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/modules/system/qt/QuarVixFormTestBase.h"
#include "tests/project/qt/ProgramListModules.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

// Each window test loads a 20-unit cube into a program window, triggers the "Standard analysis"
// action and then checks up to three things: the analyzer's numbers, the side frame's rows and
// pixels read back from the 3D view. StartWithCube comes first, because it writes the file and
// waits for the import that the later steps rely on. The module, its analysis option and its GUI
// handler are then reached as raw pointers through the returned window, which has to stay alive
// while they are used. The last test needs no window and reads the module list of the built
// executable.
extern char** environ;

namespace {

// Writes a binary STL: 80 header bytes, a 4-byte count and 12 records of 50 bytes, 684 bytes in
// total.
void WriteBoxSTL(const std::string& FileName, float Size)
{
    // Corners of a unit cube, scaled by Size on writing. The index triples below run
    // counter-clockwise seen from outside; reversing one would turn that triangle inwards.
    const float C[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int T[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream F(FileName, std::ios::binary);
    char Header[80] = "box";
    F.write(Header, 80);
    const uint32_t N = 12;
    F.write(reinterpret_cast<const char*>(&N), 4);
    for (const auto& Tri : T) {
        // The normal is left at zero, so only the order of the corners tells which side is
        // outside.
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

// Compares the whole text without its '&' shortcut marks. QAction::text() returns a copy, so the
// menu keeps its marks. The result is null when no action matches, which the callers have to
// check.
QAction* ActionByText(const QList<QAction*>& Actions, const QString& Text)
{
    for (QAction* A : Actions)
        if (A->text().remove('&') == Text)
            return A;
    return nullptr;
}

// Looks at every second pixel in both directions, so a count of 100 stands for roughly 400 changed
// pixels. If the sizes differ, only the common area is compared.
int Differing(const QImage& A, const QImage& B)
{
    int N = 0;
    for (int y = 0; y < A.height() && y < B.height(); y += 2)
        for (int x = 0; x < A.width() && x < B.width(); x += 2) {
            const QRgb P = A.pixel(x, y), Q = B.pixel(x, y);
            // The three channel differences are summed: a shift of 10 in each gives 30 and is
            // still ignored as noise, 11 in each gives 33 and counts.
            if (std::abs(qRed(P) - qRed(Q)) + std::abs(qGreen(P) - qGreen(Q)) + std::abs(qBlue(P) - qBlue(Q)) > 30)
                ++N;
        }
    return N;
}

int ColourDistance(QRgb P, QRgb Q)
{
    return std::abs(qRed(P) - qRed(Q)) + std::abs(qGreen(P) - qGreen(Q)) + std::abs(qBlue(P) - qBlue(Q));
}

class PartAnalysisWindowTest : public TProgramWindowTestBase {
protected:
    PartAnalysisWindowTest() : TProgramWindowTestBase(mrOK) {}
    // The caller owns the window. A mesh in the tree does not yet end the import, so the default
    // module's event queue has to run empty as well before a test may go on.
    std::unique_ptr<TQuarVixForm> StartWithCube()
    {
        const std::string Cube = Home + "/cube.stl";
        WriteBoxSTL(Cube, 20);
        TQuarVixFormOptions O;
        O.FileNames = {Cube};
        auto F = Start(O);
        // A fixed size keeps the pixel counts and sample positions of the tests comparable.
        F->resize(1000, 800);
        ProcessEventsUntil([&] { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == 1; });
        // The import's last steps run when the window is idle.
        TModuleEventHandler* E = F->GetModuleHandler()->FindModuleByName("default")->GetEventHandler();
        ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });
        QApplication::processEvents();
        return F;
    }
    static QImage Shot(TQuarVixForm& F)
    {
        return F.GetScreen()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    // Null if no module has this name or if it is of another class; the tests assert on it before
    // use.
    static TQuarVixModule_PartAnalysis* AnalysisModule(TQuarVixForm& F)
    {
        return dynamic_cast<TQuarVixModule_PartAnalysis*>(F.GetModuleHandler()->FindModuleByName("partanalysis"));
    }
    // Extras > New analysis > Standard analysis, as the menu bar shows it.
    static void CreateFromMenu(TQuarVixForm& F)
    {
        // A failed ASSERT leaves only this helper, not the calling test, so a test still has to
        // check that an analysis exists afterwards.
        QAction* Extras = ActionByText(F.menuBar()->actions(), "Extras");
        ASSERT_NE(Extras, nullptr);
        ASSERT_NE(Extras->menu(), nullptr);
        QAction* New = ActionByText(Extras->menu()->actions(), "New analysis");
        ASSERT_NE(New, nullptr);
        ASSERT_NE(New->menu(), nullptr);
        QAction* Standard = ActionByText(New->menu()->actions(), "Standard analysis");
        ASSERT_NE(Standard, nullptr);
        // Triggering the action directly runs its handler without opening the menus on screen.
        Standard->trigger();
        QApplication::processEvents();
    }
    // Joins the three status panels with '|', so a search finds a message whichever panel shows
    // it. Absent panels are skipped.
    std::string StatusTexts(TQuarVixForm& F) const
    {
        std::string S;
        for (int32_t i = 0; i < 3; ++i)
            if (QLabel* L = F.GetStatusPanel(i))
                S += L->text().toStdString() + "|";
        return S;
    }

};

} // namespace

TEST_F(PartAnalysisWindowTest, TheExtrasMenuAnalysesThePartAndTheFrameListsItsRowsBesideItsView)
{
    auto F = StartWithCube();
    TQuarVixModule_PartAnalysis* A = AnalysisModule(*F);
    ASSERT_NE(A, nullptr);
    // Taken before the analysis exists, as the reference for the comparison with the analysis view
    // further down.
    const QImage Before = Shot(*F);
    CreateFromMenu(*F);
    ASSERT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_EQ(F->GetModuleHandler()->GetCurrentModule(), A);
    TModuleOption_PartAnalysis* O = A->GetCurrentAnalysisOption();
    ASSERT_NE(O, nullptr);
    ASSERT_EQ(O->GetAnalyzer().Count(), 1);
    // The expected values follow from the file: 12 triangles, and 20 * 20 * 20 = 8000 for the
    // volume, with a small allowance for float rounding.
    EXPECT_EQ(O->GetAnalyzer().GetAnalysis(0)->GetResult("facecount"), 12);
    EXPECT_NEAR(O->GetAnalyzer().GetAnalysis(0)->GetResult("volume"), 8000.0f, 0.1f);

    // The side frame is the visible one and lists the six rows.
    auto* Frame = F->findChild<TPartAnalysisFrame*>();
    ASSERT_NE(Frame, nullptr);
    // The frame becomes visible through events, so the test waits instead of asking once.
    EXPECT_TRUE(ProcessEventsUntil([&] { return Frame->isVisible(); }));
    EXPECT_EQ(Frame->GetRowCount(), 6);
    EXPECT_EQ(Frame->GetList()->model()->rowCount(), 6);
    // The checks row says "Yes" in green twice.
    Frame->GetList()->scrollTo(Frame->GetList()->model()->index(4, 0));
    QApplication::processEvents();
    const QImage List = Frame->GetList()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int Green = 0;
    for (int y = 0; y < List.height(); ++y)
        for (int x = List.width() / 2; x < List.width(); ++x) {
            const QRgb C = List.pixel(x, y);
            // Accepts dark green such as (0, 128, 0). White fails on its red and blue, black on
            // its green. Only the right half of the list is scanned.
            if (qGreen(C) > 90 && qRed(C) < 70 && qBlue(C) < 70)
                ++Green;
        }
    EXPECT_GT(Green, 10);

    // The view now shows the analysed part with the enhanced engine.
    TPartAnalysis_GUIHandler* H = A->GetCurrentGUIHandler();
    ASSERT_NE(H, nullptr);
    ASSERT_NE(H->GetEngine(), nullptr);
    // Engine classes are compared by the address of their static EngineClass object, so this
    // checks identity and not a name.
    EXPECT_EQ(H->GetEngine()->GetEngineClass(), &TOGLrenderEngineEnhanced::EngineClass);
    F->GetScreen()->update();
    QApplication::processEvents();
    const QImage After = Shot(*F);
    EXPECT_GT(Differing(Before, After), 100);
    const QRgb Centre = After.pixel(After.width() / 2, After.height() / 2);
    const QRgb Corner = After.pixel(5, 5);
    // The corner pixel serves as the background sample; the middle must differ from it by more
    // than 30, otherwise only background was drawn.
    EXPECT_GT(ColourDistance(Centre, Corner), 30) << "the part shows in the middle of the analysis view";

    // P held shows the platform under the part; released, it goes again.
    QWidget* S = F->GetScreen();
    S->setFocus();
    int32_t Key = 'P';
    // The key goes straight to the module, past Qt's event delivery. The display mode changes at
    // once, but the picture only with the next repaint.
    EXPECT_TRUE(A->KeyDown(Key, TShiftState()));
    EXPECT_NE(H->GetPlatform()->GetDisplayMode(), cOGLDisplayHide);
    S->update();
    QApplication::processEvents();
    EXPECT_GT(Differing(After, Shot(*F)), 20) << "the platform draws";
    EXPECT_TRUE(A->KeyUp(Key, TShiftState()));
    EXPECT_EQ(H->GetPlatform()->GetDisplayMode(), cOGLDisplayHide);
}

TEST_F(PartAnalysisWindowTest, ThePartPopupMakesASecondAnalysisWithTheFallbackEngine)
{
    auto F = StartWithCube();
    // Has to be set before the action is triggered, because the engine is expected to follow the
    // setting in force when the analysis is made.
    GlobalConfigHandler()->SetBoolSetting("default", "useenhancedengine", false, true);
    TQuarVixModule_PartAnalysis* A = AnalysisModule(*F);
    ASSERT_NE(A, nullptr);
    TQuarVixModule_Default* D = dynamic_cast<TQuarVixModule_Default*>(A->ParentModule);
    ASSERT_NE(D, nullptr);
    D->SetCurrentPart(GlobalMeshTreeHandler->GetCurrentTree()->GetMesh(0)->GetId());
    // The part popup as the default module opens it over the part.
    D->MapClientToScreen("bauteil", 10, 10);
    QMenu* Popup = F->GetModulePopup();
    ASSERT_NE(Popup, nullptr);
    QAction* New = ActionByText(Popup->actions(), "New analysis");
    ASSERT_NE(New, nullptr);
    ASSERT_NE(New->menu(), nullptr);
    QAction* Standard = ActionByText(New->menu()->actions(), "Standard analysis");
    ASSERT_NE(Standard, nullptr);
    // An open popup holds Qt's mouse and keyboard input, so it is closed before the action runs.
    Popup->close();
    Standard->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(Messages.empty()) << Messages.front();
    TPartAnalysis_GUIHandler* H = A->GetCurrentGUIHandler();
    ASSERT_NE(H, nullptr);
    ASSERT_NE(H->GetEngine(), nullptr);
    EXPECT_EQ(H->GetEngine()->GetEngineClass(), &TOGLrenderEngineFallback::EngineClass);
    // A cast across to the background interface; it gives null if the engine does not implement
    // it.
    auto* Bg = dynamic_cast<IOGLrenderEngineBackground*>(H->GetEngine());
    ASSERT_NE(Bg, nullptr);
    EXPECT_EQ(Bg->GetBackgroundEngine(), &TOGLrenderEngineBackgroundGradientFallback::EngineClass);
    F->GetScreen()->update();
    QApplication::processEvents();
    const QImage Img = Shot(*F);
    EXPECT_GT(ColourDistance(Img.pixel(Img.width() / 2, Img.height() / 2), Img.pixel(5, 5)), 30);
    // The gradient: the bottom is darker than the top.
    const QRgb Top = Img.pixel(5, 5), Bottom = Img.pixel(5, Img.height() - 5);
    EXPECT_GT(qRed(Top) + qGreen(Top) + qBlue(Top), qRed(Bottom) + qGreen(Bottom) + qBlue(Bottom));
    GlobalConfigHandler()->SetBoolSetting("default", "useenhancedengine", true, true);
}

TEST_F(PartAnalysisWindowTest, AFailingEngineIsReportedAndNothingIsDrawnAfterIt)
{
    auto F = StartWithCube();
    TQuarVixModule_PartAnalysis* A = AnalysisModule(*F);
    ASSERT_NE(A, nullptr);
    CreateFromMenu(*F);
    TPartAnalysis_GUIHandler* H = A->GetCurrentGUIHandler();
    ASSERT_NE(H, nullptr);
    ASSERT_NE(H->GetEngine(), nullptr);
    // The engine loses its screen: drawing raises inside it.
    H->GetEngine()->SetScreen(nullptr);
    F->GetScreen()->update();
    QApplication::processEvents();
    // The error is caught during painting and arrives as status text, so the test keeps processing
    // events until the text turns up.
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return StatusTexts(*F).find("Render panic: Invalid render engine.") != std::string::npos; }))
        << StatusTexts(*F);
    // After the failure the handler holds no engine any more, so the next repaint has nothing to
    // raise the error again.
    EXPECT_EQ(H->GetEngine(), nullptr);
    F->GetScreen()->update();
    QApplication::processEvents();
    const QImage Img = Shot(*F);
    // The same limit of 30 as in the tests above, the other way round: the middle may not stand
    // out from the corner.
    EXPECT_LE(ColourDistance(Img.pixel(Img.width() / 2, Img.height() / 2), Img.pixel(5, 5)), 30)
        << "nothing but the cleared background";
}

TEST(PartAnalysisProgram, TheBuiltProgramListsThePartAnalysisModule)
{
    const std::string Exe = programtest::ProgramExecutable();
    // A missing executable skips the test instead of failing it, so the suite also runs where only
    // the tests were built.
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Out;
    programtest::ListProgramModules(Out);
    // A fatal failure inside the helper does not end this test by itself; without this check the
    // search would run on incomplete output.
    ASSERT_FALSE(HasFatalFailure());
    // The newline belongs to the search, so a longer module name that merely begins with
    // "partanalysis" does not match.
    EXPECT_NE(Out.find("partanalysis\n"), std::string::npos) << Out;
}
