// The mesh export dialog: the format a caller asks for, the file name kept
// in folder and extension, the output rows with their existing-file marks
// and the overwrite question, the file-quality states with their pictures,
// the tolerance in millimetres, the repair and what it leaves in the mesh
// manager, the save dialog, and errors shown while the dialog stays open.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_PNGWrapper.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_FileDialogs.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "mesh/formats/qt/form_NewMeshExport.h"
#include "mesh/formats/qt/form_SingleMeshExportCheck.h"
#include "mesh/model/Unit_PropertyHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "tests/mesh/formats/ExportCheckTestSupport.h"
#include "tests/mesh/formats/MeshWriterTestSupport.h"
#include "tests/mesh/formats/qt/MeshExportTestSupport.h"
#include "tests/modules/system/qt/SystemQtTestApp.h"

namespace {

// Opens the mesh export dialog on small boxes, works its controls and checks the texts, pictures,
// stored settings, jobs and the mesh manager's entry count. BoxPart gives a mesh that passes the
// file check and SliverPart one with degenerated faces; Form builds the dialog on them. The
// Message hook records messages and answers no, so a test that wants the real question box removes
// it first. Callbacks for modal windows are registered before the click, which returns only after
// the window has closed. The issue states are 0 for unchecked, 1 for no errors, 2 for errors and 3
// for ignored.
std::string T(const QString& S) { return S.toStdString(); }

// Compares without a tolerance, so a matrix that is only close to the identity through rounding
// does not pass.
bool IsIdentity(const TMMatrix& M)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (M.GetField(r, c) != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

class MeshExportForm : public MeshExportTest {
protected:
    void SetUp() override
    {
        MeshExportTest::SetUp();
        // Without the hook a message would open a modal box and block the test. The lambda holds
        // this fixture's pointer, so TearDown has to remove it.
        DialogTestHooks().Message = [this](const std::string& M, int32_t, int32_t) {
            Messages.push_back(M);
            return mrNo;
        };
    }
    void TearDown() override
    {
        // The hook is global and would otherwise point to a destroyed fixture in the next test.
        DialogTestHooks().Message = nullptr;
        MeshExportTest::TearDown();
    }

    // A 20 x 10 x 5 box at (1, 2, 3), placed 5, -3, 7 further.
    TModuleOptionMeshContainer& BoxPart(const TUUID& PartUUID = TUUID::CreateNew())
    {
        auto Matrix = TMMatrix::CreateTranslationXYZ(5.0f, -3.0f, 7.0f);
        return OnePart(writertest::MakeBox(1, 2, 3, 20, 10, 5), *Matrix, PartUUID);
    }
    TModuleOptionMeshContainer& SliverPart() { return OnePart(exportcheck::MeshOf(exportcheck::BoxWithSliver())); }

    // The default name holds a slash, so the tests see that the dialog turns it into "a_b" for the
    // file name.
    std::unique_ptr<TNewMeshExportForm> Form(const TModuleOptionMeshContainer& Meshes, int32_t Type,
                                             const std::string& Folder, TQGM_MeshTree* Tree = nullptr,
                                             const std::string& Name = "a/b")
    {
        return std::make_unique<TNewMeshExportForm>(nullptr, Meshes, Type, Name, Folder, Tree);
    }
    // The first column as shown, so a mark for an existing file is part of the text.
    static std::vector<std::string> Rows(const TNewMeshExportForm& F)
    {
        std::vector<std::string> R;
        for (int i = 0; i < F.ListView_Example->topLevelItemCount(); ++i)
            R.push_back(T(F.ListView_Example->topLevelItem(i)->text(0)));
        return R;
    }
    // Steps through the formats and really selects each one on the way, so the dialog's change
    // handling runs for the formats passed too. Index 0 is the entry that asks for a choice and
    // has no frame. When the format is missing, the last one stays selected.
    static void SelectFormat(TNewMeshExportForm& F, int32_t FormatID)
    {
        for (int i = 1; i < F.ComboBox_Format->count(); ++i) {
            F.ComboBox_Format->setCurrentIndex(i);
            if (F.GetSelectedFrame()->GetFormatID() == FormatID)
                return;
        }
        ADD_FAILURE() << "no format " << FormatID;
    }
    // The picture shown, and drawn: its first opaque pixel is on the screen
    // of the paint box at the centred place.
    static void ExpectPicture(TNewMeshExportForm& F, const char* Resource)
    {
        const QImage Expected = PNGWrapperToQImage(TPNGWrapper::CreateFromResource(Resource).get());
        ASSERT_FALSE(Expected.isNull()) << Resource;
        EXPECT_EQ(F.PaintBox_ExportIssues->GetImage(), Expected) << Resource;
        // grab paints the widget into a picture, so this also works for a dialog that was never
        // shown.
        const QImage Shot = F.PaintBox_ExportIssues->grab().toImage();
        const QPoint O = F.PaintBox_ExportIssues->ImageOrigin();
        for (int y = 0; y < Expected.height(); ++y)
            for (int x = 0; x < Expected.width(); ++x) {
                const QColor C = Expected.pixelColor(x, y);
                // Half transparent pixels mix with the background and cannot be compared; pixels
                // outside the box were never drawn.
                if (C.alpha() != 255 || !Shot.rect().contains(O + QPoint(x, y)))
                    continue;
                EXPECT_EQ(Shot.pixelColor(O + QPoint(x, y)).rgb(), C.rgb()) << Resource << " at " << x << "," << y;
                // One matching opaque pixel is enough to show the place and the picture.
                return;
            }
        ADD_FAILURE() << "no opaque pixel of " << Resource << " inside the box";
    }

    std::vector<std::string> Messages;
};

} // namespace

TEST_F(MeshExportForm, TheRequestedTypeSelectsItsFormatAndVariant)
{
    struct TCase {
        int32_t Requested;
        int32_t Format; // 0: none
        const char* Extension;
    };
    // 1 and 11 are both STL and differ only in the stored variant, while 4 and 10 are both X3D
    // with different extensions. 42 is no known type and must leave the dialog without a format.
    const TCase Cases[] = {{1, 1, "stl"}, {11, 1, "stl"}, {4, 4, "x3d"}, {10, 4, "x3db"},
                           {9, 9, "ply"}, {7, 7, "wrl"},  {42, 0, ""}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Requested);
        auto F = Form(BoxPart(), C.Requested, "/x/");
        IMeshExportGUI* Frame = F->GetSelectedFrame();
        if (C.Format == 0) {
            EXPECT_EQ(Frame, nullptr);
            EXPECT_EQ(F->ComboBox_Format->currentIndex(), 0);
            EXPECT_EQ(T(F->ComboBox_Format->currentText()), GetText("DEFAULT_MESHEXPORTFORM_PLEASESELECTFORMAT"));
            EXPECT_FALSE(F->Button_OK->isEnabled());
            // Without a format there is no frame to give an extension, and the name ends in that
            // of the list file.
            EXPECT_EQ(F->GetFileName(), "/x/a_b.kestlist");
            for (QWidget* P : F->GetFramePanels())
                EXPECT_TRUE(P->isHidden());
            continue;
        }
        ASSERT_NE(Frame, nullptr);
        EXPECT_EQ(Frame->GetFormatID(), C.Format);
        EXPECT_EQ(Frame->GetExtension(), C.Extension);
        EXPECT_TRUE(F->Button_OK->isEnabled());
        EXPECT_EQ(F->GetFileName(), std::string("/x/a_b.") + C.Extension);
        // One panel per frame, placed above the bottom of the group box by
        // the frame's height; only the selected one shows, the list ending
        // above it.
        ASSERT_EQ(F->GetFramePanels().size(), 9u);
        int Shown = 0;
        for (QWidget* P : F->GetFramePanels()) {
            // The panel is known only as a QWidget, so a dynamic cast is needed to reach the
            // frame's interface.
            auto* G = dynamic_cast<IMeshExportGUI*>(P->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
            ASSERT_NE(G, nullptr);
            EXPECT_EQ(P->height(), G->GetRequiredHeight() + 4);
            EXPECT_EQ(P->x(), 8);
            EXPECT_EQ(P->width(), F->GroupBox_GeneralOptions->width() - 16);
            // With a required height of 100 and a group box 400 high, the panel is 104 high and
            // starts at 400 - 104 - 24 = 272.
            EXPECT_EQ(P->y(), F->GroupBox_GeneralOptions->height() - P->height() - 24);
            if (!P->isHidden()) {
                ++Shown;
                EXPECT_EQ(G, Frame);
                // The list ends 4 pixels above the panel but never gets lower than 8. For a panel
                // at 272 and a list at 60 this gives 208.
                EXPECT_EQ(F->ListView_Example->height(), std::max(8, P->y() - F->ListView_Example->y() - 4));
            }
        }
        EXPECT_EQ(Shown, 1);
    }
    // The ASCII request was stored by the STL frame at once.
    auto Ascii = Form(BoxPart(), 11, "/x/");
    // No button was pressed here: making the dialog with type 11 is enough to change the setting.
    EXPECT_EQ(StoredValue("stl_savebinary"), "0");
    auto* Stl = Ascii->findChild<QWidget*>("stlframe");
    ASSERT_NE(Stl, nullptr);
    EXPECT_EQ(Stl->findChild<QComboBox*>()->currentIndex(), 0);
    // The frames of the other formats exist as well, even while STL is the selected one.
    EXPECT_NE(Ascii->findChild<QWidget*>("n3dsframe"), nullptr);
}

TEST_F(MeshExportForm, TheFileNameKeepsFolderAndBaseAcrossFormatsAndTheBoxIsShown)
{
    auto F = Form(BoxPart(), 1, "/x/");
    EXPECT_EQ(F->GetFileName(), "/x/a_b.stl");
    EXPECT_EQ(Rows(*F), std::vector<std::string>{"/x/a_b.stl"});
    // The field for the meshes keeps the slash; only the file name has it replaced.
    EXPECT_EQ(T(F->Edit_Meshes->text()), "a/b");
    // The extension must be replaced, not added: "a_b.stl" becomes "a_b.obj" although SelectFormat
    // passes other formats on the way.
    SelectFormat(*F, 3);
    EXPECT_EQ(F->GetFileName(), "/x/a_b.obj");
    SelectFormat(*F, 7);
    EXPECT_EQ(F->GetFileName(), "/x/a_b.wrl");
    EXPECT_EQ(Rows(*F), std::vector<std::string>{"/x/a_b.wrl"});
    // Box of the placed part: (6, -1, 10) to (26, 9, 15).
    EXPECT_EQ(T(F->Edit_MinimumX->text()), "6.000");
    EXPECT_EQ(T(F->Edit_MinimumY->text()), "-1.000");
    EXPECT_EQ(T(F->Edit_MinimumZ->text()), "10.000");
    EXPECT_EQ(T(F->Edit_MaximumX->text()), "26.000");
    EXPECT_EQ(T(F->Edit_MaximumZ->text()), "15.000");
    // The size is maximum minus minimum, here 26 - 6.
    EXPECT_EQ(T(F->Edit_SizeX->text()), "20.000");
    EXPECT_EQ(T(F->Edit_SizeY->text()), "10.000");
    EXPECT_EQ(T(F->Edit_SizeZ->text()), "5.000");
    EXPECT_EQ(T(F->Label_Units[8]->text()), GetText("GENERAL_MM"));
    EXPECT_EQ(T(F->windowTitle()), GetText("DEFAULT_MESHEXPORTFORM_CAPTION"));
    EXPECT_EQ(F->ComboBox_OutputType->count(), 1);
    EXPECT_EQ(T(F->ComboBox_OutputType->itemText(0)), GetText("DEFAULT_MESHEXPORTFORM_ALLINTOONE"));
    EXPECT_EQ(F->PageControl->currentWidget(), F->TabSheet_ExportIssues);
}

TEST_F(MeshExportForm, ANameWithoutFolderTakesTheExportFolderElseTheLastElseHome)
{
    struct TCase {
        const char* Path;
        const char* Last;
        std::string Expected;
    };
    // The first row has both folders set, so it shows that the export folder comes before the last
    // one. "/p" and "/l" have no slash at the end, and one must be added.
    const TCase Cases[] = {{"/p", "/l/", "/p/part.stl"}, {"", "/l", "/l/part.stl"}, {"", "", Home + "/part.stl"}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Expected);
        Paths().SetPath("default_openpart", C.Path);
        Paths().SetLastPath("default_openpart", C.Last);
        auto F = Form(BoxPart(), 1, "/x/");
        // STL is selected, so the typed ".txt" gives way to ".stl" in the normalized name.
        F->Edit_FileName->setText("part.txt");
        EXPECT_EQ(F->NormalizeFileName("part.txt"), C.Expected);
        EXPECT_EQ(Rows(*F), std::vector<std::string>{C.Expected});
        // The field keeps what the user typed; only the rows and NormalizeFileName show the full
        // path.
        EXPECT_EQ(F->GetFileName(), "part.txt");
    }
}

TEST_F(MeshExportForm, AnExistingFileIsMarkedAndOKAsksBeforeOverwriting)
{
    DialogTestHooks().Message = nullptr; // the real question
    const std::string Target = Dir.File("a_b.amf");
    formatstest::WriteFile(Target, "old");
    auto F = Form(BoxPart(), 5, Dir.File(""));
    EXPECT_EQ(Rows(*F), std::vector<std::string>{"(file exists) " + Target});
    EXPECT_EQ(F->GetExistingFileCount(), 1);
    // An option the frame keeps only when the export goes ahead.
    F->findChild<QWidget*>("amfframe")->findChild<QComboBox*>()->setCurrentIndex(0);

    std::string Asked;
    // This has to be registered before the click, which blocks until the question is answered.
    WhenModalOpens<QMessageBox>([&](QMessageBox* B) {
        Asked = T(B->text());
        B->button(QMessageBox::No)->click();
    });
    F->Button_OK->click();
    EXPECT_EQ(Asked, GetText("DEFAULT_MESHEXPORTFORM_FILEEXISTPROMPT"));
    EXPECT_NE(F->result(), QDialog::Accepted);
    // After "No" the option must not be stored. A missing value reads as "" and passes too, so
    // only the new "0" fails.
    EXPECT_NE(StoredValue("amf_savecompressed"), "0");

    WhenModalOpens<QMessageBox>([&](QMessageBox* B) { B->button(QMessageBox::Yes)->click(); });
    F->Button_OK->click();
    EXPECT_EQ(F->result(), QDialog::Accepted);
    EXPECT_EQ(StoredValue("amf_savecompressed"), "0");
    // OK only accepts the dialog. The file changes when the jobs run, which this test never does.
    EXPECT_EQ(formatstest::ReadFile(Target), "old");
}

TEST_F(MeshExportForm, WithoutTheExistingFilesCheckThereIsNoMarkAndNoQuestion)
{
    const std::string Target = Dir.File("a_b.amf");
    formatstest::WriteFile(Target, "old");
    auto F = Form(BoxPart(), 5, Dir.File(""));
    F->CheckBox_AlwaysCheckForExistingFiles->click();
    EXPECT_FALSE(F->CheckBox_AlwaysCheckForExistingFiles->isChecked());
    // The file is there, but its row has no mark because the check is off.
    EXPECT_EQ(Rows(*F), std::vector<std::string>{Target});
    F->Button_OK->click();
    // The hook is active in this test, so a question would have left a message.
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(F->result(), QDialog::Accepted);
    // The frame's save wrote the group with the dialog's own setting.
    EXPECT_EQ(StoredValue("alwayscheckforexistingfiles"), "0");
    // A second dialog has to start with the setting the first one stored.
    auto Again = Form(BoxPart(), 5, Dir.File(""));
    EXPECT_FALSE(Again->CheckBox_AlwaysCheckForExistingFiles->isChecked());
}

TEST_F(MeshExportForm, FileQualityStatesShowTheirTextsCaptionsAndPictures)
{
    {
        auto F = Form(BoxPart(), 1, "/x/");
        // Making the dialog has already run the check, since the automatic check is on by default.
        EXPECT_EQ(F->GetIssueState(), 1);
        EXPECT_EQ(T(F->Label_ExportIssueFeedback->text()),
                  GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NOERRORS"));
        EXPECT_EQ(T(F->Button_IgnoreCheckIssues->text()), GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_RECHECK"));
        EXPECT_TRUE(F->Edit_DegeneratedFaces->isEnabled());
        EXPECT_EQ(T(F->Edit_DegeneratedFaces->text()), "0");
        ExpectPicture(*F, "icon_generic_yes");
    }
    auto F = Form(SliverPart(), 1, "/x/");
    EXPECT_EQ(F->GetIssueState(), 2);
    EXPECT_GT(F->GetDegeneratedFaceCount(), 0);
    EXPECT_EQ(T(F->Edit_DegeneratedFaces->text()), std::to_string(F->GetDegeneratedFaceCount()));
    EXPECT_EQ(T(F->Label_ExportIssueFeedback->text()), GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_ERRORS"));
    EXPECT_EQ(T(F->Button_IgnoreCheckIssues->text()), GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_IGNORE"));
    ExpectPicture(*F, "icon_generic_no");
    // The button's action follows the state: it ignores in state 2 and checks in the others, which
    // gives 2, 3 and 2 again with the click further down.
    F->Button_IgnoreCheckIssues->click();
    EXPECT_EQ(F->GetIssueState(), 3);
    EXPECT_EQ(T(F->Label_ExportIssueFeedback->text()), GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_IGNORED"));
    EXPECT_EQ(T(F->Button_IgnoreCheckIssues->text()), GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_CHECK"));
    EXPECT_FALSE(F->Edit_DegeneratedFaces->isEnabled());
    EXPECT_TRUE(F->Button_IgnoreCheckIssues->isEnabled());
    ExpectPicture(*F, "icon_generic_neutral");
    F->Button_IgnoreCheckIssues->click();
    EXPECT_EQ(F->GetIssueState(), 2);
    // Another format is checked again: an ignored result does not carry over.
    F->Button_IgnoreCheckIssues->click();
    EXPECT_EQ(F->GetIssueState(), 3);
    // The automatic check is still on, so the new format goes straight from ignored to errors.
    SelectFormat(*F, 3);
    EXPECT_EQ(F->GetIssueState(), 2);

    // Without the automatic check the page starts unchecked.
    GlobalConfigHandler()->SetBoolSetting("meshexport", "alwayscheckforissues", false, true);
    GlobalConfigHandler()->SaveSettingGroup("meshexport");
    auto U = Form(SliverPart(), 1, "/x/");
    EXPECT_FALSE(U->CheckBox_AlwaysCheckForExportIssues->isChecked());
    EXPECT_EQ(U->GetIssueState(), 0);
    EXPECT_EQ(T(U->Label_ExportIssueFeedback->text()),
              GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NOTCHECKED"));
    EXPECT_EQ(T(U->Button_IgnoreCheckIssues->text()), GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_CHECK"));
    EXPECT_FALSE(U->Edit_NonManifoldEdges->isEnabled());
    ExpectPicture(*U, "icon_generic_neutral");
    // The button checks on request even while the automatic check is off.
    U->Button_IgnoreCheckIssues->click();
    EXPECT_EQ(U->GetIssueState(), 2);
    // Turning the check on runs it and stores the choice.
    U->Button_IgnoreCheckIssues->click(); // ignore
    // Starts from the ignored state, so the 2 below can only come from a new check.
    U->CheckBox_AlwaysCheckForExportIssues->click();
    EXPECT_EQ(U->GetIssueState(), 2);
    EXPECT_TRUE(GlobalConfigHandler()->GetBoolSetting("meshexport", "alwayscheckforissues"));
}

TEST_F(MeshExportForm, TheToleranceIsMillimetresClampedAndLabelledSoInInchMode)
{
    // Only this test's display unit changes; the base fixture sets it back to millimetres in
    // TearDown.
    SetLengthUnit(2);
    auto F = Form(BoxPart(), 1, "/x/");
    EXPECT_EQ(T(F->Edit_Tolerance->text()), "0.002");
    EXPECT_FLOAT_EQ(F->GetTolerance(), 0.002f);
    // Values are limited to 0.0001 to 0.01, so "1" gives 0.01 and "-3" gives 0.0001. Text that is
    // no number gives 0.001, not the 0.002 shown at the start, and a comma counts as a decimal
    // point.
    const std::pair<const char*, float> Cases[] = {{"abc", 0.001f},   {"0.00001", 0.0001f}, {"1", 0.01f},
                                                   {"0,005", 0.005f}, {"", 0.001f},         {"-3", 0.0001f}};
    for (const auto& [Text, Expected] : Cases) {
        F->Edit_Tolerance->setText(Text);
        EXPECT_FLOAT_EQ(F->GetTolerance(), Expected) << Text;
    }
    EXPECT_EQ(T(F->Label_ToleranceUnits->text()), GetText("GENERAL_MM"));
    EXPECT_EQ(T(F->Label_Units[0]->text()), GetText("GENERAL_INCH"));
    // The box is shown in inches.
    EXPECT_EQ(T(F->Edit_SizeX->text()), "0.787");
}

TEST_F(MeshExportForm, ARepairInOneFileMergesWithoutMatrixAndIsReleasedWithTheDialog)
{
    TModuleOptionMeshContainer& Input =
        OnePart(exportcheck::MeshOf(exportcheck::BoxWithSliver()), *TMMatrix::CreateTranslationXYZ(100.0f, 0.0f, 0.0f));
    // Counted after the input was added, so any difference later comes from a repair.
    const int32_t Before = Manager->GetCount();
    TQGM_MeshManagerEntry* Original = Input.GetEntry(0).GetMeshManagerEntry();
    {
        auto F = Form(Input, 1, Dir.File(""));
        ASSERT_EQ(F->GetIssueState(), 2);
        F->Button_FixIssues->click();
        EXPECT_TRUE(Messages.empty());
        ASSERT_EQ(F->GetMeshes().GetCount(), 1);
        const TModuleOptionMeshContainerEntry& E = F->GetMeshes().GetEntry(0);
        EXPECT_NE(E.GetMeshManagerEntry(), Original);
        // The merged mesh no longer stands for one part, so its UUID is the empty one. Its
        // placement is in the vertices, and a matrix other than the identity would move it twice.
        EXPECT_TRUE(E.GetPartUUID().IsEqual(TUUID()));
        EXPECT_TRUE(IsIdentity(E.GetMatrix()));
        EXPECT_TRUE(F->GetMeshesRepaired());
        EXPECT_EQ(F->GetIssueState(), 1);
        EXPECT_EQ(Manager->GetCount(), Before + 1);
        // The repaired mesh lies where the part was placed.
        TOutbox Box{};
        E.GetMeshManagerEntry()->GetMesh()->GetBoundingBox(nullptr, Box);
        // The box started at x = 0 and the part was moved by 100, so the repaired vertices
        // themselves must begin there.
        EXPECT_NEAR(Box.Min.x, 100.0f, 0.01f);
        // The repair changes only the working meshes; the input list still names the original
        // entry.
        EXPECT_EQ(F->GetInputMeshes().GetEntry(0).GetMeshManagerEntry(), Original);
        F->Button_Cancel->click();
    }
    // Cancel and free: the repaired entry went with the dialog's containers.
    EXPECT_EQ(Manager->GetCount(), Before);
    EXPECT_EQ(Input.GetEntry(0).GetMeshManagerEntry(), Original);

    // The job of a repaired export may run after the dialog is gone.
    auto Jobs = std::make_unique<TQGM_MeshExporterList>();
    int32_t RepairedFaces = 0;
    {
        auto F = Form(Input, 1, Dir.File(""));
        F->Button_FixIssues->click();
        // A plain pointer without ownership. It is compared below while the dialog still holds the
        // entry.
        TQGM_VirtualMesh* Repaired = F->GetMeshes().GetEntry(0).GetMeshManagerEntry()->GetMesh();
        RepairedFaces = Repaired->GetFaceCount();
        F->Button_OK->click();
        ASSERT_EQ(F->result(), QDialog::Accepted);
        F->FillExportJobs(*Jobs);
        ASSERT_EQ(Jobs->Count(), 1);
        ASSERT_EQ(Jobs->GetJob(0)->Meshes().GetCount(), 1);
        // The addresses are compared, so the job must use the repaired mesh itself and not a copy.
        EXPECT_EQ(&Jobs->GetJob(0)->Meshes().GetEntry(0).GetMesh(), Repaired);
        EXPECT_TRUE(Jobs->GetJob(0)->Writer->SingleMesh);
    }
    // The dialog is gone, but the count is still one higher: now the job list keeps the repaired
    // entry alive.
    EXPECT_EQ(Manager->GetCount(), Before + 1);
    Jobs->RunMeshExports(nullptr);
    const writertest::TReadBack R = writertest::AdmeshInfo(Dir.File("a_b.stl"));
    ASSERT_TRUE(R.Ok) << R.Text;
    EXPECT_EQ(R.Faces, RepairedFaces);
    // Destroying the job list gives up the last hold on the repaired mesh, and the count falls
    // back to Before.
    Jobs.reset();
    EXPECT_EQ(Manager->GetCount(), Before);
}

TEST_F(MeshExportForm, ACancelledRepairKeepsTheMeshesAndAddsNothing)
{
    auto F = Form(SliverPart(), 1, "/x/");
    const int32_t Before = Manager->GetCount();
    TQGM_MeshManagerEntry* Working = F->GetMeshes().GetEntry(0).GetMeshManagerEntry();
    bool Cancelled = false;
    // The timer fires when the repair lets events run. By then the progress dialog is a child of
    // the form and can be cancelled.
    QTimer::singleShot(0, F.get(), [&] {
        if (auto* P = F->findChild<QProgressDialog*>()) {
            P->cancel();
            Cancelled = true;
        }
    });
    F->Repair();
    // Makes sure the cancel really happened; without it the checks below would not test a
    // cancelled repair.
    EXPECT_TRUE(Cancelled);
    EXPECT_EQ(F->GetMeshes().GetEntry(0).GetMeshManagerEntry(), Working);
    EXPECT_FALSE(F->GetMeshesRepaired());
    EXPECT_EQ(Manager->GetCount(), Before);
}

TEST_F(MeshExportForm, ErrorsOfTheRepairAreShownAndTheDialogStaysOpen)
{
    auto F = Form(SliverPart(), 1, "/x/");
    // A dialog that was never shown is not visible, so the check below needs this.
    F->show();
    // Without a manager the repair has no place for its result and fails with the message checked
    // below.
    GlobalMeshManager = nullptr;
    F->Button_FixIssues->click();
    // Put back before the first assertion, which can leave the test while the dialog still has to
    // be destroyed.
    GlobalMeshManager = Manager.get();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "no mesh manager");
    EXPECT_TRUE(F->isVisible());
    EXPECT_EQ(F->GetIssueState(), 2);
}

TEST_F(MeshExportForm, OutputTypesGiveTheirRowsForPartsWithAndWithoutNumbers)
{
    TQGM_MeshTree Tree;
    // The UUIDs connect a container's entry with its mesh in the tree, where the name and the part
    // number are found.
    const TUUID Numbered = TUUID::CreateNew();
    const TUUID Plain = TUUID::CreateNew();
    TModuleOptionMeshContainer& WithNumber = BoxPart(Numbered);
    TModuleOptionMeshContainer& WithoutNumber = BoxPart(Plain);
    // The name has blanks at both ends and both kinds of slash; the rows must show it as "a_b_c".
    TQGM_MeshTreeMesh* A =
        Tree.GetRoot()->AddMesh(WithNumber.GetEntry(0).GetMeshManagerEntry(), " a/b\\c ", 0, false, &Numbered, nullptr);
    static_cast<TPropertyEntryPartNumber*>(A->Properties.CreateEntryOfKind(PROPERTYKIND_PARTNUMBER))->Value = 7;
    ASSERT_EQ(A->GetPartNumber(), 7);
    TQGM_MeshTreeMesh* B =
        Tree.GetRoot()->AddMesh(WithoutNumber.GetEntry(0).GetMeshManagerEntry(), "", 0, false, &Plain, nullptr);
    // A part number of 0 counts as none, so this part is named "n0" after its position.
    static_cast<TPropertyEntryPartNumber*>(B->Properties.CreateEntryOfKind(PROPERTYKIND_PARTNUMBER))->Value = 0;
    ASSERT_EQ(B->GetPartNumber(), 0);
    const std::string D = Dir.File("");
    // Only the row for part number 7 finds its file on disk, so only that case carries the mark.
    formatstest::WriteFile(D + "out_7.stl", "x");
    const std::string Mark = GetText("DEFAULT_MESHEXPORTFORM_FILEEXISTS") + " ";
    const std::string NoName = GetText("DEFAULT_MESHEXPORTFORM_NONAME");
    struct TCase {
        int Type;
        TModuleOptionMeshContainer* Meshes;
        TQGM_MeshTree* Tree;
        std::vector<std::string> Rows;
    };
    // Type 1 numbers the files from 0, and type 2 uses the part number, or "n" and the position
    // without one. Type 3 gives the list file and one file per part, and type 4 adds the part's
    // name to the base name. Without a tree there are no names, so type 3 keeps only the list file
    // and type 4 has no rows.
    const TCase Cases[] = {
        {1, &WithNumber, &Tree, {D + "out_0.stl"}},
        {2, &WithNumber, &Tree, {Mark + D + "out_7.stl"}},
        {2, &WithoutNumber, &Tree, {D + "out_n0.stl"}},
        {2, &WithNumber, nullptr, {D + "out_n0.stl"}},
        {3, &WithNumber, &Tree, {D + "out.kestlist", D + "a_b_c.stl"}},
        {3, &WithoutNumber, &Tree, {D + "out.kestlist", D + NoName + ".stl"}},
        {3, &WithNumber, nullptr, {D + "out.kestlist"}},
        {4, &WithNumber, &Tree, {D + "out_a_b_c.stl"}},
        {4, &WithNumber, nullptr, {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << "type " << C.Type << " row " << (C.Rows.empty() ? "" : C.Rows.back()));
        auto F = Form(*C.Meshes, 1, D, C.Tree);
        // The dialog itself offers only the entry for one file. The others are added in this order
        // so that their index equals the type.
        for (const char* K : {"DEFAULT_MESHEXPORTFORM_ENUMERATED", "DEFAULT_MESHEXPORTFORM_BYPARTID",
                              "DEFAULT_MESHEXPORTFORM_ONEBYONEMETADATA", "DEFAULT_MESHEXPORTFORM_ONEBYONEBASENAME"})
            F->ComboBox_OutputType->addItem(QString::fromStdString(GetText(K)));
        F->Edit_FileName->setText(QString::fromStdString(D + "out.stl"));
        F->ComboBox_OutputType->setCurrentIndex(C.Type);
        EXPECT_EQ(F->GetOutputType(), C.Type);
        EXPECT_EQ(Rows(*F), C.Rows);
        // The expected count is 1 only if the first row begins with the mark; a case without rows
        // expects 0.
        EXPECT_EQ(F->GetExistingFileCount(), C.Rows.empty() || C.Rows[0].rfind(Mark, 0) != 0 ? 0 : 1);
        // The job is written as for one file (the list-file name for type 3).
        TQGM_MeshExporterList Jobs;
        F->FillExportJobs(Jobs);
        ASSERT_EQ(Jobs.Count(), 1);
        EXPECT_EQ(Jobs.GetJob(0)->Name, C.Type == 3 ? "out.kestlist" : "out.stl");
        // A per-part check counts each file alone, and back at type 0 the
        // input meshes are checked again.
        EXPECT_EQ(F->GetIssueState(), 1);
        F->ComboBox_OutputType->setCurrentIndex(0);
        EXPECT_EQ(F->GetIssueState(), 1);
    }
}

TEST_F(MeshExportForm, ARepairPerPartKeepsTheUUIDAndIsUndoneForOneFile)
{
    const TUUID Part = TUUID::CreateNew();
    auto F = Form(BoxPart(Part), 1, "/x/");
    // The dialog has one output type of its own, so a second entry is needed before index 1 can be
    // selected.
    F->ComboBox_OutputType->addItem("numbered");
    F->ComboBox_OutputType->setCurrentIndex(1);
    F->Button_FixIssues->click();
    ASSERT_EQ(F->GetMeshes().GetCount(), 1);
    // A repair per part keeps each part apart, so the UUID stays while the placement still goes
    // into the vertices.
    EXPECT_TRUE(F->GetMeshes().GetEntry(0).GetPartUUID().IsEqual(Part));
    EXPECT_TRUE(IsIdentity(F->GetMeshes().GetEntry(0).GetMatrix()));
    // The flag stands for a merged repair only, so it stays off here although the mesh was
    // replaced.
    EXPECT_FALSE(F->GetMeshesRepaired());
    // A merged repair is given up when the output type leaves one file.
    F->ComboBox_OutputType->setCurrentIndex(0);
    F->Button_FixIssues->click();
    EXPECT_TRUE(F->GetMeshesRepaired());
    F->ComboBox_OutputType->setCurrentIndex(1);
    EXPECT_FALSE(F->GetMeshesRepaired());
    // The working list is back on the input's own entry, not on the merged mesh.
    EXPECT_EQ(F->GetMeshes().GetEntry(0).GetMeshManagerEntry(), F->GetInputMeshes().GetEntry(0).GetMeshManagerEntry());
}

TEST_F(MeshExportForm, MoreThanOneMeshIsRefusedAndNoneMakesNoJob)
{
    TModuleOptionMeshContainer Two;
    // Two gets one entry from each of two BoxPart calls. Their containers stay in the fixture
    // until TearDown.
    Two.Assign(BoxPart());
    const TModuleOptionMeshContainerEntry& E = BoxPart().GetEntry(0);
    Two.AddEntry(E.GetPartUUID(), E.GetMeshManagerEntry(), E.GetMatrix());
    try {
        TNewMeshExportForm F(nullptr, Two, 1, "x", "/x/", nullptr);
        // Reached only if the constructor did not throw.
        ADD_FAILURE() << "created";
    } catch (const Exception& X) {
        EXPECT_STREQ(X.what(), "export error - multiple meshes!");
    }
    TModuleOptionMeshContainer None;
    auto F = Form(None, 1, "/x/");
    EXPECT_EQ(T(F->Edit_Meshes->text()), FormatLanguageText(GetText("DEFAULT_MESHEXPORTFORM_PARTFORMAT"), 0));
    TQGM_MeshExporterList Jobs;
    try {
        // An empty container may open the dialog, but filling jobs needs exactly one mesh and
        // throws the same text as for two.
        F->FillExportJobs(Jobs);
        ADD_FAILURE() << "filled";
    } catch (const Exception& X) {
        EXPECT_STREQ(X.what(), "export error - multiple meshes!");
    }
    EXPECT_EQ(Jobs.Count(), 0);
    // Without a format nothing is added.
    auto U = Form(BoxPart(), 42, "/x/");
    // Without a format this returns quietly instead of throwing.
    U->FillExportJobs(Jobs);
    EXPECT_EQ(Jobs.Count(), 0);
}

TEST_F(MeshExportForm, TheSaveDialogSetsTheNameAndTheLastExportFolder)
{
    auto F = Form(BoxPart(), 1, Dir.File(""));
    const std::string Chosen = Dir.File("chosen.stl");
    std::string Suffix;
    WhenModalOpens<TLocalizedSaveDialog>([&](TLocalizedSaveDialog* D) {
        Suffix = T(D->defaultSuffix());
        D->selectFile(QString::fromStdString(Chosen));
        // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(D)->accept();
    });
    F->Button_SetFileName->click();
    EXPECT_EQ(Suffix, "stl");
    EXPECT_EQ(F->GetFileName(), Chosen);
    // The folder of the chosen file is stored, with the slash at its end.
    EXPECT_EQ(Paths().GetLastPath("default_openpart"), Dir.File(""));
    EXPECT_EQ(Rows(*F), std::vector<std::string>{Chosen});

    // Closing the dialog without a choice must leave the earlier name in place.
    WhenModalOpens<TLocalizedSaveDialog>([&](TLocalizedSaveDialog* D) { D->reject(); });
    F->Button_SetFileName->click();
    EXPECT_EQ(F->GetFileName(), Chosen);
}

TEST_F(MeshExportForm, ACancelledOrFailingCheckLeavesThePageUnchecked)
{
    // A corner that is no number makes the check fail while the dialog is
    // made: the page starts unchecked instead.
    std::vector<exportcheck::TTri> Tris = exportcheck::BoxTris(0, 0, 0, 1, 1, 1);
    Tris[0][0].x = std::nanf("");
    auto Broken = Form(OnePart(exportcheck::MeshOf(Tris)), 1, "/x/");
    EXPECT_EQ(Broken->GetIssueState(), 0);
    // The failure while the dialog is being made stays silent; the same failure after a click is
    // shown.
    EXPECT_TRUE(Messages.empty());
    // Later the error is shown and the dialog stays as it was.
    Broken->Button_IgnoreCheckIssues->click();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "coordinate is not finite");
    EXPECT_EQ(Broken->GetIssueState(), 0);

    auto F = Form(SliverPart(), 1, "/x/");
    ASSERT_EQ(F->GetIssueState(), 2);
    bool Cancelled = false;
    // Set before both clicks, but only the check opens a progress dialog. The timer acts when that
    // check lets events run.
    QTimer::singleShot(0, F.get(), [&] {
        if (auto* P = F->findChild<QProgressDialog*>()) {
            P->cancel();
            Cancelled = true;
        }
    });
    F->Button_IgnoreCheckIssues->click(); // ignore
    F->Button_IgnoreCheckIssues->click(); // check, cancelled
    EXPECT_TRUE(Cancelled);
    // A cancelled check does not bring back the earlier result: the state is neither 2 nor 3 but
    // unchecked.
    EXPECT_EQ(F->GetIssueState(), 0);
    // The plain word works because the base fixture loads the English texts.
    EXPECT_EQ(T(F->Button_IgnoreCheckIssues->text()), "Check");
}
