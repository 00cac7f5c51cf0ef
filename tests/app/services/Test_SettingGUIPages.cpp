// The application's two pages of the settings dialog over the real stores.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SettingModelTestBase.h"
#include "app/services/Unit_SettingGUIHandler_quarVix.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_XmlNode.h"

namespace {

// Runs both settings pages against the process-wide settings, config and length unit stores
// instead of mocks. A typical test seeds those stores, calls Build, edits rows through the calls
// an editor would make, and then compares the model with the stores before and after
// ApplySettings. Seeding has to come before Build because the rows copy their values when they are
// constructed. An edit then stays in its row until it is applied, except for the language, which
// switches the global texts at once. The handler owns pages and rows, so the raw pointers kept
// here are valid only while it lives.
class SettingPages : public TSettingModelTest {
protected:
    // Both pages in a handler, as the project module adds them.
    void Build()
    {
        // Ownership moves into the handler, which hands back plain pointers. Calling Build again
        // would replace the handler and leave earlier row pointers dangling.
        Handler = std::make_unique<TGUISettingHandler>();
        General = Handler->AddModule(std::make_unique<TGUISettingHandlerModule_quarVix>());
        Display = Handler->AddModule(std::make_unique<TGUISettingHandlerModule_Display>());
        // The callback is attached after both pages are in, so Changed holds only notifications
        // raised by later edits.
        Handler->OnSettingChanged = [this](TGUISettingHandlerSetting* S) { Changed.push_back(S); };
    }
    // Finds the row by its class, so tests don't depend on its position. The ASSERT macros need a
    // void function, so a missing row is reported with EXPECT and null still goes back to the
    // caller.
    template <class T> T* Row()
    {
        T* R = Handler->FindSettingByClass<T>();
        EXPECT_NE(R, nullptr);
        return R;
    }
    // Plays a whole drop-down edit: open it, pick an entry, close it. A row may act on the live
    // callback, on the final result or on both, so both get the same index and a test need not
    // know which one the row uses.
    static void Choose(TGUISettingHandlerSetting* Row, int32_t Index)
    {
        std::vector<std::string> Items;
        int32_t Current = -1;
        TDropDownLiveChange Live;
        Row->InitDropDownEdit(Items, Current, Live);
        // The callback is empty for rows that don't react while the list is open, and calling an
        // empty std::function throws.
        if (Live)
            Live(Index);
        Row->DropDownEditResult(Index);
    }

    std::unique_ptr<TGUISettingHandler> Handler;
    TGUISettingHandlerModule* General = nullptr;
    TGUISettingHandlerModule* Display = nullptr;
    // One entry for each notification, repeats included, so its size shows whether choosing the
    // same entry again stayed silent.
    std::vector<TGUISettingHandlerSetting*> Changed;
};

// Lists the captions of one level only. Children need a call of their own, which is how the tests
// below check the nesting.
std::vector<std::string> Captions(const std::vector<std::unique_ptr<TGUISettingHandlerSetting>>& Rows)
{
    std::vector<std::string> C;
    for (const auto& R : Rows)
        C.push_back(R->GetCaption());
    return C;
}

TEST_F(SettingPages, PagesHoldTheirRowsInOrder)
{
    Build();
    EXPECT_EQ(General->GetCaption(), GetText("SETTING_CAPTION_DEFAULT"));
    EXPECT_EQ(General->GetSortOrder(), 100);
    EXPECT_EQ(Display->GetCaption(), GetText("SETTING_CAPTION_DISPLAY"));
    EXPECT_EQ(Display->GetSortOrder(), 120);
    // The order matters beyond the caption check: the tests reach the administrator group as row 0
    // and the proxy group as row 4, and the icon list below follows the same positions.
    std::vector<std::string> Keys = {"SETTING_ADMINSETTINGS",
                                     "SETTING_LANGUAGE",
                                     "SETTING_LENGTHUNIT",
                                     "SETTING_SHOWMENUICONS",
                                     "SETTING_PROXY",
                                     "SETTING_USECRASHLOGGER",
                                     "SETTING_IPHONE_ENABLED",
                                     "SETTING_IPHONE_NAME",
                                     "SETTING_ONLINE",
                                     "SETTING_COLORGROUP",
                                     "SETTING_GENERALPLATFORMSIZE",
                                     "SETTING_USEMESHLOADER",
                                     "SETTING_HIGHLIGHTINVALIDPARTS",
                                     "SETTING_ASKFORSAVINGWHILEDELETION",
                                     "SETTING_RESTORELODAFTERPROJECTLOADING",
                                     "SETTING_DEFAULTPATHS"};
    std::vector<std::string> Expected;
    for (const auto& K : Keys)
        Expected.push_back(GetText(K));
    EXPECT_EQ(Captions(General->Settings), Expected);
    TGUISettingHandlerSetting* Admin = General->GetSetting(0);
    // The administrator group nests a second proxy group with the same captions as the user's
    // group. The user's group differs by its additional first row for using the administrator's
    // values.
    EXPECT_EQ(Captions(Admin->Children),
              (std::vector<std::string>{GetText("SETTING_PROXY"), GetText("SETTING_ADMIN_ONLINEOFFLINE_DISABLED")}));
    EXPECT_EQ(Captions(Admin->GetChild(0)->Children),
              (std::vector<std::string>{GetText("SETTING_PROXYTYPE"), GetText("SETTING_PROXYSERVER"),
                                        GetText("SETTING_PROXYUSER"), GetText("SETTING_PROXYPASSWORD")}));
    EXPECT_EQ(Captions(General->GetSetting(4)->Children),
              (std::vector<std::string>{GetText("SETTING_PROXY_USEADMIN"), GetText("SETTING_PROXYTYPE"),
                                        GetText("SETTING_PROXYSERVER"), GetText("SETTING_PROXYUSER"),
                                        GetText("SETTING_PROXYPASSWORD")}));
    // Rows added after their group joined the page know the page.
    EXPECT_EQ(Admin->GetChild(0)->GetChild(3)->Page, General);

    EXPECT_EQ(
        Captions(Display->Settings),
        (std::vector<std::string>{GetText("SETTING_BACKGROUND_GRADIENTSTRENGTH"), GetText("SETTING_USEENHANCEDENGINE"),
                                  GetText("SETTING_USEADVANCEDLODMETHOD"), GetText("SETTING_COORDSYSTEM")}));
    EXPECT_EQ(Captions(Display->GetSetting(3)->Children),
              (std::vector<std::string>{GetText("SETTING_COORDSYSTEM_SIZE"), GetText("SETTING_COORDSYSTEM_SHOWPLANES"),
                                        GetText("SETTING_COORDSYSTEM_MINPLANESIZE"),
                                        GetText("SETTING_COORDSYSTEM_MAXPLANESIZE"),
                                        GetText("SETTING_COORDSYSTEM_PLANETHICKNESS")}));

    // Icons of the rows, the pages none.
    TFakeIconList Icons({"option_general", "option_proxy", "option_language", "option_palette", "option_platform",
                         "option_coordinates", "bttree_messung", "bttree_crashlogger", "bttree_iphone"});
    // Image indexes exist only after this call, so the icon checks have to follow it.
    Handler->LoadIcons(Icons);
    // Turns an image index back into the icon name. A negative index means no icon and gives an
    // empty string, which is what the last general row, the default paths, is expected to have.
    auto IconOf = [&](TGUISettingHandlerSetting* R) {
        return R->GetImageIndex() < 0 ? std::string() : Icons.Loaded[static_cast<size_t>(R->GetImageIndex())];
    };
    EXPECT_EQ(Display->GetImageIndex(), -1);
    // One name for each general row in page order, 16 in all. A row added to the page needs an
    // entry here too, or the loop below reads past the end.
    const std::vector<std::string> GeneralIcons = {
        "option_general", "option_language",    "bttree_messung",  "option_general",
        "option_proxy",   "bttree_crashlogger", "bttree_iphone",   "bttree_iphone",
        "option_general", "option_palette",     "option_platform", "option_general",
        "option_general", "option_general",     "option_general",  ""};
    for (int32_t I = 0; I < General->SettingCount(); ++I)
        EXPECT_EQ(IconOf(General->GetSetting(I)), GeneralIcons[static_cast<size_t>(I)]) << I;
    EXPECT_EQ(IconOf(Display->GetSetting(3)), "option_coordinates");
    EXPECT_EQ(IconOf(Display->GetSetting(0)), "option_general");
}

TEST_F(SettingPages, BuildingAndFreeingWithoutApplyChangesNoStore)
{
    TSettings& S = *GlobalSettings();
    // The snapshots hold copies, not pointers into the stores, so a change made in place would
    // still show up in the comparison.
    const auto ConfigBefore = ConfigSnapshot();
    std::vector<std::pair<std::string, uint32_t>> ColorsBefore;
    for (int32_t I = 0; I < S.Colors->Count(); ++I)
        ColorsBefore.push_back({S.Colors->Entries(I)->Name, S.Colors->Entries(I)->Color});
    std::vector<std::pair<std::string, std::string>> PathsBefore;
    for (int32_t I = 0; I < S.Paths->Count(); ++I)
        PathsBefore.push_back({S.Paths->Items(I)->Name, S.Paths->Items(I)->Path});
    const std::string SettingsFile = UserFile();
    // Saving first brings the file in line with memory. Without it, the second save could differ
    // from the old file for reasons that have nothing to do with the model.
    S.Save();
    const std::string StoredBefore = ReadFile(SettingsFile);

    Build();
    // Edit a few rows, then throw the model away.
    Choose(Row<TGUISettingHandlerSetting_ShowMenuIcons>(), 1);
    Row<TGUISettingHandlerSetting_PlatformSize>()->PlatformSizeFieldEditResult(false, 1, 2, 3);
    // GetChild returns the base row type, so the cast relies on the children of the colour group
    // being colour rows. The colour is set directly on the row, bypassing any editor.
    static_cast<TGUISettingHandlerColorSetting*>(Row<TGUISettingHandlerColorGroupSetting>()->GetChild(0))->Color = 1;
    Choose(Row<TGUISettingHandlerSetting_LengthUnit>(), 1);
    // Destroys the pages and their rows. General and Display dangle from here on, so the checks
    // below use only the stores.
    Handler.reset();

    EXPECT_EQ(ConfigSnapshot(), ConfigBefore);
    for (int32_t I = 0; I < S.Colors->Count(); ++I)
        EXPECT_EQ(S.Colors->Entries(I)->Color, ColorsBefore[static_cast<size_t>(I)].second);
    for (int32_t I = 0; I < S.Paths->Count(); ++I)
        EXPECT_EQ(S.Paths->Items(I)->Path, PathsBefore[static_cast<size_t>(I)].second);
    // The length unit lives outside the settings object and needs its own check. Had the pending
    // choice of inches leaked out, this would be 2.
    EXPECT_EQ(LengthUnit, 1);
    S.Save();
    // Comparing the whole file also covers user settings that none of the snapshots above hold.
    EXPECT_EQ(ReadFile(SettingsFile), StoredBefore) << "every user setting as before";
}

TEST_F(SettingPages, NonAdministratorSeesDisabledAdminRowsAndSaveKeepsTheirValuesOutOfTheMachineKey)
{
    TSettings& S = *GlobalSettings();
    // Set before Build together with the administrator values, so the rows start out both filled
    // and disabled.
    S.AdminMayWrite = false;
    S.AdminUseProxy = true;
    S.AdminProxyAuth = true;
    S.AdminProxyServer = "proxy.example";
    S.AdminProxyPort = 8080;
    S.AdminProxyUserName = "admin";
    S.AdminProxyPassword = "secret";
    Build();
    auto* Group = Row<TGUISettingHandlerAdminGroupSetting>();
    EXPECT_EQ(Group->GetValueText(), GetText("SETTING_ADMINSETTINGS_DISABLED"));
    std::vector<TGUISettingHandlerSetting*> AdminRows = {Group,
                                                         Row<TGUISettingHandlerAdminProxyGroupSetting>(),
                                                         Row<TGUISettingHandlerSetting_AdminProxyType>(),
                                                         Row<TGUISettingHandlerSetting_AdminProxyServer>(),
                                                         Row<TGUISettingHandlerSetting_AdminProxyUser>(),
                                                         Row<TGUISettingHandlerSetting_AdminProxyPassword>(),
                                                         Row<TGUISettingHandlerSetting_AdminOnlineDisabled>()};
    for (auto* R : AdminRows)
        EXPECT_TRUE(R->IsDisabled()) << R->GetCaption();

    // What the user settings hold in memory now differs; Save writes the
    // model's unchanged copies back.
    S.AdminProxyServer = "other";
    S.AdminProxyUserName = "";
    Handler->ApplySettings();
    EXPECT_EQ(S.AdminProxyServer, "proxy.example");
    EXPECT_EQ(S.AdminProxyPort, 8080);
    EXPECT_EQ(S.AdminProxyUserName, "admin");
    EXPECT_EQ(S.AdminProxyPassword, "secret");
    EXPECT_TRUE(S.AdminUseProxy && S.AdminProxyAuth);
    S.Save();
    // Without administrator rights the values return to memory only, and saving must not create
    // the machine file.
    EXPECT_FALSE(std::filesystem::exists(MachineFile()));

    // As an administrator every administrator row is enabled.
    S.AdminMayWrite = true;
    for (auto* R : AdminRows)
        EXPECT_FALSE(R->IsDisabled()) << R->GetCaption();
    EXPECT_EQ(Group->GetValueText(), "");
    // Index 1 is a proxy without authentication: the server row stays usable while user and
    // password are disabled. Index 0, chosen next, is a direct connection and disables the server
    // as well.
    Choose(Row<TGUISettingHandlerSetting_AdminProxyType>(), 1);
    EXPECT_FALSE(Row<TGUISettingHandlerSetting_AdminProxyServer>()->IsDisabled());
    EXPECT_TRUE(Row<TGUISettingHandlerSetting_AdminProxyUser>()->IsDisabled());
    EXPECT_TRUE(Row<TGUISettingHandlerSetting_AdminProxyPassword>()->IsDisabled());
    Choose(Row<TGUISettingHandlerSetting_AdminProxyType>(), 0);
    EXPECT_TRUE(Row<TGUISettingHandlerSetting_AdminProxyServer>()->IsDisabled());
}

TEST_F(SettingPages, ProxyTypeAndUseAdministratorRowsSwitchTheOthers)
{
    TSettings& S = *GlobalSettings();
    // The type row condenses two flags into one choice: UseProxy and ProxyAuth both true give the
    // entry with authentication, index 2. Using the administrator's values is off, so that it
    // can't disable the rows first.
    S.ProxyUseAdmin = false;
    S.UseProxy = true;
    S.ProxyAuth = true;
    Build();
    auto* Type = Row<TGUISettingHandlerSetting_ProxyType>();
    auto* UseAdmin = Row<TGUISettingHandlerSetting_ProxyUseAdmin>();
    std::vector<TGUISettingHandlerSetting*> Others = {Row<TGUISettingHandlerSetting_ProxyServer>(),
                                                      Row<TGUISettingHandlerSetting_ProxyUser>(),
                                                      Row<TGUISettingHandlerSetting_ProxyPassword>()};
    // Three rows report that they influence others: the proxy type, the use of the administrator's
    // proxy, and the administrator's online lock. The server row is the counterexample.
    EXPECT_TRUE(Type->AffectsOtherRows());
    EXPECT_TRUE(UseAdmin->AffectsOtherRows());
    EXPECT_TRUE(Row<TGUISettingHandlerSetting_AdminOnlineDisabled>()->AffectsOtherRows());
    EXPECT_FALSE(Others[0]->AffectsOtherRows());
    EXPECT_EQ(Type->GetValueText(), GetText("SETTING_PROXYTYPE_AUTH"));
    for (auto* R : Others)
        EXPECT_FALSE(R->IsDisabled());

    // Server and UserAndPassword hold the expected disabled state, so true means the row can't be
    // edited.
    struct TCase {
        int32_t Index;
        const char* Text;
        bool Server, UserAndPassword;
    };
    // The rows open up step by step: index 0 disables server, user and password, 1 frees the
    // server, 2 frees all three. Index 7 is outside the list and falls back to a direct
    // connection.
    for (const TCase& C :
         {TCase{0, "SETTING_PROXYTYPE_DIRECT", true, true}, TCase{1, "SETTING_PROXYTYPE_NOAUTH", false, true},
          TCase{2, "SETTING_PROXYTYPE_AUTH", false, false}, TCase{7, "SETTING_PROXYTYPE_DIRECT", true, true}}) {
        Choose(Type, C.Index);
        EXPECT_EQ(Type->GetValueText(), GetText(C.Text)) << C.Index;
        EXPECT_EQ(Others[0]->IsDisabled(), C.Server) << C.Index;
        EXPECT_EQ(Others[1]->IsDisabled(), C.UserAndPassword) << C.Index;
        EXPECT_EQ(Others[2]->IsDisabled(), C.UserAndPassword) << C.Index;
    }
    // Back to authentication, where the type alone would leave the rows enabled. The disabled
    // state checked next can then come only from the administrator choice.
    Choose(Type, 2);
    Choose(UseAdmin, 0); // yes
    EXPECT_TRUE(Type->IsDisabled());
    for (auto* R : Others)
        EXPECT_TRUE(R->IsDisabled());
    Choose(UseAdmin, 1);
    EXPECT_FALSE(Type->IsDisabled());

    // Online row follows the pending forbidden row.
    auto* Online = Row<TGUISettingHandlerSetting_OnlineOffline>();
    auto* Forbidden = Row<TGUISettingHandlerSetting_AdminOnlineDisabled>();
    // Setting Value directly changes only the pending state. The online row must look at this
    // sibling row rather than at the store, since nothing has been applied yet.
    Forbidden->Value = false;
    EXPECT_FALSE(Online->IsDisabled());
    Forbidden->Value = true;
    EXPECT_TRUE(Online->IsDisabled());

    // A row outside a model looks nothing up and is enabled.
    TGUISettingHandlerSetting_ProxyServer Alone;
    EXPECT_FALSE(Alone.IsDisabled());
}

TEST_F(SettingPages, ProxyTextsServerAndPasswordRows)
{
    TSettings& S = *GlobalSettings();
    // An empty server name is shown as localhost, together with the port that is stored.
    S.ProxyServer = "";
    S.ProxyPort = 3128;
    // A name made only of blanks is displayed as no user, yet the edit field and the store must
    // keep the blanks unchanged.
    S.ProxyUserName = "   ";
    // Three characters but four bytes in UTF-8. The three stars expected below show that the mask
    // counts characters, not bytes.
    S.ProxyPassword = "pä5";
    Build();
    auto* Server = Row<TGUISettingHandlerSetting_ProxyServer>();
    EXPECT_EQ(Server->GetValueText(), "localhost:3128");
    std::string Host;
    int32_t Port = 0;
    Server->InitHostFieldEdit(Host, Port);
    EXPECT_EQ(Host, "localhost");
    EXPECT_EQ(Port, 3128);
    // Host and port are judged separately. An empty host ends up as localhost and a port of 0
    // keeps 3128; in the next call "gate" is taken while -5 is dropped, giving gate:3128.
    Server->HostFieldEditResult("", 0);
    EXPECT_EQ(Server->GetValueText(), "localhost:3128");
    Server->HostFieldEditResult("gate", -5);
    EXPECT_EQ(Server->GetValueText(), "gate:3128");
    Server->HostFieldEditResult("gate", 81);
    EXPECT_EQ(Server->GetValueText(), "gate:81");

    auto* User = Row<TGUISettingHandlerSetting_ProxyUser>();
    EXPECT_EQ(User->GetValueText(), GetText("SETTING_PROXYUSER_NONE"));
    std::string Text;
    // Starts with a character other than zero so the check proves that the row clears it. Zero
    // means plain text, and the password row sets a star instead.
    char32_t Pass = U'x';
    User->InitTextEditField(Text, Pass);
    EXPECT_EQ(Text, "   ");
    EXPECT_EQ(Pass, 0u);

    auto* Password = Row<TGUISettingHandlerSetting_ProxyPassword>();
    EXPECT_EQ(Password->GetValueText(), "***");
    Password->InitTextEditField(Text, Pass);
    EXPECT_EQ(Text, "pä5");
    EXPECT_EQ(Pass, static_cast<char32_t>('*'));
    // Unlike an empty host, an empty password is a valid entry: it replaces the old one and is
    // stored as empty.
    Password->TextFieldEditResult("");
    EXPECT_EQ(Password->GetValueText(), GetText("SETTING_PROXYPASSWORD_NONE"));

    Handler->ApplySettings();
    EXPECT_EQ(S.ProxyUserName, "   ");
    EXPECT_EQ(S.ProxyServer, "gate");
    EXPECT_EQ(S.ProxyPort, 81);
    EXPECT_EQ(S.ProxyPassword, "");
}

TEST_F(SettingPages, LanguageActsAtOnceAndIsStoredOnSave)
{
    TSettings& S = *GlobalSettings();
    // A stored language of 0 is read as English, which has code 2. The store keeps the 0 until the
    // model is applied.
    S.Language = 0;
    Build();
    auto* Language = Row<TGUISettingHandlerSetting_Language>();
    EXPECT_EQ(Language->Value, 2);
    EXPECT_EQ(Language->GetValueText(), GetText("LANGUAGE_ENGLISH"));
    std::vector<std::string> Items;
    int32_t Index = -1;
    TDropDownLiveChange Live;
    Language->InitDropDownEdit(Items, Index, Live);
    ASSERT_EQ(Items.size(), 5u);
    // List positions and language codes differ: index 0 is code 2 (English) and index 1 is code 1
    // (German), while indexes 2 to 4 are codes 3 to 5.
    EXPECT_EQ(Index, 0);
    ASSERT_TRUE(Live);
    // A copy of the text is needed, because the page looks its caption up again after the switch.
    const std::string EnglishCaption = General->GetCaption();
    Live(1);
    EXPECT_EQ(GlobalStringResourceHandler()->Language, "german");
    EXPECT_NE(General->GetCaption(), EnglishCaption);
    ASSERT_EQ(Changed.size(), 1u);
    EXPECT_EQ(Changed[0], Language);
    Live(1); // the same again: nothing
    EXPECT_EQ(Changed.size(), 1u);
    EXPECT_EQ(S.Language, 0) << "stored only on Save";
    // This row ignores the final result, since the live callback has already done the work. Index
    // 3 would have given code 4, but the value remains 1.
    Language->DropDownEditResult(3);
    EXPECT_EQ(Language->Value, 1);
    // Index to code and back.
    for (auto [I, Code] : std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {3, 4}, {4, 5}, {0, 2}, {9, 2}}) {
        Live(I);
        EXPECT_EQ(Language->Value, Code) << I;
        Items.clear();
        TDropDownLiveChange Again;
        Language->InitDropDownEdit(Items, Index, Again);
        EXPECT_EQ(Index, I == 9 ? 0 : I);
    }
    EXPECT_EQ(GlobalStringResourceHandler()->Language, "english");
    EXPECT_EQ(General->GetCaption(), EnglishCaption);
    Live(1);
    Handler->ApplySettings();
    EXPECT_EQ(S.Language, 1);
}

TEST_F(SettingPages, LengthUnitChangesOnlyOnSave)
{
    SetLengthUnit(1);
    // 254 millimetres are exactly 10 inches, so the converted text has no rounding to allow for.
    GlobalSettings()->DefaultPlatformSizeX = 254;
    Build();
    auto* Unit = Row<TGUISettingHandlerSetting_LengthUnit>();
    auto* Platform = Row<TGUISettingHandlerSetting_PlatformSize>();
    EXPECT_EQ(Unit->GetValueText(), GetText("GENERAL_MM"));
    std::vector<std::string> Items;
    int32_t Index = -1;
    TDropDownLiveChange Live;
    Unit->InitDropDownEdit(Items, Index, Live);
    EXPECT_EQ(Items, (std::vector<std::string>{GetText("GENERAL_MM"), GetText("GENERAL_INCH")}));
    EXPECT_EQ(Index, 0);
    const std::string Before = Platform->GetValueText();
    // Choosing inches changes the row's own text and raises one notification. The global unit
    // remains 1, so the platform row still prints millimetres.
    Live(1);
    EXPECT_EQ(Changed.size(), 1u);
    EXPECT_EQ(Unit->GetValueText(), GetText("GENERAL_INCH"));
    EXPECT_EQ(LengthUnit, 1);
    EXPECT_EQ(Platform->GetValueText(), Before);
    Live(1);
    EXPECT_EQ(Changed.size(), 1u);
    Handler->ApplySettings();
    // Applying makes the unit global, and the platform row follows at its next read: 254 / 25.4
    // gives "10.00 ". Only the first six characters are compared, which leaves the unit label out.
    EXPECT_EQ(LengthUnit, 2);
    EXPECT_EQ(Platform->GetValueText().substr(0, 6), "10.00 ");
    // A unit of 0 reads as millimetres.
    SetLengthUnit(0);
    // A row reads the unit in its constructor, so a new row is needed to see the 0.
    TGUISettingHandlerSetting_LengthUnit Zero;
    EXPECT_EQ(Zero.Value, 1);
}

TEST_F(SettingPages, PlatformSizeKeepsAxesOfZeroAndWorksInTheDisplayUnit)
{
    TSettings& S = *GlobalSettings();
    S.DefaultPlatformSizeX = 450;
    S.DefaultPlatformSizeY = 420;
    S.DefaultPlatformSizeZ = 400;
    SetLengthUnit(1);
    Build();
    auto* P = Row<TGUISettingHandlerSetting_PlatformSize>();
    const std::string MM = GetText("GENERAL_MM");
    EXPECT_EQ(P->GetValueText(), "450.00 " + MM + " x 420.00 " + MM + " x 400.00 " + MM);
    EXPECT_EQ(P->GetEditKind(), ekPlatformSize);
    float X, Y, Z;
    // Set to true beforehand so the check proves that the row itself writes false.
    bool Flag = true;
    P->InitPlatformSizeFieldEdit(X, Y, Z, Flag);
    EXPECT_FALSE(Flag);
    EXPECT_FLOAT_EQ(X, 450);
    // Zero and negative axes mean keep the old value, so X stays 450 and Y stays 420 while Z
    // becomes 300.
    P->PlatformSizeFieldEditResult(true, 0, -2, 300);
    EXPECT_FLOAT_EQ(P->SizeX, 450);
    EXPECT_FLOAT_EQ(P->SizeY, 420);
    EXPECT_FLOAT_EQ(P->SizeZ, 300);
    SetLengthUnit(2);
    // Entries are in the display unit, but the row holds millimetres: 10 inches become 254, and
    // the two zeros keep Y and Z.
    P->PlatformSizeFieldEditResult(false, 10, 0, 0);
    EXPECT_FLOAT_EQ(P->SizeX, 254);
    // The store receives millimetres even while the display unit is inches, so X is stored as 254
    // and not as 10.
    Handler->ApplySettings();
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeX, 254);
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeY, 420);
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeZ, 300);
}

TEST_F(SettingPages, DisplayRowsWriteTheirValuesAndTheGradientClamped)
{
    TSettings& S = *GlobalSettings();
    S.BackgroundGradientStrength = 40;
    Build();
    auto* Gradient = Row<TGUISettingHandlerSetting_BackgroundGradientStrength>();
    EXPECT_EQ(Gradient->GetValueText(), "40 %");
    // The store must receive 0 to 100 whatever was entered: 150 is written as 100 and -5 as 0. The
    // limits themselves and a value between them pass unchanged.
    for (auto [Given, Written] :
         std::vector<std::pair<int32_t, int32_t>>{{150, 100}, {-5, 0}, {100, 100}, {0, 0}, {55, 55}}) {
        Gradient->IntValueFieldEditResult(Given);
        // Applying the single row writes its setting without involving the rest of the page.
        Gradient->ApplySettings();
        EXPECT_EQ(S.BackgroundGradientStrength, Written) << Given;
    }
    auto* Size = Row<TGUISettingHandlerSetting_CoordSize>();
    Size->Value = 150;
    // In contrast to the gradient, the coordinate system size is not limited to 100.
    Size->ApplySettings();
    EXPECT_EQ(S.CoordSize, 150) << "written unchanged";

    auto* LOD = Row<TGUISettingHandlerSetting_UseAdvancedLODMethod>();
    EXPECT_EQ(LOD->GetIconName(), "option_general");
    // The two lists run in opposite directions: index 0 of the LOD row is the simple method and
    // stores false, whereas the engine row stores false for index 1.
    Choose(LOD, 0);
    EXPECT_EQ(LOD->GetValueText(), GetText("SETTING_USEADVANCEDLODMETHOD_SIMPLE"));
    Choose(Row<TGUISettingHandlerSetting_UseEnhancedEngine>(), 1);
    Handler->ApplySettings();
    EXPECT_FALSE(GlobalConfigHandler()->GetBoolSetting("default", "useadvancedlodmethod"));
    EXPECT_FALSE(GlobalConfigHandler()->GetBoolSetting("default", "useenhancedengine"));
}

TEST_F(SettingPages, PagesRegisterTheKeysTheirRowsReadAndKeepStoredValues)
{
    TConfigHandler* C = GlobalConfigHandler();
    RegisterSettingGUIHandlerDefaults();
    // Stored before Build, so that the page registers its default for a key which already has a
    // value. The registration must not overwrite that value.
    C->SetBoolSetting("general", "showmenuicons", false, true);
    Build();
    EXPECT_FALSE(Row<TGUISettingHandlerSetting_ShowMenuIcons>()->Value);
    // With false as the last argument, a missing key gives null instead of an exception, which
    // lets the check name the key.
    for (const char* K : {"askforsavingwhiledeletion", "restorelodafterprojectloading", "useenhancedengine"})
        EXPECT_NE(C->FindSetting("default", K, false), nullptr) << K;
    // The default "1" next to the row's value of false shows that default and stored value are
    // kept apart.
    EXPECT_EQ(C->FindSetting("general", "showmenuicons", true)->DefaultValue, "1");
    EXPECT_EQ(C->FindSetting("default", "askforsavingwhiledeletion", true)->DefaultValue, "0");
}

// The rows no page places: caption key, group, key, the default read when
// there is one, and whether writing a missing key raises.
struct TUnplacedCase {
    // A factory instead of a finished row, because the constructor already reads the key. The test
    // needs one row before the key exists and another afterwards.
    std::function<std::unique_ptr<TGUISettingHandlerSetting_ConfigBoolean>()> Make;
    const char* Caption;
    const char* Group;
    const char* Key;
    bool HasDefault;
    // Meaningful only when HasDefault is true. Otherwise constructing the row without its key
    // raises, and there is no value to compare.
    bool Default;
};

TEST_F(SettingPages, UnplacedRowsReadAndWriteTheirKey)
{
    const std::vector<TUnplacedCase> Cases = {
        {[] { return std::make_unique<TGUISettingHandlerSetting_PlatformShowCenterLines>(); },
         "SETTING_PLATFORM_SHOWCENTERLINES", "default", "showplatformcenterlines", true, false},
        {[] { return std::make_unique<TGUISettingHandlerSetting_ResolveLNKNames>(); }, "SETTING_RESOLVELNKNAMES",
         "default", "resolvelnknames", false, false},
        {[] { return std::make_unique<TGUISettingHandlerSetting_UseNetProjectCache>(); }, "SETTING_USENETPROJECTCACHE",
         "default", "usenetprojectcache", true, false},
        {[] { return std::make_unique<TGUISettingHandlerSetting_ConfirmationAfterProjectSaving>(); },
         "SETTING_CONFIRMATIONAFTERPROJECTSAVING", "default", "confirmationafterprojectsaving", true, true},
        {[] { return std::make_unique<TGUISettingHandlerSetting_ImportDialog>(); }, "SETTING_SHOWIMPORTDIALOG",
         "general", "showimportdialog", false, false},
        {[] { return std::make_unique<TGUISettingHandlerSetting_ListenForRemoteControl>(); },
         "SETTING_LISTENFORREMOTECONTROL", "general", "listenforremotecontrol", true, false},
    };
    TConfigHandler* C = GlobalConfigHandler();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Key);
        // The behaviour for a missing key can be tested only while the key is unregistered, so
        // this part is skipped for keys already present.
        if (C->FindSetting(Case.Group, Case.Key, false) == nullptr) {
            if (Case.HasDefault) {
                auto Row = Case.Make();
                EXPECT_EQ(Row->Value, Case.Default);
                Row->ApplySettings(); // a missing key is ignored
                EXPECT_EQ(C->FindSetting(Case.Group, Case.Key, false), nullptr);
            } else {
                try {
                    // The constructor itself must raise here. Reaching the next line means that it
                    // accepted the missing key.
                    Case.Make();
                    ADD_FAILURE();
                } catch (const Exception& E) {
                    EXPECT_EQ(std::string(E.what()), std::string("setting not found: ") + Case.Key);
                }
            }
        }
        // Registering "1" makes the new row read true even where its built-in default is false, so
        // the value must come from the store.
        C->RegisterSettingDefault(Case.Group, Case.Key, "1");
        auto Row = Case.Make();
        EXPECT_EQ(Row->GetCaption(), GetText(Case.Caption));
        EXPECT_TRUE(Row->Value);
        // The opposite of the registered value, so the last check can succeed only if the row
        // wrote its key.
        Row->Value = false;
        Row->ApplySettings();
        EXPECT_FALSE(C->GetBoolSetting(Case.Group, Case.Key));
    }
}

TEST_F(SettingPages, ElementTreeRows)
{
    TXMLNode Root("root");
    // This text marks an element whose children are to be turned into rows. The first child
    // becomes the row itself, and nested elements with the same mark add their rows below it.
    Root.Value = "String_Node";
    TXMLNode* First = Root.AddChild("SETTING_PROXY");
    First->Value = "first value";
    TXMLNode* Nested = Root.AddChild("nested");
    Nested->Value = "String_Node";
    Nested->AddChild("SETTING_LANGUAGE")->Value = "inner";
    TXMLNode* Plain = Root.AddChild("plain");
    // Without the marker text the element is skipped together with its child.
    Plain->Value = "not a node list";
    Plain->AddChild("ignored");

    // A bare row that belongs to no page, used only as a container for the generated rows.
    TGUISettingHandlerSetting_General Parent("", "", "");
    BuildXMLNodeRows(&Root, &Parent);
    // Root has three children but yields one row: SETTING_PROXY becomes the row, "nested" supplies
    // its only child, and "plain" adds nothing.
    ASSERT_EQ(Parent.ChildCount(), 1);
    auto* Row = static_cast<TGUISettingHandlerSetting_XMLNode*>(Parent.GetChild(0));
    EXPECT_EQ(Row->Node, First);
    EXPECT_EQ(Row->GetCaption(), GetText("SETTING_PROXY"));
    EXPECT_EQ(Row->GetValueText(), "first value");
    EXPECT_EQ(Row->GetEditKind(), ekNone);
    ASSERT_EQ(Row->ChildCount(), 1) << "the element of another text adds nothing";
    EXPECT_EQ(Row->GetChild(0)->GetValueText(), "inner");

    TXMLNode Empty("empty");
    Empty.Value = "String_Node";
    // A marked element without children and a null element both add nothing, so the count stays at
    // the one row from the first call.
    BuildXMLNodeRows(&Empty, &Parent);
    BuildXMLNodeRows(nullptr, &Parent);
    EXPECT_EQ(Parent.ChildCount(), 1);
}

} // namespace
