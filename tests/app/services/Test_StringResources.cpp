// The language texts at run time: the built-in texts of every language, the
// exact key look-up, the customer's texts over them, byte counts and the
// unit labels.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/services/Unit_BuiltInResources.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_LanguageTextHook.h"

namespace {

// Checks the language texts from loading to display: built-in resources against their source
// files, key look-up, customer texts on top, and the formatted traffic and unit labels. The
// fixture tests share one global handler, so each starts from freshly loaded English without
// customer texts, and TearDown restores the loader, the unit and the language. Source files are
// read as raw bytes for an exact comparison. A file that can't be opened gives an empty string,
// which the language test takes as a reason to skip.
std::string SourceText(const std::string& Language)
{
    std::ifstream In(std::string(QV_SOURCE_DIR) + "/app/services/lang/quarvix_common_" + Language + ".txt",
                     std::ios::binary);
    if (!In.good())
        return "";
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

// The global texts in a known language without customer texts for each
// test; afterwards the customer texts' source as it was, and English.
class StringResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        H = GlobalStringResourceHandler();
        ASSERT_NE(H, nullptr);
        // Has to come before loading, because LoadLanguage asks the installed loader for customer
        // texts. The previous loader is returned and kept for TearDown.
        SavedLoader = SetCustomTextsLoader({});
        LoadLanguage("english");
    }
    void TearDown() override
    {
        // The loader goes back first. One installed by a test may refer to that test's local
        // variables, which are gone by now, and the reload below would call it.
        SetCustomTextsLoader(SavedLoader);
        SetLengthUnit(1);
        LoadLanguage("english");
    }
    // Setting the name and loading the texts are two steps. Tests that expect loading to fail do
    // them separately.
    void LoadLanguage(const std::string& Language)
    {
        H->Language = Language;
        H->LoadLanguage();
    }

    TStringResourceHandler* H = nullptr;
    TCustomTextsLoader SavedLoader;
};

TEST_F(StringResources, GetTextTrimsTheKeyAndMatchesExactly)
{
    const std::string Ok = H->GetText("GENERAL_OK");
    EXPECT_EQ(Ok, "OK");
    EXPECT_EQ(H->GetText(" GENERAL_OK "), Ok);
    EXPECT_EQ(H->GetText("\tGENERAL_OK"), Ok);
    // Keys are stored upper-cased: the lower-case key is another key.
    EXPECT_EQ(H->GetText("general_ok"), "%%%%general_ok");
    // A missing key comes back as given, blanks included.
    EXPECT_EQ(H->GetText(" NO_SUCH_KEY "), "%%%% NO_SUCH_KEY ");
    EXPECT_EQ(H->GetText(""), "%%%%");
    EXPECT_EQ(GetText(" GENERAL_OK "), Ok);
}

TEST_F(StringResources, LinesBecomeKeysByTheirFirstEqualsSign)
{
    // A line counts only if it has an equals sign after its first character. The first one splits
    // it, so A=B=C gives key A with the value B=C. A leading # has no special meaning, and a
    // repeated key keeps its last value.
    H->AddTextLines({
        "## META-Strings",
        "= starts with equals",
        "no equals sign here",
        "A=B=C",
        "# comment = with equals",
        "  menu_lower_case  =   spaced value  ",
        "TWICE = first",
        "TWICE = second",
        "EMPTY_VALUE =",
    });
    EXPECT_EQ(H->GetText("A"), "B=C");
    EXPECT_EQ(H->GetText("# COMMENT"), "with equals");
    EXPECT_EQ(H->GetText("MENU_LOWER_CASE"), "spaced value");
    EXPECT_EQ(H->GetText("TWICE"), "second");
    // An empty value is a real entry and differs from a missing key, which would come back with
    // the %%%% prefix.
    EXPECT_EQ(H->GetText("EMPTY_VALUE"), "");
    EXPECT_EQ(H->GetText("## META-STRINGS"), "%%%%## META-STRINGS");
    EXPECT_EQ(H->GetText(""), "%%%%");
}

TEST_F(StringResources, KeysAreUpperCasedInAsciiOnly)
{
    // Only a to z change: other letters keep their bytes, whatever the
    // user's locale would make of them.
    H->AddTextLines({"title_i = dotless", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87_a = cyrillic"});
    EXPECT_EQ(H->GetText("TITLE_I"), "dotless");
    EXPECT_EQ(H->GetText("\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87_A"), "cyrillic");
    // The upper-case form of the same letters is a different key, since only the trailing "a" was
    // converted when the line was added.
    EXPECT_EQ(H->GetText("\xD0\x9A\xD0\x9B\xD0\xAE\xD0\xA7_A"), "%%%%\xD0\x9A\xD0\x9B\xD0\xAE\xD0\xA7_A");
}

TEST_F(StringResources, AddTextReplacesOrAdds)
{
    const int32_t Before = H->GetTextCount();
    H->AddText("GENERAL_OK", "Fine");
    EXPECT_EQ(H->GetText("GENERAL_OK"), "Fine");
    EXPECT_EQ(H->GetTextCount(), Before);
    H->AddText("BRAND_NEW_KEY", "new");
    EXPECT_EQ(H->GetText("BRAND_NEW_KEY"), "new");
    EXPECT_EQ(H->GetTextCount(), Before + 1);
}

// Adds a language name to the shared fixture, so each language runs as a test of its own with the
// same set-up and clean-up.
class BuiltInLanguage : public StringResources, public ::testing::WithParamInterface<std::string> {};

TEST_P(BuiltInLanguage, LoadsEveryKeyOfItsText)
{
    const std::string Language = GetParam();
    const std::string Source = SourceText(Language);
    if (Source.empty())
        GTEST_SKIP() << "the " << Language << " text (app/services/lang/quarvix_common_" << Language
                     << ".txt) is not written yet";

    // The program carries the file's bytes unchanged.
    EXPECT_EQ(GetBuiltInResource("TXT", "quarvix_common_" + Language), Source);

    LoadLanguage(Language);
    // Every KEY = value line of the file is one text.
    std::set<std::string> Keys;
    // Repeats the handler's own rules for lines and keys. The set merges repeated keys, just as
    // the handler keeps one text for each key, so the two counts can be compared.
    for (const std::string& Line : SplitResourceLines(Source)) {
        const auto Eq = Line.find('=');
        if (Eq != std::string::npos && Eq > 0)
            Keys.insert(UpperCaseASCII(TrimASCII(Line.substr(0, Eq))));
    }
    // Keeps the comparison below from passing on a file that is almost empty.
    EXPECT_GT(Keys.size(), 1000u);
    EXPECT_EQ(H->GetTextCount(), static_cast<int32_t>(Keys.size()));
    for (const char* Key : {"GENERAL_OK", "GENERAL_CANCEL", "GENERAL_TRAFFIC_BYTES", "GENERAL_MMCUBE"})
        EXPECT_EQ(H->GetText(Key).rfind("%%%%", 0), std::string::npos) << Language << " lacks " << Key;
    // The kilobyte value is passed as a fraction. A translation with another placeholder would be
    // displayed unformatted.
    EXPECT_NE(H->GetText("GENERAL_TRAFFIC_KBYTES").find("%.1f"), std::string::npos) << Language;
}

INSTANTIATE_TEST_SUITE_P(Languages, BuiltInLanguage,
                         ::testing::Values("german", "english", "russian", "czech", "chinese_s", "french"),
                         [](const ::testing::TestParamInfo<std::string>& I) { return I.param; });

TEST_F(StringResources, LanguageNameIsLowerCasedForTheResource)
{
    LoadLanguage("English");
    EXPECT_EQ(H->GetText("GENERAL_OK"), "OK");
}

TEST_F(StringResources, UnknownLanguageRaisesAfterClearingTheTexts)
{
    H->Language = "klingon";
    try {
        H->LoadLanguage();
        FAIL() << "no error";
    } catch (const EResNotFound& E) {
        EXPECT_STREQ(E.what(), "Resource quarvix_common_klingon not found");
    }
    // The old texts are cleared before the resource is looked up, so a failed load leaves no texts
    // at all instead of those of the previous language.
    EXPECT_EQ(H->GetTextCount(), 0);
    EXPECT_EQ(H->GetText("GENERAL_OK"), "%%%%GENERAL_OK");
}

TEST_F(StringResources, CustomerTextsLieOverTheBuiltInOnes)
{
    std::vector<std::string> Asked;
    SetCustomTextsLoader([&](const std::string& Name,
                             const std::function<void(const std::string&, const std::string&)>& Add) {
        Asked.push_back(Name);
        if (Name == "CUSTOM_ENGLISH") {
            Add("GENERAL_OK", "Okay");
            Add("GENERAL_YES", "Yep");
            Add("CUSTOMER_ONLY", "ours");
        } else if (Name == "CUSTOM_GERMAN") {
            Add("GENERAL_OK", "Jawohl");
        }
    });
    LoadLanguage("german");
    // English is asked for first and the current language second. Later texts replace earlier
    // ones, so GENERAL_OK becomes "Jawohl" while GENERAL_YES keeps the English "Yep".
    EXPECT_EQ(Asked, (std::vector<std::string>{"CUSTOM_ENGLISH", "CUSTOM_GERMAN"}));
    EXPECT_EQ(H->GetText("GENERAL_OK"), "Jawohl"); // the language's own customer text wins
    EXPECT_EQ(H->GetText("GENERAL_YES"), "Yep");   // the English customer text applies to every language
    EXPECT_EQ(H->GetText("CUSTOMER_ONLY"), "ours");
}

TEST_F(StringResources, FailureOfTheCustomerTextsPassesOn)
{
    SetCustomTextsLoader([](const std::string&, const std::function<void(const std::string&, const std::string&)>&) {
        throw Exception("container damaged");
    });
    H->Language = "english";
    EXPECT_THROW(H->LoadLanguage(), Exception);
}

TEST_F(StringResources, LoadsLanguageResourceTextAsLines)
{
    // A line already in the list shows that loading appends, hence the expected size of one more
    // than the resource has.
    std::vector<std::string> Lines{"kept"};
    // The name is given without a language; the handler completes it with the current one, English
    // here.
    H->LoadLanguageResourceText("quarvix_common", Lines);
    const std::vector<std::string> Expected = SplitResourceLines(SourceText("english"));
    ASSERT_EQ(Lines.size(), Expected.size() + 1);
    EXPECT_EQ(Lines[0], "kept");
    EXPECT_EQ(Lines[1], Expected[0]);
    EXPECT_EQ(Lines[1].rfind("###", 0), 0u) << "the byte-order mark is not part of the first line";
    EXPECT_EQ(Lines.back(), Expected.back());
    EXPECT_THROW(H->LoadLanguageResourceText("no_such_text", Lines), EResNotFound);
}

TEST(BuiltInResources, SplitsAtEveryKindOfLineEnd)
{
    // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
    // would become part of the last byte.
    EXPECT_EQ(SplitResourceLines("\xEF\xBB\xBF" "a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A line end closes its line and doesn't open another, so two of them give "a" and one empty
    // line, not two.
    EXPECT_EQ(SplitResourceLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(SplitResourceLines(""), std::vector<std::string>{});
    std::string_view Data;
    // Type and name are matched without regard to case, but both must match: the right name under
    // type DAT is not found.
    EXPECT_TRUE(FindBuiltInResource("txt", "QUARVIX_COMMON_ENGLISH", Data));
    EXPECT_FALSE(FindBuiltInResource("DAT", "quarvix_common_english", Data));
}

TEST_F(StringResources, TheInterfaceAnswersLikeTheHandler)
{
    void* Obj = nullptr;
    ASSERT_EQ(H->QueryInterface(IquarvixStringResourceInterface::IID, Obj), S_OK);
    auto* I = static_cast<IquarvixStringResourceInterface*>(Obj);
    EXPECT_EQ(I->GetText(" GENERAL_CANCEL"), H->GetText("GENERAL_CANCEL"));
    // Both counting calls return 0, so the global handler's lifetime doesn't depend on them and
    // the pointer obtained above needs no matching release.
    EXPECT_EQ(I->_AddRef(), 0);
    EXPECT_EQ(I->_Release(), 0);
    EXPECT_EQ(GlobalStringResourceInterface()->GetText("GENERAL_OK"), "OK");
    // The widget helpers of the foundation layer read through the same texts.
    EXPECT_EQ(LookupLanguageText("GENERAL_OK"), "OK");
    EXPECT_EQ(LookupLanguageText("NO_SUCH_KEY"), "%%%%NO_SUCH_KEY");
}

TEST_F(StringResources, TrafficTextPicksTheUnitByThresholds)
{
    struct Case {
        int64_t Bytes;
        const char* Expected;
    };
    // A unit takes over at five times its size: 5120 is 5 * 1024 bytes, 5242880 is 5 * 1024 kB.
    // One byte less stays in the smaller unit, where 5242879 / 1024 rounds to 5120.0 kB. Gigabytes
    // are the largest unit, so 3 * 1024 GB reads 3072.0 GB.
    const Case Cases[] = {
        {-5, "-5 bytes"},
        {0, "0 bytes"},
        {5119, "5119 bytes"},
        {5120, "5.0 kB"},
        {5242879, "5120.0 kB"},
        {5242880, "5.0 MB"},
        {5368709119, "5120.0 MB"},
        {5368709120, "5.0 GB"},
        {int64_t(3) << 40, "3072.0 GB"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FormatTrafficText(C.Bytes), C.Expected) << C.Bytes;
}

TEST_F(StringResources, FaultyTranslationIsShownWithoutSubstitution)
{
    // An integer placeholder where the value is a fraction, a text
    // placeholder where it is a number, one too many: the text as it stands.
    H->AddText("GENERAL_TRAFFIC_KBYTES", "%d kB");
    H->AddText("GENERAL_TRAFFIC_BYTES", "%s bytes");
    H->AddText("GENERAL_TRAFFIC_MBYTES", "%.1f of %.1f MB");
    EXPECT_EQ(FormatTrafficText(5120), "%d kB");
    EXPECT_EQ(FormatTrafficText(10), "%s bytes");
    EXPECT_EQ(FormatTrafficText(5242880), "%.1f of %.1f MB");
    EXPECT_EQ(FormatLanguageText("%d of %s", 3, "parts"), "3 of parts");
    // The same text works with a number followed by a string. With the arguments swapped neither
    // placeholder fits, and the text is returned as it stands.
    EXPECT_EQ(FormatLanguageText("%d of %s", "parts", 3), "%d of %s");
}

TEST_F(StringResources, UnitLabelsFollowTheLengthUnit)
{
    struct Case {
        std::string (*Label)();
        const char* InchKey;
        const char* MetricKey;
    };
    const Case Cases[] = {
        {GetLengthUnitText, "GENERAL_INCH", "GENERAL_MM"},
        {GetAreaUnitText, "GENERAL_INCHSQUARE", "GENERAL_CMSQUARE"},
        {GetVolumeUnitText, "GENERAL_INCHCUBE", "GENERAL_CMCUBE"},
        {GetSmallAreaUnitText, "GENERAL_INCHSQUARE", "GENERAL_MMSQUARE"},
        {GetSmallVolumeUnitText, "GENERAL_INCHCUBE", "GENERAL_MMCUBE"},
    };
    // Only unit 2 selects inches. Unit 1 and the values outside the two units, 0, 3 and -1, all
    // give the metric labels.
    for (int32_t Unit : {0, 1, 2, 3, -1}) {
        SetLengthUnit(Unit);
        for (const Case& C : Cases) {
            const std::string Key = Unit == 2 ? C.InchKey : C.MetricKey;
            EXPECT_EQ(C.Label(), H->GetText(Key)) << "unit " << Unit << ", " << Key;
            // If a key were missing, both sides above would hold the same marked text and compare
            // equal, so the prefix is checked separately.
            EXPECT_EQ(C.Label().rfind("%%%%", 0), std::string::npos) << Key;
        }
    }
    SetLengthUnit(2);
    // The bytes are the UTF-8 form of the superscript three. In metric units the small volume is
    // in mm and the ordinary one in cm, while inches use one label for both.
    EXPECT_EQ(GetSmallVolumeUnitText(), "in\xC2\xB3");
    SetLengthUnit(1);
    EXPECT_EQ(GetSmallVolumeUnitText(), "mm\xC2\xB3");
    EXPECT_EQ(GetVolumeUnitText(), "cm\xC2\xB3");
}

} // namespace
