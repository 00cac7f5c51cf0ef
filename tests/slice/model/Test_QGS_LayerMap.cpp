/*
 * Exercises the map from layer heights to source layer indexes: how it is filled by hand, from a
 * slice file or from another map, and how it is read back. A height is stored as an integer key, Z
 * times 10000 rounded, so heights that round alike share one entry. Positions follow ascending
 * height whatever the order of additions, and each entry returns the index stored with it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

#include "SliceTestFile.h"
#include "slice/model/Unit_QGS_LayerMap.h"

using namespace slicetest;

namespace {

// The source index is the place in Z, not the rank by height, so unsorted input tells the two
// apart.
TQGS_LayerMap MapOf(const std::vector<float>& Z)
{
    TQGS_LayerMap m;
    for (size_t i = 0; i < Z.size(); ++i)
        m.AddLayer(static_cast<int32_t>(i), Z[i]);
    return m;
}

} // namespace

TEST(QGS_LayerMap, FindLayerByKeyAndByTheNearestRule)
{
    const TQGS_LayerMap m = MapOf({0.1f, 0.2f, 0.3f});
    // The keys are 1000, 2000 and 3000. Rounding comes before the range check: 0.30004 gives 3000
    // and finds layer 2, 0.3001 gives 3001 and misses. In a gap the lower layer holds until close
    // to the next: 0.29 still gives layer 1, 0.292 gives 2.
    struct TCase {
        float Z;
        int32_t Layer;
    } cases[] = {{0.2f, 1},     {0.25f, 1},    {0.295f, 2},  {0.30004f, 2}, {0.3001f, -1},
                 {0.09996f, 0}, {0.0999f, -1}, {0.1f, 0},    {0.29f, 1},    {0.292f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(m.FindLayer(c.Z), c.Layer) << c.Z;
    EXPECT_EQ(m.FindNearestLayer(0.25f), 1);
    EXPECT_EQ(m.FindNearestLayer(0.3001f), -1);
    EXPECT_EQ(TQGS_LayerMap().FindNearestLayer(0.1f), -1);
    EXPECT_EQ(TQGS_LayerMap().FindLayer(0.1f), -1);
    // One key: every height within reach finds it.
    const TQGS_LayerMap one = MapOf({1.0f});
    EXPECT_EQ(one.FindLayer(1.00003f), 0);
    EXPECT_EQ(one.FindNearestLayer(0.99996f), 0);
}

TEST(QGS_LayerMap, PositionsOutsideTheMapGiveMinusOne)
{
    const TQGS_LayerMap m = MapOf({0.3f, 0.1f, 0.2f}); // any order: positions follow the heights
    EXPECT_EQ(m.GetCount(), 3);
    EXPECT_FLOAT_EQ(m.GetZ(0), 0.1f);
    EXPECT_EQ(m.GetSourceIndex(0), 1);
    EXPECT_EQ(m.GetSourceIndex(2), 0);
    EXPECT_EQ(m.GetZ(3), -1.0f);
    EXPECT_EQ(m.GetZ(-1), -1.0f);
    EXPECT_EQ(m.GetSourceIndex(3), -1);
    EXPECT_EQ(TQGS_LayerMap().GetZ(0), -1.0f);
    EXPECT_EQ(TQGS_LayerMap().GetCount(), 0);
}

TEST(QGS_LayerMap, TheLastWriterOfAKeyWins)
{
    TQGS_LayerMap m;
    m.AddLayer(4, 0.10000f);
    m.AddLayer(9, 0.100004f); // the same key, 1000
    EXPECT_EQ(m.GetCount(), 1);
    EXPECT_EQ(m.GetSourceIndex(0), 9);
    // Also when the repeated key comes among later, unsorted additions.
    m.AddLayer(1, 0.3f);
    m.AddLayer(2, 0.2f);
    m.AddLayer(3, 0.3f);
    m.AddLayer(5, 0.1f);
    EXPECT_EQ(m.GetCount(), 3);
    EXPECT_EQ(m.FindLayer(0.1f), 5);
    EXPECT_EQ(m.FindLayer(0.3f), 3);
    m.AddLayer(7, 0.2f);
    EXPECT_EQ(m.FindLayer(0.2f), 7);
    m.Clear();
    EXPECT_EQ(m.GetCount(), 0);
}

TEST(QGS_LayerMap, KeysRoundHalvesToEvenAndSaturate)
{
    // Both heights are exact in binary, so the products are true ties: 312.5 goes down to 312 and
    // 937.5 up to 938. Rounding halves up would give 313 for the first.
    EXPECT_EQ(TQGS_LayerMap::KeyOf(0.03125f), 312); // 312.5 exactly
    EXPECT_EQ(TQGS_LayerMap::KeyOf(0.09375f), 938); // 937.5 exactly
    EXPECT_EQ(TQGS_LayerMap::KeyOf(0.25f), 2500);
    EXPECT_EQ(TQGS_LayerMap::KeyOf(-0.1f), -1000);
    // Converting an out-of-range float to int32_t is undefined in C++, so the limits must be
    // applied before the cast.
    EXPECT_EQ(TQGS_LayerMap::KeyOf(1e30f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(TQGS_LayerMap::KeyOf(-1e30f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(TQGS_LayerMap::KeyOf(std::numeric_limits<float>::quiet_NaN()), std::numeric_limits<int32_t>::min());
}

// The positional answers match a plain walk over std::map, for maps filled
// in every order.
TEST(QGS_LayerMap, PositionalAccessMatchesAnOrderedWalk)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> key(0, 400);
    TQGS_LayerMap m;
    std::map<int32_t, int32_t> ref;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 25; ++i) {
            // 500 draws over 401 possible heights force repeated keys, and v is unique to each
            // draw, so a stale entry shows up as a wrong index.
            const float z = static_cast<float>(key(rng)) * 0.01f;
            const int32_t v = round * 100 + i;
            m.AddLayer(v, z);
            ref[TQGS_LayerMap::KeyOf(z)] = v;
        }
        ASSERT_EQ(m.GetCount(), static_cast<int32_t>(ref.size()));
        int32_t p = 0;
        for (auto [k, v] : ref) {
            ASSERT_EQ(m.GetSourceIndex(p), v);
            ASSERT_EQ(TQGS_LayerMap::KeyOf(m.GetZ(p)), k);
            ++p;
        }
    }
}

TEST(QGS_LayerMap, BuildFromASliceFile)
{
    auto f = TestFile(Heights(11, 0.1f));
    TQGS_LayerMap plain;
    plain.BuildFromSliceFile(*f, 1.00004f);
    ASSERT_EQ(plain.GetCount(), 11);
    for (int32_t i = 0; i < 11; ++i)
        EXPECT_EQ(plain.GetSourceIndex(i), i);

    TQGS_LayerMap scaled;
    scaled.BuildFromSliceFile(*f, 2.0f);
    ASSERT_EQ(scaled.GetCount(), 20);
    // Layer 5 at 0.5 looks up 0.25 and shows source layer 2. The last one, 19, shows layer 9, so
    // source layer 10 does not appear.
    for (int32_t i = 0; i < 20; ++i) {
        EXPECT_NEAR(scaled.GetZ(i), 0.1f * static_cast<float>(i), 1e-4) << i;
        // Each stretched layer shows the source layer at half its height.
        EXPECT_EQ(scaled.GetSourceIndex(i), i / 2) << i;
    }

    TQGS_LayerMap single;
    single.BuildFromSliceFile(*TestFile({0.5f}), 2.0f);
    EXPECT_EQ(single.GetCount(), 0);
}

// Layers that share one height, or heights that fall, leave no thickness
// to stretch by: the map stays empty instead of dividing by zero or
// counting without end.
TEST(QGS_LayerMap, AStackWithoutThicknessHasNoStretchedForm)
{
    struct TCase {
        const char* Name;
        std::vector<float> Z;
        float BoxMin, BoxMax, Scale;
    } cases[] = {
        {"two layers at one height", {0.5f, 0.5f}, 0.5f, 0.5f, 2.0f},
        {"one height, a box above it", {0.5f, 0.5f}, 0.0f, 3.0f, 2.0f},
        {"falling heights", {1.0f, 0.5f, 0.2f}, 0.0f, 1.0f, 2.0f},
        {"steps finer than the grid", {0.0f, 0.00005f}, 0.0f, 10.0f, 3.0f},
        {"a count beyond 32 bits", {0.0f, 0.0002f}, 0.0f, 1e30f, 2.0f},
        {"a scale stretching past the layer limit", {0.0f, 0.1f}, 0.0f, 1.0f, 1e7f},
        {"a scale that is no number", {0.0f, 0.1f}, 0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()},
    };
    // The steps finer than the grid fail because 0.00005 is half a key step and rounds to 0, the
    // key of the layer below it.
    for (const auto& c : cases) {
        auto f = TestFile(c.Z, c.BoxMin, c.BoxMax);
        TQGS_LayerMap m;
        m.BuildFromSliceFile(*f, c.Scale);
        EXPECT_EQ(m.GetCount(), 0) << c.Name;
    }
    // The same file at scale 1 keeps its (one) key.
    TQGS_LayerMap m;
    m.BuildFromSliceFile(*TestFile({0.5f, 0.5f}), 1.0f);
    EXPECT_EQ(m.GetCount(), 1);
}

TEST(QGS_LayerMap, MergeShifted)
{
    const TQGS_LayerMap other = MapOf({1.0f, 1.1f});
    TQGS_LayerMap m;
    // The top flag adds one more entry a thickness above the last: 1.1 + 0.1 + 5.0 = 6.2, with
    // index 2, one past the last source index.
    m.MergeShifted(other, true, 0.1f, 5.0f);
    ASSERT_EQ(m.GetCount(), 3);
    EXPECT_EQ(m.FindLayer(6.0f), 0);
    EXPECT_EQ(m.FindLayer(6.1f), 1);
    EXPECT_EQ(m.FindLayer(6.2f), 2);
    EXPECT_NEAR(m.GetZ(2), 6.2f, 1e-4);

    TQGS_LayerMap noTop;
    noTop.MergeShifted(other, false, 0.1f, 0.0f);
    EXPECT_EQ(noTop.GetCount(), 2);
    // An empty source has no last layer to put a top on, so nothing is added despite the flag.
    noTop.MergeShifted(TQGS_LayerMap(), true, 0.1f, 1.0f);
    EXPECT_EQ(noTop.GetCount(), 2);
    // Onto itself: the heights it held, shifted, once.
    noTop.MergeShifted(noTop, false, 0.0f, 1.0f);
    // 1.0 and 1.1 stay, 2.0 and 2.1 join them. A merge that also read the keys it was adding would
    // go on to 3.0 and beyond.
    EXPECT_EQ(noTop.GetCount(), 4);
    EXPECT_EQ(noTop.FindLayer(2.1f), 1);
}
