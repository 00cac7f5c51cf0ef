// The settings store: registration, typed reads and writes, and group I/O
// through a loader, with a loader that records what it is asked and fails
// where told to.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "app/services/Unit_Config.h"

namespace {

// Runs F and returns the text of the exception it throws, so that a test can compare a whole
// message in one line. A call that returns normally gives "(no exception)", which equals none of
// the expected messages, so a throw that fails to happen shows up as a failed comparison.
std::string MessageOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "(no exception)";
}

// Keeps "stored" values per group in memory and logs every call.
class TRecordingLoader : public TConfigLoader {
public:
    void WriteSetting(TConfigSetting* Setting) override
    {
        // Logged before the possible throw, so a write that fails still appears in Log.
        Log.push_back("write " + Setting->Group->Name + "/" + Setting->Name);
        if (FailWriteOf.count(Setting->Name))
            throw Exception("disk full");
        // The group gets its entry in Stored only here when writing, so a group whose first write
        // fails leaves no trace in Stored.
        Stored[Setting->Group->Name][Setting->Name] = Setting->Value;
    }
    void ReadSetting(TConfigSetting* Setting) override
    {
        Log.push_back("read " + Setting->Group->Name + "/" + Setting->Name);
        if (FailReadOf.count(Setting->Name))
            throw Exception("Invalid registry data type: \"" + Setting->Name + "\"");
        // The lookup with [] would add an empty group if there were none, and OpenGroup would then
        // take it for a saved one. The store reads only after OpenGroup has answered true, so the
        // entry is already there.
        auto& G = Stored[Setting->Group->Name];
        auto It = G.find(Setting->Name);
        // A name that is not stored leaves the setting's value as it was; that is not an error.
        if (It != G.end())
            Setting->Value = It->second;
    }
    // A group in ClosedGroups is refused for reading and writing alike. Any other group opens for
    // writing, but opens for reading only if Stored has an entry for it, which is how "never
    // saved" is played.
    bool OpenGroup(TConfigSettingGroup* Group, bool ForWriting) override
    {
        Log.push_back(std::string(ForWriting ? "open for writing " : "open ") + Group->Name);
        if (ClosedGroups.count(Group->Name))
            return false;
        return ForWriting || Stored.count(Group->Name) > 0;
    }
    void CloseGroup(TConfigSettingGroup* Group) override { Log.push_back("close " + Group->Name); }

    // Group name, then setting name, then value. Tests fill it to stand for an earlier save and
    // look into it after SaveAll.
    std::map<std::string, std::map<std::string, std::string>> Stored;
    // The first two hold setting names and apply in whichever group the name occurs; ClosedGroups
    // holds group names.
    std::set<std::string> FailWriteOf, FailReadOf, ClosedGroups;
    // One text per call, in call order. Tests compare the whole list, so an extra call, a missing
    // close or a changed order fails.
    std::vector<std::string> Log;
};

// Gives each test its own store, which has no loader until InstallLoader is called, and collects
// the warnings that would otherwise go to the receiver shared by the whole process.
class ConfigStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The receiver captures this, so TearDown has to put the old one back before the fixture
        // is destroyed.
        Old = SetConfigWarningHandler([this](const std::string& Text, int32_t Category) {
            Warnings.push_back(Text);
            Categories.push_back(Category);
        });
    }
    void TearDown() override { SetConfigWarningHandler(Old); }

    // Hands the loader to the store, which owns it from then on. The returned pointer is for
    // looking at the log and setting failures, and is good only until the loader is replaced or
    // the store goes away.
    TRecordingLoader* InstallLoader()
    {
        auto L = std::make_unique<TRecordingLoader>();
        // Taken before the move, because L is empty afterwards.
        TRecordingLoader* Raw = L.get();
        C.SetLoader(std::move(L));
        return Raw;
    }

    TConfigHandler C;
    // Warnings and Categories grow together: the same index in both belongs to one report.
    std::vector<std::string> Warnings;
    std::vector<int32_t> Categories;
    TConfigWarningEvent Old;
};

} // namespace

TEST_F(ConfigStore, RegisteringAgainKeepsPlaceAndValueAndReplacesTheDefault)
{
    C.RegisterSettingDefault("default", "a", "1");
    C.RegisterSettingDefault("meshexport", "x", "");
    C.RegisterSettingDefault("default", "b", "2");
    C.SetStringSetting("default", "a", "changed", true);
    // Registering a known name replaces its default only. The value "changed" set above must
    // survive, and "a" must stay ahead of "b".
    C.RegisterSettingDefault("default", "a", "9");
    ASSERT_EQ(C.Groups.size(), 2u);
    EXPECT_EQ(C.Groups[0]->Name, "default");
    EXPECT_EQ(C.Groups[1]->Name, "meshexport");
    // With true a missing group raises instead of giving null, so G can be used without a check.
    TConfigSettingGroup* G = C.FindSettingGroup("default", true);
    ASSERT_EQ(G->Settings.size(), 2u);
    EXPECT_EQ(G->Settings[0]->Name, "a");
    EXPECT_EQ(G->Settings[0]->Value, "changed");
    EXPECT_EQ(G->Settings[0]->DefaultValue, "9");
    // The loader finds the group's name through this back pointer.
    EXPECT_EQ(G->Settings[0]->Group, G);
    EXPECT_EQ(G->Settings[1]->Value, "2");
}

TEST_F(ConfigStore, NamesAreMatchedExactly)
{
    C.RegisterSettingDefault("default", "key", "1");
    // The two groups hold opposite values, so a lookup that ignored case would get one of the two
    // readings below wrong.
    C.RegisterSettingDefault("Default", "key", "0");
    EXPECT_EQ(C.Groups.size(), 2u);
    EXPECT_TRUE(C.GetBoolSetting("default", "key"));
    EXPECT_FALSE(C.GetBoolSetting("Default", "key"));
    EXPECT_EQ(C.FindSetting("default", "KEY", false), nullptr);
    EXPECT_EQ(C.FindSettingGroup("DEFAULT", false), nullptr);
}

TEST_F(ConfigStore, BooleanReadings)
{
    struct TCase {
        const char* Value;
        const char* Default;
        bool Expected;
    };
    // A whole number is true unless it is 0, and "true" and "false" count in any case. Everything
    // else, the empty text included, falls back to the default, which is read by the same rules:
    // "yes" with default "true" gives true, while "yes" with default "junk" gives false because
    // neither can be read.
    const TCase Cases[] = {
        {"1", "0", true},      {"0", "1", false},    {"TRUE", "0", true},  {"False", "1", false},
        {"2", "0", true},      {"-1", "0", true},    {"", "1", true},      {"", "0", false},
        {"yes", "1", true},    {"yes", "0", false},  {"yes", "true", true}, {"yes", "junk", false},
        {" 1 ", "0", true},    {"tRuE", "0", true},
    };
    for (const TCase& T : Cases) {
        // From the second round on this changes only the default, so the value has to be set
        // separately below.
        C.RegisterSettingDefault("g", "b", T.Default);
        C.SetStringSetting("g", "b", T.Value, true);
        EXPECT_EQ(C.GetBoolSetting("g", "b"), T.Expected) << "\"" << T.Value << "\" default " << T.Default;
    }
    C.SetBoolSetting("g", "b", true, true);
    EXPECT_EQ(C.GetStringSetting("g", "b"), "1");
    C.SetBoolSetting("g", "b", false, true);
    EXPECT_EQ(C.GetStringSetting("g", "b"), "0");
}

TEST_F(ConfigStore, IntegerReadings)
{
    C.RegisterSettingDefault("g", "i", "42");
    EXPECT_EQ(C.GetIntegerSetting("g", "i"), 42);
    C.SetIntegerSetting("g", "i", -17, true);
    EXPECT_EQ(C.GetStringSetting("g", "i"), "-17");
    EXPECT_EQ(C.GetIntegerSetting("g", "i"), -17);
    // The text must be a number as a whole: the leading 12 is not used, and the result is the
    // default 42.
    C.SetStringSetting("g", "i", "12abc", true);
    EXPECT_EQ(C.GetIntegerSetting("g", "i"), 42); // the default decides
    C.SetIntegerSetting("g", "i", 2147483647, true);
    // The key exists, so the fallback 0 passed here plays no part.
    EXPECT_EQ(C.GetIntegerSettingDef("g", "i", 0), 2147483647);
    // A default that is no integer raises, whatever the value holds.
    C.RegisterSettingDefault("g", "bad", "abc");
    // The value 5 is readable, yet the read still raises, because the default "abc" is converted
    // as well.
    C.SetStringSetting("g", "bad", "5", true);
    EXPECT_EQ(MessageOf([&] { C.GetIntegerSetting("g", "bad"); }), "\"abc\" is an invalid integer");
    EXPECT_THROW(C.GetIntegerSetting("g", "bad"), EConvertError);
}

TEST_F(ConfigStore, FloatReadingsAndWrites)
{
    C.RegisterSettingDefault("slicing", "layer", "0.1");
    EXPECT_FLOAT_EQ(C.GetFloatSetting("slicing", "layer"), 0.1f);
    const std::pair<float, const char*> Cases[] = {
        {2.5f, "2.5"}, {0.1f, "0.1"}, {0.015f, "0.015"}, {-3.0f, "-3"}, {1.5e-6f, "1.5E-6"}, {123456.7f, "123456.7"},
    };
    for (const auto& [V, Text] : Cases) {
        C.SetFloatSetting("slicing", "layer", V, true);
        EXPECT_EQ(C.GetStringSetting("slicing", "layer"), Text);
        // Compared with EXPECT_EQ, not EXPECT_FLOAT_EQ: the text must give back exactly the same
        // single, without tolerance.
        EXPECT_EQ(C.GetFloatSetting("slicing", "layer"), V); // the same single back
    }
    // Every single survives its text.
    for (float V : {0.3f, 1.0f / 3.0f, 3.4028235e38f, 1.17549435e-38f, 16777217.0f, 0.2f + 0.1f}) {
        // The list takes in the largest finite single, the smallest normal one and 16777217, which
        // a single cannot hold and which is already 16777216 before it becomes text.
        EXPECT_EQ(ConfigValueToFloat(ConfigFloatToText(V), "0"), V) << ConfigFloatToText(V);
    }
    // "0,5" is not a number here, so the default 0.1 is returned rather than 0.5 or 0.
    C.SetStringSetting("slicing", "layer", "0,5", true); // no comma as separator
    EXPECT_FLOAT_EQ(C.GetFloatSetting("slicing", "layer"), 0.1f);
    C.RegisterSettingDefault("slicing", "bad", "x");
    EXPECT_EQ(MessageOf([&] { C.GetFloatSetting("slicing", "bad"); }), "\"x\" is not a valid floating point value");
}

TEST_F(ConfigStore, MissingGroupsAndKeys)
{
    C.RegisterSettingDefault("default", "usecrashlogger", "0");
    EXPECT_EQ(MessageOf([&] { C.GetIntegerSetting("default", "nokey"); }), "setting not found: nokey");
    // The group is looked up first, so when group and key are both unknown the message names the
    // group.
    EXPECT_EQ(MessageOf([&] { C.GetIntegerSetting("nogroup", "k"); }), "Setting group not found: nogroup");
    EXPECT_EQ(MessageOf([&] { C.GetStringSetting("default", "nokey"); }), "setting not found: nokey");
    EXPECT_EQ(MessageOf([&] { C.GetBoolSetting("nogroup", "k"); }), "Setting group not found: nogroup");
    EXPECT_EQ(MessageOf([&] { C.GetFloatSetting("default", "x"); }), "setting not found: x");
    // The last argument decides what a setter does with an unknown name: true raises, as here, and
    // false ignores the call, as further down.
    EXPECT_EQ(MessageOf([&] { C.SetIntegerSetting("default", "x", 1, true); }), "setting not found: x");
    EXPECT_EQ(MessageOf([&] { C.SetBoolSetting("g2", "x", true, true); }), "Setting group not found: g2");
    EXPECT_EQ(MessageOf([&] { C.FindSettingGroup("g2", true); }), "Setting group not found: g2");

    // The Def readers return the caller's fallback whether the key or the whole group is missing.
    EXPECT_EQ(C.GetIntegerSettingDef("default", "nokey", 7), 7);
    EXPECT_EQ(C.GetIntegerSettingDef("nogroup", "k", -7), -7);
    EXPECT_TRUE(C.GetBoolSettingDef("nogroup", "k", true));
    EXPECT_EQ(C.GetStringSettingDef("default", "nokey", "dflt"), "dflt");
    EXPECT_EQ(C.FindSetting("nogroup", "k", false), nullptr);

    // Setters never register.
    C.SetStringSetting("default", "nokey", "v", false);
    C.SetStringSetting("nogroup", "k", "v", false);
    EXPECT_EQ(C.FindSetting("default", "nokey", false), nullptr);
    EXPECT_EQ(C.FindSettingGroup("nogroup", false), nullptr);
    // Only "default", registered at the top, may be there.
    EXPECT_EQ(C.Groups.size(), 1u);
}

TEST_F(ConfigStore, WithoutALoaderNothingIsReadOrWritten)
{
    C.RegisterSettingDefault("g", "k", "1");
    C.LoadAll();
    C.SaveAll();
    C.LoadSettingGroup("g");
    C.SaveSettingGroup("g");
    EXPECT_EQ(C.GetStringSetting("g", "k"), "1");
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(ConfigStore, GroupsAreReadAndWrittenInRegistrationOrder)
{
    // "b" is registered before "a", and "z" joins "b" after "a" exists. The logs below therefore
    // tell registration order from alphabetical order and show that a group is handled in one
    // piece.
    C.RegisterSettingDefault("b", "x", "1");
    C.RegisterSettingDefault("a", "y", "2");
    C.RegisterSettingDefault("b", "z", "3");
    TRecordingLoader* L = InstallLoader();
    C.SetStringSetting("b", "x", "", true); // an empty value is written like any other
    C.SaveAll();
    EXPECT_EQ(L->Log, (std::vector<std::string>{"open for writing b", "write b/x", "write b/z", "close b",
                                               "open for writing a", "write a/y", "close a"}));
    EXPECT_EQ(L->Stored["b"]["x"], "");
    L->Log.clear();
    // Changed behind the store's back, so the 20 read below can only have come from the loader.
    L->Stored["a"]["y"] = "20";
    C.LoadAll();
    EXPECT_EQ(L->Log, (std::vector<std::string>{"open b", "read b/x", "read b/z", "close b", "open a", "read a/y",
                                               "close a"}));
    EXPECT_EQ(C.GetStringSetting("a", "y"), "20");
    // One group alone; unknown names do nothing.
    L->Log.clear();
    C.LoadSettingGroup("a");
    C.SaveSettingGroup("unknown");
    // Names are case-sensitive, so "A" is as unknown as "unknown", and neither adds to the log.
    C.LoadSettingGroup("A");
    EXPECT_EQ(L->Log, (std::vector<std::string>{"open a", "read a/y", "close a"}));
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(ConfigStore, AGroupThatWasNeverSavedKeepsItsValues)
{
    C.RegisterSettingDefault("g", "k", "dflt");
    C.SetStringSetting("g", "k", "mine", true);
    TRecordingLoader* L = InstallLoader();
    C.LoadAll();
    // No "close g" follows: a group that did not open is not closed.
    EXPECT_EQ(L->Log, (std::vector<std::string>{"open g"}));
    // The current value stays; loading does not reset it to "dflt".
    EXPECT_EQ(C.GetStringSetting("g", "k"), "mine");
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(ConfigStore, AGroupThatCannotBeWrittenIsSkippedAndReported)
{
    C.RegisterSettingDefault("first", "a", "1");
    C.RegisterSettingDefault("broken", "b1", "1");
    C.RegisterSettingDefault("broken", "b2", "1");
    C.RegisterSettingDefault("locked", "c", "1");
    C.RegisterSettingDefault("last", "d", "1");
    TRecordingLoader* L = InstallLoader();
    // The throw at b1 ends the group, so b2 is never tried, but "close broken" must still be
    // logged. "locked" fails earlier, at opening, and so has neither writes nor a close.
    L->FailWriteOf = {"b1"};
    L->ClosedGroups = {"locked"};
    C.SaveAll();
    // The failing group is closed, the others are all written.
    EXPECT_EQ(L->Log, (std::vector<std::string>{"open for writing first", "write first/a", "close first",
                                               "open for writing broken", "write broken/b1", "close broken",
                                               "open for writing locked", "open for writing last", "write last/d",
                                               "close last"}));
    EXPECT_EQ(L->Stored.count("broken"), 0u);
    EXPECT_EQ(L->Stored["last"]["d"], "1");
    ASSERT_EQ(Warnings.size(), 2u);
    EXPECT_EQ(Warnings[0], "settings group \"broken\" could not be saved: disk full");
    EXPECT_EQ(Warnings[1], "settings group \"locked\" could not be saved: its key could not be opened");
    EXPECT_EQ(Categories, (std::vector<int32_t>{4096, 4096}));
}

TEST_F(ConfigStore, AValueThatCannotBeReadDoesNotStopTheGroup)
{
    C.RegisterSettingDefault("g", "a", "1");
    C.RegisterSettingDefault("g", "bad", "2");
    C.RegisterSettingDefault("g", "c", "3");
    TRecordingLoader* L = InstallLoader();
    L->Stored["g"] = {{"a", "10"}, {"bad", "20"}, {"c", "30"}};
    L->FailReadOf = {"bad"};
    C.LoadAll();
    EXPECT_EQ(C.GetStringSetting("g", "a"), "10");
    // Unlike a failed write, a failed read skips just that setting: "bad" keeps its 2, the stored
    // 20 is not taken, and "c" is still read.
    EXPECT_EQ(C.GetStringSetting("g", "bad"), "2");
    EXPECT_EQ(C.GetStringSetting("g", "c"), "30");
    EXPECT_EQ(L->Log.back(), "close g");
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0], "setting \"bad\" of group \"g\" could not be read: Invalid registry data type: \"bad\"");
    EXPECT_EQ(Categories[0], 4096);
}

TEST_F(ConfigStore, ALoaderCanBeReplaced)
{
    TRecordingLoader* First = InstallLoader();
    EXPECT_EQ(C.GetLoader(), First);
    // The store owned the loader, so First must not be used from here on.
    C.SetLoader(nullptr);
    EXPECT_EQ(C.GetLoader(), nullptr);
}

TEST(ConfigWarnings, AReceiverThatRaisesIsContained)
{
    TConfigWarningEvent Old = SetConfigWarningHandler([](const std::string&, int32_t) { throw Exception("boom"); });
    // Warnings are reported while another failure is being handled, so a receiver that throws must
    // not disturb the caller.
    EXPECT_NO_THROW(ReportConfigWarning("x"));
    int Calls = 0;
    SetConfigWarningHandler([&](const std::string& Text, int32_t Category) {
        ++Calls;
        EXPECT_EQ(Text, "y");
        EXPECT_EQ(Category, ConfigWarningCategory);
    });
    ReportConfigWarning("y");
    EXPECT_EQ(Calls, 1);
    // Old is the receiver from before both replacements. It has to be back before Calls goes out
    // of scope, since the second receiver refers to it.
    SetConfigWarningHandler(Old);
}

TEST(ConfigGlobal, OneStoreForTheWholeRun)
{
    TConfigHandler* G = GlobalConfigHandler();
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(GlobalConfigHandler(), G);
    // Holds only while no test in the same program leaves a loader in the shared store; one that
    // installs a loader there must take it out again.
    EXPECT_EQ(G->GetLoader(), nullptr);
}
