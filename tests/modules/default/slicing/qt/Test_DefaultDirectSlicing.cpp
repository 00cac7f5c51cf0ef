// The direct slicing of a part: the layer size offered, the file name
// proposed, a 20 mm cube written as CLI through the slice export dialog and
// read back by the CLI reader, and the export thread under its progress
// dialog, also cancelled.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "foundation/math/Unit_PathHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/default/Unit_DefaultSlicing.h"
#include "modules/default/slicing/qt/Unit_DefaultDirectSlicing.h"
#include "slice/formats/qt/Unit_SliceExportGUI.h"
#include "slice/formats/qt/form_NewSliceExport.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"
#include "tests/foundation/containers/qt/QtTestApp.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/mesh/model/MeshTreeTestUtil.h"

namespace {

// Runs the direct slicing of one part while a dialog hook plays the user. The hook is called for
// each form in turn, first the export dialog and then the progress dialog of the export thread,
// and tells them apart by type. The results are read from the written file, the stored settings
// and the values the hook collected. Settings, paths, hooks and trees are process-wide, so SetUp
// brings them to a known state before each test.
class DefaultDirectSlicing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before any widget is created.
        TestApplication();
        ASSERT_TRUE(Dir.Valid());
        GlobalMeshTreeHandler->Clear();
        C = GlobalConfigHandler();
        C->RegisterSettingDefault("slicing", "directslicedefaultlayersize", "0.1");
        C->RegisterSettingDefault("slicing", "directslicedefaultformat", "0");
        // Registering a default does not replace a value stored by an earlier test, so the layer
        // size is also set outright.
        C->SetStringSetting("slicing", "directslicedefaultlayersize", "0.1", false);
        GlobalSettings()->Paths->SetPath("slicecommander_openslice", Dir.File(""));
        DialogTestHooks() = {};
    }
    void TearDown() override
    {
        // The hooks hold lambdas that refer to local variables of the test; left installed, they
        // would point to variables that are gone.
        DialogTestHooks() = {};
        GlobalMeshTreeHandler->Clear();
    }
    TQGM_MeshTree& Scene() { return *GlobalMeshTreeHandler->GetCurrentTree(); }
    TQGM_MeshTreeMesh* AddCube(const std::string& Name)
    {
        return Scene().GetRoot()->AddMesh(treetest::AddBoxEntry({0, 0, 0}, 20.0f), Name, 0x808080, true, nullptr,
                                          nullptr);
    }
    // Chooses the CLI frame of the dialog and its output file.
    static void ChooseCLI(TNewSliceExportForm& D, const std::string& File)
    {
        // Frames are found by their format id, not by position. The combo box stores the frame
        // index as item data, and findData turns it back into a row, which may differ from the
        // index.
        for (int32_t i = 0; i < D.GetFrameCount(); ++i)
            if (D.GetFrame(i)->GetFormatID() == 11) {
                D.ComboBox_Format->setCurrentIndex(D.ComboBox_Format->findData(i));
                if (auto* E = D.GetFramePanel(i)->findChild<QLineEdit*>("Edit_FileName"))
                    E->setText(QString::fromStdString(File));
            }
    }

    formatstest::TTempFolder Dir;
    TConfigHandler* C = nullptr;
};

} // namespace

TEST_F(DefaultDirectSlicing, TheStoredLayerSizeIsReadWithoutTheLocaleAndNeverBelowOneHundredth)
{
    // Covers both ways a stored value can be unusable: a number under the limit, as 0.005 or 0, is
    // raised to 0.01, while text that is no number gives the default 0.1.
    for (const auto& [Stored, Offered] : std::vector<std::pair<std::string, float>>{
             {"0.005", 0.01f}, {"0.25", 0.25f}, {"0", 0.01f}, {"not a number", 0.1f}}) {
        C->SetStringSetting("slicing", "directslicedefaultlayersize", Stored, false);
        EXPECT_FLOAT_EQ(DirectSlicingDefaultLayerSize(), Offered) << Stored;
    }
}

TEST_F(DefaultDirectSlicing, APartNamedUpwardsProposesAFileInsideTheFolderAndCancelWritesNothing)
{
    // Used unchanged as a file name, this would lead to the parent folder. The separator becomes
    // an underscore, so the proposal is ".._x" inside the folder.
    TQGM_MeshTreeMesh* P = AddCube("../x");
    std::string Proposal, Layer;
    DialogTestHooks().Form = [&](QDialog& D) {
        auto* F = dynamic_cast<TNewSliceExportForm*>(&D);
        EXPECT_NE(F, nullptr);
        if (F) {
            Proposal = F->SliceFile->FileName;
            Layer = F->Edit_LayerSize->text().toStdString();
        }
        return mrCancel;
    };
    // Raised to 0.01 by the lower limit, which the dialog shows with four decimals as "0.0100".
    C->SetStringSetting("slicing", "directslicedefaultlayersize", "0.005", false);
    SlicePartDirectly(Scene(), *P, nullptr);
    EXPECT_EQ(Proposal, Dir.File(".._x"));
    EXPECT_EQ(Layer, "0.0100");
    // Checked on the folder itself, so a file under some other name would be noticed as well.
    EXPECT_TRUE(std::filesystem::is_empty(Dir.File("")));
}

TEST_F(DefaultDirectSlicing, ACubeSlicedAsCLIReadsBackAsOneSquarePerLayer)
{
    TQGM_MeshTreeMesh* P = AddCube("cube");
    const std::string Out = Dir.File("cube.cli");
    int32_t DialogLayers = -1;
    int32_t ChosenFormat = -1;
    int Threads = 0;
    int32_t ThreadResult = -1;
    DialogTestHooks().Form = [&](QDialog& D) -> int32_t {
        if (auto* F = dynamic_cast<TNewSliceExportForm*>(&D)) {
            ChooseCLI(*F, Out);
            F->Button_OKClick();
            EXPECT_EQ(F->GetFileName(), Out);
            // Read while the dialog still exists, after OK has fixed the choices; later it is
            // compared with the layers in the file.
            DialogLayers = F->LayerCount;
            ChosenFormat = F->SelectedFrame() ? F->SelectedFrame()->GetFormatID() : -1;
            return F->result();
        }
        if (auto* T = dynamic_cast<TCalculationThreadForm*>(&D)) {
            ++Threads;
            // Running the form for real lets the export thread work to its end; the result is
            // passed on as the answer of the dialog.
            ThreadResult = T->exec();
            return ThreadResult;
        }
        ADD_FAILURE() << "unexpected form";
        return mrCancel;
    };
    SlicePartDirectly(Scene(), *P, nullptr);
    EXPECT_EQ(Threads, 1);
    EXPECT_EQ(ThreadResult, 1);
    // The dialog's choices are what the next slicing starts with.
    EXPECT_EQ(ChosenFormat, 11);
    EXPECT_EQ(C->GetIntegerSetting("slicing", "directslicedefaultformat"), ChosenFormat);
    // The next dialog opens on the format chosen last.
    int32_t Preselected = -1;
    // The second run needs its own hook: it only looks at the preselected format and cancels, so
    // the file written before stays as it is.
    DialogTestHooks().Form = [&](QDialog& D) -> int32_t {
        if (auto* F = dynamic_cast<TNewSliceExportForm*>(&D))
            Preselected = F->SelectedFrame() ? F->SelectedFrame()->GetFormatID() : -1;
        return mrCancel;
    };
    SlicePartDirectly(Scene(), *P, nullptr);
    EXPECT_EQ(Preselected, 11);
    EXPECT_FLOAT_EQ(DirectSlicingDefaultLayerSize(), 0.1f);
    EXPECT_EQ(GlobalSettings()->Paths->GetLastPath("slicecommander_openslice"), Dir.File(""));

    std::unique_ptr<TQGS_CLIFile> Back = TQGS_CLIFile::CreateFromFile(Out, nullptr);
    // 20 mm in steps of 0.1 mm gives about 200 layers; the loose bound leaves room for how the
    // ends are counted.
    ASSERT_GT(Back->GetLayerCount(), 190);
    EXPECT_EQ(Back->GetLayerCount(), DialogLayers);
    int32_t Squares = 0;
    for (int32_t L = 0; L < Back->GetLayerCount(); ++L) {
        TQGS_Slice S;
        Back->LoadLayer(L, S, false, nullptr, nullptr);
        // Layers at the very bottom or top may hold no contour; they are skipped here and allowed
        // for in the count below.
        if (S.GetContourCount() != 1)
            continue;
        const TQGS_SliceContour* K = S.GetContour(0);
        // Starts with reversed extremes, so the first point sets all four bounds.
        float X0 = 1e9f, X1 = -1e9f, Y0 = 1e9f, Y1 = -1e9f;
        for (int32_t i = 0; i < K->PointCount; ++i) {
            const TQGS_SlicePoint* Pt = S.GetContourPoint(K, i);
            X0 = std::min(X0, Pt->x), X1 = std::max(X1, Pt->x), Y0 = std::min(Y0, Pt->y), Y1 = std::max(Y1, Pt->y);
        }
        // Size is compared, not position, with 0.01 mm of play for the rounding of the file
        // format.
        if (X1 - X0 > 19.99f && X1 - X0 < 20.01f && Y1 - Y0 > 19.99f && Y1 - Y0 < 20.01f)
            ++Squares;
    }
    // Every layer inside the cube holds the one 20 x 20 square.
    EXPECT_GE(Squares, Back->GetLayerCount() - 2);
    EXPECT_GE(Squares, 198);
}

TEST_F(DefaultDirectSlicing, TheExportThreadCanBeCancelledUnderItsProgressDialog)
{
    TQGM_MeshTreeMesh* P = AddCube("cube");
    const std::string Out = Dir.File("cancel.cli");
    int32_t ThreadResult = -1;
    DialogTestHooks().Form = [&](QDialog& D) -> int32_t {
        if (auto* F = dynamic_cast<TNewSliceExportForm*>(&D)) {
            ChooseCLI(*F, Out);
            F->Button_OKClick();
            return F->result();
        }
        auto* T = dynamic_cast<TCalculationThreadForm*>(&D);
        EXPECT_NE(T, nullptr);
        if (!T)
            return mrCancel;
        EXPECT_TRUE(T->CancelButton()->isEnabled());
        // Cancel is requested before the form runs, the earliest moment possible. The button turns
        // itself off, so the request cannot be repeated.
        T->CancelClick();
        EXPECT_FALSE(T->CancelButton()->isEnabled());
        // Must still return although the cancel came first. The thread may also finish before it
        // notices the request, so both outcomes are accepted.
        ThreadResult = T->exec();
        return ThreadResult;
    };
    SlicePartDirectly(Scene(), *P, nullptr);
    // A cancelled or finished thread closes its dialog; cancelling early
    // ends it as aborted.
    EXPECT_TRUE(ThreadResult == 3 || ThreadResult == 1) << ThreadResult;
}

TEST_F(DefaultDirectSlicing, TheInstalledCommandIsTheModulesAsSliceCommand)
{
    // Saved and restored around the test because the installed commands are shared by the whole
    // process.
    const TDefaultSlicingCommands Old = DefaultSlicingCommands();
    DefaultSlicingCommands() = {};
    InstallDefaultDirectSlicingCommand();
    EXPECT_TRUE(DefaultSlicingCommands().SliceCurrentPart);
    DefaultSlicingCommands() = Old;
}
