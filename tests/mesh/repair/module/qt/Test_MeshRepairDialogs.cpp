/*
 * Drives the stitching dialog and the automatic repair dialog by filling their widgets and calling
 * the button handlers directly. The fixture diverts message boxes into Messages, so a refused
 * value becomes a recorded text and no window waits for a click. The default tolerance and the
 * length unit are global state that the dialogs read, and a confirmed stitching dialog writes the
 * tolerance back. The fixture therefore restores both after each test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "mesh/repair/module/Unit_RepairActionList.h"
#include "mesh/repair/module/qt/form_Autorepair.h"
#include "mesh/repair/module/qt/form_MeshRepairStitching.h"
#include "tests/modules/default/qt/DefaultModuleTestBase.h"

namespace {

class MeshRepairDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        DialogTestHooks() = {};
        DialogTestHooks().Message = [this](const std::string& Text, int32_t, int32_t) {
            Messages.push_back(Text);
            return mrOK;
        };
        // Confirming the stitching dialog overwrites this setting, so without the copy one test's
        // tolerance would reach the next.
        Saved = GlobalSettings()->DefaultStitchTolerance;
    }
    void TearDown() override
    {
        GlobalSettings()->DefaultStitchTolerance = Saved;
        // The refusal test sets no unit and counts on unit 1, where "0.0001" is stored unscaled as
        // 0.0001.
        SetLengthUnit(1);
        DialogTestHooks() = {};
    }
    TEnglishTexts English;
    std::vector<std::string> Messages;
    float Saved = 0;
};

} // namespace

TEST_F(MeshRepairDialogs, TheStitchToleranceIsShownAndReadInTheLengthUnit)
{
    // In unit 2 the field shows the stored value divided by 25.4: 2.54 becomes "0.1000", and a
    // typed 0.2 is stored as 5.08.
    SetLengthUnit(2);
    GlobalSettings()->DefaultStitchTolerance = 2.54f;
    TMeshRepairStitchingForm form(nullptr, false);
    EXPECT_EQ(form.Edit_Tolerance->text().toStdString(), "0.1000");
    EXPECT_EQ(form.Label_mm->text().toStdString(), GetLengthUnitText());
    form.Edit_Tolerance->setText("0,2");
    form.Button_OKClick();
    EXPECT_EQ(form.result(), mrOK);
    EXPECT_NEAR(form.Tolerance, 5.08f, 1e-5f);
    EXPECT_NEAR(GlobalSettings()->DefaultStitchTolerance, 5.08f, 1e-5f);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MeshRepairDialogs, TooSmallTolerancesAreRefusedAndLettersGiveTheDefault)
{
    // The lower limit of 0.0001 is itself accepted. Letters are not refused but give 0.005,
    // whatever the setting held before.
    const struct {
        const char* Text;
        bool Accepted;
        float Tolerance;
    } cases[] = {{"0", false, 0}, {"0.00009", false, 0}, {"0.0001", true, 0.0001f}, {"abc", true, 0.005f}};
    for (const auto& c : cases) {
        Messages.clear();
        // No case yields 0.5, so finding it afterwards proves that a refused value left the
        // setting alone.
        GlobalSettings()->DefaultStitchTolerance = 0.5f;
        TMeshRepairStitchingForm form(nullptr, true);
        form.Edit_Tolerance->setText(c.Text);
        // The box and the field have opposite senses: ticked means RespectOrientation is false.
        form.CheckBox_VerifyOrientation->setChecked(true);
        form.Button_OKClick();
        EXPECT_EQ(form.result() == mrOK, c.Accepted) << c.Text;
        if (c.Accepted) {
            EXPECT_TRUE(Messages.empty()) << c.Text;
            EXPECT_FLOAT_EQ(form.Tolerance, c.Tolerance) << c.Text;
            EXPECT_FLOAT_EQ(GlobalSettings()->DefaultStitchTolerance, c.Tolerance) << c.Text;
            EXPECT_TRUE(form.OnlySelected);
            EXPECT_FALSE(form.RespectOrientation);
        } else {
            ASSERT_EQ(Messages.size(), 1u) << c.Text;
            EXPECT_EQ(Messages[0], "Please enter a valid value");
            EXPECT_FLOAT_EQ(GlobalSettings()->DefaultStitchTolerance, 0.5f) << c.Text;
        }
    }
}

TEST_F(MeshRepairDialogs, TheOnlySelectedBoxFollowsTheSelectionAndCannotBeChanged)
{
    for (bool selection : {false, true}) {
        TMeshRepairStitchingForm form(nullptr, selection);
        EXPECT_EQ(form.CheckBox_OnlySelectedTriangles->isChecked(), selection);
        EXPECT_FALSE(form.CheckBox_OnlySelectedTriangles->isEnabled());
        EXPECT_EQ(form.windowTitle().toStdString(), "Stitch triangles");
    }
}

TEST_F(MeshRepairDialogs, TheAutomaticRepairListShowsTheBuiltInScriptsFirstAndPreselected)
{
    TRepairActionHandler scripts;
    scripts.CreateDefaultScripts();
    TForm_Autorepair form(nullptr);
    form.Localize();
    form.ClearScripts();
    for (int32_t i = 0; i < scripts.Count(); ++i)
        form.AddScript(scripts.GetList(i)->GetDisplayName());
    ASSERT_GE(form.ListBox_AutoRepairscripts->count(), 2);
    EXPECT_EQ(form.ListBox_AutoRepairscripts->item(0)->text().toStdString(), "Default repair");
    EXPECT_EQ(form.ListBox_AutoRepairscripts->item(1)->text().toStdString(), "Simple repair");
    EXPECT_EQ(form.ListBox_AutoRepairscripts->currentRow(), 0);
    EXPECT_EQ(form.windowTitle().toStdString(), "Automatic repair");
    form.ListBox_AutoRepairscripts->setCurrentRow(1);
    form.Button_ExecuteClick();
    EXPECT_EQ(form.SelectedIndex, 1);
    EXPECT_EQ(form.result(), mrOK);
    // Cancelling after an execute must also drop the chosen row, so -1 replaces the 1 stored
    // above.
    form.Button_CancelClick();
    EXPECT_EQ(form.SelectedIndex, -1);
    EXPECT_EQ(form.result(), mrCancel);
}
