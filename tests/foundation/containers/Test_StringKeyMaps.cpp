/*
 * Runs four string-keyed tree maps through one typed suite, then tests what only some of them
 * offer: copied string values, keys that ignore case, and freeing of stored objects. MakeValue and
 * NewMap hide the differences in value type and constructor, so a typed test is written once.
 * KeysOf walks a map from First with MoveNext, while CollatesBefore sorts the same keys without
 * the maps, and the two orders must agree. Ownership is checked by counting destructor calls
 * through TCounted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <locale.h>
#include <string.h>
#include <string>
#include <vector>

#include "foundation/containers/Unit_StringIntMapRBTree.h"
#include "foundation/containers/Unit_StringMapRBTree.h"
#include "foundation/containers/Unit_StringObjMapRBTree.h"
#include "foundation/containers/Unit_StringPointerMapRBTree.h"

namespace {

// Adds one to the test's own counter when destroyed. The counter is held by reference, so it must
// outlive the object, and a test may reset it in between.
class TCounted : public TObject {
public:
    explicit TCounted(int& ADeleted) : Deleted(ADeleted) {}
    ~TCounted() override { ++Deleted; }
    int& Deleted;
};

// Distinct values of each value type, made from a number.
template <typename TValue>
TValue MakeValue(int i);
// The result is never 0 (0 gives -1, 1 gives 2), so a stored value cannot be confused with a
// value-initialised one.
template <>
int32_t MakeValue<int32_t>(int i)
{
    return i * 3 - 1;
}
// Only the address matters, as nothing is read through it. The index must stay below 100.
template <>
void* MakeValue<void*>(int i)
{
    static char Bytes[100];
    return &Bytes[i];
}
template <>
std::string MakeValue<std::string>(int i)
{
    return "string value on the heap, long enough to be allocated: " + std::to_string(i);
}
// These objects are static, so a map must never be told to free them. The index must stay below
// 100.
template <>
TObject* MakeValue<TObject*>(int i)
{
    static TObject Objects[100];
    return &Objects[i];
}

// decltype of the member gives its declared type, so the tests need no separate list of value
// types.
template <typename TMap>
using TValueOf = decltype(TMap::TElementType::Value);

template <typename TMap>
TMap* NewMap()
{
    return new TMap();
}
// This map takes its case sensitivity in the constructor; true lets it share the expectations of
// the other maps.
template <>
TStringPointerMapRBTree* NewMap<TStringPointerMapRBTree>()
{
    return new TStringPointerMapRBTree(true);
}

// Takes exactly Count() steps and then expects a null node, so the count and the links between
// nodes check each other.
template <typename TMap>
std::vector<std::string> KeysOf(const TMap& Map)
{
    std::vector<std::string> R;
    auto N = Map.First();
    for (int32_t i = 0; i < Map.Count(); ++i) {
        R.push_back(N->Element.Key);
        Map.MoveNext(N);
    }
    EXPECT_EQ(N, nullptr);
    return R;
}

// The user's collation, computed here independently of the maps.
bool CollatesBefore(const std::string& a, const std::string& b)
{
    // Made on the first call and kept for the whole run. If the locale named by the environment is
    // not installed, newlocale returns null and "C" is used.
    static const locale_t L = [] {
        locale_t l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    const int r = strcoll_l(a.c_str(), b.c_str(), L);
    // strcoll_l may return 0 for strings that differ. The byte comparison then decides, so
    // distinct keys always have one definite order.
    return r != 0 ? r < 0 : std::strcmp(a.c_str(), b.c_str()) < 0;
}

template <typename TMap>
class StringKeyMap : public ::testing::Test {};
using TStringMaps = ::testing::Types<TStringObjMapRBTree, TStringMapRBTree, TStringIntMapRBTree, TStringPointerMapRBTree>;
TYPED_TEST_SUITE(StringKeyMap, TStringMaps);

} // namespace

TYPED_TEST(StringKeyMap, SetValueReplacesTheValueOfAPresentKey)
{
    using TValue = TValueOf<TypeParam>;
    std::unique_ptr<TypeParam> Map(NewMap<TypeParam>());
    Map->SetValue("alpha", MakeValue<TValue>(1));
    Map->SetValue("beta", MakeValue<TValue>(2));
    Map->SetValue("alpha", MakeValue<TValue>(3));
    EXPECT_EQ(Map->Count(), 2);
    // Starts with a value that is not stored, so a lookup that returned true without filling V
    // would be noticed.
    TValue V = MakeValue<TValue>(0);
    ASSERT_TRUE(Map->TryGetValue("alpha", V));
    EXPECT_EQ(V, MakeValue<TValue>(3));
    ASSERT_TRUE(Map->TryGetValue("beta", V));
    EXPECT_EQ(V, MakeValue<TValue>(2));
}

TYPED_TEST(StringKeyMap, AbsentKeysAndTheEmptyKey)
{
    using TValue = TValueOf<TypeParam>;
    std::unique_ptr<TypeParam> Map(NewMap<TypeParam>());
    TValue V = MakeValue<TValue>(5);
    EXPECT_FALSE(Map->TryGetValue("", V));
    // A failed lookup must leave the caller's variable as it was.
    EXPECT_EQ(V, MakeValue<TValue>(5));

    Map->SetValue("", MakeValue<TValue>(6));
    Map->SetValue("x", MakeValue<TValue>(7));
    ASSERT_TRUE(Map->TryGetValue("", V));
    EXPECT_EQ(V, MakeValue<TValue>(6));
    EXPECT_EQ(Map->First()->Element.Key, "");
    V = MakeValue<TValue>(5);
    EXPECT_FALSE(Map->TryGetValue("y", V));
    EXPECT_EQ(V, MakeValue<TValue>(5));
    EXPECT_EQ(Map->Count(), 2);
}

TYPED_TEST(StringKeyMap, RemoveOfAnAbsentKeyChangesNothing)
{
    using TValue = TValueOf<TypeParam>;
    std::unique_ptr<TypeParam> Map(NewMap<TypeParam>());
    // The object map's Remove also takes a flag for freeing the value. It is false here because
    // the values are static objects. if constexpr drops the call that would not compile for the
    // map at hand.
    auto RemoveKey = [&](const std::string& k) {
        if constexpr (std::is_same_v<TypeParam, TStringObjMapRBTree>)
            Map->Remove(k, false);
        else
            Map->Remove(k);
    };
    // The map is still empty here, so this covers removal with no nodes at all.
    RemoveKey("a");
    Map->SetValue("a", MakeValue<TValue>(1));
    Map->SetValue("b", MakeValue<TValue>(2));
    RemoveKey("c");
    EXPECT_EQ(Map->Count(), 2);
    RemoveKey("a");
    EXPECT_EQ(Map->Count(), 1);
    TValue V{};
    EXPECT_FALSE(Map->TryGetValue("a", V));
    EXPECT_TRUE(Map->TryGetValue("b", V));
}

TYPED_TEST(StringKeyMap, KeysWalkInTheCollationOrderAndCaseMatters)
{
    using TValue = TValueOf<TypeParam>;
    // Mixes case, digits, blanks, punctuation and a non-ASCII letter, where a collation can differ
    // from byte order. Digits compare as text, not by numeric value.
    std::vector<std::string> Keys = {"delta", "Alpha", "alpha", "ALPHA", "b", "a b", "a-b", "ab", "zeta",
                                     "\xC3\xA4pfel", "Zebra", "10", "9", "a"};
    std::unique_ptr<TypeParam> Map(NewMap<TypeParam>());
    for (size_t i = 0; i < Keys.size(); ++i)
        Map->SetValue(Keys[i], MakeValue<TValue>(static_cast<int>(i)));
    EXPECT_EQ(Map->Count(), static_cast<int32_t>(Keys.size()));
    // Sorted only now, so the map was filled in an unsorted order.
    std::sort(Keys.begin(), Keys.end(), CollatesBefore);
    EXPECT_EQ(KeysOf(*Map), Keys);
}

// A NUL inside a key collates as a blank, so the two keys are one.
TYPED_TEST(StringKeyMap, NulInsideAKeyCollatesAsABlank)
{
    using TValue = TValueOf<TypeParam>;
    std::unique_ptr<TypeParam> Map(NewMap<TypeParam>());
    // The length is needed: without it the constructor would stop at the NUL and make the key "a".
    const std::string WithNul("a\0b", 3);
    Map->SetValue(WithNul, MakeValue<TValue>(1));
    Map->SetValue("a b", MakeValue<TValue>(2));
    Map->SetValue("a", MakeValue<TValue>(3));
    // Three calls leave two entries: the second call hit the first key and replaced only its
    // value.
    EXPECT_EQ(Map->Count(), 2);
    TValue V{};
    ASSERT_TRUE(Map->TryGetValue("a b", V));
    EXPECT_EQ(V, MakeValue<TValue>(2));
    EXPECT_EQ(Map->Last()->Element.Key, WithNul); // stored as first inserted
}

TYPED_TEST(StringKeyMap, OwnPoolHasTheInstanceDefaults)
{
    std::unique_ptr<TypeParam> Map(NewMap<TypeParam>());
    EXPECT_FALSE(Map->SharedHeap());
    EXPECT_EQ(Map->Heap()->BlockSize(), 256);
    EXPECT_EQ(Map->Heap()->BlockListGrowth(), 32);
    EXPECT_EQ(Map->Heap()->FreeListGrowth(), 85);
}

// The map holds its own copies: the caller's strings outlive it unchanged,
// and its own go with it (the sanitizer run reports any left behind).
TYPED_TEST(StringKeyMap, KeysAndValuesAreTheMapsOwnCopies)
{
    using TValue = TValueOf<TypeParam>;
    std::vector<std::string> Keys;
    for (int i = 0; i < 300; ++i)
        Keys.push_back("a key long enough to be allocated on the heap " + std::to_string(i));
    {
        std::unique_ptr<TypeParam> Map(NewMap<TypeParam>());
        // The remainder keeps the number below 50, inside the static arrays behind MakeValue.
        for (int i = 0; i < 300; ++i)
            Map->SetValue(Keys[static_cast<size_t>(i)], MakeValue<TValue>(i % 50));
        // Out already owns heap text, so extraction has to replace a string without leaking the
        // old one.
        typename TypeParam::TElementType Out{"caller's own key text, long enough for the heap", TValue{}};
        ASSERT_TRUE(Map->ExtractLast(Out));
        // The keys differ only in their numbers, which sort as text: "99" comes after "98" and
        // also after "299", so it is last.
        EXPECT_EQ(Out.Key, Keys[99]);
        // Key 99 is itself a multiple of 3 and has already been extracted, so that round matches
        // nothing. The two steps together remove 100 keys, not 101.
        for (int i = 0; i < 300; i += 3)
            Map->RemoveIf([&](const auto& e) { return e.Key == Keys[static_cast<size_t>(i)]; });
        // Copied before the source is cleared and refilled, so the later count shows that the copy
        // shares no nodes with it.
        TypeParam Copy(*Map, nullptr);
        Map->Clear();
        for (int i = 0; i < 10; ++i)
            Map->SetValue(Keys[static_cast<size_t>(i)], MakeValue<TValue>(i));
        EXPECT_EQ(Copy.Count(), 200); // 300, less the multiples of 3
    }
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(Keys[static_cast<size_t>(i)], "a key long enough to be allocated on the heap " + std::to_string(i));
}

TEST(StringMap, StringValuesAreCopies)
{
    TStringMapRBTree Map;
    std::string Value = MakeValue<std::string>(1);
    Map.SetValue("k", Value);
    Value += " and changed";
    std::string Out;
    ASSERT_TRUE(Map.TryGetValue("k", Out));
    EXPECT_EQ(Out, MakeValue<std::string>(1));
    // Changing the text that was read must not reach the map either; the next lookup has to give
    // the stored value again.
    Out += " by the reader";
    ASSERT_TRUE(Map.TryGetValue("k", Out));
    EXPECT_EQ(Out, MakeValue<std::string>(1));
}

TEST(StringPointerMap, CaseInsensitiveKeysDifferingInCaseAreOne)
{
    TStringPointerMapRBTree Map(false);
    EXPECT_FALSE(Map.CaseSensitive());
    int A = 0, B = 0, C = 0;
    Map.SetValue("Width", &A);
    Map.SetValue("WIDTH", &B);
    // Three spellings of one key: the value of the last call wins, while the spelling of the first
    // stays.
    Map.SetValue("width", &C);
    Map.SetValue("in", &A);
    Map.SetValue("IN", &B);
    EXPECT_EQ(Map.Count(), 2);
    void* V = nullptr;
    ASSERT_TRUE(Map.TryGetValue("wIdTh", V));
    EXPECT_EQ(V, &C);
    ASSERT_TRUE(Map.TryGetValue("In", V));
    EXPECT_EQ(V, &B);
    // Keys are stored as first inserted.
    EXPECT_EQ(KeysOf(Map), (std::vector<std::string>{"in", "Width"}));
    Map.Remove("iN");
    EXPECT_EQ(KeysOf(Map), (std::vector<std::string>{"Width"}));

    TStringPointerMapRBTree Sensitive(true);
    Sensitive.SetValue("Width", &A);
    Sensitive.SetValue("width", &B);
    EXPECT_EQ(Sensitive.Count(), 2);
    EXPECT_FALSE(Sensitive.TryGetValue("WIDTH", V));
}

// Identifier keys fold ASCII letters only, the same in every locale; other
// characters must match exactly.
TEST(StringPointerMap, CaseInsensitiveFoldsAsciiLettersOnly)
{
    TStringPointerMapRBTree Map(false);
    int A = 0;
    Map.SetValue("\xC3\xA4", &A); // a-umlaut
    Map.SetValue("\xC3\x84", &A); // A-umlaut
    // '[' and '{' differ by 0x20, just as upper and lower case letters do. Folding by that bit
    // without checking for a letter would merge them.
    Map.SetValue("[", &A);
    Map.SetValue("{", &A);
    EXPECT_EQ(Map.Count(), 4);
    EXPECT_EQ(CompareStringKeysIgnoreCase("i", "I"), 0);
    EXPECT_EQ(CompareStringKeysIgnoreCase("key_1", "KEY_1"), 0);
    EXPECT_NE(CompareStringKeysIgnoreCase("key_1", "KEY-1"), 0);
    // Folded, c comes before d, which gives -1. Unfolded bytes would give the opposite sign, since
    // 'a' is greater than 'A'.
    EXPECT_EQ(CompareStringKeysIgnoreCase("abc", "ABD"), -1);
    EXPECT_EQ(CompareStringKeysIgnoreCase("ABD", "abc"), 1);
}

TEST(StringPointerMap, CopyKeepsItsCaseSensitivityAfterTheSourceIsGone)
{
    int A = 0;
    auto Source = std::make_unique<TStringPointerMapRBTree>(false);
    Source->SetValue("Name", &A);
    TStringPointerMapRBTree Copy(*Source, nullptr);
    // With the source gone, the copy must hold its own case setting to find "NAME" below.
    Source.reset();
    EXPECT_FALSE(Copy.CaseSensitive());
    void* V = nullptr;
    EXPECT_TRUE(Copy.TryGetValue("NAME", V));
    // Matches the existing "Name", so no entry is added. Null is an ordinary value here.
    Copy.SetValue("name", nullptr);
    EXPECT_EQ(Copy.Count(), 1);
}

TEST(StringObjMap, ObjectsAreFreedOnlyWhenAsked)
{
    int Deleted = 0;
    // Lives on the stack, so the map must never delete it.
    TCounted Kept(Deleted);
    {
        TStringObjMapRBTree Map;
        auto* Replaced = new TCounted(Deleted);
        Map.SetValue("a", Replaced);
        Map.SetValue("a", &Kept);
        EXPECT_EQ(Deleted, 0); // the replaced object stays alive
        delete Replaced;
        // Deleting Replaced by hand raised the counter to 1; from here on it counts only what the
        // map frees.
        Deleted = 0;

        Map.SetValue("b", new TCounted(Deleted));
        Map.SetValue("c", nullptr);
        Map.Remove("a", false);
        EXPECT_EQ(Deleted, 0);
        Map.Remove("b", true);
        EXPECT_EQ(Deleted, 1);
        // A null value and an absent key both leave nothing to free, even when freeing is asked
        // for.
        Map.Remove("c", true);
        Map.Remove("zz", true);
        EXPECT_EQ(Deleted, 1);
        EXPECT_EQ(Map.Count(), 0);
        Map.SetValue("kept", &Kept); // neither Clear nor destruction frees it
        Map.Clear();
        Map.SetValue("kept", &Kept);
    }
    // Only the object under "b" was freed. Kept is destroyed after this check, at the end of the
    // test.
    EXPECT_EQ(Deleted, 1);
}

TEST(StringObjMap, FreeObjectsSkipsNilAndKeepsTheKeys)
{
    int Deleted = 0;
    TStringObjMapRBTree Map;
    Map.FreeObjects();
    // The values for 0, 3, 6 and 9 are null, which leaves 8 of the 12 entries with an object.
    for (int i = 0; i < 12; ++i)
        Map.SetValue("k" + std::to_string(i), i % 3 == 0 ? nullptr : new TCounted(Deleted));
    Map.FreeObjects();
    EXPECT_EQ(Deleted, 8);
    EXPECT_EQ(Map.Count(), 12);
    TObject Dummy;
    for (int i = 0; i < 12; ++i) {
        // Starts as a non-null pointer, so the null seen afterwards must have come from the map.
        TObject* V = &Dummy;
        ASSERT_TRUE(Map.TryGetValue("k" + std::to_string(i), V));
        EXPECT_EQ(V, nullptr);
    }
    // The first pass set the values to null, so a second pass finds nothing to delete twice.
    Map.FreeObjects();
    EXPECT_EQ(Deleted, 8);
}
