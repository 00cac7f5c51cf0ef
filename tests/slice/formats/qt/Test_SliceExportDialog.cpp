// The export option frames and the export dialog on the offscreen platform,
// and the whole calling order of an export through them.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_LengthUnit.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "slice/formats/Unit_QGS_SLCFile.h"
#include "slice/formats/Unit_QGS_SSLFile.h"
#include "slice/formats/qt/form_NewSliceExport.h"
#include "slice/formats/qt/frame_SliceExport.h"
#include "slice/model/Unit_CalculationThread_NewSliceExport.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_SafeSliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "tests/foundation/containers/qt/QtTestApp.h"
#include "tests/slice/formats/FixedSliceFile.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

using namespace slicetest;

namespace {

// Drives the export frames and the export dialog as a user would and checks what reaches the file
// names, numbers and writers. Members go through the global slice manager into a list, a
// preparation is built from that list, and a frame or dialog set on the preparation creates the
// exporter. The derived fixture carries on from there: it runs the exporter in the calculation
// thread and reads the written file back. The slice manager, the configuration, the length unit
// and the save dialog hook are global, so the fixture resets them around each test.
TOutbox BoxOf(float X0, float Y0, float Z0, float X1, float Y1, float Z1)
{
    // The lower corner comes first, then the upper one; the fourth component of both stays 0.
    return TOutbox{{X0, Y0, Z0, 0}, {X1, Y1, Z1, 0}};
}

class SliceExportGUI : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before the first widget is made.
        TestApplication();
        Texts = std::make_unique<TEnglishTexts>();
        SetLengthUnit(1);
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qv_sliceexportgui_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        SliceExportSaveDialogHook() = {};
        // The extension handler is global and keeps its entries between tests, so the standard
        // ones are registered just when "usf" is not there yet.
        if (!GlobalExtensionHandler()->ExtensionExists("usf"))
            RegisterStandardFileExtensions(*GlobalExtensionHandler());
        // The frames' settings as a new user has them, whatever a test
        // before chose.
        for (auto [key, value] : {std::pair{"slc_type", "0"}, {"slc_units", "0"}, {"ssl_version", "0"},
                                  {"ssl_forceopencontours", "true"}})
            GlobalConfigHandler()->SetStringSetting("sliceexport", key, value, false);
    }
    void TearDown() override
    {
        SliceExportSaveDialogHook() = {};
        SetLengthUnit(1);
        // The preparation goes first, then the list it was made from, then the fixture's own
        // references. The manager can be expected to be empty just after these three steps; a
        // count above 0 means that a reference was kept somewhere.
        Prep.reset();
        List.reset();
        for (TQGS_SliceManagerEntry* e : Held)
            e->Release();
        EXPECT_EQ(GlobalSliceManager().GetCount(), 0);
        std::filesystem::remove_all(Dir);
        Texts.reset();
    }
    // A member of one square layer per height and the given box, with its
    // property record (key AKey, name AName, thickness 0.1).
    TQGS_SliceFileListEntry* AddMember(std::unique_ptr<TQGS_SliceFile> F, int32_t AKey, const std::string& AName)
    {
        // Made on first use, so a test can reset the list and start over with new members.
        if (!List) List = std::make_unique<TQGS_SliceFileList>();
        TQGS_SliceManagerEntry* e = GlobalSliceManager().AddSliceFile(std::move(F));
        // The fixture's own reference keeps the entry alive when a test drops the list; TearDown
        // releases it through Held.
        e->AddRef();
        Held.push_back(e);
        TQGS_SliceFileListEntry* le = List->AddEntry(e, AName, nullptr);
        // Prepare files the member's property record under this key, so members of one list need
        // different keys.
        le->SourceId = AKey;
        return le;
    }
    void AddBoxMember(const TOutbox& B, int32_t AKey = 1, const std::string& AName = "part.stl")
    {
        auto f = std::make_unique<TGivenLayersFile>();
        // The box is given apart from the layers: a box 10 high still has just three layers, at 0,
        // 0.1 and 0.2 above its bottom. Numbers that follow from the height come from the box.
        f->OutboxValue = B;
        // Each layer is one closed triangle over half of the box, since the fourth point repeats
        // the first.
        for (int32_t i = 0; i < 3; ++i)
            AddPolyline(f->Add(B.Min.z + 0.1f * static_cast<float>(i)),
                        {{B.Min.x, B.Min.y}, {B.Max.x, B.Min.y}, {B.Max.x, B.Max.y}, {B.Min.x, B.Min.y}});
        AddMember(std::move(f), AKey, AName);
    }
    // The preparation with a record per member (its box and thickness).
    TQGS_SliceFile_ExportPreparation& Prepare(float AThickness = 0.1f)
    {
        // Needs at least one member: the list is made by the first AddMember, and the file name
        // below comes from entry 0.
        Prep = TQGS_SliceFile_ExportPreparation::CreateFromList(*List);
        for (int32_t i = 0; i < Prep->GetMembers().GetCount(); ++i) {
            TQGS_SliceFileListEntry* e = Prep->GetMembers().GetEntry(i);
            TOutbox b;
            e->GetManagerEntry()->GetSliceFile()->GetOutbox(b);
            TOutbox placed;
            // The record takes the box as placed, so a member that was moved in the list is
            // recorded where it stands and not where its file has it.
            e->Position.TransformBox(b, placed);
            Prep->SetProperty(e->SourceId, e->Name, placed, AThickness);
        }
        // The frames take their file name from this proposal when they are given the preparation,
        // so it has to be set before that.
        Prep->ProposeFileName(Dir, Prep->GetMembers().GetEntry(0)->Name);
        return *Prep;
    }

    std::unique_ptr<TEnglishTexts> Texts;
    std::string Dir;
    // One reference per added member, owned by the fixture until TearDown.
    std::vector<TQGS_SliceManagerEntry*> Held;
    std::unique_ptr<TQGS_SliceFileList> List;
    std::unique_ptr<TQGS_SliceFile_ExportPreparation> Prep;
};

TEST_F(SliceExportGUI, NegativeSpaceNoteAndItsFix)
{
    // Negative in x but not in y, which is enough to block the export.
    AddBoxMember(BoxOf(-5, 2, 0, 40, 30, 10));
    TQGS_SliceFile_ExportPreparation& p = Prepare();
    TSLIExportFrame f(nullptr);
    int changes = 0;
    f.SetOnChange([&](QObject*) { ++changes; });
    f.LocalizeFrame();
    f.SetSliceFile(&p);
    EXPECT_FALSE(f.Panel_PartsAreInNegativeSpace->isHidden());
    EXPECT_TRUE(f.Panel_PartsOutOfBounds->isHidden());
    EXPECT_FALSE(f.IsReady());
    EXPECT_EQ(f.Memo_PartsInNegativeSpace->toPlainText().toStdString(),
              "At least one part has negative X- or Y-coordinates. The SLI format does not support this. You can "
              "solve this problem by moving your parts to the origin.");
    // Setting the slice file may already have reported changes, so the count is taken just before
    // the click.
    const int before = changes;
    QTest::mouseClick(f.Button_FixNegativeSpaceProblem, Qt::LeftButton);
    EXPECT_GT(changes, before);
    EXPECT_TRUE(f.CheckBox_TranslatePartToOriginXY->isChecked());
    EXPECT_EQ(f.Edit_OutboxMin->text().toStdString(), "(0.000, 0.000)");
    // The box moves by (5, -2): the upper corner goes from (40, 30) to (45, 28). The positive y
    // gap of 2 is closed as well.
    EXPECT_EQ(f.Edit_OutboxMax->text().toStdString(), "(45.000, 28.000)");
    EXPECT_TRUE(f.Panel_PartsAreInNegativeSpace->isHidden());
    EXPECT_TRUE(f.IsReady());
    TVector3f v{0, 0, 0};
    f.GetTranslation(v);
    // The translation is the negated lower corner in x and y; z is left alone.
    EXPECT_FLOAT_EQ(v.x, 5);
    EXPECT_FLOAT_EQ(v.y, -2);
    EXPECT_FLOAT_EQ(v.z, 0);
    EXPECT_EQ(f.GetFormatID(), 10);
    EXPECT_EQ(f.GetDescription(), "Slice Layer Interface (SLI)");
}

TEST_F(SliceExportGUI, AutoSelectedUnits)
{
    // The unit grows with the box to keep the number of steps down. A box of 300 takes 60000 steps
    // of 0.005, but 400 would take 80000, so it gets 0.01 and 40000 steps. At 10000 even 0.1 would
    // take 100000 steps, and 0.154 brings that to about 64935.
    struct {
        float Max;
        const char* Units;
    } cases[] = {{300, "0.0050"}, {400, "0.0100"}, {1000, "0.0200"}, {5000, "0.1000"}, {10000, "0.1540"}};
    for (const auto& c : cases) {
        // Drops the member of the case before, so the unit is chosen from one box alone. Its
        // manager entry stays in Held until TearDown.
        Prep.reset();
        List.reset();
        AddBoxMember(BoxOf(0, 0, 0, c.Max, 10, 10));
        TCLIExportFrame f(nullptr);
        f.LocalizeFrame();
        f.SetSliceFile(&Prepare());
        EXPECT_EQ(f.ComboBox_Units->currentText().toStdString(), c.Units) << c.Max;
        EXPECT_TRUE(f.IsReady()) << c.Max;
    }
}

TEST_F(SliceExportGUI, UnitRangeIsTheWritersLimit)
{
    // At a unit of 0.5 the limit is 32765, which is 65530 steps. A box that ends exactly there is
    // still accepted; 32767 is 4 steps too far.
    struct {
        float MaxX;
        bool Ready;
    } cases[] = {{32765.0f, true}, {32767.0f, false}};
    for (const auto& c : cases) {
        Prep.reset();
        List.reset();
        AddBoxMember(BoxOf(0, 0, 0, c.MaxX, 10, 10));
        TSLIExportFrame f(nullptr);
        f.LocalizeFrame();
        f.SetSliceFile(&Prepare());
        // Typed in after the frame was given the file, so it replaces the unit the frame chose
        // itself.
        f.ComboBox_Units->setEditText("0.5");
        EXPECT_EQ(f.IsReady(), c.Ready) << c.MaxX;
        EXPECT_EQ(f.Panel_PartsOutOfBounds->isHidden(), c.Ready) << c.MaxX;
        EXPECT_EQ(f.Edit_MaxOutboxMax->text().toStdString(), "(32765.000, 32765.000)");
        if (!c.Ready) {
            QTest::mouseClick(f.Button_FixPartsOutOfBounds, Qt::LeftButton);
            // The fix takes a coarser unit and leaves the part where it is: 32767 / 0.504 is about
            // 65014 steps, which is below 65530.
            EXPECT_EQ(f.ComboBox_Units->currentText().toStdString(), "0.5040");
            EXPECT_TRUE(f.IsReady());
        }
    }
    // A unit that is no number: no maximum and not ready.
    TSLIExportFrame f(nullptr);
    // Takes the preparation left by the last case, so a slice file is present and the errors below
    // come from the unit and the layer count.
    f.SetSliceFile(Prep.get());
    f.ComboBox_Units->setEditText("abc");
    EXPECT_EQ(f.Edit_MaxOutboxMax->text().toStdString(), "---");
    EXPECT_FALSE(f.IsReady());
    EXPECT_EQ(ErrorOf([&] { f.CreateExporter(1, 0.1f); }), "invalid units");
    // The unit text is still "abc" here, so this message also shows that the layer count is
    // checked before the unit.
    EXPECT_EQ(ErrorOf([&] { f.CreateExporter(0, 0.1f); }), "invalid layer count");
    // This frame was never given a preparation.
    TSLIExportFrame none(nullptr);
    EXPECT_EQ(ErrorOf([&] { none.CreateExporter(1, 0.1f); }), "no slicefile found");
}

TEST_F(SliceExportGUI, InchUnitList)
{
    // Set before the frame is made and localized, so that its list is filled in inches.
    SetLengthUnit(2);
    TCLIExportFrame f(nullptr);
    f.LocalizeFrame();
    std::vector<std::string> items;
    for (int i = 0; i < f.ComboBox_Units->count(); ++i)
        items.push_back(f.ComboBox_Units->itemText(i).toStdString());
    // These are the millimetre units divided by 25.4 and shown with four decimals: 0.005 gives
    // 0.0002, 0.02 gives 0.0008 and 0.1 gives 0.0039.
    EXPECT_EQ(items, (std::vector<std::string>{"0.0002", "0.0004", "0.0006", "0.0008", "0.0020", "0.0039"}));
    f.ComboBox_Units->setEditText("0.001");
    // The text is read in the shown unit but GetUnits answers in millimetres: 0.001 * 25.4 =
    // 0.0254.
    EXPECT_FLOAT_EQ(f.GetUnits(), 0.0254f);
    EXPECT_EQ(f.Label_mm1->text().toStdString(), "in");
}

TEST_F(SliceExportGUI, ProposedFileNames)
{
    // The slash in the member's name must not turn into a folder, so the proposal has
    // "parts_bracket" as one file name.
    AddBoxMember(BoxOf(0, 0, 0, 10, 10, 1), 1, "parts/bracket");
    TQGS_SliceFile_ExportPreparation& p = Prepare();
    TSLIExportFrame sli(nullptr);
    sli.SetSliceFile(&p);
    EXPECT_EQ(sli.GetFileName(), Dir + "/parts_bracket.sli");
    // The extension of the last path part is replaced, or added where there is none. The dot in
    // "/a.b/part" belongs to the folder and must stay. An empty proposal stays empty and does not
    // become a bare ".sli".
    struct {
        const char* Proposal;
        const char* Sli;
        const char* Usf;
    } cases[] = {{"/a/part.stl", "/a/part.sli", "/a/part.usf"},
                 {"/a/part", "/a/part.sli", "/a/part.usf"},
                 {"/a.b/part", "/a.b/part.sli", "/a.b/part.usf"},
                 {"", "", ""}};
    for (const auto& c : cases) {
        p.FileName = c.Proposal;
        TSLIExportFrame s(nullptr);
        TUSFExportFrame u(nullptr);
        s.SetSliceFile(&p);
        u.SetSliceFile(&p);
        EXPECT_EQ(s.GetFileName(), c.Sli);
        EXPECT_EQ(u.GetFileName(), c.Usf);
        // A frame without a file name must not report itself ready.
        EXPECT_FALSE(u.IsReady() && std::string(c.Usf).empty());
    }
    // The save dialog takes the edit's name and gives the chosen one.
    std::string filter;
    // Stands in for the real save dialog, which would wait for a user. The name goes in and comes
    // back through the same reference, and true means that a file was chosen.
    SliceExportSaveDialogHook() = [&](const std::string& F, std::string& Name) {
        filter = F;
        EXPECT_EQ(Name, "/a/part.usf");
        Name = "/b/other.usf";
        return true;
    };
    // The last case left an empty proposal behind, so the name is set again before a new frame
    // reads it.
    p.FileName = "/a/part.stl";
    TUSFExportFrame u(nullptr);
    u.SetSliceFile(&p);
    QTest::mouseClick(u.Button_ChangeFileName, Qt::LeftButton);
    EXPECT_EQ(u.GetFileName(), "/b/other.usf");
    EXPECT_EQ(filter, "Universal Slice File (USF)|*.usf");
}

TEST_F(SliceExportGUI, SLCAndSSLOptionsReachTheWriters)
{
    AddBoxMember(BoxOf(0, 0, 0, 10, 10, 1));
    TQGS_SliceFile_ExportPreparation& p = Prepare();
    TSLCExportFrame slc(nullptr);
    slc.LocalizeFrame();
    slc.SetSliceFile(&p);
    EXPECT_EQ(slc.ComboBox_SLCType->currentText().toStdString(), "Part");
    struct {
        // Index 1 of the units means inches. Index -1 is an empty selection and counts as metric,
        // like index 0. The type written to the file is the list index plus one.
        int Units;
        int Type;
        bool Metric;
        uint8_t SLCType;
    } cases[] = {{1, 1, false, 2}, {0, 2, true, 3}, {-1, 0, true, 1}};
    for (const auto& c : cases) {
        slc.ComboBox_Units->setCurrentIndex(c.Units);
        slc.ComboBox_SLCType->setCurrentIndex(c.Type);
        auto e = slc.CreateExporter(1, 0.1f);
        // The frame hands out a wrapper around the format's writer, so the options have to be
        // looked up on the wrapped writer.
        auto* w = dynamic_cast<TQGS_SliceExporter_SLC*>(dynamic_cast<TQGS_SafeSliceExporter&>(*e).GetWriter());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->IsMetric(), c.Metric) << c.Units;
        EXPECT_EQ(w->GetSLCType(), c.SLCType) << c.Type;
    }
    // Choosing a type stores it at once: the last case picked index 0 after 1 and 2 had been
    // stored.
    EXPECT_EQ(GlobalConfigHandler()->GetStringSetting("sliceexport", "slc_type"), "0");
    // The file that was never finished is not there.
    EXPECT_FALSE(std::filesystem::exists(Dir + "/part.slc"));

    TSSLExportFrame ssl(nullptr);
    ssl.LocalizeFrame();
    ssl.SetSliceFile(&p);
    // Making and filling the frame must leave the stored choice as it was, though the box cannot
    // be changed under the first version.
    EXPECT_EQ(GlobalConfigHandler()->GetStringSetting("sliceexport", "ssl_forceopencontours"), "true");
    EXPECT_TRUE(ssl.CheckBoxForceOpenContours->isChecked());
    EXPECT_EQ(ssl.ComboBox_SSLVersion->currentText().toStdString(), "SSL V0");
    EXPECT_FALSE(ssl.CheckBoxForceOpenContours->isEnabled());
    auto e = ssl.CreateExporter(1, 0.1f);
    auto* w = dynamic_cast<TQGS_SliceExporter_SSL*>(dynamic_cast<TQGS_SafeSliceExporter&>(*e).GetWriter());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetDialect(), 0);
    // The disabled check box still counts: its stored value reaches the writer.
    EXPECT_TRUE(w->ForceOpenContours);
    // Picking the second version unlocks the check box and is stored right away, before an
    // exporter is made.
    ssl.ComboBox_SSLVersion->setCurrentIndex(1);
    EXPECT_TRUE(ssl.CheckBoxForceOpenContours->isEnabled());
    EXPECT_EQ(GlobalConfigHandler()->GetIntegerSetting("sliceexport", "ssl_version"), 1);
    ssl.CheckBoxForceOpenContours->click();
    EXPECT_EQ(GlobalConfigHandler()->GetBoolSetting("sliceexport", "ssl_forceopencontours"), false);
    auto e20 = ssl.CreateExporter(1, 0.1f);
    auto* w20 = dynamic_cast<TQGS_SliceExporter_SSL*>(dynamic_cast<TQGS_SafeSliceExporter&>(*e20).GetWriter());
    // The list index is not the dialect number: index 0 gives dialect 0 and index 1 gives dialect
    // 20.
    EXPECT_EQ(w20->GetDialect(), 20);
    // The first exporter kept true; one made after the click takes the new state.
    EXPECT_FALSE(w20->ForceOpenContours);
}

TEST_F(SliceExportGUI, DialogNumbersAndFormats)
{
    AddBoxMember(BoxOf(0, 0, 0, 10, 10, 10), 1, "one");
    AddBoxMember(BoxOf(20, 0, 0, 30, 10, 10), 2, "two");
    AddBoxMember(BoxOf(40, 0, 0, 50, 10, 10), 3, "three");
    // The thickness goes into the member records, from which the dialog proposes its layer size of
    // 0.0500.
    TQGS_SliceFile_ExportPreparation& p = Prepare(0.05f);
    // Format 14 selects the USF line.
    TNewSliceExportForm form(nullptr, &p, 14);
    EXPECT_EQ(form.size(), QSize(561, 516));
    EXPECT_EQ(form.windowTitle().toStdString(), "Export Slices");
    EXPECT_EQ(form.Edit_Slices->text().toStdString(), "3 files selected");
    EXPECT_EQ(form.Label_Slices->text().toStdString(), "Slicefiles:");
    // Five formats and the line that asks for a choice.
    ASSERT_EQ(form.ComboBox_Format->count(), 6);
    const char* lines[] = {"<please select an export format>", "Slice Layer Interface (SLI)",
                           "Common Layer Interface (CLI)", "Universal Slice File (USF)", "SLC-File (SLC)",
                           "Stratasys Layer File (SSL)"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(form.ComboBox_Format->itemText(i).toStdString(), lines[i]);
    EXPECT_EQ(form.ComboBox_Format->currentIndex(), 3);
    EXPECT_FALSE(form.GetFramePanel(2)->isHidden());
    EXPECT_TRUE(form.GetFramePanel(0)->isHidden());
    EXPECT_EQ(form.GetFramePanel(2)->size(), QSize(533, 301));
    EXPECT_EQ(form.Edit_LayerSize->text().toStdString(), "0.0500");
    EXPECT_TRUE(form.Button_OK->isEnabled());

    // A started layer counts in full: 10 / 3 is 3.33 and gives 4 layers. A decimal comma is read
    // like a point, so 0,1 to 0,3 in steps of 0.1 gives 2. There is no count for 10 / 0.001, which
    // would be 10000 layers, nor for an empty range or a text that is no number, and OK is then
    // disabled.
    struct {
        const char* Start;
        const char* End;
        const char* Thickness;
        const char* Layers;
    } cases[] = {{"0", "10", "3", "4"},       {"0", "10", "1", "10"},   {"0,1", "0,3", "0.1", "2"},
                 {"0", "10", "0.001", "---"}, {"5", "5", "0.1", "---"}, {"x", "10", "abc", "---"}};
    for (const auto& c : cases) {
        form.Edit_StartZ->setText(c.Start);
        form.Edit_EndZ->setText(c.End);
        form.Edit_LayerSize->setText(c.Thickness);
        EXPECT_EQ(form.Edit_Layers->text().toStdString(), c.Layers) << c.Thickness;
        EXPECT_EQ(form.Button_OK->isEnabled(), std::string(c.Layers) != "---") << c.Thickness;
    }
    // With no format chosen there is no frame to ask, so the exporter is null and the file name
    // empty, without an error.
    form.ComboBox_Format->setCurrentIndex(0);
    EXPECT_FALSE(form.Button_OK->isEnabled());
    EXPECT_EQ(form.CreateExporter(), nullptr);
    EXPECT_EQ(form.GetFileName(), "");

    // A format number that matches no line leaves the dialog on the line that asks for a choice.
    TNewSliceExportForm none(nullptr, &p, 0);
    EXPECT_EQ(none.ComboBox_Format->currentIndex(), 0);
    EXPECT_FALSE(none.Button_OK->isEnabled());
    // With the last argument false no format is added, even though 14 is asked for.
    TNewSliceExportForm bare(nullptr, &p, 14, false);
    EXPECT_EQ(bare.ComboBox_Format->count(), 1);
}

TEST_F(SliceExportGUI, InchDialogShowsInchesAndReturnsMillimetres)
{
    SetLengthUnit(2);
    // The box is 25.4 mm high so that the end shows as exactly 1.0000 in.
    AddBoxMember(BoxOf(0, 0, 0, 10, 10, 25.4f), 1, "one");
    TQGS_SliceFile_ExportPreparation& p = Prepare();
    TNewSliceExportForm form(nullptr, &p, 14);
    EXPECT_EQ(form.Edit_Slices->text().toStdString(), "one");
    EXPECT_EQ(form.Label_Slices->text().toStdString(), "Slicefile:");
    EXPECT_EQ(form.Edit_StartZ->text().toStdString(), "0.0000");
    EXPECT_EQ(form.Edit_EndZ->text().toStdString(), "1.0000");
    EXPECT_EQ(form.Label_Units1->text().toStdString(), "in");
    ASSERT_TRUE(form.Button_OK->isEnabled());
    QTest::mouseClick(form.Button_OK, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The fields answer in millimetres after OK, whatever unit the edits show.
    EXPECT_FLOAT_EQ(form.EndZ, 25.4f);
    EXPECT_FLOAT_EQ(form.StartZ, 0.0f);
    // The thickness shows as 0.0039 in, which is what OK takes.
    EXPECT_FLOAT_EQ(form.LayerThickness, 0.0039f * 25.4f);
    // The rounded thickness changes the count: 0.0039 in is 0.09906 mm, and 25.4 / 0.09906 is
    // 256.4, so 257 layers. The unrounded 0.1 mm would have given 254.
    EXPECT_EQ(form.LayerCount, 257);
}

// The calling order of an export, through the real dialog and frames.
class ExportThroughTheDialog : public SliceExportGUI {
protected:
    // Runs steps 4 to 8 for the format AFormat and answers the file name
    // and the numbers used; ACancelAt >= 0 cancels while that layer is
    // written.
    std::string Export(int32_t AFormat, float& AStart, float& AThickness, int32_t& ACount,
                       TCalculationThreadFinishResult& AResult, int32_t ACancelAt = -1, const char* AEnd = nullptr)
    {
        TNewSliceExportForm form(nullptr, Prep.get(), AFormat);
        if (AEnd != nullptr) form.Edit_EndZ->setText(AEnd);
        // Picks the second version, the one with dialect 20, in place of the stored first one.
        if (AFormat == SLICEEXPORT_FORMAT_SSL) {
            auto* ssl = form.findChild<TSSLExportFrame*>("sslframe");
            ssl->ComboBox_SSLVersion->setCurrentIndex(1);
        }
        // Just SLI and CLI get past this test. The button's name may belong to either frame, so
        // the one to click is taken from the selected frame, and just when its note is showing.
        if (auto* fix = form.findChild<QPushButton*>("Button_FixNegativeSpaceProblem");
            fix != nullptr && AFormat != SLICEEXPORT_FORMAT_USF && AFormat != SLICEEXPORT_FORMAT_SLC &&
            AFormat != SLICEEXPORT_FORMAT_SSL) {
            auto* frame = dynamic_cast<TCLISLIExportFrameBase*>(form.SelectedFrame());
            if (frame != nullptr && !frame->Panel_PartsAreInNegativeSpace->isHidden())
                QTest::mouseClick(frame->Button_FixNegativeSpaceProblem, Qt::LeftButton);
        }
        EXPECT_TRUE(form.Button_OK->isEnabled()) << AFormat;
        QTest::mouseClick(form.Button_OK, Qt::LeftButton);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        const std::string name = form.GetFileName();
        const TVector3f v = form.GetTranslation();
        // Compares the squared length, so a shift of up to 0.01 is taken as none.
        if (v.x * v.x + v.y * v.y + v.z * v.z > 0.0001f) {
            // This moves the members of the preparation for good, so a later export from it starts
            // from the new place. It has to happen before the thread reads the layers.
            Prep->TranslateMembers(v);
            Moved = v;
        }
        std::unique_ptr<TQGS_SliceExporter> e = form.CreateExporter();
        EXPECT_NE(e, nullptr);
        EXPECT_EQ(e->GetFormatNumber(), AFormat);
        // Read after OK, which is when the dialog takes these numbers over from its edits.
        AStart = form.StartZ;
        AThickness = form.LayerThickness;
        ACount = form.LayerCount;
        THeadlessMainThreadDispatcher d;
        // Passes each call on to the real exporter and cancels the thread at one chosen layer, so
        // the moment of the cancel does not depend on timing.
        class TCancelAt : public TQGS_SliceExporter {
        public:
            TCancelAt(TQGS_SliceExporter& I, int32_t K) : Inner(I), K(K) {}
            int32_t GetFormatNumber() const override { return Inner.GetFormatNumber(); }
            int32_t GetLayerCount() const override { return Inner.GetLayerCount(); }
            void ExportLayer(TQGS_SliceFile& F, int32_t I, float Z) override
            {
                // N counts the layers from 0, so K = -1 never matches and the export runs through.
                // The cancel comes before the layer is passed on, so layer K itself is still
                // written: K = 1 leaves layers 0 and 1.
                if (N++ == K) Thread->Cancel();
                Inner.ExportLayer(F, I, Z);
            }
            void FinishExport(TProgressHandler* P) override { Inner.FinishExport(P); }
            TQGS_SliceExporter& Inner;
            int32_t K;
            int32_t N = 0;
            TCalculationThread* Thread = nullptr;
        } cancel(*e, ACancelAt);
        TCalculationThread_NewSliceExport t(&cancel, Prep.get(), AStart, AThickness, &d);
        // The thread needs the exporter when it is made and the exporter needs the thread to
        // cancel it, so the pointer is filled in afterwards, but before Run.
        cancel.Thread = &t;
        // The result arrives through this callback alone. The callers start with frUnknown, so a
        // callback that never ran shows up as a wrong result.
        t.Run({}, [&](TCalculationThreadFinishResult R) { AResult = R; });
        // The thread uses the local exporter and dispatcher, so it has to end before this method
        // returns.
        t.WaitFor();
        return name;
    }
    static std::unique_ptr<TQGS_SliceFile> Open(int32_t AFormat, const std::string& AName)
    {
        switch (AFormat) {
        case SLICEEXPORT_FORMAT_SLI: return TQGS_SLIFile::CreateFromFile(AName);
        case SLICEEXPORT_FORMAT_CLI: return TQGS_CLIFile::CreateFromFile(AName, nullptr);
        case SLICEEXPORT_FORMAT_USF: return TQGS_USFFile::CreateFromFile(AName);
        case SLICEEXPORT_FORMAT_SLC: return TQGS_SLCFile::CreateFromFile(AName, nullptr);
        // SSL is the one format left for the default here, and in Tolerance as well.
        default: return TQGS_SSLFile::CreateFromFile(AName, nullptr);
        }
    }
    // Half a step of the format's coordinates, and a little for the
    // singles.
    static float Tolerance(int32_t AFormat, float AUnits)
    {
        switch (AFormat) {
        case SLICEEXPORT_FORMAT_SLI:
        // The unit differs from file to file, so it is passed in: a unit of 0.01 allows 0.005 plus
        // the slack.
        case SLICEEXPORT_FORMAT_CLI: return AUnits / 2 + 1e-4f;
        case SLICEEXPORT_FORMAT_USF: return 0.0005f + 1e-4f;
        // No step is allowed for here, just the slack for singles.
        case SLICEEXPORT_FORMAT_SLC: return 1e-4f;
        // Half of a millionth of an inch, turned into millimetres.
        default: return 0.5e-6f * 25.4f + 1e-4f;
        }
    }
    void AddRealMembers()
    {
        const std::filesystem::path dir = RealCLIFolder();
        ASSERT_FALSE(dir.empty());
        auto a = TQGS_CLIFile::CreateFromFile((dir / "s_MiniCooper_ex.cli").string(), nullptr);
        auto b = TQGS_CLIFile::CreateFromFile((dir / "s_Henry_sup_2_ex.cli").string(), nullptr);
        // The box is read while b still owns the file; AddMember takes the file over below, and
        // the offset needs the box after that.
        TOutbox bb;
        b->GetOutbox(bb);
        AddMember(std::move(a), 11, "s_MiniCooper_ex");
        TQGS_SliceFileListEntry* e = AddMember(std::move(b), 12, "s_Henry_sup_2_ex");
        // Moved to end 10 mm left of the origin, beside the first one: the
        // export reaches into negative x and SLI and CLI move it to the
        // origin.
        e->Position.SetOffset(-10 - bb.Max.x, 0);
        // Comes after the offset, since the records take the members' boxes as placed.
        Prepare(0.1f);
    }
    // The last shift that Export applied; it stays zero if no format asked for one.
    TVector3f Moved{0, 0, 0};
};

TEST_F(ExportThroughTheDialog, EveryFormatReadsBackWithinHalfAUnit)
{
    AddRealMembers();
    // The order matters: SLI comes first and moves the members to the origin, and the formats
    // after it work on the moved members.
    for (int32_t format : {SLICEEXPORT_FORMAT_SLI, SLICEEXPORT_FORMAT_CLI, SLICEEXPORT_FORMAT_USF,
                           SLICEEXPORT_FORMAT_SLC, SLICEEXPORT_FORMAT_SSL}) {
        float start = 0, thickness = 0;
        int32_t count = 0;
        TCalculationThreadFinishResult r = frUnknown;
        const std::string name = Export(format, start, thickness, count, r);
        ASSERT_EQ(r, frSuccess) << format;
        ASSERT_GT(count, 10);
        std::unique_ptr<TQGS_SliceFile> back = Open(format, name);
        // SLC ends with its termination layer.
        ASSERT_EQ(back->GetLayerCount(), count + (format == SLICEEXPORT_FORMAT_SLC ? 1 : 0)) << format;
        float units = 0;
        // The dialog chose the unit itself, so it is taken from the file that was read back. For
        // the other formats it stays 0 and Tolerance ignores it.
        if (format == SLICEEXPORT_FORMAT_SLI || format == SLICEEXPORT_FORMAT_CLI) units = back->UnitFactor;
        const float tol = Tolerance(format, units);
        // Built after the export, because the export may have moved the members. It finds the
        // source layer for a height, while the file read back is asked by layer index.
        TQGS_LayerMap map;
        map.BuildFromSliceFile(*Prep, 1.0f);
        int64_t points = 0;
        for (int32_t i = 0; i < count; ++i) {
            const float z = static_cast<float>(i) * thickness + start;
            EXPECT_NEAR(back->GetLayerZ(i), z, std::max(tol, 1e-4f)) << format << " layer " << i;
            TQGS_Slice want, got;
            Prep->LoadLayer(map.FindLayer(z), want, false, nullptr, nullptr);
            back->LoadLayer(i, got, false, nullptr, nullptr);
            std::vector<const TQGS_SliceContour*> w, g;
            // Contours of fewer than three points enclose no area and are left out on both sides,
            // so the counts below compare real outlines.
            for (int32_t c = 0; c < want.GetContourCount(); ++c)
                if (want.GetContour(c)->PointCount >= 3) w.push_back(want.GetContour(c));
            for (int32_t c = 0; c < got.GetContourCount(); ++c)
                if (got.GetContour(c)->PointCount >= 3) g.push_back(got.GetContour(c));
            // USF chains its records from the last one back.
            if (format == SLICEEXPORT_FORMAT_USF) std::reverse(g.begin(), g.end());
            // Checked before the pairwise loop, which uses one index for both lists.
            ASSERT_EQ(w.size(), g.size()) << format << " layer " << i;
            for (size_t c = 0; c < w.size(); ++c) {
                ASSERT_EQ(w[c]->PointCount, g[c]->PointCount) << format << " layer " << i;
                // Points are compared in order, so a contour that came back with another starting
                // point or direction would fail.
                for (int32_t k = 0; k < w[c]->PointCount; ++k) {
                    const TQGS_SlicePoint* a = want.GetContourPoint(w[c], k);
                    const TQGS_SlicePoint* b = got.GetContourPoint(g[c], k);
                    ASSERT_NEAR(a->x, b->x, tol) << format << " layer " << i;
                    ASSERT_NEAR(a->y, b->y, tol) << format << " layer " << i;
                    ++points;
                }
            }
        }
        // Two empty slices would agree with each other, so a minimum number of compared points
        // shows that there were real outlines to check.
        EXPECT_GT(points, 1000) << format;
    }
    // SLI and CLI moved the members to the origin once; later formats
    // export the moved members.
    EXPECT_GT(Moved.x * Moved.x + Moved.y * Moved.y, 0.0f);
}

TEST_F(ExportThroughTheDialog, ACancelledExportOfEveryFormatKeepsItsLayers)
{
    // Lies wholly in positive x and y, so no format needs a shift first.
    AddBoxMember(BoxOf(1, 1, 0, 20, 20, 2), 1, "box");
    Prepare(0.1f);
    for (int32_t format : {SLICEEXPORT_FORMAT_SLI, SLICEEXPORT_FORMAT_CLI, SLICEEXPORT_FORMAT_USF,
                           SLICEEXPORT_FORMAT_SLC, SLICEEXPORT_FORMAT_SSL}) {
        float start = 0, thickness = 0;
        int32_t count = 0;
        TCalculationThreadFinishResult r = frUnknown;
        // The end of 1.0 at a thickness of 0.1 makes 10 layers, and the cancel comes while the
        // layer with index 1 is written.
        const std::string name = Export(format, start, thickness, count, r, 1, "1.0");
        EXPECT_EQ(r, frAborted) << format;
        EXPECT_EQ(count, 10);
        std::unique_ptr<TQGS_SliceFile> back = Open(format, name);
        // The layer in progress is finished, so layers 0 and 1 are in the file. SLC adds its
        // termination layer even after a cancel, which makes 3.
        EXPECT_EQ(back->GetLayerCount(), 2 + (format == SLICEEXPORT_FORMAT_SLC ? 1 : 0)) << format;
        TQGS_Slice l;
        // Index 1 is the layer during which the cancel came; it must have its contour and not just
        // an entry in the file.
        back->LoadLayer(1, l, false, nullptr, nullptr);
        EXPECT_GE(l.GetContourCount(), 1) << format;
    }
}

} // namespace
