// The user settings over the user's and the machine-wide settings files.

#include <gtest/gtest.h>

#include "SettingsTestHome.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_XMLRegistry.h"

namespace {

// Checks that the program's settings survive a trip through the registry files and fall back to
// sensible values when those files are absent, damaged or set up by an administrator. Most tests
// save one TSettings object, let it go and load a second, so a value can only have travelled
// through the file. Store seeds a key before Load runs, and Stored reads the raw values that Save
// left. The length unit is a global outside the settings object, while Warnings and Categories
// gather what loading reports. The cipher tests need no settings files and run without the
// fixture.
class PersonalSettings : public TSettingsHomeTest {
protected:
    // The length unit outlives both the settings object and the test, so a test that ends with
    // unit 2 would otherwise pass it on to the next one.
    void TearDown() override
    {
        SetLengthUnit(1);
        TSettingsHomeTest::TearDown();
    }

    // Writes values into "\Software\QuarVix\" (or a key below it) of a root.
    void Store(const std::function<void(TRegistry&)>& Write, TRegistryRootKey Root = rkCurrentUser,
               const std::string& Key = "\\Software\\QuarVix\\")
    {
        TRegistry R;
        R.SetRootKey(Root);
        // The second argument lets the key be created in a fresh home. A failed ASSERT returns
        // from Store only: Write is then not run on a key that did not open, but the calling test
        // goes on after the recorded failure.
        ASSERT_TRUE(R.OpenKey(Key, true));
        Write(R);
        R.CloseKey();
    }

    // Opens a key of the user's file for a look at what was stored.
    std::unique_ptr<TRegistry> Stored(const std::string& Key = "\\Software\\QuarVix\\",
                                      TRegistryRootKey Root = rkCurrentUser)
    {
        // The caller owns the registry object and the key stays open as long as it lives. The
        // check below is an EXPECT because ASSERT cannot be used in a function that returns a
        // value, so the object comes back even if opening failed.
        auto R = std::make_unique<TRegistry>();
        R->SetRootKey(Root);
        EXPECT_TRUE(R->OpenKeyReadOnly(Key)) << Key;
        return R;
    }
};

} // namespace

TEST_F(PersonalSettings, WithoutAnyFileEveryValueIsItsDefault)
{
    // Starts from a unit other than the default, so that the check for 1 further down shows that
    // Load resets the global even with nothing stored.
    SetLengthUnit(2);
    TSettings S;
    S.Load();
    EXPECT_TRUE(Warnings.empty());
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeX, 450.0f);
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeY, 420.0f);
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeZ, 400.0f);
    EXPECT_EQ(S.Language, 2);
    EXPECT_EQ(S.GetLanguageName(), "english");
    EXPECT_EQ(LengthUnit, 1);
    EXPECT_FLOAT_EQ(S.SliceCommanderPrehatchLineCount, 0.01f);
    EXPECT_FLOAT_EQ(S.SlicePointReductionTolerance, 0.05f);
    EXPECT_FLOAT_EQ(S.DefaultStitchTolerance, 0.005f);
    EXPECT_FLOAT_EQ(S.DefaultDegeneratedFacesTolerance, 0.002f);
    EXPECT_FLOAT_EQ(S.DefaultGhostShellMinVolume, 0.001f);
    EXPECT_FLOAT_EQ(S.DuplicateGapY, 2.0f);
    EXPECT_FLOAT_EQ(S.RemoveDegenerateFacesTolerance, 0.001f);
    EXPECT_FLOAT_EQ(S.StandardMeasureToleranceAngle, 0.5f);
    EXPECT_FLOAT_EQ(S.MeshRepairLODMaxEdgeLength, 0.5f);
    EXPECT_FLOAT_EQ(S.MeshRepairMaxBadFaceEdgeLength, 0.001f);
    EXPECT_FLOAT_EQ(S.LayerThickness, 0.015f);
    EXPECT_EQ(S.MainFormWidth, 940);
    EXPECT_EQ(S.MainFormHeight, 660);
    EXPECT_EQ(S.MainFormTop, 22);
    EXPECT_EQ(S.MainFormLeft, 0);
    EXPECT_EQ(S.GridMode, 2);
    EXPECT_EQ(S.CoordSize, 20);
    EXPECT_EQ(S.BackgroundGradientStrength, 40);
    EXPECT_EQ(S.SliceCommanderTimeInterval, 10);
    EXPECT_TRUE(S.SliceCommanderShowGitter);
    EXPECT_TRUE(S.HighlightInvalidParts);
    EXPECT_FALSE(S.ShowPlatform);
    EXPECT_TRUE(S.ShowMenu);
    EXPECT_FALSE(S.CopyPartsAdjustTotalCount);
    EXPECT_FALSE(S.Onlinestatus);
    EXPECT_FALSE(S.GetOnline());
    EXPECT_FALSE(S.AdminProxyPresent);
    EXPECT_FALSE(S.ProxyUseAdmin);
    EXPECT_EQ(S.ProxyPort, 3128);
    EXPECT_EQ(S.AdminProxyPort, 3128);
    // With no administrator's proxy present the getter falls through to the user's own port.
    EXPECT_EQ(S.GetProxyPort(), 3128);
    EXPECT_EQ(S.ProxyPassword, "");
    EXPECT_EQ(S.ProxyPassPhrase, DefaultProxyPassPhrase);
    EXPECT_EQ(S.IphoneName, "");
    EXPECT_EQ(S.GMPLibraryName, "libgmp.so.10");
    EXPECT_TRUE(S.CustomColors.empty());
    EXPECT_FALSE(S.AdminMayWrite);
    EXPECT_FALSE(std::filesystem::exists(UserFile())); // loading writes nothing
}

// Load is not called here: both tables must be complete as soon as the object exists, since
// loading only replaces values of known colours.
TEST_F(PersonalSettings, TheConstructorFillsTheFolderAndColourTables)
{
    TSettings S;
    ASSERT_EQ(S.Paths->Count(), 2);
    EXPECT_EQ(S.Paths->Items(0)->Name, "default_openpart");
    EXPECT_EQ(S.Paths->Items(1)->Name, "slicecommander_openslice");
    EXPECT_EQ(S.Paths->GetPath("default_openpart"), "");
    ASSERT_EQ(S.Colors->Count(), 117);
    EXPECT_EQ(S.Colors->Entries(0)->Name, "background");
    // Pins a position as well as a name, so a colour inserted or removed before index 71 is
    // noticed even if the total is adjusted.
    EXPECT_EQ(S.Colors->Entries(71)->Name, "labeling_backface");
    // Red is in the lowest byte: platform is 0x00CCCC, which a later test expects as ColorRGB(204,
    // 204, 0), that is red 0xCC, green 0xCC and blue 0.
    const std::tuple<const char*, uint32_t, TColorManagerCategory> Samples[] = {
        {"background", 0xFFFFFF, ccDefault},
        {"platform", 0x00CCCC, ccDefault},
        {"volumecut_plane", 0xF0CAA6, ccDefault},
        {"part_defaultcolor3", 0xD4414F, ccDefault},
        {"partanalysis_badedges", 0x00FFFF, ccPartAnalysis},
        {"slice_defaultcolor8", 0xDB49A6, ccSliceCommander},
        {"measurement_preview_elements", 0xFF9000, ccMeasure},
        {"primitive_background", 0xFFFFFF, ccGUIPrimitiveList},
        {"meshrepair_part_frontside", 0xFFBB77, ccMeshRepair},
        {"meshrepair_facesplitedges", 0xA45200, ccMeshRepair},
        {"labeling_part", 0x808080, ccLabeling},
    };
    for (const auto& [Name, Color, Category] : Samples) {
        EXPECT_EQ(S.Colors->GetColor(Name), Color) << Name;
        // GetColor does not tell the category, so the entry is looked up by its exact name. Found
        // makes a name that matches no entry fail; without it the loop would pass with nothing
        // compared.
        bool Found = false;
        for (int32_t i = 0; i < S.Colors->Count(); ++i)
            if (S.Colors->Entries(i)->Name == Name) {
                EXPECT_EQ(S.Colors->Entries(i)->Category, Category) << Name;
                Found = true;
            }
        EXPECT_TRUE(Found) << Name;
    }
    // The lattice colours are spread over two categories and only their sum is fixed here, so
    // moving one between the two does not fail this check.
    int32_t Lattice = 0;
    for (int32_t i = 0; i < S.Colors->Count(); ++i)
        if (S.Colors->Entries(i)->Category == ccLatticeCell || S.Colors->Entries(i)->Category == ccLatticeRaster)
            ++Lattice;
    EXPECT_EQ(Lattice, 45);
}

TEST_F(PersonalSettings, SavedValuesLoadBack)
{
    {
        TSettings S;
        S.SliceCommanderPrehatchLineCount = 0.25f;
        S.SliceCommanderShowPreHatchY = false;
        S.ShowPlatform = true;
        S.DefaultPlatformSizeX = 250.5f;
        // Platform sizes are stored as whole thousandths, so three decimals still survive: 123.456
        // becomes 123456 and is divided back on loading.
        S.DefaultPlatformSizeZ = 123.456f;
        S.CoordSize = -5;
        S.DuplicateGapZ = 7.125f;
        S.MainFormWidth = 1920;
        S.Onlinestatus = true;
        S.GridMode = 255;
        S.RemoveDegenerateFacesTolerance = 0.0025f;
        // Holds a dash of three UTF-8 bytes and double quotes, which must come through the XML
        // file unchanged.
        S.IphoneName = "My Phone \xE2\x80\x93 \"one\"";
        S.StandardMeasureToleranceRelative = 0.333f;
        S.CopyPartsAdjustTotalCount = true;
        S.LayerThickness = 0.05f;
        S.LatticeFaceThickness = 0.75f;
        S.UseProxy = true;
        S.ProxyServer = "proxy.example";
        S.ProxyPort = 8080;
        S.ProxyAuth = true;
        S.ProxyUserName = "user";
        S.ProxyPassword = "p\xC3\xA4ss word";
        S.Language = 4;
        // The empty text in the middle must keep its place; dropping it would shift "0" to the
        // second position and shorten the list.
        S.CustomColors = {"FFAA00", "", "0"};
        S.GMPLibraryName = "/opt/other/libgmp.so";
        // The unit is not a member of S: Save takes it from the global, so it has to be set before
        // saving.
        SetLengthUnit(2);
        S.Save();
    }
    // Undoes the unit in memory, so that the 2 expected after loading can only come from the file.
    SetLengthUnit(1);
    TSettings S;
    S.Load();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Warnings.empty()) << Warnings.front();
    EXPECT_FLOAT_EQ(S.SliceCommanderPrehatchLineCount, 0.25f);
    EXPECT_FALSE(S.SliceCommanderShowPreHatchY);
    // Its neighbour for Y was saved as false while this one was left alone; the pair would show
    // two settings sharing one stored name.
    EXPECT_TRUE(S.SliceCommanderShowPreHatchX);
    EXPECT_TRUE(S.ShowPlatform);
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeX, 250.5f);
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeY, 420.0f);
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeZ, 123.456f);
    EXPECT_EQ(S.CoordSize, -5);
    EXPECT_FLOAT_EQ(S.DuplicateGapZ, 7.125f);
    EXPECT_EQ(S.MainFormWidth, 1920);
    EXPECT_TRUE(S.Onlinestatus);
    EXPECT_TRUE(S.GetOnline());
    EXPECT_EQ(S.GridMode, 255);
    EXPECT_FLOAT_EQ(S.RemoveDegenerateFacesTolerance, 0.0025f);
    EXPECT_EQ(S.IphoneName, "My Phone \xE2\x80\x93 \"one\"");
    EXPECT_FLOAT_EQ(S.StandardMeasureToleranceRelative, 0.333f);
    EXPECT_TRUE(S.CopyPartsAdjustTotalCount);
    EXPECT_FLOAT_EQ(S.LayerThickness, 0.05f);
    EXPECT_FLOAT_EQ(S.LatticeFaceThickness, 0.75f);
    EXPECT_TRUE(S.UseProxy);
    EXPECT_TRUE(S.GetUseProxy());
    EXPECT_EQ(S.GetProxyServer(), "proxy.example");
    EXPECT_EQ(S.GetProxyPort(), 8080);
    EXPECT_TRUE(S.GetProxyAuth());
    EXPECT_EQ(S.GetProxyUserName(), "user");
    EXPECT_EQ(S.GetProxyPassword(), "p\xC3\xA4ss word");
    EXPECT_EQ(S.Language, 4);
    EXPECT_EQ(S.GetLanguageName(), "czech");
    EXPECT_EQ(LengthUnit, 2);
    // Load must set the conversion factor together with the unit, not just the unit's number.
    EXPECT_FLOAT_EQ(LengthUnitFactor, 25.4f);
    EXPECT_EQ(S.CustomColors, (std::vector<std::string>{"FFAA00", "", "0"}));
    EXPECT_EQ(S.GMPLibraryName, "/opt/other/libgmp.so"); // kept as text
    EXPECT_STREQ(GMPLibraryFileName, "libgmp.so.10");    // what the program loads
}

TEST_F(PersonalSettings, StoredForms)
{
    {
        TSettings S;
        S.LayerThickness = 0.015f;
        // Smaller than the stored integer can express, so it is written as 0 and the value is lost
        // on the next load.
        S.DefaultStitchTolerance = 0.00005f;
        S.DuplicateGapX = 0.0025f; // 2.5 thousandths: half to even
        // This is 3.5 thousandths and goes to the even neighbour 4, just as 2.5 above goes to 2.
        // Rounding halves up would give 3 and 4, cutting off would give 2 and 3.
        S.DuplicateGapY = 0.0035f;
        S.RemoveDegenerateFacesTolerance = 0.001f;
        S.CopyPartsAdjustTotalCount = true;
        S.ProxyUserName = "someone";
        S.ShowPlatform = true;
        S.Save();
    }
    auto R = Stored();
    // The layer thickness is kept in ten-thousandths, 0.015 as 150, whereas the platform size
    // below is kept in thousandths, 450 as 450000. Mixing up the two factors would change a stored
    // value tenfold.
    EXPECT_EQ(R->ReadInteger("LayerThickness"), 150);
    EXPECT_EQ(R->ReadInteger("DefaultStitchTolerance"), 0);
    EXPECT_EQ(R->ReadInteger("DuplicateGapX"), 2);
    EXPECT_EQ(R->ReadInteger("DuplicateGapY"), 4);
    EXPECT_EQ(R->ReadInteger("DefaultPlatformSizeX"), 450000);
    // Unlike the tolerances and sizes kept as integers, this one is stored as text with six
    // decimals.
    EXPECT_EQ(R->ReadString("RemoveDegenerateFacesTolerance"), "0.001000");
    EXPECT_EQ(R->ReadInteger("CopyPartsAdjustTotalCount"), 1);
    // Booleans have no data type of their own in the file; they are stored as integers and read
    // back through ReadBool.
    EXPECT_EQ(R->GetDataType("Show Platform"), rdInteger);
    EXPECT_TRUE(R->ReadBool("Show Platform"));
    EXPECT_EQ(R->ReadInteger("LengthUnit"), 1);
    EXPECT_EQ(R->ReadInteger("Language"), 2);
    EXPECT_EQ(R->ReadString("ProxyPassPhrase"), DefaultProxyPassPhrase);
    EXPECT_FALSE(R->ValueExists("BauraumDefaultSizeX"));
    // The user name goes under "ProxyUsername", read back under any case.
    std::vector<std::string> Names;
    // Reading by name ignores case and so cannot show which spelling was written; only the list of
    // names can.
    R->GetValueNames(Names);
    EXPECT_NE(std::find(Names.begin(), Names.end(), "ProxyUsername"), Names.end());
    EXPECT_EQ(R->ReadString("ProxyUserName"), "someone");
}

TEST_F(PersonalSettings, TheOldPlatformSizeIsTakenOver)
{
    // The old values are whole units, so 300 means 300.0, while the newer ones are thousandths, so
    // 250000 means 250.0. Z has both and must come out as 250, not 200; Y has neither and keeps
    // its default.
    Store([](TRegistry& R) {
        R.WriteInteger("BauraumDefaultSizeX", 300);
        R.WriteInteger("BauraumDefaultSizeZ", 200);
        R.WriteInteger("DefaultPlatformSizeZ", 250000); // the newer value wins
    });
    TSettings S;
    S.Load();
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeX, 300.0f);
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeY, 420.0f);
    EXPECT_FLOAT_EQ(S.DefaultPlatformSizeZ, 250.0f);
    // Saving carries the old size over into the new name, 300 times 1000 giving 300000, so later
    // loads no longer depend on the old value.
    S.Save();
    auto R = Stored();
    EXPECT_EQ(R->ReadInteger("DefaultPlatformSizeX"), 300000);
    EXPECT_EQ(R->ReadInteger("DefaultPlatformSizeY"), 420000);
    EXPECT_EQ(R->ReadInteger("BauraumDefaultSizeX"), 300); // left as it was, never written
}

TEST_F(PersonalSettings, LanguageCodes)
{
    // Codes 1 to 5 have names of their own; anything outside, including 0 and negative numbers, is
    // treated as English.
    const std::pair<int32_t, const char*> Names[] = {{1, "german"},   {2, "english"}, {3, "russian"}, {4, "czech"},
                                                     {5, "chinese_s"}, {0, "english"}, {6, "english"}, {-1, "english"}};
    for (const auto& [Code, Name] : Names)
        EXPECT_EQ(LanguageCodeToName(Code), Name) << Code;

    TSettings S;
    S.LoadLanguage();
    EXPECT_EQ(S.Language, 2); // nothing stored
    Store([](TRegistry& R) { R.WriteInteger("Language", 1); });
    // The same object reads the file again, so a language stored in the meantime is picked up.
    S.LoadLanguage();
    EXPECT_EQ(S.GetLanguageName(), "german");
    Store([](TRegistry& R) { R.WriteInteger("Language", 0); });
    S.Load();
    // An invalid stored code is replaced in the field itself. Checking only the name would not
    // show this, because 0 is named English as well.
    EXPECT_EQ(S.Language, 2);
}

TEST_F(PersonalSettings, TheAdministratorsProxyAppliesUntilTheUserTurnsItOff)
{
    // The password is enciphered under the default pass phrase because no other phrase is stored
    // for Load to use. Storing "UseProxy" in the machine-wide key is what makes the
    // administrator's proxy count as present.
    Store(
        [](TRegistry& R) {
            R.WriteBool("UseProxy", true);
            R.WriteString("ProxyServer", "admin.example");
            R.WriteInteger("ProxyPort", 8888);
            R.WriteBool("ProxyAuth", true);
            R.WriteString("ProxyUserName", "admin");
            R.WriteString("ProxyPassword", EncryptProxyPassword("adminpw", DefaultProxyPassPhrase));
        },
        rkLocalMachine);
    {
        TSettings S;
        S.Load();
        EXPECT_TRUE(S.AdminProxyPresent);
        EXPECT_TRUE(S.ProxyUseAdmin); // defaults to the administrator's presence
        EXPECT_EQ(S.AdminProxyPassword, "adminpw");
        // The user's own values default to the administrator's too.
        EXPECT_EQ(S.ProxyServer, "admin.example");
        EXPECT_EQ(S.ProxyPort, 8888);
        EXPECT_TRUE(S.GetUseProxy());
        EXPECT_EQ(S.GetProxyServer(), "admin.example");
        EXPECT_EQ(S.GetProxyPort(), 8888);
        EXPECT_TRUE(S.GetProxyAuth());
        EXPECT_EQ(S.GetProxyUserName(), "admin");
        EXPECT_EQ(S.GetProxyPassword(), "adminpw");
        // Each of the user's values now differs from the administrator's, so every getter checked
        // after the reload reveals which side it answered from.
        S.ProxyUseAdmin = false;
        S.UseProxy = false;
        S.ProxyServer = "mine.example";
        S.ProxyPort = 3129;
        S.ProxyAuth = false;
        S.ProxyUserName = "me";
        S.ProxyPassword = "mypw";
        S.Save();
    }
    TSettings S;
    S.Load();
    EXPECT_TRUE(S.AdminProxyPresent);
    // The administrator's proxy is still there, so the default would be true again; the stored
    // false has to win over it.
    EXPECT_FALSE(S.ProxyUseAdmin);
    EXPECT_FALSE(S.GetUseProxy());
    EXPECT_EQ(S.GetProxyServer(), "mine.example");
    EXPECT_EQ(S.GetProxyPort(), 3129);
    EXPECT_FALSE(S.GetProxyAuth());
    EXPECT_EQ(S.GetProxyUserName(), "me");
    EXPECT_EQ(S.GetProxyPassword(), "mypw");
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(PersonalSettings, TheAdministratorCanDisableGoingOnline)
{
    Store([](TRegistry& R) { R.WriteBool("Onlinestatus", true); });
    Store([](TRegistry& R) { R.WriteBool("AdminOnlineDisabled", true); }, rkLocalMachine);
    TSettings S;
    S.Load();
    EXPECT_TRUE(S.Onlinestatus);
    EXPECT_TRUE(S.AdminOnlineDisabled);
    // The user's wish is loaded and kept as it is; the administrator's ban is applied only when
    // GetOnline is asked, so it takes effect without altering the user's setting.
    EXPECT_FALSE(S.GetOnline());
    EXPECT_FALSE(S.AdminProxyPresent); // no "UseProxy" in the machine-wide key
}

TEST_F(PersonalSettings, TheMachineWideKeyIsWrittenOnlyByAnAdministrator)
{
    {
        TSettings S;
        // AdminMayWrite is false by default, so this change stays in memory: Save does not even
        // create the machine-wide file.
        S.AdminUseProxy = true;
        S.Save();
    }
    EXPECT_FALSE(std::filesystem::exists(MachineFile()));
    {
        TSettings S;
        S.AdminMayWrite = true;
        S.AdminUseProxy = true;
        S.AdminProxyServer = "corp.example";
        S.AdminProxyPort = 81;
        S.AdminProxyAuth = true;
        S.AdminProxyUserName = "svc";
        S.AdminProxyPassword = "svcpw";
        S.AdminOnlineDisabled = true;
        S.Save();
    }
    TSettings S;
    S.Load();
    EXPECT_TRUE(S.AdminProxyPresent);
    EXPECT_TRUE(S.AdminUseProxy);
    EXPECT_EQ(S.AdminProxyServer, "corp.example");
    EXPECT_EQ(S.AdminProxyPort, 81);
    EXPECT_TRUE(S.AdminProxyAuth);
    EXPECT_EQ(S.AdminProxyUserName, "svc");
    EXPECT_EQ(S.AdminProxyPassword, "svcpw");
    EXPECT_TRUE(S.AdminOnlineDisabled);
    // Reads the raw value, because the loaded field is already deciphered and would look the same
    // if the password had been stored as plain text.
    auto R = Stored("\\Software\\QuarVix\\", rkLocalMachine);
    EXPECT_NE(R->ReadString("ProxyPassword"), "svcpw"); // enciphered
}

TEST_F(PersonalSettings, ClearedTextsStayClearedAtTheNextStart)
{
    {
        TSettings S;
        S.ProxyPassword = "secret";
        S.ProxyServer = "proxy.example";
        S.IphoneName = "phone";
        S.Paths->SetPath("default_openpart", "/parts");
        S.Paths->SetLastPath("default_openpart", "/parts/last");
        S.Save();
    }
    {
        TSettings S;
        S.Load();
        // Makes sure the first save really stored something; otherwise the checks for empty texts
        // at the end would pass without proving anything.
        ASSERT_EQ(S.ProxyPassword, "secret");
        ASSERT_EQ(S.Paths->GetPath("default_openpart"), "/parts");
        // An empty text has to overwrite the stored one. If Save left out empty values, the old
        // "secret" would still be in the file and return at the next start.
        S.ProxyPassword.clear();
        S.ProxyServer.clear();
        S.IphoneName.clear();
        S.Paths->SetPath("default_openpart", "");
        S.Paths->SetLastPath("default_openpart", "");
        S.Save();
    }
    TSettings S;
    S.Load();
    EXPECT_EQ(S.ProxyPassword, "");
    EXPECT_EQ(S.ProxyServer, "");
    EXPECT_EQ(S.IphoneName, "");
    EXPECT_EQ(S.Paths->GetPath("default_openpart"), "");
    EXPECT_EQ(S.Paths->GetLastPath("default_openpart"), "");
}

TEST_F(PersonalSettings, FoldersAndColoursGoThroughTheirKeys)
{
    {
        TSettings S;
        S.Paths->SetPath("slicecommander_openslice", "/slices");
        S.Paths->SetLastPath("default_openpart", "/last parts");
        // Spelled with a capital on purpose: colour names are matched without regard to case, and
        // the value is still stored as "background".
        S.Colors->SetColor("Background", ColorRGB(10, 20, 30));
        S.Save();
    }
    {
        auto Colors = Stored("\\Software\\QuarVix\\Colors\\");
        EXPECT_EQ(Colors->ReadInteger("background"), static_cast<int32_t>(ColorRGB(10, 20, 30)));
        EXPECT_EQ(Colors->ReadInteger("slice_defaultcolor2"), static_cast<int32_t>(ColorRGB(191, 64, 0)));
        std::vector<std::string> Names;
        Colors->GetValueNames(Names);
        // Colours that were not changed are written too, so the key holds the whole table and not
        // just the differences.
        EXPECT_EQ(Names.size(), 117u);
        auto Paths = Stored("\\Software\\QuarVix\\Paths\\");
        EXPECT_EQ(Paths->ReadString("slicecommander_openslice"), "/slices");
        // The last used folder shares the key with the fixed one and is told apart by the suffix
        // "_last".
        EXPECT_EQ(Paths->ReadString("default_openpart_last"), "/last parts");
        EXPECT_EQ(Paths->ReadString("default_openpart"), "");
    }
    // Values stored by hand: a colour as text is skipped, unknown colours are
    // ignored, every folder value becomes an entry.
    Store(
        [](TRegistry& R) {
            R.WriteString("platform", "255");
            R.WriteInteger("NotAColour", 5);
            R.WriteInteger("COLLISIONS", 0x123456);
        },
        rkCurrentUser, "\\Software\\QuarVix\\Colors");
    Store([](TRegistry& R) { R.WriteString("my_folder", "/mine"); }, rkCurrentUser, "\\Software\\QuarVix\\Paths");
    TSettings S;
    S.Load();
    EXPECT_EQ(S.Colors->GetColor("background"), ColorRGB(10, 20, 30));
    // The text "255" was skipped, so the constructor's colour remains, because a new object has
    // not seen any other.
    EXPECT_EQ(S.Colors->GetColor("platform"), ColorRGB(204, 204, 0));
    EXPECT_EQ(S.Colors->GetColor("collisions"), 0x123456u);
    EXPECT_EQ(S.Colors->Count(), 117);
    EXPECT_EQ(S.Paths->GetPath("slicecommander_openslice"), "/slices");
    EXPECT_EQ(S.Paths->GetLastPath("default_openpart"), "/last parts");
    EXPECT_EQ(S.Paths->GetPath("my_folder"), "/mine");
    // The two built-in folders and my_folder make three. The stored "_last" value belongs to
    // default_openpart and does not count as a folder of its own.
    EXPECT_EQ(S.Paths->Count(), 3);
}

TEST_F(PersonalSettings, ADamagedFileGivesTheDefaultsAndSaysSo)
{
    // The garbage case gives its length explicitly, because it starts with a zero byte at which a
    // plain literal would end, leaving an empty string.
    const std::pair<std::string, std::string> Cases[] = {
        {"truncated", "<quarvixregistry>\n\t<key>\n\t\t<name>Software</name>\n\t\t<key>\n\t\t\t<name>QuarVix"},
        {"garbage", std::string("\0\x01\x02garbage\xff", 12)},
        {"wrong root", "<settings><Language>1</Language></settings>"},
    };
    for (const auto& [What, Bytes] : Cases) {
        SCOPED_TRACE(What);
        WriteFile(UserFile(), Bytes);
        Warnings.clear();
        TSettings S;
        // Set to something other than the default, so that 940 afterwards shows that Load put the
        // default back rather than leaving the field alone.
        S.MainFormWidth = 1;
        EXPECT_NO_THROW(S.LoadLanguage());
        EXPECT_NO_THROW(S.Load());
        EXPECT_EQ(S.MainFormWidth, 940);
        EXPECT_EQ(S.GetLanguageName(), "english");
        EXPECT_FLOAT_EQ(S.DefaultPlatformSizeY, 420.0f);
        // LoadLanguage and Load both meet the damaged file, yet the user is to be told once only.
        // The ASSERT also guards the indexing that follows.
        ASSERT_EQ(Warnings.size(), 1u);
        EXPECT_NE(Warnings[0].find("settings file \"" + UserFile() + "\" is damaged"), std::string::npos);
        EXPECT_EQ(Categories.back(), 4096);
    }
}

TEST_F(PersonalSettings, AValueOfTheWrongTypeKeepsItsDefaultAndTheOthersAreRead)
{
    // Two values of the wrong type stand beside two good ones: each bad value costs one warning
    // and its own default, while 300 is still read as 0.03 and the width as 1000.
    Store([](TRegistry& R) {
        R.WriteString("Show Platform", "yes"); // a Boolean as text
        R.WriteInteger("IphoneName", 3);       // a text as a number
        R.WriteInteger("LayerThickness", 300);
        R.WriteInteger("MainForm Width", 1000);
    });
    TSettings S;
    S.Load();
    EXPECT_FALSE(S.ShowPlatform);
    EXPECT_EQ(S.IphoneName, "");
    EXPECT_FLOAT_EQ(S.LayerThickness, 0.03f);
    EXPECT_EQ(S.MainFormWidth, 1000);
    ASSERT_EQ(Warnings.size(), 2u);
    EXPECT_EQ(Warnings[0], "user setting \"Show Platform\" of \"" + UserFile() +
                               "\" could not be read (Invalid registry data type: \"Show Platform\"); its default "
                               "is used");
    EXPECT_NE(Warnings[1].find("\"IphoneName\""), std::string::npos);
}

TEST_F(PersonalSettings, CustomColoursAreBoundByWhatTheKeyHolds)
{
    Store([](TRegistry& R) {
        // The largest 32-bit integer as a count, with just three values in the key. Load must
        // limit itself by what the key holds instead of trusting this number, or it would run for
        // ages and exhaust memory.
        R.WriteInteger("CustomColorCount", 2147483647);
        R.WriteString("CustomColor0", "AAAAAA");
        R.WriteString("CustomColor1", "BBBBBB");
    });
    TSettings S;
    S.Load(); // must not try two thousand million names
    ASSERT_LE(S.CustomColors.size(), 4u);
    EXPECT_EQ(S.CustomColors[0], "AAAAAA");
    EXPECT_EQ(S.CustomColors[1], "BBBBBB");
    // Places within the limit that have no stored value are filled with "0", not with an empty
    // text.
    for (size_t i = 2; i < S.CustomColors.size(); ++i)
        EXPECT_EQ(S.CustomColors[i], "0");
    // Both colours are still stored and S still holds the earlier list, so a negative count must
    // empty the list rather than leave it standing.
    Store([](TRegistry& R) { R.WriteInteger("CustomColorCount", -3); });
    S.Load();
    EXPECT_TRUE(S.CustomColors.empty());
}

TEST_F(PersonalSettings, RemoveDegenerateFacesToleranceThatIsNoNumberReadsAsItsDefault)
{
    Store([](TRegistry& R) { R.WriteString("RemoveDegenerateFacesTolerance", "small"); });
    TSettings S;
    // Neither this earlier value nor 0, which a failed conversion might give, may remain after
    // loading.
    S.RemoveDegenerateFacesTolerance = 5.0f;
    S.Load();
    EXPECT_FLOAT_EQ(S.RemoveDegenerateFacesTolerance, 0.001f);
}

TEST(ProxyPasswordCipher, KnownStoredForms)
{
    // AES-128-ECB under MD5 of the pass phrase, PKCS #7, Base64; the expected
    // texts come from the openssl command line tool.
    EXPECT_EQ(EncryptProxyPassword("secret", DefaultProxyPassPhrase), "9IDY97P0xw0M1OxxTjJvbg==");
    // The text fills two blocks exactly, so the padding adds a third: 48 bytes, which make 64
    // Base64 characters with no equals sign at the end. "secret" fits one block, 16 bytes in 24
    // characters.
    EXPECT_EQ(EncryptProxyPassword("a proxy password of 32 bytes....", DefaultProxyPassPhrase),
              "2i7IqI+X1r7pkX1ebcyg0yrjbTxfII2awKvw+TCIiKm9Xm+II9oU+F7k4eIG0D4j");
    EXPECT_EQ(EncryptProxyPassword("secret", "other phrase"), "/puAbUcEbdw5aA7HoZyjvT==");
    // An empty password stays empty instead of becoming a block of padding, so no password and an
    // enciphered one remain distinct in the file.
    EXPECT_EQ(EncryptProxyPassword("", DefaultProxyPassPhrase), "");
}

TEST(ProxyPasswordCipher, DecipheringChecksItsInput)
{
    std::string P;
    EXPECT_TRUE(DecryptProxyPassword("9IDY97P0xw0M1OxxTjJvbg==", DefaultProxyPassPhrase, P));
    EXPECT_EQ(P, "secret");
    EXPECT_TRUE(DecryptProxyPassword("", DefaultProxyPassPhrase, P));
    EXPECT_EQ(P, "");
    // Each entry fails at a different check. The third, for example, is valid Base64 of 20
    // characters, but these make 15 bytes and a block needs 16.
    const std::string Bad[] = {
        "not base64!",
        "9IOW13S8wk4O6QolHjRhsg=",        // cut
        "9IOW13S8wk4O6QolHjRh",           // not whole blocks
        "9IDY97P0xw0M1OxxTjJvbg==AAAA",   // data after padding
        "AAAAAAAAAAAAAAAAAAAAAA==",       // a block that does not end in padding
        std::string(8000, 'A'),           // far too long
    };
    for (const std::string& B : Bad) {
        // Only the first 40 characters are printed, to keep the 8000 character case from flooding
        // the output.
        EXPECT_FALSE(DecryptProxyPassword(B, DefaultProxyPassPhrase, P)) << B.substr(0, 40);
        EXPECT_EQ(P, "");
    }
    // The lengths lie around the block size: 15 bytes take a single byte of padding, 16 bytes take
    // a whole extra block. The last has a zero byte and bytes that are not valid UTF-8, so its
    // length of 10 is given explicitly.
    for (const std::string& Plain : {std::string("x"), std::string(15, 'y'), std::string(16, 'z'),
                                     std::string("\0\xff\x80 binary", 10)}) {
        EXPECT_TRUE(DecryptProxyPassword(EncryptProxyPassword(Plain, "k"), "k", P));
        EXPECT_EQ(P, Plain);
    }
}

TEST_F(PersonalSettings, ThePassPhraseIsASetting)
{
    {
        TSettings S;
        S.ProxyPassPhrase = "a phrase of our own";
        S.ProxyPassword = "pw";
        S.Save();
    }
    {
        auto R = Stored();
        EXPECT_EQ(R->ReadString("ProxyPassPhrase"), "a phrase of our own");
        // Save must encipher under the phrase set in the object. Load in turn needs the stored
        // phrase before it can decipher the password.
        EXPECT_EQ(R->ReadString("ProxyPassword"), EncryptProxyPassword("pw", "a phrase of our own"));
    }
    TSettings S;
    S.Load();
    EXPECT_EQ(S.ProxyPassword, "pw");
    // A password that does not decipher reads as empty and is reported.
    Store([](TRegistry& R) { R.WriteString("ProxyPassword", EncryptProxyPassword("pw", "another phrase")); });
    Warnings.clear();
    // S still holds "pw" from the load before, so the failed deciphering has to clear the field
    // and not just leave it untouched.
    S.Load();
    EXPECT_EQ(S.ProxyPassword, "");
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_NE(Warnings[0].find("could not be deciphered"), std::string::npos);
}

TEST(PersonalSettingsGlobal, OneInstanceForTheWholeRun)
{
    TSettings* G = GlobalSettings();
    ASSERT_NE(G, nullptr);
    // Callers may keep the pointer or ask again; both must reach the same object, or a change made
    // through one would be missed by the other.
    EXPECT_EQ(GlobalSettings(), G);
    EXPECT_EQ(G->Colors->Count(), 117);
}
