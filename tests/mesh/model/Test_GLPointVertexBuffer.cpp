/*
 * Checks a growing array of 3D points in which consecutive pairs form line segments, first its
 * storage and then the outlines it draws around a patch of mesh faces. Outline results pass
 * through SegmentsOf, so neither the order of segments nor their direction affects a comparison.
 * Those tests also read the Tag that AddPatchOutline leaves on the mesh: 1 on the faces it
 * reached, 0 on the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

using Seg = std::tuple<float, float, float, float, float, float>;

// The segments of a buffer, each with its two ends in a fixed order.
std::multiset<Seg> SegmentsOf(const TGLPointVertexBuffer& B)
{
    // A multiset keeps duplicates, so an edge listed twice fails the comparison.
    std::multiset<Seg> out;
    for (int32_t i = 0; i + 1 < B.PointCount(); i += 2) {
        TVector3f a, b;
        B.GetPoint(i, a);
        B.GetPoint(i + 1, b);
        auto ta = std::make_tuple(a.x, a.y, a.z);
        auto tb = std::make_tuple(b.x, b.y, b.z);
        // Tuples compare x first, then y, then z: a line from (1,0,1) to (0,0,1) is stored as
        // 0,0,1,1,0,1.
        if (tb < ta)
            std::swap(ta, tb);
        out.insert(std::tuple_cat(ta, tb));
    }
    return out;
}

// Returns the first face whose normal matches N within 1e-5 in each component, or nullptr, which
// the caller has to check.
TMeshFace* FaceWithNormal(TQGM_BasicMesh& Mesh, TVector3f N)
{
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
        TVector3f n;
        GetFaceNormal(Mesh.GetFace(i), n);
        if (std::fabs(n.x - N.x) < 1e-5f && std::fabs(n.y - N.y) < 1e-5f && std::fabs(n.z - N.z) < 1e-5f)
            return Mesh.GetFace(i);
    }
    return nullptr;
}

} // namespace

TEST(GLPointVertexBuffer, GrowsByOneBlockAndKeepsItsPoints)
{
    TGLPointVertexBuffer b(1024);
    for (int i = 0; i < 1024; ++i)
        b.AddVector({float(i), float(2 * i), float(-i)});
    // Exactly full must not grow yet; only point 1025 adds the second block.
    EXPECT_EQ(b.Capacity(), 1024);
    b.AddVector({7, 8, 9});
    EXPECT_EQ(b.Capacity(), 2048);
    ASSERT_EQ(b.PointCount(), 1025);
    for (int i = 0; i < 1024; ++i) {
        const TVector3f& p = b.GetPoints()[i];
        ASSERT_EQ(p.x, float(i));
        ASSERT_EQ(p.y, float(2 * i));
        ASSERT_EQ(p.z, float(-i));
    }
    EXPECT_EQ(b.GetPoints()[1024].z, 9.0f);
}

TEST(GLPointVertexBuffer, ClearKeepsTheArrayAndAddLineAppendsTwoPoints)
{
    TGLPointVertexBuffer b(4);
    // Nine points outgrow the initial 4, so the capacity compared below is that of a reallocated
    // array. The returned pointer is written at once because a later append may move the array.
    for (int i = 0; i < 9; ++i)
        b.AddPoint()->x = float(i);
    const int32_t capacity = b.Capacity();
    b.Clear();
    EXPECT_EQ(b.PointCount(), 0);
    EXPECT_EQ(b.Capacity(), capacity);
    TVector3f* last = b.AddLine({1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(b.PointCount(), 2);
    EXPECT_EQ(last, b.GetPoints() + 1);
    TVector3f a;
    b.GetPoint(0, a);
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(last->z, 6.0f);
}

TEST(GLPointVertexBuffer, AppendingOneOfItsOwnPointsWhileGrowingCopiesIt)
{
    TGLPointVertexBuffer b(1);
    *b.AddPoint() = {1.5f, 2.5f, 3.5f};
    b.AddVector(b.GetPoints()[0]); // the array moves under the argument
    b.AddLine(b.GetPoints()[0], b.GetPoints()[1]);
    ASSERT_EQ(b.PointCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.GetPoints()[i].x, 1.5f);
        EXPECT_EQ(b.GetPoints()[i].z, 3.5f);
    }
}

TEST(GLPointVertexBuffer, GetPointOutsideTheCountRaises)
{
    TGLPointVertexBuffer b(16);
    b.AddLine({0, 0, 0}, {1, 1, 1});
    TVector3f v;
    // Below zero, equal to the count, and equal to the capacity: index 2 lies inside the allocated
    // array but must still raise.
    for (int32_t i : {-1, 2, 16}) {
        try {
            b.GetPoint(i, v);
            FAIL() << i;
        } catch (const EListError& e) {
            EXPECT_STREQ(e.what(), "invalid array index");
        }
    }
    TGLPointVertexBuffer empty(0);
    EXPECT_EQ(empty.Capacity(), 0);
    empty.AddPoint();
    EXPECT_EQ(empty.Capacity(), 1024);
}

TEST(GLPointVertexBuffer, PatchOutlineOfACubeSide)
{
    auto cube = UnitCube();
    TMeshFace* seed = FaceWithNormal(*cube, {0, 0, 1});
    ASSERT_NE(seed, nullptr);
    TGLPointVertexBuffer b(1024);
    TMMatrix identity;
    // Cube sides meet at 90 degrees, so a limit of 30 keeps the walk on the two top triangles.
    // Their shared diagonal is not an outline edge, leaving 4 segments, or 8 points.
    b.AddPatchOutline(*cube, seed, identity, 30.0f);
    ASSERT_EQ(b.PointCount(), 8);
    // The four edges of the top square, each once.
    const std::multiset<Seg> expected{{0, 0, 1, 1, 0, 1}, {0, 0, 1, 0, 1, 1}, {0, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1}};
    EXPECT_EQ(SegmentsOf(b), expected);
    int tagged = 0;
    for (int32_t i = 0; i < cube->GetFaceCount(); ++i)
        tagged += cube->GetFace(i)->Tag;
    EXPECT_EQ(tagged, 2);

    // A limit above 90 lets the walk cover the whole cube, so no edge separates reached from
    // unreached faces. The count of 0 also shows that the earlier 8 points were discarded.
    b.AddPatchOutline(*cube, seed, identity, 100.0f);
    EXPECT_EQ(b.PointCount(), 0);
    for (int32_t i = 0; i < cube->GetFaceCount(); ++i)
        EXPECT_EQ(cube->GetFace(i)->Tag, 1);
}

TEST(GLPointVertexBuffer, PatchOutlineListsEveryEdgeOnceWhereFacesArePushedTwice)
{
    // A box whose top is a fan of four triangles round a centre node: the
    // walk pushes the last fan triangle from both of its neighbours.
    std::vector<TVector3f> p = CubeCorners();
    p.push_back({0.5f, 0.5f, 1.0f}); // 8: the centre of the top
    std::vector<Tri> t = CubeTriangles();
    t.erase(t.begin() + 2, t.begin() + 4); // the two top triangles
    for (const Tri& f : std::vector<Tri>{{4, 5, 8}, {5, 7, 8}, {7, 6, 8}, {6, 4, 8}})
        t.push_back(f);
    auto box = MeshOf(p, t);
    ASSERT_TRUE(box->IsClosed());
    // The fan was appended last, so the fourth face from the end is its first triangle, {4, 5, 8}.
    TMeshFace* seed = box->GetFace(box->GetFaceCount() - 4);
    TGLPointVertexBuffer b(1024);
    TMMatrix shift;
    // Row 0, column 3 holds the x translation, so x values 0 and 1 come out as 10 and 11.
    shift.SetField(0, 3, 10.0f);
    b.AddPatchOutline(*box, seed, shift, 30.0f);
    const std::multiset<Seg> expected{
        {10, 0, 1, 11, 0, 1}, {10, 0, 1, 10, 1, 1}, {10, 1, 1, 11, 1, 1}, {11, 0, 1, 11, 1, 1}};
    EXPECT_EQ(b.PointCount(), 8);
    EXPECT_EQ(SegmentsOf(b), expected);
}

TEST(GLPointVertexBuffer, PatchOutlineIgnoresBordersAndAMissingSeed)
{
    auto grid = Grid(3);
    TGLPointVertexBuffer b(1024);
    TMMatrix identity;
    // The walk reaches every face, and grid edges with no face beyond them add no segment.
    b.AddPatchOutline(*grid, grid->GetFace(0), identity, 10.0f);
    EXPECT_EQ(b.PointCount(), 0);
    for (int32_t i = 0; i < grid->GetFaceCount(); ++i)
        EXPECT_EQ(grid->GetFace(i)->Tag, 1);
    // This line gives the call without a seed something to clear; that call must also reset the
    // tags set above.
    b.AddLine({0, 0, 0}, {1, 0, 0});
    b.AddPatchOutline(*grid, nullptr, identity, 10.0f);
    EXPECT_EQ(b.PointCount(), 0);
    EXPECT_EQ(grid->GetFace(0)->Tag, 0);
}
