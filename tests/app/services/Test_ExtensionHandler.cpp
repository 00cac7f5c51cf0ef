/*
 * Builds the filter strings of file dialogs from registered groups and extensions, and checks the
 * lookups behind them. A group is registered under a name, an extension then joins it by that
 * name, and a filter is the description, a bar and the masks joined by semicolons. Descriptions
 * are stored as keys and turned into text by the function given to the handler, or by the
 * program's language texts when none is given. Tests of the second kind call LoadEnglish first,
 * because those texts sit in one shared handler.
 */
#include "app/services/Unit_ExtensionHandler.h"

#include <gtest/gtest.h>

#include <set>

#include "app/services/Unit_StringResources.h"

namespace {

// A failed ASSERT_NE returns from this helper only, which is why it has to return void.
void LoadEnglish()
{
    TStringResourceHandler* Texts = GlobalStringResourceHandler();
    ASSERT_NE(Texts, nullptr);
    Texts->Language = "english";
    Texts->LoadLanguage();
}

// GetText never reports a missing text as empty; it returns "%%%%" and the key, so that form is
// what to compare with.
bool HasText(const std::string& Key)
{
    return GetText(Key) != "%%%%" + Key;
}

// Texts shown as "<KEY>", so a filter string shows which key it used.
std::string BracketKey(const std::string& Key)
{
    return "<" + Key + ">";
}

TEST(ExtensionHandler, TheFilterStringsOfTheStandardGroups)
{
    TExtensionHandler H(BracketKey);
    RegisterStandardFileExtensions(H);

    EXPECT_EQ(H.GetGroupFilter("modelfiles"),
              "<FILEDESCRIPTION_MODELFILES>|*.stl;*.obj;*.3ds;*.x3d;*.x3db;*.gts;*.qcm;*.stp;*.step;*.igs;*.iges");
    EXPECT_EQ(H.GetGroupFilter("slicefiles"),
              "<FILEDESCRIPTION_SLICEFILES>|*.usf;*.sli;*.cli;*.slc;*.ssl;*.cls;*.slm;*.clf;*.gcode;*.gcd;*.bfb;"
              "*.bgc");
    // The masks follow the order of registration: models, then slices, then the project file,
    // which neither of the other two groups lists.
    EXPECT_EQ(H.GetGroupFilter("allknown"),
              "<FILEDESCRIPTION_ALLKNOWN>|*.stl;*.obj;*.3ds;*.x3d;*.x3db;*.gts;*.qcm;*.stp;*.step;*.igs;*.iges;"
              "*.usf;*.sli;*.cli;*.slc;*.ssl;*.cls;*.slm;*.clf;*.gcode;*.gcd;*.bfb;*.bgc;*.kestproject");
    EXPECT_EQ(H.GetGroupFilter("ALLKNOWN"), H.GetGroupFilter("allknown"));
}

TEST(ExtensionHandler, ExtensionFiltersUseTheLanguageTexts)
{
    LoadEnglish();
    TExtensionHandler H; // the program's language texts
    RegisterStandardFileExtensions(H);
    EXPECT_EQ(H.GetExtensionFilter("stl"), "STL File (STL)|*.stl");
    EXPECT_EQ(H.GetExtensionFilter("STL"), "STL File (STL)|*.stl");
    EXPECT_EQ(H.GetExtensionFilter("usf"), "Universal Slice File (USF)|*.usf");
    EXPECT_EQ(H.GetExtensionFilter("wrl"), "Virtual Reality Modeling Language (VRML)|*.wrl");
    // An unknown extension gives an empty string, which lets a caller leave it out of a joined
    // filter.
    EXPECT_EQ(H.GetExtensionFilter("abf"), ""); // recognised by nobody
    EXPECT_EQ(H.GetExtensionFilter(""), "");
}

TEST(ExtensionHandler, EveryDescriptionKeyHasALanguageText)
{
    LoadEnglish();
    std::set<std::string> Keys;
    // Records each key the handler asks for. Keys is captured by reference and must therefore be
    // declared before H.
    TExtensionHandler H([&Keys](const std::string& Key) {
        Keys.insert(Key);
        return Key;
    });
    RegisterStandardFileExtensions(H);
    // The returned filters are ignored; the calls are made only so that the recorder sees the
    // keys.
    for (int32_t I = 0; I < H.GetExtensionCount(); ++I)
        H.GetExtensionFilter(H.GetExtension(I)->Extension);
    for (const char* G : {ExtensionGroupAllKnown, ExtensionGroupSliceFiles, ExtensionGroupModelFiles})
        H.GetGroupFilter(G);
    // Without this the test would pass if no key had been recorded at all.
    ASSERT_GT(Keys.size(), 10u);
    // Collects every gap, so that one run names them all.
    std::string Missing;
    for (const std::string& Key : Keys)
        if (!HasText(Key))
            Missing += " " + Key;
    EXPECT_TRUE(Missing.empty()) << "file descriptions without a language text:" << Missing;
}

TEST(ExtensionHandler, TheSliceOpenDialogFindsTheFormatsItOffers)
{
    // The slice commander's dialog joins the filter of every one of these
    // that is not empty; "abf" is offered by name but read by nothing.
    TExtensionHandler H(BracketKey);
    RegisterStandardFileExtensions(H);
    for (const char* E : {"usf", "sli", "cli", "slc", "ssl", "cls", "slm", "clf", "gcode", "gcd", "bfb"})
        EXPECT_NE(H.GetExtensionFilter(E), "") << E;
    EXPECT_FALSE(H.ExtensionExists("abf"));
    // The writers' and the project's save dialogs.
    for (const char* E : {"stl", "amf", "qcm", "gts", "obj", "x3d", "x3db", "3ds", "wrl", "ply", "kestlist",
                          "kestproject"})
        EXPECT_TRUE(H.ExtensionExists(E)) << E;
}

TEST(ExtensionHandler, GroupsAndExtensionsAreLookedUpInAnyCase)
{
    TExtensionHandler H(BracketKey);
    EXPECT_EQ(H.FindGroup("modelfiles"), nullptr);
    EXPECT_EQ(H.GetGroupFilter("modelfiles"), "");

    TExtensionGroup* G = H.RegisterGroup("ModelFiles", "KEY_A");
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->Name, "modelfiles");
    EXPECT_EQ(H.FindGroup("MODELFILES"), G);
    EXPECT_EQ(H.GetGroupFilter("modelfiles"), ""); // no extension yet: no filter
    // Registering a group again returns the same object with the new description, so pointers held
    // by callers stay valid.
    EXPECT_EQ(H.RegisterGroup("modelfiles", "KEY_B"), G);
    EXPECT_EQ(G->DescriptionKey, "KEY_B");

    TExtensionEntry* E = H.RegisterExtension("STL", "DESC_STL", "modelfiles");
    EXPECT_EQ(E->Extension, "stl");
    EXPECT_EQ(E->GetMask(), "*.stl");
    EXPECT_TRUE(H.ExtensionExists("Stl"));
    EXPECT_EQ(H.FindExtension("stl"), E);
    EXPECT_EQ(H.GetGroupFilter("modelfiles"), "<KEY_B>|*.stl");
}

TEST(ExtensionHandler, AnExtensionRegisteredAgainJoinsTheOtherGroupAndKeepsItsPlace)
{
    TExtensionHandler H(BracketKey);
    H.RegisterGroup("a", "A");
    H.RegisterGroup("b", "B");
    TExtensionEntry* Stl = H.RegisterExtension("stl", "STL", "a");
    H.RegisterExtension("obj", "OBJ", "b");
    // An extension behaves differently from a group here: it gains the second group but keeps its
    // first description, so "OTHER" is ignored.
    EXPECT_EQ(H.RegisterExtension("stl", "OTHER", "b"), Stl);
    H.RegisterExtension("stl", "OTHER", "b"); // joining twice changes nothing
    EXPECT_EQ(H.GetExtensionCount(), 2);
    EXPECT_EQ(Stl->Groups, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(H.GetExtensionFilter("stl"), "<STL>|*.stl");
    // stl joined this group after obj but was registered earlier, and the order of registration
    // decides.
    EXPECT_EQ(H.GetGroupFilter("b"), "<B>|*.stl;*.obj"); // registration order
    EXPECT_TRUE(Stl->BelongsToGroup("B"));

    H.RegisterExtension("ply", "PLY", ""); // no group
    EXPECT_TRUE(H.GetExtension(2)->Groups.empty());
    EXPECT_EQ(H.GetExtension(0), Stl);
    // Three extensions have the indexes 0 to 2. An index outside that range gives null.
    EXPECT_EQ(H.GetExtension(3), nullptr);
    EXPECT_EQ(H.GetExtension(-1), nullptr);
}

TEST(ExtensionHandler, TheGlobalHandlerIsOne)
{
    TExtensionHandler* A = GlobalExtensionHandler();
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A, GlobalExtensionHandler());
}

} // namespace
