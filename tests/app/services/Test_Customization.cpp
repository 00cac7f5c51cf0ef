// The customisation: values, images, resources and replacement texts out of
// a signed "custom.dat", and the program's own defaults whenever the file is
// missing, damaged or signed with another key.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "CryptTestKeys.h"
#include "app/services/Unit_Config.h"
#include "app/services/Unit_Customization.h"
#include "app/services/Unit_StringResources.h"

namespace {

// A small opaque PNG of one colour, made with the picture unit.
std::string PNGBytes(uint16_t R, uint16_t G, uint16_t B)
{
    TPNGWrapper W;
    W.GetImage().SetSize(2, 1, 8, false);
    // Channels run from 0 to 65535. A picture made with R at 65535 reads back as 65535 in the
    // images test.
    W.GetImage().SetPixel(0, 0, {R, G, B, 65535});
    W.GetImage().SetPixel(1, 0, {R, G, B, 65535});
    TMemoryStream S;
    W.SaveToStream(S);
    return S.DataString();
}

// Several elements are there to be refused: showlogo is 2 where only 1 counts, the second image
// has an upper-case PNG tag, and "missing" and "nothere" name files that Container doesn't add.
const char* const StandardXML = "<custom>\n"
                                "  <id>4711</id>\n"
                                "  <customer>ACME Printing</customer>\n"
                                "  <showsplash>1</showsplash>\n"
                                "  <splashx>120</splashx>\n"
                                "  <splashy>-30</splashy>\n"
                                "  <showcustommenu>1</showcustommenu>\n"
                                "  <showlogo>2</showlogo>\n"
                                "  <images>\n"
                                "    <png>Logo</png>\n"
                                "    <PNG>SPLASHSCREEN</PNG>\n"
                                "    <png>missing</png>\n"
                                "  </images>\n"
                                "  <resources>\n"
                                "    <txt>info_english</txt>\n"
                                "    <txt>nothere</txt>\n"
                                "  </resources>\n"
                                "</custom>\n";

// Starts with a UTF-8 byte order mark and mixes CR LF, LF and a lone CR as line ends. The comment
// line, the line starting with an equals sign and the one without any must give neither a text nor
// a warning. The character after \xBF must not be a hex digit, or it would become part of the
// escape.
const char* const StandardEnglishTexts = "\xEF\xBB\xBF# customer texts\r\n"
                                         "  general_ok   =   Fine  \r\n"
                                         "GENERAL_TRAFFIC_BYTES = %d octets\r\n"
                                         "GENERAL_TRAFFIC_KBYTES = %s kB\r\n"
                                         "=starts with equals\r\n"
                                         "no equals sign\n"
                                         "CUSTOMER_ONLY = plain\r"
                                         "CUSTOMER_ARGS = %d things\n";

class CustomizationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Signer = std::make_unique<TRSASigner>(TestKeyA());
        SetKey(Signer->PublicModulusText(), Signer->PublicExponentText());
        // The process id and the test's name make the folder unique, so test programs running side
        // by side don't overwrite each other's files.
        Dir = std::filesystem::temp_directory_path() / ("qvcustom" + std::to_string(::getpid()) + "_" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Dir);
        // Only the path is set here. The file doesn't exist until WriteFile runs, which the test
        // without a file depends on.
        File = (Dir / "custom.dat").string();
        // Collects warnings for the test to inspect. The handler is shared by the whole program,
        // so the one it replaces is kept for TearDown.
        Previous = SetCustomizationWarningHandler(
            [this](const std::string& Text, int32_t Category) { Warnings.push_back({Text, Category}); });
    }
    void TearDown() override
    {
        // The installed handler holds a pointer to this fixture and must be gone before the
        // fixture is destroyed.
        SetCustomizationWarningHandler(Previous);
        SetKey(CryptedResourceDefaultModulus, CryptedResourceDefaultExponent);
        // One test loads into the global customization. Resetting it keeps that customer's values
        // out of the tests that follow.
        GlobalCustomization()->Reset();
        std::filesystem::remove_all(Dir);
    }
    static void SetKey(const std::string& Modulus, const std::string& Exponent)
    {
        GlobalConfigHandler()->SetStringSetting(CryptedResourceSettingGroup, CryptedResourceSettingModulus, Modulus,
                                                true);
        GlobalConfigHandler()->SetStringSetting(CryptedResourceSettingGroup, CryptedResourceSettingExponent,
                                                Exponent, true);
    }

    // Wraps the bytes in a rewound stream. The bytes may contain zeros, as the PNG data does,
    // because std::string carries its own length.
    static void Add(TCryptedResource& R, const std::string& Type, const std::string& Name, const std::string& Bytes)
    {
        TMemoryStream S;
        S.WriteString(Bytes);
        S.SetPosition(0);
        R.AddFile(Type, Name, S);
    }

    // A container with the XML and the given extra files, signed with Key
    // (none: unsigned).
    std::vector<uint8_t> Container(const std::string& XML, const std::map<std::string, std::string>& Texts = {},
                                   const TRSASigner* Key = nullptr, bool UseDefaultKey = true)
    {
        // While UseDefaultKey is true, Signer signs and Key is ignored. An unsigned container
        // therefore needs both a null Key and false, and another key needs false as well.
        TCryptedResource R;
        // An empty XML leaves the CUSTOM file out altogether, which is a different case from a
        // file with bad content.
        if (!XML.empty())
            Add(R, "XML", "CUSTOM", XML);
        // The pictures and the info text are in every container, so what gets loaded depends on
        // the XML alone.
        Add(R, "PNG", "LOGO", PNGBytes(65535, 0, 0));
        Add(R, "PNG", "SPLASHSCREEN", PNGBytes(0, 65535, 0));
        Add(R, "TXT", "INFO_ENGLISH", "Info for ACME");
        for (const auto& [Name, Content] : Texts)
            Add(R, "TXT", Name, Content);
        TMemoryStream S;
        R.DataFile->SaveToStream(S, R.Files.get(), "", "", UseDefaultKey ? Signer.get() : Key, {});
        return S.Data();
    }

    void WriteFile(const std::vector<uint8_t>& Bytes)
    {
        // Truncating matters because tests write several containers to one path, and a shorter one
        // must not keep the tail of a longer one. The temporary stream is destroyed at the end of
        // the statement, which closes the file before anyone loads it.
        std::ofstream(File, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }

    // Checks what a reset or a failed load must restore. The splash position and the resources are
    // left out on purpose, as Reset keeps them.
    static void ExpectDefaults(const TCustomization& C)
    {
        EXPECT_EQ(C.CustomerId, 0);
        EXPECT_EQ(C.CustomerName, "quarvix");
        EXPECT_EQ(C.CustomizationType, ctNone);
        EXPECT_FALSE(C.ShowSplash);
        EXPECT_FALSE(C.ShowCustomMenu);
        EXPECT_FALSE(C.ShowLogo);
        EXPECT_EQ(C.Images->Count(), 0);
        EXPECT_EQ(C.GetContainer(), nullptr);
    }

    // Gathers what LoadTexts reports into a map, so the order of the lines doesn't matter, and if
    // an id is reported twice the later text stays. Current is passed through as the lookup for
    // the texts to check against.
    std::map<std::string, std::string> Texts(TCustomization& C, const std::string& Name,
                                             const TGetTextCallBack& Current = {})
    {
        std::map<std::string, std::string> Got;
        C.LoadTexts(Name, [&](const std::string& Id, const std::string& T) { Got[Id] = T; }, Current);
        return Got;
    }

    std::unique_ptr<TRSASigner> Signer;
    std::filesystem::path Dir;
    std::string File;
    // Text and category of each warning raised during the test, in the order they came.
    std::vector<std::pair<std::string, int32_t>> Warnings;
    TCustomizationWarningEvent Previous;
};

} // namespace

TEST_F(CustomizationTest, NoFileGivesTheDefaults)
{
    TCustomization C;
    ExpectDefaults(C);
    // A missing file is no error: nothing is thrown and the object stays as constructed.
    C.LoadFromFile(File);
    ExpectDefaults(C);
    // Checked separately, since ExpectDefaults doesn't cover the splash position.
    EXPECT_EQ(C.SplashX, 0);
    C.LoadFromAppResource(); // no container is built into the program
    ExpectDefaults(C);
    // With no container loaded, LoadTexts simply reports nothing.
    EXPECT_TRUE(Texts(C, "CUSTOM_ENGLISH").empty());
}

TEST_F(CustomizationTest, ValuesImagesAndResourcesComeFromTheContainer)
{
    WriteFile(Container(StandardXML));
    TCustomization C;
    C.LoadFromFile(File);
    EXPECT_EQ(C.CustomizationType, ctFile);
    EXPECT_EQ(C.CustomerId, 4711);
    EXPECT_EQ(C.CustomerName, "ACME Printing");
    EXPECT_TRUE(C.ShowSplash);
    EXPECT_EQ(C.SplashX, 120);
    EXPECT_EQ(C.SplashY, -30);
    EXPECT_TRUE(C.ShowCustomMenu);
    EXPECT_FALSE(C.ShowLogo); // only 1 switches it on

    // "png" children only; names found in any case.
    EXPECT_EQ(C.Images->Count(), 1);
    for (const char* Name : {"Logo", "LOGO", "logo"}) {
        TPNGWrapper* W = C.Images->GetImage(Name);
        ASSERT_NE(W, nullptr) << Name;
        EXPECT_EQ(W->GetImage().GetPixel(0, 0).R, 65535);
    }
    EXPECT_EQ(C.Images->GetImage("SPLASHSCREEN"), nullptr);

    // Named "info_english" in the XML but found under the upper-case name. "nothere" has no file
    // and stays out of the list.
    TMemoryStream* Info = C.Resources->Get("TXT", "INFO_ENGLISH");
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->DataString(), "Info for ACME");
    // The stream is handed over rewound, ready to be read.
    EXPECT_EQ(Info->GetPosition(), 0);
    void* P = nullptr;
    // The map uses the same normalized "NAME.TYPE" form of key as the container.
    EXPECT_TRUE(C.Resources->Map.TryGetValue("INFO_ENGLISH.TXT", P));
    // Comparing pointers shows that Get returns the list's own stream and not a copy, so a caller
    // who moves its position moves it for the next caller too.
    EXPECT_EQ(C.Resources->Get(" txt", "info_english "), Info);
    EXPECT_EQ(C.Resources->Get("TXT", "NOTHERE"), nullptr);

    // A reset keeps the resources and the splash position, not the images.
    C.Reset();
    ExpectDefaults(C);
    EXPECT_EQ(C.SplashX, 120);
    EXPECT_NE(C.Resources->Get("TXT", "INFO_ENGLISH"), nullptr);
}

TEST_F(CustomizationTest, MissingElementsKeepTheirDefaults)
{
    // The name of the root element isn't checked; only the children count.
    WriteFile(Container("<anything><customer>Solo</customer></anything>"));
    TCustomization C;
    C.LoadFromFile(File);
    EXPECT_EQ(C.CustomizationType, ctFile);
    EXPECT_EQ(C.CustomerName, "Solo");
    EXPECT_EQ(C.CustomerId, 0);
    EXPECT_FALSE(C.ShowSplash);

    // A container without the XML file changes nothing but the type.
    WriteFile(Container(""));
    // A new object, so that "Solo" from the first load can't carry over and hide a missing
    // default.
    TCustomization D;
    D.LoadFromFile(File);
    EXPECT_EQ(D.CustomizationType, ctFile);
    EXPECT_EQ(D.CustomerName, "quarvix");
}

TEST_F(CustomizationTest, AnyDamageGivesTheDefaults)
{
    const std::vector<uint8_t> Good = Container(StandardXML);
    TRSASigner Other(TestKeyB());
    std::vector<uint8_t> SigByte = Good;
    // Byte 68 of the header gives the signature's offset and byte 40 the file table's, as
    // little-endian numbers. The three damaged copies thus hit the signature, the payload and the
    // table separately.
    uint32_t SigOffset = ReadLE<uint32_t>(Good, 68);
    SigByte[SigOffset + 10] = SigByte[SigOffset + 10] == '0' ? '1' : '0';
    std::vector<uint8_t> PayloadByte = Good;
    PayloadByte[150] ^= 0x01;
    std::vector<uint8_t> TableByte = Good;
    TableByte[ReadLE<uint32_t>(Good, 40) + 20] ^= 0x01;

    // What goes into the failure message through SCOPED_TRACE, as the expectations inside
    // ExpectDefaults would otherwise not tell which case failed.
    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
    } Cases[] = {
        {"one signature byte changed", SigByte},
        {"one payload byte changed", PayloadByte},
        {"one file table byte changed", TableByte},
        {"unsigned", Container(StandardXML, {}, nullptr, false)},
        {"signed with another key", Container(StandardXML, {}, &Other, false)},
        {"cut short", std::vector<uint8_t>(Good.begin(), Good.end() - 300)},
        {"not a container", std::vector<uint8_t>(500, 'x')},
        {"empty", {}},
        {"showsplash not an integer", Container("<c><id>5</id><showsplash>yes</showsplash></c>")},
        {"bad XML", Container("<c><id>5</id>")},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.What);
        WriteFile(K.Bytes);
        // Each case starts from a new object, so no state passes from one to the next.
        TCustomization C;
        C.LoadFromFile(File);
        // In the last two cases the container is correctly signed and the XML gives id 5 before
        // the error. CustomerId must still be 0: a load that fails midway takes back the values it
        // had already read.
        ExpectDefaults(C);
        EXPECT_TRUE(Texts(C, "CUSTOM_ENGLISH").empty());
    }
    // A good load followed by a bad one drops the earlier customisation.
    WriteFile(Good);
    TCustomization C;
    C.LoadFromFile(File);
    EXPECT_EQ(C.CustomerId, 4711);
    WriteFile(SigByte);
    // Loads into the same object, which still holds id 4711 and an open container. Both must be
    // gone afterwards.
    C.LoadFromFile(File);
    ExpectDefaults(C);
}

TEST_F(CustomizationTest, TextLinesAreTrimmedAndCheckedAgainstTheCurrentTexts)
{
    WriteFile(Container(StandardXML, {{"CUSTOM_ENGLISH", StandardEnglishTexts}}));
    TCustomization C;
    C.LoadFromFile(File);
    std::map<std::string, std::string> Current = {
        {"GENERAL_OK", "OK"}, {"GENERAL_TRAFFIC_BYTES", "%d bytes"}, {"GENERAL_TRAFFIC_KBYTES", "%.1f kB"}};
    // Stands in for the program's current texts. For an unknown id it returns false and leaves T
    // alone, and the customer text is then compared with an empty one. So CUSTOMER_ONLY passes,
    // having no placeholder, while CUSTOMER_ARGS with its %d is refused.
    auto Lookup = [&](const std::string& Id, std::string& T) {
        auto It = Current.find(Id);
        if (It == Current.end())
            return false;
        T = It->second;
        return true;
    };
    // The file name is found in any case, and ids come back in upper case: the line "  general_ok
    // =   Fine  " gives GENERAL_OK with "Fine".
    std::map<std::string, std::string> Got = Texts(C, "custom_english", Lookup);
    std::map<std::string, std::string> Want = {
        {"GENERAL_OK", "Fine"}, {"GENERAL_TRAFFIC_BYTES", "%d octets"}, {"CUSTOMER_ONLY", "plain"}};
    EXPECT_EQ(Got, Want);
    // An assertion, because the lines below index both entries. Exactly two also shows that the
    // lines without a usable id were dropped silently.
    ASSERT_EQ(Warnings.size(), 2u);
    EXPECT_EQ(Warnings[0].first,
              "customer text GENERAL_TRAFFIC_KBYTES ignored: its format placeholders differ from \"%.1f kB\"");
    // The text for kilobytes is refused because %s takes a string where the built-in %.1f takes a
    // floating-point number.
    EXPECT_EQ(Warnings[0].second, CustomizationWarningCategory);
    EXPECT_EQ(Warnings[1].first, "customer text CUSTOMER_ARGS ignored: its format placeholders differ from \"\"");
    // A language the container has no file for gives no texts and no error.
    EXPECT_TRUE(Texts(C, "CUSTOM_GERMAN", Lookup).empty());

    // Without a callback nothing is read.
    C.LoadTexts("CUSTOM_ENGLISH", {}, Lookup);
}

TEST_F(CustomizationTest, TheVerifiedContainerIsKeptInMemory)
{
    WriteFile(Container(StandardXML, {{"CUSTOM_ENGLISH", "GENERAL_OK = Fine"}}));
    TCustomization C;
    C.LoadFromFile(File);
    ASSERT_NE(C.GetContainer(), nullptr);
    // The file is replaced by an unsigned one with other texts, then removed:
    // the texts still come from what was verified.
    WriteFile(Container(StandardXML, {{"CUSTOM_ENGLISH", "GENERAL_OK = Forged"}}, nullptr, false));
    // Indexing the returned map with an id it lacks gives "", so a text that failed to load shows
    // up as a mismatch.
    EXPECT_EQ(Texts(C, "CUSTOM_ENGLISH")["GENERAL_OK"], "Fine");
    std::filesystem::remove(File);
    EXPECT_EQ(Texts(C, "CUSTOM_ENGLISH")["GENERAL_OK"], "Fine");
}

TEST_F(CustomizationTest, CustomerTextsOverrideTheLanguageTexts)
{
    WriteFile(Container(StandardXML, {{"CUSTOM_ENGLISH", StandardEnglishTexts},
                                      {"CUSTOM_GERMAN", "GENERAL_CANCEL = Lieber nicht\r\nGENERAL_OK = Jawohl"}}));
    TStringResourceHandler* H = GlobalStringResourceHandler();
    ASSERT_NE(H, nullptr);
    // The text handler is shared by the whole program, so its language is remembered and put back
    // at the end.
    const std::string OldLanguage = H->Language;

    // Must come before LoadLanguage, which is where the customer's texts are merged in. A
    // container loaded later shows only after the next LoadLanguage call.
    GlobalCustomization()->LoadFromFile(File);
    ASSERT_EQ(GlobalCustomization()->CustomizationType, ctFile);
    H->Language = "english";
    H->LoadLanguage();
    EXPECT_EQ(H->GetText("GENERAL_OK"), "Fine");
    EXPECT_EQ(H->GetText("GENERAL_TRAFFIC_BYTES"), "%d octets");
    EXPECT_EQ(H->GetText("GENERAL_TRAFFIC_KBYTES"), "%.1f kB"); // placeholders differ: built-in stays
    // GENERAL_CANCEL is replaced in the German file only, so English keeps the built-in text.
    EXPECT_EQ(H->GetText("GENERAL_CANCEL"), "Cancel");
    EXPECT_EQ(H->GetText("CUSTOMER_ONLY"), "plain");
    // An id without any text comes back as "%%%%" and the id. The customer's line for it was
    // refused, so nothing was added.
    EXPECT_EQ(H->GetText("CUSTOMER_ARGS"), "%%%%CUSTOMER_ARGS");
    // The replacement reaches code that formats with the text: "%d octets" with 10 gives "10
    // octets".
    EXPECT_EQ(FormatTrafficText(10), "10 octets");

    // Language texts win over the English ones.
    H->Language = "german";
    H->LoadLanguage();
    EXPECT_EQ(H->GetText("GENERAL_OK"), "Jawohl");
    EXPECT_EQ(H->GetText("GENERAL_CANCEL"), "Lieber nicht");
    // The German file has no line for this id, so the customer's English text stays in force, even
    // ahead of the built-in German one.
    EXPECT_EQ(H->GetText("GENERAL_TRAFFIC_BYTES"), "%d octets");

    // A damaged container: back to the program's texts.
    std::vector<uint8_t> Bad = Container(StandardXML, {{"CUSTOM_ENGLISH", StandardEnglishTexts}});
    // Alters the second character of the signature text, so the load fails and the global
    // customization falls back to its defaults.
    Bad[ReadLE<uint32_t>(Bad, 68) + 1] ^= 0x01;
    WriteFile(Bad);
    GlobalCustomization()->LoadFromFile(File);
    H->Language = "english";
    // Loading again also clears the customer's texts from the previous language load.
    H->LoadLanguage();
    EXPECT_EQ(H->GetText("GENERAL_OK"), "OK");
    EXPECT_EQ(H->GetText("GENERAL_TRAFFIC_BYTES"), "%d bytes");

    H->Language = OldLanguage;
    // If no language was set before, only the empty name goes back and nothing is loaded.
    if (!OldLanguage.empty())
        H->LoadLanguage();
}

TEST_F(CustomizationTest, ExportWritesOnlyBuiltInContainers)
{
    WriteFile(Container(StandardXML));
    TCustomization C;
    C.LoadFromFile(File);
    std::filesystem::path Out = Dir / "out";
    std::filesystem::create_directories(Out);
    // The argument is a folder; the file name would be "custom.dat". A customization read from a
    // file is not written out again.
    C.ExportToFile(Out.string());
    EXPECT_FALSE(std::filesystem::exists(Out / "custom.dat"));
    C.Reset();
    // After the reset there is no container at all, and the call again leaves the folder empty.
    C.ExportToFile(Out.string());
    EXPECT_FALSE(std::filesystem::exists(Out / "custom.dat"));
    C.ExportToFile("/nonexistent/folder"); // swallowed
}

TEST_F(CustomizationTest, ResourceListKeepsEveryStream)
{
    TResourceList L;
    TMemoryStream A, B;
    A.WriteString("first");
    A.SetPosition(0);
    B.WriteString("xxsecond");
    // Add copies from the current position onwards, so the leading "xx" must not appear in the
    // stored stream.
    B.SetPosition(2);
    L.Add("txt", "name", A);
    L.Add("TXT", " NAME ", B);
    // Both adds normalize to "NAME.TXT". The map then points to the newer stream while Streams
    // keeps the older one too, so a pointer obtained earlier still refers to a live stream. This
    // is the reverse of ExtractFile, where the first file added wins.
    EXPECT_EQ(L.Streams.size(), 2u);
    EXPECT_EQ(L.Get("Txt", "Name")->DataString(), "second");
    EXPECT_EQ(L.Streams[0]->DataString(), "first");
    EXPECT_EQ(L.Get("PNG", "NAME"), nullptr);
}

TEST(FormatPlaceholders, MatchByArgumentsAndKinds)
{
    // Two texts match when they use the same arguments with the same kinds, whatever the order,
    // width or precision. In "%1:s: %0:d" the number before the colon is the argument's index from
    // 0, so it takes an integer first and a string second, exactly like "%d of %s". Match is the
    // expected answer.
    struct Case {
        const char* BuiltIn;
        const char* Custom;
        bool Match;
    } Cases[] = {
        {"plain", "other plain", true},
        {"%d bytes", "%d octets", true},
        {"%d bytes", "%x octets", true},        // both integers
        {"%.1f kB", "%.3f kB", true},           // precision may differ
        {"%.1f kB", "%g kB", true},
        {"%.1f kB", "%d kB", false},
        {"%.1f kB", "%s kB", false},
        {"%d of %s", "%s of %d", false},
        {"%d of %s", "%1:s: %0:d", true},       // reordered by index
        {"%d", "%d %d", false},
        {"%d", "", false},
        {"", "%s", false},
        {"100%% done", "all done", true},
        {"%5d|%-5s", "%d|%s", true},
        {"%*d", "%d %d", true},                 // a star takes an integer
        {"%*d", "%d", false},
        {"50 % off", "half % price", true},     // one stray % each
        {"50 % off", "half price", false},
        {"%d %0:s", "%d %0:s", false},          // one position, two kinds
        {"%D", "%d", true},
        {"text %", "text", false},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FormatPlaceholdersMatch(C.BuiltIn, C.Custom), C.Match) << C.BuiltIn << " / " << C.Custom;
}
