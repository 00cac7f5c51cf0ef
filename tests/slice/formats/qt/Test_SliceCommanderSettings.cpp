// The slice commander's page of the settings dialog over a fresh home
// folder: what the factory adds, what the rows show of stored values and
// what they write back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "slice/formats/qt/Unit_Module_SliceCommander.h"
#include "slice/formats/qt/Unit_SettingGUIHandler_SliceCommander.h"
#include "tests/app/services/SettingsTestHome.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

namespace {

// Runs a settings page from stored values to shown text to applied edits, with the global settings
// object as the meeting point. The tests set the globals, make a page or row, feed edits in
// through the edit-result calls and let ApplySettings write them out. The rows take their values
// when they are made, so the globals and the length unit have to be set beforehand. Those globals
// outlive a test, which is why the fixture saves five of them, restores them afterwards and starts
// and ends with length unit 1.
class SliceCommanderSettings : public TSettingsHomeTest {
protected:
    void SetUp() override
    {
        TSettingsHomeTest::SetUp();
        Texts = std::make_unique<slicetest::TEnglishTexts>();
        SetLengthUnit(1);
        TSettings& G = *GlobalSettings();
        // The order here is a contract with TearDown, which puts index 0 back as the line count
        // and index 1 as the tolerance.
        Kept = {G.SliceCommanderPrehatchLineCount, G.SlicePointReductionTolerance};
        KeptX = G.SliceCommanderShowPreHatchX;
        KeptY = G.SliceCommanderShowPreHatchY;
        KeptInterval = G.SliceCommanderTimeInterval;
    }
    void TearDown() override
    {
        // The globals go back before the base class takes down the home folder it set up.
        TSettings& G = *GlobalSettings();
        G.SliceCommanderPrehatchLineCount = Kept[0];
        G.SlicePointReductionTolerance = Kept[1];
        G.SliceCommanderShowPreHatchX = KeptX;
        G.SliceCommanderShowPreHatchY = KeptY;
        G.SliceCommanderTimeInterval = KeptInterval;
        SetLengthUnit(1);
        Texts.reset();
        TSettingsHomeTest::TearDown();
    }

    // Loads the user's settings file and hands the page's values to the
    // settings object the rows read.
    void LoadStored(int32_t PrehatchCount, int32_t Tolerance)
    {
        TRegistry R;
        R.SetRootKey(rkCurrentUser);
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix\\", true));
        R.WriteInteger("Slice_Commander_Prehatch_Line_Count", PrehatchCount);
        R.WriteInteger("slicepointreductiontolerance", Tolerance);
        R.CloseKey();
        // A separate settings object does the loading, so just the two fields copied below change
        // in the global one. Loading into the global object would replace the fixture's other
        // values too.
        TSettings S;
        S.Load();
        GlobalSettings()->SliceCommanderPrehatchLineCount = S.SliceCommanderPrehatchLineCount;
        GlobalSettings()->SlicePointReductionTolerance = S.SlicePointReductionTolerance;
    }

    std::unique_ptr<slicetest::TEnglishTexts> Texts;
    std::vector<float> Kept;
    bool KeptX = true, KeptY = true;
    int32_t KeptInterval = 0;
};

} // namespace

TEST_F(SliceCommanderSettings, TheFactoryAddsThePageWithItsRowsInOrder)
{
    // Registration has to come before the lookup, which finds the factory by its name.
    RegisterSliceCommanderModuleFactory();
    TGUISettingHandler Handler;
    TModuleFactory* Factory = TModuleFactoryRegistrator::FindFactory("slicecommander");
    ASSERT_NE(Factory, nullptr);
    Factory->AddSettingsPages(&Handler);
    ASSERT_EQ(Handler.ModuleCount(), 1);
    auto* Page = dynamic_cast<TGUISettingHandlerModule_SliceCommander*>(Handler.GetModule(0));
    ASSERT_NE(Page, nullptr);
    EXPECT_EQ(Page->GetCaption(), "SliceCommander");
    EXPECT_EQ(Page->GetSortOrder(), 500);
    EXPECT_EQ(Page->GetIconName(), "option_slice");
    ASSERT_EQ(Page->SettingCount(), 5);
    auto* Colors = dynamic_cast<TGUISettingHandlerColorGroupSetting*>(Page->GetSetting(0));
    ASSERT_NE(Colors, nullptr);
    // The background comes first, so a child's index is also its colour number: child 8 is "Slice
    // color 8".
    ASSERT_EQ(Colors->ChildCount(), 9);
    EXPECT_EQ(Colors->GetChild(0)->GetCaption(), "Slice-Background");
    EXPECT_EQ(Colors->GetChild(8)->GetCaption(), "Slice color 8");
    EXPECT_NE(dynamic_cast<TGUISettingHandlerSetting_SliceCommander_Prehatch_Size*>(Page->GetSetting(1)), nullptr);
    EXPECT_NE(dynamic_cast<TGUISettingHandlerSetting_ShowPrehtach_X*>(Page->GetSetting(2)), nullptr);
    EXPECT_NE(dynamic_cast<TGUISettingHandlerSetting_ShowPrehtach_Y*>(Page->GetSetting(3)), nullptr);
    EXPECT_NE(dynamic_cast<TGUISettingHandlerSetting_SliceCommander_PointreductionTolerance*>(Page->GetSetting(4)),
              nullptr);
    const char* Captions[] = {"Prehatch Grid size", "Prehatch X", "Prehatch Y", "Default point reduction tolerance"};
    // The captions start at row 1 because row 0 is the colour group.
    for (int32_t I = 0; I < 4; ++I)
        EXPECT_EQ(Page->GetSetting(I + 1)->GetCaption(), Captions[I]);
    // The interval row exists but is not placed.
    EXPECT_EQ(Page->FindSettingByClass<TGUISettingHandlerSetting_SliceCommander_TimeInterval>(), nullptr);
    EXPECT_EQ(TGUISettingHandlerSetting_SliceCommander_TimeInterval().GetCaption(), "Time interval of slice animation");
}

TEST_F(SliceCommanderSettings, StoredThousandthsShowAsMillimetresOrInches)
{
    // The file holds whole thousandths of a millimetre: 250 loads as 0.25 and 50 as 0.05.
    LoadStored(250, 50);
    {
        TGUISettingHandlerModule_SliceCommander Page;
        EXPECT_EQ(Page.GetSetting(1)->GetValueText(), "0.250");
        EXPECT_EQ(Page.GetSetting(4)->GetValueText(), "0.050 mm");
    }
    // The unit changes before the second page is made. 0.05 mm / 25.4 is 0.00197, shown with three
    // decimals as 0.002 in.
    SetLengthUnit(2);
    TGUISettingHandlerModule_SliceCommander Page;
    auto* Tolerance = dynamic_cast<TGUISettingHandlerSetting_SliceCommander_PointreductionTolerance*>(Page.GetSetting(4));
    ASSERT_NE(Tolerance, nullptr);
    EXPECT_EQ(Tolerance->GetValueText(), "0.002 in");
    // An entered inch value goes back in millimetres.
    Tolerance->FloatValueFieldEditResult(0.004f);
    Page.ApplySettings();
    // 0.004 in * 25.4 = 0.1016 mm, so the settings keep millimetres whatever unit is shown.
    EXPECT_NEAR(GlobalSettings()->SlicePointReductionTolerance, 0.1016f, 1e-6f);
}

TEST_F(SliceCommanderSettings, ApplyWritesEveryRowBack)
{
    // Both start as true, so the X row has to change its value and the Y row has to keep it.
    GlobalSettings()->SliceCommanderShowPreHatchX = true;
    GlobalSettings()->SliceCommanderShowPreHatchY = true;
    {
        TGUISettingHandlerModule_SliceCommander Fresh;
        // The unchecked casts rely on the row order that the factory test verifies.
        static_cast<TGUISettingHandlerSetting_SliceCommander_Prehatch_Size*>(Fresh.GetSetting(1))
            ->FloatValueFieldEditResult(0.5f);
        // Index 1 of the drop-down is "No" and index 0 is "Yes", the reverse of the usual false
        // and true numbers.
        static_cast<TGUISettingHandlerSetting_ShowPrehtach_X*>(Fresh.GetSetting(2))->DropDownEditResult(1);
        static_cast<TGUISettingHandlerSetting_ShowPrehtach_Y*>(Fresh.GetSetting(3))->DropDownEditResult(0);
        EXPECT_EQ(Fresh.GetSetting(2)->GetValueText(), "No");
        Fresh.ApplySettings();
    }
    EXPECT_FLOAT_EQ(GlobalSettings()->SliceCommanderPrehatchLineCount, 0.5f);
    EXPECT_FALSE(GlobalSettings()->SliceCommanderShowPreHatchX);
    EXPECT_TRUE(GlobalSettings()->SliceCommanderShowPreHatchY);
    // A row reads the value when it is made, not when it applies.
    TGUISettingHandlerSetting_SliceCommander_TimeInterval Interval;
    // Changed after the row was made, so the final 25 can come from neither this 10 nor the row's
    // first value, but from the applied edit.
    GlobalSettings()->SliceCommanderTimeInterval = 10;
    Interval.IntValueFieldEditResult(25);
    EXPECT_EQ(Interval.GetValueText(), "25");
    Interval.ApplySettings();
    EXPECT_EQ(GlobalSettings()->SliceCommanderTimeInterval, 25);
}
