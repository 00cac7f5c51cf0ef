/*
 * Runs a red-black tree that stores void pointers against a std::set holding the same ints. The
 * tree keeps the address given to Insert, so the ints live in vectors declared before it, while a
 * search may use another int of equal value. After changes, CheckTree verifies the sentinel and
 * root, then CheckSubtree recurses through the nodes. NextNode and PrevNode step through the
 * links, and KeyOf turns their result into an int that can be held against the model's neighbours.
 */
#include "geometry2d/BinarySweepTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <vector>

namespace {

// Keys are pointers to ints, ordered by value.
class TIntKeyTree : public TSweepTree {
public:
    // The key is the left operand, so a negative result puts it before the node. Node must not be
    // the sentinel, whose Data is null. Comparing twice avoids the overflow that a - b could give.
    int32_t Compare(void* Key, TSweepTreeNode* Node) override
    {
        const int a = *static_cast<int*>(Key);
        const int b = *static_cast<int*>(Node->Data);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
};

// Checks the red-black rules and the links below N; returns the black height.
int CheckSubtree(TSweepTree& T, TSweepTreeNode* N, TSweepTreeNode* Parent, const int* Lo, const int* Hi)
{
    TSweepTreeNode* s = T.GetSentinel();
    // The sentinel stands in for a missing child and counts as one black node, so a lone black
    // root has black height 2.
    if (N == s) {
        return 1;
    }
    EXPECT_EQ(N->Parent, Parent);
    const int v = *static_cast<int*>(N->Data);
    // Lo and Hi are exclusive limits inherited from the ancestors, null meaning none. Testing
    // against the parent alone would accept 12 as right child of 5 in the left subtree of 10; here
    // Hi is still 10 and rejects it.
    if (Lo != nullptr) {
        EXPECT_LT(*Lo, v);
    }
    if (Hi != nullptr) {
        EXPECT_LT(v, *Hi);
    }
    if (N->Color == ncRed) {
        EXPECT_EQ(N->Left->Color, ncBlack);
        EXPECT_EQ(N->Right->Color, ncBlack);
    }
    const int* key = static_cast<int*>(N->Data);
    const int l = CheckSubtree(T, N->Left, N, Lo, key);
    const int r = CheckSubtree(T, N->Right, N, key, Hi);
    // Both sides must agree before either can stand for the whole; a red node then adds nothing to
    // the height.
    EXPECT_EQ(l, r);
    return l + (N->Color == ncBlack ? 1 : 0);
}

// The sentinel comes first because the recursion stops at it and reads its colour as that of a
// leaf. The root's Parent is expected to be nullptr, not the sentinel, which is what ends the
// upward walks below.
void CheckTree(TSweepTree& T)
{
    TSweepTreeNode* s = T.GetSentinel();
    EXPECT_EQ(s->Color, ncBlack);
    EXPECT_EQ(s->Left, s);
    EXPECT_EQ(s->Right, s);
    EXPECT_EQ(s->Data, nullptr);
    if (T.GetRoot() != s) {
        EXPECT_EQ(T.GetRoot()->Color, ncBlack);
        CheckSubtree(T, T.GetRoot(), nullptr, nullptr, nullptr);
    }
}

// In-order neighbours of a node, found through the parent links; nullptr
// past either end.
TSweepTreeNode* NextNode(TSweepTree& T, TSweepTreeNode* N)
{
    TSweepTreeNode* s = T.GetSentinel();
    if (N->Right != s) {
        N = N->Right;
        while (N->Left != s) {
            N = N->Left;
        }
        return N;
    }
    // Without a right subtree the successor is the first ancestor reached from its left side. For
    // the largest key the climb ends at the root, whose null Parent is the answer.
    while (N->Parent != nullptr && N == N->Parent->Right) {
        N = N->Parent;
    }
    return N->Parent;
}

// Mirror of NextNode: the largest key of the left subtree, else the first ancestor reached from
// its right side.
TSweepTreeNode* PrevNode(TSweepTree& T, TSweepTreeNode* N)
{
    TSweepTreeNode* s = T.GetSentinel();
    if (N->Left != s) {
        N = N->Left;
        while (N->Right != s) {
            N = N->Right;
        }
        return N;
    }
    while (N->Parent != nullptr && N == N->Parent->Left) {
        N = N->Parent;
    }
    return N->Parent;
}

// Because -1 means no node, comparisons through this are only clear for keys that are not
// negative.
int KeyOf(TSweepTreeNode* N) { return N != nullptr ? *static_cast<int*>(N->Data) : -1; }

TEST(SweepTree, EmptyTree)
{
    TIntKeyTree t;
    int k = 5;
    EXPECT_EQ(t.GetRoot(), t.GetSentinel());
    EXPECT_EQ(t.Find(&k), nullptr);
    EXPECT_TRUE(t.GetDataInOrder().empty());
    EXPECT_EQ(t.GetNode(0), nullptr);
    t.Remove(&k); // nothing to remove
    t.DeleteNode(nullptr);
    t.DeleteNode(t.GetSentinel());
    CheckTree(t);
}

TEST(SweepTree, BaseCompareMakesEveryKeyEqual)
{
    TSweepTree t;
    int a = 1;
    int b = 2;
    TSweepTreeNode* n = t.Insert(&a);
    EXPECT_EQ(t.Insert(&b), n);
    EXPECT_EQ(t.GetDataInOrder().size(), 1u);
}

TEST(SweepTree, RandomInsertAndDeleteKeepOrderAndBalance)
{
    std::mt19937 rng(3);
    std::vector<int> keys(3000);
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = int(i) * 7 - 5000;
    }
    std::shuffle(keys.begin(), keys.end(), rng);
    TIntKeyTree t;
    std::set<int> model;
    // Iterates by reference because the tree keeps the address; a copy would leave each node
    // pointing at a dead loop variable.
    for (int& k : keys) {
        TSweepTreeNode* n = t.Insert(&k);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->Data, &k);
        model.insert(k);
    }
    CheckTree(t);
    // A second insert of an equal key returns the node and inserts nothing.
    int dup = keys[10];
    EXPECT_EQ(t.Insert(&dup)->Data, &keys[10]);
    t.Add(&dup);

    auto expectInOrder = [&] {
        const std::vector<void*>& d = t.GetDataInOrder();
        ASSERT_EQ(d.size(), model.size());
        auto it = model.begin();
        for (void* p : d) {
            EXPECT_EQ(*static_cast<int*>(p), *it++);
        }
    };
    expectInOrder();

    // Delete half, through Remove and through DeleteNode(Find).
    for (size_t i = 0; i < keys.size(); i += 2) {
        // A copy at another address, so the search has to succeed by value.
        int probe = keys[i];
        // Of the even indexes, 0, 4, 8 go through Remove and 2, 6, 10 through DeleteNode.
        if (i % 4 == 0) {
            t.Remove(&probe);
        } else {
            t.DeleteNode(t.Find(&probe));
        }
        model.erase(probe);
        EXPECT_EQ(t.Find(&probe), nullptr);
        if (i % 200 == 0) {
            CheckTree(t);
        }
    }
    CheckTree(t);
    expectInOrder();
    for (size_t i = 1; i < keys.size(); i += 2) {
        int probe = keys[i];
        ASSERT_NE(t.Find(&probe), nullptr);
        EXPECT_EQ(*static_cast<int*>(t.Find(&probe)->Data), keys[i]);
    }
}

// Random inserts and deletes of a small key range (so a key comes and goes
// many times and nodes are recycled); after every step the red-black rules
// hold and the node's in-order neighbours are the model's.
TEST(SweepTree, EveryStepKeepsBalanceAndNeighbours)
{
    std::mt19937 rng(11);
    std::vector<int> values(600);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = int(i) * 3; // keys stay >= 0: -1 stands for "no neighbour"
    }
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    TIntKeyTree t;
    std::set<int> model;
    for (int step = 0; step < 4000; ++step) {
        int& k = values[pick(rng)];
        SCOPED_TRACE(testing::Message() << "step " << step << " key " << k);
        const bool present = model.count(k) != 0;
        // An absent key is inserted; a present one is inserted again about one time in three,
        // which covers the duplicate path, and otherwise removed.
        if (!present || rng() % 3 == 0) {
            TSweepTreeNode* n = t.Insert(&k);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(KeyOf(n), k);
            model.insert(k);
            auto it = model.find(k);
            EXPECT_EQ(KeyOf(PrevNode(t, n)), it == model.begin() ? -1 : *std::prev(it));
            EXPECT_EQ(KeyOf(NextNode(t, n)), std::next(it) == model.end() ? -1 : *std::next(it));
        } else {
            auto it = model.find(k);
            // Both neighbours are read before the erase, which invalidates the iterator.
            const int before = it == model.begin() ? -1 : *std::prev(it);
            const int after = std::next(it) == model.end() ? -1 : *std::next(it);
            t.Remove(&k);
            model.erase(it);
            EXPECT_EQ(t.Find(&k), nullptr);
            // The keys on both sides are now each other's neighbours.
            int b = before;
            int a = after;
            if (before >= 0) {
                TSweepTreeNode* nb = t.Find(&b);
                ASSERT_NE(nb, nullptr);
                EXPECT_EQ(KeyOf(NextNode(t, nb)), after);
            }
            if (after >= 0) {
                TSweepTreeNode* na = t.Find(&a);
                ASSERT_NE(na, nullptr);
                EXPECT_EQ(KeyOf(PrevNode(t, na)), before);
            }
        }
        CheckTree(t);
        ASSERT_EQ(t.GetDataInOrder().size(), model.size());
        // EXPECT failures do not stop the loop, so this ends the run at the first broken step.
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

// GetNode counts storage slots, not keys. 1025 inserts fill slots 0 to 1024; 100 removals and 100
// inserts of other keys leave slot 1025 unused, and one more insert takes it, giving 1025 - 100 +
// 100 + 1 = 1026 keys.
TEST(SweepTree, NodeStoreRecyclesDeletedNodes)
{
    std::vector<int> keys(1500);
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = int(i);
    }
    TIntKeyTree t;
    for (int i = 0; i < 1025; ++i) { // one node into the second block
        t.Add(&keys[size_t(i)]);
    }
    EXPECT_NE(t.GetNode(1024), nullptr);
    EXPECT_EQ(t.GetNode(1025), nullptr);
    EXPECT_EQ(t.GetNode(-1), nullptr);
    for (int i = 0; i < 100; ++i) {
        t.Remove(&keys[size_t(i)]);
    }
    for (int i = 1100; i < 1200; ++i) {
        t.Add(&keys[size_t(i)]); // taken from the free-node stack
    }
    EXPECT_EQ(t.GetNode(1025), nullptr);
    t.Add(&keys[1300]);
    EXPECT_NE(t.GetNode(1025), nullptr);
    CheckTree(t);
    EXPECT_EQ(t.GetDataInOrder().size(), 1026u);
}

} // namespace
