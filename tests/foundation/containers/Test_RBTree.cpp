/*
 * Tests the red-black tree container through its public operations: adding, finding, removing,
 * walking, extracting, clearing and copying, with the default compare or with one given per call.
 * CheckTree verifies the structure after the changes, while Keys and KeysBackwards check the order
 * seen by a walk. Many checks also look at the node pool, because a tree either owns its pool or
 * shares one with other trees, and clearing works differently in the two cases. Node addresses are
 * compared as well, since a stored element has to stay in its node until it is removed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/containers/Unit_RBTree.h"

namespace {

// A keyed record: only Key takes part in the order, so a stored element
// can be told apart from an equal one being inserted.
struct TKeyed {
    int32_t Key;
    int32_t Payload;
};

struct TKeyedOrder {
    // Compares instead of subtracting, so keys far apart cannot overflow, and the result is
    // exactly 1, 0 or -1.
    static int32_t Compare(const TKeyed& fstElement, const TKeyed& secElement)
    {
        if (fstElement.Key > secElement.Key)
            return 1;
        if (fstElement.Key < secElement.Key)
            return -1;
        return 0;
    }
};

class TKeyedNodeHeap final : public TElementHeap<TRBTreeNode<TKeyed>> {
public:
    // The block counts in the tests below rely on blocks of 16 nodes; changing the size means
    // changing those numbers.
    TKeyedNodeHeap() : TElementHeap(16, 32, 5) {}
};

using TKeyedBase = TRBTree<TKeyed, TKeyedNodeHeap, TKeyedOrder>;

class TKeyedTree : public TKeyedBase {
public:
    // The tag selects the order from TKeyedOrder. Without a NodeHeap the tree makes a pool of its
    // own.
    explicit TKeyedTree(TKeyedNodeHeap* NodeHeap = nullptr) : TKeyedBase(TDefaultOrderTag{}, NodeHeap) {}
    TKeyedTree(const TKeyedTree& Source, TKeyedNodeHeap* NodeHeap) : TKeyedBase(Source, NodeHeap) {}
};

using PKeyed = TKeyedTree::PNode;

TKeyed K(int32_t Key, int32_t Payload = 0) { return TKeyed{Key, Payload}; }

// Negating is enough to reverse the order, because Compare returns nothing outside -1 to 1.
int32_t Descending(const TKeyed& a, const TKeyed& b) { return -TKeyedOrder::Compare(a, b); }

// Checks every red-black and search-tree property below N; answers the
// black height (sentinel counted as 1), or -1 after reporting a failure.
template <typename TTree>
int BlackHeight(const TTree& Tree, typename TTree::PNode N, typename TTree::PNode Parent, int& Nodes)
{
    if (N == Tree.Sentinel())
        return 1;
    // Counts the nodes reached, so that CheckTree can compare the total with Count and notice lost
    // nodes.
    ++Nodes;
    EXPECT_EQ(N->Parent, Parent);
    if (N->Color == ncRed) {
        EXPECT_EQ(N->Left->Color, ncBlack);
        EXPECT_EQ(N->Right->Color, ncBlack);
    }
    const int L = BlackHeight(Tree, N->Left, N, Nodes);
    const int R = BlackHeight(Tree, N->Right, N, Nodes);
    EXPECT_EQ(L, R);
    // Two failed subtrees both answer -1 and would look equal, so the sign is tested too and the
    // failure is carried to the top.
    if (L < 0 || R < 0 || L != R)
        return -1;
    return L + (N->Color == ncBlack ? 1 : 0);
}

// Checks the sentinel and the root, then the whole tree, and returns the black height. An empty
// tree passes, as its root is the black sentinel, and gives 1.
template <typename TTree>
int CheckTree(const TTree& Tree)
{
    const auto S = Tree.Sentinel();
    EXPECT_EQ(S->Color, ncBlack);
    EXPECT_EQ(S->Left, S);
    EXPECT_EQ(S->Right, S);
    EXPECT_EQ(Tree.Root()->Color, ncBlack);
    if (Tree.Root() != S) {
        EXPECT_EQ(Tree.Root()->Parent, nullptr);
    }
    int Nodes = 0;
    const int H = BlackHeight(Tree, Tree.Root(), static_cast<typename TTree::PNode>(nullptr), Nodes);
    EXPECT_EQ(Nodes, Tree.Count());
    return H;
}

std::vector<int32_t> Keys(const TKeyedTree& T)
{
    std::vector<int32_t> R;
    // MoveNext sets N to null after the last node, which ends the loop; in an empty tree First is
    // already null.
    for (PKeyed N = T.First(); N != nullptr; T.MoveNext(N))
        R.push_back(N->Element.Key);
    return R;
}

std::vector<int32_t> KeysBackwards(const TKeyedTree& T)
{
    std::vector<int32_t> R;
    for (PKeyed N = T.Last(); N != nullptr; T.MovePrev(N))
        R.push_back(N->Element.Key);
    return R;
}

// Both ends are included: Range(-29, 0) gives 30 numbers.
std::vector<int32_t> Range(int32_t From, int32_t To)
{
    std::vector<int32_t> R;
    for (int32_t i = From; i <= To; ++i)
        R.push_back(i);
    return R;
}

// Compares two trees node by node in colour, key and payload. Each side is tested against its own
// tree's sentinel, and both must end at the same place. Requiring a != b makes a copy that shares
// nodes with its source fail.
bool SameShape(const TKeyedTree& A, PKeyed a, const TKeyedTree& B, PKeyed b)
{
    if (a == A.Sentinel() || b == B.Sentinel())
        return a == A.Sentinel() && b == B.Sentinel();
    return a != b && a->Color == b->Color && a->Element.Key == b->Element.Key &&
           a->Element.Payload == b->Element.Payload && SameShape(A, a->Left, B, b->Left) &&
           SameShape(A, a->Right, B, b->Right);
}

} // namespace

TEST(RBTree, EmptyTree)
{
    TKeyedTree T;
    EXPECT_EQ(T.Count(), 0);
    EXPECT_EQ(T.Root(), T.Sentinel());
    EXPECT_EQ(T.First(), nullptr);
    EXPECT_EQ(T.Last(), nullptr);
    EXPECT_EQ(T.Find(K(1)), nullptr);
    EXPECT_FALSE(T.Remove(K(1)));
    // Holds recognisable values, to show that a failed extraction leaves the caller's element
    // untouched.
    TKeyed E = K(42, 7);
    EXPECT_FALSE(T.ExtractFirst(E));
    EXPECT_FALSE(T.ExtractLast(E));
    EXPECT_EQ(E.Key, 42);
    EXPECT_EQ(E.Payload, 7);
    T.Clear();
    EXPECT_EQ(T.Count(), 0);
    EXPECT_EQ(T.Root(), T.Sentinel());
    EXPECT_FALSE(T.SharedHeap());
    // Neither the failed lookups nor Clear made the pool allocate; the first block waits for the
    // first node.
    EXPECT_EQ(T.Heap()->BlockCount(), 0);
    CheckTree(T);
}

TEST(RBTree, DuplicatesAreRejectedAndTheStoredNodeIsReported)
{
    TKeyedTree T;
    PKeyed Stored = nullptr;
    ASSERT_TRUE(T.AddNode(K(5, 1), Stored));
    ASSERT_NE(Stored, nullptr);
    EXPECT_EQ(Stored->Element.Payload, 1);
    // Read after the first add, so that only the three refused adds below could change these
    // numbers.
    const int32_t Free = T.Heap()->FreeCount();
    const int32_t Remaining = T.Heap()->CurrentRemaining();

    PKeyed Again = nullptr;
    EXPECT_FALSE(T.AddNode(K(5, 2), Again));
    EXPECT_EQ(Again, Stored);
    EXPECT_EQ(Stored->Element.Payload, 1);
    EXPECT_FALSE(T.Add(K(5, 3)));
    EXPECT_FALSE(T.AddWith(K(5, 3), TKeyedOrder::Compare));
    EXPECT_EQ(T.Count(), 1);
    // A rejected duplicate takes nothing from the pool.
    EXPECT_EQ(T.Heap()->FreeCount(), Free);
    EXPECT_EQ(T.Heap()->CurrentRemaining(), Remaining);
}

TEST(RBTree, AscendingInsertStaysBalancedAndWalksBothWays)
{
    TKeyedTree T;
    for (int32_t i = 1; i <= 1000; ++i)
        ASSERT_TRUE(T.Add(K(i, -i)));
    EXPECT_EQ(T.Count(), 1000);
    const int H = CheckTree(T);
    // Black height of a red-black tree of n nodes is at most log2(n + 1) + 1.
    EXPECT_GT(H, 0);
    // log2(1001) is about 9.97 and is cut to 9, so the limit is 11.
    EXPECT_LE(H, static_cast<int>(std::log2(1001.0)) + 2);

    EXPECT_EQ(Keys(T), Range(1, 1000));
    std::vector<int32_t> Back = Range(1, 1000);
    std::reverse(Back.begin(), Back.end());
    EXPECT_EQ(KeysBackwards(T), Back);
    EXPECT_EQ(T.Next(T.Last()), nullptr);
    EXPECT_EQ(T.Prev(T.First()), nullptr);
    EXPECT_EQ(T.First()->Element.Key, 1);
    EXPECT_EQ(T.Last()->Element.Key, 1000);
    // Steps of 37 from 1 end exactly at 1000 (1 + 27 * 37), so the lookups include both ends of
    // the tree.
    for (int32_t i = 1; i <= 1000; i += 37) {
        PKeyed N = T.Find(K(i));
        ASSERT_NE(N, nullptr);
        EXPECT_EQ(N->Element.Payload, -i);
    }
    EXPECT_EQ(T.Find(K(0)), nullptr);
    EXPECT_EQ(T.Find(K(1001)), nullptr);
}

// Random inserts and deletes against std::map, with the tree's invariants
// checked all along and node addresses checked to stay put.
TEST(RBTree, RandomInsertsAndDeletesKeepInvariantsAndNodeAddresses)
{
    TKeyedTree T;
    // Maps each key to the address of the node it was given at insertion.
    std::map<int32_t, PKeyed> Ref;
    std::mt19937 Rng(12345);
    std::uniform_int_distribution<int32_t> Key(0, 400);
    for (int Step = 0; Step < 6000; ++Step) {
        const int32_t k = Key(Rng);
        if (Rng() % 3 != 0) {
            PKeyed N = nullptr;
            const bool Added = T.AddNode(K(k, k * 2), N);
            // Compared before Ref is updated, so the count still tells whether the key was there
            // before this step.
            EXPECT_EQ(Added, Ref.count(k) == 0);
            if (Added)
                Ref[k] = N;
            else
                EXPECT_EQ(N, Ref[k]);
        } else {
            // The map's erase answers 1 for a key it held, so both containers must agree on
            // whether there was something to remove.
            EXPECT_EQ(T.Remove(K(k)), Ref.erase(k) == 1);
        }
        if (Step % 97 == 0) {
            CheckTree(T);
        }
    }
    CheckTree(T);
    ASSERT_EQ(T.Count(), static_cast<int32_t>(Ref.size()));
    // The map and the tree are both in ascending key order, so one walk can run in step with the
    // other.
    PKeyed N = T.First();
    for (const auto& [k, Node] : Ref) {
        ASSERT_EQ(N, Node); // the node inserted for k, at the address it was given
        EXPECT_EQ(N->Element.Key, k);
        EXPECT_EQ(N->Element.Payload, k * 2);
        T.MoveNext(N);
    }
    EXPECT_EQ(N, nullptr);
}

TEST(RBTree, DeletingTheOnlyNodeEmptiesTheTree)
{
    TKeyedTree T;
    T.Add(K(3));
    PKeyed N = T.Find(K(3));
    // N is still used after the deletion: the node returns to the pool, which keeps its memory, so
    // its fields can be read below.
    T.DeleteNode(N);
    EXPECT_EQ(T.Count(), 0);
    EXPECT_EQ(T.Root(), T.Sentinel());
    EXPECT_EQ(T.First(), nullptr);
    CheckTree(T);
    // The node went back to the pool zeroed, and is handed out next.
    EXPECT_EQ(T.Heap()->FreeCount(), 1);
    EXPECT_EQ(N->Left, nullptr);
    EXPECT_EQ(N->Parent, nullptr);
    EXPECT_EQ(N->Element.Key, 0);
    PKeyed Again = nullptr;
    ASSERT_TRUE(T.AddNode(K(9), Again));
    EXPECT_EQ(Again, N);
    EXPECT_EQ(T.Root(), Again);
    // The reused node must carry nothing over from its earlier life: as the only node it is a
    // black root without a parent.
    EXPECT_EQ(Again->Color, ncBlack);
    EXPECT_EQ(Again->Parent, nullptr);
}

TEST(RBTree, DeletingANodeWithTwoChildrenMovesItsSuccessorNode)
{
    TKeyedTree T;
    for (int32_t i = 1; i <= 15; ++i)
        T.Add(K(i, 100 + i));
    PKeyed Z = T.Root();
    ASSERT_NE(Z->Left, T.Sentinel());
    ASSERT_NE(Z->Right, T.Sentinel());
    // The neighbours are noted before the deletion, because Z's links are gone afterwards.
    PKeyed Successor = T.Next(Z);
    const int32_t SuccessorKey = Successor->Element.Key;
    PKeyed ZLeft = Z->Left;

    T.DeleteNode(Z);
    EXPECT_EQ(T.Root(), Successor); // the successor node itself took the root's place
    EXPECT_EQ(Successor->Element.Key, SuccessorKey);
    EXPECT_EQ(Successor->Element.Payload, 100 + SuccessorKey);
    // The successor also takes over Z's left subtree, and the parent link of that subtree has to
    // follow.
    EXPECT_EQ(Successor->Left, ZLeft);
    EXPECT_EQ(ZLeft->Parent, Successor);
    EXPECT_EQ(T.Count(), 14);
    CheckTree(T);
}

TEST(RBTree, DeleteNodeIgnoresNilAndTheSentinel)
{
    TKeyedTree T;
    T.Add(K(1));
    // Both are values a caller can end up with: walks end in null, while child links end in the
    // sentinel.
    T.DeleteNode(nullptr);
    T.DeleteNode(T.Sentinel());
    EXPECT_EQ(T.Count(), 1);
    CheckTree(T);
}

TEST(RBTree, RemovalWhileWalking)
{
    TKeyedTree T;
    // 7919 leaves 119 when divided by 300 and shares no factor with 300, so every key from 0 to
    // 299 is added exactly once in a scattered order: 0, 119, 238, 57 and so on.
    for (int32_t i = 0; i < 300; ++i)
        T.Add(K((i * 7919) % 300));
    PKeyed N = T.First();
    while (N != nullptr) {
        // The next node is fetched first, since N loses its links when it is deleted. Following
        // stays valid, because a deletion relinks nodes and does not move elements between them.
        PKeyed Following = T.Next(N);
        if (N->Element.Key % 3 == 0)
            T.DeleteNode(N);
        N = Following;
    }
    std::vector<int32_t> Expected;
    for (int32_t i = 0; i < 300; ++i)
        if (i % 3 != 0)
            Expected.push_back(i);
    EXPECT_EQ(Keys(T), Expected);
    CheckTree(T);
}

TEST(RBTree, RemoveIf)
{
    struct {
        const char* Name;
        std::function<bool(const TKeyed&)> Accept;
        int32_t Removed;
    } Cases[] = {
        {"all", [](const TKeyed&) { return true; }, 100},
        {"none", [](const TKeyed&) { return false; }, 0},
        {"even", [](const TKeyed& e) { return e.Key % 2 == 0; }, 50},
    };
    for (const auto& C : Cases) {
        TKeyedTree T;
        // Adds the keys from 99 down to 0, so the removal runs against the order of insertion.
        for (int32_t i = 0; i < 100; ++i)
            T.Add(K(99 - i));
        EXPECT_EQ(T.RemoveIf(C.Accept), C.Removed) << C.Name;
        EXPECT_EQ(T.Count(), 100 - C.Removed) << C.Name;
        // The counts alone would not show that the right elements went, so each survivor is put to
        // the predicate again.
        for (PKeyed N = T.First(); N != nullptr; T.MoveNext(N))
            EXPECT_FALSE(C.Accept(N->Element)) << C.Name;
        CheckTree(T);
    }
}

TEST(RBTree, ExtractTakesTheEndsOut)
{
    TKeyedTree T;
    // The payload is the key plus 1, so the extracted -3 must come with -2, which shows that the
    // whole element is handed out.
    for (int32_t k : {5, -3, 9, 0})
        T.Add(K(k, k + 1));
    TKeyed E{};
    ASSERT_TRUE(T.ExtractFirst(E));
    EXPECT_EQ(E.Key, -3);
    EXPECT_EQ(E.Payload, -2);
    ASSERT_TRUE(T.ExtractLast(E));
    EXPECT_EQ(E.Key, 9);
    EXPECT_EQ(Keys(T), (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(T.Count(), 2);
}

TEST(RBTree, ClearOfAnOwnPoolRecyclesItsBlocks)
{
    TKeyedTree T;
    for (int32_t i = 0; i < 40; ++i) // three blocks of 16
        T.Add(K(i));
    // Leaves one node on the free list, so that the check after Clear shows the list being dropped
    // too.
    T.Remove(K(7));
    TKeyedNodeHeap* H = T.Heap();
    ASSERT_EQ(H->BlockCount(), 3);
    ASSERT_EQ(H->FreeCount(), 1);
    // A tree with its own pool gives up whole blocks at once: all three become spare, and no
    // single node goes to the free list.
    T.Clear();
    EXPECT_EQ(T.Count(), 0);
    EXPECT_EQ(T.Root(), T.Sentinel());
    EXPECT_EQ(H->FreeCount(), 0);
    EXPECT_EQ(H->SpareCount(), 3);
    // Refilling reuses the same memory, the last block first.
    PKeyed N = nullptr;
    T.AddNode(K(1), N);
    EXPECT_EQ(N, H->Block(2).Elements);
    // Together with key 1 this makes 48 nodes, exactly three blocks of 16, so no new block may be
    // allocated.
    for (int32_t i = 2; i <= 48; ++i)
        T.Add(K(i));
    EXPECT_EQ(H->BlockCount(), 3);
    CheckTree(T);
}

TEST(RBTree, TreesOnASharedPool)
{
    // Declared outside the inner scope because the trees return their nodes to it when they are
    // destroyed.
    TKeyedNodeHeap Pool;
    {
        TKeyedTree A(&Pool);
        TKeyedTree B(&Pool);
        EXPECT_TRUE(A.SharedHeap());
        EXPECT_EQ(A.Heap(), &Pool);
        // The adds alternate, so nodes of A and B lie side by side in the same blocks.
        for (int32_t i = 0; i < 30; ++i) {
            A.Add(K(i));
            B.Add(K(-i));
        }
        EXPECT_EQ(Pool.BlockCount(), 4); // 60 nodes in blocks of 16, drawn in turn
        // Blocks cannot be recycled whole here, because they also hold nodes of B.
        A.Clear();
        EXPECT_EQ(Pool.FreeCount(), 30); // every node of A given back one by one
        EXPECT_EQ(Pool.SpareCount(), 0);
        EXPECT_EQ(B.Count(), 30);
        EXPECT_EQ(Keys(B), Range(-29, 0));
        CheckTree(B);
        // A's nodes are reused, by either tree.
        for (int32_t i = 1; i <= 30; ++i)
            B.Add(K(i));
        // B's 30 new keys used up exactly the 30 nodes A had returned. B now holds all 60 nodes,
        // which explains the count after the scope ends.
        EXPECT_EQ(Pool.FreeCount(), 0);
        EXPECT_EQ(Pool.BlockCount(), 4);
        EXPECT_EQ(Keys(B), Range(-29, 30));
    }
    // Both trees gave their nodes back; the pool outlives them.
    EXPECT_EQ(Pool.FreeCount(), 60);
}

TEST(RBTree, CreateCopy)
{
    TKeyedTree Empty;
    // The null pool gives the copy a pool of its own.
    TKeyedTree EmptyCopy(Empty, nullptr);
    EXPECT_EQ(EmptyCopy.Count(), 0);
    EXPECT_EQ(EmptyCopy.Root(), EmptyCopy.Sentinel());

    TKeyedTree Source;
    // 37 and 200 share no factor, so each key from 0 to 199 is added once.
    for (int32_t i = 0; i < 200; ++i)
        Source.Add(K((i * 37) % 200, i));
    // The removals make the shape depend on the tree's history, so a copy built by adding the keys
    // again would probably not match it.
    for (int32_t i = 0; i < 200; i += 3)
        Source.Remove(K(i));
    TKeyedNodeHeap Pool;
    TKeyedTree Copy(Source, &Pool);
    EXPECT_EQ(Copy.Count(), Source.Count());
    EXPECT_EQ(Keys(Copy), Keys(Source));
    EXPECT_TRUE(SameShape(Source, Source.Root(), Copy, Copy.Root()));
    CheckTree(Copy);
    // Independent of the source from now on.
    Source.Clear();
    // Key 0 is a multiple of 3 and was removed before the copy, so it can be added; key 1 was
    // copied and must survive the clearing of the source.
    EXPECT_TRUE(Copy.Add(K(0)));
    EXPECT_NE(Copy.Find(K(1)), nullptr);
    CheckTree(Copy);
}

TEST(RBTree, CopiesKeepOrUseTheGivenCompare)
{
    TKeyedBase Down(Descending);
    for (int32_t k : {2, 9, 4})
        Down.Add(K(k));
    // No compare is passed, so the copy takes over the one from Down. The 7 added next must land
    // between 9 and 4, which only happens in descending order.
    TKeyedBase Copy(Down, nullptr);
    Copy.Add(K(7));
    std::vector<int32_t> Walk;
    for (auto N = Copy.First(); N != nullptr; N = Copy.Next(N))
        Walk.push_back(N->Element.Key);
    EXPECT_EQ(Walk, (std::vector<int32_t>{9, 7, 4, 2}));

    int Calls = 0;
    // The given compare replaces the one from Down. It has to order the elements in the same way,
    // because the copied nodes keep their arrangement and a search relies on it.
    TKeyedBase Counting(
        Down,
        [&Calls](const TKeyed& a, const TKeyed& b) {
            ++Calls;
            return Descending(a, b);
        },
        nullptr);
    EXPECT_NE(Counting.Find(K(4)), nullptr);
    EXPECT_GT(Calls, 0);
}

TEST(RBTree, OperationsWithAGivenCompare)
{
    TKeyedBase T; // no default compare
    EXPECT_FALSE(static_cast<bool>(T.DefaultCompare()));
    // Each call on this tree has to pass the same compare, as the nodes are arranged by it.
    for (int32_t k : {1, 3, 2})
        EXPECT_TRUE(T.AddWith(K(k), Descending));
    TKeyedTree::PNode N = nullptr;
    EXPECT_FALSE(T.AddWithNode(K(3, 5), Descending, N));
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(N->Element.Key, 3);
    // First means first in the tree's order, which is the greatest key here: the walk goes 3, 2,
    // 1.
    EXPECT_EQ(T.First()->Element.Key, 3);
    EXPECT_EQ(T.FindWith(K(2), Descending), T.Next(T.First()));
    EXPECT_EQ(T.FindWith(K(4), Descending), nullptr);
    EXPECT_TRUE(T.RemoveWith(K(2), Descending));
    EXPECT_FALSE(T.RemoveWith(K(2), Descending));
    EXPECT_EQ(T.Count(), 2);
    EXPECT_EQ(T.Last()->Element.Key, 1);
}

TEST(RBTree, OperationsWithANodeCompare)
{
    TKeyedTree T;
    // Takes nodes rather than elements, so the tree has to put the searched element into a node of
    // its own before it can compare.
    auto ByNode = [](PKeyed a, PKeyed b) { return TKeyedOrder::Compare(a->Element, b->Element); };
    for (int32_t k : {4, 8, 6, 2})
        EXPECT_TRUE(T.AddByNodeCompare(K(k, k), ByNode));
    PKeyed Stored = T.Find(K(6));
    // The four adds kept their nodes, so nothing is on the free list yet. The node for the refused
    // add comes from a block and raises the count by one when it is returned.
    const int32_t Free = T.Heap()->FreeCount();
    PKeyed N = nullptr;
    EXPECT_FALSE(T.AddByNodeCompareNode(K(6, 99), ByNode, N));
    EXPECT_EQ(N, Stored);
    EXPECT_EQ(Stored->Element.Payload, 6);
    // The node made for the comparison went back to the pool.
    EXPECT_EQ(T.Heap()->FreeCount(), Free + 1);
    EXPECT_EQ(T.Count(), 4);

    EXPECT_EQ(T.FindByNodeCompare(K(8), ByNode), T.Last());
    EXPECT_EQ(T.FindByNodeCompare(K(5), ByNode), nullptr);
    EXPECT_TRUE(T.RemoveByNodeCompare(K(2), ByNode));
    EXPECT_FALSE(T.RemoveByNodeCompare(K(2), ByNode));
    EXPECT_EQ(Keys(T), (std::vector<int32_t>{4, 6, 8}));
    CheckTree(T);
}

// Elements with strings are constructed in their nodes and destroyed with
// them; the sanitizer run shows any leak or double release.
TEST(RBTree, ElementsWithStrings)
{
    struct TNamed {
        std::string Name;
        int32_t Tag;
    };
    using TNamedTree = TRBTree<TNamed>;
    // Orders by text and not by number, so the name ending in "10" comes before the one ending in
    // "2".
    auto ByName = [](const TNamed& a, const TNamed& b) { return a.Name.compare(b.Name) < 0 ? -1 : (a.Name == b.Name ? 0 : 1); };
    // At 100 characters the text does not fit into the string object itself in the usual
    // libraries, so each name owns heap memory that a leak check can see.
    const std::string Long(100, 'x');
    // Outlives both trees, as Shared returns its nodes to it on destruction.
    TElementHeap<TNamedTree::TNode> Pool;
    {
        TNamedTree T(ByName);
        TNamedTree Shared(ByName, &Pool);
        for (int i = 0; i < 50; ++i) {
            T.Add(TNamed{Long + std::to_string(i), i});
            Shared.Add(TNamed{Long + std::to_string(i), i});
        }
        EXPECT_FALSE(T.Add(TNamed{Long + "7", 0}));
        T.Remove(TNamed{Long + "3", 0});
        // Removes the ten tags 0, 5, 10 up to 45. With "0" gone, the name ending in "1" is the
        // first in text order.
        T.RemoveIf([](const TNamed& e) { return e.Tag % 5 == 0; });
        // Out already owns a string, so the extraction has to replace that text without leaking
        // it.
        TNamed Out{"caller's own text, replaced", -1};
        ASSERT_TRUE(T.ExtractFirst(Out));
        EXPECT_EQ(Out.Name, Long + "1");
        TNamedTree Copy(T, nullptr);
        EXPECT_EQ(Copy.Count(), T.Count());
        // The copy has its own strings. "9" is the last name in text order, after "49" and "8".
        EXPECT_EQ(Copy.Last()->Element.Name, Long + "9");
        Shared.Clear();
        // The five names are equal, so only the first add stores an element and the other four are
        // refused.
        for (int i = 0; i < 5; ++i)
            Shared.Add(TNamed{Long, i});
        T.Clear();
        // The node comes from a recycled block, so its string has to be constructed anew after the
        // old one was destroyed by Clear.
        T.Add(TNamed{Long, 1});
        EXPECT_EQ(T.First()->Element.Name, Long);
    }
}
