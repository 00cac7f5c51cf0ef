/*
 * Exercises the red-black linking and rebalancing steps on a minimal tree, without a container
 * around them. TBareTree does the searching and unlinking itself and calls TRBBalance for linking,
 * fix-ups and end lookups, with one black sentinel standing for each missing child. The tests
 * mirror every change in a std::set and let ExpectValid compare the order, the parent links, the
 * colours and the black heights with it.
 */
#include "foundation/containers/Unit_RBBalance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

enum class TColor : uint8_t { Black = 0, Red = 1 };

struct TNode {
    TNode* Left;
    TNode* Right;
    TNode* Parent;
    TColor Color;
    int32_t Key;
};

using TBalance = TRBBalance<TNode, TColor::Red, TColor::Black>;

// A bare tree over the shared steps: the same sentinel and root conventions
// as the containers that use them.
struct TBareTree {
    // Root and the leaf links point at this member, so a tree has to stay where it was built.
    TNode Nil{nullptr, nullptr, nullptr, TColor::Black, 0};
    TNode* Root = &Nil;
    // Owns the nodes until the tree is destroyed. Delete only unlinks a node and does not release
    // its memory.
    std::vector<std::unique_ptr<TNode>> Nodes;

    TBareTree()
    {
        Nil.Left = &Nil;
        Nil.Right = &Nil;
    }

    // Returns false for a key already present, before a node is made. In an empty tree the loop
    // does not run, and Link gets a null parent.
    bool Insert(int32_t Key)
    {
        TNode* parent = nullptr;
        bool left = false;
        for (TNode* n = Root; n != &Nil;) {
            if (Key == n->Key)
                return false;
            parent = n;
            left = Key < n->Key;
            n = left ? n->Left : n->Right;
        }
        Nodes.push_back(std::make_unique<TNode>());
        TNode* z = Nodes.back().get();
        z->Key = Key;
        TBalance::Link(Root, &Nil, z, parent, left);
        return true;
    }

    TNode* Find(int32_t Key)
    {
        for (TNode* n = Root; n != &Nil; n = Key < n->Key ? n->Left : n->Right)
            if (n->Key == Key)
                return n;
        return nullptr;
    }

    // Unlinks Z, moving its successor node into its place.
    void Delete(TNode* Z)
    {
        // y is the node that leaves its position: Z itself if it has at most one child, otherwise
        // its successor. With Z = 5, children 3 and 8, and 6 left of 8, y is 6.
        TNode* y = (Z->Left == &Nil || Z->Right == &Nil) ? Z : TBalance::Leftmost(Z->Right, &Nil);
        TNode* x = y->Left != &Nil ? y->Left : y->Right;
        // Written even when x is the sentinel, because the fix-up has to climb from x and needs
        // its parent.
        x->Parent = y->Parent;
        TBalance::ReplaceChild(Root, y, x);
        // Read before y takes over Z's colour, since the colour missing from y's old position
        // decides whether a fix-up is needed.
        const TColor removed = y->Color;
        if (y != Z) {
            TBalance::ReplaceChild(Root, Z, y);
            y->Parent = Z->Parent;
            y->Left = Z->Left;
            y->Right = Z->Right;
            y->Color = Z->Color;
            y->Left->Parent = y;
            // If y was Z's direct right child, Z->Right is x by now, so this also corrects
            // x->Parent from Z to y, even for the sentinel.
            y->Right->Parent = y;
        }
        // Losing a red node changes no black height.
        if (removed == TColor::Black)
            TBalance::DeleteFixup(Root, &Nil, x);
        Nil.Parent = nullptr;
    }

    // Black height of the subtree; records every fault as a test failure.
    int32_t Check(const TNode* N, const TNode* Parent, std::vector<int32_t>& InOrder) const
    {
        if (N == &Nil)
            return 1;
        EXPECT_EQ(N->Parent, Parent);
        if (N->Color == TColor::Red) {
            EXPECT_EQ(N->Left->Color, TColor::Black);
            EXPECT_EQ(N->Right->Color, TColor::Black);
        }
        const int32_t l = Check(N->Left, N, InOrder);
        InOrder.push_back(N->Key);
        const int32_t r = Check(N->Right, N, InOrder);
        EXPECT_EQ(l, r) << "black heights differ under key " << N->Key;
        // The expectations are not fatal, so after a mismatch the left height is passed up and the
        // walk goes on.
        return l + (N->Color == TColor::Black ? 1 : 0);
    }

    void ExpectValid(const std::set<int32_t>& Expected) const
    {
        EXPECT_EQ(Root->Color, TColor::Black);
        EXPECT_EQ(Nil.Color, TColor::Black);
        EXPECT_EQ(Nil.Left, &Nil);
        EXPECT_EQ(Nil.Right, &Nil);
        std::vector<int32_t> inOrder;
        Check(Root, nullptr, inOrder);
        EXPECT_EQ(inOrder, std::vector<int32_t>(Expected.begin(), Expected.end()));
        // An empty tree has no first or last key to compare.
        if (!Expected.empty()) {
            EXPECT_EQ(TBalance::Leftmost(Root, &Nil)->Key, *Expected.begin());
            EXPECT_EQ(TBalance::Rightmost(Root, &Nil)->Key, *Expected.rbegin());
        }
    }
};

} // namespace

// Ascending and descending runs drive only one mirror side of the insert
// fix-up each; the random mix of inserts and deletes drives both sides of
// both fix-ups.
TEST(RBBalance, SortedInsertsOnEitherSideStayBalanced)
{
    for (bool ascending : {true, false}) {
        TBareTree t;
        std::set<int32_t> keys;
        for (int32_t i = 0; i < 300; ++i) {
            const int32_t k = ascending ? i : -i;
            ASSERT_TRUE(t.Insert(k));
            keys.insert(k);
        }
        t.ExpectValid(keys);
        int32_t depth = 0;
        // Follows the left spine, which is the long side for descending keys. 2 log2(301) is about
        // 16.5, so 18 leaves some slack, while an unbalanced descending run would reach 300.
        for (TNode* n = t.Root; n != &t.Nil; n = n->Left)
            ++depth;
        EXPECT_LE(depth, 18); // 2 log2(301)
    }
}

TEST(RBBalance, RandomInsertsAndDeletesKeepInvariants)
{
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> key(0, 499);
    TBareTree t;
    std::set<int32_t> keys;
    for (int32_t step = 0; step < 3000; ++step) {
        const int32_t k = key(rng);
        // About two steps in three insert, so the tree fills up while deletions go on.
        if (rng() % 3 != 0) {
            EXPECT_EQ(t.Insert(k), keys.insert(k).second);
        } else if (TNode* n = t.Find(k)) {
            ASSERT_EQ(keys.count(k), 1u);
            t.Delete(n);
            keys.erase(k);
        } else {
            EXPECT_EQ(keys.count(k), 0u);
        }
        if (step % 50 == 0)
            t.ExpectValid(keys);
    }
    t.ExpectValid(keys);
    // Empty it again, checking after each removal.
    std::vector<int32_t> rest(keys.begin(), keys.end());
    std::shuffle(rest.begin(), rest.end(), rng);
    for (int32_t k : rest) {
        // Find cannot return null here, because rest was copied from the set that mirrors the
        // tree.
        t.Delete(t.Find(k));
        keys.erase(k);
        t.ExpectValid(keys);
    }
    EXPECT_EQ(t.Root, &t.Nil);
}
