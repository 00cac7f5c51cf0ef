// Naming rules: the names the English texts give, parameters, quoting,
// editing, language changes and the settings of the rules.

#include <gtest/gtest.h>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "app/services/Unit_StringResources.h"

namespace {

// Checks how part names are built from a rule's fixed texts and the parameter values placed
// between them, and how those texts move between language files, user edits and stored settings.
// The tests use the process-wide string resources, config handler and shared rule handler, so each
// starts and ends in English. Tests that change rules build a handler or entity of their own and
// leave the shared one alone. Such a local handler does not follow a language change by itself:
// its refresh must be called after the language is loaded.
class NamingRules : public ::testing::Test {
protected:
    void SetUp() override { LoadLanguage("english"); }
    void TearDown() override { LoadLanguage("english"); }
    // Looks up the shared rule handler without creating it. If one exists, its default texts were
    // taken from the previous language, so they are refreshed after the new texts are loaded, not
    // before.
    static void LoadLanguage(const std::string& Language)
    {
        GlobalStringResourceHandler()->Language = Language;
        GlobalStringResourceHandler()->LoadLanguage();
        if (TPrefixSuffixHandler* H = GetPrefixSuffixHandlerIfCreated())
            H->RefreshLanguageDefaults();
    }
    static std::string Setting(const std::string& Key)
    {
        return GlobalConfigHandler()->GetStringSetting("prefixsuffix", Key);
    }
};

TEST_F(NamingRules, EnglishNamesOfEveryRule)
{
    // Selects which naming function a case goes through: part name alone, part name with a number,
    // or a count.
    enum Call { PartName, Numbered, Counted };
    struct Case {
        const char* Rule;
        Call How;
        const char* Expected;
    };
    // The order of the rows matters as well as their content, because row i is compared with the
    // handler's entity i. A new rule needs its row at the same position as in the creation order.
    const Case Cases[] = {
        {"meshrepair", PartName, "P (repaired)"},
        {"extractpart", PartName, "P (extracted)"},
        {"mirrorpart", PartName, "P (mirrored)"},
        {"invertpart", PartName, "P (inverted)"},
        {"hollowpart", PartName, "P (hollowed)"},
        {"inneroffset", PartName, "Inner Offset of P"},
        {"outeroffset", PartName, "Outer Offset of P"},
        {"hollowingshell", PartName, "Hollowing Shell of P"},
        {"duplicate", Numbered, "P_c2"},
        {"duplicate_import", Numbered, "P_c2"},
        {"shellstoparts", Numbered, "Shell 2 of P"},
        {"shellstopartsgroup", PartName, "Shells of P"},
        {"shellstopartsgroupmultiple", Counted, "Shells of 3 parts"},
        {"mergeparts", Counted, "Merge of 3 parts"},
        {"boolean_removeselfintersections", PartName, "Self-intersection removal of P"},
        {"boolean_unify", Counted, "Unification of 3 parts"},
        {"boolean_subtract", Counted, "Boolean operation of 3 parts"},
        {"boolean_intersect", Counted, "Intersection of 3 parts"},
        {"trianglereduction", PartName, "P (trianglereduced)"},
        {"smoothing", PartName, "P (smoothed)"},
        {"volumecut_shells", Numbered, "P (Cut 2)"},
        {"volumecut_group", PartName, "Cuts of P"},
    };
    TPrefixSuffixHandler* H = GetPrefixSuffixHandler();
    // Stops the test on a size mismatch, since the loop below indexes the entities by the table's
    // length.
    ASSERT_EQ(H->Entities.size(), std::size(Cases));
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
        const Case& C = Cases[i];
        EXPECT_EQ(H->Entities[i]->Name, C.Rule) << "creation order";
        std::string Got;
        switch (C.How) {
        case PartName:
            Got = ApplyNamingRule(C.Rule, "P");
            break;
        case Numbered:
            Got = ApplyNamingRuleNumbered(C.Rule, "P", 2);
            break;
        case Counted:
            Got = ApplyNamingRuleCounted(C.Rule, 3);
            // The variant that also takes a part name must give the same result for these rules.
            // For "mergeparts" both calls give "Merge of 3 parts", and "P" appears nowhere.
            EXPECT_EQ(ApplyNamingRuleWithCount(C.Rule, "P", 3), C.Expected) << C.Rule;
            break;
        }
        EXPECT_EQ(Got, C.Expected) << C.Rule;
    }
}

TEST_F(NamingRules, RulesCarryTheirKeys)
{
    TPrefixSuffixEntity* E = GetPrefixSuffixHandler()->FindEntity("duplicate_import");
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->CaptionKey, "SETTING_PREFIXSUFFIX_DUPLICATEIMPORT");
    // A rule has one more text than it has parameters: a part name and a number give three texts,
    // before, between and after them, each with its own default key.
    EXPECT_EQ(E->DefaultKeys, (std::vector<std::string>{"SETTING_PREFIXSUFFIX_DEFAULTPREFIX_DUPLICATEIMPORT",
                                                        "SETTING_PREFIXSUFFIX_DEFAULTMIDDLE_DUPLICATEIMPORT",
                                                        "SETTING_PREFIXSUFFIX_DEFAULTSUFFIX_DUPLICATEIMPORT"}));
    ASSERT_EQ(E->GetParamCount(), 2);
    EXPECT_EQ(E->Params[0]->GetKind(), pskPartName);
    EXPECT_EQ(E->Params[1]->GetKind(), pskNumber);
    EXPECT_TRUE(E->AllDefault());
    EXPECT_EQ(GetPrefixSuffixHandler()->FindEntity("Duplicate_Import"), nullptr); // exact names
}

TEST_F(NamingRules, MirroredPartAndUnknownRules)
{
    EXPECT_EQ(ApplyNamingRule("mirrorpart", "Bracket"), "Bracket (mirrored)");
    // An unknown rule is no error: the part name comes back unchanged, and the number or count is
    // dropped.
    EXPECT_EQ(ApplyNamingRule("no_such_rule", "Bracket"), "Bracket");
    EXPECT_EQ(ApplyNamingRuleNumbered("no_such_rule", "Bracket", 4), "Bracket");
    EXPECT_EQ(ApplyNamingRuleWithCount("no_such_rule", "Bracket", 4), "Bracket");
    // Without a part name to fall back on, the rule's own name is returned.
    EXPECT_EQ(ApplyNamingRuleCounted("no_such_rule", 4), "no_such_rule");
    // The number of shells comes before the part name.
    EXPECT_EQ(ApplyNamingRuleNumbered("shellstoparts", "Bracket", 7), "Shell 7 of Bracket");
}

TEST_F(NamingRules, PreviewShowsPlaceholders)
{
    // The preview needs no values. A part name shows as "Partname", while numbers and counts both
    // show as "XX".
    TPrefixSuffixHandler* H = GetPrefixSuffixHandler();
    EXPECT_EQ(H->FindEntity("mirrorpart")->BuildPreviewName(), "Partname (mirrored)");
    EXPECT_EQ(H->FindEntity("shellstoparts")->BuildPreviewName(), "Shell XX of Partname");
    EXPECT_EQ(H->FindEntity("mergeparts")->BuildPreviewName(), "Merge of XX parts");
}

TEST_F(NamingRules, CreatingARuleTwiceRaises)
{
    // Uses its own handler, because a second creation on the shared one would disturb the other
    // tests.
    TPrefixSuffixHandler H;
    H.CreateRules();
    EXPECT_EQ(H.Entities.size(), 22u);
    try {
        H.CreateRules();
        FAIL() << "no error";
    } catch (const Exception& E) {
        // "meshrepair" is the first rule created, so the second run already fails there.
        EXPECT_STREQ(E.what(), "duplicate prefix suffix entity: meshrepair");
    }
}

TEST_F(NamingRules, NewEntityAndItsParameters)
{
    TPrefixSuffixEntity E("rule", "CAPTION");
    // Even without parameters an entity has one text. It starts empty and is flagged as default.
    EXPECT_EQ(E.GetTextCount(), 1);
    EXPECT_EQ(E.GetText(0), "");
    EXPECT_EQ(E.DefaultKeys, std::vector<std::string>{""});
    ASSERT_EQ(E.IsDefault.Count(), 1);
    EXPECT_EQ(E.IsDefault.Get(0), 1);

    // An unknown parameter kind gives null and adds neither a parameter nor a text.
    EXPECT_EQ(E.AddParam(7), nullptr);
    EXPECT_EQ(E.GetTextCount(), 1);

    // Adding a parameter extends the texts, default keys and default flags together, so the three
    // lists stay the same length.
    ASSERT_NE(E.AddParam(pskCount), nullptr);
    EXPECT_EQ(E.GetTextCount(), 2);
    EXPECT_EQ(E.DefaultKeys.size(), 2u);
    EXPECT_EQ(E.IsDefault.Count(), 2);
    EXPECT_TRUE(E.Params[0]->Enabled);
    EXPECT_EQ(E.Params[0]->GetPreviewText(), "XX");
}

TEST_F(NamingRules, DisabledParameterLeavesOutItsValueButKeepsTheTexts)
{
    TPrefixSuffixEntity E("rule", "");
    E.AddParam(pskPartName);
    E.AddParam(pskNumber);
    // The false marks the text as set by the user rather than as a default.
    E.SetText(0, "A", false);
    E.SetText(1, "B", false);
    E.SetText(2, "C", false);
    E.Params[0]->Value = "P";
    E.Params[1]->Value = "2";
    // Texts and values alternate, starting and ending with a text: A, P, B, 2, C.
    EXPECT_EQ(E.BuildName(), "APB2C");
    E.Params[1]->Enabled = false;
    EXPECT_EQ(E.BuildName(), "APBC");
    E.Params[0]->Enabled = false;
    EXPECT_EQ(E.BuildName(), "ABC");
    // The preview also leaves out disabled parameters, so no placeholder appears here.
    EXPECT_EQ(E.BuildPreviewName(), "ABC");
}

TEST_F(NamingRules, SetTextDropsOneQuoteAtEachEnd)
{
    struct Case {
        const char* Given;
        const char* Stored;
    };
    // Quotes protect leading and trailing blanks, as in the first pair. One quote is removed at
    // each end where present, even without a partner, and inner quotes stay. A lone quote is both
    // first and last character and must be removed just once.
    const Case Cases[] = {
        {"\" of \"", " of "}, {"\"lead", "lead"}, {"trail\"", "trail"}, {"\"", ""},
        {"\"\"", ""},         {"\"\"x\"\"", "\"x\""}, {"in\"side", "in\"side"}, {"", ""},
    };
    TPrefixSuffixEntity E("rule", "");
    for (const Case& C : Cases) {
        E.SetText(0, C.Given, false);
        EXPECT_EQ(E.GetText(0), C.Stored) << C.Given;
    }
    EXPECT_FALSE(E.AllDefault());
    // Outside the texts nothing happens.
    E.SetText(1, "x", true);
    // Negative indices are ignored in the same way as those past the end.
    E.SetText(-1, "x", true);
    EXPECT_EQ(E.GetTextCount(), 1);
    EXPECT_EQ(E.GetText(1), "");
    EXPECT_EQ(E.GetText(-1), "");
    // The ignored calls passed true, so a flag still at 0 shows that they did not touch the
    // existing text's flag either.
    EXPECT_EQ(E.IsDefault.Get(0), 0);
}

TEST_F(NamingRules, DefaultKeyWithoutTextIsMarked)
{
    TPrefixSuffixEntity E("rule", "");
    // Setting a default key also fetches its text at once. A key the language lacks shows up as
    // the key itself behind a marker, so the gap is visible in the name.
    E.SetDefaultKey(0, "SETTING_PREFIXSUFFIX_NO_SUCH_KEY");
    EXPECT_EQ(E.GetText(0), "%%%%SETTING_PREFIXSUFFIX_NO_SUCH_KEY");
    // Index 3 lies outside the single text, so the call is ignored and the key list does not grow.
    E.SetDefaultKey(3, "SETTING_PREFIXSUFFIX_DEFAULTSUFFIX_MIRRORPART");
    EXPECT_EQ(E.DefaultKeys.size(), 1u);
}

TEST_F(NamingRules, CancelEditRestoresTextsAndSwitchesButNotFlags)
{
    TPrefixSuffixHandler H;
    H.CreateRules();
    TPrefixSuffixEntity* E = H.FindEntity("duplicate");
    // A copy, not a reference, because the edits below change the entity's texts in place.
    const std::vector<std::string> Before = E->Texts;
    E->BeginEdit();
    E->SetText(1, "-copy-", false);
    E->Params[1]->Enabled = false;
    E->CancelEdit();
    EXPECT_EQ(E->Texts, Before);
    EXPECT_TRUE(E->Params[1]->Enabled);
    // The flag set by the edit survives the cancel: the text is the old default again, but it now
    // counts as set by the user.
    EXPECT_EQ(E->IsDefault.Get(1), 0);
    // Cancelling also drops the saved copy, so a second cancel has nothing to restore.
    EXPECT_EQ(E->SavedTexts, nullptr);
    // Without a saved copy, cancelling changes nothing.
    E->SetText(1, "-copy-", false);
    E->CancelEdit();
    EXPECT_EQ(E->GetText(1), "-copy-");
}

TEST_F(NamingRules, LanguageChangeKeepsWhatTheUserSet)
{
    TPrefixSuffixHandler H;
    H.CreateRules();
    TPrefixSuffixEntity* E = H.FindEntity("shellstoparts");
    // Text 2 is now the user's, while texts 0 and 1 still follow the language.
    E->SetText(2, "!", false);
    LoadLanguage("german");
    // LoadLanguage refreshes just the shared handler, so this local one has to be refreshed by
    // hand.
    H.RefreshLanguageDefaults();
    // The German default, a quoted value in the language text.
    const std::string German = GetText("SETTING_PREFIXSUFFIX_DEFAULTPREFIX_SHELLSTOPARTS");
    // At least two characters are needed, or the size minus 2 below would wrap around.
    ASSERT_GE(German.size(), 2u);
    ASSERT_EQ(German.front(), '"');
    EXPECT_EQ(E->GetText(0), German.substr(1, German.size() - 2));
    // Makes sure the language really changed. Otherwise the checks after the return to English
    // would prove nothing.
    EXPECT_NE(E->GetText(0), "Shell ");
    EXPECT_EQ(E->GetText(2), "!");
    LoadLanguage("english");
    H.RefreshLanguageDefaults();
    EXPECT_EQ(E->GetText(0), "Shell ");
    EXPECT_EQ(E->GetText(1), " of ");
    EXPECT_EQ(E->GetText(2), "!");
}

TEST_F(NamingRules, SettingsRegisterSaveLoadAndRestore)
{
    TPrefixSuffixHandler H;
    // A rule name of its own keeps the keys registered here apart from those of the real rules in
    // the global config.
    TPrefixSuffixEntity* E = H.AddEntity("test_settingsrule", "SETTING_PREFIXSUFFIX_DUPLICATE");
    E->AddParam(pskPartName);
    E->AddParam(pskNumber);
    E->SetDefaultKey(0, "SETTING_PREFIXSUFFIX_DEFAULTPREFIX_SHELLSTOPARTS");
    E->SetDefaultKey(1, "SETTING_PREFIXSUFFIX_DEFAULTMIDDLE_SHELLSTOPARTS");
    E->SetDefaultKey(2, "SETTING_PREFIXSUFFIX_DEFAULTSUFFIX_VOLUMECUTSHELLS");

    H.RegisterAndLoad();
    TConfigHandler* C = GlobalConfigHandler();
    // Keys are built from the rule name and an index: "_0" for a text, "_isdefault0" for its flag
    // and "_isenabled0" for a parameter's switch.
    EXPECT_EQ(C->FindSetting("prefixsuffix", "test_settingsrule_0", true)->DefaultValue, "Shell ");
    EXPECT_EQ(C->FindSetting("prefixsuffix", "test_settingsrule_1", true)->DefaultValue, " of ");
    EXPECT_EQ(C->FindSetting("prefixsuffix", "test_settingsrule_2", true)->DefaultValue, ")");
    for (const char* Key : {"test_settingsrule_isdefault0", "test_settingsrule_isdefault1",
                            "test_settingsrule_isdefault2", "test_settingsrule_isenabled0",
                            "test_settingsrule_isenabled1"})
        EXPECT_EQ(C->FindSetting("prefixsuffix", Key, true)->DefaultValue, "1") << Key;
    // Three texts but two parameters, so there is no switch with index 2. With false as last
    // argument a missing setting comes back as null.
    EXPECT_EQ(C->FindSetting("prefixsuffix", "test_settingsrule_isenabled2", false), nullptr);
    EXPECT_EQ(E->Texts, (std::vector<std::string>{"Shell ", " of ", ")"}));

    // The user's text and switch are saved ...
    E->SetText(1, "<>", false);
    E->Params[1]->Enabled = false;
    E->SaveToSettings();
    EXPECT_EQ(Setting("test_settingsrule_1"), "<>");
    EXPECT_EQ(Setting("test_settingsrule_isdefault1"), "0");
    EXPECT_EQ(Setting("test_settingsrule_isdefault0"), "1");
    EXPECT_EQ(Setting("test_settingsrule_isenabled1"), "0");

    // ... and read back; default texts come from the language, not the store.
    E->SetText(0, "stale", true);
    E->SetText(1, "stale", true);
    E->Params[1]->Enabled = true;
    // Text 0 is still flagged as default in the store, so loading must pass over this stored value
    // and give "Shell " again. Text 1 is stored with flag 0 and is therefore read back as "<>".
    C->SetStringSetting("prefixsuffix", "test_settingsrule_0", "ignored", true);
    E->LoadFromSettings();
    EXPECT_EQ(E->Texts, (std::vector<std::string>{"Shell ", "<>", ")"}));
    EXPECT_EQ(E->IsDefault.Get(1), 0);
    EXPECT_FALSE(E->Params[1]->Enabled);
    EXPECT_TRUE(E->Params[0]->Enabled);

    E->RestoreDefaults();
    EXPECT_EQ(E->Texts, (std::vector<std::string>{"Shell ", " of ", ")"}));
    EXPECT_TRUE(E->AllDefault());
    // No save was called after the restore: RestoreDefaults writes the texts and flags to the
    // settings itself.
    EXPECT_EQ(Setting("test_settingsrule_1"), " of ");
    EXPECT_EQ(Setting("test_settingsrule_isdefault1"), "1");
}

TEST_F(NamingRules, SavingAnUnregisteredRuleRaises)
{
    TPrefixSuffixHandler H;
    TPrefixSuffixEntity* Registered = H.AddEntity("test_registeredrule", "");
    Registered->RegisterDefaults(); // makes sure the group exists
    TPrefixSuffixEntity* E = H.AddEntity("test_unregisteredrule", "");
    E->AddParam(pskPartName);
    // Saving needs the rule's settings to be registered first. Here the group exists but the
    // rule's keys do not.
    EXPECT_THROW(E->SaveToSettings(), Exception);
    // Reading it gives its defaults instead of failing.
    E->SetText(0, "x", false);
    EXPECT_NO_THROW(E->LoadFromSettings());
    EXPECT_EQ(E->GetText(0), "");
    EXPECT_TRUE(E->AllDefault());
}

} // namespace
