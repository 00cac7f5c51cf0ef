#include "slice/formats/Unit_QGS_SingleSliceOffset2D.h"

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "foundation/containers/Unit_Format.h"
#include "slice/model/Unit_QGS_BooleanGraph.h"
#include "tests/slice/formats/SliceContourTestUtil.h"

using namespace slicecalc;

namespace {

constexpr float cQuarter = static_cast<float>(std::numbers::pi / 4.0);

std::unique_ptr<TQGS_Slice> Exact(const std::vector<TPts>& Contours, float Offset, float Roundness, bool Inner)
{
    TQGS_Slice src;
    for (const auto& c : Contours)
        AddContour(src, c);
    auto dst = std::make_unique<TQGS_Slice>();
    TQGS_SingleSliceOffset2D o(&src, false, dst.get(), false, Offset, Roundness, Inner);
    o.Execute(nullptr);
    return dst;
}

struct TBox {
    float MinX = 1e30f, MinY = 1e30f, MaxX = -1e30f, MaxY = -1e30f;
};

TBox BoxOf(const TQGS_Slice& S)
{
    TBox b;
    for (int32_t i = 0; i < S.GetContourCount(); ++i) {
        for (auto [x, y] : Points(S, i)) {
            b.MinX = std::min(b.MinX, x);
            b.MinY = std::min(b.MinY, y);
            b.MaxX = std::max(b.MaxX, x);
            b.MaxY = std::max(b.MaxY, y);
        }
    }
    return b;
}

} // namespace

TEST(Offset2D, OuterOffsetOfASquareHasRoundCornersOfTwoArcPoints)
{
    auto r = Exact({Rect(0, 0, 10, 10)}, 1.0f, cQuarter, false);
    ASSERT_EQ(r->GetContourCount(), 1);
    const TPts p = Points(*r, 0);
    ASSERT_EQ(p.front(), p.back());
    // 4 corners of (1 + 2 + 1) points, closed again.
    EXPECT_EQ(p.size(), 17u);
    const TBox b = BoxOf(*r);
    EXPECT_NEAR(b.MinX, -1.0f, 1e-4);
    EXPECT_NEAR(b.MinY, -1.0f, 1e-4);
    EXPECT_NEAR(b.MaxX, 11.0f, 1e-4);
    EXPECT_NEAR(b.MaxY, 11.0f, 1e-4);
    // Every point 1 mm from the square: on a side or on a corner's arc, 30
    // degrees apart (to the 0.01 mm grid).
    int32_t arcPoints = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        const float cx = std::clamp(p[i].first, 0.0f, 10.0f);
        const float cy = std::clamp(p[i].second, 0.0f, 10.0f);
        EXPECT_NEAR(std::hypot(p[i].first - cx, p[i].second - cy), 1.0, 0.01);
        if (p[i].first != cx && p[i].second != cy)
            ++arcPoints;
    }
    EXPECT_EQ(arcPoints, 8);
    EXPECT_GT(SignedArea(p), 0);
    // The corner at (10, 0): (10, -1), (10.5, -0.87), (10.87, -0.5), (11, 0).
    auto has = [&p](float X, float Y) {
        return std::any_of(p.begin(), p.end(),
                           [&](const auto& q) { return std::fabs(q.first - X) < 1e-4f && std::fabs(q.second - Y) < 1e-4f; });
    };
    EXPECT_TRUE(has(10.0f, -1.0f));
    EXPECT_TRUE(has(10.5f, -0.87f));
    EXPECT_TRUE(has(10.87f, -0.5f));
    EXPECT_TRUE(has(11.0f, 0.0f));
}

TEST(Offset2D, InnerOffsetOfASquareIsASharpSmallerSquare)
{
    auto r = Exact({Rect(0, 0, 10, 10)}, 1.0f, cQuarter, true);
    ASSERT_EQ(r->GetContourCount(), 1);
    const TPts p = Points(*r, 0);
    // The graph's crossings of its jogged vertical pieces move the corners
    // by a few thousandths of a millimetre; the loops of the corners are
    // gone, every point lies on the smaller square.
    for (auto [x, y] : p)
        EXPECT_TRUE(std::fabs(x - 1) < 0.005f || std::fabs(x - 9) < 0.005f || std::fabs(y - 1) < 0.005f ||
                    std::fabs(y - 9) < 0.005f)
            << x << " " << y;
    EXPECT_NEAR(SignedArea(p), 64.0, 0.1);
    const TBox b = BoxOf(*r);
    EXPECT_NEAR(b.MinX, 1.0f, 0.005);
    EXPECT_NEAR(b.MaxY, 9.0f, 0.005);
}

TEST(Offset2D, HolesShrinkUnderAnOuterOffset)
{
    // A ring: the hole (clockwise) gets 1 mm smaller on each side.
    auto r = Exact({Rect(0, 0, 20, 20), Rect(5, 5, 15, 15, true)}, 1.0f, cQuarter, false);
    EXPECT_EQ(OuterAndHoles(*r), (std::pair<int32_t, int32_t>{1, 1}));
    // Each rounded corner: the unit square less three 30-degree triangles.
    const double outer = 22 * 22 - 4 * (1 - 3 * 0.5 * std::sin(std::numbers::pi / 6));
    EXPECT_NEAR(TotalArea(*r), outer - 64.0, 0.1);
}

TEST(Offset2D, AThinStripVanishesInTheExactResultButNotInTheRawOne)
{
    TQGS_Slice src;
    AddContour(src, Rect(0, 0, 10, 1));
    TQGS_Slice exact;
    TQGS_SingleSliceOffset2D o(&src, false, &exact, false, 0.6f, cQuarter, true);
    o.Execute(nullptr);
    EXPECT_EQ(exact.GetContourCount(), 0);
    TRawOffset2D raw(src, 0.001f, 0.6f, cQuarter, true);
    TQGS_Slice preview;
    raw.WriteRaw(preview);
    ASSERT_EQ(preview.GetContourCount(), 1);
    // Each sharp corner runs through the vertex: 3 points, plus the repeat.
    EXPECT_EQ(preview.GetContour(0)->PointCount, 13);
}

TEST(Offset2D, RingsOfTheRawOffset)
{
    TQGS_Slice src;
    // Two points on one grid point count once; the ring keeps 4.
    AddContour(src, {{0, 0}, {0.001f, 0.001f}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    // Collapses to one grid point: ignored.
    AddContour(src, {{5, 5}, {5.001f, 5}, {5, 5.001f}, {5, 5}});
    // Open: ignored.
    AddContour(src, {{0, 0}, {1, 0}, {1, 1}});
    // Closed within 0.01 but not within 0.001: a ring at 0.01 only.
    AddContour(src, {{20, 0}, {30, 0}, {30, 10}, {20.005f, 0}});
    TRawOffset2D coarse(src, 0.01f, 1.0f, cQuarter, false);
    ASSERT_EQ(coarse.GetRingCount(), 2);
    EXPECT_EQ(coarse.GetRing(0).Count, 4);
    EXPECT_EQ(coarse.GetRing(1).Count, 3);
    // At 0.001 mm the small triangle is a ring and the last contour is open.
    TRawOffset2D fine(src, 0.001f, 1.0f, cQuarter, false);
    ASSERT_EQ(fine.GetRingCount(), 2);
    EXPECT_EQ(fine.GetRing(0).Count, 5);
    EXPECT_EQ(fine.GetRing(1).Count, 3);
}

TEST(Offset2D, AnOffsetBelowHalfAGridUnitFollowsTheGridPoints)
{
    TQGS_Slice src;
    AddContour(src, Rect(0, 0, 10, 10));
    TRawOffset2D raw(src, 0.01f, 0.004f, cQuarter, false);
    std::vector<TIntPoint> poly;
    raw.BuildOffsetPolygon(0, poly);
    // Normals round to zero: no arc points, each vertex twice.
    ASSERT_EQ(poly.size(), 8u);
    EXPECT_EQ(poly[0].x, 0);
    EXPECT_EQ(poly[0].y, 0);
    auto r = Exact({Rect(0, 0, 10, 10)}, 0.004f, cQuarter, false);
    EXPECT_NEAR(TotalArea(*r), 100.0, 1e-3);
}

TEST(Offset2D, ATinyRoundnessIsBoundedByTheGrid)
{
    // Arc points closer than one grid unit would add nothing but count.
    TQGS_Slice src;
    AddContour(src, Rect(0, 0, 10, 10));
    TRawOffset2D raw(src, 0.01f, 1.0f, 1e-30f, false);
    std::vector<TIntPoint> poly;
    raw.BuildOffsetPolygon(0, poly);
    EXPECT_LE(poly.size(), 4u * (2 + 158));
    EXPECT_GT(poly.size(), 4u * 100);
    // A large offset on a fine grid: a fixed most per join.
    TRawOffset2D large(src, 0.001f, 500.0f, 1e-30f, false);
    large.BuildOffsetPolygon(0, poly);
    EXPECT_EQ(poly.size(), 4u * (2 + TRawOffset2D::MaxArcPoints));
}

// Beside Clipper's offset with round joins: the areas agree within the
// chord errors of both arcs (ours: steps below the roundness; Clipper's:
// its arc tolerance).
TEST(Offset2D, AreaAgreesWithClipperOffset)
{
    std::mt19937 rnd(40);
    std::uniform_real_distribution<double> radius(0.5, 1.0);
    const double roundness = std::numbers::pi / 36; // 5 degrees
    for (int run = 0; run < 20; ++run) {
        // A simple counter-clockwise star around (20, 20) of radius <= 10.
        TPts star;
        ClipperLib::Path path;
        const int n = 7 + run % 9;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            const double r = 10 * radius(rnd);
            const float x = static_cast<float>(PascalRound((20 + r * std::cos(a)) * 100) / 100.0);
            const float y = static_cast<float>(PascalRound((20 + r * std::sin(a)) * 100) / 100.0);
            star.emplace_back(x, y);
            path.emplace_back(static_cast<ClipperLib::cInt>(PascalRound(x * 100.0)),
                              static_cast<ClipperLib::cInt>(PascalRound(y * 100.0)));
        }
        star.push_back(star.front());
        double perimeter = 0;
        for (size_t i = 0; i + 1 < star.size(); ++i)
            perimeter += std::hypot(star[i + 1].first - star[i].first, star[i + 1].second - star[i].second);
        for (bool inner : {false, true}) {
            const float d = 0.3f + 0.1f * static_cast<float>(run % 5);
            auto ours = Exact({star}, d, static_cast<float>(roundness), inner);
            ClipperLib::ClipperOffset co(2.0, 0.25);
            co.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
            ClipperLib::Paths out;
            co.Execute(out, (inner ? -1.0 : 1.0) * d * 100.0);
            double clipperArea = 0;
            for (const auto& q : out)
                clipperArea += ClipperLib::Area(q) / 1e4;
            // Per corner at most a full turn of arc: chord error below
            // r^2 (1 - cos(step / 2)) times the turn in steps, both sides.
            const double chord = d * d * (1 - std::cos(roundness / 2)) * 2 * std::numbers::pi / roundness;
            // Normals are rounded to the 0.01 mm grid: each side may sit up
            // to half a unit off.
            const double tol = perimeter * 0.005 + 2 * chord + 0.02;
            EXPECT_NEAR(TotalArea(*ours), clipperArea, tol) << "run " << run << (inner ? " inner" : " outer");
        }
    }
}

// Overlapping polygons: the exact offset is the offset of their union, as
// Clipper's offset (which unites its result) gives it.
TEST(Offset2D, OverlappingPolygonsAgreeWithClipperOffset)
{
    std::mt19937 rnd(41);
    std::uniform_real_distribution<double> centre(0.0, 8.0);
    std::uniform_real_distribution<double> radius(0.3, 1.0);
    const float roundness = static_cast<float>(std::numbers::pi / 4);
    for (int run = 0; run < 5; ++run) {
        std::vector<TPts> stars;
        ClipperLib::Paths paths;
        double perimeter = 0;
        for (int s = 0; s < 40; ++s) {
            const double cx = centre(rnd), cy = centre(rnd);
            TPts star;
            ClipperLib::Path path;
            for (int i = 0; i < 10; ++i) {
                const double a = 2 * std::numbers::pi * i / 10;
                const double r = radius(rnd);
                const int64_t x = PascalRound((cx + r * std::cos(a)) * 100);
                const int64_t y = PascalRound((cy + r * std::sin(a)) * 100);
                star.emplace_back(static_cast<float>(x) / 100.0f, static_cast<float>(y) / 100.0f);
                path.emplace_back(x, y);
            }
            star.push_back(star.front());
            for (size_t i = 0; i + 1 < star.size(); ++i)
                perimeter += std::hypot(star[i + 1].first - star[i].first, star[i + 1].second - star[i].second);
            stars.push_back(star);
            paths.push_back(path);
        }
        const float d = 0.1f;
        auto ours = Exact(stars, d, roundness, false);
        ClipperLib::ClipperOffset co(2.0, d * 100.0 * (1 - std::cos(roundness / 2)));
        co.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths out;
        co.Execute(out, d * 100.0);
        double clipperArea = 0;
        for (const auto& q : out)
            clipperArea += ClipperLib::Area(q) / 1e4;
        EXPECT_NEAR(TotalArea(*ours), clipperArea, perimeter * 0.005 + 0.05) << "run " << run;
        EXPECT_NEAR(static_cast<double>(ours->GetContourCount()), static_cast<double>(out.size()), 2) << "run " << run;
    }
}
