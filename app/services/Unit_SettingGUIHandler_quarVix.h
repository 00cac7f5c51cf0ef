#pragma once
// The application's own two pages of the settings dialog: the general page
// (administrator and user proxy, language, length unit, colours, platform
// size, folders and switches) and the display page. Each page builds its
// rows in its constructor; each row reads its setting there and writes it in
// ApplySettings, to the stores in memory only.
//
// Administrator means TSettings::AdminMayWrite: without it the
// administrator rows are disabled, and saving writes their unchanged values
// into the user settings' copies, never into the machine-wide key.

#include <cstdint>
#include <string>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_SettingGUIHandler.h"

class TXMLNode;

// Registers the settings-store keys that the pages' yes/no rows read
// without a default, with their owners' defaults. A key registered before
// keeps its value. The pages call it themselves.
void RegisterSettingGUIHandlerDefaults();

class TGUISettingHandlerModule_quarVix : public TGUISettingHandlerModule {
public:
    TGUISettingHandlerModule_quarVix();
    std::string GetCaption() override;
    int32_t GetSortOrder() override { return 100; }
};

class TGUISettingHandlerModule_Display : public TGUISettingHandlerModule {
public:
    TGUISettingHandlerModule_Display();
    std::string GetCaption() override;
    int32_t GetSortOrder() override { return 120; }
    std::string GetIconName() override { return "option_general"; }
};

// ---- building blocks of the rows below ----

// A yes/no row on one key of the settings store. Without HasDefault the
// key is read with GetBoolSetting (raising when it is not registered).
class TGUISettingHandlerSetting_ConfigBoolean : public TGUISettingHandlerSetting_Boolean_Value {
public:
    TGUISettingHandlerSetting_ConfigBoolean(const char* ACaptionKey, const char* AGroup, const char* AKey,
                                            bool AHasDefault, bool ADefault, bool ARaiseIfMissing,
                                            const char* AIconName = "option_general");
    std::string GetCaption() override;
    std::string GetIconName() override { return IconName; }
    void ApplySettings() override;

    std::string CaptionKey, Group, Key, IconName;
    bool RaiseIfMissing;
};

// A yes/no row on one Boolean of the user settings.
class TGUISettingHandlerSetting_UserBoolean : public TGUISettingHandlerSetting_Boolean_Value {
public:
    TGUISettingHandlerSetting_UserBoolean(const char* ACaptionKey, bool TSettings::*AField,
                                          const char* AIconName = "option_general");
    std::string GetCaption() override;
    std::string GetIconName() override { return IconName; }
    void ApplySettings() override;

    std::string CaptionKey, IconName;
    bool TSettings::*Field;
};

// Direct, without and with authentication.
class TGUISettingHandlerSetting_ProxyTypeRow : public TGUISettingHandlerSetting {
public:
    TGUISettingHandlerSetting_ProxyTypeRow(bool AUseProxy, bool AProxyAuth)
        : UseProxy(AUseProxy), ProxyAuth(AProxyAuth)
    {
    }
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_proxy"; }
    bool AffectsOtherRows() override { return true; }
    TSettingEditKind GetEditKind() override { return ekDropDown; }
    void InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                          TDropDownLiveChange& OnLiveChange) override;
    void DropDownEditResult(int32_t ItemIndex) override;

    bool UseProxy;
    bool ProxyAuth;
};

// Host and port; an empty host becomes "localhost".
class TGUISettingHandlerSetting_ProxyServerRow : public TGUISettingHandlerSetting {
public:
    TGUISettingHandlerSetting_ProxyServerRow(const std::string& AHost, int32_t APort);
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_proxy"; }
    TSettingEditKind GetEditKind() override { return ekHostName; }
    void InitHostFieldEdit(std::string& AHost, int32_t& APort) override;
    void HostFieldEditResult(const std::string& AHost, int32_t APort) override;

    std::string Host;
    int32_t Port;
};

class TGUISettingHandlerSetting_ProxyUserRow : public TGUISettingHandlerSetting_String_Value {
public:
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_proxy"; }
};

// Shows one "*" per character; edited masked.
class TGUISettingHandlerSetting_ProxyPasswordRow : public TGUISettingHandlerSetting_String_Value {
public:
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_proxy"; }
    void InitTextEditField(std::string& Text, char32_t& PasswordChar) override;
};

// ---- the general page ----

class TGUISettingHandlerAdminGroupSetting : public TGUISettingHandlerSetting {
public:
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_general"; }
    bool IsDisabled() override;
};

class TGUISettingHandlerAdminProxyGroupSetting : public TGUISettingHandlerSetting {
public:
    std::string GetCaption() override;
    std::string GetIconName() override { return "option_proxy"; }
    bool IsDisabled() override;
};

class TGUISettingHandlerSetting_AdminProxyType : public TGUISettingHandlerSetting_ProxyTypeRow {
public:
    TGUISettingHandlerSetting_AdminProxyType();
    bool IsDisabled() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_AdminProxyServer : public TGUISettingHandlerSetting_ProxyServerRow {
public:
    TGUISettingHandlerSetting_AdminProxyServer();
    bool IsDisabled() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_AdminProxyUser : public TGUISettingHandlerSetting_ProxyUserRow {
public:
    TGUISettingHandlerSetting_AdminProxyUser();
    bool IsDisabled() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_AdminProxyPassword : public TGUISettingHandlerSetting_ProxyPasswordRow {
public:
    TGUISettingHandlerSetting_AdminProxyPassword();
    bool IsDisabled() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_AdminOnlineDisabled : public TGUISettingHandlerSetting_UserBoolean {
public:
    TGUISettingHandlerSetting_AdminOnlineDisabled();
    bool IsDisabled() override;
    bool AffectsOtherRows() override { return true; }
};

// Acts at once: a live change switches the texts and tells the handler.
class TGUISettingHandlerSetting_Language : public TGUISettingHandlerSetting {
public:
    TGUISettingHandlerSetting_Language();
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_language"; }
    TSettingEditKind GetEditKind() override { return ekDropDown; }
    void InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                          TDropDownLiveChange& OnLiveChange) override;
    // The live change took the choice over already.
    void DropDownEditResult(int32_t /*ItemIndex*/) override {}
    void LiveChange(int32_t Index);
    void ApplySettings() override;

    uint8_t Value; // language code
};

// A live change tells the handler; the unit itself changes on Save.
class TGUISettingHandlerSetting_LengthUnit : public TGUISettingHandlerSetting {
public:
    TGUISettingHandlerSetting_LengthUnit();
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "bttree_messung"; }
    TSettingEditKind GetEditKind() override { return ekDropDown; }
    void InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                          TDropDownLiveChange& OnLiveChange) override;
    void DropDownEditResult(int32_t /*ItemIndex*/) override {}
    void LiveChange(int32_t Index);
    void ApplySettings() override;

    int32_t Value;
};

class TGUISettingHandlerSetting_ShowMenuIcons : public TGUISettingHandlerSetting_ConfigBoolean {
public:
    TGUISettingHandlerSetting_ShowMenuIcons();
};

class TGUISettingHandlerProxyGroupSetting : public TGUISettingHandlerSetting {
public:
    std::string GetCaption() override;
    std::string GetIconName() override { return "option_proxy"; }
};

class TGUISettingHandlerSetting_ProxyUseAdmin : public TGUISettingHandlerSetting_UserBoolean {
public:
    TGUISettingHandlerSetting_ProxyUseAdmin();
    bool AffectsOtherRows() override { return true; }
};

class TGUISettingHandlerSetting_ProxyType : public TGUISettingHandlerSetting_ProxyTypeRow {
public:
    TGUISettingHandlerSetting_ProxyType();
    bool IsDisabled() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_ProxyServer : public TGUISettingHandlerSetting_ProxyServerRow {
public:
    TGUISettingHandlerSetting_ProxyServer();
    bool IsDisabled() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_ProxyUser : public TGUISettingHandlerSetting_ProxyUserRow {
public:
    TGUISettingHandlerSetting_ProxyUser();
    bool IsDisabled() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_ProxyPassword : public TGUISettingHandlerSetting_ProxyPasswordRow {
public:
    TGUISettingHandlerSetting_ProxyPassword();
    bool IsDisabled() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_UseCrashLogger : public TGUISettingHandlerSetting_ConfigBoolean {
public:
    TGUISettingHandlerSetting_UseCrashLogger();
};

class TGUISettingHandlerSetting_IphoneEnabled : public TGUISettingHandlerSetting_UserBoolean {
public:
    TGUISettingHandlerSetting_IphoneEnabled();
};

class TGUISettingHandlerSetting_IphoneName : public TGUISettingHandlerSetting_String_Value {
public:
    TGUISettingHandlerSetting_IphoneName();
    std::string GetCaption() override;
    std::string GetIconName() override { return "bttree_iphone"; }
    void ApplySettings() override;
};

// Reads the effective online state; disabled while going online is
// forbidden in the pending administrator row.
class TGUISettingHandlerSetting_OnlineOffline : public TGUISettingHandlerSetting_Boolean_Value {
public:
    TGUISettingHandlerSetting_OnlineOffline();
    std::string GetCaption() override;
    bool IsDisabled() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_PlatformSize : public TGUISettingHandlerSetting {
public:
    TGUISettingHandlerSetting_PlatformSize();
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_platform"; }
    TSettingEditKind GetEditKind() override { return ekPlatformSize; }
    void InitPlatformSizeFieldEdit(float& X, float& Y, float& Z, bool& Flag) override;
    // An axis changes only for a value above 0.
    void PlatformSizeFieldEditResult(bool Flag, float X, float Y, float Z) override;
    void ApplySettings() override;

    float SizeX, SizeY, SizeZ; // millimetres
};

class TGUISettingHandlerSetting_UseMeshLoader : public TGUISettingHandlerSetting_UserBoolean {
public:
    TGUISettingHandlerSetting_UseMeshLoader();
};

class TGUISettingHandlerSetting_HighlightInvalidParts : public TGUISettingHandlerSetting_UserBoolean {
public:
    TGUISettingHandlerSetting_HighlightInvalidParts();
};

class TGUISettingHandlerSetting_AskForSavingWhileDeletion : public TGUISettingHandlerSetting_ConfigBoolean {
public:
    TGUISettingHandlerSetting_AskForSavingWhileDeletion();
};

class TGUISettingHandlerSetting_RestoreLODAfterProjectLoading : public TGUISettingHandlerSetting_ConfigBoolean {
public:
    TGUISettingHandlerSetting_RestoreLODAfterProjectLoading();
};

// ---- rows no page places ----

class TGUISettingHandlerSetting_PlatformShowCenterLines : public TGUISettingHandlerSetting_ConfigBoolean {
public:
    TGUISettingHandlerSetting_PlatformShowCenterLines();
};

class TGUISettingHandlerSetting_ResolveLNKNames : public TGUISettingHandlerSetting_ConfigBoolean {
public:
    TGUISettingHandlerSetting_ResolveLNKNames();
};

class TGUISettingHandlerSetting_UseNetProjectCache : public TGUISettingHandlerSetting_ConfigBoolean {
public:
    TGUISettingHandlerSetting_UseNetProjectCache();
};

class TGUISettingHandlerSetting_ConfirmationAfterProjectSaving : public TGUISettingHandlerSetting_ConfigBoolean {
public:
    TGUISettingHandlerSetting_ConfirmationAfterProjectSaving();
};

class TGUISettingHandlerSetting_ImportDialog : public TGUISettingHandlerSetting_ConfigBoolean {
public:
    TGUISettingHandlerSetting_ImportDialog();
};

class TGUISettingHandlerSetting_ListenForRemoteControl : public TGUISettingHandlerSetting_ConfigBoolean {
public:
    TGUISettingHandlerSetting_ListenForRemoteControl();
};

// A read-only row of one element of an element tree: caption the language
// text keyed by the element's name, value the element's text.
class TGUISettingHandlerSetting_XMLNode : public TGUISettingHandlerSetting {
public:
    TGUISettingHandlerSetting_XMLNode(TXMLNode* ANode, const std::string& AIconName);
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return IconName; }

    TXMLNode* Node; // not owned
    std::string IconName;
};

// For an element whose text is "String_Node": a row for its first child
// under ParentRow, then each further child the same way under that row.
// Any other element, one without children or a nil argument adds nothing.
void BuildXMLNodeRows(TXMLNode* Element, TGUISettingHandlerSetting* ParentRow);
