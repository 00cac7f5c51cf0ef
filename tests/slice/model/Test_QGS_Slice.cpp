/*
 * Pins down how a slice stores contours, points and hatches: in blocks that are added as needed
 * while existing entries stay in place, so pointers handed out remain valid as the slice grows. A
 * contour finds its points through a first index and a count, so they have to be added in one run
 * before another contour gets its own. On top of this storage the tests check placement,
 * closedness, copying, the area and box of a layer, and bulk adding from raw coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_Slice.h"

namespace {

std::vector<std::pair<float, float>> PointsOf(const TQGS_Slice& S, int32_t Contour)
{
    std::vector<std::pair<float, float>> r;
    const TQGS_SliceContour* c = S.GetContour(Contour);
    for (int32_t i = 0; i < c->PointCount; ++i)
        r.emplace_back(S.GetContourPoint(c, i)->x, S.GetContourPoint(c, i)->y);
    return r;
}

// Fills the contour completely before returning, which keeps its points consecutive. The returned
// pointer stays usable through later additions, until the slice is cleared.
PQGS_SliceContour AddPolyline(TQGS_Slice& S, const std::vector<std::pair<float, float>>& P)
{
    PQGS_SliceContour c = S.AddContour();
    for (auto [x, y] : P)
        S.AddContourPoint(c, nullptr, x, y);
    return c;
}

// Both squares run counter-clockwise with side 1. The closed one repeats its first point; the open
// one ends at a distance of 1 from its start, the number the tolerance tests work with.
const std::vector<std::pair<float, float>> ClosedSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
const std::vector<std::pair<float, float>> OpenSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Catches Exception and what derives from it. The fixed text for the case without one turns a
// missing error into an ordinary mismatch of strings.
template <typename F>
std::string MessageOf(F&& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

} // namespace

TEST(QGS_Slice, ANewSliceIsEmptyAndTheFirstAddsOpenOneBlockEach)
{
    TQGS_Slice s;
    EXPECT_EQ(s.GetContourCount(), 0);
    EXPECT_EQ(s.GetHatchCount(), 0);
    EXPECT_EQ(s.GetPointCount(), 0);
    // Blocks are opened by the first addition of their kind, so an empty slice has none.
    EXPECT_EQ(s.GetContourBlockCount() + s.GetHatchBlockCount() + s.GetPointBlockCount(), 0);
    EXPECT_EQ(s.Z, 0.0f);
    PQGS_SliceContour c = s.AddContour();
    EXPECT_EQ(c->PointCount, 0);
    EXPECT_EQ(c->FirstIndex, 0);
    s.AddContourPoint(c, nullptr, 1, 2);
    s.AddHatch(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(s.GetContourBlockCount(), 1);
    EXPECT_EQ(s.GetHatchBlockCount(), 1);
    EXPECT_EQ(s.GetPointBlockCount(), 1);
}

// The store that crosses a block boundary opens a second block, lands in its
// place 0, and what was handed out before stays where it was.
TEST(QGS_Slice, BlockBoundariesKeepEarlierPointersAndAddressing)
{
    TQGS_Slice s;
    std::vector<PQGS_SliceContour> contours;
    // A contour block holds 256 entries, so index 255 is the last of the first block and 256 the
    // first of the second. Hatch blocks, tested at the end, have the same size.
    for (int i = 0; i < 257; ++i) {
        contours.push_back(s.AddContour());
        contours.back()->PointCount = 0;
    }
    EXPECT_EQ(s.GetContourBlockCount(), 2);
    EXPECT_EQ(s.GetContour(256), contours[256]);
    EXPECT_EQ(s.GetContour(255), contours[255]);
    EXPECT_NE(contours[256], contours[255] + 1); // a block of its own

    TQGS_Slice p;
    PQGS_SliceContour a = p.AddContour();
    std::vector<PQGS_SlicePoint> points;
    // A point block holds 1024 entries, so the last of these points opens the second block and the
    // contour spans both. The coordinates i and -i let a point tell its own index, which would
    // expose a wrong block or place.
    for (int i = 0; i < 1025; ++i)
        points.push_back(p.AddContourPoint(a, nullptr, static_cast<float>(i), static_cast<float>(-i)));
    EXPECT_EQ(p.GetPointBlockCount(), 2);
    EXPECT_EQ(p.GetContourPoint(a, 1024), points[1024]);
    EXPECT_EQ(p.GetContourPoint(a, 1023)->x, 1023.0f);
    EXPECT_EQ(points[1024]->y, -1024.0f);
    // A second contour begins where the store stands.
    PQGS_SliceContour b = p.AddContour();
    p.AddContourPoint(b, nullptr, 7, 8);
    EXPECT_EQ(b->FirstIndex, 1025);
    EXPECT_EQ(p.GetContourPoint(b, 0)->x, 7.0f);

    TQGS_Slice h;
    std::vector<PQGS_SliceHatch> hatches;
    for (int i = 0; i < 257; ++i)
        hatches.push_back(h.AddHatch(nullptr, static_cast<float>(i), 0, 0, 1));
    EXPECT_EQ(h.GetHatchBlockCount(), 2);
    EXPECT_EQ(h.GetHatch(256), hatches[256]);
    EXPECT_EQ(h.GetHatch(256)->X1, 256.0f);
    EXPECT_EQ(hatches[0]->X1, 0.0f);
}

TEST(QGS_Slice, RangeErrorsRaiseTheirTexts)
{
    TQGS_Slice s;
    PQGS_SliceContour c = AddPolyline(s, OpenSquare);
    s.AddHatch(nullptr, 0, 0, 1, 1);
    struct TCase {
        const char* Name;
        std::function<void()> Call;
        const char* Message;
    } cases[] = {
        {"contour -1", [&] { s.GetContour(-1); }, "invalid contour count!"},
        {"contour count", [&] { s.GetContour(1); }, "invalid contour count!"},
        {"hatch count", [&] { s.GetHatch(1); }, "invalid hatch index"},
        {"hatch -1", [&] { s.GetHatch(-1); }, "invalid hatch index"},
        {"point count", [&] { s.GetContourPoint(c, 4); }, "invalid point index"},
        {"point -1", [&] { s.GetContourPoint(c, -1); }, "invalid point index"},
    };
    // With one contour, one hatch and four points, the indices 1, 1 and 4 are the first ones past
    // the end. The message for a bad contour index speaks of a count, and the comparison is on the
    // exact text.
    for (const auto& k : cases)
        EXPECT_EQ(MessageOf(k.Call), k.Message) << k.Name;
    EXPECT_EQ(s.GetContourCount(), 1);
    EXPECT_EQ(s.GetHatchCount(), 1);
}

TEST(QGS_Slice, ClearFreesTheBlocksAndKeepsTheHeight)
{
    TQGS_Slice s;
    s.Z = 0.25f;
    AddPolyline(s, ClosedSquare);
    s.AddHatch(nullptr, 0, 0, 1, 1);
    // The block counts drop to 0, so contour and hatch pointers taken earlier no longer belong to
    // the slice and new ones have to be fetched after a refill.
    s.Clear();
    EXPECT_EQ(s.GetContourCount() + s.GetHatchCount() + s.GetPointCount(), 0);
    EXPECT_EQ(s.GetContourBlockCount() + s.GetHatchBlockCount() + s.GetPointBlockCount(), 0);
    EXPECT_EQ(s.Z, 0.25f);
    // Refilling starts from place 0 again.
    PQGS_SliceContour c = AddPolyline(s, {{3, 4}});
    EXPECT_EQ(c->FirstIndex, 0);
    EXPECT_EQ(s.GetPointCount(), 1);
}

TEST(QGS_Slice, PositionsTransformPointsAndBothHatchEnds)
{
    TQGS_Position pos;
    pos.SetOffset(10, 20);
    pos.SetScale(2);
    TQGS_Slice s;
    PQGS_SliceContour c = s.AddContour();
    // Scale comes before offset: 1 * 2 + 10 = 12 and 2 * 2 + 20 = 24. AddPointRecord takes no
    // position and stores (1, 2) as given, in the same contour.
    s.AddContourPoint(c, &pos, 1, 2);
    s.AddPointRecord(c, {1, 2});
    PQGS_SliceHatch h = s.AddHatch(&pos, 1, 1, -1, 0);
    EXPECT_EQ(PointsOf(s, 0), (std::vector<std::pair<float, float>>{{12, 24}, {1, 2}}));
    EXPECT_EQ(h->X1, 12.0f);
    EXPECT_EQ(h->Y1, 22.0f);
    EXPECT_EQ(h->X2, 8.0f);
    EXPECT_EQ(h->Y2, 20.0f);
}

TEST(QGS_Slice, ClosedContoursByTolerance)
{
    TQGS_Slice s;
    // Closed means that the first and last points lie strictly less than the tolerance apart.
    // Without points a contour is not closed, however large the tolerance; a single point is, its
    // distance to itself being 0.
    PQGS_SliceContour empty = s.AddContour();
    PQGS_SliceContour closed = AddPolyline(s, ClosedSquare);
    PQGS_SliceContour open = AddPolyline(s, OpenSquare);
    PQGS_SliceContour single = AddPolyline(s, {{5, 5}});
    EXPECT_FALSE(s.IsContourClosed(empty, 100.0f));
    EXPECT_TRUE(s.IsContourClosed(closed, 0.001f));
    EXPECT_FALSE(s.IsContourClosed(open, 0.999f));
    EXPECT_FALSE(s.IsContourClosed(open, 1.0f)); // strictly less than the side
    EXPECT_TRUE(s.IsContourClosed(open, 1.001f));
    EXPECT_TRUE(s.IsContourClosed(single, 1e-6f));
}

TEST(QGS_Slice, CopyToKeepsOrReversesThePointsAndCopiesTheHatches)
{
    TQGS_Slice s;
    s.Z = 3.0f;
    const std::vector<std::pair<float, float>> abca = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
    AddPolyline(s, abca);
    AddPolyline(s, {{5, 5}, {6, 6}});
    s.AddHatch(nullptr, 1, 2, 3, 4);

    TQGS_Slice forward;
    s.CopyTo(forward, false);
    ASSERT_EQ(forward.GetContourCount(), 2);
    EXPECT_EQ(PointsOf(forward, 0), abca);
    EXPECT_EQ(forward.GetHatchCount(), 1);
    EXPECT_EQ(forward.GetHatch(0)->Y2, 4.0f);
    // The height is not part of the copy: the target still has its initial 0 although the source
    // has 3.
    EXPECT_EQ(forward.Z, 0.0f);

    TQGS_Slice reversed;
    // The points are reversed within each contour while the contours keep their order. The closed
    // a, b, c, a becomes a, c, b, a and so stays closed.
    s.CopyTo(reversed, true);
    EXPECT_EQ(PointsOf(reversed, 0), (std::vector<std::pair<float, float>>{{0, 0}, {1, 1}, {1, 0}, {0, 0}}));
    EXPECT_EQ(PointsOf(reversed, 1), (std::vector<std::pair<float, float>>{{6, 6}, {5, 5}}));

    // Onto itself: what was there before, once more.
    s.CopyTo(s, false);
    // CopyTo appends, so 2 contours become 4 and 1 hatch becomes 2. With source and target the
    // same, the copy must stop at the counts it started with, or it would chase its own additions.
    EXPECT_EQ(s.GetContourCount(), 4);
    EXPECT_EQ(PointsOf(s, 2), abca);
    EXPECT_EQ(s.GetHatchCount(), 2);
}

TEST(QGS_Slice, CopyOpenContoursTakesOpenAndShortOnes)
{
    TQGS_Slice s;
    AddPolyline(s, ClosedSquare);
    AddPolyline(s, {{0, 0}, {0, 0}}); // closed, but only two points
    AddPolyline(s, OpenSquare);
    s.AddHatch(nullptr, 0, 0, 1, 1);
    // A null target has to be accepted without an error.
    s.CopyOpenContours(nullptr, 0.01f);
    TQGS_Slice t;
    s.CopyOpenContours(&t, 0.01f);
    // The two equal points are taken because they are too few, the open square because its gap of
    // 1 exceeds the tolerance of 0.01. Hatches are not copied.
    ASSERT_EQ(t.GetContourCount(), 2);
    EXPECT_EQ(t.GetContour(0)->PointCount, 2);
    EXPECT_EQ(PointsOf(t, 1), OpenSquare);
    EXPECT_EQ(t.GetHatchCount(), 0);
}

TEST(QGS_Slice, LayerInfoSumsAreasAndBoxes)
{
    TQGS_Slice empty;
    TLayerInfo info{};
    // A stale area shows whether ComputeLayerInfo starts afresh or adds to what it finds. The same
    // record is used again below, where BoxEmpty has to go back to false.
    info.Area = 5;
    empty.ComputeLayerInfo(info);
    EXPECT_TRUE(info.Valid);
    EXPECT_TRUE(info.BoxEmpty);
    EXPECT_EQ(info.Area, 0.0);

    TQGS_Slice s;
    AddPolyline(s, ClosedSquare);                               // +1, counter-clockwise
    // Each pair of neighbours adds (x1 - x2) * (y1 + y2) / 2. Here only (2, 2)-(4, 2) contributes,
    // -2 * 4 / 2 = -4, since two sides are vertical and the last one lies at y = 0.
    AddPolyline(s, {{2, 0}, {2, 2}, {4, 2}, {4, 0}, {2, 0}});   // -4, clockwise
    AddPolyline(s, {{10, 10}, {11, 10}, {11, 11}, {10, 11}});   // no closing pair: +1 only over three pairs
    s.AddContour();                                             // no points: ignored
    s.AddHatch(nullptr, -3, 1, 0, 12);
    s.ComputeLayerInfo(info);
    EXPECT_TRUE(info.Valid);
    EXPECT_FALSE(info.BoxEmpty);
    // Open square: (1-0)... pairs (10,10)-(11,10): -1*20/2 = -10; (11,10)-(11,11): 0;
    // (11,11)-(10,11): 1*22/2 = 11; sum 1.
    EXPECT_DOUBLE_EQ(info.Area, 1.0 - 4.0 + 1.0);
    // Hatches widen this box, unlike the one the SLI reader collects: -3 and 12 come from the
    // hatch, 11 from the open square and 0 from the first two contours.
    EXPECT_EQ(info.MinX, -3.0f);
    EXPECT_EQ(info.MinY, 0.0f);
    EXPECT_EQ(info.MaxX, 11.0f);
    EXPECT_EQ(info.MaxY, 12.0f);
    EXPECT_EQ(info.ClosedContourCount, 0);
}

TEST(QGS_Slice, BulkPointsOfAReaderFillBlocksInOrder)
{
    TQGS_Slice s;
    PQGS_SliceContour first = s.AddContour();
    // This single point shifts the bulk data by one: raw pair i becomes point i + 1. The first
    // 1023 pairs fill up the first block and the other 477 go to the second.
    s.AddContourPoint(first, nullptr, 0, 0);
    std::vector<uint16_t> xy;
    for (uint16_t i = 0; i < 1500; ++i) {
        xy.push_back(i);
        xy.push_back(static_cast<uint16_t>(2 * i));
    }
    TQGS_Position p;
    p.SetOffset(1, 0);
    s.AddContourPoints(first, &p, xy.data(), 1500, 0.5f);
    ASSERT_EQ(first->PointCount, 1501);
    EXPECT_EQ(s.GetPointBlockCount(), 2);
    // The unit is applied before the position. Point 1024, the first of the second block, is raw
    // pair 1023 with y = 2046 * 0.5 = 1023.
    EXPECT_FLOAT_EQ(s.GetContourPoint(first, 1500)->x, 1.0f + 1499 * 0.5f);
    EXPECT_FLOAT_EQ(s.GetContourPoint(first, 1024)->y, 1023.0f);
    PQGS_SliceContour second = s.AddContour();
    // The 32-bit form keeps the sign: -4 * 0.25 = -1. A count of 0, further down, leaves the
    // contour as it was.
    const int32_t wide[] = {-4, 6};
    s.AddContourPoints(second, nullptr, wide, 1, 0.25f);
    EXPECT_EQ(second->FirstIndex, 1501);
    EXPECT_FLOAT_EQ(s.GetContourPoint(second, 0)->x, -1.0f);
    s.AddContourPoints(second, nullptr, wide, 0, 1.0f);
    EXPECT_EQ(second->PointCount, 1);
}

// Every way of adding placed points gives the singles of the placement's
// formula worked out per point, bit for bit: the turn's cosine and sine are
// taken once per call or layer instead.
TEST(QGS_Slice, PlacedPointsOfEveryPathMatchTheFormulaBitForBit)
{
    // The placements run from no change, through a tiny angle with a large offset, to 40 radians,
    // more than six full turns. Such values can bring out differences in rounding.
    struct TPlace {
        float Angle, Scale, X, Y;
    } places[] = {{0.0f, 1.0f, 0.0f, 0.0f},    {0.3f, 1.0f, 5.0f, -2.0f}, {-2.0f, 1.7f, 100.5f, 0.25f},
                  {3.14159265f, 0.5f, -7.0f, 3.0f}, {1e-7f, 1.0f, 1e6f, 1e-6f}, {40.0f, 3.0f, 0.1f, 0.2f}};
    // Five x, y pairs, with 0 and 65535 as the ends of what 16 bits can hold.
    const std::vector<uint16_t> raw = {0, 0, 1, 65535, 12345, 54321, 3, 7, 40000, 2};
    const int32_t n = static_cast<int32_t>(raw.size() / 2);
    for (const TPlace& pl : places) {
        TQGS_Position pos;
        pos.SetAngle(pl.Angle);
        pos.SetScale(pl.Scale);
        pos.SetOffset(pl.X, pl.Y);
        // Calculates in double and rounds to float once, at the end. Code that rounds in between
        // or changes the order of operations can differ in the last bit and would fail here.
        // Inside this function s is the sine, not the slice.
        auto formula = [&pl](float X, float Y) {
            const double c = std::cos(static_cast<double>(pl.Angle)), s = std::sin(static_cast<double>(pl.Angle));
            const double x = X, y = Y;
            return std::pair<float, float>{static_cast<float>(pl.Scale * (x * c + y * s) + pl.X),
                                           static_cast<float>(pl.Scale * (-x * s + y * c) + pl.Y)};
        };
        const float unit = 0.01f;
        std::vector<std::pair<float, float>> want;
        std::vector<int32_t> wide;
        std::vector<float> mm;
        std::vector<TQGS_SlicePoint> records;
        for (int32_t i = 0; i < n; ++i) {
            // The unit is multiplied in float before the formula goes over to double, and the
            // overloads taking raw integers have to do the same to match.
            const float x = static_cast<float>(raw[2 * i]) * unit, y = static_cast<float>(raw[2 * i + 1]) * unit;
            want.push_back(formula(x, y));
            wide.push_back(raw[2 * i]);
            wide.push_back(raw[2 * i + 1]);
            mm.push_back(x);
            mm.push_back(y);
            records.push_back({x, y});
        }
        // Taken after the three setters, so that it describes the finished position.
        const TQGS_PlanarMap map = pos.GetPlanarMap();
        TQGS_Slice s;
        // AddContour inside the call gives each overload a contour of its own, filled before the
        // next one begins. The checking loop can then hold all contours against the same list.
        s.AddContourPoints(s.AddContour(), &pos, raw.data(), n, unit);
        s.AddContourPoints(s.AddContour(), &pos, wide.data(), n, unit);
        s.AddContourPoints(s.AddContour(), &pos, mm.data(), n);
        s.AddContourPoints(s.AddContour(), &pos, records.data(), n);
        s.AddMappedPoints(s.AddContour(), &map, raw.data(), n, unit);
        s.AddMappedPoints(s.AddContour(), &map, wide.data(), n, unit);
        s.AddMappedPoints(s.AddContour(), &map, mm.data(), n);
        // A contour's points lie one after the other: one contour at a time.
        PQGS_SliceContour one = s.AddContour();
        for (int32_t i = 0; i < n; ++i)
            s.AddContourPoint(one, &pos, mm[2 * i], mm[2 * i + 1]);
        PQGS_SliceContour mapped = s.AddContour();
        for (int32_t i = 0; i < n; ++i)
            s.AddMappedPoint(mapped, &map, mm[2 * i], mm[2 * i + 1]);
        for (int32_t i = 0; i < n; ++i) {
            float x = mm[2 * i], y = mm[2 * i + 1];
            pos.TransformPoint(x, y);
            // Comparing bytes is stricter than ==, which would let 0.0 pass for -0.0.
            ASSERT_EQ(std::memcmp(&x, &want[i].first, 4), 0) << pl.Angle << " " << i;
            ASSERT_EQ(std::memcmp(&y, &want[i].second, 4), 0) << pl.Angle << " " << i;
        }
        for (int32_t c = 0; c < s.GetContourCount(); ++c) {
            const auto got = PointsOf(s, c);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(std::memcmp(&got[i].first, &want[i].first, 4), 0) << pl.Angle << " contour " << c << " " << i;
                ASSERT_EQ(std::memcmp(&got[i].second, &want[i].second, 4), 0) << pl.Angle << " contour " << c;
            }
        }
        // mm[2] to mm[5] are points 1 and 2, so the ends of both hatches have to equal want[1] and
        // want[2].
        PQGS_SliceHatch h = s.AddHatch(&pos, mm[2], mm[3], mm[4], mm[5]);
        PQGS_SliceHatch g = s.AddMappedHatch(&map, mm[2], mm[3], mm[4], mm[5]);
        for (PQGS_SliceHatch k : {h, g}) {
            const std::pair<float, float> a{k->X1, k->Y1}, b{k->X2, k->Y2};
            EXPECT_EQ(std::memcmp(&a, &want[1], sizeof a), 0);
            EXPECT_EQ(std::memcmp(&b, &want[2], sizeof b), 0);
        }
    }
}
