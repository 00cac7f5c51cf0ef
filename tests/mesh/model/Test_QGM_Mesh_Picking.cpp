// The many-face operations of the abstract mesh: ray picking, feature
// edges, circle detection on rims, shell walks, closing four edges, mean
// normals and the segment test.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_IntSetRBTree.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

float Volume(TQGM_VirtualMesh& M)
{
    float v, a;
    M.GetVolumeAndArea(v, a, nullptr);
    return v;
}

TMRay Ray(TVector3f Origin, TVector3f Direction)
{
    TMRay r;
    r.Origin->SetFromVector3f(Origin);
    r.Direction->SetFromVector3f(Direction);
    return r;
}

std::unique_ptr<TQGM_BasicMesh> InvertedCube(TVector3f Min = {0, 0, 0})
{
    auto t = CubeTriangles();
    for (Tri& x : t)
        std::swap(x[1], x[2]);
    return MeshOf(CubeCorners(Min), t);
}

// The cube without its top (z = max) triangles.
std::unique_ptr<TQGM_BasicMesh> OpenBox(bool Inverted)
{
    auto t = CubeTriangles();
    t.erase(t.begin() + 2, t.begin() + 4);
    if (Inverted)
        for (Tri& x : t)
            std::swap(x[1], x[2]);
    return MeshOf(CubeCorners(), t);
}

// A closed cylinder about the z axis: node 0 the top centre, 1 .. S the
// top rim (rim node i at angle 2 pi i / S, radii Rx, Ry), S + 1 .. 2 S the
// bottom rim, 2 S + 1 the bottom centre. Face i < S is the top fan face
// (centre, rim i, rim i + 1).
std::unique_ptr<TQGM_BasicMesh> Cylinder(int S, float Rx, float Ry, float Height)
{
    std::vector<TVector3f> p = {{0, 0, Height}};
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < S; ++i) {
            const double a = 2.0 * std::numbers::pi * i / S;
            p.push_back({static_cast<float>(Rx * std::cos(a)), static_cast<float>(Ry * std::sin(a)),
                         z == 0 ? Height : 0.0f});
        }
    p.push_back({0, 0, 0});
    auto top = [S](int i) { return 1 + i % S; };
    auto bottom = [S](int i) { return 1 + S + i % S; };
    std::vector<Tri> t;
    for (int i = 0; i < S; ++i)
        t.push_back({0, top(i), top(i + 1)});
    for (int i = 0; i < S; ++i) {
        t.push_back({bottom(i), bottom(i + 1), top(i + 1)});
        t.push_back({bottom(i), top(i + 1), top(i)});
    }
    for (int i = 0; i < S; ++i)
        t.push_back({2 * S + 1, bottom(i + 1), bottom(i)});
    return MeshOf(p, t);
}

// A ring of S segments from radius Inner to Outer, Height thick: its top is
// one flat patch with two rims, the outer one and the hole's.
std::unique_ptr<TQGM_BasicMesh> Washer(int S, float Outer, float Inner, float Height)
{
    std::vector<TVector3f> p;
    for (float z : {Height, 0.0f})
        for (float r : {Outer, Inner})
            for (int i = 0; i < S; ++i) {
                const double a = 2.0 * std::numbers::pi * i / S;
                p.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), z});
            }
    auto at = [S](int Ring, int i) { return Ring * S + i % S; };
    const int to = 0, ti = 1, bo = 2, bi = 3;
    std::vector<Tri> t;
    for (int i = 0; i < S; ++i) {
        t.push_back({at(to, i), at(to, i + 1), at(ti, i + 1)});
        t.push_back({at(to, i), at(ti, i + 1), at(ti, i)});
        t.push_back({at(bo, i), at(bi, i + 1), at(bo, i + 1)});
        t.push_back({at(bo, i), at(bi, i), at(bi, i + 1)});
        t.push_back({at(bo, i), at(bo, i + 1), at(to, i + 1)});
        t.push_back({at(bo, i), at(to, i + 1), at(to, i)});
        t.push_back({at(bi, i), at(ti, i + 1), at(bi, i + 1)});
        t.push_back({at(bi, i), at(ti, i), at(ti, i + 1)});
    }
    return MeshOf(p, t);
}

TVector3f Mid(const TMeshNode* A, const TMeshNode* B)
{
    return {(A->X + B->X) / 2, (A->Y + B->Y) / 2, (A->Z + B->Z) / 2};
}

TVector3f PosOf(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }

void ExpectNear(const TVector3f& A, const TVector3f& B, float Tolerance)
{
    EXPECT_NEAR(A.x, B.x, Tolerance);
    EXPECT_NEAR(A.y, B.y, Tolerance);
    EXPECT_NEAR(A.z, B.z, Tolerance);
}

std::vector<TMeshEdge*> FaceEdges(TQGM_BasicMesh& M)
{
    std::vector<TMeshEdge*> e;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i)
        for (int j = 0; j < 3; ++j)
            e.push_back(GetFaceEdge(M.GetFace(i), j));
    return e;
}

} // namespace

// ---- ray picking ---------------------------------------------------------------

TEST(MeshPicking, PickFaceTakesTheNearestHitAndItsCorner)
{
    // Two squares above each other at z = 0.01 and z = 0.0101.
    std::vector<TVector3f> p;
    std::vector<Tri> t;
    for (float z : {0.01f, 0.0101f}) {
        const int b = static_cast<int>(p.size());
        for (TVector3f q : std::vector<TVector3f>{{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}})
            p.push_back(q);
        t.push_back({b, b + 1, b + 2});
        t.push_back({b, b + 2, b + 3});
    }
    auto m = MeshOf(p, t);
    const TMRay ray = Ray({0.3f, 0.2f, 0.0f}, {0, 0, 1});
    double distance;
    TMeshNode* corner;
    EXPECT_EQ(m->PickFace(ray, distance, corner, false, nullptr), m->GetFace(0));
    EXPECT_FLOAT_EQ(static_cast<float>(distance), 0.01f);
    EXPECT_EQ(corner, m->GetNode(0));
    // Near hits at or below 0.01 are ignored.
    EXPECT_EQ(m->PickFace(ray, distance, corner, true, nullptr), m->GetFace(2));
    EXPECT_FLOAT_EQ(static_cast<float>(distance), 0.0101f);
    EXPECT_EQ(corner, m->GetNode(4));
    // Near (1, 1): the corner V3 of face 0.
    m->PickFace(Ray({0.9f, 0.8f, -1.0f}, {0, 0, 1}), distance, corner, false, nullptr);
    EXPECT_EQ(corner, m->GetNode(2));
    // Placed by a matrix one unit up, the faces are met one unit later.
    auto up = TMMatrix::CreateTranslation({0, 0, 1});
    EXPECT_EQ(m->PickFace(ray, distance, corner, false, up.get()), m->GetFace(0));
    EXPECT_FLOAT_EQ(static_cast<float>(distance), 1.01f);
    // A miss.
    EXPECT_EQ(m->PickFace(Ray({5, 5, 0}, {0, 0, 1}), distance, corner, false, nullptr), nullptr);
    EXPECT_EQ(distance, 1e10);
    EXPECT_EQ(corner, nullptr);
}

TEST(MeshPicking, NearestHitsAreTheEntryAndExitOfACube)
{
    auto cube = UnitCube();
    float first, second;
    EXPECT_TRUE(cube->GetNearestHits(Ray({-1.0f, 0.3f, 0.6f}, {1, 0, 0}), first, second));
    EXPECT_FLOAT_EQ(first, 1.0f);
    EXPECT_FLOAT_EQ(second, 2.0f);
    // From inside: one hit behind, one ahead.
    EXPECT_TRUE(cube->GetNearestHits(Ray({0.25f, 0.3f, 0.6f}, {1, 0, 0}), first, second));
    EXPECT_FLOAT_EQ(first, -0.25f);
    EXPECT_FLOAT_EQ(second, 0.75f);
    EXPECT_FALSE(cube->GetNearestHits(Ray({-1.0f, 5.0f, 5.0f}, {1, 0, 0}), first, second));
    EXPECT_EQ(first, 1e10f);
    EXPECT_EQ(second, 1e10f);
}

TEST(MeshPicking, PickByAbsoluteDistanceLooksBothWays)
{
    auto cube = UnitCube();
    // Faces 10 and 11 are x = max, 8 and 9 x = min.
    const TMeshFace* f = cube->PickFaceByAbsDistance(Ray({0.8f, 0.3f, 0.6f}, {1, 0, 0}));
    ASSERT_NE(f, nullptr);
    EXPECT_GE(f->Index, 10);
    f = cube->PickFaceByAbsDistance(Ray({0.8f, 0.3f, 0.6f}, {-1, 0, 0}));
    ASSERT_NE(f, nullptr);
    EXPECT_GE(f->Index, 10);
    f = cube->PickFaceByAbsDistance(Ray({0.1f, 0.3f, 0.6f}, {1, 0, 0}));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Index == 8 || f->Index == 9);
    EXPECT_EQ(cube->PickFaceByAbsDistance(Ray({3, 3, 3}, {1, 0, 0})), nullptr);
}

TEST(MeshPicking, RayDistance)
{
    auto cube = UnitCube();
    EXPECT_FLOAT_EQ(cube->GetRayDistance(nullptr, {-1.0f, 0.3f, 0.6f}, {1, 0, 0}), 1.0f);
    auto shift = TMMatrix::CreateTranslation({2, 0, 0});
    EXPECT_FLOAT_EQ(cube->GetRayDistance(shift.get(), {-1.0f, 0.3f, 0.6f}, {1, 0, 0}), 3.0f);
    // Hits behind or right at the origin do not count.
    EXPECT_FLOAT_EQ(cube->GetRayDistance(nullptr, {0.0f, 0.3f, 0.6f}, {1, 0, 0}), 1.0f);
    EXPECT_EQ(cube->GetRayDistance(nullptr, {-1.0f, 5.0f, 0.6f}, {1, 0, 0}), 0.0f);
    EXPECT_EQ(cube->GetRayDistance(nullptr, {2.0f, 0.3f, 0.6f}, {1, 0, 0}), 0.0f);
}

TEST(MeshPicking, SegmentIsOccludedByAFaceStrictlyBetweenItsPoints)
{
    auto cube = UnitCube();
    struct Case {
        TVector3f A, B;
        bool Occluded;
    };
    const Case cases[] = {
        {{-1.0f, 0.3f, 0.6f}, {0.5f, 0.3f, 0.6f}, true},  // through the wall x = 0
        {{0.5f, 0.3f, 0.6f}, {-1.0f, 0.3f, 0.6f}, true},  // the other way
        {{0.0f, 0.3f, 0.6f}, {2.0f, 0.3f, 0.6f}, true},   // from a face through x = 1
        {{-1.0f, 0.3f, 0.6f}, {-0.5f, 0.3f, 0.6f}, false}, // ends before the wall
        {{0.0f, 0.3f, 0.6f}, {1.0f, 0.3f, 0.6f}, false},  // from face to face inside
        {{0.2f, 0.3f, 1.0f}, {0.8f, 0.6f, 1.0f}, false},  // along the top face
        {{-1.0f, 5.0f, 0.6f}, {2.0f, 5.0f, 0.6f}, false}, // beside the cube
        {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, false},  // no segment
    };
    for (const Case& c : cases)
        EXPECT_EQ(cube->IsSegmentOccluded(nullptr, c.A, c.B), c.Occluded)
            << c.A.x << "," << c.A.y << "," << c.A.z << " - " << c.B.x << "," << c.B.y << "," << c.B.z;
}

// ---- feature edges ---------------------------------------------------------------

TEST(MeshPicking, FeatureEdgeNearestThePointOfTheSmoothRegion)
{
    auto cube = UnitCube();
    TMeshFace* top = cube->GetFace(2); // (4, 5, 7)
    TVector3f foot;
    float distance;
    TMeshFace* face;
    const TMeshEdge* e = cube->FindFeatureEdge(top, {0.5f, 0.05f, 1.0f}, foot, distance, face, 5.0f);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(EdgeJoinsNodes(e, cube->GetNode(4), cube->GetNode(5)));
    EXPECT_NEAR(distance, 0.05f, 1e-6);
    ExpectNear(foot, {0.5f, 0.0f, 1.0f}, 1e-6f);
    EXPECT_EQ(face, top);
    // The walk stayed on the top: its two faces are tagged, nothing else.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(cube->GetFace(i)->Tag, i == 2 || i == 3 ? 1 : 0) << i;

    TVector3f p1, p2;
    ASSERT_TRUE(cube->PickFeatureEdge(top, {0.95f, 0.5f, 1.0f}, p1, p2, foot, distance));
    EXPECT_EQ(p1.x, 1.0f);
    EXPECT_EQ(p2.x, 1.0f);
    EXPECT_NE(p1.y, p2.y);
    EXPECT_FALSE(cube->PickFeatureEdge(nullptr, {0, 0, 0}, p1, p2, foot, distance));
    EXPECT_EQ(cube->FindFeatureEdge(nullptr, {0, 0, 0}, foot, distance, face, 5.0f), nullptr);
}

TEST(MeshPicking, FeatureEdgesAreCreasesSharperThanTheAngleOrBorders)
{
    // A flat square folded along x = 1 by 20 degrees, with open borders.
    const float h = static_cast<float>(std::tan(20.0 * std::numbers::pi / 180.0));
    auto m = MeshOf({{0, 0, 0}, {1, 0, 0}, {2, 0, h}, {2, 1, h}, {1, 1, 0}, {0, 1, 0}},
                    {{0, 1, 4}, {0, 4, 5}, {1, 2, 3}, {1, 3, 4}});
    TVector3f foot;
    float distance;
    TMeshFace* face;
    // The crease counts at 5 degrees ...
    const TMeshEdge* e = m->FindFeatureEdge(m->GetFace(0), {0.95f, 0.5f, 0.0f}, foot, distance, face, 5.0f);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(EdgeJoinsNodes(e, m->GetNode(1), m->GetNode(4)));
    EXPECT_NEAR(distance, 0.05f, 1e-6);
    // ... and is walked over at 30, where the nearest border wins.
    e = m->FindFeatureEdge(m->GetFace(0), {0.95f, 0.5f, 0.0f}, foot, distance, face, 30.0f);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(GetEdgeFaceCount(e), 1);
    EXPECT_NEAR(distance, 0.5f, 1e-6);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(m->GetFace(i)->Tag, 1);
}

TEST(MeshPicking, CircleOnTheRimOfACylinder)
{
    auto cyl = Cylinder(64, 10.0f, 10.0f, 5.0f);
    ASSERT_TRUE(cyl->IsSolid());
    TMeshFace* seed = cyl->GetFace(0); // (centre, rim 0, rim 1)
    const TVector3f point = Mid(cyl->GetNode(1), cyl->GetNode(2));
    TVector3f centre, r1, r2, r3;
    float radius = 0;
    ASSERT_TRUE(cyl->DetectCircle(nullptr, seed, point, centre, r1, r2, r3, radius));
    EXPECT_NEAR(radius, 10.0f, 1e-3);
    ExpectNear(centre, {0.0f, 0.0f, 5.0f}, 1e-3f);
    // The walks list rim 0, then back round from rim 63 to rim 1, and rim 1
    // again: 65 nodes, so the fit takes list entries 0, 21 and 42.
    ExpectNear(r1, PosOf(cyl->GetNode(1 + 0)), 1e-6f);
    ExpectNear(r2, PosOf(cyl->GetNode(1 + 43)), 1e-6f);
    ExpectNear(r3, PosOf(cyl->GetNode(1 + 22)), 1e-6f);

    // Placed by a matrix, the circle is placed too.
    TMMatrix place = *TMMatrix::CreateTranslation({100, 0, 0});
    place.Multiply(*TMMatrix::CreateScaling(2, 2, 2));
    ASSERT_TRUE(cyl->DetectCircle(&place, seed, point, centre, r1, r2, r3, radius));
    EXPECT_NEAR(radius, 20.0f, 2e-3);
    ExpectNear(centre, {100.0f, 0.0f, 10.0f}, 2e-3f);
}

TEST(MeshPicking, RimsThatAreNoCircleAreRefused)
{
    TVector3f centre, r1, r2, r3;
    float radius;
    // An ellipse: the circle through three of its nodes misses most others.
    auto ellipse = Cylinder(64, 10.0f, 4.0f, 5.0f);
    EXPECT_FALSE(ellipse->DetectCircle(nullptr, ellipse->GetFace(0), Mid(ellipse->GetNode(1), ellipse->GetNode(2)),
                                       centre, r1, r2, r3, radius));
    // The found edge far from the seed face: the walk starts where the edge
    // was met, so the rim is still followed round.
    auto cyl = Cylinder(64, 10.0f, 10.0f, 5.0f);
    EXPECT_TRUE(cyl->DetectCircle(nullptr, cyl->GetFace(0), Mid(cyl->GetNode(33), cyl->GetNode(34)), centre, r1, r2,
                                  r3, radius));
    EXPECT_NEAR(radius, 10.0f, 1e-4);
    // Plain borders are not followed: a flat grid's rim gives two nodes.
    auto grid = Grid(4);
    EXPECT_FALSE(grid->DetectCircle(nullptr, grid->GetFace(0), {0.5f, 0.0f, 0.0f}, centre, r1, r2, r3, radius));
    EXPECT_FALSE(grid->DetectCircle(nullptr, nullptr, {0.5f, 0.0f, 0.0f}, centre, r1, r2, r3, radius));
}

TEST(MeshPicking, RimWalkTurnsRoundACornerOfFeatureEdges)
{
    auto cube = UnitCube();
    cube->SetFaceTags(0);
    // From the top face (4, 5, 7) arriving along 4-5 at node 4: across the
    // smooth diagonal into (4, 7, 6), whose edge 6-4 is the next rim edge.
    TMeshFace* face = cube->GetFace(2);
    TMeshEdge* edge = FindFaceEdge(face, cube->GetNode(4), cube->GetNode(5));
    EXPECT_EQ(cube->NextFeatureNode(nullptr, face, cube->GetNode(4), edge), cube->GetNode(6));
    EXPECT_EQ(face, cube->GetFace(3));
    EXPECT_TRUE(EdgeJoinsNodes(edge, cube->GetNode(6), cube->GetNode(4)));
    // Coplanar faces all round: no feature edge, the walk ends.
    auto grid = Grid(2);
    grid->SetFaceTags(0);
    face = grid->GetFace(6);
    edge = grid->GetFace(6)->Edge1;
    EXPECT_EQ(grid->NextFeatureNode(nullptr, face, grid->GetNode(4), edge), nullptr);
    EXPECT_EQ(face, grid->GetFace(6));
}

TEST(MeshPicking, RimWalkStopsAtAFaceWhoseEdgesAreAllFeatureEdges)
{
    // A tetrahedron: every edge is a feature edge. Each walk turns inside
    // the seed face until the edge it arrived along counts as a second
    // feature edge: the first walk lists a, c; the second b, c, a.
    const std::vector<TVector3f> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto tet = MeshOf(p, {{0, 1, 2}, {1, 0, 3}, {2, 1, 3}, {0, 2, 3}});
    ASSERT_TRUE(tet->IsClosed());
    ASSERT_FALSE(tet->HasOrientationConflict());
    TVector3f centre, r1, r2, r3;
    float radius;
    ASSERT_TRUE(tet->DetectCircle(nullptr, tet->GetFace(0), {0.5f, 0.0f, 0.0f}, centre, r1, r2, r3, radius));
    // Five nodes: the fit takes entries 0, 1 and 2, that is a, c, b.
    ExpectNear(r1, p[0], 0.0f);
    ExpectNear(r2, p[2], 0.0f);
    ExpectNear(r3, p[1], 0.0f);
    EXPECT_NEAR(radius, std::sqrt(0.5), 1e-6);
    ExpectNear(centre, {0.5f, 0.5f, 0.0f}, 1e-6f);
}

// ---- shell walks -----------------------------------------------------------------

TEST(MeshPicking, OrientShellsOutwardFlipsClosedInvertedShells)
{
    auto inverted = InvertedCube();
    EXPECT_FLOAT_EQ(Volume(*inverted), -1.0f);
    EXPECT_EQ(inverted->OrientShellsOutward(), 1);
    EXPECT_FLOAT_EQ(Volume(*inverted), 1.0f);
    EXPECT_TRUE(inverted->IsSolid());
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(inverted->GetFace(i)->Tag, 2);

    auto cube = UnitCube();
    std::vector<TMeshEdge*> before = FaceEdges(*cube);
    EXPECT_EQ(cube->OrientShellsOutward(), 0);
    EXPECT_EQ(FaceEdges(*cube), before);
    EXPECT_EQ(cube->GetFace(5)->Tag, 1);

    auto open = OpenBox(true);
    before = FaceEdges(*open);
    EXPECT_EQ(open->OrientShellsOutward(), 0);
    EXPECT_EQ(FaceEdges(*open), before);

    // Two cubes, the second inverted: only it is flipped.
    auto two = UnitCube();
    auto t = CubeTriangles();
    for (Tri& x : t)
        std::swap(x[1], x[2]);
    AddTriangles(*two, CubeCorners({3, 0, 0}), t);
    before = FaceEdges(*two);
    EXPECT_EQ(two->OrientShellsOutward(), 1);
    const std::vector<TMeshEdge*> after = FaceEdges(*two);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 36, after.begin()));
    EXPECT_FLOAT_EQ(Volume(*two), 2.0f);
    EXPECT_TRUE(two->IsSolid());
}

TEST(MeshPicking, FloodShellVolumeAndFloodTags)
{
    auto two = UnitCube();
    AddTriangles(*two, CubeCorners({3, 0, 0}, 2.0f), CubeTriangles());
    two->SetFaceTags(0);
    bool closed = false;
    EXPECT_NEAR(two->FloodShellVolume(two->GetFace(3), 5, nullptr, closed), 1.0f, 1e-6);
    EXPECT_TRUE(closed);
    for (int32_t i = 0; i < 24; ++i)
        EXPECT_EQ(two->GetFace(i)->Tag, i < 12 ? 5 : 0);
    auto twice = TMMatrix::CreateScaling(2, 2, 2);
    two->SetFaceTags(0);
    EXPECT_NEAR(two->FloodShellVolume(two->GetFace(20), 1, twice.get(), closed), 64.0f, 1e-4);

    // Only the shell around the seed gets the tag.
    two->FloodFaceTags(two->GetFace(0), 7);
    for (int32_t i = 0; i < 24; ++i)
        EXPECT_EQ(two->GetFace(i)->Tag, i < 12 ? 7 : 1);

    auto open = OpenBox(false);
    open->SetFaceTags(0);
    open->FloodShellVolume(open->GetFace(0), 1, nullptr, closed);
    EXPECT_FALSE(closed);
}

TEST(MeshPicking, ShellOrientationConsistency)
{
    auto cube = UnitCube();
    cube->SetFaceTags(0);
    EXPECT_TRUE(cube->IsShellConsistentlyOriented(cube->GetFace(0), 1));
    cube->FlipFace(cube->GetFace(7));
    cube->SetFaceTags(0);
    EXPECT_FALSE(cube->IsShellConsistentlyOriented(cube->GetFace(0), 1));
    // The whole shell is walked all the same.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(cube->GetFace(i)->Tag, 1);
}

TEST(MeshPicking, PlanarPatch)
{
    auto flat = Grid(1);
    flat->SetFaceTags(0);
    EXPECT_TRUE(flat->IsPlanarPatch(flat->GetFace(0), 1, 0.0f));
    // Node 1 lies only on face 0; the seed is the flat face 1.
    auto raised = Grid(1);
    raised->GetNode(1)->Z = 0.2f;
    raised->SetFaceTags(0);
    EXPECT_FALSE(raised->IsPlanarPatch(raised->GetFace(1), 1, 0.1f));
    raised->SetFaceTags(0);
    EXPECT_TRUE(raised->IsPlanarPatch(raised->GetFace(1), 1, 0.25f));

    auto line = MeshOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{0, 1, 2}, {0, 3, 1}});
    try {
        line->IsPlanarPatch(line->GetFace(0), 1, 1.0f);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "degenerated seed triangle");
    }
    EXPECT_EQ(line->GetFace(1)->Tag, 0); // nothing walked
}

// ---- four edges ------------------------------------------------------------------

TEST(MeshPicking, QuadrilateralClosesALoopOfFourEdges)
{
    TQGM_BasicMesh m;
    for (TVector3f p : std::vector<TVector3f>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        m.AddNodeXYZ(p.x, p.y, p.z);
    TMeshEdge* e1 = m.AddEdge(m.GetNode(0), m.GetNode(1));
    TMeshEdge* e2 = m.AddEdge(m.GetNode(1), m.GetNode(2));
    TMeshEdge* e3 = m.AddEdge(m.GetNode(2), m.GetNode(3));
    TMeshEdge* e4 = m.AddEdge(m.GetNode(3), m.GetNode(0));
    // E4 and E1 sharing no node: nothing happens.
    m.AddQuadrilateralFaces(e1, e2, e3, e3);
    EXPECT_EQ(m.GetEdgeCount(), 4);
    EXPECT_EQ(m.GetFaceCount(), 0);

    m.AddQuadrilateralFaces(e1, e2, e3, e4);
    ASSERT_EQ(m.GetEdgeCount(), 5);
    ASSERT_EQ(m.GetFaceCount(), 2);
    EXPECT_TRUE(EdgeJoinsNodes(m.GetEdge(4), m.GetNode(0), m.GetNode(2)));
    EXPECT_TRUE(m.IsTopologySane());
    EXPECT_FALSE(m.HasOrientationConflict());
    TVector3f n;
    m.GetAverageNormal(n);
    ExpectNear(n, {0, 0, 1}, 1e-6f);
}

TEST(MeshPicking, BestDiagonalKeepsTheTwoTrianglesFlattest)
{
    struct Case {
        TVector3f Lift; // added to node 0
        int A, B;       // the expected diagonal
    };
    // Flat: both splits are equally flat, the first (0-2) wins. Node 0
    // lifted: the split through nodes 1 and 3 keeps one triangle flat.
    const Case cases[] = {{{0, 0, 0}, 0, 2}, {{0, 0, 1}, 1, 3}, {{0, 0, -0.5f}, 1, 3}};
    for (const Case& c : cases) {
        TQGM_BasicMesh m;
        m.AddNodeXYZ(c.Lift.x, c.Lift.y, c.Lift.z);
        for (TVector3f p : std::vector<TVector3f>{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
            m.AddNodeXYZ(p.x, p.y, p.z);
        TMeshEdge* e[4];
        for (int i = 0; i < 4; ++i)
            e[i] = m.AddEdge(m.GetNode(i), m.GetNode((i + 1) % 4));
        m.AddQuadrilateralFacesBestDiagonal(e[0], e[1], e[2], e[3]);
        ASSERT_EQ(m.GetFaceCount(), 2);
        EXPECT_TRUE(EdgeJoinsNodes(m.GetEdge(4), m.GetNode(c.A), m.GetNode(c.B))) << c.Lift.z;
        EXPECT_TRUE(m.IsTopologySane());
        EXPECT_FALSE(m.HasOrientationConflict());
        float v, a;
        m.GetVolumeAndArea(v, a, nullptr);
        EXPECT_GT(a, 0.99f);
    }
}

// ---- mean normals ----------------------------------------------------------------

TEST(MeshPicking, AverageNormals)
{
    TQGM_BasicMesh empty;
    TVector3f n{1, 1, 1};
    empty.GetAverageNormal(n);
    ExpectNear(n, {0, 0, 0}, 0.0f);

    auto grid = Grid(3);
    grid->GetAverageNormal(n);
    ExpectNear(n, {0, 0, 1}, 1e-6f);

    // A closed cube sums to nothing and stays unnormalised.
    auto cube = UnitCube();
    cube->GetAverageNormal(n);
    EXPECT_LT(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1e-3f);

    cube->GetAverageNormalOfFaces(nullptr, n);
    ExpectNear(n, {0, 0, 0}, 0.0f);
    TIntSet set;
    for (int32_t i : {0, 1, -5, 12, 99})
        set.Add(i);
    cube->GetAverageNormalOfFaces(&set, n);
    ExpectNear(n, {0, 0, -1}, 1e-6f);
    // Faces 4 and 10: y = min (area 0.5) and x = max (area 0.5).
    TIntSet two;
    two.Add(10);
    two.Add(4);
    cube->GetAverageNormalOfFaces(&two, n);
    ExpectNear(n, {static_cast<float>(std::sqrt(0.5)), -static_cast<float>(std::sqrt(0.5)), 0}, 1e-6f);
    MarkFaceDeleted(*cube, cube->GetFace(4));
    MarkFaceDeleted(*cube, cube->GetFace(10));
    cube->GetAverageNormalOfFaces(&two, n);
    ExpectNear(n, {0, 0, 0}, 0.0f);
}

namespace {

struct TCircleAnswer {
    bool Found = false;
    TVector3f Centre{}, R1{}, R2{}, R3{};
    float Radius = 0;
};

TCircleAnswer Detect(TQGM_VirtualMesh& M, const TMMatrix* Matrix, TMeshFace* Seed, const TVector3f& Point,
                     TCircleRimCache* Cache)
{
    TCircleAnswer a;
    a.Found = Cache != nullptr ? M.DetectCircle(Matrix, Seed, Point, a.Centre, a.R1, a.R2, a.R3, a.Radius, *Cache)
                               : M.DetectCircle(Matrix, Seed, Point, a.Centre, a.R1, a.R2, a.R3, a.Radius);
    return a;
}

// Bit for bit: the cache must give the walk's answer, not a close one.
void ExpectSameAnswer(const TCircleAnswer& Cached, const TCircleAnswer& Walked)
{
    ASSERT_EQ(Cached.Found, Walked.Found);
    if (!Walked.Found)
        return;
    for (const auto& [c, w] : {std::pair{Cached.Centre, Walked.Centre}, std::pair{Cached.R1, Walked.R1},
                               std::pair{Cached.R2, Walked.R2}, std::pair{Cached.R3, Walked.R3}}) {
        EXPECT_EQ(c.x, w.x);
        EXPECT_EQ(c.y, w.y);
        EXPECT_EQ(c.z, w.z);
    }
    EXPECT_EQ(Cached.Radius, Walked.Radius);
}

TVector3f Centroid(TQGM_VirtualMesh& M, TMeshFace* F)
{
    TMeshNode *a, *b, *c;
    GetFaceNodes(F, a, b, c);
    return {(a->X + b->X + c->X) / 3, (a->Y + b->Y + c->Y) / 3, (a->Z + b->Z + c->Z) / 3};
}

// Every face as the seed, picked at its centroid, at each edge's middle
// (equally near to edges met from both sides) and near each corner, with
// one cache kept over all picks as the hover keeps it.
void ExpectCacheMatchesWalk(TQGM_VirtualMesh& M, const TMMatrix* Matrix, TCircleRimCache& Cache)
{
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshFace* f = M.GetFace(i);
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        const TVector3f g = Centroid(M, f);
        std::vector<TVector3f> points = {g, Mid(a, b), Mid(b, c), Mid(c, a)};
        for (const TMeshNode* n : {a, b, c})
            points.push_back({0.9f * n->X + 0.1f * g.x, 0.9f * n->Y + 0.1f * g.y, 0.9f * n->Z + 0.1f * g.z});
        for (const TVector3f& p : points) {
            const TCircleAnswer walked = Detect(M, Matrix, f, p, nullptr);
            SCOPED_TRACE(testing::Message() << "face " << i << " at " << p.x << ", " << p.y << ", " << p.z);
            ExpectSameAnswer(Detect(M, Matrix, f, p, &Cache), walked);
        }
    }
}

} // namespace

TEST(MeshPicking, RimCacheAnswersAsTheFullWalk)
{
    TMMatrix placed = *TMMatrix::CreateRotationXYZ(1, 2, 3, 0.7f);
    placed.Multiply(*TMMatrix::CreateTranslation({100, -20, 3}));
    const std::vector<TVector3f> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    struct TCase {
        const char* Name;
        std::unique_ptr<TQGM_BasicMesh> Mesh;
        const TMMatrix* Matrix;
    };
    TCase cases[] = {
        {"cylinder", Cylinder(64, 10.0f, 10.0f, 5.0f), nullptr},
        {"placed cylinder", Cylinder(48, 10.0f, 10.0f, 5.0f), &placed},
        {"ellipse", Cylinder(64, 10.0f, 4.0f, 5.0f), nullptr},
        {"cube", UnitCube(), nullptr},
        {"tetrahedron", MeshOf(p, {{0, 1, 2}, {1, 0, 3}, {2, 1, 3}, {0, 2, 3}}), nullptr},
        {"grid", Grid(4), nullptr},
        {"washer", Washer(16, 10.0f, 4.0f, 2.0f), nullptr},
    };
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCircleRimCache cache;
        ExpectCacheMatchesWalk(*c.Mesh, c.Matrix, cache);
    }

    // Once the cap and its rim are known, a pick elsewhere on the cap is
    // answered without walking: the face tags stay as they were.
    auto cyl = Cylinder(64, 10.0f, 10.0f, 5.0f);
    TCircleRimCache cache;
    const TCircleAnswer first = Detect(*cyl, nullptr, cyl->GetFace(0), Mid(cyl->GetNode(1), cyl->GetNode(2)), &cache);
    ASSERT_TRUE(first.Found);
    ASSERT_TRUE(cache.HasPatch());
    ASSERT_TRUE(cache.HasLoop());
    EXPECT_EQ(cache.Loop.size(), 64u);
    cyl->SetFaceTags(7);
    const TVector3f elsewhere = Centroid(*cyl, cyl->GetFace(40));
    const TCircleAnswer second = Detect(*cyl, nullptr, cyl->GetFace(40), elsewhere, &cache);
    for (int32_t i = 0; i < cyl->GetFaceCount(); ++i)
        ASSERT_EQ(cyl->GetFace(i)->Tag, 7);
    ExpectSameAnswer(second, Detect(*cyl, nullptr, cyl->GetFace(40), elsewhere, nullptr));
    EXPECT_NEAR(second.Radius, 10.0f, 1e-3);
}

TEST(MeshPicking, RimCacheSeesAChangedMeshOrPlacement)
{
    auto cyl = Cylinder(64, 10.0f, 10.0f, 5.0f);
    TMeshFace* seed = cyl->GetFace(0);
    const TVector3f point = Mid(cyl->GetNode(1), cyl->GetNode(2));
    TCircleRimCache cache;
    ASSERT_NEAR(Detect(*cyl, nullptr, seed, point, &cache).Radius, 10.0f, 1e-3);

    // Another mesh through the same cache.
    auto other = Cylinder(64, 7.0f, 7.0f, 5.0f);
    const TCircleAnswer onOther = Detect(*other, nullptr, other->GetFace(3), Centroid(*other, other->GetFace(3)), &cache);
    EXPECT_NEAR(onOther.Radius, 7.0f, 1e-3);
    ExpectSameAnswer(onOther, Detect(*other, nullptr, other->GetFace(3), Centroid(*other, other->GetFace(3)), nullptr));

    // Another placement of the first.
    ASSERT_NEAR(Detect(*cyl, nullptr, seed, point, &cache).Radius, 10.0f, 1e-3);
    const TMMatrix doubled = *TMMatrix::CreateScaling(2, 2, 2);
    EXPECT_NEAR(Detect(*cyl, &doubled, seed, point, &cache).Radius, 20.0f, 2e-3);
    ASSERT_NEAR(Detect(*cyl, nullptr, seed, point, &cache).Radius, 10.0f, 1e-3);

    // The top rim widened in place: counts and placement are unchanged.
    for (int32_t i = 1; i <= 64; ++i) {
        cyl->GetNode(i)->X *= 1.5f;
        cyl->GetNode(i)->Y *= 1.5f;
    }
    const TCircleAnswer widened = Detect(*cyl, nullptr, cyl->GetFace(20), Centroid(*cyl, cyl->GetFace(20)), &cache);
    EXPECT_NEAR(widened.Radius, 15.0f, 2e-3);
    ExpectSameAnswer(widened, Detect(*cyl, nullptr, cyl->GetFace(20), Centroid(*cyl, cyl->GetFace(20)), nullptr));

    // A cap face deleted in place: its rim edge is gone from the cap, the
    // rim is open there and no longer a closed circle to the walk.
    MarkFaceDeleted(*cyl, cyl->GetFace(10));
    const TVector3f p30 = Centroid(*cyl, cyl->GetFace(30));
    const TCircleAnswer opened = Detect(*cyl, nullptr, cyl->GetFace(30), p30, &cache);
    ExpectSameAnswer(opened, Detect(*cyl, nullptr, cyl->GetFace(30), p30, nullptr));
    ExpectCacheMatchesWalk(*cyl, nullptr, cache);
}

// Beside a convex corner of a hole, the foot of the pick falls outside both
// hole edges there; the hole's rim is still the nearest, and its circle is
// the answer, with and without the cache. Picking an edge keeps asking for
// the foot inside the edge.
TEST(MeshPicking, CircleBesideAHoleCornerIsTheHole)
{
    auto washer = Washer(16, 10.0f, 4.0f, 2.0f);
    ASSERT_TRUE(washer->IsSolid());
    TMeshFace* seed = washer->GetFace(0); // on the top
    const TVector3f pick{4.5f, 0.0f, 2.0f}; // 0.5 out from the hole's node at angle 0
    TCircleRimCache cache;
    for (TCircleRimCache* c : {static_cast<TCircleRimCache*>(nullptr), &cache, &cache}) {
        const TCircleAnswer a = Detect(*washer, nullptr, seed, pick, c);
        ASSERT_TRUE(a.Found);
        EXPECT_NEAR(a.Radius, 4.0f, 1e-4);
        ExpectNear(a.Centre, {0, 0, 2}, 1e-4f);
    }
    // Elsewhere on the top, nearer the outer rim, the outer circle.
    const TCircleAnswer outer = Detect(*washer, nullptr, seed, {9.0f, 0.5f, 2.0f}, &cache);
    ASSERT_TRUE(outer.Found);
    EXPECT_NEAR(outer.Radius, 10.0f, 1e-4);

    TVector3f foot;
    float distance;
    TMeshFace* face;
    const TMeshEdge* e = washer->FindFeatureEdge(seed, pick, foot, distance, face, QGMMeshConstants::CircleFeatureAngle);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(std::hypot(e->Node1->X, e->Node1->Y), 10.0f, 1e-4);
    EXPECT_NEAR(std::hypot(e->Node2->X, e->Node2->Y), 10.0f, 1e-4);
}
