#include <gtest/gtest.h>

#include <random>

#include "tests/geometry2d/GraphTestSupport.h"

namespace {

template <typename TVariant>
class IntersectionThenTriangulation : public ::testing::Test {};

using Variants = ::testing::Types<TDVariant, TRVariant>;
TYPED_TEST_SUITE(IntersectionThenTriangulation, Variants);

} // namespace

// Whatever segments come in (crossing, touching, overlapping, on a coarse
// grid full of coincidences), the graph that the segment intersection
// leaves triangulates without failure into counter-clockwise triangles
// inside the segments' bounding box.
TYPED_TEST(IntersectionThenTriangulation, RandomSegmentsAlwaysTriangulate)
{
    std::mt19937 Rng(1);
    for (int Round = 0; Round < 600; ++Round) {
        SCOPED_TRACE(Round);
        const int32_t Range = Round % 3 == 0 ? 4 : 60;
        std::uniform_int_distribution<int32_t> C(0, Range);
        TypeParam V;
        for (int32_t i = 0; i < 2 + Round % 12; ++i) {
            int32_t L;
            V.Graph->AddLine(V.Point(C(Rng), C(Rng)), V.Point(C(Rng), C(Rng)), i, L);
        }
        auto I = V.MakeIntersection();
        I->SetGraph(V.Graph.get());
        I->Run();
        I->ApplyToGraph();
        auto T = V.MakeTria();
        T->SetGraph(V.Graph.get());
        ASSERT_NO_THROW(T->Triangulate());
        double Area = 0;
        for (int32_t k = 0; k < V.Graph->TriangleCount(); ++k) {
            const double A = TriangleSignedArea(*V.Graph, k);
            ASSERT_GT(A, 0);
            Area += A;
        }
        EXPECT_LE(Area, double(Range) * Range);
    }
}
