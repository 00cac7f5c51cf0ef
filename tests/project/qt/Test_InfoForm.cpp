// The information form offscreen: title with edition and version, the
// build label, the information text by language (and the customisation's
// replacement), and the addresses its buttons open.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>
#include <string>

#include "app/services/Unit_Customization.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_VersionInformation.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "project/Unit_QuarVixInfoTexts.h"
#include "project/Unit_QuarVixSiteConfig.h"
#include "project/qt/form_Info.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace {

// The language lives in two globals, the settings and the string handler. The fixture saves the
// number, runs each test in language 2 and puts the old one back.
class InfoFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before the first widget is created.
        TestApplication();
        OldLanguage = GlobalSettings()->Language;
        SetLanguage(2);
    }
    void TearDown() override { SetLanguage(OldLanguage); }
    // The order matters: the name is derived from the number just stored, and the texts are loaded
    // for that name.
    static void SetLanguage(uint8_t Number)
    {
        GlobalSettings()->Language = Number;
        GlobalStringResourceHandler()->Language = GlobalSettings()->GetLanguageName();
        GlobalStringResourceHandler()->LoadLanguage();
    }
    uint8_t OldLanguage = 2;
};

} // namespace

TEST_F(InfoFormTest, TitleBuildLabelAndTextOfTheLanguage)
{
    TInfoForm F;
    EXPECT_EQ(F.size(), QSize(473, 328));
    EXPECT_EQ(F.windowTitle().toStdString(), GetText("FORM_INFO_TITLE"));
    EXPECT_EQ(std::string(QuarVixEdition), "standard");
    // Rules out that the text is merely its own key. Otherwise the title check below could pass
    // with the raw key on both sides.
    ASSERT_NE(GetText("QUARVIX_EDITION_STANDARD"), "QUARVIX_EDITION_STANDARD");
    EXPECT_EQ(F.Label_Title->text().toStdString(),
              GetText("QUARVIX_CAPTION") + " " + GetText("QUARVIX_EDITION_STANDARD") + " " + GetProgramVersionString());
    EXPECT_EQ(F.Label_Build->text().toStdString(), GetBuildLabelText());
    const std::string Build = GetBuildLabelText(); // "x86_64/Linux (2027/01/15)"
    // Guards the subtractions below, which would wrap around on a shorter string because the size
    // is unsigned.
    ASSERT_GE(Build.size(), 15u);
    // The date part is counted from the end, since the processor and system names vary in length.
    // In the 25 characters of the example, " (2" starts at 12, the slashes of the date are at 18
    // and 21, and the bracket is last.
    EXPECT_EQ(Build.substr(Build.size() - 13, 3), " (2");
    EXPECT_EQ(Build[Build.size() - 7], '/');
    EXPECT_EQ(Build[Build.size() - 4], '/');
    EXPECT_EQ(Build.back(), ')');
    // In the example the first slash is at 6, before the date part at 12.
    EXPECT_LT(Build.find('/'), Build.size() - 13); // processor/system first
    // A month or day of 00 would mean that the build date was not converted properly.
    EXPECT_EQ(Build.find("/00"), std::string::npos);
    EXPECT_FALSE(F.Label_Build->font().bold());
    EXPECT_TRUE(F.Label_Title->font().bold());
    // The width leaves 44 pixels on the left and 8 on the right, hence the 52.
    EXPECT_EQ(F.Label_Title->geometry(), QRect(44, 4, F.Label_Title->parentWidget()->contentsRect().width() - 52, 18));
    std::string English;
    ASSERT_TRUE(TResourceLoader::GetResourceData("quarvixinfo_standard_english", "TXT", English));
    EXPECT_EQ(F.Memo_Readme->toPlainText().toStdString(), English);
    EXPECT_EQ(F.Button_Close->text().toStdString(), GetText("FORM_INFO_CLOSEWINDOW"));

    SetLanguage(1);
    // A second form is built because the language is switched after F took its texts.
    TInfoForm G;
    std::string German;
    ASSERT_TRUE(TResourceLoader::GetResourceData("quarvixinfo_standard_german", "TXT", German));
    EXPECT_EQ(G.Memo_Readme->toPlainText().toStdString(), German);
    // Without this the test would also pass if both languages carried the same text.
    EXPECT_NE(German, English);
}

TEST_F(InfoFormTest, EverySupportedLanguageHasItsText)
{
    // No form is created in this test, so the texts are registered explicitly before the lookup.
    RegisterQuarVixInfoTexts();
    for (const char* L : {"english", "german", "french", "russian", "czech", "chinese_s"}) {
        std::string T;
        EXPECT_TRUE(TResourceLoader::GetResourceData(std::string("quarvixinfo_standard_") + L, "TXT", T)) << L;
        EXPECT_FALSE(T.empty()) << L;
    }
}

TEST_F(InfoFormTest, TheCustomisationsTextReplacesTheBuiltInOne)
{
    TCustomization* Cu = GlobalCustomization();
    // The global's own resources are moved aside and moved back at the end, as TearDown restores
    // only the language.
    std::unique_ptr<TResourceList> Old = std::move(Cu->Resources);
    Cu->Resources = std::make_unique<TResourceList>();
    TMemoryStream M;
    M.WriteString("Our own words");
    // Writing leaves the position at the end, so the stream is rewound before it is handed over.
    M.SetPosition(0);
    // This name has no edition part, unlike the built-in "quarvixinfo_standard_english". Its
    // ending has to fit language 2, which SetUp selected.
    Cu->Resources->Add("TXT", "QUARVIXINFO_english", M);
    TInfoForm F;
    EXPECT_EQ(F.Memo_Readme->toPlainText().toStdString(), "Our own words");
    Cu->Resources = std::move(Old);
}

TEST_F(InfoFormTest, ButtonsOpenTheSiteOfTheLanguageAndTheMailLink)
{
    struct TCase {
        uint8_t Language;
        const char* URL;
    };
    // Languages 1 and 3 have a site of their own; 2, 4 and 5 share the general one.
    for (TCase C : {TCase{1, QuarVixSiteURLGerman}, TCase{2, QuarVixSiteURL}, TCase{3, QuarVixSiteURLRussian},
                    TCase{4, QuarVixSiteURL}, TCase{5, QuarVixSiteURL}}) {
        // Only the number is changed, without loading strings, so the choice of site is tested on
        // the setting alone.
        GlobalSettings()->Language = C.Language;
        TInfoForm F;
        std::string Opened;
        // Catches the address in a variable, so the test can compare it after each click.
        F.OnOpenURL = [&](const std::string& U) { Opened = U; };
        F.Button_VisitWebPage->click();
        EXPECT_EQ(Opened, C.URL) << int(C.Language);
        F.Button_Mail->click();
        EXPECT_EQ(Opened, "mailto:info@example.com");
    }
    TCustomization* Cu = GlobalCustomization();
    const bool OldFlag = Cu->ShowCustomMenu;
    const int32_t OldId = Cu->CustomerId;
    // With the custom menu on, the customer's number goes into the address: 42 gives "id=42". The
    // language is still 5 from the loop, yet the general site is not opened.
    Cu->ShowCustomMenu = true;
    Cu->CustomerId = 42;
    TInfoForm F;
    std::string Opened;
    F.OnOpenURL = [&](const std::string& U) { Opened = U; };
    F.Button_VisitWebPage->click();
    EXPECT_EQ(Opened, "https://www.example.com/forwarding.php?id=42");
    Cu->ShowCustomMenu = OldFlag;
    Cu->CustomerId = OldId;
}
