// Mending written faces that rounding to singles flattened or turned over:
// the exact sign test, flips inside one plane and collapses of edges whose
// ends round to one point; no rounded point ever moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/boolean/Unit_QGB_RoundedFaces.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/boolean/BooleanChainUtil.h"

namespace {

class RoundedFaces : public ::testing::Test {
protected:
    void SetUp() override { GMP = std::make_unique<TGMPLibrary>("libgmp.so.10"); }

    int32_t Sign(const std::vector<float>& XYZ, const TQGB_RoundedFace& F)
    {
        return RoundedFaceSign(GMP.get(), &XYZ[size_t(F.P[0]) * 3], &XYZ[size_t(F.P[1]) * 3],
                               &XYZ[size_t(F.P[2]) * 3], F.N);
    }

    TQGB_RoundedFaceMend Mend(const std::vector<float>& XYZ, std::vector<TQGB_RoundedFace>& Faces,
                              std::vector<int32_t>& Alias)
    {
        Alias.resize(XYZ.size() / 3);
        for (size_t i = 0; i < Alias.size(); ++i)
            Alias[i] = int32_t(i);
        return MendRoundedFaces(GMP.get(), XYZ, Faces, Alias);
    }

    // Every directed edge of the live faces once, and its reverse once.
    static bool ClosedAndOriented(const std::vector<TQGB_RoundedFace>& Faces)
    {
        std::map<std::pair<int32_t, int32_t>, int32_t> e;
        for (const TQGB_RoundedFace& f : Faces)
            if (f.Face >= 0)
                for (int32_t k = 0; k < 3; ++k)
                    e[{f.P[k], f.P[(k + 1) % 3]}]++;
        for (const auto& [key, n] : e)
            if (n != 1 || e.count({key.second, key.first}) == 0 || e.at({key.second, key.first}) != 1)
                return false;
        return true;
    }

    std::unique_ptr<TGMPLibrary> GMP;
};

TEST_F(RoundedFaces, SignIsExactWhereDoublesCannotTell)
{
    const float one = 1.0f, up = std::nextafter(2.0f, 3.0f), down = std::nextafter(2.0f, 1.0f);
    struct TCase {
        float C[3];
        int64_t N[3];
        int32_t Sign;
    } cases[] = {
        {{2, 2, 0}, {0, 0, 1}, 0},            // collinear
        {{2, up, 0}, {0, 0, 1}, 1},           // one step to the left
        {{2, down, 0}, {0, 0, 1}, -1},        // one step to the right
        {{2, up, 0}, {0, 0, -1}, -1},         // seen from the back
        {{2, up, 0}, {1LL << 40, 0, 1}, 1},   // a large, tilted normal
        {{one, 0, 5}, {0, 0, 1}, -1},         // clockwise
    };
    const float a[3] = {0, 0, 0}, b[3] = {1, 1, 0};
    for (const TCase& c : cases)
        EXPECT_EQ(RoundedFaceSign(GMP.get(), a, b, c.C, c.N), c.Sign) << c.C[0] << " " << c.C[1] << " " << c.C[2];
}

// A sliver whose apex rounded across its long edge lies over its
// neighbour: the flip to the other diagonal gives two positive faces with
// the same outline.
TEST_F(RoundedFaces, FoldedSliverIsFlippedWithItsCoplanarNeighbour)
{
    const std::vector<float> xyz{0, 0, 0, 2, 0, 0, 1, -0.001f, 0, 1, -1, 0};
    std::vector<TQGB_RoundedFace> faces{{{0, 1, 2}, {0, 0, 1}, 7, 0}, {{1, 0, 3}, {0, 0, 1}, 7, 1}};
    ASSERT_EQ(Sign(xyz, faces[0]), -1);
    std::vector<int32_t> alias;
    const TQGB_RoundedFaceMend r = Mend(xyz, faces, alias);
    EXPECT_EQ(r.Flips, 1);
    EXPECT_EQ(r.Remaining, 0);
    std::map<std::pair<int32_t, int32_t>, int32_t> outline;
    for (const TQGB_RoundedFace& f : faces) {
        ASSERT_GE(f.Face, 0);
        EXPECT_EQ(Sign(xyz, f), 1);
        for (int32_t k = 0; k < 3; ++k)
            outline[{f.P[k], f.P[(k + 1) % 3]}]++;
    }
    // The outline 0 -> 3 -> 1 -> 2 -> 0 stays; the new diagonal joins 2 and 3.
    for (auto e : {std::pair{0, 3}, {3, 1}, {1, 2}, {2, 0}, {3, 2}, {2, 3}})
        EXPECT_EQ(outline[e], 1) << e.first << "-" << e.second;
}

// A sliver folded over a neighbour in a plane nearly parallel to its own
// (as on a crossing of two almost coplanar surfaces) is flipped with it:
// both new faces are positive against both exact normals, no point moves,
// and the new faces belong to no plane of another face.
TEST_F(RoundedFaces, FoldOverANeighbourInAnotherPlaneIsFlipped)
{
    const std::vector<float> xyz{0, 0, 0, 2, 0, 0, 1, -0.001f, 0, 1, -1, 0.01f};
    std::vector<TQGB_RoundedFace> faces{{{0, 1, 2}, {0, 0, 1}, 7, 0}, {{1, 0, 3}, {0, 1, 100}, 8, 1}};
    ASSERT_EQ(Sign(xyz, faces[0]), -1);
    ASSERT_EQ(Sign(xyz, faces[1]), 1);
    std::vector<int32_t> alias;
    const TQGB_RoundedFaceMend r = Mend(xyz, faces, alias);
    EXPECT_EQ(r.BentFlips, 1);
    EXPECT_EQ(r.Remaining, 0);
    std::map<std::pair<int32_t, int32_t>, int32_t> outline;
    for (const TQGB_RoundedFace& f : faces) {
        ASSERT_GE(f.Face, 0);
        EXPECT_EQ(RoundedFaceSign(GMP.get(), &xyz[size_t(f.P[0]) * 3], &xyz[size_t(f.P[1]) * 3],
                                  &xyz[size_t(f.P[2]) * 3], faces[0].N),
                  1);
        EXPECT_NE(f.Plane, 7);
        EXPECT_NE(f.Plane, 8);
        for (int32_t k = 0; k < 3; ++k)
            outline[{f.P[k], f.P[(k + 1) % 3]}]++;
    }
    EXPECT_NE(faces[0].Plane, faces[1].Plane);
    for (auto e : {std::pair{0, 3}, {3, 1}, {1, 2}, {2, 0}, {3, 2}, {2, 3}})
        EXPECT_EQ(outline[e], 1) << e.first << "-" << e.second;
}

// Positive in singles, the sliver's grid copy (the cells the singles floor
// to when the result is read onto the grid again) is turned over: given the
// cells, the mend flips it with its coplanar neighbour so that both copies
// are positive; without them nothing changes.
TEST_F(RoundedFaces, FaceTurnedOverOnlyOnTheGridIsFlipped)
{
    const std::vector<float> xyz{0, 0, 0, 2, 0, 0, 1, 0.5f, 0, 1, -1, 0};
    const std::vector<float> grid{0, 0, 0, 2, 0, 0, 1, -1, 0, 1, -2, 0};
    const std::vector<TQGB_RoundedFace> start{{{0, 1, 2}, {0, 0, 1}, 7, 0}, {{1, 0, 3}, {0, 0, 1}, 7, 1}};
    ASSERT_EQ(Sign(xyz, start[0]), 1);
    ASSERT_EQ(Sign(grid, start[0]), -1);
    std::vector<TQGB_RoundedFace> faces = start;
    std::vector<int32_t> alias;
    TQGB_RoundedFaceMend r = Mend(xyz, faces, alias);
    EXPECT_EQ(r.Flips + r.GridFlips, 0);
    EXPECT_EQ(faces[0].P[2], 2);
    alias.assign(4, 0);
    for (int32_t i = 0; i < 4; ++i)
        alias[size_t(i)] = i;
    TQGB_GridCopy copy;
    copy.Cells = &grid;
    r = MendRoundedFaces(GMP.get(), xyz, faces, alias, &copy);
    EXPECT_EQ(r.Remaining, 0);
    EXPECT_EQ(r.GridFlips, 1);
    EXPECT_EQ(r.GridRemaining, 0);
    std::map<std::pair<int32_t, int32_t>, int32_t> outline;
    for (const TQGB_RoundedFace& f : faces) {
        EXPECT_EQ(Sign(xyz, f), 1);
        EXPECT_EQ(Sign(grid, f), 1);
        for (int32_t k = 0; k < 3; ++k)
            outline[{f.P[k], f.P[(k + 1) % 3]}]++;
    }
    for (auto e : {std::pair{0, 3}, {3, 1}, {1, 2}, {2, 0}, {3, 2}, {2, 3}})
        EXPECT_EQ(outline[e], 1) << e.first << "-" << e.second;
}

// A fold over a neighbour at a steep angle, whose flip would turn a new face
// against one of the exact normals, stays and is counted: no vertex is
// moved to hide it.
TEST_F(RoundedFaces, FoldOverASteepNeighbourIsCounted)
{
    const std::vector<float> xyz{0, 0, 0, 2, 0, 0, 1, -0.001f, 0, 1, 0, -1};
    std::vector<TQGB_RoundedFace> faces{{{0, 1, 2}, {0, 0, 1}, 7, 0}, {{1, 0, 3}, {0, -1, 0}, 8, 1}};
    ASSERT_EQ(Sign(xyz, faces[1]), 1);
    const std::vector<TQGB_RoundedFace> before = faces;
    std::vector<int32_t> alias;
    const TQGB_RoundedFaceMend r = Mend(xyz, faces, alias);
    EXPECT_EQ(r.Flips + r.BentFlips + r.Splits + r.Collapses, 0);
    EXPECT_EQ(r.Remaining, 1);
    for (size_t i = 0; i < faces.size(); ++i)
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(faces[i].P[k], before[i].P[k]);
}

// A face that rounded to no area, its corner 2 on the inside of its edge
// 0 -> 1, beside a face of another plane: that face is split at 2 and the
// flat one is gone; the outline and the covered area stay.
TEST_F(RoundedFaces, FlatFaceIsTakenIntoTheFaceBeyondItsLongEdge)
{
    const std::vector<float> xyz{0, 0, 0, 2, 0, 0, 1, 0, 0, 1, -1, 0};
    std::vector<TQGB_RoundedFace> faces{{{0, 1, 2}, {0, 1, 0}, 7, 10}, {{1, 0, 3}, {0, 0, 1}, 8, 11}};
    ASSERT_EQ(Sign(xyz, faces[0]), 0);
    std::vector<int32_t> alias;
    const TQGB_RoundedFaceMend r = Mend(xyz, faces, alias);
    EXPECT_EQ(r.Splits, 1);
    EXPECT_EQ(r.Remaining, 0);
    std::map<std::pair<int32_t, int32_t>, int32_t> edges;
    for (const TQGB_RoundedFace& f : faces) {
        EXPECT_EQ(Sign(xyz, f), 1);
        EXPECT_EQ(f.Plane, 8);
        EXPECT_EQ(f.Face, 11);
        for (int32_t k = 0; k < 3; ++k)
            edges[{f.P[k], f.P[(k + 1) % 3]}]++;
    }
    // The outline of the old pair, 1 -> 2 -> 0 -> 3 -> 1, and the new inner
    // edge between 2 and 3 both ways.
    for (auto e : {std::pair{1, 2}, {2, 0}, {0, 3}, {3, 1}, {2, 3}, {3, 2}})
        EXPECT_EQ(edges[e], 1) << e.first << "-" << e.second;
    EXPECT_EQ(edges.size(), 6u);
}

// A fan of ten faces in one plane inside a 12-gon, whose corner 6 rounded
// across four of the fan's diagonals into the first face: neither the
// folded face with its neighbours nor the six faces around it have an
// outline that is a simple cycle, so only the whole fan of ten is
// retriangulated, inside the same outline.
TEST_F(RoundedFaces, FoldAcrossFourDiagonalsTakesTheRegionOfTen)
{
    std::vector<float> xyz;
    for (int32_t i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6.0;
        xyz.insert(xyz.end(), {float(10 * std::cos(a)), float(10 * std::sin(a)), 0.0f});
    }
    // Inside the face 0, 1, 2.
    for (int32_t k = 0; k < 2; ++k)
        xyz[18 + size_t(k)] = (xyz[size_t(k)] + xyz[3 + size_t(k)] + xyz[6 + size_t(k)]) / 3.0f;
    std::vector<TQGB_RoundedFace> faces;
    for (int32_t i = 1; i <= 10; ++i)
        faces.push_back({{0, i, i + 1}, {0, 0, 1}, 7, i});
    int32_t folded = 0;
    for (const TQGB_RoundedFace& f : faces)
        folded += Sign(xyz, f) <= 0 ? 1 : 0;
    ASSERT_EQ(folded, 1);
    const std::vector<TQGB_RoundedFace> before = faces;
    std::vector<int32_t> alias;
    const TQGB_RoundedFaceMend r = Mend(xyz, faces, alias);
    EXPECT_EQ(r.Flips, 1);
    EXPECT_EQ(r.Remaining, 0);
    int32_t changed = 0;
    std::map<std::pair<int32_t, int32_t>, int32_t> edges;
    for (size_t i = 0; i < faces.size(); ++i) {
        EXPECT_EQ(Sign(xyz, faces[i]), 1) << i;
        changed += std::equal(faces[i].P, faces[i].P + 3, before[i].P) ? 0 : 1;
        for (int32_t k = 0; k < 3; ++k)
            edges[{faces[i].P[k], faces[i].P[(k + 1) % 3]}]++;
    }
    EXPECT_GT(changed, 6);
    // The outline once, counter-clockwise; every inner edge both ways.
    for (const auto& [e, n] : edges) {
        EXPECT_EQ(n, 1);
        const bool outline = e.second == (e.first + 1) % 12;
        EXPECT_EQ(edges.count({e.second, e.first}), outline ? 0u : 1u) << e.first << "-" << e.second;
    }
    EXPECT_EQ(edges.size(), 12u + 2u * 9u);
}

// An octahedron whose +x corner is split into two points with one rounded
// position: the two flat faces on their edge go and the surface is the
// closed octahedron again.
TEST_F(RoundedFaces, EdgeWithOneRoundedPointIsCollapsed)
{
    // 0 +x, 1 +y, 2 +z, 3 -y, 4 -z, 5 -x, 6 the second +x point.
    const std::vector<float> xyz{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, -1, 0, 0, 1, 0, 0};
    const int64_t n[8][3] = {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {0, 0, 1}, {0, 0, -1}, {-1, 1, 1},
                             {-1, -1, 1}};
    const int32_t tri[12][3] = {{0, 1, 2}, {6, 2, 3}, {6, 3, 4}, {0, 4, 1}, {0, 2, 6}, {0, 6, 4},
                                {5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {5, 1, 4}};
    const int32_t normal[10] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6};
    std::vector<TQGB_RoundedFace> faces;
    for (int32_t i = 0; i < 10; ++i) {
        const int64_t* m = n[normal[i]];
        // The -x faces: outward normals.
        const int64_t out[3] = {i >= 6 ? -1 : m[0], i >= 6 ? (tri[i][1] == 1 || tri[i][2] == 1 ? 1 : -1) : m[1],
                                i >= 6 ? (tri[i][1] == 2 || tri[i][2] == 2 ? 1 : -1) : m[2]};
        faces.push_back({{tri[i][0], tri[i][1], tri[i][2]}, {out[0], out[1], out[2]}, 100 + i, i});
    }
    // The faces on the split edge have no area; the rest are positive.
    for (size_t i = 0; i < faces.size(); ++i)
        EXPECT_EQ(Sign(xyz, faces[i]), i == 4 || i == 5 ? 0 : 1) << i;
    ASSERT_TRUE(ClosedAndOriented(faces));
    std::vector<int32_t> alias;
    const TQGB_RoundedFaceMend r = Mend(xyz, faces, alias);
    EXPECT_EQ(r.Collapses, 1);
    EXPECT_EQ(r.Remaining, 0);
    int32_t live = 0;
    for (const TQGB_RoundedFace& f : faces) {
        if (f.Face < 0)
            continue;
        ++live;
        EXPECT_EQ(Sign(xyz, f), 1);
        for (int32_t p : f.P)
            EXPECT_EQ(alias[size_t(p)], p); // live faces name no collapsed point
    }
    EXPECT_EQ(live, 8);
    EXPECT_TRUE(ClosedAndOriented(faces));
    EXPECT_TRUE((alias[6] == 0) != (alias[0] == 6));
}

// Two written faces cross when their singles meet anywhere beyond the
// corners they share, decided exactly: a gap of the least single is no
// contact, a touch is one.
TEST_F(RoundedFaces, SinglesCrossingsAreExactAndSkipWhatFacesShare)
{
    const float tiny = std::nextafter(0.0f, 1.0f);
    // Points 0..2: the face (0,0,0) (4,0,0) (0,4,0); each case adds its own.
    struct TCase {
        const char* Name;
        std::vector<float> Extra; // points from index 3 on
        std::array<int32_t, 3> U; // the second face
        size_t Pairs;
    } cases[] = {
        {"pierced", {1, 1, -1, 1, 1, 1, 5, 5, 0}, {3, 4, 5}, 1},
        {"parallel one least single above", {1, 1, tiny, 2, 1, tiny, 1, 2, tiny}, {3, 4, 5}, 0},
        {"coplanar overlap", {1, 1, 0, 2, 1, 0, 1, 2, 0}, {3, 4, 5}, 1},
        {"corner touching the inside", {1, 1, 0, 1, 1, 1, 2, 1, 1}, {3, 4, 5}, 1},
        {"apart", {5, 5, -1, 5, 5, 1, 6, 6, 0}, {3, 4, 5}, 0},
        {"shared edge, folded onto it", {1, 1, 0}, {2, 1, 3}, 1},
        {"shared edge, flat beyond it", {3, 3, 0}, {2, 1, 3}, 0},
        {"shared edge, bent", {1, 1, 1}, {2, 1, 3}, 0},
        {"shared corner, far edge through", {1, 1, -1, 1, 1, 1}, {0, 3, 4}, 1},
        {"shared corner, coplanar inside", {2, 1, 0, 1, 2, 0}, {0, 3, 4}, 1},
        {"shared corner, coplanar opposite", {-1, 0, 0, 0, -1, 0}, {0, 4, 3}, 0},
        {"shared corner, edge along an edge", {2, 0, 0, 2, -1, 1}, {0, 4, 3}, 1},
        {"shared corner only", {-1, 0, 1, 0, -1, 1}, {0, 3, 4}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<float> xyz{0, 0, 0, 4, 0, 0, 0, 4, 0};
        xyz.insert(xyz.end(), c.Extra.begin(), c.Extra.end());
        std::vector<TQGB_RoundedFace> faces{{{0, 1, 2}, {0, 0, 1}, 0, 0}, {{c.U[0], c.U[1], c.U[2]}, {0, 0, 1}, 1, 1}};
        const auto pairs = SingleCrossings(GMP.get(), xyz, faces, nullptr);
        EXPECT_EQ(pairs.size(), c.Pairs);
        // Removed faces take no part.
        faces[1].Face = -1;
        EXPECT_TRUE(SingleCrossings(GMP.get(), xyz, faces, nullptr).empty());
    }
}

// Faces of grid nodes alone are searched as well as those near new
// points: their singles lie up to a unit in the last place off the grid,
// which is enough to cross where sheets meet at a thin angle. A pair is
// reported once, whichever of the two searches it falls to.
TEST_F(RoundedFaces, SinglesCrossingsSearchFacesOfGridNodesToo)
{
    const std::vector<float> xyz{0, 0, 0, 4, 0, 0, 0, 4, 0, 1, 1, -1, 1, 1, 1, 5, 5, 0, 9, 9, 9, 8, 9, 9};
    // Face 1 pierces face 0; face 2 shares a corner with face 1.
    std::vector<TQGB_RoundedFace> faces{
        {{0, 1, 2}, {0, 0, 1}, 0, 0}, {{3, 4, 5}, {0, 0, 1}, 1, 1}, {{5, 6, 7}, {0, 0, 1}, 2, 2}};
    struct TCase {
        const char* Name;
        std::vector<int32_t> Fresh; // the new points
    } cases[] = {
        {"grid nodes only", {}},
        {"a new point near the piercing face", {6}},
        {"a new point on the pierced face", {0}},
        {"new points on both", {0, 3}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> fresh(8, 0);
        for (const int32_t p : c.Fresh)
            fresh[size_t(p)] = 1;
        const auto pairs = SingleCrossings(GMP.get(), xyz, faces, &fresh);
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(std::min(pairs[0].first, pairs[0].second), 0);
        EXPECT_EQ(std::max(pairs[0].first, pairs[0].second), 1);
    }
}

// Faces of grid nodes over many cells of the search grid are tried against
// every face whose box they meet, small or large.
TEST_F(RoundedFaces, SinglesCrossingsOfGridNodesReachFacesOverManyCells)
{
    struct TCase {
        const char* Name;
        float Lift; // of the small face near the first large one
        std::vector<std::pair<int32_t, int32_t>> Pairs;
    } cases[] = {
        {"small face through a large one, two large ones crossing", 0.0f, {{10, 11}, {10, 12}}},
        {"small face above the large one", 0.6f, {{10, 12}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Faces 0..9: small, apart, at z = 5; 10: large, at z = 0; 11:
        // small, through 10 or above it; 12: large, upright at x = 30,
        // through 10.
        std::vector<float> xyz;
        std::vector<TQGB_RoundedFace> faces;
        auto add = [&](std::array<float, 9> P) {
            const int32_t n = static_cast<int32_t>(xyz.size() / 3);
            xyz.insert(xyz.end(), P.begin(), P.end());
            faces.push_back({{n, n + 1, n + 2}, {0, 0, 1}, static_cast<int32_t>(faces.size()),
                             static_cast<int32_t>(faces.size())});
        };
        for (int32_t i = 0; i < 10; ++i) {
            const float x = 3.0f * float(i);
            add({x, 0, 5, x + 1, 0, 5, x, 1, 5});
        }
        add({0, -20, 0, 40, -20, 0, 0, 40, 0});
        add({10, 1, c.Lift - 0.5f, 11, 1, c.Lift + 0.5f, 10, 2, c.Lift + 0.5f});
        add({30, -20, -5, 30, 40, -5, 30, -20, 5});
        const std::vector<uint8_t> fresh(xyz.size() / 3, 0);
        EXPECT_EQ(SingleCrossings(GMP.get(), xyz, faces, &fresh), c.Pairs);
    }
}

// A reader makes one vertex of corners with equal singles, whatever points
// they were written for: faces meeting only there share that corner and do
// not cross, and beyond it they are judged as faces sharing it.
TEST_F(RoundedFaces, SinglesCrossingsShareCornersWithEqualSingles)
{
    // Points 0..2: the face (0,0,0) (4,0,0) (0,4,0); 3, 4 and 5 repeat
    // the singles of 0, 1 and 2 as points of their own; each case adds
    // its points from index 6 on.
    struct TCase {
        const char* Name;
        std::vector<float> Extra;
        std::array<int32_t, 3> U;
        size_t Pairs;
    } cases[] = {
        {"corner only", {-1, 0, 1, 0, -1, 1}, {3, 6, 7}, 0},
        {"corner, far edge through", {1, 1, -1, 1, 1, 1}, {3, 6, 7}, 1},
        {"corner, coplanar opposite", {-1, 0, 0, 0, -1, 0}, {3, 7, 6}, 0},
        {"corner, coplanar inside", {2, 1, 0, 1, 2, 0}, {3, 6, 7}, 1},
        {"edge, flat beyond it", {2, -3, 0}, {4, 3, 6}, 0},
        {"edge, bent", {2, -3, 1}, {4, 3, 6}, 0},
        {"edge, folded onto it", {1, 1, 0}, {4, 3, 6}, 1},
        {"one on the index, one on equal singles", {2, -3, 0}, {4, 0, 6}, 0},
        {"all three corners", {}, {3, 5, 4}, 1},
        {"the same three points back to back", {}, {0, 2, 1}, 1},
        {"the same three points the same way round", {}, {1, 2, 0}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<float> xyz{0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0};
        xyz.insert(xyz.end(), c.Extra.begin(), c.Extra.end());
        const std::vector<TQGB_RoundedFace> faces{{{0, 1, 2}, {0, 0, 1}, 0, 0},
                                                  {{c.U[0], c.U[1], c.U[2]}, {0, 0, 1}, 1, 1}};
        EXPECT_EQ(SingleCrossings(GMP.get(), xyz, faces, nullptr).size(), c.Pairs);
        // The grid-node search judges them alike.
        const std::vector<uint8_t> fresh(xyz.size() / 3, 0);
        EXPECT_EQ(SingleCrossings(GMP.get(), xyz, faces, &fresh).size(), c.Pairs);
    }
}

// An octahedron, corners 0 +x, 1 +y, 2 +z, 3 -y, 4 -z, 5 -x, whose corner
// +x has a new point 6 beside it (the last three of XYZ) that takes the
// faces towards -y and -z; each face gets its own normal, scaled to
// integers, so it is positive in singles.
std::vector<TQGB_RoundedFace> OctahedronWithNewPoint(const std::vector<float>& XYZ)
{
    const int32_t tri[10][3] = {{0, 1, 2}, {6, 2, 3}, {6, 3, 4}, {0, 4, 1}, {0, 2, 6},
                                {0, 6, 4}, {5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {5, 1, 4}};
    std::vector<TQGB_RoundedFace> faces;
    for (int32_t i = 0; i < 10; ++i) {
        double e[2][3];
        for (int32_t k = 0; k < 3; ++k) {
            e[0][k] = double(XYZ[size_t(tri[i][1]) * 3 + size_t(k)]) - XYZ[size_t(tri[i][0]) * 3 + size_t(k)];
            e[1][k] = double(XYZ[size_t(tri[i][2]) * 3 + size_t(k)]) - XYZ[size_t(tri[i][0]) * 3 + size_t(k)];
        }
        TQGB_RoundedFace f{{tri[i][0], tri[i][1], tri[i][2]}, {0, 0, 0}, 100 + i, i};
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t u = (k + 1) % 3, v = (k + 2) % 3;
            f.N[k] = std::llround((e[0][u] * e[1][v] - e[0][v] * e[1][u]) * 1e8);
        }
        faces.push_back(f);
    }
    return faces;
}

// The grid copy the mend gets: Grid holds each point's cell, NewPoint marks
// the points that may move, and no crossings are reported unless a test sets
// its own search. With MovableXYZ the new points may be written elsewhere,
// on a grid of unit cells.
TQGB_GridCopy GridCopyFor(std::vector<float>& Grid, std::vector<uint8_t>& NewPoint,
                          std::vector<float>* MovableXYZ = nullptr)
{
    TQGB_GridCopy copy;
    copy.Cells = &Grid;
    copy.NewPoint = &NewPoint;
    copy.FindCrossings = [](const std::vector<TQGB_RoundedFace>&, std::vector<std::pair<int32_t, int32_t>>&) {
        return 0;
    };
    if (MovableXYZ != nullptr) {
        copy.MovableXYZ = MovableXYZ;
        copy.MovableCells = &Grid;
        copy.Scale = 1.0;
    }
    return copy;
}

} // namespace

// Read back onto the grid, a new point a grid step from a corner of the
// same face is where the grid copy crosses (the search is stood in for by a
// callback that reports a crossing pair while the point is used). The edge
// between them is taken out, the new point written as the corner, only
// where the point is new, the two lie in neighbouring cells and the grid
// copy then crosses less; otherwise nothing changes.
TEST_F(RoundedFaces, ShortEdgeOfANewPointWhereTheGridCopyCrossesIsCollapsed)
{
    struct TCase {
        const char* Name;
        float NewX;      // x of the new point 6 near the corner 0 at x = 1
        bool New;        // 6 is a new point, not an operand's vertex
        bool StopsCrossing;
        int32_t Collapses;
    };
    for (const TCase c : {TCase{"new point a step away", 1.0005f, true, true, 1},
                          TCase{"operand vertex", 1.0005f, false, true, 0},
                          TCase{"three steps away", 1.0025f, true, true, 0},
                          TCase{"crossing stays", 1.0005f, true, false, 0}}) {
        SCOPED_TRACE(c.Name);
        // 0 +x, 1 +y, 2 +z, 3 -y, 4 -z, 5 -x, 6 the new point by +x.
        const std::vector<float> xyz{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, -1, 0, 0, c.NewX, -0.0004f, 0.0003f};
        std::vector<float> grid(xyz.size());
        for (size_t i = 0; i < xyz.size(); ++i)
            grid[i] = std::floor(xyz[i] / 0.001f);
        std::vector<TQGB_RoundedFace> faces = OctahedronWithNewPoint(xyz);
        for (const TQGB_RoundedFace& f : faces) {
            ASSERT_EQ(Sign(xyz, f), 1);
            ASSERT_EQ(Sign(grid, f), 1);
        }
        ASSERT_TRUE(ClosedAndOriented(faces));
        std::vector<uint8_t> newPoint(7, 0);
        newPoint[6] = c.New ? 1 : 0;
        int32_t searches = 0;
        TQGB_GridCopy copy = GridCopyFor(grid, newPoint);
        copy.FindCrossings = [&](const std::vector<TQGB_RoundedFace>& Faces,
                                 std::vector<std::pair<int32_t, int32_t>>& Pairs) {
            ++searches;
            bool used = !c.StopsCrossing;
            for (const TQGB_RoundedFace& f : Faces)
                used = used || (f.Face >= 0 && std::find(f.P, f.P + 3, 6) != f.P + 3);
            if (used)
                Pairs.emplace_back(4, 5);
            return 0;
        };
        std::vector<int32_t> alias(7);
        for (int32_t i = 0; i < 7; ++i)
            alias[size_t(i)] = i;
        const TQGB_RoundedFaceMend r = MendRoundedFaces(GMP.get(), xyz, faces, alias, &copy);
        EXPECT_EQ(r.GridCollapses, c.Collapses);
        EXPECT_EQ(r.GridCrossings, c.Collapses == 1 ? 0 : 1);
        EXPECT_EQ(r.Remaining, 0);
        EXPECT_TRUE(ClosedAndOriented(faces));
        int32_t live = 0, usingSix = 0;
        for (const TQGB_RoundedFace& f : faces) {
            if (f.Face < 0)
                continue;
            ++live;
            EXPECT_EQ(Sign(xyz, f), 1);
            usingSix += std::find(f.P, f.P + 3, 6) != f.P + 3 ? 1 : 0;
        }
        EXPECT_EQ(live, c.Collapses == 1 ? 8 : 10);
        EXPECT_EQ(usingSix, c.Collapses == 1 ? 0 : 4);
        // Only the new point is ever written as another.
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(alias[size_t(i)], i);
        EXPECT_EQ(alias[6], c.Collapses == 1 ? 0 : 6);
        EXPECT_GT(searches, 0);
    }
}

// Two sheets a fraction of a grid step apart: the face (A, B, P) passes
// 0.3 above the face below it, but its new point P floors onto that face
// when read back on the grid (step 1 here). Where the mend may move new
// points, P is written at the corner of its grid cell above, (0.5, 0.5, 1)
// in singles, and the grid copy crosses nothing; a grid node never moves,
// and without the writable arrays nothing changes.
TEST_F(RoundedFaces, NewPointWhoseGridCopyCrossesMovesToAnotherCornerOfItsCell)
{
    struct TCase {
        bool Movable;
        bool New;
        bool Moves;
    };
    for (const TCase c : {TCase{true, true, true}, TCase{true, false, false}, TCase{false, true, false}}) {
        SCOPED_TRACE(std::to_string(c.Movable) + " " + std::to_string(c.New));
        std::vector<float> xyz{-5, -5, 0, 5, -5, 0, 0, 5, 0, -5, 0, 3, 5, 0, 3, 0.5f, 0.5f, 0.3f};
        std::vector<float> grid(xyz.size());
        for (size_t i = 0; i < xyz.size(); ++i)
            grid[i] = std::floor(xyz[i]);
        const std::vector<float> singlesBefore = xyz, gridBefore = grid;
        std::vector<TQGB_RoundedFace> faces{{{0, 1, 2}, {0, 0, 1}, 1, 0}, {{3, 4, 5}, {0, 27, 5}, 2, 1}};
        for (const TQGB_RoundedFace& f : faces) {
            ASSERT_EQ(Sign(xyz, f), 1);
            ASSERT_EQ(Sign(grid, f), 1);
        }
        std::vector<uint8_t> newPoint(6, 0);
        newPoint[5] = c.New ? 1 : 0;
        ASSERT_TRUE(SingleCrossings(GMP.get(), xyz, faces, nullptr).empty());
        ASSERT_EQ(SingleCrossings(GMP.get(), grid, faces, nullptr).size(), 1u);
        TQGB_GridCopy copy = GridCopyFor(grid, newPoint, c.Movable ? &xyz : nullptr);
        copy.FindCrossings = [&](const std::vector<TQGB_RoundedFace>& Faces,
                                 std::vector<std::pair<int32_t, int32_t>>& Pairs) {
            Pairs = SingleCrossings(GMP.get(), grid, Faces, nullptr);
            return 0;
        };
        std::vector<int32_t> alias{0, 1, 2, 3, 4, 5};
        const TQGB_RoundedFaceMend r = MendRoundedFaces(GMP.get(), xyz, faces, alias, &copy);
        EXPECT_EQ(r.GridMoves, c.Moves ? 1 : 0);
        EXPECT_EQ(r.GridCrossings, c.Moves ? 0 : 1);
        EXPECT_EQ(r.SingleCrossings, 0);
        for (size_t i = 0; i < 15; ++i) {
            EXPECT_EQ(xyz[i], singlesBefore[i]) << i;
            EXPECT_EQ(grid[i], gridBefore[i]) << i;
        }
        const std::vector<float> p(xyz.begin() + 15, xyz.end()), g(grid.begin() + 15, grid.end());
        EXPECT_EQ(p, (c.Moves ? std::vector<float>{0.5f, 0.5f, 1.0f} : std::vector<float>{0.5f, 0.5f, 0.3f}));
        EXPECT_EQ(g, (c.Moves ? std::vector<float>{0, 0, 1} : std::vector<float>{0, 0, 0}));
        for (const TQGB_RoundedFace& f : faces) {
            EXPECT_EQ(Sign(xyz, f), 1);
            EXPECT_EQ(Sign(grid, f), 1);
        }
    }
}

// An octahedron whose corner +x (0) has a new point 6 a grid step (0.001)
// beside it on the +y side, joined to it by an edge: the faces of 6 pass
// through the face (0, 1, 2) in singles, and no flip of positive faces
// takes them apart. The edge is taken out, 6 written as 0, only where 6 is
// new and lies in a neighbouring grid cell; the grid copy (stood in for by
// a callback) crosses nothing throughout.
TEST_F(RoundedFaces, NewPointWhoseSinglesCrossNextToAPointItSharesAnEdgeWithIsCollapsed)
{
    struct TCase {
        const char* Name;
        float NewY; // y of the new point 6 beside the corner 0 at y = 0
        bool New;
        int32_t Collapses;
    };
    for (const TCase c : {TCase{"new point a step away", 0.0015f, true, 1}, TCase{"operand vertex", 0.0015f, false, 0},
                          TCase{"two steps away", 0.0025f, true, 0}}) {
        SCOPED_TRACE(c.Name);
        const std::vector<float> xyz{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, -1, 0, 0, 1, c.NewY, 0.0005f};
        std::vector<float> grid(xyz.size());
        for (size_t i = 0; i < xyz.size(); ++i)
            grid[i] = static_cast<float>(GridCellOf(xyz[i], 0.001));
        std::vector<TQGB_RoundedFace> faces = OctahedronWithNewPoint(xyz);
        for (const TQGB_RoundedFace& f : faces) {
            ASSERT_EQ(Sign(xyz, f), 1);
            ASSERT_EQ(Sign(grid, f), 1);
        }
        ASSERT_TRUE(ClosedAndOriented(faces));
        ASSERT_FALSE(SingleCrossings(GMP.get(), xyz, faces, nullptr).empty());
        std::vector<uint8_t> newPoint(7, 0);
        newPoint[6] = c.New ? 1 : 0;
        TQGB_GridCopy copy = GridCopyFor(grid, newPoint);
        std::vector<int32_t> alias{0, 1, 2, 3, 4, 5, 6};
        const TQGB_RoundedFaceMend r = MendRoundedFaces(GMP.get(), xyz, faces, alias, &copy);
        EXPECT_EQ(r.SingleCollapses, c.Collapses);
        EXPECT_EQ(SingleCrossings(GMP.get(), xyz, faces, nullptr).empty(), c.Collapses == 1);
        EXPECT_EQ(r.SingleCrossings, static_cast<int32_t>(SingleCrossings(GMP.get(), xyz, faces, &newPoint).size()));
        EXPECT_EQ(r.Remaining, 0);
        EXPECT_TRUE(ClosedAndOriented(faces));
        for (const TQGB_RoundedFace& f : faces)
            if (f.Face >= 0) {
                EXPECT_EQ(Sign(xyz, f), 1);
                EXPECT_EQ(Sign(grid, f), 1);
            }
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(alias[size_t(i)], i);
        EXPECT_EQ(alias[6], c.Collapses == 1 ? 0 : 6);
    }
}

// A face (3, 4, 5) hangs down to its new point 5 a few units in the last
// place below the face (0, 1, 2) at z = 0.5, which it thus pierces in
// singles; the grid copy (step 1, a callback standing in for its search)
// crosses nothing. Where the mend may write singles, 5 is written at
// another single of its grid cell above z = 0.5, and the singles cross no
// more; a grid node never moves, and without the writable array nothing
// changes.
TEST_F(RoundedFaces, NewPointWhoseSinglesCrossMovesWithinItsGridCell)
{
    struct TCase {
        bool Movable;
        bool New;
        bool Moves;
    };
    for (const TCase c : {TCase{true, true, true}, TCase{true, false, false}, TCase{false, true, false}}) {
        SCOPED_TRACE(std::to_string(c.Movable) + " " + std::to_string(c.New));
        float below = 0.5f;
        for (int32_t i = 0; i < 3; ++i)
            below = std::nextafter(below, 0.0f);
        std::vector<float> xyz{-5, -5, 0.5f, 5, -5, 0.5f, 0, 5, 0.5f, -5, 0, 3, 5, 0, 3, 0.25f, 0.25f, below};
        std::vector<float> grid(xyz.size());
        for (size_t i = 0; i < xyz.size(); ++i)
            grid[i] = static_cast<float>(GridCellOf(xyz[i], 1.0));
        const std::vector<float> singlesBefore = xyz, gridBefore = grid;
        std::vector<TQGB_RoundedFace> faces{{{0, 1, 2}, {0, 0, 1}, 1, 0}, {{3, 4, 5}, {0, 27, 5}, 2, 1}};
        for (const TQGB_RoundedFace& f : faces)
            ASSERT_EQ(Sign(xyz, f), 1);
        ASSERT_EQ(SingleCrossings(GMP.get(), xyz, faces, nullptr).size(), 1u);
        std::vector<uint8_t> newPoint(6, 0);
        newPoint[5] = c.New ? 1 : 0;
        TQGB_GridCopy copy = GridCopyFor(grid, newPoint, c.Movable ? &xyz : nullptr);
        std::vector<int32_t> alias{0, 1, 2, 3, 4, 5};
        const TQGB_RoundedFaceMend r = MendRoundedFaces(GMP.get(), xyz, faces, alias, &copy);
        EXPECT_EQ(r.SingleMoves, c.Moves ? 1 : 0);
        // A grid node never moves, so the crossing stays where 5 is one.
        EXPECT_EQ(r.SingleCrossings, c.Moves ? 0 : 1);
        EXPECT_EQ(SingleCrossings(GMP.get(), xyz, faces, nullptr).size(), c.Moves ? 0u : 1u);
        for (size_t i = 0; i < 15; ++i)
            EXPECT_EQ(xyz[i], singlesBefore[i]) << i;
        EXPECT_EQ(grid, gridBefore);
        if (c.Moves) {
            EXPECT_GT(xyz[17], 0.5f);
            for (size_t k = 15; k < 18; ++k)
                EXPECT_EQ(GridCellOf(xyz[k], 1.0), grid[k]) << k;
        } else
            EXPECT_EQ(xyz, singlesBefore);
        for (const TQGB_RoundedFace& f : faces)
            EXPECT_EQ(Sign(xyz, f), 1);
    }
}

// A new point a grid step and more below a face it must stay above: no
// single of its own cell clears the face, so the in-cell moves leave the
// crossing, and the point is written in another cell. Two faces far away
// stand for the rest of a part; without them the area, and with it what
// rounding may change the volume by, is too small for the move.
TEST_F(RoundedFaces, NewPointWhoseSinglesCrossBeyondItsGridCellMovesFarther)
{
    struct TCase {
        bool New;
        bool Rest;
        bool Moves;
    };
    for (const TCase c : {TCase{true, true, true}, TCase{false, true, false}, TCase{true, false, false}}) {
        SCOPED_TRACE(std::to_string(c.New) + " " + std::to_string(c.Rest));
        // Every move of 5 changes the volume: the face's far edge is
        // skewed on all three axes.
        std::vector<float> xyz{-5, -5, 0.5f, 5, -5, 0.5f, 0, 5, 0.5f, -5, -1, 3, 5, -2, 3, 0.25f, 0.25f, -0.3f};
        std::vector<TQGB_RoundedFace> faces{{{0, 1, 2}, {0, 0, 1}, 1, 0}, {{3, 4, 5}, {13, 132, 71}, 2, 1}};
        if (c.Rest) {
            xyz.insert(xyz.end(), {1000, 0, 0, 3000, 0, 0, 1000, 2000, 0, 1000, 0, -1, 3000, 0, -1, 1000, 2000, -1});
            faces.push_back({{6, 7, 8}, {0, 0, 1}, 3, 2});
            faces.push_back({{9, 11, 10}, {0, 0, -1}, 4, 3});
        }
        std::vector<float> grid(xyz.size());
        for (size_t i = 0; i < xyz.size(); ++i)
            grid[i] = static_cast<float>(GridCellOf(xyz[i], 1.0));
        const std::vector<float> singlesBefore = xyz, gridBefore = grid;
        for (const TQGB_RoundedFace& f : faces) {
            ASSERT_EQ(Sign(xyz, f), 1);
            ASSERT_EQ(Sign(grid, f), 1);
        }
        ASSERT_EQ(SingleCrossings(GMP.get(), xyz, faces, nullptr).size(), 1u);
        std::vector<uint8_t> newPoint(xyz.size() / 3, 0);
        newPoint[5] = c.New ? 1 : 0;
        TQGB_GridCopy copy = GridCopyFor(grid, newPoint, &xyz);
        std::vector<int32_t> alias(xyz.size() / 3);
        for (size_t i = 0; i < alias.size(); ++i)
            alias[i] = int32_t(i);
        const TQGB_RoundedFaceMend r = MendRoundedFaces(GMP.get(), xyz, faces, alias, &copy);
        EXPECT_EQ(r.SingleMoves, 0);
        EXPECT_EQ(r.SingleFarMoves, c.Moves ? 1 : 0);
        EXPECT_EQ(r.SingleCrossings, c.Moves ? 0 : 1);
        EXPECT_EQ(SingleCrossings(GMP.get(), xyz, faces, nullptr).size(), c.Moves ? 0u : 1u);
        for (size_t i = 0; i < xyz.size(); ++i)
            if (i < 15 || i >= 18) {
                EXPECT_EQ(xyz[i], singlesBefore[i]) << i;
                EXPECT_EQ(grid[i], gridBefore[i]) << i;
            }
        if (c.Moves) {
            // Above the face, in another cell, the grid copy following it,
            // and within the reach of the stage.
            EXPECT_GT(xyz[17], 0.5f);
            EXPECT_NE(grid[17], gridBefore[17]);
            for (size_t k = 15; k < 18; ++k) {
                EXPECT_EQ(GridCellOf(xyz[k], 1.0), grid[k]) << k;
                EXPECT_LE(std::fabs(xyz[k] - singlesBefore[k]), 16.0f) << k;
            }
        } else {
            EXPECT_EQ(xyz, singlesBefore);
            EXPECT_EQ(grid, gridBefore);
        }
        for (const TQGB_RoundedFace& f : faces) {
            EXPECT_EQ(Sign(xyz, f), 1);
            EXPECT_EQ(Sign(grid, f), 1);
        }
    }
}

namespace {

// What a reader makes of the written singles: equal positions one node.
chaintest::TSoup ReadBack(const chaintest::TSoup& Written)
{
    chaintest::TSoup s;
    std::map<std::array<float, 3>, int32_t> node;
    std::vector<int32_t> nodeOf;
    for (const TVector3f& p : Written.P) {
        const auto [it, fresh] = node.emplace(std::array<float, 3>{p.x, p.y, p.z}, int32_t(s.P.size()));
        if (fresh)
            s.P.push_back(p);
        nodeOf.push_back(it->second);
    }
    for (const meshtest::Tri& t : Written.T)
        s.T.push_back({nodeOf[size_t(t[0])], nodeOf[size_t(t[1])], nodeOf[size_t(t[2])]});
    return s;
}

// V + W == X + Y for the exact volumes as the runs give them.
bool SumsEqual(TGMPLibrary& GMP, const std::string& V, const std::string& W, const std::string& X, const std::string& Y)
{
    TMPQ_Struct q[4];
    const std::string* text[4] = {&V, &W, &X, &Y};
    bool parsed = true;
    for (int32_t k = 0; k < 4; ++k) {
        GMP.MPQ_init(&q[k]);
        parsed = GMP.MPQ_set_str(&q[k], text[k]->empty() ? "0" : text[k]->c_str(), 10) == 0 && parsed;
        GMP.MPQ_canonicalize(&q[k]);
    }
    GMP.MPQ_add(&q[0], &q[0], &q[1]);
    GMP.MPQ_add(&q[2], &q[2], &q[3]);
    const bool equal = parsed && GMP.MPQ_equal(&q[0], &q[2]) != 0;
    for (TMPQ_Struct& x : q)
        GMP.MPQ_clear(&x);
    return equal;
}

} // namespace

// Chain steps of the chain benchmark as an earlier build wrote their
// operands, where one run was refused because the written singles of two
// faces still crossed after every flip, or written crossing: in seed 39 step 4 a new point of
// the difference lies within a grid step of the point it shares an edge
// with (now collapsed onto it), in seed 93 step 2 new points of the
// intersection and of B - A lie a few singles on the wrong side of a face
// (now written at another single of their grid cell), in seed 124 step 7
// (both operands cropped to a 16 mm box around the crossing) two faces of
// B - A that share a corner, every corner a new point, cross where no
// move inside a grid cell undoes it (now a new point is written a few grid
// steps away). In seed 160 step 7 the intersection was written, but two
// of its faces lay back to back on the same three points: an edge of a
// tetrahedron of four faces had been collapsed, and its other two faces
// folded into a wall without thickness (no collapse makes a face of a
// point's the same as a face of the other's now). In seed 13 step 6 the
// union and A - B were refused: three pairs of slivers in a strip, every
// corner a grid node of an operand that may not move, crossed in singles
// (now the strip is triangulated afresh inside its outline). In seed 50
// step 2, A - B was refused: a flip for the grid copy of plane faces
// along a crease laid their singles across the wall beside them, and the
// later stages folded those faces into a blade of two sheets a grid step
// apart that nothing took apart (now the mend runs once more, its flips
// for the grid copy kept from crossing the singles). Every run now
// succeeds; each result, read back with equal singles as one node, is a
// closed, oriented solid that CGAL finds free of crossings, and the exact
// volumes keep their identities.
TEST(RoundedFaceFixtures, ChainStepsRefusedOrWrittenCrossingAreWrittenClean)
{
    const std::string dir = std::string(QV_TEST_DATA_DIR) + "/booleanchains/";
    TGMPLibrary gmp("libgmp.so.10");
    for (const char* stem :
         {"seed39-step4", "seed93-step2", "seed124-step7", "seed160-step7", "seed13-step6", "seed50-step2"}) {
        SCOPED_TRACE(stem);
        chaintest::TSoup a, b;
        ASSERT_TRUE(chaintest::ReadBinaryStl(dir + stem + "-a.stl", a));
        ASSERT_TRUE(chaintest::ReadBinaryStl(dir + stem + "-b.stl", b));
        auto ma = chaintest::ToMesh(a), mb = chaintest::ToMesh(b);
        auto run = [&](TQGM_BasicMesh* X, TQGM_BasicMesh* Y, uint8_t Operation) {
            const std::vector<TBooleanOperand> ops = chaintest::Operands(X, Y, Operation);
            return RunBooleanOperation(ops, Operation);
        };
        const TBooleanRunResult va = run(ma.get(), nullptr, 0), vb = run(mb.get(), nullptr, 0);
        ASSERT_EQ(va.Status, frSuccess) << va.Message;
        ASSERT_EQ(vb.Status, frSuccess) << vb.Message;
        const TBooleanRunResult r[4] = {run(ma.get(), mb.get(), 0), run(ma.get(), mb.get(), 2),
                                        run(ma.get(), mb.get(), 1), run(mb.get(), ma.get(), 1)};
        for (int32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(r[k].Status, frSuccess) << r[k].Message;
            ASSERT_NE(r[k].Mesh, nullptr);
            ASSERT_GT(r[k].Mesh->GetFaceCount(), 0);
            const chaintest::TSoup back = ReadBack(chaintest::FromMesh(*r[k].Mesh));
            auto read = chaintest::ToMesh(back);
            EXPECT_TRUE(chaintest::ClosedAndOriented(*read));
            EXPECT_EQ(chaintest::CgalSelfIntersection(back), "");
        }
        EXPECT_TRUE(SumsEqual(gmp, r[0].ExactVolume, r[1].ExactVolume, va.ExactVolume, vb.ExactVolume))
            << "V(A+B) + V(AB) = V(A) + V(B)";
        EXPECT_TRUE(SumsEqual(gmp, r[2].ExactVolume, r[1].ExactVolume, va.ExactVolume, "0")) << "V(A-B) = V(A) - V(AB)";
        EXPECT_TRUE(SumsEqual(gmp, r[3].ExactVolume, r[1].ExactVolume, vb.ExactVolume, "0")) << "V(B-A) = V(B) - V(AB)";
    }
}

namespace {

// A chain's result as written before faces of grid nodes were searched:
// where its sheets meet at a very thin angle, two pairs of faces sharing a
// corner cross in singles. Read onto the grid and written again, those
// faces are still all grid nodes far from any new point, and their singles
// cross again unless they are searched too. The union of it alone comes
// out closed, oriented and free of crossings, as the soup written and as a
// reader welds it.
TEST(RoundedFacesOfAChainResult, FacesOfGridNodesWhoseSinglesCrossAreMended)
{
    chaintest::TSoup a;
    ASSERT_TRUE(chaintest::ReadBinaryStl(std::string(QV_TEST_DATA_DIR) + "/booleanchains/seed187-step8-a.stl", a));
    ASSERT_EQ(chaintest::CgalSelfIntersection(a), "self-intersecting");
    auto mesh = chaintest::ToMesh(a);
    std::vector<TBooleanOperand> ops{{mesh.get(), nullptr, 1}};
    const TBooleanRunResult r = RunBooleanOperation(ops, 0);
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    ASSERT_NE(r.Mesh, nullptr);
    EXPECT_TRUE(chaintest::ClosedAndOriented(*r.Mesh));
    const chaintest::TSoup written = chaintest::FromMesh(*r.Mesh);
    EXPECT_GT(written.T.size(), 4000u);
    EXPECT_EQ(chaintest::CgalSelfIntersection(written), "");
    chaintest::TSoup welded;
    std::map<std::array<float, 3>, int32_t> index;
    for (const meshtest::Tri& t : written.T) {
        meshtest::Tri w{};
        for (size_t k = 0; k < 3; ++k) {
            const TVector3f& p = written.P[size_t(t[k])];
            const auto [it, fresh] = index.emplace(std::array<float, 3>{p.x, p.y, p.z}, int32_t(welded.P.size()));
            if (fresh)
                welded.P.push_back(p);
            w[k] = it->second;
        }
        welded.T.push_back(w);
    }
    EXPECT_EQ(chaintest::CgalSelfIntersection(welded), "");
}

} // namespace
