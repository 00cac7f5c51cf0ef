#pragma once
// The measuring page of the settings dialog: the measurement colours and the
// measure mode and point mode a new measurement starts with.

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/Unit_SettingGUIHandler.h"

class TGUISettingHandlerModule_Messung : public TGUISettingHandlerModule {
public:
    TGUISettingHandlerModule_Messung();
    std::string GetCaption() override;
    std::string GetIconName() override { return "bttree_messung"; }
    int32_t GetSortOrder() override { return 600; }
};

// A choice list whose choices stand for stored values; a stored value
// outside the list shows the first choice, a choice outside the list stores
// 0.
class TGUISettingHandlerSetting_MessungChoice : public TGUISettingHandlerSetting {
public:
    struct TChoice {
        const char* Key;
        uint8_t Value;
    };
    TGUISettingHandlerSetting_MessungChoice(const char* ACaptionKey, const char* ASettingKey,
                                            std::vector<TChoice> AChoices);
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_general"; }
    TSettingEditKind GetEditKind() override { return ekDropDown; }
    void InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                          TDropDownLiveChange& OnLiveChange) override;
    void DropDownEditResult(int32_t ItemIndex) override;
    // Writes the value to "measuring"/the row's key.
    void ApplySettings() override;

    uint8_t Value = 0;
    std::vector<TChoice> Choices;

private:
    int32_t ChoiceOfValue() const;
    const char* CaptionKey;
    const char* SettingKey;
};

class TGUISettingHandlerSetting_DefaultMeasureMode : public TGUISettingHandlerSetting_MessungChoice {
public:
    TGUISettingHandlerSetting_DefaultMeasureMode();
};

class TGUISettingHandlerSetting_DefaultPointMeasureMode : public TGUISettingHandlerSetting_MessungChoice {
public:
    TGUISettingHandlerSetting_DefaultPointMeasureMode();
};
