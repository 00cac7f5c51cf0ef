#pragma once
// The repair page of the settings dialog: the repair colours, the default
// stitch tolerance and the shortest edge of a good face.
#include <string>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_SettingGUIHandler.h"

class TGUISettingHandlerModule_MeshRepair : public TGUISettingHandlerModule {
public:
    TGUISettingHandlerModule_MeshRepair();
    std::string GetCaption() override;
    std::string GetIconName() override { return "bttree_meshrepair"; }
    int32_t GetSortOrder() override { return 600; }
};

// A length row on one float field of the user settings, written back when
// the dialog is saved.
class TGUISettingHandlerSetting_MeshRepairLength : public TGUISettingHandlerSetting_Length_Value {
public:
    TGUISettingHandlerSetting_MeshRepairLength(const char* ACaptionKey, float TSettings::*AField);
    std::string GetCaption() override;
    void ApplySettings() override;

private:
    const char* CaptionKey;
    float TSettings::*Field;
};

class TGUISettingHandlerSetting_DefaultStitchTolerance : public TGUISettingHandlerSetting_MeshRepairLength {
public:
    TGUISettingHandlerSetting_DefaultStitchTolerance();
};

class TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength : public TGUISettingHandlerSetting_MeshRepairLength {
public:
    TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength();
};

// Defined like the others; no page places it.
class TGUISettingHandlerSetting_DefaultDegeneratedFacesTolerance : public TGUISettingHandlerSetting_MeshRepairLength {
public:
    TGUISettingHandlerSetting_DefaultDegeneratedFacesTolerance();
};
