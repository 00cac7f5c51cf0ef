/*
 * Supplies the rows of the measuring settings page, two of which are drop-downs built on one
 * shared choice list class. Such a row reads its stored number once when it is constructed, keeps
 * it in Value while the page is open, and writes it back in ApplySettings. In between,
 * InitDropDownEdit turns Value into a list index and DropDownEditResult turns the chosen index
 * back into Value. The two derived classes add nothing but their keys and choice tables.
 */
#include "modules/measure/qt/Unit_SettingGUIHandler_Messung.h"

#include <algorithm>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"
#include "modules/measure/Unit_QGM_Messungen.h"

namespace {

// Reading in the constructor and writing in ApplySettings must name the same group, or saved modes
// would not be found again.
constexpr const char* cGroup = "measuring";

} // namespace

TGUISettingHandlerModule_Messung::TGUISettingHandlerModule_Messung()
{
    AddSetting(std::make_unique<TGUISettingHandlerColorGroupSetting>(ccMeasure));
    AddSetting(std::make_unique<TGUISettingHandlerSetting_DefaultMeasureMode>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_DefaultPointMeasureMode>());
}

std::string TGUISettingHandlerModule_Messung::GetCaption()
{
    return GetText("SETTING_CAPTION_MEASURING");
}

// Both key pointers are kept as they are, not copied, so callers have to pass strings that outlive
// the row, such as literals.
TGUISettingHandlerSetting_MessungChoice::TGUISettingHandlerSetting_MessungChoice(const char* ACaptionKey,
                                                                                 const char* ASettingKey,
                                                                                 std::vector<TChoice> AChoices)
    : Choices(std::move(AChoices)), CaptionKey(ACaptionKey), SettingKey(ASettingKey)
{
    // A stored value that does not fit a byte cannot stand for a choice.
    const int32_t Stored = GlobalConfigHandler()->GetIntegerSettingDef(cGroup, SettingKey, 0);
    // The range check comes before the cast because a plain cast would wrap: 257 would turn into 1
    // and could select an unrelated choice. Here it becomes 255 instead.
    Value = Stored >= 0 && Stored <= 255 ? static_cast<uint8_t>(Stored) : 255;
}

std::string TGUISettingHandlerSetting_MessungChoice::GetCaption()
{
    return GetText(CaptionKey);
}

// Gives the index of the first choice whose number equals Value, or -1 when none does. Both
// callers turn -1 into index 0.
int32_t TGUISettingHandlerSetting_MessungChoice::ChoiceOfValue() const
{
    auto It = std::find_if(Choices.begin(), Choices.end(), [this](const TChoice& C) { return C.Value == Value; });
    return It == Choices.end() ? -1 : static_cast<int32_t>(It - Choices.begin());
}

std::string TGUISettingHandlerSetting_MessungChoice::GetValueText()
{
    // The fallback below reads the first choice, so an empty list has to leave before it.
    if (Choices.empty()) {
        return "";
    }
    const int32_t I = ChoiceOfValue();
    return GetText(Choices[static_cast<size_t>(I < 0 ? 0 : I)].Key);
}

void TGUISettingHandlerSetting_MessungChoice::InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                                                               TDropDownLiveChange& /*OnLiveChange*/)
{
    // Items are appended in the order of Choices, which lets DropDownEditResult use the returned
    // index on Choices directly.
    for (const TChoice& C : Choices) {
        Items.push_back(GetText(C.Key));
    }
    const int32_t I = ChoiceOfValue();
    ItemIndex = I < 0 ? 0 : I;
}

// Changes Value in memory; the configuration keeps its old number until ApplySettings runs.
void TGUISettingHandlerSetting_MessungChoice::DropDownEditResult(int32_t ItemIndex)
{
    Value = ItemIndex >= 0 && ItemIndex < static_cast<int32_t>(Choices.size())
                ? Choices[static_cast<size_t>(ItemIndex)].Value
                : 0;
}

void TGUISettingHandlerSetting_MessungChoice::ApplySettings()
{
    GlobalConfigHandler()->SetIntegerSetting(cGroup, SettingKey, Value, false);
}

// What gets stored is the mode's number, not its position in this table. Rows can therefore be
// reordered freely, but renumbering the modes would change the meaning of settings already saved.
// The first row also serves as the display for an unknown number.
TGUISettingHandlerSetting_DefaultMeasureMode::TGUISettingHandlerSetting_DefaultMeasureMode()
    : TGUISettingHandlerSetting_MessungChoice("SETTING_DEFAULTMEASUREMODE", "defaultmeasuremode",
                                              {{"MEASURINGMODE_DISTANCE_POINTPOINT", mmPointPoint},
                                               {"MEASURINGMODE_DISTANCE_FACEPOINT", mmFacePoint},
                                               {"MEASURINGMODE_RADIUS_3POINTS", mmCircleRadius},
                                               {"MEASURINGMODE_RADIUS_ARC", mmCircleArc},
                                               {"MEASURINGMODE_ANGLE_3POINTS", mmAngle},
                                               {"MEASURINGMODE_WALLTHICKNESS", mmWandstaerke},
                                               {"MEASURINGMODE_DISTANCE_POINTLINE", mmPointEdge},
                                               {"MEASURINGMODE_DISTANCE_LINEPOINT", mmEdgePoint},
                                               {"MEASURINGMODE_DISTANCE_LINELINE", mmEdgeEdge},
                                               {"MEASURINGMODE_RADIUS_4POINTS", mmSphere},
                                               {"MEASURINGMODE_ANGLE_LINELINE", mmEdgeEdgeAngle},
                                               {"MEASURINGMODE_ANNOTATION", mmAnnotation}})
{
}

// Works like the measure mode table under its own key: the row order sets the list order, and the
// mode's number is what is stored.
TGUISettingHandlerSetting_DefaultPointMeasureMode::TGUISettingHandlerSetting_DefaultPointMeasureMode()
    : TGUISettingHandlerSetting_MessungChoice("SETTING_DEFAULTPOINTMEASUREMODE", "defaultpointmode",
                                              {{"MEASUREMENT_FREE_POINT", mmExact},
                                               {"MEASUREMENT_NEAREST_EDGE", mmEdge},
                                               {"MEASUREMENT_NEAREST_CORNER", mmCorner},
                                               {"MEASUREMENT_SLICE_EXACT", mmSliceExact},
                                               {"MEASUREMENT_SLICE_CORNER", mmSliceCorner}})
{
}
