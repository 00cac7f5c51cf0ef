#include "slice/formats/Unit_QGS_SingleSlicePointReduction.h"

#include <gtest/gtest.h>

#include <memory>

#include <pthread.h>
#include <random>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>

#include "tests/slice/formats/SliceContourTestUtil.h"

using namespace slicecalc;

namespace {

std::unique_ptr<TQGS_Slice> Reduce(const std::vector<TPts>& Contours, float Tolerance)
{
    TQGS_Slice src;
    for (const auto& c : Contours)
        AddContour(src, c);
    auto dst = std::make_unique<TQGS_Slice>();
    TQGS_SingleSlicePointReduction r(&src, false, dst.get(), false, Tolerance);
    r.Execute(nullptr);
    return dst;
}

std::vector<int32_t> KeptOf(const TPts& P, float Tolerance, bool* Open = nullptr)
{
    TQGS_Slice s;
    AddContour(s, P);
    TQGS_RDPAlgorithm a(&s, s.GetContour(0), Tolerance);
    a.Execute();
    if (Open)
        *Open = a.IsOpen;
    std::vector<int32_t> r;
    for (int32_t i = 0; i < a.Kept.Count(); ++i)
        r.push_back(a.Kept.Get(i));
    return r;
}

} // namespace

TEST(PointReduction, KeptPointsOfTheTypicalContours)
{
    struct TCase {
        const char* Name;
        TPts Points;
        float Tolerance;
        TPts Expected;
    };
    TPts line;
    for (int i = 0; i < 10; ++i)
        line.emplace_back(static_cast<float>(i), 0.5f * static_cast<float>(i));
    const TCase cases[] = {
        // The closing fifth point goes; the result is closed explicitly.
        {"square of five points", Rect(0, 0, 10, 10), 0.1f, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
        {"collinear open polyline", line, 0.01f, {{0, 0}, {9, 4.5f}}},
        // Distance 1 from the chord equals the tolerance: kept.
        {"point at the tolerance", {{0, 0}, {1, 1}, {2, 0}}, 1.0f, {{0, 0}, {1, 1}, {2, 0}}},
        {"point below the tolerance", {{0, 0}, {1, 0.999f}, {2, 0}}, 1.0f, {{0, 0}, {2, 0}}},
        // Tolerance 0 drops nothing and closes nothing.
        {"tolerance 0", {{0, 0}, {1, 0}, {2, 0}, {0, 0}}, 0.0f, {{0, 0}, {1, 0}, {2, 0}, {0, 0}}},
        {"two points copied", {{1, 2}, {3, 4}}, 5.0f, {{1, 2}, {3, 4}}},
        // All points at one place: two anchors and the repeated first.
        {"collapsed closed contour", {{2, 2}, {2, 2}, {2, 2}, {2, 2}}, 0.1f, {{2, 2}, {2, 2}, {2, 2}}},
    };
    for (const TCase& c : cases) {
        auto r = Reduce({c.Points}, c.Tolerance);
        ASSERT_EQ(r->GetContourCount(), 1) << c.Name;
        EXPECT_EQ(Points(*r, 0), c.Expected) << c.Name;
    }
}

TEST(PointReduction, OnePointContoursAreDroppedAndHatchesLeftAlone)
{
    TQGS_Slice src;
    AddContour(src, {{1, 1}});
    AddContour(src, {});
    AddContour(src, {{0, 0}, {5, 0}});
    src.AddHatch(nullptr, 0, 0, 1, 1);
    TQGS_Slice dst;
    TQGS_SingleSlicePointReduction r(&src, false, &dst, false, 0.1f);
    r.Execute(nullptr);
    ASSERT_EQ(dst.GetContourCount(), 1);
    EXPECT_EQ(Points(dst, 0), (TPts{{0, 0}, {5, 0}}));
    EXPECT_EQ(dst.GetHatchCount(), 0);
}

TEST(PointReduction, AnchorsOfClosedContours)
{
    bool open = true;
    // Equal extents: smallest and largest x; ties keep the earlier index.
    // The ring runs from the anchors 3 and 1 both ways; the repeated first
    // point is the one that stays.
    EXPECT_EQ(KeptOf({{5, 0}, {10, 5}, {5, 10}, {0, 5}, {5, 0}}, 0.1f, &open), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_FALSE(open);
    TQGS_Slice s;
    AddContour(s, {{5, 0}, {10, 5}, {5, 10}, {0, 5}, {5, 0}});
    TQGS_RDPAlgorithm square(&s, s.GetContour(0), 0.1f);
    EXPECT_EQ(square.StartIndex, 3);
    EXPECT_EQ(square.EndIndex, 1);
    // Taller than wide: smallest and largest y.
    AddContour(s, {{0, 0}, {1, 5}, {0, 10}, {-1, 5}, {0, 0}});
    TQGS_RDPAlgorithm tall(&s, s.GetContour(1), 0.1f);
    EXPECT_EQ(tall.StartIndex, 0);
    EXPECT_EQ(tall.EndIndex, 2);
    EXPECT_FALSE(tall.IsOpen);
    // Open: the ends.
    AddContour(s, {{0, 0}, {1, 5}, {2, 0}});
    TQGS_RDPAlgorithm polyline(&s, s.GetContour(2), 0.1f);
    EXPECT_TRUE(polyline.IsOpen);
    EXPECT_EQ(polyline.StartIndex, 0);
    EXPECT_EQ(polyline.EndIndex, 2);
}

TEST(PointReduction, ASplitAsDeepAsTheContourRunsOnASmallStack)
{
    // A zig-zag of slowly shrinking amplitude: every split keeps the point
    // next to its first anchor, so the split chain is as deep as the
    // contour is long. On a 128 KiB stack (calculation threads have little
    // more than the main one) a recursion that deep would overflow.
    const int32_t n = 20000;
    TPts p;
    float amplitude = 1.0f;
    for (int32_t i = 0; i < n; ++i) {
        p.emplace_back(static_cast<float>(i), (i % 2 == 0) ? amplitude : -amplitude);
        amplitude *= 0.9999f;
    }
    std::unique_ptr<TQGS_Slice> r;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    struct TJob {
        TPts* Points;
        std::unique_ptr<TQGS_Slice>* Result;
    } job{&p, &r};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* J) -> void* {
                      auto* job = static_cast<TJob*>(J);
                      *job->Result = Reduce({*job->Points}, 1e-6f);
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(r->GetContourCount(), 1);
    EXPECT_EQ(Points(*r, 0), p);
}

TEST(PointReduction, ExtractHandsOverOwnedSlicesOnly)
{
    auto* src = new TQGS_Slice();
    TQGS_Slice dst;
    TQGS_SingleSlicePointReduction r(src, true, &dst, false, 0.1f);
    EXPECT_THROW(
        {
            try {
                r.ExtractTarget();
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "target slice is not owned by calculation!");
                throw;
            }
        },
        Exception);
    TQGS_Slice* s = r.ExtractSource();
    EXPECT_EQ(s, src);
    EXPECT_FALSE(r.OwnsSource);
    EXPECT_THROW(r.ExtractSource(), Exception);
    delete s;
}

// Beside Boost.Geometry's Douglas-Peucker: on polylines whose points all
// project inside every chord, the distance to the chord's line is the
// distance to the segment, so both keep the same points.
TEST(PointReduction, KeepsWhatBoostGeometrySimplifyKeeps)
{
    namespace bg = boost::geometry;
    using TBoostPoint = bg::model::d2::point_xy<double>;
    std::mt19937 rnd(40);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    std::uniform_real_distribution<float> height(0.0f, 0.5f);
    for (float tolerance : {0.02f, 0.1f, 0.2f}) {
        for (int run = 0; run < 20; ++run) {
            TPts p;
            bg::model::linestring<TBoostPoint> line;
            for (int i = 0; i < 500; ++i) {
                p.emplace_back(static_cast<float>(i) + jitter(rnd), height(rnd));
                line.emplace_back(p.back().first, p.back().second);
            }
            bg::model::linestring<TBoostPoint> simple;
            bg::simplify(line, simple, tolerance);
            auto r = Reduce({p}, tolerance);
            TPts expected;
            for (const auto& q : simple)
                expected.emplace_back(static_cast<float>(q.x()), static_cast<float>(q.y()));
            ASSERT_EQ(Points(*r, 0), expected) << "tolerance " << tolerance << " run " << run;
        }
    }
}
