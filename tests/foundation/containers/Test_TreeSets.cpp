/*
 * Checks tree sets of integers and of pointers, which keep one entry for elements that compare
 * equal. The order comes from the class itself or from a compare function passed to the
 * constructor. Walk follows First and Next until null, so one expected list checks order,
 * duplicates and node links together. The typed tests run on both integer trees and also let two
 * trees draw their nodes from one pool.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_IntRBTree.h"
#include "foundation/containers/Unit_IntSetRBTree.h"
#include "foundation/containers/Unit_ObjectSetRBTree.h"
#include "foundation/containers/Unit_PointerRBTree.h"

namespace {

template <typename T>
auto Walk(const T& t)
{
    std::vector<typename T::TElementType> r;
    for (auto* n = t.First(); n != nullptr; n = t.Next(n))
        r.push_back(n->Element);
    return r;
}

// Makes a pointer out of a number for tests where only the address is compared; it must not be
// dereferenced.
void* P(uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}

} // namespace

template <typename T>
class IntTrees : public ::testing::Test {};
using IntTreeTypes = ::testing::Types<TIntSet, TIntRBTree>;
TYPED_TEST_SUITE(IntTrees, IntTreeTypes);

TYPED_TEST(IntTrees, SignedOrderAndDuplicates)
{
    TypeParam t;
    // Seven values, with 5 and -1 given twice, so five remain.
    for (int32_t v : {0, INT32_MAX, -1, 5, INT32_MIN, 5, -1})
        t.Add(v);
    EXPECT_EQ(t.Count(), 5);
    EXPECT_EQ(Walk(t), (std::vector<int32_t>{INT32_MIN, -1, 0, 5, INT32_MAX}));
    EXPECT_FALSE(t.Add(0));
    EXPECT_EQ(t.Count(), 5);
    // For a value already present, AddNode returns false but still hands back the existing node.
    typename TypeParam::PNode n = nullptr;
    EXPECT_FALSE(t.AddNode(5, n));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Element, 5);
    EXPECT_EQ(TypeParam::CompareElements(-1, 0), -1);
    // A compare that subtracted would overflow here, as the difference of 4294967295 does not fit
    // in 32 bits.
    EXPECT_EQ(TypeParam::CompareElements(INT32_MAX, INT32_MIN), 1);
    EXPECT_EQ(TypeParam::CompareElements(3, 3), 0);
}

TYPED_TEST(IntTrees, CopyAndSharedPool)
{
    // Declared before the trees, so it is destroyed after them, while their nodes still need it.
    typename TypeParam::THeap pool;
    TypeParam a(&pool), b(&pool);
    for (int32_t v = 0; v < 300; ++v) {
        a.Add(v * 2);
        b.Add(v * 2 + 1);
    }
    EXPECT_TRUE(a.SharedHeap());
    EXPECT_EQ(pool.BlockCount(), 3); // 600 nodes of both trees in blocks of 256
    // A null pool gives the copy a pool of its own, so clearing a below does not touch it.
    TypeParam c(a, nullptr);
    EXPECT_EQ(Walk(c), Walk(a));
    EXPECT_FALSE(c.SharedHeap());
    a.Clear();
    // Only the 300 nodes of a return to the pool; those of b stay in use.
    EXPECT_EQ(pool.FreeCount(), 300);
    EXPECT_EQ(b.Count(), 300);
    EXPECT_EQ(b.First()->Element, 1);
    EXPECT_EQ(c.Count(), 300);
    EXPECT_TRUE(c.Add(-7));
    EXPECT_EQ(c.First()->Element, -7);
}

TEST(IntSet, Contains)
{
    TIntSet s;
    EXPECT_FALSE(s.Contains(0));
    s.Add(-3);
    s.Add(12);
    EXPECT_TRUE(s.Contains(-3));
    EXPECT_TRUE(s.Contains(12));
    EXPECT_FALSE(s.Contains(0));
    EXPECT_TRUE(s.Remove(-3));
    EXPECT_FALSE(s.Contains(-3));
}

TEST(IntSet, PoolDefaults)
{
    TIntSetRBTNodeHeap h;
    EXPECT_EQ(h.BlockSize(), 256);
    EXPECT_EQ(h.BlockListGrowth(), 32);
    EXPECT_EQ(h.FreeListGrowth(), 85);
    for (int32_t bs : {TIntRBTNodeHeap().BlockSize(), TObjectSetRBTNodeHeap().BlockSize(),
                       TPointerRBTNodeHeap().BlockSize()})
        EXPECT_EQ(bs, 256);
}

TEST(ObjectSet, DefaultOrderIsUnsignedAddress)
{
    // Above INTPTR_MAX, so a signed comparison would see a negative number and put this address
    // first.
    const uintptr_t high = static_cast<uintptr_t>(INTPTR_MAX) + 8;
    TObjectSet s;
    for (uintptr_t a : {high, uintptr_t(0x10), uintptr_t(0x80000000u), uintptr_t(0x7FFFFFF0u), uintptr_t(0x10)})
        s.Add(P(a));
    EXPECT_EQ(s.Count(), 4);
    EXPECT_EQ(Walk(s), (std::vector<void*>{P(0x10), P(0x7FFFFFF0u), P(0x80000000u), P(high)}));
    EXPECT_TRUE(s.Contains(P(high)));
    EXPECT_FALSE(s.Contains(P(0x11)));
    EXPECT_FALSE(s.Add(P(0x10)));
}

TEST(ObjectSet, CallerCompareMakesEqualObjectsOneEntry)
{
    struct TPoint {
        double X;
    };
    TPoint pts[] = {{3.0}, {1.0}, {2.0}, {1.0}};
    TObjectSet s([](void* const& a, void* const& b) -> int32_t {
        const double x = static_cast<TPoint*>(a)->X, y = static_cast<TPoint*>(b)->X;
        return x < y ? -1 : (x > y ? 1 : 0);
    });
    for (auto& p : pts)
        s.Add(&p);
    EXPECT_EQ(s.Count(), 3);
    // pts[3] equals pts[1] and came later, so the set keeps the address of pts[1].
    EXPECT_EQ(Walk(s), (std::vector<void*>{&pts[1], &pts[2], &pts[0]}));
    // Contains searches with the set's own compare: an equal object is found.
    TPoint other{2.0};
    EXPECT_TRUE(s.Contains(&other));
}

TEST(PointerRBTree, OwnerCompareAndExtractInOrder)
{
    int32_t values[] = {40, -2, 17, 8, 17};
    TPointerRBTree t([](void* const& a, void* const& b) -> int32_t {
        const int32_t x = *static_cast<int32_t*>(a), y = *static_cast<int32_t*>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    });
    for (auto& v : values)
        t.Add(&v);
    EXPECT_EQ(t.Count(), 4);
    // The probe has an address of its own but compares equal to values[3], so Find returns the
    // stored pointer, not the probe's.
    int32_t probe = 8;
    ASSERT_NE(t.Find(&probe), nullptr);
    EXPECT_EQ(t.Find(&probe)->Element, &values[3]);
    std::vector<int32_t> got;
    void* e = nullptr;
    // Takes the smallest element out each time and ends when ExtractFirst returns false on the
    // empty tree.
    while (t.ExtractFirst(e))
        got.push_back(*static_cast<int32_t*>(e));
    EXPECT_EQ(got, (std::vector<int32_t>{-2, 8, 17, 40}));
    EXPECT_EQ(t.Count(), 0);
    EXPECT_FALSE(t.ExtractFirst(e));
}
