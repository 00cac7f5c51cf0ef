// The named folder and colour tables, against an in-memory registry key that
// behaves like the settings store's: typed values, names matched without
// regard to ASCII case, a read of the wrong type raises.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_PathHandler.h"

namespace {

// Values sit in a vector in the order they first arrived, so names are listed in that order. The
// load tests depend on this, because it decides the order in which a table sees them.
class TMemoryKey : public IRegistryKey {
public:
    struct TValue {
        std::string Name;
        bool IsInteger;
        std::string Text;
        int32_t Number;
    };

    void GetValueNames(std::vector<std::string>& Names) override
    {
        Names.clear();
        for (const auto& V : Values)
            Names.push_back(V.Name);
    }
    bool ValueExists(const std::string& Name) override { return Find(Name) != nullptr; }
    // A missing name and a value of the other type raise the same message, so a caller that wants
    // to tell them apart has to ask ValueExists first.
    std::string ReadString(const std::string& Name) override
    {
        TValue* V = Find(Name);
        if (V == nullptr || V->IsInteger)
            throw ERegistryException("Invalid registry data type: \"" + Name + "\"");
        return V->Text;
    }
    int32_t ReadInteger(const std::string& Name) override
    {
        TValue* V = Find(Name);
        if (V == nullptr || !V->IsInteger)
            throw ERegistryException("Invalid registry data type: \"" + Name + "\"");
        return V->Number;
    }
    // The whole slot is replaced, so an overwrite can change the type of a value and the spelling
    // of its name as well as its content. Writes gets one entry per call, even when the value was
    // already there.
    void WriteString(const std::string& Name, const std::string& Value) override
    {
        Put(Name) = TValue{Name, false, Value, 0};
        Writes.push_back(Name);
    }
    void WriteInteger(const std::string& Name, int32_t Value) override
    {
        Put(Name) = TValue{Name, true, "", Value};
        Writes.push_back(Name);
    }

    // The pointer leads into Values and is good only until that vector grows or is replaced.
    TValue* Find(const std::string& Name)
    {
        for (auto& V : Values)
            if (LowerCaseASCII(V.Name) == LowerCaseASCII(Name))
                return &V;
        return nullptr;
    }
    // An existing value keeps its place in the list, whatever case it is asked for in. A new one
    // goes to the end, which may move the others and leave earlier pointers from Find dangling.
    TValue& Put(const std::string& Name)
    {
        if (TValue* V = Find(Name))
            return *V;
        Values.push_back(TValue{Name, false, "", 0});
        return Values.back();
    }

    std::vector<TValue> Values;
    std::vector<std::string> Writes; // names in the order written
};

// Returns the text of the exception raised by F. The fixed answer for a call that raises nothing
// makes a comparison with an expected message fail readably. Exceptions not derived from
// std::exception pass through.
std::string MessageOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "(no exception)";
}

} // namespace

// ---------------------------------------------------------------- colours

TEST(ColorManager, NamesAreKeptInLowerCaseAndFoundInAnyCase)
{
    TColorManager M;
    M.RegisterColor("Background", ColorRGB(255, 255, 255), ccDefault);
    M.RegisterColor("value_ok", ColorRGB(0, 128, 0), ccMeasure);
    ASSERT_EQ(M.Count(), 2);
    EXPECT_EQ(M.Entries(0)->Name, "background");
    EXPECT_EQ(M.GetColor("BACKGROUND"), 0xFFFFFFu);
    EXPECT_EQ(M.GetColor("Value_OK"), 0x008000u);
    // An unknown name gives 0, the same value as black, so the result alone doesn't show whether
    // the colour exists.
    EXPECT_EQ(M.GetColor("nothing"), 0u);
}

TEST(ColorManager, RegisteringAgainChangesOnlyTheColour)
{
    TColorManager M;
    M.RegisterColor("platform", ColorRGB(204, 204, 0), ccDefault);
    // The name is folded to lower case before the look-up, so this meets the first entry. The
    // colour is replaced, while the new category is ignored.
    M.RegisterColor("PLATFORM", ColorRGB(1, 2, 3), ccMeshRepair);
    ASSERT_EQ(M.Count(), 1);
    // Red is in the low byte: 1 + (2 << 8) + (3 << 16) = 0x030201.
    EXPECT_EQ(M.Entries(0)->Color, 0x030201u);
    EXPECT_EQ(M.Entries(0)->Category, ccDefault);
}

TEST(ColorManager, ErrorsNameTheColour)
{
    TColorManager M;
    M.RegisterColor("background", 0xFFFFFF, ccDefault);
    // The message carries the folded name, which shows that SetColor searches in lower case.
    EXPECT_EQ(MessageOf([&] { M.SetColor("NoSuch_Colour", 1); }), "color nosuch_colour not found");
    // The caption look-up takes the name exactly as given.
    EXPECT_EQ(M.GetCaption("background"), "COLOR_BACKGROUND");
    EXPECT_EQ(MessageOf([&] { M.GetCaption("Background"); }), "color Background not found");
    // With one entry, 0 is the sole valid index. The two calls check the first index beyond each
    // end.
    EXPECT_EQ(MessageOf([&] { M.Entries(1); }), "List index (1) out of bounds");
    EXPECT_EQ(MessageOf([&] { M.Entries(-1); }), "List index (-1) out of bounds");
    M.SetColor("BACKGROUND", 0x123456);
    EXPECT_EQ(M.GetColor("background"), 0x123456u);
}

TEST(ColorManager, CaseOfNamesIsASCIIOnly)
{
    // A locale's case mapping would touch the letters beyond ASCII; keys are
    // identifiers and keep them as they are.
    TColorManager M;
    // The two escaped bytes are one letter in UTF-8. A hex escape runs on as long as hex digits
    // follow, and the N after it ends it.
    M.RegisterColor("GR\xC3\x9CN_Iris", 1, ccDefault); // "GRÜN_Iris"
    ASSERT_EQ(M.Count(), 1);
    EXPECT_EQ(M.Entries(0)->Name, "gr\xC3\x9Cn_iris");
    EXPECT_EQ(M.Entries(0)->GetCaption(), "COLOR_GR\xC3\x9CN_IRIS");
    // The small letter is C3 BC and the stored one C3 9C. Nothing folds one into the other, so the
    // look-up misses and gives 0.
    EXPECT_EQ(M.GetColor("gr\xC3\xBCn_iris"), 0u); // "grün": another name
}

TEST(ColorManager, SavesEveryEntryAsAnInteger)
{
    TColorManager M;
    // Registered against the alphabet, so that the order of the writes checked below can't be
    // mistaken for the order of registration.
    M.RegisterColor("Zeta", ColorRGB(1, 2, 3), ccDefault);
    M.RegisterColor("alpha", ColorRGB(4, 5, 6), ccLabeling);
    TMemoryKey K;
    M.SaveToSettings(K);
    ASSERT_EQ(K.Values.size(), 2u);
    EXPECT_EQ(K.ReadInteger("zeta"), 0x030201);
    EXPECT_EQ(K.ReadInteger("alpha"), 0x060504);
    // In the order of the name map.
    EXPECT_EQ(K.Writes, (std::vector<std::string>{"alpha", "zeta"}));
}

TEST(ColorManager, LoadsKnownNamesAndSkipsTheRest)
{
    TColorManager M;
    M.RegisterColor("background", 0xFFFFFF, ccDefault);
    M.RegisterColor("platform", 0x00CCCC, ccDefault);
    M.RegisterColor("collisions", 0x0000FF, ccDefault);
    TMemoryKey K;
    K.Values = {{"BACKGROUND", true, "", 0x112233},
                {"platform", false, "12345", 0}, // text: skipped, the default stays
                {"unknown", true, "", 7},
                {"collisions", true, "", -1}};
    M.LoadFromSettings(K);
    EXPECT_EQ(M.Count(), 3); // loading never adds colours
    // The key spells this name in capitals, yet it reaches the lower-case entry.
    EXPECT_EQ(M.GetColor("background"), 0x112233u);
    EXPECT_EQ(M.GetColor("platform"), 0x00CCCCu);
    // The stored -1 is taken over bit for bit, so all 32 bits are set, including the byte above
    // the three colour channels.
    EXPECT_EQ(M.GetColor("collisions"), 0xFFFFFFFFu);
    EXPECT_EQ(M.GetColor("unknown"), 0u);
}

// ---------------------------------------------------------------- folders

TEST(PathHandler, SettersAddItemsAndGettersAnswerEmptyForUnknownNames)
{
    TPathHandler P;
    P.SetPath("default_openpart", "/home/a");
    // Either setter creates the item when the name is new and leaves its other folder empty.
    P.SetLastPath("slicecommander_openslice", "/tmp/x");
    ASSERT_EQ(P.Count(), 2);
    EXPECT_EQ(P.GetPath("default_openpart"), "/home/a");
    EXPECT_EQ(P.GetLastPath("default_openpart"), "");
    EXPECT_EQ(P.Items(1)->Name, "slicecommander_openslice");
    EXPECT_EQ(P.Items(1)->Path, "");
    // Folder names are matched exactly, unlike colour names, so a change of case is simply an
    // unknown name.
    EXPECT_EQ(P.GetPath("Default_OpenPart"), ""); // byte for byte
    EXPECT_EQ(P.GetLastPath("none"), "");
    P.SetPath("default_openpart", "/home/b");
    EXPECT_EQ(P.Count(), 2);
    EXPECT_EQ(P.GetPath("default_openpart"), "/home/b");
    EXPECT_EQ(MessageOf([&] { P.Items(2); }), "List index (2) out of bounds");
}

TEST(PathHandler, CaptionKeys)
{
    TPathHandler P;
    P.SetPath("default_openpart", "");
    P.SetPath("iris_folder", "");
    EXPECT_EQ(P.GetCaption("default_openpart"), "PATH_DEFAULT_OPENPART");
    EXPECT_EQ(P.GetCaption("iris_folder"), "PATH_IRIS_FOLDER"); // ASCII upper case, whatever the locale
    // An unknown name gets an empty caption here, where the colour table raises.
    EXPECT_EQ(P.GetCaption("DEFAULT_OPENPART"), "");
}

TEST(PathHandler, SavesBothFoldersOfEveryItemEvenWhenEmpty)
{
    // An empty folder is written too: a folder the user cleared must not
    // come back from the file at the next start.
    TPathHandler P;
    // This item has a last folder but no path, so saving must write an empty string under its
    // plain name.
    P.SetLastPath("fresh", "/last");
    P.SetPath("full", "/a");
    P.SetLastPath("full", "/b");
    TMemoryKey K;
    K.Values = {{"fresh", false, "/stale", 0}};
    P.SaveToSettings(K);
    // Each item gives two values, the path under its own name and then the last folder under the
    // name with "_last" appended.
    EXPECT_EQ(K.Writes, (std::vector<std::string>{"fresh", "fresh_last", "full", "full_last"}));
    // The stale value has been overwritten by the empty path; skipping empty folders would have
    // left "/stale" in place.
    EXPECT_EQ(K.ReadString("fresh"), "");
    EXPECT_EQ(K.ReadString("fresh_last"), "/last");
    EXPECT_EQ(K.ReadString("full"), "/a");
    EXPECT_EQ(K.ReadString("full_last"), "/b");
}

TEST(PathHandler, LoadsEveryValueOfTheKey)
{
    TPathHandler P;
    P.SetPath("default_openpart", "/old");
    TMemoryKey K;
    // A name ending in "_last" fills the last folder of the item named by the rest, and other
    // names fill the path. The bare "_last" therefore leaves an empty name, which is accepted as
    // an item.
    K.Values = {{"default_openpart", false, "/parts", 0},
                {"default_openpart_last", false, "/parts/last", 0},
                {"_last", false, "/nameless", 0},
                {"number", true, "", 5}, // another type: skipped
                {"extra", false, "/x", 0}};
    P.LoadFromSettings(K);
    // Five values make three items: the first two share one, the integer makes none, and the
    // nameless one and "extra" are new.
    ASSERT_EQ(P.Count(), 3);
    EXPECT_EQ(P.GetPath("default_openpart"), "/parts");
    EXPECT_EQ(P.GetLastPath("default_openpart"), "/parts/last");
    // The nameless item comes second, after the one that existed before loading. Items keep the
    // order of their creation; sorted by name, the empty one would be first.
    EXPECT_EQ(P.Items(1)->Name, "");
    EXPECT_EQ(P.GetLastPath(""), "/nameless");
    EXPECT_EQ(P.GetPath(""), "");
    EXPECT_EQ(P.GetPath("extra"), "/x");
    EXPECT_EQ(P.GetPath("number"), "");
}

TEST(PathHandler, SavedFoldersLoadBackIntoAFreshTable)
{
    TPathHandler A;
    // The double blank and the blank at the end must survive, so neither saving nor loading may
    // trim or collapse text.
    A.SetPath("default_openpart", "/home/u/parts with  two blanks ");
    A.SetLastPath("default_openpart", "");
    A.SetLastPath("slicecommander_openslice", "/s");
    TMemoryKey K;
    A.SaveToSettings(K);
    TPathHandler B;
    B.LoadFromSettings(K);
    // Two items were saved as four values, and the suffix brings each pair back together.
    ASSERT_EQ(B.Count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(B.Items(i)->Name, A.Items(i)->Name);
        EXPECT_EQ(B.Items(i)->Path, A.Items(i)->Path);
        EXPECT_EQ(B.Items(i)->LastPath, A.Items(i)->LastPath);
    }
}

TEST(PathHandler, MachineSettingsAreNeverWritable)
{
    EXPECT_FALSE(CanWriteMachineSettings());
}
