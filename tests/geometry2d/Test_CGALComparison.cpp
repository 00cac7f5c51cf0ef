#include <gtest/gtest.h>

#include <random>

#include "tests/geometry2d/CGALCrossings.h"
#include "tests/geometry2d/GraphTestSupport.h"

namespace {

// Random short segments on a grid, and a tenth of them made degenerate on
// purpose: shared end points, end points in the middle of other segments,
// collinear overlaps and reversed duplicates.
std::vector<std::array<int32_t, 4>> RandomSegments(uint32_t Seed, int32_t Count)
{
    std::mt19937 Rng(Seed);
    std::uniform_int_distribution<int32_t> Pos(0, 2000), Step(-250, 250), Kind(0, 3);
    std::vector<std::array<int32_t, 4>> S;
    auto AddSegment = [&](int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
        if (X1 != X2 || Y1 != Y2)
            S.push_back({X1, Y1, X2, Y2});
    };
    while (static_cast<int32_t>(S.size()) < Count * 9 / 10) {
        const int32_t X = Pos(Rng), Y = Pos(Rng);
        AddSegment(X, Y, X + Step(Rng), Y + Step(Rng));
    }
    while (static_cast<int32_t>(S.size()) < Count) {
        const auto Base = S[std::uniform_int_distribution<size_t>(0, S.size() - 1)(Rng)];
        const int32_t DX = Base[2] - Base[0], DY = Base[3] - Base[1];
        switch (Kind(Rng)) {
        case 0: // from an end point
            AddSegment(Base[0], Base[1], Base[0] + Step(Rng), Base[1] + Step(Rng));
            break;
        case 1: // from the middle
            if (DX % 2 == 0 && DY % 2 == 0)
                AddSegment(Base[0] + DX / 2, Base[1] + DY / 2, Base[0] + Step(Rng), Base[1] + Step(Rng));
            break;
        case 2: // overlapping on the same line
            if (DX % 2 == 0 && DY % 2 == 0)
                AddSegment(Base[0] + DX / 2, Base[1] + DY / 2, Base[2] + DX, Base[3] + DY);
            break;
        default: // the same segment the other way round
            AddSegment(Base[2], Base[3], Base[0], Base[1]);
            break;
        }
    }
    return S;
}

std::string Text(const TMPQ_Struct* Q)
{
    return TestGMPLibrary().MPZToString(&Q->mp_num) + "/" + TestGMPLibrary().MPZToString(&Q->mp_den);
}

} // namespace

TEST(LineSegmentIntersectionAgainstCGAL, CrossingPointsOfOneThousandRandomSegments)
{
    TestGMPLibrary(); // GMP's memory functions are the program's before CGAL computes
    for (uint32_t Seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(Seed);
        const auto Segments = RandomSegments(Seed, 1000);
        const TCGALSweep Reference = CGALSweep(Segments);

        TRVariant V;
        std::vector<int32_t> Lines;
        for (const auto& S : Segments) {
            int32_t Id = -1;
            V.Graph->AddLine(V.Point(S[0], S[1]), V.Point(S[2], S[3]), static_cast<int32_t>(Lines.size()), Id);
            Lines.push_back(Id);
        }
        auto I = V.MakeIntersection();
        I->SetGraph(V.Graph.get());
        I->Run();
        // Every point where a line is cut: crossings, touching end points and
        // the ends of overlaps.
        std::set<std::string> Cuts;
        for (int32_t L = 0; L < V.Graph->LineCount(); ++L)
            for (auto* N = I->GetSplitEvents(L); N != nullptr; N = N->Next)
                Cuts.insert(Text(N->Event->X) + " " + Text(N->Event->Y));
        I->ApplyToGraph();
        size_t Pieces = 0;
        for (int32_t L = 0; L < V.Graph->LineCount(); ++L)
            Pieces += V.Graph->IsLineUsed(L);

        EXPECT_GT(Reference.Points.size(), 1000u);
        EXPECT_EQ(Cuts, Reference.Points);
        EXPECT_EQ(Pieces, Reference.Pieces);
    }
}
