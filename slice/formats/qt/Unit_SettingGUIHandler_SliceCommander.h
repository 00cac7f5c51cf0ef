#pragma once
// The slice commander's page of the settings dialog: its colours, the
// prehatch grid and directions, and the tolerance a point reduction proposes.
// Each row reads its value from the personal settings when it is created and
// writes it back when the dialog applies.

#include <cstdint>
#include <string>

#include "app/services/Unit_SettingGUIHandler.h"

class TGUISettingHandlerModule_SliceCommander : public TGUISettingHandlerModule {
public:
    TGUISettingHandlerModule_SliceCommander();
    std::string GetCaption() override;
    std::string GetIconName() override { return "option_slice"; }
    int32_t GetSortOrder() override { return 500; }
};

class TGUISettingHandlerSetting_SliceCommander_Prehatch_Size : public TGUISettingHandlerSetting_Float_Value {
public:
    TGUISettingHandlerSetting_SliceCommander_Prehatch_Size();
    std::string GetCaption() override;
    std::string GetIconName() override { return "option_general"; }
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_ShowPrehtach_X : public TGUISettingHandlerSetting_Boolean_Value {
public:
    TGUISettingHandlerSetting_ShowPrehtach_X();
    std::string GetCaption() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_ShowPrehtach_Y : public TGUISettingHandlerSetting_Boolean_Value {
public:
    TGUISettingHandlerSetting_ShowPrehtach_Y();
    std::string GetCaption() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_SliceCommander_PointreductionTolerance : public TGUISettingHandlerSetting_Length_Value {
public:
    TGUISettingHandlerSetting_SliceCommander_PointreductionTolerance();
    std::string GetCaption() override;
    std::string GetIconName() override { return "option_length"; }
    void ApplySettings() override;
};

// Kept for the animation interval; the page does not place it, the frame's
// track bar sets the speed.
class TGUISettingHandlerSetting_SliceCommander_TimeInterval : public TGUISettingHandlerSetting_Integer_Value {
public:
    TGUISettingHandlerSetting_SliceCommander_TimeInterval();
    std::string GetCaption() override;
    std::string GetIconName() override { return "option_general"; }
    void ApplySettings() override;
};
