/*
 * Builds two settings pages, general and display, and implements the rows of the general page
 * along with some rows neither page places. Constructing a page registers configuration defaults
 * and then creates its rows. Each row copies its current value from the user settings, the
 * configuration store or the length unit. Edits change only the row's copy, apart from the
 * language, whose texts are reloaded as soon as another one is picked. ApplySettings later writes
 * the copy back to its source. Proxy and online rows look each other up in the model, so whether a
 * row is disabled follows the pending choices in the open dialog, not the saved settings.
 */
#include "app/services/Unit_SettingGUIHandler_quarVix.h"

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_XmlNode.h"

namespace {

// Dereferences the result of GlobalSettings() on each call, so the settings object must exist
// before any row or page is constructed.
TSettings& Settings()
{
    return *GlobalSettings();
}

// Asks the settings anew on each call, so the administrator rows that use it in IsDisabled hold no
// copy of this right.
bool IsAdministrator()
{
    return Settings().AdminMayWrite;
}

// Whether a proxy-type row's pending state lacks the proxy (NeedAuth:
// lacks proxy with authentication). A missing row disables nothing.
bool ProxyRowLacks(const TGUISettingHandlerSetting_ProxyTypeRow* Row, bool NeedAuth)
{
    if (!Row)
        return false;
    // With "proxy without authentication" pending (UseProxy true, ProxyAuth false), NeedAuth false
    // gives false and the server row stays enabled, while NeedAuth true gives true and the user
    // and password rows are disabled.
    return NeedAuth ? !(Row->UseProxy && Row->ProxyAuth) : !Row->UseProxy;
}

} // namespace

// Runs once for every page constructed, so registering the same default again must be harmless. It
// has to come before the rows are created, because ConfigBoolean rows without a default of their
// own read the store in their constructor with no fallback value to pass.
void RegisterSettingGUIHandlerDefaults()
{
    TConfigHandler* C = GlobalConfigHandler();
    C->RegisterSettingDefault("general", "showmenuicons", "1");
    C->RegisterSettingDefault("default", "askforsavingwhiledeletion", "0");
    C->RegisterSettingDefault("default", "restorelodafterprojectloading", "1");
    C->RegisterSettingDefault("default", "useenhancedengine", "1");
}

// ---- pages ----

TGUISettingHandlerModule_quarVix::TGUISettingHandlerModule_quarVix()
{
    RegisterSettingGUIHandlerDefaults();

    // The raw pointer is taken before the move because AddSetting takes over ownership and leaves
    // Admin empty. The group is added to the page before it gets children: AddChild hands down the
    // Page the group has at that moment. In the reverse order the children would have no page,
    // FindRowInModel would find nothing, and the server, user and password rows would no longer
    // react to the proxy type.
    auto Admin = std::make_unique<TGUISettingHandlerAdminGroupSetting>();
    TGUISettingHandlerSetting* AdminRow = Admin.get();
    AddSetting(std::move(Admin));
    auto AdminProxy = std::make_unique<TGUISettingHandlerAdminProxyGroupSetting>();
    TGUISettingHandlerSetting* AdminProxyRow = AdminProxy.get();
    AdminRow->AddChild(std::move(AdminProxy));
    AdminProxyRow->AddChild(std::make_unique<TGUISettingHandlerSetting_AdminProxyType>());
    AdminProxyRow->AddChild(std::make_unique<TGUISettingHandlerSetting_AdminProxyServer>());
    AdminProxyRow->AddChild(std::make_unique<TGUISettingHandlerSetting_AdminProxyUser>());
    AdminProxyRow->AddChild(std::make_unique<TGUISettingHandlerSetting_AdminProxyPassword>());
    AdminRow->AddChild(std::make_unique<TGUISettingHandlerSetting_AdminOnlineDisabled>());

    // The order of these calls is also the order in which Save writes the rows. If ShowMenuIcons
    // raises on writing, for instance, the proxy group and everything after it stay unwritten.
    AddSetting(std::make_unique<TGUISettingHandlerSetting_Language>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_LengthUnit>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_ShowMenuIcons>());

    // Same sequence as for the administrator group: keep the pointer, add the group to the page,
    // then add the children. Lookups by class take the first match in the whole model, so
    // ProxyUseAdmin and ProxyType should each be placed only once.
    auto Proxy = std::make_unique<TGUISettingHandlerProxyGroupSetting>();
    TGUISettingHandlerSetting* ProxyRow = Proxy.get();
    AddSetting(std::move(Proxy));
    ProxyRow->AddChild(std::make_unique<TGUISettingHandlerSetting_ProxyUseAdmin>());
    ProxyRow->AddChild(std::make_unique<TGUISettingHandlerSetting_ProxyType>());
    ProxyRow->AddChild(std::make_unique<TGUISettingHandlerSetting_ProxyServer>());
    ProxyRow->AddChild(std::make_unique<TGUISettingHandlerSetting_ProxyUser>());
    ProxyRow->AddChild(std::make_unique<TGUISettingHandlerSetting_ProxyPassword>());

    AddSetting(std::make_unique<TGUISettingHandlerSetting_UseCrashLogger>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_IphoneEnabled>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_IphoneName>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_OnlineOffline>());
    AddSetting(std::make_unique<TGUISettingHandlerColorGroupSetting>(ccDefault));
    AddSetting(std::make_unique<TGUISettingHandlerSetting_PlatformSize>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_UseMeshLoader>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_HighlightInvalidParts>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_AskForSavingWhileDeletion>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_RestoreLODAfterProjectLoading>());
    AddSetting(std::make_unique<TGUISettingHandlerPathGroupSetting>());
}

std::string TGUISettingHandlerModule_quarVix::GetCaption()
{
    return GetText("SETTING_CAPTION_DEFAULT");
}

// Registers the defaults itself, so this page can be built without the general page or before it.
TGUISettingHandlerModule_Display::TGUISettingHandlerModule_Display()
{
    RegisterSettingGUIHandlerDefaults();

    AddSetting(std::make_unique<TGUISettingHandlerSetting_BackgroundGradientStrength>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_UseEnhancedEngine>());
    AddSetting(std::make_unique<TGUISettingHandlerSetting_UseAdvancedLODMethod>());
    // The group joins the page before its children so that they inherit a Page and can reach the
    // handler.
    auto Coord = std::make_unique<TGUISettingHandlerCoordGroupSetting>();
    TGUISettingHandlerSetting* CoordRow = Coord.get();
    AddSetting(std::move(Coord));
    CoordRow->AddChild(std::make_unique<TGUISettingHandlerSetting_CoordSize>());
    CoordRow->AddChild(std::make_unique<TGUISettingHandlerSetting_CoordShowPlanes>());
    CoordRow->AddChild(std::make_unique<TGUISettingHandlerSetting_CoordMinPlaneSize>());
    CoordRow->AddChild(std::make_unique<TGUISettingHandlerSetting_CoordMaxPlaneSize>());
    CoordRow->AddChild(std::make_unique<TGUISettingHandlerSetting_CoordPlaneThickness>());
}

std::string TGUISettingHandlerModule_Display::GetCaption()
{
    return GetText("SETTING_CAPTION_DISPLAY");
}

// ---- building blocks ----

TGUISettingHandlerSetting_ConfigBoolean::TGUISettingHandlerSetting_ConfigBoolean(
    const char* ACaptionKey, const char* AGroup, const char* AKey, bool AHasDefault, bool ADefault,
    bool ARaiseIfMissing, const char* AIconName)
    : CaptionKey(ACaptionKey), Group(AGroup), Key(AKey), IconName(AIconName), RaiseIfMissing(ARaiseIfMissing)
{
    TConfigHandler* C = GlobalConfigHandler();
    Value = AHasDefault ? C->GetBoolSettingDef(Group, Key, ADefault) : C->GetBoolSetting(Group, Key);
}

std::string TGUISettingHandlerSetting_ConfigBoolean::GetCaption()
{
    return GetText(CaptionKey);
}

// RaiseIfMissing is handed to the store unchanged. Should the write raise, the exception leaves
// this method and ends the whole Save, with the rows already applied staying written.
void TGUISettingHandlerSetting_ConfigBoolean::ApplySettings()
{
    GlobalConfigHandler()->SetBoolSetting(Group, Key, Value, RaiseIfMissing);
}

// Generic on/off row for one bool member of TSettings. The pointer to member is kept so that the
// constructor and ApplySettings use the same field; a new row of this kind needs only a caption
// key and a field.
TGUISettingHandlerSetting_UserBoolean::TGUISettingHandlerSetting_UserBoolean(const char* ACaptionKey,
                                                                             bool TSettings::*AField,
                                                                             const char* AIconName)
    : CaptionKey(ACaptionKey), IconName(AIconName), Field(AField)
{
    Value = Settings().*Field;
}

std::string TGUISettingHandlerSetting_UserBoolean::GetCaption()
{
    return GetText(CaptionKey);
}

void TGUISettingHandlerSetting_UserBoolean::ApplySettings()
{
    Settings().*Field = Value;
}

std::string TGUISettingHandlerSetting_ProxyTypeRow::GetCaption()
{
    return GetText("SETTING_PROXYTYPE");
}

// ProxyAuth matters only while UseProxy is set, so a stored pair of UseProxy false and ProxyAuth
// true still shows as a direct connection.
std::string TGUISettingHandlerSetting_ProxyTypeRow::GetValueText()
{
    if (!UseProxy)
        return GetText("SETTING_PROXYTYPE_DIRECT");
    return GetText(ProxyAuth ? "SETTING_PROXYTYPE_AUTH" : "SETTING_PROXYTYPE_NOAUTH");
}

// The order of the items fixes the meaning of the index: 0 direct, 1 proxy, 2 proxy with
// authentication. DropDownEditResult decodes the same numbers, so both must change together.
void TGUISettingHandlerSetting_ProxyTypeRow::InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                                                              TDropDownLiveChange& /*OnLiveChange*/)
{
    Items.push_back(GetText("SETTING_PROXYTYPE_DIRECT"));
    Items.push_back(GetText("SETTING_PROXYTYPE_NOAUTH"));
    Items.push_back(GetText("SETTING_PROXYTYPE_AUTH"));
    ItemIndex = !UseProxy ? 0 : (ProxyAuth ? 2 : 1);
}

// Index 2 sets both flags, 1 only UseProxy. Any other index, including -1 for no selection, clears
// both, so the pair "authentication without proxy" cannot come out of an edit.
void TGUISettingHandlerSetting_ProxyTypeRow::DropDownEditResult(int32_t ItemIndex)
{
    UseProxy = ItemIndex == 1 || ItemIndex == 2;
    ProxyAuth = ItemIndex == 2;
}

// An empty host is replaced as the row is built, so a Save without any edit writes "localhost"
// where the setting was empty. The port is taken as it is, without a range check.
TGUISettingHandlerSetting_ProxyServerRow::TGUISettingHandlerSetting_ProxyServerRow(const std::string& AHost,
                                                                                   int32_t APort)
    : Host(AHost.empty() ? "localhost" : AHost), Port(APort)
{
}

std::string TGUISettingHandlerSetting_ProxyServerRow::GetCaption()
{
    return GetText("SETTING_PROXYSERVER");
}

std::string TGUISettingHandlerSetting_ProxyServerRow::GetValueText()
{
    return Format("%s:%d", Host, Port);
}

void TGUISettingHandlerSetting_ProxyServerRow::InitHostFieldEdit(std::string& AHost, int32_t& APort)
{
    AHost = Host;
    APort = Port;
}

// An empty host falls back to "localhost", whereas a port of zero or below keeps the previous one.
// Starting from "proxy" and 8080, a result of an empty host and port 0 leaves "localhost:8080".
// There is no upper limit on the port here.
void TGUISettingHandlerSetting_ProxyServerRow::HostFieldEditResult(const std::string& AHost, int32_t APort)
{
    Host = AHost.empty() ? "localhost" : AHost;
    if (APort > 0)
        Port = APort;
}

std::string TGUISettingHandlerSetting_ProxyUserRow::GetCaption()
{
    return GetText("SETTING_PROXYUSER");
}

// Trimming only decides which text is shown. A name of two spaces displays as "none", yet Value
// keeps the spaces and they are what gets saved.
std::string TGUISettingHandlerSetting_ProxyUserRow::GetValueText()
{
    return TrimASCII(Value).empty() ? GetText("SETTING_PROXYUSER_NONE") : Value;
}

std::string TGUISettingHandlerSetting_ProxyPasswordRow::GetCaption()
{
    return GetText("SETTING_PROXYPASSWORD");
}

std::string TGUISettingHandlerSetting_ProxyPasswordRow::GetValueText()
{
    if (Value.empty())
        return GetText("SETTING_PROXYPASSWORD_NONE");
    // One star per character the user typed, not per byte of its UTF-8.
    size_t Count = 0;
    // In UTF-8, bytes of the form 10xxxxxx continue a character, so only the others are counted.
    // The bytes 61 C3 A9 ("aé") give two stars: 61 and C3 count, while A9 masked with C0 is 80 and
    // is skipped.
    for (unsigned char C : Value)
        if ((C & 0xC0) != 0x80)
            ++Count;
    return std::string(Count, '*');
}

// The editor receives the real password, not the stars of GetValueText, since its text comes back
// as the new value. PasswordChar asks the editor to mask it.
void TGUISettingHandlerSetting_ProxyPasswordRow::InitTextEditField(std::string& Text, char32_t& PasswordChar)
{
    Text = Value;
    PasswordChar = U'*';
}

// ---- administrator rows ----

std::string TGUISettingHandlerAdminGroupSetting::GetCaption()
{
    return GetText("SETTING_ADMINSETTINGS");
}

std::string TGUISettingHandlerAdminGroupSetting::GetValueText()
{
    return IsDisabled() ? GetText("SETTING_ADMINSETTINGS_DISABLED") : std::string();
}

bool TGUISettingHandlerAdminGroupSetting::IsDisabled()
{
    return !IsAdministrator();
}

std::string TGUISettingHandlerAdminProxyGroupSetting::GetCaption()
{
    return GetText("SETTING_PROXY");
}

bool TGUISettingHandlerAdminProxyGroupSetting::IsDisabled()
{
    return !IsAdministrator();
}

// Passes both flags to the shared proxy type row. The administrator and user variants are separate
// classes so that FindRowInModel can tell them apart; looking up the shared base would return
// whichever comes first in the model.
TGUISettingHandlerSetting_AdminProxyType::TGUISettingHandlerSetting_AdminProxyType()
    : TGUISettingHandlerSetting_ProxyTypeRow(Settings().AdminUseProxy, Settings().AdminProxyAuth)
{
}

bool TGUISettingHandlerSetting_AdminProxyType::IsDisabled()
{
    return !IsAdministrator();
}

void TGUISettingHandlerSetting_AdminProxyType::ApplySettings()
{
    Settings().AdminUseProxy = UseProxy;
    Settings().AdminProxyAuth = ProxyAuth;
}

TGUISettingHandlerSetting_AdminProxyServer::TGUISettingHandlerSetting_AdminProxyServer()
    : TGUISettingHandlerSetting_ProxyServerRow(Settings().AdminProxyServer, Settings().AdminProxyPort)
{
}

// The administrator right is checked first; after that the pending administrator proxy type
// decides, so choosing "direct" disables this row before anything is saved.
bool TGUISettingHandlerSetting_AdminProxyServer::IsDisabled()
{
    return !IsAdministrator() || ProxyRowLacks(FindRowInModel<TGUISettingHandlerSetting_AdminProxyType>(), false);
}

void TGUISettingHandlerSetting_AdminProxyServer::ApplySettings()
{
    Settings().AdminProxyServer = Host;
    Settings().AdminProxyPort = Port;
}

TGUISettingHandlerSetting_AdminProxyUser::TGUISettingHandlerSetting_AdminProxyUser()
{
    Value = Settings().AdminProxyUserName;
}

// Passing true means a proxy alone is not enough: the pending type must also use authentication.
// The password row follows the same rule.
bool TGUISettingHandlerSetting_AdminProxyUser::IsDisabled()
{
    return !IsAdministrator() || ProxyRowLacks(FindRowInModel<TGUISettingHandlerSetting_AdminProxyType>(), true);
}

void TGUISettingHandlerSetting_AdminProxyUser::ApplySettings()
{
    Settings().AdminProxyUserName = Value;
}

TGUISettingHandlerSetting_AdminProxyPassword::TGUISettingHandlerSetting_AdminProxyPassword()
{
    Value = Settings().AdminProxyPassword;
}

bool TGUISettingHandlerSetting_AdminProxyPassword::IsDisabled()
{
    return !IsAdministrator() || ProxyRowLacks(FindRowInModel<TGUISettingHandlerSetting_AdminProxyType>(), true);
}

void TGUISettingHandlerSetting_AdminProxyPassword::ApplySettings()
{
    Settings().AdminProxyPassword = Value;
}

TGUISettingHandlerSetting_AdminOnlineDisabled::TGUISettingHandlerSetting_AdminOnlineDisabled()
    : TGUISettingHandlerSetting_UserBoolean("SETTING_ADMIN_ONLINEOFFLINE_DISABLED", &TSettings::AdminOnlineDisabled)
{
}

bool TGUISettingHandlerSetting_AdminOnlineDisabled::IsDisabled()
{
    return !IsAdministrator();
}

// ---- language and length unit ----

TGUISettingHandlerSetting_Language::TGUISettingHandlerSetting_Language()
    : Value(Settings().Language == 0 ? 2 : Settings().Language)
{
}

std::string TGUISettingHandlerSetting_Language::GetCaption()
{
    return GetText("SETTING_LANGUAGE");
}

// An unknown code shows as English, matching the default branch of InitDropDownEdit, but Value
// keeps that code until another language is picked.
std::string TGUISettingHandlerSetting_Language::GetValueText()
{
    switch (Value) {
    case 1: return GetText("LANGUAGE_GERMAN");
    case 3: return GetText("LANGUAGE_RUSSIAN");
    case 4: return GetText("LANGUAGE_CZECH");
    case 5: return GetText("LANGUAGE_CHINESE_S");
    default: return GetText("LANGUAGE_ENGLISH");
    }
}

// List positions differ from language codes because English, code 2, comes first: German is code 1
// at index 1, Russian code 3 at index 2, Czech code 4 at index 3, Chinese code 5 at index 4. A new
// language needs an entry in the item list, in this switch, in LiveChange and in GetValueText.
void TGUISettingHandlerSetting_Language::InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                                                          TDropDownLiveChange& OnLiveChange)
{
    for (const char* K : {"LANGUAGE_ENGLISH", "LANGUAGE_GERMAN", "LANGUAGE_RUSSIAN", "LANGUAGE_CZECH",
                          "LANGUAGE_CHINESE_S"})
        Items.push_back(GetText(K));
    switch (Value) {
    case 1: ItemIndex = 1; break;
    case 3: ItemIndex = 2; break;
    case 4: ItemIndex = 3; break;
    case 5: ItemIndex = 4; break;
    default: ItemIndex = 0; break;
    }
    // The callback captures this row, so it must not be called after the row has been freed.
    OnLiveChange = [this](int32_t Index) { LiveChange(Index); };
}

// Inverse of the mapping in InitDropDownEdit: index 2, for example, becomes code 3. An index
// outside the list selects English.
void TGUISettingHandlerSetting_Language::LiveChange(int32_t Index)
{
    uint8_t Code = 2;
    switch (Index) {
    case 1: Code = 1; break;
    case 2: Code = 3; break;
    case 3: Code = 4; break;
    case 4: Code = 5; break;
    default: Code = 2; break;
    }
    // Picking the current language again must not reload the texts or notify the dialog.
    if (Code == Value)
        return;
    Value = Code;
    // The order matters: the language name is set before LoadLanguage, and the listener is
    // notified last, so captions it fetches again through GetText already come from the newly
    // loaded texts. The setting itself is written only in ApplySettings.
    TStringResourceHandler* Texts = GlobalStringResourceHandler();
    Texts->Language = LanguageCodeToName(Code);
    Texts->LoadLanguage();
    NotifySettingChanged();
}

void TGUISettingHandlerSetting_Language::ApplySettings()
{
    Settings().Language = Value;
}

// Starts from the global length unit rather than from the user settings, with 0 taken as 1,
// millimetres. Value 2 means inches, and anything else is shown as millimetres.
TGUISettingHandlerSetting_LengthUnit::TGUISettingHandlerSetting_LengthUnit()
    : Value(LengthUnit == 0 ? 1 : LengthUnit)
{
}

std::string TGUISettingHandlerSetting_LengthUnit::GetCaption()
{
    return GetText("SETTING_LENGTHUNIT");
}

std::string TGUISettingHandlerSetting_LengthUnit::GetValueText()
{
    return GetText(Value == 2 ? "GENERAL_INCH" : "GENERAL_MM");
}

void TGUISettingHandlerSetting_LengthUnit::InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                                                            TDropDownLiveChange& OnLiveChange)
{
    Items.push_back(GetText("GENERAL_MM"));
    Items.push_back(GetText("GENERAL_INCH"));
    ItemIndex = Value == 2 ? 1 : 0;
    OnLiveChange = [this](int32_t Index) { LiveChange(Index); };
}

// Index 1 becomes unit 2 and every other index unit 1. Value is stored before the notification so
// that the listener can read the new unit from this row. The global unit is not touched here;
// SetLengthUnit is called only in ApplySettings.
void TGUISettingHandlerSetting_LengthUnit::LiveChange(int32_t Index)
{
    const int32_t Unit = Index == 1 ? 2 : 1;
    if (Unit == Value)
        return;
    Value = Unit;
    NotifySettingChanged();
}

void TGUISettingHandlerSetting_LengthUnit::ApplySettings()
{
    SetLengthUnit(Value);
}

// ---- the other rows of the general page ----

TGUISettingHandlerSetting_ShowMenuIcons::TGUISettingHandlerSetting_ShowMenuIcons()
    : TGUISettingHandlerSetting_ConfigBoolean("SETTING_SHOWMENUICONS", "general", "showmenuicons", false, false,
                                              true)
{
}

std::string TGUISettingHandlerProxyGroupSetting::GetCaption()
{
    return GetText("SETTING_PROXY");
}

TGUISettingHandlerSetting_ProxyUseAdmin::TGUISettingHandlerSetting_ProxyUseAdmin()
    : TGUISettingHandlerSetting_UserBoolean("SETTING_PROXY_USEADMIN", &TSettings::ProxyUseAdmin, "option_proxy")
{
}

TGUISettingHandlerSetting_ProxyType::TGUISettingHandlerSetting_ProxyType()
    : TGUISettingHandlerSetting_ProxyTypeRow(Settings().UseProxy, Settings().ProxyAuth)
{
}

namespace {

// The pending choice of the use-administrator row, false without one.
bool UserUsesAdminProxy(const TGUISettingHandlerSetting_ProxyUseAdmin* UseAdmin)
{
    return UseAdmin && UseAdmin->Value;
}

} // namespace

bool TGUISettingHandlerSetting_ProxyType::IsDisabled()
{
    return UserUsesAdminProxy(FindRowInModel<TGUISettingHandlerSetting_ProxyUseAdmin>());
}

// Writes both flags whether or not the row is disabled, so the user's own proxy choice is kept
// while the administrator's proxy is in use.
void TGUISettingHandlerSetting_ProxyType::ApplySettings()
{
    Settings().UseProxy = UseProxy;
    Settings().ProxyAuth = ProxyAuth;
}

TGUISettingHandlerSetting_ProxyServer::TGUISettingHandlerSetting_ProxyServer()
    : TGUISettingHandlerSetting_ProxyServerRow(Settings().ProxyServer, Settings().ProxyPort)
{
}

// The administrator's proxy takes precedence: once it is chosen, the user's own proxy type no
// longer matters. Otherwise the server can be edited as soon as that type uses a proxy, with or
// without authentication.
bool TGUISettingHandlerSetting_ProxyServer::IsDisabled()
{
    if (UserUsesAdminProxy(FindRowInModel<TGUISettingHandlerSetting_ProxyUseAdmin>()))
        return true;
    return ProxyRowLacks(FindRowInModel<TGUISettingHandlerSetting_ProxyType>(), false);
}

void TGUISettingHandlerSetting_ProxyServer::ApplySettings()
{
    Settings().ProxyServer = Host;
    Settings().ProxyPort = Port;
}

TGUISettingHandlerSetting_ProxyUser::TGUISettingHandlerSetting_ProxyUser()
{
    Value = Settings().ProxyUserName;
}

// As for the server, but the pending type must include authentication. The password row applies
// the same two checks in the same order.
bool TGUISettingHandlerSetting_ProxyUser::IsDisabled()
{
    if (UserUsesAdminProxy(FindRowInModel<TGUISettingHandlerSetting_ProxyUseAdmin>()))
        return true;
    return ProxyRowLacks(FindRowInModel<TGUISettingHandlerSetting_ProxyType>(), true);
}

void TGUISettingHandlerSetting_ProxyUser::ApplySettings()
{
    Settings().ProxyUserName = Value;
}

TGUISettingHandlerSetting_ProxyPassword::TGUISettingHandlerSetting_ProxyPassword()
{
    Value = Settings().ProxyPassword;
}

bool TGUISettingHandlerSetting_ProxyPassword::IsDisabled()
{
    if (UserUsesAdminProxy(FindRowInModel<TGUISettingHandlerSetting_ProxyUseAdmin>()))
        return true;
    return ProxyRowLacks(FindRowInModel<TGUISettingHandlerSetting_ProxyType>(), true);
}

void TGUISettingHandlerSetting_ProxyPassword::ApplySettings()
{
    Settings().ProxyPassword = Value;
}

TGUISettingHandlerSetting_UseCrashLogger::TGUISettingHandlerSetting_UseCrashLogger()
    : TGUISettingHandlerSetting_ConfigBoolean("SETTING_USECRASHLOGGER", "default", "usecrashlogger", true, false,
                                              false, "bttree_crashlogger")
{
}

TGUISettingHandlerSetting_IphoneEnabled::TGUISettingHandlerSetting_IphoneEnabled()
    : TGUISettingHandlerSetting_UserBoolean("SETTING_IPHONE_ENABLED", &TSettings::IphoneEnabled, "bttree_iphone")
{
}

TGUISettingHandlerSetting_IphoneName::TGUISettingHandlerSetting_IphoneName()
{
    Value = Settings().IphoneName;
}

std::string TGUISettingHandlerSetting_IphoneName::GetCaption()
{
    return GetText("SETTING_IPHONE_NAME");
}

void TGUISettingHandlerSetting_IphoneName::ApplySettings()
{
    Settings().IphoneName = Value;
}

// The starting value comes from the GetOnline() call, while ApplySettings writes the Onlinestatus
// field directly.
TGUISettingHandlerSetting_OnlineOffline::TGUISettingHandlerSetting_OnlineOffline()
{
    Value = Settings().GetOnline();
}

std::string TGUISettingHandlerSetting_OnlineOffline::GetCaption()
{
    return GetText("SETTING_ONLINE");
}

// Follows the pending value of the administrator's row, not the saved one. If the model has no
// such row, this one stays enabled.
bool TGUISettingHandlerSetting_OnlineOffline::IsDisabled()
{
    const auto* Forbidden = FindRowInModel<TGUISettingHandlerSetting_AdminOnlineDisabled>();
    return Forbidden && Forbidden->Value;
}

void TGUISettingHandlerSetting_OnlineOffline::ApplySettings()
{
    Settings().Onlinestatus = Value;
}

TGUISettingHandlerSetting_PlatformSize::TGUISettingHandlerSetting_PlatformSize()
    : SizeX(Settings().DefaultPlatformSizeX), SizeY(Settings().DefaultPlatformSizeY),
      SizeZ(Settings().DefaultPlatformSizeZ)
{
}

std::string TGUISettingHandlerSetting_PlatformSize::GetCaption()
{
    return GetText("SETTING_GENERALPLATFORMSIZE");
}

// The extents are held in millimetres and divided by the current factor only for display. With a
// factor of 25.4, an extent of 254 is shown as 10.00.
std::string TGUISettingHandlerSetting_PlatformSize::GetValueText()
{
    const std::string U = GetLengthUnitText();
    return Format("%.2f %s x %.2f %s x %.2f %s", static_cast<double>(SizeX / LengthUnitFactor), U,
                  static_cast<double>(SizeY / LengthUnitFactor), U, static_cast<double>(SizeZ / LengthUnitFactor),
                  U);
}

// Hands out display units, which PlatformSizeFieldEditResult multiplies back by the same factor.
// The unit must therefore not change between opening the editor and taking its result.
void TGUISettingHandlerSetting_PlatformSize::InitPlatformSizeFieldEdit(float& X, float& Y, float& Z, bool& Flag)
{
    X = SizeX / LengthUnitFactor;
    Y = SizeY / LengthUnitFactor;
    Z = SizeZ / LengthUnitFactor;
    Flag = false;
}

void TGUISettingHandlerSetting_PlatformSize::PlatformSizeFieldEditResult(bool /*Flag*/, float X, float Y, float Z)
{
    // Each axis is judged on its own, and zero, negative or NaN input keeps the old extent. With a
    // factor of 1, the input 0, 300, -1 changes only SizeY, to 300.
    auto Take = [](float Given, float& Extent) {
        const float MM = Given * LengthUnitFactor;
        if (Given > 0 && MM != Extent)
            Extent = MM;
    };
    Take(X, SizeX);
    Take(Y, SizeY);
    Take(Z, SizeZ);
}

void TGUISettingHandlerSetting_PlatformSize::ApplySettings()
{
    Settings().DefaultPlatformSizeX = SizeX;
    Settings().DefaultPlatformSizeY = SizeY;
    Settings().DefaultPlatformSizeZ = SizeZ;
}

TGUISettingHandlerSetting_UseMeshLoader::TGUISettingHandlerSetting_UseMeshLoader()
    : TGUISettingHandlerSetting_UserBoolean("SETTING_USEMESHLOADER", &TSettings::UseMeshLoader)
{
}

TGUISettingHandlerSetting_HighlightInvalidParts::TGUISettingHandlerSetting_HighlightInvalidParts()
    : TGUISettingHandlerSetting_UserBoolean("SETTING_HIGHLIGHTINVALIDPARTS", &TSettings::HighlightInvalidParts)
{
}

// Has no fallback of its own when reading; the default registered for this key is "0".
TGUISettingHandlerSetting_AskForSavingWhileDeletion::TGUISettingHandlerSetting_AskForSavingWhileDeletion()
    : TGUISettingHandlerSetting_ConfigBoolean("SETTING_ASKFORSAVINGWHILEDELETION", "default",
                                              "askforsavingwhiledeletion", false, false, true)
{
}

TGUISettingHandlerSetting_RestoreLODAfterProjectLoading::TGUISettingHandlerSetting_RestoreLODAfterProjectLoading()
    : TGUISettingHandlerSetting_ConfigBoolean("SETTING_RESTORELODAFTERPROJECTLOADING", "default",
                                              "restorelodafterprojectloading", false, false, true)
{
}

// ---- rows no page places ----

TGUISettingHandlerSetting_PlatformShowCenterLines::TGUISettingHandlerSetting_PlatformShowCenterLines()
    : TGUISettingHandlerSetting_ConfigBoolean("SETTING_PLATFORM_SHOWCENTERLINES", "default", "showplatformcenterlines",
                                              true, false, false)
{
}

TGUISettingHandlerSetting_ResolveLNKNames::TGUISettingHandlerSetting_ResolveLNKNames()
    : TGUISettingHandlerSetting_ConfigBoolean("SETTING_RESOLVELNKNAMES", "default", "resolvelnknames", false, false,
                                              true)
{
}

TGUISettingHandlerSetting_UseNetProjectCache::TGUISettingHandlerSetting_UseNetProjectCache()
    : TGUISettingHandlerSetting_ConfigBoolean("SETTING_USENETPROJECTCACHE", "default", "usenetprojectcache", true,
                                              false, false)
{
}

// Unlike the other rows here that bring their own fallback, this one passes true.
TGUISettingHandlerSetting_ConfirmationAfterProjectSaving::TGUISettingHandlerSetting_ConfirmationAfterProjectSaving()
    : TGUISettingHandlerSetting_ConfigBoolean("SETTING_CONFIRMATIONAFTERPROJECTSAVING", "default",
                                              "confirmationafterprojectsaving", true, true, false)
{
}

TGUISettingHandlerSetting_ImportDialog::TGUISettingHandlerSetting_ImportDialog()
    : TGUISettingHandlerSetting_ConfigBoolean("SETTING_SHOWIMPORTDIALOG", "general", "showimportdialog", false, false,
                                              true)
{
}

TGUISettingHandlerSetting_ListenForRemoteControl::TGUISettingHandlerSetting_ListenForRemoteControl()
    : TGUISettingHandlerSetting_ConfigBoolean("SETTING_LISTENFORREMOTECONTROL", "general", "listenforremotecontrol",
                                              true, false, false)
{
}

// Keeps a plain pointer to the node and reads name and value from it on each call, so the XML tree
// must outlive the row and the node must not be null. The row has no copy of the value and no
// write-back here.
TGUISettingHandlerSetting_XMLNode::TGUISettingHandlerSetting_XMLNode(TXMLNode* ANode, const std::string& AIconName)
    : Node(ANode), IconName(AIconName)
{
}

std::string TGUISettingHandlerSetting_XMLNode::GetCaption()
{
    return GetText(Node->Name);
}

std::string TGUISettingHandlerSetting_XMLNode::GetValueText()
{
    return Node->Value;
}

// Turns nested XML elements into nested rows. In an element whose Value is "String_Node", the
// first child becomes a row under ParentRow, and the remaining children are handled as elements
// below that new row. For an element with children A, E1 and E2, where E1 is a String_Node holding
// only B and E2 has another Value, the result is A under ParentRow and B under A; E2 is skipped
// with everything below it.
void BuildXMLNodeRows(TXMLNode* Element, TGUISettingHandlerSetting* ParentRow)
{
    // Also ends the recursion: null entries, other kinds of element and elements without children
    // add nothing. The check for children must come before Children[0] is read.
    if (!Element || !ParentRow || Element->Value != "String_Node" || Element->Children.empty())
        return;
    auto Row = std::make_unique<TGUISettingHandlerSetting_XMLNode>(Element->Children[0].get(), "");
    // Taken before the move, since ParentRow owns the row afterwards. The pointer stays valid
    // because the row itself lives on the heap, even when the parent's child list grows.
    TGUISettingHandlerSetting* NewRow = Row.get();
    ParentRow->AddChild(std::move(Row));
    for (size_t I = 1; I < Element->Children.size(); ++I)
        BuildXMLNodeRows(Element->Children[I].get(), NewRow);
}
