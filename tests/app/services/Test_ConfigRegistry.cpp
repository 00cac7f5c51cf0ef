// The settings store's registry loader over the user's settings file.

#include <gtest/gtest.h>

#include "SettingsTestHome.h"
#include "app/services/Unit_Config.h"
#include "app/services/Unit_Config_Registry.h"

namespace {

class ConfigRegistry : public TSettingsHomeTest {
protected:
    // A store with the loader installed and two groups registered.
    std::unique_ptr<TConfigHandler> NewStore()
    {
        // Each call stands for a new program start: the values are the defaults until the test
        // calls LoadAll, and only the settings file carries anything from one store to the next.
        auto C = std::make_unique<TConfigHandler>();
        C->RegisterSettingDefault("default", "usecrashlogger", "0");
        C->RegisterSettingDefault("default", "lastfolder", "");
        C->RegisterSettingDefault("meshexport", "amf_savecompressed", "1");
        C->RegisterSettingDefault("meshexport", "name", "part");
        C->SetLoader(std::make_unique<TConfigLoader_Registry>());
        return C;
    }
};

} // namespace

TEST(ConfigRegistryEscape, BytesFromTheOpeningBraceUpAreEscaped)
{
    // Each byte from 0x7B, the opening brace, upwards becomes a brace pair around two capital hex
    // digits, so "|" (0x7C) is stored as {7C}. The rule works on bytes, not characters: the two
    // UTF-8 bytes of one letter give two escapes. As the brace itself is escaped, a brace in
    // stored text can only come from an escape.
    const std::pair<std::string, std::string> Cases[] = {
        {"a|b", "a{7C}b"},
        {"\xC3\xA4", "{C3}{A4}"},
        {"{x}", "{7B}x{7D}"},
        {"~\x7F", "{7E}{7F}"},
        {"plain text 0.001 [z]`", "plain text 0.001 [z]`"},
        {"", ""},
    };
    for (const auto& [Plain, Stored] : Cases) {
        EXPECT_EQ(ConfigRegistryEscape(Plain), Stored);
        EXPECT_EQ(ConfigRegistryUnescape(Stored), Plain);
    }
}

TEST(ConfigRegistryEscape, UnescapeReadsOnlyWholeEscapes)
{
    // An escape is exactly four characters: brace, two characters, brace. With that shape but no
    // valid hex digits it becomes "?"; without that shape the text stays as it is. In "{{41}}" the
    // first brace starts no whole escape and is kept, then {41} gives A, and the last brace is
    // kept too, which makes "{A}".
    const std::pair<std::string, std::string> Cases[] = {
        {"{41}", "A"}, {"{zz}", "?"},  {"{4z}", "?"},      {"{4", "{4"},           {"{41", "{41"},
        {"{", "{"},    {"x{41}y{", "xAy{"}, {"{7c}", "|"}, {"{{41}}", "{A}"}, {"a{}b", "a{}b"},
    };
    for (const auto& [Stored, Plain] : Cases)
        EXPECT_EQ(ConfigRegistryUnescape(Stored), Plain) << Stored;
    std::string AllBytes;
    for (int c = 0; c < 256; ++c)
        AllBytes += static_cast<char>(c);
    // Takes the zero byte along, so the round trip covers the full byte range.
    EXPECT_EQ(ConfigRegistryUnescape(ConfigRegistryEscape(AllBytes)), AllBytes);
}

TEST_F(ConfigRegistry, GroupsRoundTripThroughTheFile)
{
    {
        // This store ends with the block, so the values checked later can only come from the file.
        auto C = NewStore();
        C->SetBoolSetting("default", "usecrashlogger", true, true);
        C->SetStringSetting("default", "lastfolder", "/home/u/M\xC3\xBCller|parts", true);
        C->SetStringSetting("meshexport", "name", "{braces} and 100%", true);
        C->SaveAll();
    }
    // Every group is the key of its name below the base path, every setting
    // a text value.
    TRegistry R;
    ASSERT_TRUE(R.OpenKeyReadOnly("\\Software\\QuarVix\\default"));
    EXPECT_EQ(R.ReadString("usecrashlogger"), "1");
    // Read straight through the registry, without the loader, so the text appears in its escaped
    // form.
    EXPECT_EQ(R.ReadString("lastfolder"), "/home/u/M{C3}{BC}ller{7C}parts");
    ASSERT_TRUE(R.OpenKeyReadOnly("\\Software\\QuarVix\\meshexport"));
    EXPECT_EQ(R.ReadString("amf_savecompressed"), "1");
    R.CloseKey();

    auto C = NewStore();
    C->LoadAll();
    EXPECT_TRUE(C->GetBoolSetting("default", "usecrashlogger"));
    EXPECT_EQ(C->GetStringSetting("default", "lastfolder"), "/home/u/M\xC3\xBCller|parts");
    EXPECT_EQ(C->GetStringSetting("meshexport", "name"), "{braces} and 100%");
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(ConfigRegistry, AClearedValueStaysClearedAtTheNextStart)
{
    {
        auto C = NewStore();
        C->SetStringSetting("default", "lastfolder", "/some/folder", true);
        C->SaveAll();
    }
    {
        auto C = NewStore();
        C->LoadAll();
        ASSERT_EQ(C->GetStringSetting("default", "lastfolder"), "/some/folder");
        // Were empty values skipped on saving, the file would keep "/some/folder" and the third
        // store would bring it back.
        C->SetStringSetting("default", "lastfolder", "", true);
        C->SaveAll();
    }
    auto C = NewStore();
    C->LoadAll();
    EXPECT_EQ(C->GetStringSetting("default", "lastfolder"), "");
}

TEST_F(ConfigRegistry, MissingKeysAndValuesChangeNothing)
{
    {
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix\\meshexport", true));
        // The file gets one value of one key, so the load below meets a missing key, a missing
        // value and a present one.
        R.WriteString("name", "stored");
        R.CloseKey();
    }
    auto C = NewStore();
    // Both values differ from their defaults, so a load that reset missing settings to the default
    // would be noticed.
    C->SetStringSetting("default", "lastfolder", "set since start", true);
    C->SetStringSetting("meshexport", "amf_savecompressed", "0", true);
    C->LoadAll();
    EXPECT_EQ(C->GetStringSetting("default", "lastfolder"), "set since start"); // no key "default"
    EXPECT_EQ(C->GetStringSetting("meshexport", "amf_savecompressed"), "0");    // no value of its name
    EXPECT_EQ(C->GetStringSetting("meshexport", "name"), "stored");
    TRegistry R;
    EXPECT_FALSE(R.KeyExists("\\Software\\QuarVix\\default")); // loading creates nothing
}

TEST_F(ConfigRegistry, SavingOneGroupCreatesOnlyItsKey)
{
    // The home folder is new for each test, so a key found below can only come from this one save.
    auto C = NewStore();
    C->SaveSettingGroup("meshexport");
    TRegistry R;
    EXPECT_TRUE(R.KeyExists("\\Software\\QuarVix\\meshexport"));
    EXPECT_FALSE(R.KeyExists("\\Software\\QuarVix\\default"));
}

TEST_F(ConfigRegistry, ADamagedFileGivesTheDefaultsAndIsReported)
{
    // Three kinds of damage: XML that breaks off inside a tag, bytes that are no XML, and
    // well-formed XML with a foreign root element.
    const std::pair<std::string, std::string> Cases[] = {
        {"truncated", "<quarvixregistry>\n\t<key>\n\t\t<name>Software</name>\n\t\t<ke"},
        {"garbage", "\x1f\x8b\x08\x00 binary garbage \xff\xfe"},
        {"wrong root", "<html><body>not settings</body></html>"},
    };
    for (const auto& [What, Bytes] : Cases) {
        SCOPED_TRACE(What);
        WriteFile(UserFile(), Bytes);
        // Only Warnings is emptied per round. Categories keeps growing, which is why its last
        // entry is checked below.
        Warnings.clear();
        auto C = NewStore();
        EXPECT_NO_THROW(C->LoadAll());
        EXPECT_FALSE(C->GetBoolSetting("default", "usecrashlogger"));
        EXPECT_EQ(C->GetStringSetting("meshexport", "name"), "part");
        ASSERT_EQ(Warnings.size(), 1u); // once, not once per group
        EXPECT_NE(Warnings[0].find("is damaged"), std::string::npos) << Warnings[0];
        EXPECT_EQ(Categories.back(), 4096);
        // Saving replaces the damaged file.
        C->SetStringSetting("meshexport", "name", "new", true);
        C->SaveAll();
        auto D = NewStore();
        D->LoadAll();
        EXPECT_EQ(D->GetStringSetting("meshexport", "name"), "new");
        // Still the one warning from the first load: neither the save over the damaged file nor
        // the load after it may add another.
        EXPECT_EQ(Warnings.size(), 1u);
    }
}

TEST_F(ConfigRegistry, WhenTheFileCannotBeWrittenEveryGroupIsReported)
{
    // The settings file belongs in a folder of this name. With a plain file in its place, the
    // folder cannot be made and each save fails.
    WriteFile(Home + "/.quarvix", "a file where the folder belongs");
    auto C = NewStore();
    EXPECT_NO_THROW(C->SaveAll());
    ASSERT_EQ(Warnings.size(), 2u);
    // A result of 0 means the message starts with this text. The rest is left open because the
    // path lies in a temporary folder whose name changes with each run.
    EXPECT_EQ(Warnings[0].find("settings group \"default\" could not be saved: settings file \""), 0u) << Warnings[0];
    EXPECT_EQ(Warnings[1].find("settings group \"meshexport\" could not be saved: "), 0u) << Warnings[1];
    EXPECT_EQ(Categories, (std::vector<int32_t>{4096, 4096}));
}

TEST_F(ConfigRegistry, AValueOfAnotherTypeIsReportedAndTheRestIsRead)
{
    {
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix\\default", true));
        // The loader expects text, so this value has the wrong type although its name is right.
        R.WriteInteger("usecrashlogger", 1); // written by hand as a number
        R.WriteString("lastfolder", "/kept");
        R.CloseKey();
    }
    auto C = NewStore();
    C->LoadAll();
    // The default "0" stays. Had the number been converted, the stored 1 would read as true.
    EXPECT_FALSE(C->GetBoolSetting("default", "usecrashlogger"));
    EXPECT_EQ(C->GetStringSetting("default", "lastfolder"), "/kept");
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0], "setting \"usecrashlogger\" of group \"default\" could not be read: Invalid registry data "
                           "type: \"usecrashlogger\"");
}
