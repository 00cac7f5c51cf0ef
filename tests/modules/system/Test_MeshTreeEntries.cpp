// The parts section of the module tree over a real scene of small boxes: its
// entries mirror the groups and parts, follow the scene's changes, keep the
// back pointers of parts and groups right, turn focus and check boxes into
// the module events, show the parts' module options and let go of the scene
// in whichever order the two are freed.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "tests/mesh/model/MeshTreeTestUtil.h"

using namespace treetest;

namespace {

using TSection = TQuarVixTreeEntry_Section_QGM_Meshes;
using TPartEntry = TQuarVixTreeEntry_QGM_Mesh;
using TGroupEntry = TQuarVixTreeEntry_QGM_Group;

constexpr int32_t cFactoryType = 9001; // has a registered entry class
constexpr int32_t cPlainType = 9002;   // has none

// Makes one option class per type id on first use and returns the same object afterwards. Options
// are created with a reference to their class, so the static map keeps the classes alive beyond
// the single test.
const TModuleOptionClass& OptionClass(int32_t TypeID)
{
    static std::map<int32_t, std::unique_ptr<TModuleOptionClass>> Classes;
    // The index operator inserts an empty pointer for an unknown id, and the reference lets the
    // block below fill that slot in place.
    auto& C = Classes[TypeID];
    if (!C) {
        C = std::make_unique<TModuleOptionClass>();
        C->TypeID = TypeID;
        C->Name = "test" + std::to_string(TypeID);
        C->AllowsMultipleInstances = true;
        // The factory function keeps this plain pointer. It stays good because the class lives on
        // the heap, owned by the map, and no slot is erased.
        const TModuleOptionClass* Self = C.get();
        C->Create = [Self](const TModuleOptionMeshContainer& Container, TModuleOptionHandler* Owner) {
            return std::make_unique<TModuleOption>(*Self, Container, Owner);
        };
    }
    return *C;
}

// Adds an option with an empty mesh container. The part's option handler owns it, so the returned
// pointer is good only until RemoveOption.
TModuleOption* AddOption(TQGM_MeshTreeMesh* Part, int32_t TypeID)
{
    TModuleOptionMeshContainer Container;
    return Part->GetModuleOptions().AddOption(OptionClass(TypeID), Container);
}

// The entry class a factory makes; it counts its rebuilds.
class TTestOptionEntry : public TQuarVixTreeOptionEntry {
public:
    using TQuarVixTreeOptionEntry::TQuarVixTreeOptionEntry;
    void Rebuild() override { ++Rebuilds; }
    int32_t Rebuilds = 0;
};

// The scene's structure as the entries show it: groups with their children
// in brackets, parts by name, option entries as "o" (plain) or "f" (made by
// the factory).
std::string Describe(const TQuarVixModuleTreeEntry* Parent)
{
    std::string S;
    for (int32_t I = 0; I < Parent->GetChildCount(); ++I) {
        const TQuarVixModuleTreeEntry* C = Parent->GetChild(I);
        if (!S.empty())
            S += ",";
        // Groups get brackets even when empty, parts get braces only when they have children:
        // "Empty[]" but "Base", and "Lid{f,o}" with two options. The plain option entry is matched
        // by its exact type, so another class derived from it shows up as "?" and does not pass
        // for plain.
        if (auto* G = dynamic_cast<const TGroupEntry*>(C))
            S += G->GetGroup()->Name + "[" + Describe(G) + "]";
        else if (auto* P = dynamic_cast<const TPartEntry*>(C)) {
            S += P->GetPart()->Name;
            if (P->GetChildCount() > 0)
                S += "{" + Describe(P) + "}";
        } else if (dynamic_cast<const TTestOptionEntry*>(C))
            S += "f";
        else if (typeid(*C) == typeid(TQuarVixTreeOptionEntry))
            S += "o";
        else
            S += "?";
    }
    return S;
}

// Every part and group of the scene has exactly the entry the section shows
// for it, under the entry of its own group (the section for the root).
void ExpectBackPointersConsistent(TQGM_MeshTree& Tree, TSection& Section)
{
    // Work list for a breadth-first walk: subgroups are appended while the loop runs. It goes by
    // index because push_back may move the vector's storage, which would break iterators.
    std::vector<TQGM_MeshTreeGroup*> Groups{Tree.GetRoot()};
    // The root has no entry of its own; the section stands in for it, which is why the expected
    // parent is chosen separately below.
    EXPECT_EQ(Tree.GetRoot()->TreeEntry, nullptr);
    for (size_t K = 0; K < Groups.size(); ++K) {
        TQGM_MeshTreeGroup* G = Groups[K];
        TQuarVixModuleTreeEntry* Expected =
            G == Tree.GetRoot() ? static_cast<TQuarVixModuleTreeEntry*>(&Section) : Section.FindGroupEntry(G->GetId());
        // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
        // check.
        ASSERT_NE(Expected, nullptr) << G->Name;
        for (int32_t I = 0; I < G->GetGroupCount(); ++I) {
            TQGM_MeshTreeGroup* S = G->GetGroup(I);
            // The scene keeps its back pointer as a base class pointer. The cast gives null both
            // for a missing entry and for one of the wrong kind, so the assertion below catches
            // either.
            auto* E = dynamic_cast<TGroupEntry*>(S->TreeEntry);
            ASSERT_NE(E, nullptr) << S->Name;
            EXPECT_EQ(E->GetGroup(), S);
            EXPECT_EQ(E->GetParent(), Expected) << S->Name;
            Groups.push_back(S);
        }
        for (int32_t I = 0; I < G->GetMeshCount(); ++I) {
            TQGM_MeshTreeMesh* M = G->GetMesh(I);
            auto* E = dynamic_cast<TPartEntry*>(M->TreeEntry);
            ASSERT_NE(E, nullptr) << M->Name;
            EXPECT_EQ(E->GetPart(), M);
            EXPECT_EQ(E->GetParent(), Expected) << M->Name;
            // The lookup by id and the back pointer must lead to the same entry, otherwise one of
            // them is out of date.
            EXPECT_EQ(Section.FindPartEntry(M->GetId()), E);
        }
    }
}

// Paints into a list of calls.
class TRecordingPainter : public TQuarVixTreePainter {
public:
    // Returns the offset behind the icon, as a real painter does, so that the entry can place its
    // text after it.
    int32_t DrawIcon(const std::string& IconName, int32_t XOffset, uint32_t, bool, int32_t) override
    {
        Calls.push_back("icon " + IconName);
        return XOffset + IconWidth;
    }
    int32_t DrawText(const std::string& Text, int32_t XOffset, bool Bold, int32_t) override
    {
        // The weight goes into the recorded line, which makes a bold caption differ from a plain
        // one in a simple string comparison.
        Calls.push_back(std::string(Bold ? "bold " : "text ") + Text);
        return XOffset + 10;
    }
    // Colours are left out of the record, so the expected lists hold only icons and texts.
    void SetTextColor(uint32_t) override {}
    int32_t GetCellWidth() const override { return 200; }
    std::vector<std::string> Calls;
};

// Sets up a scene, a tree handler with one section and an event handler, but leaves the section
// unattached. Tests call BuildScene, change what they need and then attach. Module events end up
// in Log, selections from code in Selected and repaint requests in Repainted.
class MeshTreeEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The paint test compares English captions such as "Parts", so the language has to be
        // loaded into the global string handler first.
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        // The log keeps the event's kind and the id it carried, for example "part 12", so one
        // comparison covers which events fired, with what value and in what order.
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                                 "default_setcurrentbauteil",
                                 [this](int32_t V) { Log.push_back("part " + std::to_string(V)); }),
                             "test");
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                                 "default_setcurrentmeshgroup",
                                 [this](int32_t V) { Log.push_back("group " + std::to_string(V)); }),
                             "test");
        Events.RegisterEvent(
            std::make_unique<TModuleSimpleEvent>("dorender", [this] { Log.push_back("dorender"); }), "test");
        // What the tree view does when an entry is selected from code.
        Handler->OnSelectNode = [this](TQuarVixModuleTreeEntry* E) {
            Selected.push_back(E);
            // Passing the selection on to the focus is what lets SelectNode reach the module
            // events; without it the selection would only be recorded.
            Handler->SetFocusedEntry(E);
        };
        Handler->OnEntryChanged = [this](TQuarVixModuleTreeEntry* E) { Repainted.push_back(E); };
        // The handler takes ownership of the section. Section is a borrowed pointer and goes bad
        // once the handler or this root entry is freed.
        Section = static_cast<TSection*>(Handler->AddRootEntry(std::make_unique<TSection>(Handler.get(), &Events)));
    }
    void TearDown() override
    {
        // The factory registry outlives a test, and registering the same type twice throws, so the
        // type is released after each test. The call also runs after tests that registered
        // nothing.
        UnregisterOptionEntryClass(cFactoryType);
        // Frees the entries before the scene they point to. Tests that check one of the two orders
        // have already reset a pointer themselves, and the second reset then does nothing.
        Handler.reset();
        Tree.reset();
    }

    // Root: Base, Arm; Housing { Lid, Inner { Screw } }; Empty.
    void BuildScene()
    {
        // Arm is added last, after the groups, although the section lists groups before parts on
        // each level. The expected strings therefore start with Housing and end with Base,Arm.
        TQGM_MeshTreeGroup* R = Tree->GetRoot();
        Base = R->AddMesh(AddBoxEntry(), "Base", 0x808080, true, nullptr, nullptr);
        Housing = R->AddGroup("Housing");
        Lid = Housing->AddMesh(AddBoxEntry(), "Lid", 0x808080, true, nullptr, nullptr);
        Inner = Housing->AddGroup("Inner");
        Screw = Inner->AddMesh(AddBoxEntry(), "Screw", 0x808080, true, nullptr, nullptr);
        Empty = R->AddGroup("Empty");
        Arm = R->AddMesh(AddBoxEntry(), "Arm", 0x808080, true, nullptr, nullptr);
    }

    // Declared first and so destroyed last, because the section was given its address.
    TModuleEventHandler Events;
    std::unique_ptr<TQGM_MeshTree> Tree = std::make_unique<TQGM_MeshTree>();
    std::unique_ptr<TQuarVixModuleTreeHandler> Handler = std::make_unique<TQuarVixModuleTreeHandler>();
    TSection* Section = nullptr;
    std::vector<std::string> Log;
    std::vector<TQuarVixModuleTreeEntry*> Selected;
    std::vector<TQuarVixModuleTreeEntry*> Repainted;
    TQGM_MeshTreeMesh *Base = nullptr, *Lid = nullptr, *Screw = nullptr, *Arm = nullptr;
    TQGM_MeshTreeGroup *Housing = nullptr, *Inner = nullptr, *Empty = nullptr;
};

} // namespace

TEST_F(MeshTreeEntries, MirrorsGroupsAndPartsNestedInSceneOrder)
{
    BuildScene();
    // Hidden before attaching, so the check box must take its first state from the part and not
    // from a later change.
    Arm->Visible = false;
    Section->AttachToTree(Tree.get());

    EXPECT_EQ(Tree->GetListener(), Section);
    EXPECT_EQ(Section->GetTree(), Tree.get());
    // Within a group the subgroups also come first: Inner stands before Lid although Lid was added
    // earlier.
    EXPECT_EQ(Describe(Section), "Housing[Inner[Screw],Lid],Empty[],Base,Arm");
    ExpectBackPointersConsistent(*Tree, *Section);

    EXPECT_EQ(Section->FindGroupEntry(Inner->GetId()), Inner->TreeEntry);
    EXPECT_EQ(Section->FindPartEntry(Screw->GetId())->GetPart(), Screw);
    EXPECT_TRUE(Section->FindPartEntry(Screw->GetId())->Represents(Screw->GetId()));
    EXPECT_EQ(Section->FindPartEntry(987654), nullptr);
    EXPECT_EQ(Section->FindPartEntry(Inner->GetId()), nullptr) << "a group id is no part";
    // The root's id finds no group entry, since the section itself represents the root.
    EXPECT_EQ(Section->FindGroupEntry(Tree->GetRoot()->GetId()), nullptr);

    // Check boxes show the visibility; a group is checked when all below it
    // are visible.
    auto* ArmEntry = Section->FindPartEntry(Arm->GetId());
    auto* BaseEntry = Section->FindPartEntry(Base->GetId());
    EXPECT_TRUE(ArmEntry->ShowCheckBox);
    EXPECT_FALSE(ArmEntry->IsChecked);
    EXPECT_TRUE(BaseEntry->IsChecked);
    EXPECT_TRUE(Section->FindGroupEntry(Housing->GetId())->IsChecked);
    EXPECT_TRUE(Log.empty()) << "building the entries fires nothing";
}

TEST_F(MeshTreeEntries, TreeChangedFollowsTheScene)
{
    BuildScene();
    Section->AttachToTree(Tree.get());
    // Kept to compare addresses at the end: an update must reuse the entries of unchanged parts
    // and not build new ones.
    TPartEntry* BaseEntry = Section->FindPartEntry(Base->GetId());
    TQuarVixModuleTreeEntry* HousingEntry = Section->FindGroupEntry(Housing->GetId());

    struct TStep {
        const char* What;
        std::function<void()> Change;
        const char* Expected;
    };
    // The id is kept and not the part's pointer, because the last step removes the part along with
    // its group.
    int32_t AddedId = 0;
    // The steps run in order on one scene and build on each other, so each expected string
    // includes the earlier changes. Lid, for example, stays in Empty once it is moved there. Screw
    // and Inner are not used again after the steps that remove them.
    const std::vector<TStep> Steps = {
        {"part added to a group",
         [&] { AddedId = Inner->AddMesh(AddBoxEntry(), "Nut", 0x808080, true, nullptr, nullptr)->GetId(); },
         "Housing[Inner[Screw,Nut],Lid],Empty[],Base,Arm"},
        {"group added at the root", [&] { Tree->GetRoot()->AddGroup("Spare"); },
         "Housing[Inner[Screw,Nut],Lid],Empty[],Spare[],Base,Arm"},
        {"part moved to another group", [&] { Lid->MoveToGroup(Empty); },
         "Housing[Inner[Screw,Nut]],Empty[Lid],Spare[],Base,Arm"},
        {"group moved into another", [&] { Inner->MoveGroup(Empty); },
         "Housing[],Empty[Inner[Screw,Nut],Lid],Spare[],Base,Arm"},
        {"part removed", [&] { Inner->RemoveMesh(Screw); }, "Housing[],Empty[Inner[Nut],Lid],Spare[],Base,Arm"},
        {"group removed with its parts", [&] { Empty->RemoveGroup(Inner); },
         "Housing[],Empty[Lid],Spare[],Base,Arm"},
    };
    for (const TStep& S : Steps) {
        S.Change();
        // The moves and additions are shown to the section by this one notification, after the
        // scene has reached its new state.
        Tree->NotifyTreeChanged();
        EXPECT_EQ(Describe(Section), S.Expected) << S.What;
        ExpectBackPointersConsistent(*Tree, *Section);
    }
    // Entries of what stayed in place are the same entries.
    EXPECT_EQ(Section->FindPartEntry(Base->GetId()), BaseEntry);
    EXPECT_EQ(Section->FindGroupEntry(Housing->GetId()), HousingEntry);
    EXPECT_EQ(Section->FindPartEntry(AddedId), nullptr) << "the removed group took the part with it";
}

TEST_F(MeshTreeEntries, ThePartsEntryGoesWithThePartBeforeAnyNotification)
{
    BuildScene();
    Section->AttachToTree(Tree.get());
    // Read before the removal, since the part must not be touched afterwards.
    const int32_t LidId = Lid->GetId();
    ASSERT_NE(Section->FindPartEntry(LidId), nullptr);
    Housing->RemoveMesh(Lid);
    // No notification was sent in between: the removal itself takes the entry away. An entry that
    // waited for the next update would meanwhile point to a part that is gone.
    EXPECT_EQ(Section->FindPartEntry(LidId), nullptr);
    EXPECT_EQ(Describe(Section), "Housing[Inner[Screw]],Empty[],Base,Arm");
}

TEST_F(MeshTreeEntries, CheckBoxesSetVisibilityAndRender)
{
    BuildScene();
    Section->AttachToTree(Tree.get());
    TPartEntry* LidEntry = Section->FindPartEntry(Lid->GetId());
    TQuarVixModuleTreeEntry* HousingEntry = Section->FindGroupEntry(Housing->GetId());

    // Takes the path of a check box click: the entry sets the part's visibility, the group above
    // works out its own box again and one render is requested.
    Handler->SetEntryChecked(LidEntry, false);
    EXPECT_FALSE(Lid->Visible);
    EXPECT_FALSE(HousingEntry->IsChecked) << "the group is mixed now";
    EXPECT_EQ(Log, std::vector<std::string>{"dorender"});

    Log.clear();
    Handler->SetEntryChecked(LidEntry, true);
    EXPECT_TRUE(Lid->Visible);
    EXPECT_TRUE(HousingEntry->IsChecked);
    EXPECT_EQ(Log, std::vector<std::string>{"dorender"});

    // A group's box hides and shows every part below it.
    Log.clear();
    // Two parts change, Lid directly and Screw one group deeper, yet the log below holds a single
    // dorender. The parts are switched together and rendered once.
    Handler->SetEntryChecked(HousingEntry, false);
    EXPECT_FALSE(Lid->Visible);
    EXPECT_FALSE(Screw->Visible);
    // Base lies outside Housing and must keep its state.
    EXPECT_TRUE(Base->Visible);
    EXPECT_FALSE(LidEntry->IsChecked);
    EXPECT_FALSE(Section->FindGroupEntry(Inner->GetId())->IsChecked);
    EXPECT_FALSE(Section->FindPartEntry(Screw->GetId())->IsChecked);
    EXPECT_EQ(Log, std::vector<std::string>{"dorender"});
    Handler->SetEntryChecked(HousingEntry, true);
    EXPECT_TRUE(Lid->Visible);
    EXPECT_TRUE(Screw->Visible);
}

TEST_F(MeshTreeEntries, SelectionChangedRepaintsAndFollowsVisibility)
{
    BuildScene();
    Section->AttachToTree(Tree.get());
    // Drops the repaints that attaching may have caused, so the count below belongs to the
    // notification alone.
    Repainted.clear();
    // Writing the field tells nobody, so the check box is out of date until the notification that
    // follows.
    Base->Visible = false;
    Tree->NotifySelectionChanged();
    EXPECT_FALSE(Section->FindPartEntry(Base->GetId())->IsChecked);
    // Four parts and three groups.
    EXPECT_EQ(Repainted.size(), 7u);
    for (TQGM_MeshTreeMesh* P : {Base, Lid, Screw, Arm})
        EXPECT_NE(std::find(Repainted.begin(), Repainted.end(), Section->FindPartEntry(P->GetId())), Repainted.end());
}

TEST_F(MeshTreeEntries, FocusMakesThePartOrGroupCurrent)
{
    BuildScene();
    Section->AttachToTree(Tree.get());
    Handler->SetFocusedEntry(Section->FindPartEntry(Lid->GetId()));
    Handler->SetFocusedEntry(Section->FindGroupEntry(Inner->GetId()));
    // The section stands for no part or group, so focusing it adds no third line to the log.
    Handler->SetFocusedEntry(Section);
    EXPECT_EQ(Log, (std::vector<std::string>{"part " + std::to_string(Lid->GetId()),
                                             "group " + std::to_string(Inner->GetId())}));
}

TEST_F(MeshTreeEntries, SelectionFromCodeOrFromARebuildFiresNothing)
{
    BuildScene();
    Section->AttachToTree(Tree.get());
    TPartEntry* LidEntry = Section->FindPartEntry(Lid->GetId());

    // The module selects the entry of its current part inside silent
    // brackets.
    Handler->BeginSilent();
    LidEntry->SelectNode();
    Handler->EndSilent();
    EXPECT_EQ(Handler->GetFocusedEntry(), LidEntry);
    EXPECT_TRUE(Log.empty());

    // A rebuild selects the focused entry again, silently.
    Selected.clear();
    // Changes the scene away from the focused entry: Lid's entry survives and must still be
    // selected once more, exactly one time, after the rebuild.
    Arm->MoveToGroup(Empty);
    Tree->NotifyTreeChanged();
    EXPECT_EQ(Selected, std::vector<TQuarVixModuleTreeEntry*>{LidEntry});
    EXPECT_EQ(Handler->GetFocusedEntry(), LidEntry);
    EXPECT_TRUE(Log.empty());

    // The same selection without the brackets is a user's and fires.
    TPartEntry* BaseEntry = Section->FindPartEntry(Base->GetId());
    BaseEntry->SelectNode();
    EXPECT_EQ(Log, std::vector<std::string>{"part " + std::to_string(Base->GetId())});

    // A focused entry whose part goes leaves no focus behind.
    Log.clear();
    // Base's entry holds the focus at this point. Its removal must clear the focus, or the handler
    // would keep a pointer to an entry that no longer exists.
    Tree->GetRoot()->RemoveMesh(Base);
    Tree->NotifyTreeChanged();
    EXPECT_EQ(Handler->GetFocusedEntry(), nullptr);
    EXPECT_TRUE(Log.empty());
}

TEST_F(MeshTreeEntries, OptionEntriesFollowThePartsOptions)
{
    // Registered before attaching, because the factory is asked at the moment an option's entry is
    // made.
    RegisterOptionEntryClass(cFactoryType, [](TQuarVixModuleTreeHandler* H, TQuarVixModuleTreeEntry* P,
                                              TModuleOption* O) -> std::unique_ptr<TQuarVixTreeOptionEntry> {
        return std::make_unique<TTestOptionEntry>(H, P, O);
    });
    BuildScene();
    TModuleOption* A = AddOption(Lid, cFactoryType);
    TModuleOption* B = AddOption(Lid, cPlainType);
    // A rebuild shows the options of every part.
    Section->AttachToTree(Tree.get());
    TPartEntry* LidEntry = Section->FindPartEntry(Lid->GetId());
    EXPECT_EQ(Describe(LidEntry), "f,o");
    // The lookup goes by entry class and option id together.
    auto* AEntry = LidEntry->FindChild<TTestOptionEntry>(A->GetId());
    ASSERT_NE(AEntry, nullptr);
    EXPECT_EQ(AEntry->GetOption(), A);
    // A new entry is rebuilt once when it is made. The same count after the next update shows that
    // unchanged options cause no further rebuild.
    EXPECT_EQ(AEntry->Rebuilds, 1);
    TQuarVixTreeOptionEntry* BEntry = LidEntry->FindChild<TQuarVixTreeOptionEntry>(B->GetId());
    ASSERT_NE(BEntry, nullptr);
    EXPECT_EQ(BEntry->GetOption(), B);

    // Nothing changed: the same entries.
    LidEntry->UpdateOptionEntries();
    EXPECT_EQ(LidEntry->FindChild<TTestOptionEntry>(A->GetId()), AEntry);
    EXPECT_EQ(LidEntry->FindChild<TQuarVixTreeOptionEntry>(B->GetId()), BEntry);
    EXPECT_EQ(AEntry->Rebuilds, 1);

    // A freed option's entry goes (its option is not read any more), a new
    // option gets one.
    ASSERT_TRUE(Lid->GetModuleOptions().RemoveOption(A));
    TModuleOption* C = AddOption(Lid, cFactoryType);
    LidEntry->UpdateOptionEntries();
    // The surviving entry of B moves up to the first place and the new option C is appended, which
    // turns "f,o" into "o,f".
    EXPECT_EQ(Describe(LidEntry), "o,f");
    // Ends the test here if the count is wrong, so that the two child accesses below stay within
    // range.
    ASSERT_EQ(LidEntry->GetChildCount(), 2);
    EXPECT_EQ(static_cast<TQuarVixTreeOptionEntry*>(LidEntry->GetChild(0)), BEntry);
    EXPECT_EQ(static_cast<TQuarVixTreeOptionEntry*>(LidEntry->GetChild(1))->GetOption(), C);
    // The entry stores the option's id itself. That allows it to be matched against the part's
    // options without reading an option that may already be freed.
    EXPECT_EQ(LidEntry->GetChild(1)->Data, C->GetId());

    // A part entry keeps its option entries through a rebuild.
    Tree->NotifyTreeChanged();
    EXPECT_EQ(Section->FindPartEntry(Lid->GetId()), LidEntry);
    EXPECT_EQ(Describe(LidEntry), "o,f");

    // Without options: no option entries; parts without any have none.
    Lid->GetModuleOptions().RemoveOption(B);
    Lid->GetModuleOptions().RemoveOption(C);
    LidEntry->UpdateOptionEntries();
    EXPECT_EQ(LidEntry->GetChildCount(), 0);
    EXPECT_FALSE(Base->HasModuleOptions());
    EXPECT_EQ(Section->FindPartEntry(Base->GetId())->GetChildCount(), 0);
}

TEST_F(MeshTreeEntries, FactoriesAreRegisteredOncePerTypeAndMayDecline)
{
    // The factory below writes into this local list by reference. TearDown unregisters the factory
    // before another test can build entries.
    std::vector<TModuleOption*> Asked;
    RegisterOptionEntryClass(cFactoryType, [&](TQuarVixModuleTreeHandler*, TQuarVixModuleTreeEntry*, TModuleOption* O) {
        Asked.push_back(O);
        return std::unique_ptr<TQuarVixTreeOptionEntry>();
    });
    // Turns the outcome into text. A call that does not throw yields "no exception", which then
    // fails the comparison with the expected message.
    auto Message = [](const std::function<void()>& F) -> std::string {
        try {
            F();
        } catch (const Exception& E) {
            return E.what();
        }
        return "no exception";
    };
    // The second registration is refused and the first factory stays in place, as the list of
    // asked options shows further down.
    EXPECT_EQ(Message([] {
                  RegisterOptionEntryClass(cFactoryType, [](TQuarVixModuleTreeHandler*, TQuarVixModuleTreeEntry*,
                                                            TModuleOption*) { return nullptr; });
              }),
              "class already registered: 9001");
    // An empty function object is turned away at registration, not when an entry is first needed.
    EXPECT_EQ(Message([] { RegisterOptionEntryClass(cPlainType, TOptionEntryFactory()); }),
              "invalid option entry class");

    // A factory that makes nothing leaves the plain entry.
    BuildScene();
    TModuleOption* A = AddOption(Base, cFactoryType);
    Section->AttachToTree(Tree.get());
    // One option means one question to the factory. Its empty answer is final for that entry, and
    // the plain class takes over.
    EXPECT_EQ(Asked, std::vector<TModuleOption*>{A});
    EXPECT_EQ(Describe(Section->FindPartEntry(Base->GetId())), "o");
}

TEST_F(MeshTreeEntries, PaintsCaptionNamesAndSelection)
{
    BuildScene();
    // A part without a name is painted with a placeholder text, while the part itself keeps its
    // empty name.
    Lid->Name.clear();
    // Selection in the scene is what makes a part's text bold; the section's caption is bold
    // without it.
    Base->SetSelected(true);
    Section->AttachToTree(Tree.get());
    struct TCase {
        TQuarVixModuleTreeEntry* Entry;
        std::vector<std::string> Calls;
    };
    // The entries are looked up after attaching, since they do not exist before.
    const std::vector<TCase> Cases = {
        {Section, {"icon group", "bold Parts"}},
        {Section->FindGroupEntry(Housing->GetId()), {"icon group", "text Housing"}},
        {Section->FindPartEntry(Base->GetId()), {"icon part", "bold Base"}},
        {Section->FindPartEntry(Arm->GetId()), {"icon part", "text Arm"}},
        {Section->FindPartEntry(Lid->GetId()), {"icon part", "text <unnamed>"}},
    };
    for (const TCase& C : Cases) {
        // A new painter for each case, so the recorded calls do not add up across entries.
        TRecordingPainter P;
        C.Entry->Paint(P);
        EXPECT_EQ(P.Calls, C.Calls);
    }
}

TEST_F(MeshTreeEntries, SceneFreedFirstDetachesTheSection)
{
    BuildScene();
    Section->AttachToTree(Tree.get());
    // The scene lets go of its listener while it is destroyed, so the section must have dropped
    // the tree and its entries by the time this returns.
    Tree.reset();
    EXPECT_EQ(Section->GetTree(), nullptr);
    EXPECT_EQ(Section->GetChildCount(), 0);
    // An update without a scene must do nothing and must not reach for the freed tree.
    Section->TreeChanged();
    EXPECT_EQ(Section->GetChildCount(), 0);
}

TEST_F(MeshTreeEntries, SectionFreedFirstReleasesTheScene)
{
    BuildScene();
    Section->AttachToTree(Tree.get());
    // Frees the section, so the checks below ask only the scene.
    Handler->RemoveEntry(Section);
    EXPECT_EQ(Tree->GetListener(), nullptr);
    for (int32_t I = 0; I < Tree->GetMeshCount(); ++I)
        EXPECT_EQ(Tree->GetMesh(I)->TreeEntry, nullptr);
    for (TQGM_MeshTreeGroup* G : {Housing, Inner, Empty})
        EXPECT_EQ(G->TreeEntry, nullptr);
    // With the section gone, a notification and a removal must both work without reaching a freed
    // entry. Stale back pointers would show up here.
    Tree->NotifyTreeChanged();
    Tree->GetRoot()->RemoveMesh(Base);
}

TEST_F(MeshTreeEntries, HandlerFreedFirstReleasesTheScene)
{
    BuildScene();
    Section->AttachToTree(Tree.get());
    // Destroys the section along with the handler and without a RemoveEntry call, so the release
    // has to come from the destruction itself.
    Handler.reset();
    EXPECT_EQ(Tree->GetListener(), nullptr);
    for (int32_t I = 0; I < Tree->GetMeshCount(); ++I)
        EXPECT_EQ(Tree->GetMesh(I)->TreeEntry, nullptr);
    EXPECT_EQ(Inner->TreeEntry, nullptr);
}

TEST_F(MeshTreeEntries, AttachingMovesBetweenScenesAndListeners)
{
    BuildScene();
    Section->AttachToTree(Tree.get());

    // Another scene: the first lets go, its parts lose their entries.
    TQGM_MeshTree Other;
    TQGM_MeshTreeMesh* Single = Other.GetRoot()->AddMesh(AddBoxEntry(), "Single", 0x808080, true, nullptr, nullptr);
    // Moving on to another scene needs no detaching first: the call releases the old listener slot
    // and back pointers and then builds the new entries.
    Section->AttachToTree(&Other);
    EXPECT_EQ(Tree->GetListener(), nullptr);
    EXPECT_EQ(Other.GetListener(), Section);
    EXPECT_EQ(Base->TreeEntry, nullptr);
    EXPECT_EQ(Housing->TreeEntry, nullptr);
    EXPECT_EQ(Describe(Section), "Single");
    EXPECT_EQ(Section->FindPartEntry(Single->GetId())->GetPart(), Single);

    // A second section takes the scene over; the first forgets it, and
    // freeing the first leaves the second listening.
    auto* Second = static_cast<TSection*>(Handler->AddRootEntry(std::make_unique<TSection>(Handler.get(), &Events)));
    // A scene has a single listener slot. Taking it must tell the former listener to drop its
    // tree, or two sections would fight over the same back pointers.
    Second->AttachToTree(&Other);
    EXPECT_EQ(Section->GetTree(), nullptr);
    EXPECT_EQ(Section->GetChildCount(), 0);
    EXPECT_EQ(Describe(Second), "Single");
    ExpectBackPointersConsistent(Other, *Second);
    Handler->RemoveEntry(Section);
    // Freeing a section that has already lost the scene must not clear the slot, because it now
    // belongs to Second.
    EXPECT_EQ(Other.GetListener(), Second);

    // No scene: no children.
    Second->AttachToTree(nullptr);
    EXPECT_EQ(Other.GetListener(), nullptr);
    EXPECT_EQ(Second->GetChildCount(), 0);
    EXPECT_EQ(Single->TreeEntry, nullptr);
}
