/*
 * Tests the maps with integer keys. One typed suite runs the same checks on four value maps, with
 * pointers, integers, floats and strings as values, and a second one does so for two maps that
 * hold objects. The maps take their nodes from a pool, either their own or a shared one, and the
 * pool's counters show whether nodes are reused. The object maps do not own what they store, so
 * objects are freed only on an explicit request. Helper templates supply values and hide the
 * difference between one key and two.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/Unit_IntFloatMapRBTree.h"
#include "foundation/containers/Unit_IntIntObjectMap.h"
#include "foundation/containers/Unit_IntMapRBPointerTree.h"
#include "foundation/containers/Unit_IntMapRBTree.h"
#include "foundation/containers/Unit_IntObjectMap.h"
#include "foundation/containers/Unit_IntStringMapRBTree.h"

namespace {

// Distinct values of each value type, made from a number.
template <typename TValue>
TValue MakeValue(int i);
template <>
int32_t MakeValue<int32_t>(int i)
{
    return i * 10 + 1;
}
template <>
void* MakeValue<void*>(int i)
{
    // Gives distinct, stable addresses that are only compared, not read. The index must lie
    // between 0 and 999, so callers shift negative keys before they pass them in.
    static char Bytes[1000];
    return &Bytes[i];
}
template <>
float MakeValue<float>(int i)
{
    // A quarter is exact in binary, so these values can be compared for equality.
    return static_cast<float>(i) + 0.25f;
}
template <>
std::string MakeValue<std::string>(int i)
{
    return "a value long enough to live on the heap, number " + std::to_string(i);
}

template <typename TMap>
using TValueOf = decltype(TMap::TElementType::Value);

// Collects the keys by walking exactly Count nodes. The final check for null shows that the chain
// ends there, so a count that does not match the tree is noticed.
template <typename TMap>
std::vector<int32_t> KeysOf(const TMap& Map)
{
    std::vector<int32_t> R;
    auto N = Map.First();
    for (int32_t i = 0; i < Map.Count(); ++i) {
        R.push_back(N->Element.Key);
        Map.MoveNext(N);
    }
    EXPECT_EQ(N, nullptr);
    return R;
}

template <typename TMap>
class IntValueMap : public ::testing::Test {};

using TValueMaps = ::testing::Types<TIntMapRBTree, TIntPtrMapRBTree, TIntFloatMapRBTree, TIntStringMapRBTree>;
TYPED_TEST_SUITE(IntValueMap, TValueMaps);

} // namespace

TYPED_TEST(IntValueMap, WalksInSignedKeyOrder)
{
    using TValue = TValueOf<TypeParam>;
    // The keys are sorted first because next_permutation runs up from the lowest order; starting
    // elsewhere would skip some of the six insertion orders.
    std::vector<int32_t> Keys = {-5, 3, 0};
    std::sort(Keys.begin(), Keys.end());
    do {
        TypeParam Map;
        for (int32_t k : Keys)
            Map.SetValue(k, MakeValue<TValue>(k + 5));
        EXPECT_EQ(KeysOf(Map), (std::vector<int32_t>{-5, 0, 3}));
    } while (std::next_permutation(Keys.begin(), Keys.end()));

    TypeParam Map;
    // The extreme keys expose a comparison by subtraction, which would overflow for INT_MIN
    // against a positive key.
    for (int32_t k : {0, INT_MAX, -1, INT_MIN, 1})
        Map.SetValue(k, MakeValue<TValue>(1));
    EXPECT_EQ(KeysOf(Map), (std::vector<int32_t>{INT_MIN, -1, 0, 1, INT_MAX}));
}

TYPED_TEST(IntValueMap, SetValueOfAPresentKeyReplacesOnlyTheValue)
{
    using TValue = TValueOf<TypeParam>;
    TypeParam Map;
    Map.SetValue(7, MakeValue<TValue>(1));
    Map.SetValue(9, MakeValue<TValue>(3));
    // The search element carries an empty value although the stored one differs, so the node must
    // be found by its key alone. Finding the same node after the second SetValue shows that the
    // value was replaced in place.
    auto Node = Map.Find(typename TypeParam::TElementType{7, TValue{}});
    ASSERT_NE(Node, nullptr);
    Map.SetValue(7, MakeValue<TValue>(2));
    EXPECT_EQ(Map.Count(), 2);
    EXPECT_EQ(Map.Find(typename TypeParam::TElementType{7, TValue{}}), Node);
    TValue V = MakeValue<TValue>(0);
    ASSERT_TRUE(Map.TryGetValue(7, V));
    EXPECT_EQ(V, MakeValue<TValue>(2));
    ASSERT_TRUE(Map.TryGetValue(9, V));
    EXPECT_EQ(V, MakeValue<TValue>(3));
}

TYPED_TEST(IntValueMap, AbsentKeys)
{
    using TValue = TValueOf<TypeParam>;
    TypeParam Map;
    // Works as a marker: a failed look-up must leave the caller's variable as it was.
    TValue V = MakeValue<TValue>(4);
    EXPECT_FALSE(Map.TryGetValue(1, V));
    EXPECT_EQ(V, MakeValue<TValue>(4));
    Map.Remove(1);
    EXPECT_EQ(Map.Count(), 0);

    Map.SetValue(1, MakeValue<TValue>(5));
    Map.SetValue(2, MakeValue<TValue>(6));
    EXPECT_FALSE(Map.TryGetValue(3, V));
    EXPECT_EQ(V, MakeValue<TValue>(4));
    Map.Remove(3);
    EXPECT_EQ(Map.Count(), 2);
    Map.Remove(1);
    EXPECT_EQ(Map.Count(), 1);
    EXPECT_FALSE(Map.TryGetValue(1, V));
    EXPECT_TRUE(Map.TryGetValue(2, V));
    EXPECT_EQ(V, MakeValue<TValue>(6));
}

TYPED_TEST(IntValueMap, OwnPoolHasTheInstanceDefaults)
{
    TypeParam Map;
    EXPECT_FALSE(Map.SharedHeap());
    EXPECT_EQ(Map.Heap()->BlockSize(), 256);
    EXPECT_EQ(Map.Heap()->BlockListGrowth(), 32);
    EXPECT_EQ(Map.Heap()->FreeListGrowth(), 85);
}

// The mesh dissection's use: one pool with larger blocks under several maps.
TYPED_TEST(IntValueMap, MapsOnASharedPool)
{
    using TValue = TValueOf<TypeParam>;
    typename TypeParam::THeap Pool;
    // Set before any map takes a node, so that all blocks have this size.
    Pool.SetBlockSize(512);
    {
        TypeParam A(&Pool);
        TypeParam B(&Pool);
        for (int32_t i = 0; i < 400; ++i) {
            A.SetValue(i, MakeValue<TValue>(i % 7));
            B.SetValue(-i, MakeValue<TValue>(i % 5));
        }
        // The maps hold 800 nodes together, which fit into two blocks of 512.
        EXPECT_EQ(Pool.BlockCount(), 2);
        A.Clear();
        // Cleared nodes go back to the pool's free list. The 224 places of the second block that
        // were not used yet are not counted as free.
        EXPECT_EQ(Pool.FreeCount(), 400);
        EXPECT_EQ(B.Count(), 400);
        TValue V{};
        ASSERT_TRUE(B.TryGetValue(-399, V));
        EXPECT_EQ(V, MakeValue<TValue>(399 % 5));
        for (int32_t i = 0; i < 400; ++i)
            A.SetValue(i, MakeValue<TValue>(1));
        // Refilling takes the 400 free nodes, so no third block is opened.
        EXPECT_EQ(Pool.FreeCount(), 0);
        EXPECT_EQ(Pool.BlockCount(), 2);
    }
    // Destroying the maps returns their nodes as well. The pool is declared outside the inner
    // scope because it has to outlive the maps that use it.
    EXPECT_EQ(Pool.FreeCount(), 800);
}

TYPED_TEST(IntValueMap, CopyHasTheSameEntries)
{
    using TValue = TValueOf<TypeParam>;
    TypeParam Source;
    // 17 and 50 have no common factor, so the 50 steps give 50 different keys from -25 to 24 in
    // mixed order.
    for (int32_t i = 0; i < 50; ++i)
        Source.SetValue((i * 17) % 50 - 25, MakeValue<TValue>(i));
    TypeParam Copy(Source, nullptr);
    // Emptying the source first shows that the copy has its own nodes and values.
    Source.Clear();
    EXPECT_EQ(Copy.Count(), 50);
    for (int32_t i = 0; i < 50; ++i) {
        TValue V{};
        ASSERT_TRUE(Copy.TryGetValue((i * 17) % 50 - 25, V));
        EXPECT_EQ(V, MakeValue<TValue>(i));
    }
}

// 0.1 has no exact binary form, so its float and double versions differ and the loss of precision
// can be seen.
TEST(IntFloatMap, KeepsValuesInSinglePrecision)
{
    TIntFloatMapRBTree Map;
    const double Exact = 0.1;
    Map.SetValue(1, Exact);
    float V = 0;
    ASSERT_TRUE(Map.TryGetValue(1, V));
    EXPECT_EQ(V, static_cast<float>(Exact));
    EXPECT_NE(static_cast<double>(V), Exact);
}

TEST(IntStringMap, KeepsItsOwnCopyOfEveryString)
{
    std::string Probe;
    {
        TIntStringMapRBTree Map;
        {
            std::string Caller = MakeValue<std::string>(1);
            Map.SetValue(1, Caller);
            Caller.assign("changed by the caller");
        }
        ASSERT_TRUE(Map.TryGetValue(1, Probe));
        EXPECT_EQ(Probe, MakeValue<std::string>(1));
        // Changing the string that was read must not reach the one in the map, so the second
        // look-up still finds the full text.
        Probe.clear();
        ASSERT_TRUE(Map.TryGetValue(1, Probe));
        EXPECT_EQ(Probe, MakeValue<std::string>(1));
        // Overwrite, remove, clear and destruction each drop the map's string
        // (the sanitizer run reports any that stays behind).
        Map.SetValue(1, MakeValue<std::string>(2));
        Map.SetValue(2, MakeValue<std::string>(3));
        Map.Remove(2);
        Map.SetValue(3, MakeValue<std::string>(4));
        Map.Clear();
        EXPECT_EQ(Map.Count(), 0);
        Map.SetValue(4, MakeValue<std::string>(5));
        // The record already holds a string, which ExtractFirst has to replace properly.
        TIntStringMap Out{0, "caller's record"};
        ASSERT_TRUE(Map.ExtractFirst(Out));
        EXPECT_EQ(Out.Key, 4);
        EXPECT_EQ(Out.Value, MakeValue<std::string>(5));
        // Leaves one entry behind for the destructor to release.
        Map.SetValue(5, MakeValue<std::string>(6));
    }
    EXPECT_EQ(Probe, MakeValue<std::string>(1));
}

// Object maps ---------------------------------------------------------------

namespace {

// Counts deletions in a variable of the test. The variable is held by reference, so it has to be
// declared before the objects and outlive them.
class TCounted : public TObject {
public:
    explicit TCounted(int& ADeleted) : Deleted(ADeleted) {}
    ~TCounted() override { ++Deleted; }
    int& Deleted;
};

// The two object maps behind one interface, so one set of tests covers both.
struct TOneKey {
    TIntObjectMap Map;
    static const char* Name() { return "TIntObjectMap"; }
    void Set(int32_t k, TObject* o) { Map.SetObject(k, o); }
    TObject* Get(int32_t k) { return Map.GetObject(k); }
    void Remove(int32_t k, bool Free) { Map.Remove(k, Free); }
};

// Splits a test key into a pair: 4 becomes (1, 1), 5 becomes (1, 2) and 6 becomes (2, 0).
// Different keys that are not negative give different pairs.
struct TTwoKeys {
    TIntIntObjectMap Map;
    static const char* Name() { return "TIntIntObjectMap"; }
    // One int key spread over both keys, so that Key2 decides for equal Key1.
    void Set(int32_t k, TObject* o) { Map.SetObject(k / 3, k % 3, o); }
    TObject* Get(int32_t k) { return Map.GetObject(k / 3, k % 3); }
    void Remove(int32_t k, bool Free) { Map.Remove(k / 3, k % 3, Free); }
};

template <typename T>
class ObjectMap : public ::testing::Test {};
using TObjectMaps = ::testing::Types<TOneKey, TTwoKeys>;
TYPED_TEST_SUITE(ObjectMap, TObjectMaps);

} // namespace

TYPED_TEST(ObjectMap, StoringAndReplacingFreesNothing)
{
    int Deleted = 0;
    // These objects live on the stack, so the map must not delete them.
    TCounted First(Deleted);
    TCounted Second(Deleted);
    {
        TypeParam M;
        EXPECT_EQ(M.Get(4), nullptr);
        M.Set(4, &First);
        M.Set(5, nullptr);
        EXPECT_EQ(M.Get(4), &First);
        M.Set(4, &Second);
        EXPECT_EQ(M.Map.Count(), 2);
        EXPECT_EQ(M.Get(4), &Second);
        // A stored null and an absent key both read as null; only the count tells them apart.
        EXPECT_EQ(M.Get(5), nullptr);
        EXPECT_EQ(M.Get(6), nullptr);
        M.Map.Clear();
        M.Set(4, &First);
    }
    EXPECT_EQ(Deleted, 0); // neither replacing, clearing nor destroying frees
}

TYPED_TEST(ObjectMap, RemoveFreesOnlyWhenAsked)
{
    int Deleted = 0;
    TCounted Kept(Deleted);
    TypeParam M;
    M.Set(1, &Kept);
    M.Set(2, new TCounted(Deleted));
    M.Set(3, nullptr);

    // Kept is a local object, so it must be removed without freeing.
    M.Remove(1, false);
    EXPECT_EQ(Deleted, 0);
    EXPECT_EQ(M.Get(1), nullptr);
    M.Remove(2, true);
    EXPECT_EQ(Deleted, 1);
    EXPECT_EQ(M.Get(2), nullptr);
    M.Remove(3, true); // a stored nil is skipped
    M.Remove(7, true); // absent: nothing
    EXPECT_EQ(Deleted, 1);
    EXPECT_EQ(M.Map.Count(), 0);
}

TYPED_TEST(ObjectMap, FreeObjectsFreesEachObjectOnceAndKeepsTheKeys)
{
    int Deleted = 0;
    TypeParam M;
    M.Map.FreeObjects(); // empty: nothing
    for (int32_t k = 0; k < 20; ++k)
        M.Set(k, k % 4 == 0 ? nullptr : new TCounted(Deleted));
    M.Map.FreeObjects();
    // Keys 0, 4, 8, 12 and 16 hold null, which leaves 15 objects out of 20 entries.
    EXPECT_EQ(Deleted, 15);
    EXPECT_EQ(M.Map.Count(), 20);
    for (int32_t k = 0; k < 20; ++k)
        EXPECT_EQ(M.Get(k), nullptr) << TypeParam::Name() << " key " << k;
    // The first call set the stored pointers to null, so a second one finds nothing to free and no
    // object is deleted twice.
    M.Map.FreeObjects();
    EXPECT_EQ(Deleted, 15);
}

// Key2 matters only between equal values of Key1: (-1, 7) comes before (0, -3) although its second
// key is larger.
TEST(IntIntObjectMap, PairsAreOrderedByKey1ThenKey2)
{
    struct {
        int32_t Key1, Key2;
    } Pairs[] = {{0, 2}, {1, -9}, {-1, 7}, {0, -3}, {2, 1}, {1, 2}};
    TIntIntObjectMap Map;
    for (const auto& P : Pairs)
        Map.SetObject(P.Key1, P.Key2, nullptr);
    EXPECT_EQ(Map.Count(), 6);
    std::vector<std::pair<int32_t, int32_t>> Walk;
    for (auto N = Map.First(); N != nullptr; N = Map.Next(N))
        Walk.emplace_back(N->Element.Key1, N->Element.Key2);
    EXPECT_EQ(Walk, (std::vector<std::pair<int32_t, int32_t>>{{-1, 7}, {0, -3}, {0, 2}, {1, -9}, {1, 2}, {2, 1}}));
    int Deleted = 0;
    TCounted A(Deleted);
    // Stores into a pair that already exists with null. The swapped pair (2, 1) is a separate
    // entry and must stay null.
    Map.SetObject(1, 2, &A);
    EXPECT_EQ(Map.GetObject(1, 2), &A);
    EXPECT_EQ(Map.GetObject(2, 1), nullptr);
}

TYPED_TEST(ObjectMap, OwnPoolHasTheInstanceDefaults)
{
    TypeParam M;
    EXPECT_FALSE(M.Map.SharedHeap());
    EXPECT_EQ(M.Map.Heap()->BlockSize(), 256);
    EXPECT_EQ(M.Map.Heap()->BlockListGrowth(), 32);
    EXPECT_EQ(M.Map.Heap()->FreeListGrowth(), 85);
}
