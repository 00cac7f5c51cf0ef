/*
 * Builds the settings page for mesh repair and the length rows it shows. The rows share one base
 * class that is told which float of TSettings it edits through a pointer to member; it copies the
 * field into Value when constructed and back in ApplySettings, so edits stay in the row until
 * then. The derived rows add just a caption key and a field.
 */
#include "mesh/repair/module/Unit_GUISettingHandler_MeshRepair.h"

#include <memory>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_ColorManager.h"

TGUISettingHandlerModule_MeshRepair::TGUISettingHandlerModule_MeshRepair()
{
    AddSetting(std::make_unique<TGUISettingHandlerColorGroupSetting>(ccMeshRepair));
    AddSetting(std::make_unique<TGUISettingHandlerSetting_DefaultStitchTolerance>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength>());
}

std::string TGUISettingHandlerModule_MeshRepair::GetCaption() { return GetText("SETTING_CAPTION_MESHREPAIR"); }

// The key is kept as a pointer, not copied, so it must outlive the row; the string literals passed
// below do.
TGUISettingHandlerSetting_MeshRepairLength::TGUISettingHandlerSetting_MeshRepairLength(const char* ACaptionKey,
                                                                                       float TSettings::*AField)
    : CaptionKey(ACaptionKey), Field(AField)
{
    // Without global settings the row keeps the Value its base class gave it.
    if (TSettings* s = GlobalSettings())
        Value = s->*Field;
}

std::string TGUISettingHandlerSetting_MeshRepairLength::GetCaption() { return GetText(CaptionKey); }

void TGUISettingHandlerSetting_MeshRepairLength::ApplySettings()
{
    // The field is stored before the inherited ApplySettings runs, so that step already finds the
    // new value in the settings.
    if (TSettings* s = GlobalSettings())
        s->*Field = Value;
    TGUISettingHandlerSetting_Length_Value::ApplySettings();
}

TGUISettingHandlerSetting_DefaultStitchTolerance::TGUISettingHandlerSetting_DefaultStitchTolerance()
    : TGUISettingHandlerSetting_MeshRepairLength("SETTING_MESHREPAIR_DEFAULTSTITCHTOLERANCE",
                                                 &TSettings::DefaultStitchTolerance)
{
}

TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength::TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength()
    : TGUISettingHandlerSetting_MeshRepairLength("SETTING_MESHREPAIR_MAXBADFACEEDGELENGTH",
                                                 &TSettings::MeshRepairMaxBadFaceEdgeLength)
{
}

TGUISettingHandlerSetting_DefaultDegeneratedFacesTolerance::
    TGUISettingHandlerSetting_DefaultDegeneratedFacesTolerance()
    : TGUISettingHandlerSetting_MeshRepairLength("SETTING_MESHREPAIR_DEFAULTDEGENERATEDFACESTOLERANCE",
                                                 &TSettings::DefaultDegeneratedFacesTolerance)
{
}
