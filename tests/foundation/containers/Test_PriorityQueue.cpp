/*
 * Tests priority queues with float and 64-bit integer costs, and a general binary tree with a
 * caller's comparison function. A queue gets an entry's cost by calling a function on its data
 * pointer, keeps entries in a red-black tree from cheapest to dearest, and finds nodes through an
 * index by id. That is why removal goes by id and why ids must not be negative. Looking at the top
 * does not take it off, so callers read the top and then remove it by id. The tests check results
 * and, by walking the nodes, the tree's balance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "foundation/containers/Unit_BinaryTree.h"
#include "foundation/containers/Unit_PriorityQueue.h"

namespace {

struct TRec {
    float Cost;
    int64_t Cost64;
    int32_t Id;
};

// Checks the whole structure behind a queue of either cost type. The walk returns the black height
// of a subtree, and each node demands the same height from both sides; a single black root gives 1
// + 1 = 2. The nodes reached must also match Count, which reveals entries cut off from the root.
template <typename Q>
int CheckTree(Q& q)
{
    // Red-black invariants and order; answers the black height.
    using N = typename Q::TNode;
    const N* nil = q.GetSentinel();
    // The sentinel stands for each missing child, so it must be black for the rule on red nodes to
    // hold at the leaves.
    EXPECT_EQ(nil->Color, TPriorityQueueNodeColor::ncBlack);
    const N* root = q.GetRoot();
    if (root != nil) {
        EXPECT_EQ(root->Color, TPriorityQueueNodeColor::ncBlack);
        EXPECT_EQ(root->Parent, nullptr);
    }
    int count = 0;
    std::function<int(const N*)> walk = [&](const N* n) -> int {
        if (n == nil)
            return 1;
        ++count;
        // The index by id must lead back to this very node, or a later Remove would act on the
        // wrong entry.
        EXPECT_EQ(q.NodeOfId(n->Id), n);
        if (n->Color == TPriorityQueueNodeColor::ncRed) {
            EXPECT_EQ(n->Left->Color, TPriorityQueueNodeColor::ncBlack);
            EXPECT_EQ(n->Right->Color, TPriorityQueueNodeColor::ncBlack);
        }
        // The sentinel is shared by many nodes, so its Parent is left out of the check.
        if (n->Left != nil) {
            EXPECT_EQ(n->Left->Parent, n);
        }
        if (n->Right != nil) {
            EXPECT_EQ(n->Right->Parent, n);
        }
        const int l = walk(n->Left), r = walk(n->Right);
        EXPECT_EQ(l, r);
        return l + (n->Color == TPriorityQueueNodeColor::ncBlack ? 1 : 0);
    };
    const int h = walk(root);
    EXPECT_EQ(count, q.Count());
    return h;
}

TPriorityQueueCostFunction FloatCost()
{
    return [](void* p) { return static_cast<TRec*>(p)->Cost; };
}

} // namespace

TEST(PriorityQueue, TopFollowsCheapestEntry)
{
    TPriorityQueue q(FloatCost());
    EXPECT_EQ(q.GetTop(), nullptr);
    TRec a{5, 0, 0}, b{2, 0, 1}, c{9, 0, 2};
    q.Insert(&a, a.Id);
    q.Insert(&b, b.Id);
    q.Insert(&c, c.Id);
    EXPECT_EQ(q.Count(), 3);
    EXPECT_EQ(q.GetTop(), &b);
    EXPECT_EQ(q.Count(), 3); // GetTop leaves the entry queued
    q.Remove(b.Id, true);
    EXPECT_EQ(q.GetTop(), &a);
    q.Remove(a.Id, true);
    q.Remove(c.Id, true);
    EXPECT_EQ(q.GetTop(), nullptr);
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.GetRoot(), q.GetSentinel());
}

TEST(PriorityQueue, EqualCostsOrderedByAddress)
{
    TRec recs[2] = {{3, 0, 0}, {3, 0, 1}};
    TPriorityQueue q(FloatCost());
    // Inserted in reverse, so that insertion order cannot pass for address order; array elements
    // have ascending addresses.
    q.Insert(&recs[1], 1);
    q.Insert(&recs[0], 0);
    EXPECT_EQ(q.GetTop(), &recs[0]);
    auto& l = q.GetSortedList();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], &recs[0]);
    EXPECT_EQ(l[1], &recs[1]);
}

TEST(PriorityQueue, EqualCostsOrderedByIdWhenAsked)
{
    // Records placed so that address order and id order disagree: the id
    // order must win, in both cost types.
    TRec recs[4] = {{3, 3, 7}, {3, 3, 2}, {1, 1, 9}, {3, 3, 5}};
    TPriorityQueue q(FloatCost(), TPriorityQueueTieOrder::ptoId);
    TInt64PriorityQueue q64([](void* p) { return static_cast<TRec*>(p)->Cost64; },
                            TPriorityQueueTieOrder::ptoId);
    for (TRec& r : recs) {
        q.Insert(&r, r.Id);
        q64.Insert(&r, r.Id);
    }
    q.Insert(&recs[0], recs[0].Id); // same cost and id: not added again
    EXPECT_EQ(q.Count(), 4);
    // Cost 1 comes first despite its id 9; the three entries of cost 3 follow by id as 2, 5, 7,
    // which are recs[1], recs[3] and recs[0].
    const std::vector<void*> want = {&recs[2], &recs[1], &recs[3], &recs[0]};
    EXPECT_EQ(q.GetSortedList(), want);
    EXPECT_EQ(q64.GetSortedList(), want);
    CheckTree(q);
    q.Remove(2, true);
    q.Remove(9, true);
    EXPECT_EQ(q.GetTop(), &recs[3]);
}

TEST(PriorityQueue, RemoveOfUnknownId)
{
    TPriorityQueue q(FloatCost());
    TRec a{1, 0, 3};
    q.Insert(&a, 3);
    // Id 3 makes an index of four places: 0 and 2 are empty ones within it, 4 and 100000 lie past
    // its end, and -1 lies before its start.
    for (int32_t id : {0, 2, 4, 100000, -1}) {
        SCOPED_TRACE(id);
        // With false an unknown id is ignored; with true, below, it raises an error. Neither may
        // disturb the entry that is queued.
        q.Remove(id, false);
        EXPECT_EQ(q.Count(), 1);
        try {
            q.Remove(id, true);
            FAIL() << "no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "node not found");
        }
        EXPECT_EQ(q.Count(), 1);
        EXPECT_EQ(q.GetTop(), &a);
    }
    q.Remove(3, true);
    EXPECT_THROW(q.Remove(3, true), EListError); // already gone
}

TEST(PriorityQueue, IdIndexGrowsToHighestId)
{
    TPriorityQueue q(FloatCost());
    EXPECT_EQ(q.IdIndexCount(), 0);
    TRec a{1, 0, 5000};
    q.Insert(&a, 5000);
    // Places 0 to 5000 make 5001, so the index grows with the highest id and not with the number
    // of entries.
    EXPECT_EQ(q.IdIndexCount(), 5001);
    for (int32_t id = 0; id < 5000; ++id)
        ASSERT_EQ(q.NodeOfId(id), nullptr);
    EXPECT_NE(q.NodeOfId(5000), nullptr);
    TRec b{1, 0, 7};
    q.Insert(&b, 7);
    EXPECT_EQ(q.IdIndexCount(), 5001);
}

TEST(PriorityQueue, NegativeIdIsRejectedUnchanged)
{
    TPriorityQueue q(FloatCost());
    TRec a{1, 0, -1};
    try {
        q.Insert(&a, -1);
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "invalid array index");
    }
    // The error must come before anything is linked in, or the tree would keep an entry that has
    // no id to remove it by.
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.GetTop(), nullptr);
}

TEST(PriorityQueue, NodesAreReusedAfterRemoval)
{
    TPriorityQueue q(FloatCost());
    std::vector<TRec> recs(1500);
    for (int32_t i = 0; i < 1500; ++i) {
        // The costs take only 101 different values, so many entries tie and the tie order is
        // exercised as well.
        recs[static_cast<size_t>(i)] = {static_cast<float>((i * 37) % 101), 0, i};
        q.Insert(&recs[static_cast<size_t>(i)], i);
    }
    EXPECT_EQ(q.Capacity(), 2048);
    for (int32_t i = 0; i < 1500; ++i)
        q.Remove(i, true);
    EXPECT_EQ(q.Count(), 0);
    for (int32_t i = 0; i < 1500; ++i)
        q.Insert(&recs[static_cast<size_t>(i)], i);
    // An unchanged capacity after the second filling shows that the nodes given back were used
    // again.
    EXPECT_EQ(q.Capacity(), 2048);
    EXPECT_EQ(q.Count(), 1500);
    CheckTree(q);
}

TEST(PriorityQueue, RemovingNodeWithTwoChildrenKeepsSuccessorReachable)
{
    TPriorityQueue q(FloatCost());
    std::vector<TRec> recs(7);
    for (int32_t i = 0; i < 7; ++i) {
        recs[static_cast<size_t>(i)] = {static_cast<float>(i), 0, i};
        q.Insert(&recs[static_cast<size_t>(i)], i);
    }
    auto* root = q.GetRoot();
    ASSERT_NE(root->Left, q.GetSentinel());
    ASSERT_NE(root->Right, q.GetSentinel());
    const int32_t rootId = root->Id;
    // Cost equals id here, so the next entry in order after the root is the one with the next id.
    const int32_t succId = rootId + 1; // costs equal ids
    q.Remove(rootId, true);
    // The successor's entry moved into the root's node; its id follows.
    EXPECT_EQ(q.NodeOfId(succId), root);
    EXPECT_EQ(root->Data, &recs[static_cast<size_t>(succId)]);
    CheckTree(q);
    q.Remove(succId, true);
    CheckTree(q);
    std::vector<void*> expected;
    for (int32_t i = 0; i < 7; ++i)
        if (i != rootId && i != succId)
            expected.push_back(&recs[static_cast<size_t>(i)]);
    EXPECT_EQ(q.GetSortedList(), expected);
}

TEST(PriorityQueue, ReQueueWithNewCost)
{
    TPriorityQueue q(FloatCost());
    TRec a{1, 0, 0}, b{2, 0, 1};
    q.Insert(&a, 0);
    q.Insert(&b, 1);
    a.Cost = 3; // the caller removes before changing what the cost function answers
    q.Remove(0, false);
    q.Insert(&a, 0);
    // The entry a now costs 3 against 2 for b, so b takes the top.
    EXPECT_EQ(q.GetTop(), &b);
    EXPECT_EQ(q.Count(), 2);
}

TEST(PriorityQueue, DuplicateEntryIsNotAddedTwice)
{
    TPriorityQueue q(FloatCost());
    TRec a{4, 0, 0};
    q.Insert(&a, 0);
    q.Insert(&a, 0);
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(q.GetSortedList().size(), 1u);
    q.Remove(0, true);
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.GetTop(), nullptr);
}

TEST(PriorityQueue, NotANumberSortsLast)
{
    TPriorityQueue q(FloatCost());
    // Comparisons of NaN with any number are false, so a bare less-than would make it seem equal
    // to all costs and break the tree's order. It has to be placed by a rule of its own, after
    // even 1e30.
    TRec n{std::numeric_limits<float>::quiet_NaN(), 0, 0}, a{1e30f, 0, 1}, b{-1, 0, 2};
    q.Insert(&n, 0);
    q.Insert(&a, 1);
    q.Insert(&b, 2);
    auto& l = q.GetSortedList();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], &b);
    EXPECT_EQ(l[1], &a);
    EXPECT_EQ(l[2], &n);
}

TEST(PriorityQueue, RandomInsertRemoveKeepsInvariants)
{
    std::mt19937 rng(42);
    TPriorityQueue q(FloatCost());
    std::vector<TRec> recs(3000);
    std::vector<bool> queued(recs.size());
    // The reference sorts by cost and then address, the queue's default tie order, so its first
    // element must be the queue's top.
    std::multimap<std::pair<float, uintptr_t>, int32_t> ref;
    // With 3000 records on 500 costs, ties are certain to occur.
    for (size_t i = 0; i < recs.size(); ++i)
        recs[i] = {static_cast<float>(rng() % 500), 0, static_cast<int32_t>(i)};
    for (int step = 0; step < 20000; ++step) {
        const size_t i = rng() % recs.size();
        if (queued[i]) {
            q.Remove(recs[i].Id, true);
            // The address makes the key unique, so erasing by key removes just this one record.
            ref.erase({recs[i].Cost, reinterpret_cast<uintptr_t>(&recs[i])});
        } else {
            q.Insert(&recs[i], recs[i].Id);
            ref.insert({{recs[i].Cost, reinterpret_cast<uintptr_t>(&recs[i])}, recs[i].Id});
        }
        queued[i] = !queued[i];
        // The full walk visits all nodes, so it runs at every 2000th step only; count and top are
        // compared at each step.
        if (step % 2000 == 0)
            CheckTree(q);
        ASSERT_EQ(q.Count(), static_cast<int32_t>(ref.size()));
        if (!ref.empty()) {
            ASSERT_EQ(q.GetTop(), reinterpret_cast<void*>(ref.begin()->first.second));
        }
    }
    CheckTree(q);
    auto& l = q.GetSortedList();
    ASSERT_EQ(l.size(), ref.size());
    size_t k = 0;
    for (const auto& [key, id] : ref)
        EXPECT_EQ(l[k++], reinterpret_cast<void*>(key.second));
    // Take the cheapest entry until empty, the callers' way.
    while (void* top = q.GetTop())
        q.Remove(static_cast<TRec*>(top)->Id, true);
    EXPECT_EQ(q.Count(), 0);
}

TEST(Int64PriorityQueue, OrdersBySigned64BitCost)
{
    TInt64PriorityQueue q([](void* p) { return static_cast<TRec*>(p)->Cost64; });
    // The costs of c and d differ by 1 at 2 to the 40th, which a float cannot tell apart, and the
    // two extremes would overflow if costs were compared by subtraction.
    TRec a{0, INT64_MAX, 0}, b{0, INT64_MIN, 1}, c{0, int64_t(1) << 40, 2}, d{0, (int64_t(1) << 40) + 1, 3};
    for (TRec* r : {&a, &b, &c, &d})
        q.Insert(r, r->Id);
    std::vector<void*> expected{&b, &c, &d, &a};
    EXPECT_EQ(q.GetSortedList(), expected);
    EXPECT_EQ(q.GetTop(), &b);
    q.Remove(1, true);
    EXPECT_EQ(q.GetTop(), &c);
    EXPECT_THROW(q.Remove(1, true), Exception);
    CheckTree(q);
}

namespace {

// Compares the numbers carried in the pointers, as signed values. Testing both directions instead
// of subtracting avoids overflow and a cut to 32 bits.
int32_t CompareInts(void* a, void* b)
{
    const auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void* K(intptr_t v)
{
    return reinterpret_cast<void*>(v);
}

} // namespace

TEST(GenericBinaryTree, SetAndGetValues)
{
    TGenericBinaryTree t(CompareInts);
    EXPECT_EQ(t.GetValue(K(1)), nullptr);
    EXPECT_EQ(t.FindNode(K(1)), nullptr);
    t.SetValue(K(5), K(50));
    t.SetValue(K(5), K(51));
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.GetValue(K(5)), K(51));
    EXPECT_EQ(t.GetValue(K(6)), nullptr);
    // For a key that is present this returns the existing node and adds nothing.
    auto* n = t.FindOrAddNode(K(5));
    EXPECT_EQ(n, t.FindNode(K(5)));
    EXPECT_EQ(t.Count(), 1);
    auto* m = t.FindOrAddNode(K(9));
    // A node just added has no value yet; the caller is expected to fill it in through the node.
    EXPECT_EQ(m->Value, nullptr);
    EXPECT_EQ(t.Count(), 2);
}

TEST(GenericBinaryTree, ManyKeysStayBalancedAndOrdered)
{
    TGenericBinaryTree t(CompareInts);
    const int n = 20000; // more than one block of nodes
    for (int i = 0; i < n; ++i) {
        // 7919 shares no factor with 20000, so i * 7919 modulo 20000 gives each key from 0 to
        // 19999 once, in scattered order.
        const intptr_t k = (static_cast<intptr_t>(i) * 7919) % n;
        t.SetValue(K(k), K(k * 2 + 1));
    }
    EXPECT_EQ(t.Count(), n);
    EXPECT_EQ(t.Capacity(), 2 * TGenericBinaryTree::NodesPerBlock);
    for (intptr_t k = 0; k < n; ++k)
        ASSERT_EQ(t.GetValue(K(k)), K(k * 2 + 1));
    using N = TGenericBinaryTree::TNode;
    const N* nil = t.GetSentinel();
    EXPECT_EQ(t.GetRoot()->Color, TGenericBinaryTree::TNodeColor::ncBlack);
    // One below the smallest key, so the first comparison in the walk holds.
    intptr_t last = -1;
    std::function<int(const N*)> walk = [&](const N* x) -> int {
        if (x == nil)
            return 1;
        if (x->Color == TGenericBinaryTree::TNodeColor::ncRed) {
            EXPECT_EQ(x->Left->Color, TGenericBinaryTree::TNodeColor::ncBlack);
            EXPECT_EQ(x->Right->Color, TGenericBinaryTree::TNodeColor::ncBlack);
        }
        // The left subtree must be walked before the key is compared, and the right one after it,
        // so that last holds the previous key in order.
        const int l = walk(x->Left);
        EXPECT_GT(reinterpret_cast<intptr_t>(x->Key), last);
        last = reinterpret_cast<intptr_t>(x->Key);
        const int r = walk(x->Right);
        EXPECT_EQ(l, r);
        return l + (x->Color == TGenericBinaryTree::TNodeColor::ncBlack ? 1 : 0);
    };
    const int h = walk(t.GetRoot());
    // The height counts black nodes plus one for the sentinel; 20000 nodes allow at most 15, so
    // this limit is generous.
    EXPECT_LE(h, 2 * 15);
    // Ending on 19999 shows that the walk reached the greatest key.
    EXPECT_EQ(last, n - 1);
}
