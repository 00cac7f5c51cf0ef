/*
 * Builds the slice commander's page of the settings dialog and carries its values to and from the
 * personal settings. A row copies one field of GlobalSettings() into Value when it is constructed,
 * and the edit stays in the row until ApplySettings() stores it. Since Value is a snapshot,
 * ApplySettings() also writes an unedited value, replacing whatever the field received in the
 * meantime.
 */
#include "slice/formats/qt/Unit_SettingGUIHandler_SliceCommander.h"

#include <memory>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"

// GlobalSettings() must already return an object here, because the row constructors dereference it
// at once. Ownership of the rows passes to the module.
TGUISettingHandlerModule_SliceCommander::TGUISettingHandlerModule_SliceCommander()
{
    AddSetting(std::make_unique<TGUISettingHandlerColorGroupSetting>(ccSliceCommander));
    AddSetting(std::make_unique<TGUISettingHandlerSetting_SliceCommander_Prehatch_Size>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_ShowPrehtach_X>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_ShowPrehtach_Y>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_SliceCommander_PointreductionTolerance>());
}

std::string TGUISettingHandlerModule_SliceCommander::GetCaption()
{
    return GetText("SETTING_CAPTION_SLICECOMMANDER");
}

// Value comes from the float base class; the line count passes through it in both directions with
// no rounding or clamping done here.
TGUISettingHandlerSetting_SliceCommander_Prehatch_Size::TGUISettingHandlerSetting_SliceCommander_Prehatch_Size()
{
    Value = GlobalSettings()->SliceCommanderPrehatchLineCount;
}

std::string TGUISettingHandlerSetting_SliceCommander_Prehatch_Size::GetCaption()
{
    return GetText("SLICECOMMANDER_SETTING_PREHATCH_SIZE");
}

void TGUISettingHandlerSetting_SliceCommander_Prehatch_Size::ApplySettings()
{
    GlobalSettings()->SliceCommanderPrehatchLineCount = Value;
}

TGUISettingHandlerSetting_ShowPrehtach_X::TGUISettingHandlerSetting_ShowPrehtach_X()
{
    Value = GlobalSettings()->SliceCommanderShowPreHatchX;
}

std::string TGUISettingHandlerSetting_ShowPrehtach_X::GetCaption()
{
    return GetText("SLICECOMMANDER_SETTING_SHOW_PREHATCH_X");
}

void TGUISettingHandlerSetting_ShowPrehtach_X::ApplySettings()
{
    GlobalSettings()->SliceCommanderShowPreHatchX = Value;
}

TGUISettingHandlerSetting_ShowPrehtach_Y::TGUISettingHandlerSetting_ShowPrehtach_Y()
{
    Value = GlobalSettings()->SliceCommanderShowPreHatchY;
}

std::string TGUISettingHandlerSetting_ShowPrehtach_Y::GetCaption()
{
    return GetText("SLICECOMMANDER_SETTING_SHOW_PREHATCH_Y");
}

void TGUISettingHandlerSetting_ShowPrehtach_Y::ApplySettings()
{
    GlobalSettings()->SliceCommanderShowPreHatchY = Value;
}

// As a length row it still copies the stored number as it is; no unit factor is applied in this
// constructor or in ApplySettings().
TGUISettingHandlerSetting_SliceCommander_PointreductionTolerance::
    TGUISettingHandlerSetting_SliceCommander_PointreductionTolerance()
{
    Value = GlobalSettings()->SlicePointReductionTolerance;
}

std::string TGUISettingHandlerSetting_SliceCommander_PointreductionTolerance::GetCaption()
{
    return GetText("SLICECOMMANDER_SETTING_POINTREDUCTION_TOLERANCE");
}

void TGUISettingHandlerSetting_SliceCommander_PointreductionTolerance::ApplySettings()
{
    GlobalSettings()->SlicePointReductionTolerance = Value;
}

TGUISettingHandlerSetting_SliceCommander_TimeInterval::TGUISettingHandlerSetting_SliceCommander_TimeInterval()
{
    Value = GlobalSettings()->SliceCommanderTimeInterval;
}

// This key starts with FRAME_, so a search for the SLICECOMMANDER_SETTING_ keys of the other rows
// does not find it.
std::string TGUISettingHandlerSetting_SliceCommander_TimeInterval::GetCaption()
{
    return GetText("FRAME_SLICECOMMANDER_TIME_INTERVAL");
}

void TGUISettingHandlerSetting_SliceCommander_TimeInterval::ApplySettings()
{
    GlobalSettings()->SliceCommanderTimeInterval = Value;
}
