#include "geometry2d/BinarySweepTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// Keys are pointers to ints, ordered by value.
class TIntKeyTree : public TSweepTree {
public:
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
    if (N == s) {
        return 1;
    }
    EXPECT_EQ(N->Parent, Parent);
    const int v = *static_cast<int*>(N->Data);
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
    EXPECT_EQ(l, r);
    return l + (N->Color == ncBlack ? 1 : 0);
}

void CheckTree(TSweepTree& T)
{
    TSweepTreeNode* s = T.GetSentinel();
    EXPECT_EQ(s->Color, ncBlack);
    EXPECT_EQ(s->Left, s);
    EXPECT_EQ(s->Right, s);
    EXPECT_EQ(s->Data, nullptr);
    if (T.GetRoot() != s) {
        EXPECT_EQ(T.GetRoot()->Color, ncBlack);
        CheckSubtree(T, T.GetRoot(), s, nullptr, nullptr);
    }
}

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
        int probe = keys[i];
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
