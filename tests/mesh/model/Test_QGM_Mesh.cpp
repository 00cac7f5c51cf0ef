// The element routines and the generic algorithms of the abstract mesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

// Checks the element routines of the abstract mesh and then its mesh-wide algorithms. The element
// tests build nodes, edges and faces on the stack and link them by hand, so no mesh object is
// involved and the expected numbers can be worked out on paper. The mesh tests start from cubes
// and grids made by the shared helpers, damage or move them, and look at volume, closedness,
// orientation, tags and copying. The STL tests pass this writer to SaveToSTL; it records the size
// of each call beside the facets, so chunking and content can be checked separately.
struct TCollectingWriter : ISTLFacetWriter {
    void AddFacets(const TSTLFacetRecord* Records, int32_t Count) override
    {
        Calls.push_back(Count);
        // The records are copied, because the tests compare them after SaveToSTL has returned.
        Facets.insert(Facets.end(), Records, Records + Count);
    }
    std::vector<int32_t> Calls;
    std::vector<TSTLFacetRecord> Facets;
};

// The volume is signed: a cube whose faces are turned inside out gives a negative value, which
// several tests below rely on.
float Volume(TQGM_VirtualMesh& M)
{
    float v, a;
    M.GetVolumeAndArea(v, a, nullptr);
    return v;
}

// Finds the face whose vertices are the given mesh nodes in loop order
// (any rotation).
TMeshFace* FaceWithNodes(TQGM_BasicMesh& M, int A, int B, int C)
{
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshFace* f = M.GetFace(i);
        TMeshNode *v1, *v2, *v3;
        GetFaceNodes(f, v1, v2, v3);
        // Nodes are matched by Tag, so the lookup works while each node's tag equals its index. Do
        // not use it after SetNodeTags.
        const int t[3] = {v1->Tag, v2->Tag, v3->Tag};
        // Rotations match but the reverse order does not. For t = {2, 3, 0}, a search for 0, 2, 3
        // succeeds at r = 2, while 0, 3, 2 finds nothing, so the result also fixes which way the
        // face looks.
        for (int r = 0; r < 3; ++r)
            if (t[r] == A && t[(r + 1) % 3] == B && t[(r + 2) % 3] == C)
                return f;
    }
    // A null result means that no face has this loop; callers assert on it before using the
    // pointer.
    return nullptr;
}

} // namespace

TEST(MeshSentinels, AreLinkedAndRecognisedAsDeleted)
{
    EXPECT_EQ(DeletedNodeMarker, &DeletedNode);
    EXPECT_EQ(DeletedNode.Tag, -1);
    EXPECT_EQ(DeletedNode.X, 0.0f);
    // The sentinels refer to each other, so following Edge1 or Edge3 of the deleted face and then
    // a node of that edge ends on the deleted node instead of a null pointer.
    EXPECT_EQ(DeletedEdge.Node1, DeletedNodeMarker);
    EXPECT_EQ(DeletedEdge.Node2, DeletedNodeMarker);
    EXPECT_EQ(DeletedEdge.Index, -1);
    EXPECT_EQ(DeletedFace.Edge1, DeletedEdgeMarker);
    EXPECT_EQ(DeletedFace.Edge3, DeletedEdgeMarker);
    EXPECT_FALSE(IsEdgeLive(DeletedEdgeMarker));
    EXPECT_FALSE(IsFaceLive(DeletedFaceMarker));
    // Null counts as not live, so one call covers both an empty slot and a deleted element.
    EXPECT_FALSE(IsEdgeLive(nullptr));
    EXPECT_FALSE(IsFaceLive(nullptr));
}

TEST(MeshElements, FaceNodesFollowTheFirstTwoEdgesInAllFourLinkings)
{
    TMeshNode a{0, 0, 0, 0}, b{1, 0, 0, 1}, c{0, 1, 0, 2};
    // Every direction of Edge1 and Edge2 gives the same loop a, b, c.
    struct Case {
        // The node shared by the first two edges is the second corner; the other end of Edge1
        // comes first and the other end of Edge2 last. In the fourth case, b-a and c-b share b,
        // which leaves a in front and c at the end.
        TMeshNode *e1n1, *e1n2, *e2n1, *e2n2;
    } cases[] = {{&a, &b, &b, &c}, {&a, &b, &c, &b}, {&b, &a, &b, &c}, {&b, &a, &c, &b}};
    for (const Case& k : cases) {
        TMeshEdge e1{k.e1n1, k.e1n2, 0, nullptr, nullptr, 0};
        TMeshEdge e2{k.e2n1, k.e2n2, 1, nullptr, nullptr, 0};
        // The third edge runs from c to a, the way the loop closes, so it follows the face
        // orientation in all four cases.
        TMeshEdge e3{&c, &a, 2, nullptr, nullptr, 0};
        TMeshFace f{&e1, &e2, &e3, 0, 0};
        TMeshNode *v1, *v2, *v3;
        GetFaceNodes(&f, v1, v2, v3);
        EXPECT_EQ(v1, &a);
        EXPECT_EQ(v2, &b);
        EXPECT_EQ(v3, &c);
        EXPECT_TRUE(IsFaceWellFormed(&f));
        TVector3f n;
        GetFaceNormal(&f, n);
        // The legs have length 1 and meet at a right angle, so their cross product is already (0,
        // 0, 1).
        EXPECT_FLOAT_EQ(n.z, 1.0f);
        EXPECT_EQ(GetNodeIndexInFace(&c, &f), 2);
        EXPECT_TRUE(EdgeFollowsFaceOrientation(&e3, &f));
    }
}

TEST(MeshElements, WellFormedRejectsOpenRepeatedEdgesAndRepeatedNodes)
{
    TMeshNode a{0, 0, 0, 0}, b{1, 0, 0, 1}, c{0, 1, 0, 2}, d{5, 5, 5, 3};
    TMeshEdge ab{&a, &b, 0, nullptr, nullptr, 0};
    TMeshEdge bc{&b, &c, 1, nullptr, nullptr, 0};
    TMeshEdge ca{&c, &a, 2, nullptr, nullptr, 0};
    TMeshEdge cd{&c, &d, 3, nullptr, nullptr, 0};
    TMeshEdge aa{&a, &a, 4, nullptr, nullptr, 0};
    // The third edge leads from c to d and does not return to a, so the loop stays open.
    TMeshFace open{&ab, &bc, &cd, 0, 0};
    TMeshFace repeated{&ab, &bc, &bc, 0, 1};
    TMeshFace good{&ab, &bc, &ca, 0, 2};
    // An edge from a to a gives the face the same corner twice, and ab is used twice as well.
    TMeshFace pinched{&aa, &ab, &ab, 0, 3};
    EXPECT_FALSE(IsFaceWellFormed(&open));
    EXPECT_FALSE(IsFaceWellFormed(&repeated));
    EXPECT_FALSE(IsFaceWellFormed(&pinched));
    EXPECT_TRUE(IsFaceWellFormed(&good));
}

TEST(MeshElements, MeasuresOfARightTriangle)
{
    // A 3-4-5 triangle with the right angle at a, so the measures below come out as simple
    // numbers.
    TMeshNode a{0, 0, 0, 0}, b{3, 0, 0, 1}, c{0, 4, 0, 2};
    TMeshEdge ab{&a, &b, 0, nullptr, nullptr, 0};
    TMeshEdge bc{&b, &c, 1, nullptr, nullptr, 0};
    TMeshEdge ca{&c, &a, 2, nullptr, nullptr, 0};
    TMeshFace f{&ab, &bc, &ca, 0, 0};
    EXPECT_FLOAT_EQ(GetFaceArea(&f), 6.0f);
    EXPECT_FLOAT_EQ(GetEdgeLength(&bc), 5.0f);
    EXPECT_FLOAT_EQ(GetShortestFaceEdge(&f), 3.0f);
    int32_t longest = -1;
    EXPECT_FLOAT_EQ(GetLongestFaceEdge(&f, longest), 5.0f);
    // The longest edge is reported by its zero-based position in the face: bc is Edge2, hence 1.
    EXPECT_EQ(longest, 1);
    // Altitudes 2A/a: 12/3, 12/5, 12/4.
    EXPECT_FLOAT_EQ(GetSmallestAltitude(&f, 0.1f), 2.4f);
    // With a limit of 3, which is above the smallest altitude of 2.4, the result is 0 instead of
    // the altitude.
    EXPECT_EQ(GetSmallestAltitude(&f, 3.0f), 0.0f);
    // Quality is 4 * sqrt(3) * area divided by the sum of the squared edge lengths: 41.57 / (9 +
    // 16 + 25), about 0.83.
    EXPECT_NEAR(GetFaceQuality(&f), 4.0 * 1.7320508 * 6.0 / 50.0, 1e-6);
    TVector3f centre;
    GetFaceCentroid(&f, centre);
    EXPECT_NEAR(centre.x, 1.0f, 1e-6);
    EXPECT_NEAR(centre.y, 4.0f / 3.0f, 1e-6);
    TOutbox box;
    GetFaceBoundingBox(&f, nullptr, box);
    EXPECT_EQ(box.Min.y, 0.0f);
    EXPECT_EQ(box.Max.x, 3.0f);
    EXPECT_EQ(box.Max.y, 4.0f);
    TMeshFaceTriangle t;
    GetFaceTriangle(&f, t);
    EXPECT_EQ(t.V2.x, 3.0f);
    EXPECT_EQ(t.Edge3Index, 2);
    // Scaling by 2 quadruples the area.
    auto s = TMMatrix::CreateScaling(2, 2, 2);
    EXPECT_FLOAT_EQ(GetTransformedFaceArea(&f, s.get()), 24.0f);
}

TEST(MeshElements, EquilateralTriangleHasQualityOne)
{
    // With side 1 the area is sqrt(3) / 4, so the quality is 4 * sqrt(3) * sqrt(3) / 4 / 3 = 1,
    // the value the factor is scaled to.
    TMeshNode a{0, 0, 0, 0}, b{1, 0, 0, 1}, c{0.5f, std::sqrt(3.0f) / 2, 0, 2};
    TMeshEdge ab{&a, &b, 0, nullptr, nullptr, 0};
    TMeshEdge bc{&b, &c, 1, nullptr, nullptr, 0};
    TMeshEdge ca{&c, &a, 2, nullptr, nullptr, 0};
    TMeshFace f{&ab, &bc, &ca, 0, 0};
    EXPECT_NEAR(GetFaceQuality(&f), 1.0f, 1e-6);
}

TEST(MeshElements, TinyFaceNormalStaysUnnormalisedAndTransformedNormalIsBoosted)
{
    TMeshNode a{0, 0, 0, 0}, b{0.001f, 0, 0, 1}, c{0, 0.001f, 0, 2};
    TMeshEdge ab{&a, &b, 0, nullptr, nullptr, 0};
    TMeshEdge bc{&b, &c, 1, nullptr, nullptr, 0};
    TMeshEdge ca{&c, &a, 2, nullptr, nullptr, 0};
    TMeshFace f{&ab, &bc, &ca, 0, 0};
    TVector3f n;
    GetFaceNormal(&f, n);
    // The raw cross product of two legs of 0.001 is 1e-6. Callers cannot count on a unit vector
    // from GetFaceNormal for very small faces.
    EXPECT_NEAR(n.z, 1e-6f, 1e-9f);
    // Edges of 0.001 are not below SmallVectorLength: still raw.
    GetTransformedFaceNormal(&f, nullptr, n);
    EXPECT_NEAR(n.z, 1e-6f, 1e-9f);
    // Shorter edges are boosted by 10000 and the normal becomes unit length.
    b.X = 0.0005f;
    // The edges point to the nodes, so moving b and c changes the face without relinking anything.
    c.Y = 0.0005f;
    GetTransformedFaceNormal(&f, nullptr, n);
    // The boosted legs measure 0.0005 * 10000 = 5, their cross product is 25, and this is long
    // enough to be normalised.
    EXPECT_NEAR(n.z, 1.0f, 1e-6f);
    TSTLFacetRecord facet;
    GetSTLFacet(&f, facet, nullptr);
    const TVector3f fn = facet.Normal;
    const TVector3f v2 = facet.Vertex2;
    EXPECT_NEAR(fn.z, 1.0f, 1e-6f);
    // The boost serves the normal alone; the facet's corners keep their real coordinates.
    EXPECT_EQ(v2.x, 0.0005f);
    EXPECT_EQ(facet.Attribute, 0);
}

TEST(MeshElements, NeighboursSharedNodesAndSharpEdgesOnACube)
{
    auto cube = UnitCube();
    // The two bottom triangles pass their common diagonal in opposite directions, 3 to 0 here and
    // 0 to 3 in the next one, as neighbours with matching orientation do.
    TMeshFace* bottom1 = FaceWithNodes(*cube, 0, 2, 3);
    TMeshFace* bottom2 = FaceWithNodes(*cube, 0, 3, 1);
    TMeshFace* front = FaceWithNodes(*cube, 0, 1, 5);
    ASSERT_NE(bottom1, nullptr);
    ASSERT_NE(bottom2, nullptr);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(CountSharedNodes(bottom1, bottom2), 2);
    EXPECT_EQ(CountSharedNodes(bottom1, front), 1);
    TMeshEdge* diagonal = FindFaceEdge(bottom1, cube->GetNode(3), cube->GetNode(0));
    ASSERT_NE(diagonal, nullptr);
    // Node 7 is not a corner of this face, so the search returns null.
    EXPECT_EQ(FindFaceEdge(bottom1, cube->GetNode(0), cube->GetNode(7)), nullptr);
    const int32_t pos = GetEdgePositionInFace(bottom1, diagonal);
    EXPECT_EQ(GetNeighbourFace(bottom1, pos), bottom2);
    EXPECT_EQ(GetEdgeFaceCount(diagonal), 2);
    EXPECT_FALSE(IsOpenEdge(diagonal));
    EXPECT_EQ(CountBorderEdges(bottom1), 0);
    // The diagonal is flat, the cube edge between bottom and front is a
    // right angle.
    EXPECT_NEAR(GetFaceNormalAngle(bottom1, bottom2), 0.0f, 1e-6f);
    EXPECT_FALSE(IsSharpEdge(diagonal, 0.1f));
    TMeshEdge* rim = FindFaceEdge(front, cube->GetNode(0), cube->GetNode(1));
    ASSERT_NE(rim, nullptr);
    // The angle between the two normals is pi / 2, about 1.571, so the edge is sharp for a limit
    // of 1.5 but not for 1.6.
    EXPECT_TRUE(IsSharpEdge(rim, 1.5f));
    EXPECT_FALSE(IsSharpEdge(rim, 1.6f));
    int32_t i1, i2;
    // The positions belong to the two faces separately: i1 is valid in Face1 and i2 in Face2, and
    // they need not be equal.
    EXPECT_TRUE(GetEdgePositionsInFaces(rim, i1, i2));
    EXPECT_EQ(GetFaceEdge(rim->Face1, i1), rim);
    EXPECT_EQ(GetFaceEdge(rim->Face2, i2), rim);
    // Two edges of one face share exactly one node.
    EXPECT_EQ(GetSharedNode(bottom1->Edge1, bottom1->Edge2), cube->GetNode(2));
    EXPECT_TRUE(EdgesJoinSameNodes(diagonal, FindFaceEdge(bottom2, cube->GetNode(0), cube->GetNode(3))));
}

TEST(MeshElements, FaceVolumeAndListVolume)
{
    auto cube = UnitCube();
    std::vector<TMeshFace*> faces;
    for (int32_t i = 0; i < cube->GetFaceCount(); ++i)
        faces.push_back(cube->GetFace(i));
    EXPECT_NEAR(GetFaceListVolume(faces, false), 1.0f, 1e-6f);
    // Weighted by tag: every tag 2 doubles the volume.
    cube->SetFaceTags(2);
    EXPECT_NEAR(GetFaceListVolume(faces, true), 2.0f, 1e-6f);
    // A deleted face at the head and a null at the end must both be passed over, so the sum stays
    // at 1.
    faces.insert(faces.begin(), DeletedFaceMarker);
    faces.push_back(nullptr);
    EXPECT_NEAR(GetFaceListVolume(faces, false), 1.0f, 1e-6f);
    // The tetrahedron from the origin to the face (1,0,0), (0,1,0), (0,0,1).
    TMeshNode a{1, 0, 0, 0}, b{0, 1, 0, 1}, c{0, 0, 1, 2};
    TMeshEdge ab{&a, &b, 0, nullptr, nullptr, 0};
    TMeshEdge bc{&b, &c, 1, nullptr, nullptr, 0};
    TMeshEdge ca{&c, &a, 2, nullptr, nullptr, 0};
    TMeshFace f{&ab, &bc, &ca, 0, 0};
    float v, area;
    GetFaceVolumeAndArea(&f, v, area, nullptr, {0, 0, 0});
    // For corners on the three axes at distance 1 the volume is a * (b x c) / 6 = 1/6. The face is
    // equilateral with side sqrt(2), which gives the area sqrt(3) / 2.
    EXPECT_NEAR(v, 1.0f / 6.0f, 1e-7f);
    EXPECT_NEAR(area, std::sqrt(3.0f) / 2.0f, 1e-6f);
}

TEST(MeshRecords, FaceVolumeIsTheVolumeOfFaceVolumeAndArea)
{
    // Corners whose differences from the reference round in float, under
    // no matrix and under a rotation with a move.
    TMeshNode a{1.1f, -2.3f, 0.7f, 0}, b{7.9f, 3.3f, -1.9f, 1}, c{-4.1f, 5.5f, 9.3f, 2};
    TMeshEdge ab{&a, &b, 0, nullptr, nullptr, 0};
    TMeshEdge bc{&b, &c, 1, nullptr, nullptr, 0};
    TMeshEdge ca{&c, &a, 2, nullptr, nullptr, 0};
    TMeshFace f{&ab, &bc, &ca, 0, 0};
    std::unique_ptr<TMMatrix> turn = TMMatrix::CreateRotationXYZ(0.3f, 0.5f, 0.8f, 0.7f);
    turn->Multiply(*TMMatrix::CreateTranslationXYZ(3.7f, -1.3f, 12.1f));
    for (const TMMatrix* m : {static_cast<const TMMatrix*>(nullptr), static_cast<const TMMatrix*>(turn.get())})
        for (const TVector3f r : {TVector3f{0, 0, 0}, TVector3f{0.3f, 17.7f, -5.1f}}) {
            float v = 0, area = 0;
            GetFaceVolumeAndArea(&f, v, area, m, r);
            const float w = GetFaceVolume(&f, m, r);
            // Without this check the comparison below could succeed on two zeros and prove
            // nothing.
            EXPECT_NE(v, 0.0f);
            // Comparing bytes is stricter than ==, which accepts 0.0 and -0.0 as equal.
            EXPECT_EQ(std::memcmp(&v, &w, sizeof v), 0);
        }
}

TEST(VirtualMesh, UnitCubeIsClosedSolidWithVolumeOneAndAreaSix)
{
    auto cube = UnitCube();
    float volume, area;
    cube->GetVolumeAndArea(volume, area, nullptr);
    EXPECT_NEAR(volume, 1.0f, 1e-6f);
    EXPECT_NEAR(area, 6.0f, 1e-6f);
    EXPECT_TRUE(cube->IsClosed());
    EXPECT_FALSE(cube->HasOrientationConflict());
    EXPECT_TRUE(cube->IsSolid());
    EXPECT_TRUE(cube->IsTopologySane());
    EXPECT_FALSE(cube->HasNullFaces());
    EXPECT_EQ(cube->CountIsolatedEdges(), 0);
    EXPECT_FALSE(cube->OpenEdgeCountExceeds(0));
    EXPECT_NEAR(cube->GetLongestEdgeLength(), std::sqrt(2.0f), 1e-6f);
    EXPECT_FLOAT_EQ(cube->GetShortestEdgeLength(), 1.0f);
    // The triangles have legs of 1 and an altitude of about 0.707 over the diagonal. The limit 0.5
    // lies below these sizes and 1.5 above them, so the limit alone decides.
    EXPECT_FALSE(cube->HasDegenerateFace(0.5f));
    EXPECT_TRUE(cube->HasDegenerateFace(1.5f));
    // Scaled by 2 and moved: volume 8, area 24.
    auto m = TMMatrix::CreateScaling(2, 2, 2);
    // Field (0, 3) holds the shift in x. Moving a closed mesh leaves its volume unchanged, so the
    // scaling alone accounts for the factors 8 and 4.
    m->SetField(0, 3, 10.0f);
    cube->GetVolumeAndArea(volume, area, m.get());
    EXPECT_NEAR(volume, 8.0f, 1e-5f);
    EXPECT_NEAR(area, 24.0f, 1e-5f);
}

TEST(VirtualMesh, VolumeAloneIsTheVolumeOfVolumeAndArea)
{
    // Bit for bit, so that a sign read from either agrees: a skewed cube
    // (non-trivial rounding), the same inverted, an open grid and an empty
    // mesh, each without and with a matrix that rotates, scales and moves.
    std::vector<TVector3f> skewed = CubeCorners({1.3f, -2.7f, 0.45f}, 3.1f);
    // The shift grows with the corner index, from 0 at corner 0 to 1.211 at corner 7, which gives
    // coordinates that do not fit a float exactly.
    for (size_t i = 0; i < skewed.size(); ++i)
        skewed[i].x += 0.173f * static_cast<float>(i);
    std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
    meshes.push_back(MeshOf(skewed, CubeTriangles()));
    meshes.push_back(MeshOf(skewed, CubeTriangles()));
    meshes.back()->InvertOrientation();
    meshes.push_back(Grid(5));
    meshes.push_back(std::make_unique<TQGM_BasicMesh>());
    auto moved = TMMatrix::CreateRotationXYZ(0.3f, 1.0f, -0.2f, 0.7f);
    moved->SetField(0, 3, 10.0f);
    auto scaled = TMMatrix::CreateScaling(2.5f, 0.5f, 1.5f);
    const std::vector<const TMMatrix*> matrices = {nullptr, moved.get(), scaled.get()};
    for (size_t i = 0; i < meshes.size(); ++i)
        for (const TMMatrix* m : matrices) {
            float volume = 0.0f, area = 0.0f;
            meshes[i]->GetVolumeAndArea(volume, area, m);
            const float alone = meshes[i]->GetVolume(m);
            EXPECT_EQ(std::memcmp(&alone, &volume, sizeof(float)), 0) << "mesh " << i << ": " << alone << " vs " << volume;
        }
    // The inverted cube must keep its minus sign in the short form too, since callers may read the
    // orientation from it.
    EXPECT_LT(meshes[1]->GetVolume(nullptr), 0.0f);
    EXPECT_GT(meshes[0]->GetVolume(moved.get()), 0.0f);
}

TEST(VirtualMesh, FlippedFaceConflictsAndInvertedCubeIsNotSolid)
{
    auto cube = UnitCube();
    cube->FlipFace(cube->GetFace(3));
    EXPECT_TRUE(cube->HasOrientationConflict());
    // A flipped face keeps its edges, so the mesh is still closed; the conflict with its
    // neighbours is what stops it from being solid.
    EXPECT_TRUE(cube->IsClosed());
    EXPECT_FALSE(cube->IsSolid());
    // Flipping the same face again restores the cube before the whole mesh is inverted.
    cube->FlipFace(cube->GetFace(3));
    cube->InvertOrientation();
    EXPECT_TRUE(cube->IsClosed());
    // With all faces turned, neighbours still agree with each other. The negative volume is then
    // the remaining sign that the mesh is inside out.
    EXPECT_FALSE(cube->HasOrientationConflict());
    EXPECT_NEAR(Volume(*cube), -1.0f, 1e-6f);
    EXPECT_FALSE(cube->IsSolid());
}

TEST(VirtualMesh, OpenBoxIsNotClosedAndNotSolid)
{
    std::vector<Tri> t = CubeTriangles();
    // Removes the third and fourth triangles, which form one side of the cube and leave a square
    // opening with four open edges.
    t.erase(t.begin() + 2, t.begin() + 4);
    auto box = MeshOf(CubeCorners(), t);
    EXPECT_FALSE(box->IsClosed());
    EXPECT_FALSE(box->IsSolid());
    // The limit is strict: four open edges exceed 3 but not 4.
    EXPECT_TRUE(box->OpenEdgeCountExceeds(3));
    EXPECT_FALSE(box->OpenEdgeCountExceeds(4));
}

TEST(VirtualMesh, BoundingBoxOfNoFacesOfDeletedFacesAndOfATransformedCube)
{
    TQGM_BasicMesh empty;
    empty.AddNodeXYZ(5, 5, 5);
    TOutbox box;
    empty.GetBoundingBox(nullptr, box);
    // Without faces the box is zero, even though the mesh has a node at (5, 5, 5).
    EXPECT_EQ(box.Min.x, 0.0f);
    EXPECT_EQ(box.Max.z, 0.0f);

    auto cube = MeshOf(CubeCorners({1, 2, 3}, 2.0f), CubeTriangles());
    cube->AddNodeXYZ(100, 100, 100); // used by no face
    cube->GetBoundingBox(nullptr, box);
    EXPECT_EQ(box.Min.x, 1.0f);
    EXPECT_EQ(box.Min.y, 2.0f);
    // The top is at 3 + 2 = 5; the unused node at 100 has no influence, since the box is built
    // from faces.
    EXPECT_EQ(box.Max.z, 5.0f);
    EXPECT_EQ(box.Max.w, 0.0f);
    auto t = TMMatrix::CreateTranslationXYZ(10, 0, 0);
    cube->GetBoundingBox(t.get(), box);
    EXPECT_EQ(box.Min.x, 11.0f);
    EXPECT_EQ(box.Max.x, 13.0f);

    for (int32_t i = 0; i < cube->GetFaceCount(); ++i)
        MarkFaceDeleted(*cube, cube->GetFace(i));
    cube->GetBoundingBox(nullptr, box);
    // When faces exist but none is live, the box keeps its inverted start values, with Min above
    // Max. This differs from the zero box of a mesh without faces, so callers must be ready for
    // both.
    EXPECT_EQ(box.Min.x, 1e20f);
    EXPECT_EQ(box.Max.x, -1e20f);
    EXPECT_TRUE(cube->HasNullFaces());
    // Deleted faces are reported by HasNullFaces but do not count against the topology.
    EXPECT_TRUE(cube->IsTopologySane());
}

TEST(VirtualMesh, TopologySanityFindsALiveFaceThatIsNotWellFormed)
{
    TQGM_BasicMesh empty;
    EXPECT_TRUE(empty.IsTopologySane());
    auto cube = UnitCube();
    TMeshEdge* stray = cube->AddEdge(cube->GetNode(0), cube->GetNode(7));
    TMeshFace* f = cube->GetFace(5);
    // Unlink first, then replace the pointer, then link the new edge. This order keeps the edges'
    // face links in step with the face's edge pointers, so the broken loop is the fault being
    // tested.
    cube->UnlinkFaceFromEdge(f, f->Edge3);
    f->Edge3 = stray;
    cube->LinkFaceToEdge(f, stray);
    EXPECT_FALSE(cube->IsTopologySane());
    // The stray edge now has a face and the replaced edge still has its other one, so neither is
    // isolated.
    EXPECT_EQ(cube->CountIsolatedEdges(), 0);
    cube->AddEdge(cube->GetNode(1), cube->GetNode(6));
    EXPECT_EQ(cube->CountIsolatedEdges(), 1);
}

TEST(VirtualMesh, TagsAreSetOnLiveElementsOnly)
{
    auto cube = UnitCube();
    MarkFaceDeleted(*cube, cube->GetFace(0));
    // An edge between two deleted nodes counts as dead, and the tag set by hand below must survive
    // SetEdgeTags.
    TMeshEdge* dead = cube->AddEdge(DeletedNodeMarker, DeletedNodeMarker);
    dead->Tag = 7;
    cube->GetFace(0)->Tag = 7;
    cube->SetFaceTags(3);
    cube->SetEdgeTags(4);
    cube->SetNodeTags(5);
    EXPECT_EQ(cube->GetFace(0)->Tag, 7);
    EXPECT_EQ(cube->GetFace(1)->Tag, 3);
    EXPECT_EQ(dead->Tag, 7);
    EXPECT_EQ(cube->GetEdge(0)->Tag, 4);
    EXPECT_EQ(cube->GetNode(7)->Tag, 5);
}

TEST(VirtualMesh, TransformMovesEveryNode)
{
    auto cube = UnitCube();
    TMeshNode* lonely = cube->AddNodeXYZ(1, 1, 1);
    auto t = TMMatrix::CreateTranslationXYZ(0, 0, 5);
    cube->Transform(*t);
    // A node without edges or faces is moved as well: 1 + 5 = 6.
    EXPECT_EQ(lonely->Z, 6.0f);
    EXPECT_EQ(cube->GetNode(0)->Z, 5.0f);
}

TEST(VirtualMesh, MirrorXKeepsTheBoxAndAPositiveVolume)
{
    auto cube = MeshOf(CubeCorners({2, 0, 0}, 3.0f), CubeTriangles());
    TMeshNode* n = cube->GetNode(0);
    ASSERT_EQ(n->X, 2.0f);
    cube->MirrorX();
    // The mirror plane goes through the middle of the box, so x becomes 2 + 5 - x: node 0 goes
    // from 2 to 5 and node 1 from 5 to 2.
    EXPECT_EQ(n->X, 5.0f);
    EXPECT_EQ(cube->GetNode(1)->X, 2.0f);
    // Mirroring alone would turn the volume negative, so the positive 27 shows that the face
    // orientation is reversed along with it.
    EXPECT_NEAR(Volume(*cube), 27.0f, 1e-4f);
    EXPECT_TRUE(cube->IsSolid());
}

TEST(VirtualMesh, AddMeshCopiesLivePartsAndFlipReversesTheVolume)
{
    auto source = UnitCube();
    TMeshEdge* loose = source->AddEdge(source->GetNode(0), source->GetNode(7));
    source->AddNodeXYZ(9, 9, 9); // used by no edge: not copied
    TQGM_BasicMesh target;
    auto move = TMMatrix::CreateTranslationXYZ(5, 0, 0);
    target.AddMesh(*source, move.get(), true);
    EXPECT_EQ(target.GetNodeCount(), 8);
    // The 18 edges of the cube plus the loose one.
    EXPECT_EQ(target.GetEdgeCount(), 19);
    EXPECT_EQ(target.GetFaceCount(), 12);
    EXPECT_NEAR(Volume(target), -1.0f, 1e-6f);
    // Closed but for the loose edge, which came along.
    EXPECT_FALSE(target.IsClosed());
    EXPECT_EQ(target.CountIsolatedEdges(), 1);
    EXPECT_FALSE(target.HasOrientationConflict());
    EXPECT_EQ(target.GetNode(0)->X, 5.0f);
    EXPECT_NE(target.GetInformationHandler(), nullptr);
    // Source edge tags now name the copies.
    for (int32_t i = 0; i < source->GetEdgeCount(); ++i) {
        // The copying overwrites the source's edge tags, so values a caller stored there do not
        // outlive the call.
        const TMeshEdge* e = source->GetEdge(i);
        const TMeshEdge* c = target.GetEdge(e->Tag);
        EXPECT_EQ(c->Node1->X, e->Node1->X + 5.0f);
        EXPECT_EQ(c->Node2->Y, e->Node2->Y);
    }
    // The loose edge was added last, as number 19, so its zero-based index in the target is 18.
    EXPECT_EQ(loose->Tag, 18);

    // Without flip the copy keeps the sign; appended after the first copy.
    target.AddMesh(*source, nullptr, false);
    EXPECT_EQ(target.GetFaceCount(), 24);
    // The flipped copy contributes -1 and this one +1, which cancel.
    EXPECT_NEAR(Volume(target), 0.0f, 1e-5f);
}

TEST(VirtualMesh, AddMeshRefusesNodeTagsThatAreNoIndices)
{
    auto source = UnitCube();
    // AddMesh finds the copied nodes through the source's node tags. With eight nodes, 99 is
    // outside the range and must raise an exception.
    source->SetNodeTags(99);
    TQGM_BasicMesh target;
    EXPECT_THROW(target.AddMesh(*source, nullptr, false), Exception);
}

TEST(VirtualMesh, SaveToSTLWritesLiveFacetsInChunksWithProgress)
{
    struct Case {
        int Grid;
        std::vector<int32_t> Progress;
        std::vector<int32_t> Calls;
    } cases[] = {
        {0, {100}, {}},
        {2, {100}, {8}},
        // 2 x 32² = 2048 faces: two full chunks and an empty last one.
        {32, {33, 66, 100}, {1024, 1024}},
    };
    for (const Case& c : cases) {
        auto mesh = c.Grid > 0 ? Grid(c.Grid) : std::make_unique<TQGM_BasicMesh>();
        TCollectingWriter writer;
        std::vector<int32_t> progress;
        mesh->SaveToSTL(writer, nullptr, [&](int32_t P, const std::string& Caption) {
            EXPECT_TRUE(Caption.empty());
            progress.push_back(P);
        });
        // Progress is reported per chunk, including the empty last one: 100 * 1 / 3 = 33, 66, then
        // 100. The empty chunk makes no call to the writer, and a mesh without faces still reports
        // 100.
        EXPECT_EQ(progress, c.Progress) << c.Grid;
        EXPECT_EQ(writer.Calls, c.Calls) << c.Grid;
    }
    // Deleted faces are left out; the empty callback is fine.
    auto cube = UnitCube();
    MarkFaceDeleted(*cube, cube->GetFace(4));
    TCollectingWriter writer;
    cube->SaveToSTL(writer, nullptr, TProgressCallback());
    EXPECT_EQ(writer.Facets.size(), 11u);
}

TEST(VirtualMesh, SaveToSTLOfALargeMeshWritesWhatOneThreadWould)
{
    // 80000 faces: large enough for the facets to be computed on threads.
    auto mesh = Grid(200);
    const int32_t n = mesh->GetFaceCount();
    // One gap falls in the first chunk, one in the middle (70000 / 1024 gives chunk 68) and one in
    // the last, so lost or shifted facets would show up at both ends.
    for (int32_t i : {5, 70000, n - 1})
        MarkFaceDeleted(*mesh, mesh->GetFace(i));
    auto turn = TMMatrix::CreateRotationXYZ(1, 2, 3, 0.7f);
    turn->Multiply(*TMMatrix::CreateTranslationXYZ(3, -4, 5));
    TCollectingWriter writer;
    std::vector<int32_t> progress;
    mesh->SaveToSTL(writer, turn.get(), [&](int32_t P, const std::string&) { progress.push_back(P); });

    std::vector<TSTLFacetRecord> expected;
    std::vector<int32_t> calls;
    // The expected result is built on one thread. Chunks are cut by face index before deleted
    // faces are dropped, so a gap shortens its own chunk to 1023 instead of pulling a facet over
    // from the next.
    for (int32_t first = 0; first < n; first += 1024) {
        int32_t k = 0;
        for (int32_t i = first; i < std::min(n, first + 1024); ++i)
            if (IsFaceLive(mesh->GetFace(i))) {
                expected.emplace_back();
                GetSTLFacet(mesh->GetFace(i), expected.back(), turn.get());
                ++k;
            }
        if (k > 0)
            calls.push_back(k);
    }
    EXPECT_EQ(writer.Calls, calls);
    ASSERT_EQ(writer.Facets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::memcmp(&writer.Facets[i], &expected[i], sizeof(TSTLFacetRecord)), 0) << i;
    // One report per chunk of 1024 faces, the last one partly filled.
    ASSERT_EQ(progress.size(), static_cast<size_t>(n / 1024 + 1));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
}

TEST(VirtualMesh, SaveToSTLWritesTheCurrentDisplayUnitThroughTheMatrix)
{
    auto cube = MeshOf(CubeCorners({0, 0, 0}, 25.4f), CubeTriangles());
    auto move = TMMatrix::CreateTranslationXYZ(25.4f, 0, 0);
    SetLengthUnit(2);
    TCollectingWriter writer;
    cube->SaveToSTL(writer, move.get(), TProgressCallback());
    // The unit is shared state outside this test, so it is set to 1 before the assertion below,
    // which leaves the test if it fails.
    SetLengthUnit(1);
    ASSERT_EQ(writer.Facets.size(), 12u);
    float maxX = -1, maxY = -1;
    for (const TSTLFacetRecord& f : writer.Facets) {
        for (const TVector3f v : {f.Vertex1, f.Vertex2, f.Vertex3}) {
            maxX = std::max(maxX, v.x);
            maxY = std::max(maxY, v.y);
        }
        const TVector3f n = f.Normal;
        // Scaling to inches shrinks the corners by 25.4, but the normals must still have unit
        // length.
        EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-6f);
    }
    // Moved by an inch, then shown in inches.
    EXPECT_NEAR(maxX, 2.0f, 1e-6f);
    // The move acts on x alone, so y ends at 25.4 / 25.4 = 1 while x reaches (25.4 + 25.4) / 25.4
    // = 2.
    EXPECT_NEAR(maxY, 1.0f, 1e-6f);
    // The first facet: the bottom, facing down.
    const TVector3f n0 = writer.Facets[0].Normal;
    EXPECT_NEAR(n0.z, -1.0f, 1e-6f);
}
