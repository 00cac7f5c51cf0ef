// The slice commander's exports, applied calculations and volume on the
// offscreen platform: the commands run their real dialogs' code, workers
// and progress windows; only the person answering is a test hook.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_PathHandler.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "slice/formats/Unit_QGS_SliceFile_Derived.h"
#include "slice/formats/qt/Unit_Module_SliceCommander.h"
#include "slice/formats/qt/Unit_SliceExportGUI.h"
#include "slice/formats/qt/form_NewSliceExport.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "tests/foundation/containers/qt/QtTestApp.h"
#include "tests/slice/formats/FixedSliceFile.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

namespace fs = std::filesystem;
using namespace slicetest;

namespace {

// Adds one closed contour: the fifth point repeats the first. With a positive Size the corners run
// counter-clockwise.
void AddSquare(TQGS_Slice& S, float X, float Y, float Size)
{
    PQGS_SliceContour C = S.AddContour();
    const float P[5][2] = {{X, Y}, {X + Size, Y}, {X + Size, Y + Size}, {X, Y + Size}, {X, Y}};
    for (const auto& Q : P)
        S.AddContourPoint(C, nullptr, Q[0], Q[1]);
}

// Loads the layer with calculations applied, which is what the true stands for, so a boolean file
// yields the area of its difference rather than that of its source contours.
double LayerArea(TQGS_SliceFile& F, int32_t I)
{
    TQGS_Slice S;
    F.LoadLayer(I, S, true, nullptr, nullptr);
    TLayerInfo Info{};
    S.ComputeLayerInfo(Info);
    return Info.Area;
}

// A stack of squares of side Size from (X, Y), layers at Z0, Z0 + 1, ...
class TSquareStack : public TGivenLayersFile {
public:
    // With Count 3 and the default Z0 the layers lie at 1, 2 and 3.
    TSquareStack(int Count, float X, float Y, float Size, float Z0 = 1.0f)
    {
        for (int i = 0; i < Count; ++i)
            AddSquare(Add(Z0 + static_cast<float>(i)), X, Y, Size);
        // The box is set by hand to match the squares. Its top is the Z of the last layer, not one
        // layer above it, which matters for the end height the export dialog proposes.
        OutboxValue = TOutbox{{X, Y, Z0, 0}, {X + Size, Y + Size, Z0 + static_cast<float>(Count - 1), 0}};
    }
    // Layer FailAt raises, as an unreadable layer of a real file does.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollect, const TQGS_Position* P,
                   TQGS_CalculationState* S) override
    {
        // The text is fixed, so it names the right layer only when FailAt is 1.
        if (AIndex == FailAt)
            throw Exception("layer 1 is broken");
        TGivenLayersFile::LoadLayer(AIndex, ASlice, ACollect, P, S);
    }
    // No layer has the index -1, so a stack loads normally until a test sets this.
    int32_t FailAt = -1;
};

// Builds a real handler and slice commander module around a private temporary folder. Tests drive
// the module directly or through named events, while hooks answer its dialogs and record what was
// shown.
class SliceCommanderExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        Texts = std::make_unique<TEnglishTexts>();
        SetLengthUnit(1);
        // The process id keeps test processes running at the same time out of each other's folder;
        // a leftover from an earlier process with the same id is removed first.
        Temp = fs::temp_directory_path() / ("qv_export_" + std::to_string(::getpid()));
        fs::remove_all(Temp);
        fs::create_directories(Temp / "tmp");
        const char* Old = std::getenv("TMPDIR");
        OldTmp = Old ? Old : "";
        // An unset TMPDIR and an empty one both leave OldTmp empty, so this flag tells them apart
        // when the variable is restored.
        HadTmp = Old != nullptr;
        ::setenv("TMPDIR", (Temp / "tmp").string().c_str(), 1);
        // The module keeps to the handler it is given here, so the handler is created first and
        // released last.
        Handler = std::make_unique<TQuarVixModuleHandler>();
        Module = std::make_unique<TQuarVixModule_SliceCommander>(Handler.get(), nullptr);
        Module->ViewPort->SetViewport(0, 0, 800, 600);
        // Connects the module to Events, so tests can fire its menu commands by name as the menus
        // would.
        TModuleFactory_SliceCommander().RegisterEvents(Events, Module.get());
        DialogTestHooks().Message = [this](const std::string& M, int32_t Type, int32_t) {
            Messages.push_back(M);
            Types.push_back(Type);
            return mrOK;
        };
    }
    void TearDown() override
    {
        // Assigning a fresh object clears the message hook and any form hook a test has set; both
        // may capture this fixture or locals of a test that has ended.
        DialogTestHooks() = TDialogTestHooks();
        // This hook is reached through a static function and outlives the module, so it is cleared
        // separately.
        TQuarVixModule_SliceCommander::PointListSaveDialogHook() = nullptr;
        SetLengthUnit(1);
        Module.reset();
        Handler.reset();
        if (HadTmp)
            ::setenv("TMPDIR", OldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // Runs after the module is gone, because its slices can still own temporary files in this
        // folder.
        fs::remove_all(Temp);
    }
    TQGS_SliceTreeGroup* Root() const { return Module->CurrentView->Tree->Root.get(); }
    // Adds the stack below the root and then makes no slice current, so each test picks its own
    // current slice and selection. The returned pointer belongs to the tree.
    TQGS_SliceTreeSlice* AddStack(std::unique_ptr<TSquareStack> F, const std::string& Name)
    {
        TQGS_SliceTreeSlice* S = Module->AddSliceFileToTree(Name, std::move(F), Root()->ID, Module->CurrentView);
        Module->CurrentView->SetCurrentID(0);
        return S;
    }
    // A boolean slice of a 20 mm square stack minus a 10 mm one inside it,
    // three layers, 300 mm² each.
    TQGS_SliceTreeSlice* AddBoolean()
    {
        // Each layer gives 20 * 20 - 10 * 10 = 300 mm². The inner square runs from 5 to 15 and
        // touches no edge of the outer one, so the result is a square with a hole.
        TQGS_SliceTreeSlice* Outer = AddStack(std::make_unique<TSquareStack>(3, 0, 0, 20), "outer.usf");
        TQGS_SliceTreeSlice* Inner = AddStack(std::make_unique<TSquareStack>(3, 5, 5, 10), "inner.usf");
        Outer->Selected = Inner->Selected = true;
        TQGS_SliceFileList List;
        Root()->AddSelectedToFileList(List);
        // The list follows the order in the tree, so entry 1 is the inner stack, and the flag
        // makes it the one to subtract.
        List.GetEntry(1)->Invert = true;
        auto File = TQGS_SliceFile_Boolean::CreateFromList(List);
        // The boolean file is built before its sources leave the tree. Afterwards the boolean
        // slice stands alone under the root, which the slice counts in the tests rely on.
        Root()->RemoveSelectedSlices();
        TQGS_SliceTreeSlice* B = Module->AddSliceFileToTree("Boolean of 2 slices", std::move(File), Root()->ID,
                                                            Module->CurrentView);
        // Made current and selected, so commands for the action slice and commands for the
        // selection both find it.
        Module->CurrentView->SetCurrentID(B->ID);
        B->Selected = true;
        return B;
    }
    // Counts the .temp files directly in the folder TMPDIR points to; the comparison adds 0 or 1
    // for each entry.
    int TempFiles() const
    {
        int N = 0;
        for (const auto& E : fs::directory_iterator(Temp / "tmp"))
            N += E.path().extension() == ".temp";
        return N;
    }
    // Answers the export dialog with Format and File (OK), and runs every
    // other form as it is.
    void AnswerExport(int32_t Format, const std::string& File)
    {
        // Format and File are captured by value because the hook runs after this function has
        // returned.
        DialogTestHooks().Form = [this, Format, File](QDialog& D) -> int32_t {
            auto* S = dynamic_cast<TNewSliceExportForm*>(&D);
            // Other forms, such as the progress windows, still run here, so the export does its
            // real work.
            if (!S)
                return D.exec();
            ++ExportDialogs;
            StartShown = S->Edit_StartZ->text().toStdString();
            EndShown = S->Edit_EndZ->text().toStdString();
            for (int32_t i = 0; i < S->GetFrameCount(); ++i)
                if (S->GetFrame(i)->GetFormatID() == Format) {
                    // The frame's index is stored as the data of the combo box entry, so the row
                    // is looked up by it instead of assuming that rows and frames share an order.
                    S->ComboBox_Format->setCurrentIndex(S->ComboBox_Format->findData(i));
                    // Read before the next line overwrites the edit with the test's own file name.
                    ProposedName = S->GetFrame(i)->GetFileName();
                    S->GetFramePanel(i)->findChild<QLineEdit*>("Edit_FileName")->setText(QString::fromStdString(File));
                }
            // Calls the button's handler directly instead of opening the dialog, then passes its
            // result back as the answer.
            S->Button_OKClick();
            return S->result();
        };
    }

    std::unique_ptr<TEnglishTexts> Texts;
    std::unique_ptr<TQuarVixModuleHandler> Handler;
    std::unique_ptr<TQuarVixModule_SliceCommander> Module;
    TModuleEventHandler Events;
    fs::path Temp;
    std::string OldTmp;
    bool HadTmp = false;
    std::vector<std::string> Messages;
    std::vector<int32_t> Types;
    int ExportDialogs = 0;
    // What the export dialog showed before it was answered, kept because the form may be gone when
    // the test checks it.
    std::string StartShown, EndShown, ProposedName;
};

// The entries (separators left out) of the view popup last opened.
std::vector<std::string> PopupNames(TModuleMenuTree* Popup)
{
    std::vector<std::string> R;
    // Without a popup the root stays null, the loop does not run and the list comes back empty.
    TModuleMenuTreeEntry* Root = Popup ? Popup->GetRoot() : nullptr;
    for (int32_t i = 0; Root && i < Root->GetChildCount(); ++i)
        if (Root->GetChild(i)->GetName() != "-")
            R.push_back(Root->GetChild(i)->GetName());
    return R;
}

bool Has(const std::vector<std::string>& V, const std::string& N)
{
    return std::find(V.begin(), V.end(), N) != V.end();
}

} // namespace

TEST_F(SliceCommanderExport, ThePopupOffersExportsCalculationAndVolumeAsTheSelectionAllows)
{
    TModuleMenuTree* Popup = nullptr;
    // Keeps the tree the module wants to show. The lambda refers to a local, so it is removed
    // again further down in this test.
    Handler->OnShowPopup = [&](TModuleMenuTree* P, int32_t, int32_t) { Popup = P; };
    TQGS_SliceTreeSlice* A = AddStack(std::make_unique<TSquareStack>(2, 0, 0, 10), "a.usf");
    TQGS_SliceTreeSlice* B = AddStack(std::make_unique<TSquareStack>(2, 20, 0, 10), "b.usf");
    // Listed in popup order, since the filtered names are compared as a sequence; entries of other
    // commands are ignored.
    const std::vector<std::string> Ours{"export", "exportpoints", "applycalculation", "showvolume"};
    // Export needs a selection. The point list and the calculation need an action slice, which is
    // the current slice or else the only selected one. Volume drops out with two slices selected,
    // even when one of them is current.
    struct TCase {
        bool SelectA, SelectB, CurrentA;
        std::vector<std::string> Offered;
    } const Cases[] = {
        {false, false, false, {}},
        {true, true, false, {"export"}},
        {true, true, true, {"export", "exportpoints", "applycalculation"}},
        {true, false, false, Ours},
        {false, true, true, {"export", "exportpoints", "applycalculation", "showvolume"}},
    };
    for (const TCase& C : Cases) {
        A->Selected = C.SelectA;
        B->Selected = C.SelectB;
        Module->CurrentView->SetCurrentID(0);
        if (C.CurrentA)
            Module->CurrentView->SetCurrentID(A->ID);
        // Set again so that the selection of the case holds whatever the change of the current
        // slice did to the flags.
        A->Selected = C.SelectA;
        B->Selected = C.SelectB;
        Module->ShowViewPopup(0, 0);
        std::vector<std::string> Got;
        for (const std::string& N : PopupNames(Popup))
            if (Has(Ours, N))
                Got.push_back(N);
        EXPECT_EQ(Got, C.Offered) << C.SelectA << C.SelectB << C.CurrentA;
    }
    // In the popup's order: export and the point list after the colour,
    // apply calculations and volume after release grouping.
    const std::vector<std::string> All = PopupNames(Popup);
    // Gives the position in the popup; a missing name gives the position one past the last entry.
    auto At = [&](const char* N) { return std::find(All.begin(), All.end(), N) - All.begin(); };
    EXPECT_EQ(At("export"), At("changecolor") + 1);
    EXPECT_EQ(At("exportpoints"), At("export") + 1);
    EXPECT_EQ(At("applycalculation"), At("exportpoints") + 1);
    EXPECT_EQ(At("showvolume"), At("applycalculation") + 1);
    EXPECT_EQ(Popup->FindEntry("exportpoints")->GetDisplayCaption(), "Export point list");
    Handler->OnShowPopup = nullptr;

    // The main menu's entry under "Slices" and the two events.
    Module->MainMenu = &Handler->MainMenu;
    Module->RegisterMainMenu();
    TModuleMenuTreeEntry* Export = Handler->MainMenu.FindEntry("slice\\export");
    ASSERT_NE(Export, nullptr);
    EXPECT_EQ(Export->GetDisplayCaption(), "export");
    // Without a selection the events ask nothing.
    Root()->SetAllSelected(false);
    // Both the selection and the current slice are cleared, because the calculation would still
    // run on a current slice without a selection.
    Module->CurrentView->SetCurrentID(0);
    DialogTestHooks().Form = [&](QDialog&) -> int32_t {
        ++ExportDialogs;
        return mrCancel;
    };
    // The event still reports true with nothing to export; only the count of forms below shows
    // that it did nothing.
    EXPECT_TRUE(Events.FireNotifyEvent("slicecommander_menu_export", nullptr));
    EXPECT_TRUE(Events.FireNotifyEvent("slicecommander_menu_docalculation", nullptr));
    EXPECT_EQ(ExportDialogs, 0);
}

TEST_F(SliceCommanderExport, VolumeShowsCubicCentimetresOrInchesOfTheActionSlice)
{
    // Eleven layers 1 mm apart of a 10 mm square: 1000 mm³.
    TQGS_SliceTreeSlice* S = AddStack(std::make_unique<TSquareStack>(11, 0, 0, 10, 0.0f), "cube.usf");
    // No popup has been opened yet, and a null sender is not a menu entry, so nothing is shown.
    Module->ShowVolume(nullptr);
    EXPECT_TRUE(Messages.empty()) << "only a menu entry asks";
    Module->ShowViewPopup(0, 0);
    TModuleMenuTree* Popup = Module->PopupMenus.GetPopupMenu("sliceview", false);
    ASSERT_NE(Popup, nullptr);
    // The stack was added without being selected or made current, so there is no action slice to
    // measure.
    EXPECT_EQ(Popup->FindEntry("showvolume"), nullptr);
    // A single selected slice is the action slice without being current.
    S->Selected = true;
    Module->ShowViewPopup(0, 0);
    // The test keeps using the same tree, whose contents change with each ShowViewPopup, so the
    // entry is looked up again instead of being kept.
    ASSERT_NE(Popup->FindEntry("showvolume"), nullptr);
    Popup->FindEntry("showvolume")->Click();
    ASSERT_EQ(Messages.size(), 1u);
    // 1000 mm³ is 1 cm³, shown with three decimals.
    EXPECT_EQ(Messages[0], "Total volume: 1.000 cm\u00b3");
    EXPECT_EQ(Types[0], pmtInformation);
    SetLengthUnit(2);
    Module->ShowViewPopup(0, 0);
    Popup->FindEntry("showvolume")->Click();
    ASSERT_EQ(Messages.size(), 2u);
    // A cubic inch is 25.4³, about 16387 mm³, so 1000 / 16387 gives 0.061.
    EXPECT_EQ(Messages[1], "Total volume: 0.061 in\u00b3");
}

TEST_F(SliceCommanderExport, ApplyingCalculationsAddsTheComputedLayersAsAUSFSliceBesideTheActionSlice)
{
    TQGS_SliceTreeSlice* B = AddBoolean();
    // Moves the slice by 30 in X and 4 in Y, so the test can tell whether the computed slice takes
    // over the position; at the origin a lost offset would go unnoticed.
    B->ApplyPosition([] {
        TQGS_Position P;
        P.SetOffset(30, 4);
        return P;
    }());
    B->RebuildLayerMap();
    const int32_t BID = B->ID;
    ASSERT_TRUE(Events.FireNotifyEvent("slicecommander_menu_docalculation", nullptr));
    EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages[0]);
    // The boolean slice and its computed copy; the two source stacks left the tree in AddBoolean.
    ASSERT_EQ(Root()->GetSliceCount(), 2);
    EXPECT_EQ(Root()->GetSlice(0)->ID, BID) << "the action slice stays";
    TQGS_SliceTreeSlice* C = Root()->GetSlice(1);
    EXPECT_EQ(C->Name, "Boolean of 2 slices (calculated)");
    auto* USF = dynamic_cast<TQGS_USFFile*>(C->GetSliceFile());
    ASSERT_NE(USF, nullptr);
    EXPECT_FALSE(C->IsGroupedFile());
    TQGS_SliceFile* Source = B->GetSliceFile();
    ASSERT_EQ(USF->GetLayerCount(), Source->GetLayerCount());
    // Extra layers are allowed here. They are compared with the source only, while the first three
    // must also have the known area.
    ASSERT_GE(USF->GetLayerCount(), 3);
    for (int32_t i = 0; i < USF->GetLayerCount(); ++i) {
        EXPECT_FLOAT_EQ(USF->GetLayerZ(i), Source->GetLayerZ(i));
        // Without calculations the new file shows the difference, which the
        // boolean file shows only with them.
        TQGS_Slice L;
        // The false leaves calculations out, so the area has to come from contours stored in the
        // new file.
        USF->LoadLayer(i, L, false, nullptr, nullptr);
        TLayerInfo Info{};
        L.ComputeLayerInfo(Info);
        EXPECT_NEAR(Info.Area, LayerArea(*Source, i), 0.05) << i;
        if (i < 3) {
            EXPECT_NEAR(Info.Area, 300.0, 0.05) << i;
        }
    }
    // Where the boolean slice lies.
    const TOutbox Want = B->GetOutbox(), Got = C->GetOutbox();
    // Only X and Y are compared, with a tolerance of 0.002 for rounding in the written file.
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(Got.Min[k], Want.Min[k], 0.002) << k;
        EXPECT_NEAR(Got.Max[k], Want.Max[k], 0.002) << k;
    }
    // Checks the shift itself, 0 + 30, since the comparison above would also pass if both boxes
    // had stayed at the origin.
    EXPECT_NEAR(Got.Min.x, 30.0f, 0.002);
    // The temporary file lives as long as the slice.
    EXPECT_EQ(TempFiles(), 1);
    // C and the file behind it are gone after this, so neither pointer may be used again.
    Module->CurrentView->Tree->RemoveSlice(C);
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(SliceCommanderExport, AFailedCalculationAddsNothingAndLeavesNoTemporaryFile)
{
    auto F = std::make_unique<TSquareStack>(3, 0, 0, 10);
    // The second layer fails, so the error arises when the run has already got past a first layer.
    F->FailAt = 1;
    TQGS_SliceTreeSlice* S = AddStack(std::move(F), "broken.usf");
    // Being current makes this the action slice without selecting it.
    Module->CurrentView->SetCurrentID(S->ID);
    Module->ApplyCalculations();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "layer 1 is broken");
    EXPECT_EQ(Root()->GetSliceCount(), 1);
    EXPECT_EQ(TempFiles(), 0);
    // The flag has to fall on the failure path too; left set, it would keep later layer changes
    // from loading, as the last test shows.
    EXPECT_FALSE(Module->FilesInUse);
}

TEST_F(SliceCommanderExport, ThePointListHoldsTheComputedContoursOfTheActionSlice)
{
    TSettings* Settings = GlobalSettings();
    ASSERT_NE(Settings, nullptr);
    // This path is where the save dialog's proposed name gets its folder.
    Settings->Paths->SetPath("slicecommander_openslice", Temp.string());
    AddBoolean();
    std::string Proposed;
    const std::string Out = (Temp / "points.asc").string();
    // Returning false acts as cancel; the name arrives as the proposal, built from the folder, the
    // slice's name and the .asc ending.
    TQuarVixModule_SliceCommander::PointListSaveDialogHook() = [&](std::string& Name) {
        Proposed = Name;
        return false;
    };
    Module->ExportPointList();
    EXPECT_EQ(Proposed, (Temp / "Boolean of 2 slices.asc").string());
    EXPECT_FALSE(fs::exists(Out));
    // This time the hook replaces the name and returns true, so the list goes to the test's path
    // instead of the proposed one.
    TQuarVixModule_SliceCommander::PointListSaveDialogHook() = [&](std::string& Name) {
        Name = Out;
        return true;
    };
    Module->ExportPointList();
    std::ifstream In(Out);
    std::vector<std::string> Lines;
    for (std::string L; std::getline(In, L);)
        Lines.push_back(L);
    // Two squares of four points in each of three layers.
    ASSERT_EQ(Lines.size(), 24u);
    // A line holds X, Y and Z with two decimals. This is the outer square's first corner in the
    // lowest layer; the next check takes the inner square's far corner, 5 + 10 = 15, in the top
    // layer.
    EXPECT_TRUE(Has(Lines, "0.00 0.00 1.00"));
    EXPECT_TRUE(Has(Lines, "15.00 15.00 3.00"));
    EXPECT_TRUE(Messages.empty());
    // The settings are global, so the path is emptied again for the tests that follow.
    Settings->Paths->SetPath("slicecommander_openslice", "");
}

TEST_F(SliceCommanderExport, ExportWritesTheSelectedSlicesIntoTheChosenFormatAndCancelWritesNothing)
{
    TSettings* Settings = GlobalSettings();
    Settings->Paths->SetPath("slicecommander_openslice", Temp.string());
    TQGS_SliceTreeSlice* A = AddStack(std::make_unique<TSquareStack>(3, 0, 0, 10), "a.usf");
    // Five layers from Z 2 to 6, against 1 to 3 for the first stack, so the two overlap only at 2
    // and 3.
    TQGS_SliceTreeSlice* B = AddStack(std::make_unique<TSquareStack>(5, 20, 0, 10, 2.0f), "b.usf");
    A->Selected = B->Selected = true;
    const std::string Out = (Temp / "both.sli").string();

    // Cancels the export dialog but would run any other form, and counts both, so a count of 1
    // means no progress window followed the cancel.
    DialogTestHooks().Form = [&](QDialog& D) -> int32_t {
        ++ExportDialogs;
        return dynamic_cast<TNewSliceExportForm*>(&D) ? mrCancel : D.exec();
    };
    Module->ExportSelected();
    EXPECT_EQ(ExportDialogs, 1);
    EXPECT_FALSE(fs::exists(Out));

    ExportDialogs = 0;
    // Replaces the cancelling hook. The file written under format 10 is read back below as an SLI
    // file.
    AnswerExport(10, Out);
    ASSERT_TRUE(Events.FireNotifyEvent("slicecommander_menu_export", nullptr));
    EXPECT_EQ(ExportDialogs, 1);
    EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages[0]);
    // The members' boxes propose the range; the first member the name.
    // The proposed end lies a layer above the top layer, so the proposal
    // writes every layer.
    EXPECT_EQ(StartShown, "1.0000");
    // The top layer of the second stack lies at 2 + 4 = 6, and one layer more gives 7.
    EXPECT_EQ(EndShown, "7.0000");
    EXPECT_EQ(fs::path(ProposedName).stem().string(), "a");
    ASSERT_TRUE(fs::exists(Out));
    std::unique_ptr<TQGS_SLIFile> Back = TQGS_SLIFile::CreateFromFile(Out);
    ASSERT_EQ(Back->GetLayerCount(), 6);
    // Z 1 holds only the first square, Z 2 and 3 hold both with 100 + 100 = 200, and Z 4 to 6 hold
    // only the second.
    const double Areas[6] = {100, 200, 200, 100, 100, 100};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(Back->GetLayerZ(i), 1.0f + static_cast<float>(i), 0.01f) << i;
        EXPECT_NEAR(LayerArea(*Back, i), Areas[i], 0.5) << i;
    }
    // The chosen format becomes the default for the next export.
    EXPECT_EQ(Module->DefaultExportFormat, 10);
    EXPECT_EQ(Settings->Paths->GetLastPath("slicecommander_openslice"), Temp.string() + "/");
    EXPECT_FALSE(Module->FilesInUse);
    Settings->Paths->SetPath("slicecommander_openslice", "");
}

TEST_F(SliceCommanderExport, WithoutASelectionNothingIsAskedAndAWorkerRunBlocksLayerLoads)
{
    AddStack(std::make_unique<TSquareStack>(3, 0, 0, 10), "a.usf");
    DialogTestHooks().Form = [&](QDialog&) -> int32_t {
        ++ExportDialogs;
        return mrCancel;
    };
    // The added stack is neither selected nor current, so both commands return before opening a
    // form.
    Module->ExportSelected();
    Module->ApplyCalculations();
    EXPECT_EQ(ExportDialogs, 0);
    EXPECT_EQ(Root()->GetSliceCount(), 1);
    // While a worker reads the files a layer change only marks the reload.
    TQGS_SliceTreeSlice* S = Root()->GetSlice(0);
    // Loads a first layer, so there is a known Z that the blocked update must leave in place.
    Module->SetLayerByZ(1.0f);
    ASSERT_NE(S->CurrentLayer, nullptr);
    const float Z = S->CurrentZ;
    // Cleared so that a true further down can only come from the blocked update.
    Module->ReloadLayer = false;
    Module->FilesInUse = true;
    // Sets the wanted height directly, so the load is attempted only by the explicit
    // UpdateCurrentLayer call.
    Module->CurrentView->CurrentZ = 3.0f;
    Module->UpdateCurrentLayer();
    // The slice still shows the layer at Z 1 although the view already asks for 3.
    EXPECT_FLOAT_EQ(S->CurrentZ, Z);
    EXPECT_TRUE(Module->ReloadLayer);
    // With the files free again, the same call loads the layer that was held back.
    Module->FilesInUse = false;
    Module->UpdateCurrentLayer();
    EXPECT_FLOAT_EQ(S->CurrentZ, 3.0f);
}
