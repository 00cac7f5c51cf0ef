/*
 * Tests the module tree, meaning its entries and the handler that owns them, and the list of
 * dragged items. Small entry classes count their callbacks or report their own destruction, so a
 * test can see what the handler did and in which order. The Add helper passes ownership to the
 * handler and returns a typed pointer, which is valid only until the entry is removed or the tree
 * cleared. Each test builds its own handler, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/system/Unit_QMS_DragDrop.h"
#include "modules/system/Unit_QMS_ModuleTree.h"

namespace {

class TGroupEntry : public TQuarVixModuleTreeEntry {
public:
    TGroupEntry(TQuarVixModuleTreeHandler* H, TQuarVixModuleTreeEntry* P, int32_t AKey, int32_t AOrder = 100)
        : TQuarVixModuleTreeEntry(H, P, true), Key(AKey), Order(AOrder)
    {
    }
    bool Represents(intptr_t K) const override { return K == Key; }
    int32_t GetSortOrder() const override { return Order; }
    // A negative result sorts this entry first: key 1 against key 2 gives -1. Keys of different
    // entry types are not comparable, so those pairs count as equal.
    int32_t CompareWith(const TQuarVixModuleTreeEntry& O) const override
    {
        auto* G = dynamic_cast<const TGroupEntry*>(&O);
        return G ? Key - G->Key : 0;
    }
    void Select() override { ++Selects; }
    void Focused() override { ++Focuses; }
    void Checked() override { ++Checks; }
    int32_t Key;
    int32_t Order;
    int32_t Selects = 0, Focuses = 0, Checks = 0;
};

class TLeafEntry : public TQuarVixModuleTreeEntry {
public:
    TLeafEntry(TQuarVixModuleTreeHandler* H, TQuarVixModuleTreeEntry* P, int32_t AKey, std::vector<int>* ALog = nullptr)
        : TQuarVixModuleTreeEntry(H, P, false), Key(AKey), Log(ALog)
    {
    }
    // Reports the key on destruction, which makes both the freeing and its order visible. The log
    // must therefore outlive the entry.
    ~TLeafEntry() override
    {
        if (Log)
            Log->push_back(Key);
    }
    bool Represents(intptr_t K) const override { return K == Key; }
    int32_t Key;
    std::vector<int>* Log;
};

// Inserts the handler as first constructor argument and forwards the rest by value. Despite the
// name AddRootEntry, an entry built with a parent ends up below that parent.
template <class T, class... A>
T* Add(TQuarVixModuleTreeHandler& H, A... Args)
{
    return static_cast<T*>(H.AddRootEntry(std::make_unique<T>(&H, Args...)));
}

} // namespace

TEST(ModuleTree, SortFindAndChildListRules)
{
    TQuarVixModuleTreeHandler H;
    // Added as keys 2, 1, 9 but expected as 9, 1, 2: sort order 10 beats the default 100, and
    // equal orders fall back to the key.
    auto* B = Add<TGroupEntry>(H, nullptr, 2);
    auto* A = Add<TGroupEntry>(H, nullptr, 1);
    auto* First = Add<TGroupEntry>(H, nullptr, 9, 10); // lower sort order first
    ASSERT_EQ(H.GetRootCount(), 3);
    EXPECT_EQ(H.GetRoot(0), First);
    EXPECT_EQ(H.GetRoot(1), A);
    EXPECT_EQ(H.GetRoot(2), B);
    auto* L = Add<TLeafEntry>(H, A, 5);
    EXPECT_EQ(A->GetChildCount(), 1);
    EXPECT_EQ(A->FindChild<TLeafEntry>(5), L);
    // The key matches but the type does not, so both must fit for a hit.
    EXPECT_EQ(A->FindChild<TGroupEntry>(5), nullptr);
    EXPECT_EQ(H.FindRootEntry<TGroupEntry>(2), B);
    EXPECT_EQ(H.FindRootEntry<TLeafEntry>(5), nullptr); // roots only
    EXPECT_TRUE(L->GetParent() == A && L->GetHandler() == &H);
    try {
        L->GetChildCount();
        FAIL();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Entry is not allowed to have children!");
    }
    EXPECT_THROW(H.AddRootEntry(std::make_unique<TLeafEntry>(&H, L, 6)), Exception);
    EXPECT_EQ(H.GetRoot(1)->GetChildCount(), 1);
    // Select goes to the parent in the base.
    L->Select();
    EXPECT_EQ(A->Selects, 1);
}

TEST(ModuleTree, DataMarksRemoveFromTheLastAndFreeChildren)
{
    // Declared before the tree so that entries destroyed with it can still write here.
    std::vector<int> Freed;
    TQuarVixModuleTreeHandler H;
    auto* G = Add<TGroupEntry>(H, nullptr, 1);
    for (int K = 1; K <= 4; ++K)
        Add<TLeafEntry>(H, G, K, &Freed);
    G->SetChildrenData<TLeafEntry>(0);
    // A rebuild marks the children it still wants.
    G->FindChild<TLeafEntry>(2)->Data = 1;
    G->FindChild<TLeafEntry>(4)->Data = 1;
    // Only keys 1 and 3 still carry the mark 0. Removal runs from the end, so 3 is freed before 1.
    G->RemoveChildrenWithData<TLeafEntry>(0);
    EXPECT_EQ(Freed, (std::vector<int>{3, 1}));
    ASSERT_EQ(G->GetChildCount(), 2);
    EXPECT_EQ(static_cast<TLeafEntry*>(G->GetChild(0))->Key, 2);
    // Removing the group frees the rest below it.
    H.SetFocusedEntry(G->GetChild(1));
    // G and its children are gone after this call, so their pointers must not be used again. The
    // focus was on one of them and has to be reset to null.
    H.RemoveEntry(G);
    EXPECT_EQ(Freed, (std::vector<int>{3, 1, 4, 2}));
    EXPECT_EQ(H.GetRootCount(), 0);
    EXPECT_EQ(H.GetFocusedEntry(), nullptr);
    // Root marks.
    auto* R1 = Add<TGroupEntry>(H, nullptr, 1);
    Add<TGroupEntry>(H, nullptr, 2);
    H.SetRootEntriesData<TGroupEntry>(7);
    R1->Data = 0;
    H.RemoveRootEntriesWithData<TGroupEntry>(7);
    ASSERT_EQ(H.GetRootCount(), 1);
    EXPECT_EQ(H.GetRoot(0), R1);
}

TEST(ModuleTree, CountersFocusSilenceChecksAndClear)
{
    TQuarVixModuleTreeHandler H;
    int32_t Changes = 0;
    H.OnStructureChanged = [&] { ++Changes; };
    H.BeginUpdate();
    auto* G = Add<TGroupEntry>(H, nullptr, 1);
    Add<TGroupEntry>(H, nullptr, 2);
    EXPECT_EQ(Changes, 0);
    H.EndUpdate();
    EXPECT_EQ(Changes, 1);
    // Surplus End calls must not push the counters below 0. At -1 the next BeginUpdate would only
    // reach 0, and IsUpdating would wrongly stay false.
    H.EndUpdate(); // never below 0
    H.EndSilent();
    EXPECT_FALSE(H.IsUpdating());
    H.BeginUpdate();
    EXPECT_TRUE(H.IsUpdating());
    H.EndUpdate();
    H.SetFocusedEntry(G);
    EXPECT_EQ(G->Focuses, 1);
    // Moves the focus away so that the next call is a real change. In silent mode the focus still
    // moves, but Focused is not called.
    H.SetFocusedEntry(nullptr);
    H.BeginSilent();
    H.SetFocusedEntry(G);
    EXPECT_EQ(G->Focuses, 1);
    H.EndSilent();
    EXPECT_EQ(H.GetFocusedEntry(), G);
    // Check boxes only on entries that show one.
    H.SetEntryChecked(G, true);
    EXPECT_EQ(G->Checks, 0);
    G->ShowCheckBox = true;
    H.SetEntryChecked(G, true);
    EXPECT_TRUE(G->IsChecked);
    EXPECT_EQ(G->Checks, 1);
    int32_t Before = Changes;
    // Two roots go in one call, yet the change is reported once.
    H.Clear();
    EXPECT_EQ(H.GetRootCount(), 0);
    EXPECT_EQ(H.GetFocusedEntry(), nullptr);
    EXPECT_EQ(Changes, Before + 1);
    EXPECT_FALSE(H.IsSilent());
}

TEST(ModuleTree, PropertyAndOptionEntries)
{
    TQuarVixModuleTreeHandler H;
    auto* P = Add<TQuarVixTreePropertyEntry>(H, nullptr, std::string("Volume"), std::string("12 cm"), 42);
    EXPECT_TRUE(P->Represents(42));
    EXPECT_FALSE(P->Represents(41));
    EXPECT_FALSE(P->AllowsChildren());
    auto* O = Add<TQuarVixTreeOptionEntry>(H, nullptr, static_cast<TModuleOption*>(nullptr));
    EXPECT_TRUE(O->AllowsChildren());
    EXPECT_EQ(O->GetOption(), nullptr);
    // A null option matches nothing, not even key 0, which a plain pointer comparison would
    // accept.
    EXPECT_FALSE(O->Represents(0));
}

TEST(DragDrop, ItemsTypesAndRemoval)
{
    TDragDropHandler D;
    D.AddItem(std::make_unique<TDragDropItem_QGM_Mesh>(7, 1));
    D.AddItem(std::make_unique<TDragDropItem_QGM_MeshGroup>(3, 1));
    D.AddItem(nullptr);
    ASSERT_EQ(D.GetItemCount(), 2);
    EXPECT_EQ(D.GetItem(0)->GetItemType(), 10);
    EXPECT_EQ(D.GetItem(1)->GetItemType(), 11);
    EXPECT_EQ(static_cast<TDragDropItem_QGM_Mesh*>(D.GetItem(0))->MeshID, 7);
    // The mesh group moves down from index 1 to 0, so index 1 is now out of range.
    D.RemoveItem(0);
    EXPECT_EQ(D.GetItem(0)->GetItemType(), 11);
    EXPECT_THROW(D.GetItem(1), EListError);
    EXPECT_THROW(D.RemoveItem(-1), EListError);
}
