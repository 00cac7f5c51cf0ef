/*
 * Checks a singly linked list of int32_t values, from an empty list through pushes, pops and edits
 * at both ends to two lists drawing on one node pool. The tests compare the count and the end
 * pointers with a walk along the links, so a stale tail or a cut chain shows up. The pool's block
 * and free counts tell whether returned nodes are used again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/containers/Unit_IntSLL.h"

namespace {

// Follows the links from the head and ignores Count, so a lost node shows as a wrong vector.
// MoveNext must advance N itself, as the loop has no other step.
std::vector<int32_t> Walk(const TIntSLL& L)
{
    std::vector<int32_t> R;
    for (TIntSLL::PNode N = L.Head(); N != nullptr; TIntSLL::MoveNext(N))
        R.push_back(N->Value);
    return R;
}

void ExpectEmpty(const TIntSLL& L)
{
    EXPECT_EQ(L.Count(), 0);
    EXPECT_EQ(L.Head(), nullptr);
    EXPECT_EQ(L.Tail(), nullptr);
}

} // namespace

TEST(IntSLL, NewListAndItsPool)
{
    TIntSLL L;
    ExpectEmpty(L);
    EXPECT_EQ(L.ListType, SLL_FIFO);
    EXPECT_FALSE(L.SharedHeap());
    EXPECT_EQ(L.Heap()->BlockSize(), 128);
    EXPECT_EQ(L.Heap()->BlockListGrowth(), 32);
    EXPECT_EQ(L.Heap()->FreeListGrowth(), 42);
}

TEST(IntSLL, ExtractingFromAnEmptyListAnswersZero)
{
    TIntSLL L;
    EXPECT_EQ(L.Pop(), 0);
    EXPECT_EQ(L.ExtractFirst(), 0);
    EXPECT_EQ(L.ExtractLast(), 0);
    ExpectEmpty(L);
    // A failed extraction must not allocate: the pool still has no block.
    EXPECT_EQ(L.Heap()->BlockCount(), 0);
}

TEST(IntSLL, PushAndPopFollowTheListType)
{
    struct {
        TSLListType Type;
        std::vector<int32_t> Popped;
    } Cases[] = {
        {SLL_FIFO, {1, 2, 3}},
        {SLL_LIFO, {3, 2, 1}},
        {static_cast<TSLListType>(2), {}}, // no valid type: Push stores nothing
    };
    for (const auto& C : Cases) {
        TIntSLL L;
        L.ListType = C.Type;
        for (int32_t v : {1, 2, 3})
            L.Push(v);
        // An ASSERT, because the loop below relies on the count to stop.
        ASSERT_EQ(L.Count(), static_cast<int32_t>(C.Popped.size())) << int(C.Type);
        std::vector<int32_t> Popped;
        while (L.Count() > 0)
            Popped.push_back(L.Pop());
        EXPECT_EQ(Popped, C.Popped) << int(C.Type);
        ExpectEmpty(L);
    }
}

TEST(IntSLL, AddAtBothEndsAndWalk)
{
    TIntSLL L;
    L.AddLast(2);
    L.AddFirst(1);
    L.AddLast(3);
    L.AddFirst(0);
    EXPECT_EQ(Walk(L), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(L.Count(), 4);
    EXPECT_EQ(L.Head()->Value, 0);
    EXPECT_EQ(L.Tail()->Value, 3);
    EXPECT_EQ(L.Tail()->Next, nullptr);
    EXPECT_EQ(TIntSLL::GetNext(L.Head())->Value, 1);
}

TEST(IntSLL, EmptiedListStartsAfresh)
{
    TIntSLL L;
    L.AddLast(5);
    EXPECT_EQ(L.Pop(), 5);
    ExpectEmpty(L);
    L.AddLast(6);
    EXPECT_EQ(L.Head(), L.Tail());
    EXPECT_EQ(L.Head()->Value, 6);
    EXPECT_EQ(L.Head()->Next, nullptr);
    EXPECT_EQ(L.Count(), 1);

    TIntSLL M;
    M.AddFirst(7);
    EXPECT_EQ(M.Head(), M.Tail());
}

TEST(IntSLL, ExtractLast)
{
    TIntSLL One;
    One.AddLast(4);
    EXPECT_EQ(One.ExtractLast(), 4);
    ExpectEmpty(One);

    TIntSLL Three;
    for (int32_t v : {1, 2, 3})
        Three.AddLast(v);
    // Kept before the extraction so the new tail can be compared by address.
    TIntSLL::PNode Second = TIntSLL::GetNext(Three.Head());
    EXPECT_EQ(Three.ExtractLast(), 3);
    EXPECT_EQ(Three.Tail(), Second);
    EXPECT_EQ(Second->Next, nullptr);
    EXPECT_EQ(Three.Count(), 2);
    EXPECT_EQ(Walk(Three), (std::vector<int32_t>{1, 2}));
    // Appending goes through the tail, so a stale tail pointer would leave 9 out of the walk.
    Three.AddLast(9);
    EXPECT_EQ(Walk(Three), (std::vector<int32_t>{1, 2, 9}));
}

TEST(IntSLL, ClearOnASharedPoolGivesEveryNodeBack)
{
    // Declared outside the inner block so that it outlives both lists, which return their nodes to
    // it when destroyed.
    TIntSLLNodeHeap Pool;
    {
        TIntSLL A(&Pool);
        TIntSLL B(&Pool);
        EXPECT_TRUE(A.SharedHeap());
        EXPECT_EQ(A.Heap(), &Pool);
        for (int32_t v = 0; v < 200; ++v) {
            A.Push(v);
            B.Push(-v);
        }
        EXPECT_EQ(Pool.BlockCount(), 4); // 400 nodes in blocks of 128
        // Read while A still holds its nodes. Clear is expected to return them from head to tail,
        // leaving the tail as the next one handed out.
        TIntSLL::PNode LastGivenBack = A.Tail();
        A.Clear();
        ExpectEmpty(A);
        EXPECT_EQ(Pool.FreeCount(), 200);
        EXPECT_EQ(B.Count(), 200);
        EXPECT_EQ(B.Head()->Value, 0);
        EXPECT_EQ(B.Tail()->Value, -199);
        // The next Push reuses the node given back last, zeroed before.
        B.Push(1000);
        EXPECT_EQ(B.Tail(), LastGivenBack);
        EXPECT_EQ(B.Tail()->Value, 1000);
        EXPECT_EQ(B.Tail()->Next, nullptr);
        EXPECT_EQ(Pool.FreeCount(), 199);
    }
    // Destroying lists on a shared pool gives their nodes back too.
    EXPECT_EQ(Pool.FreeCount(), 400);
}

TEST(IntSLL, LongQueueThroughManyBlocks)
{
    TIntSLL L;
    for (int32_t v = 0; v < 10000; ++v)
        L.Push(v);
    int64_t Sum = 0;
    for (int32_t v = 0; v < 5000; ++v)
        Sum += L.Pop();
    // First in, first out means 0 to 4999 are popped, and they add up to 12497500.
    EXPECT_EQ(Sum, 4999LL * 5000 / 2);
    // The first 10000 pushes take 79 blocks, as 78 blocks hold 9984 nodes.
    for (int32_t v = 0; v < 5000; ++v)
        L.Push(v);
    // The 5000 popped nodes were reused: no block beyond the first 10000 nodes.
    EXPECT_EQ(L.Heap()->BlockCount(), (10000 + 127) / 128);
    // The list now holds 5000 to 9999 followed by 0 to 4999.
    EXPECT_EQ(L.Count(), 10000);
    EXPECT_EQ(L.Head()->Value, 5000);
    EXPECT_EQ(L.Tail()->Value, 4999);
}
