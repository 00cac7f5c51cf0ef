/*
 * Checks how faces of an integer mesh are grouped by the plane they lie in, and how patches are
 * kept for such a group. Small literal meshes go through a patching object: adding a face computes
 * its reduced plane key and yields the region for that plane, and the region then serves bounds,
 * tagging, XML output and outline edges. Patches are added to an existing region and fetched by
 * id. Each test builds its own mesh and patching, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/boolean/Unit_QGB_PlanarPatches.h"
#include "tests/mesh/boolean/IntegerMeshTestUtil.h"

using namespace intmeshtest;

namespace {

// Turns a throw into its text, so a test can check which error was raised and not merely that one
// was. An exception not derived from Exception passes through to the test framework.
std::string MessageOf(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(QGB_PlanarPatches, PlaneKeysAreReducedAndSignNormalised)
{
    struct Case {
        std::vector<TInt32Vector> P;
        TQGB_PlaneIdentification Key;
    };
    // Keys satisfy A*x + B*y + C*z + D = 0. For the 2x + 3y = 12 row, the edge vectors (-6, 4, 0)
    // and (0, 0, 5) have the cross product (20, 30, 0), which gives D = -120; dividing by 10
    // leaves (2, 3, 0, -12). The z = 7 row starts as (0, 0, -9, 63), so it also needs its sign
    // turned.
    const Case cases[] = {
        {{{5, 0, 0}, {5, 10, 0}, {5, 0, 10}}, {1, 0, 0, -5}},  // the plane x = 5
        {{{5, 0, 0}, {5, 0, 10}, {5, 10, 0}}, {1, 0, 0, -5}},  // reversed twin
        {{{5, 3, 1}, {5, 7, 9}, {5, -4, 2}}, {1, 0, 0, -5}},   // other size, same plane
        {{{0, 0, 7}, {0, 3, 7}, {3, 0, 7}}, {0, 0, 1, -7}},    // z = 7, facing down
        {{{6, 0, 0}, {0, 4, 0}, {6, 0, 5}}, {2, 3, 0, -12}},   // 2x + 3y = 12
        {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 0, 1, 0}},     // through the origin
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 1, -1}},
        {{{-3, 0, 0}, {0, -3, 0}, {0, 0, -3}}, {1, 1, 1, 3}},
    };
    for (const Case& c : cases) {
        auto im = IntMesh(c.P, {{0, 1, 2}});
        const TQGB_PlaneIdentification k = ComputePlaneIdentification(im->GetFace(0));
        EXPECT_EQ(k.A, c.Key.A);
        EXPECT_EQ(k.B, c.Key.B);
        EXPECT_EQ(k.C, c.Key.C);
        EXPECT_EQ(k.D, c.Key.D);
        // Matched against the expected key, so faces wound the other way must also fit the
        // sign-normalised plane.
        EXPECT_TRUE(FaceMatchesPlane(im->GetFace(0), c.Key));
    }
    // Three collinear points have a zero normal, so there is no plane to identify.
    auto flat = IntMesh({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {{0, 1, 2}});
    EXPECT_EQ(MessageOf([&] { ComputePlaneIdentification(flat->GetFace(0)); }), "face is degenerated");
}

TEST(QGB_PlanarPatches, CoplanarFacesShareARegionParallelOnesDoNot)
{
    // 0: z = 0 up, 1: z = 0 down and larger, 2: z = 1 (parallel), 3: the
    // first face's twin in the same plane elsewhere.
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {0, 40, 0}, {40, 0, 0}, {0, 0, 1}, {10, 0, 1},
                       {0, 10, 1}, {50, 50, 0}, {60, 50, 0}, {50, 60, 0}},
                      {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}});
    TQGB_PlanarPatching patching(im.get());
    TQGB_PlaneIdentificationRegion* r0 = patching.AddFace(im->GetFace(0));
    EXPECT_EQ(patching.AddFace(im->GetFace(1)), r0);
    TQGB_PlaneIdentificationRegion* r2 = patching.AddFace(im->GetFace(2));
    EXPECT_NE(r2, r0);
    EXPECT_EQ(patching.AddFace(im->GetFace(3)), r0);
    EXPECT_EQ(patching.RegionCount(), 2);
    EXPECT_EQ(patching.GetRegion(0), r0);
    EXPECT_EQ(patching.GetRegion(1), r2);
    // An index equal to the count gives null, whereas a bad patch id throws.
    EXPECT_EQ(patching.GetRegion(2), nullptr);
    // Adding a face again leaves one entry.
    EXPECT_EQ(patching.AddFace(im->GetFace(1)), r0);
    int32_t entries = 0;
    for (auto* e = r0->FirstEntry; e != nullptr; e = e->Next)
        ++entries;
    EXPECT_EQ(entries, 3);
    // Face 1 was added again after face 3 and still did not move to the head.
    EXPECT_EQ(r0->FirstEntry->Face, im->GetFace(3)); // the face added last first
    EXPECT_TRUE(patching.FaceInRegion(im->GetFace(2)));
    EXPECT_GT(patching.MemoryUsage(), 0);

    int32_t a, b, c, d;
    // Axes 0 and 1 project onto x and y. The region's corners span 0 to 60 on both, and the bounds
    // come back one unit wider on each side: minima first, then maxima.
    patching.RegionBounds2D(r0, 0, 1, a, b, c, d);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 61);
    EXPECT_EQ(d, 61);

    patching.MarkRegionFaces(r0, 9);
    EXPECT_EQ(im->GetFace(0)->Tag, 9);
    EXPECT_EQ(im->GetFace(2)->Tag, 0);

    TXMLNode root("regions");
    patching.SaveToXML(root);
    ASSERT_EQ(root.GetChildCount(), 2);
    const TXMLNode* first = root.GetChild(0);
    EXPECT_EQ(first->Name, "patch");
    EXPECT_EQ(first->GetIntValue("index"), 0);
    int32_t faces = 0;
    // Children are picked by name, so the count below covers face nodes alone.
    for (int32_t i = 0; i < first->GetChildCount(); ++i)
        if (first->GetChild(i)->Name == "face") {
            const TXMLNode* f = first->GetChild(i);
            const TIntegerFace* g = im->GetFace(f->GetIntValue("index"));
            EXPECT_EQ(f->GetIntValue("edge1"), g->Edge1->Index);
            EXPECT_EQ(f->GetIntValue("edge3"), g->Edge3->Index);
            ++faces;
        }
    EXPECT_EQ(faces, 3);
}

TEST(QGB_PlanarPatches, AllFacesOfACubeGiveSixRegions)
{
    auto im = IntMesh(CubePoints(10), meshtest::CubeTriangles());
    TQGB_PlanarPatching patching(im.get());
    patching.AddAllFaces();
    EXPECT_EQ(patching.RegionCount(), 6);
    // Relies on the cube's triangle list holding the two halves of each side next to each other.
    for (int32_t i = 0; i < 12; i += 2)
        EXPECT_EQ(patching.GetFaceRegion(im->GetFace(i)), patching.GetFaceRegion(im->GetFace(i + 1)));
}

TEST(QGB_PlanarPatches, PatchesAreNumberedFromOne)
{
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
    TQGB_PlanarPatching patching(im.get());
    TQGB_PlaneIdentificationRegion* r = patching.AddFace(im->GetFace(0));
    EXPECT_EQ(MessageOf([&] { patching.GetPatch(1); }), "invalid patch region id");
    TQGB_PlaneIdentificationPatch* p1 = patching.AddPatch(r, nullptr);
    int seed = 0;
    // One region can carry several patches, and the seed pointer is kept as given.
    TQGB_PlaneIdentificationPatch* p2 = patching.AddPatch(r, &seed);
    EXPECT_EQ(p1->Id, 1);
    EXPECT_EQ(p2->Id, 2);
    EXPECT_EQ(p2->Winding, 0);
    EXPECT_EQ(p2->CoveringFace, nullptr);
    EXPECT_EQ(p2->SeedFace, &seed);
    EXPECT_EQ(patching.GetPatch(2), p2);
    EXPECT_EQ(patching.GetPatch(1), p1);
    // Ids 1 and 2 exist, so 3 is the first one past the end.
    for (int32_t id : {0, -1, 3})
        EXPECT_EQ(MessageOf([&] { patching.GetPatch(id); }), "invalid patch region id") << id;
    int32_t a, b, c;
    patching.GetPatchNormal(2, a, b, c);
    EXPECT_EQ(c, 1);
    // A winding of 0 left the plane's own normal (0, 0, 1); a negative winding reverses it.
    p2->Winding = -1;
    patching.GetPatchNormal(2, a, b, c);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, -1);
}

TEST(QGB_PlanarPatches, DominantAxisTiesGoToTheLowerIndex)
{
    struct Case {
        int32_t A, B, C, Axis;
    };
    // Magnitudes are compared, not signed values: -7, 2, 7 is a tie between axes 0 and 2 and goes
    // to 0.
    const Case cases[] = {{3, -3, 1, 0}, {1, 2, -2, 1}, {0, 0, 0, 0}, {1, 1, 5, 2}, {-7, 2, 7, 0}, {0, -4, 4, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(DominantAxis(c.A, c.B, c.C), c.Axis) << c.A << " " << c.B << " " << c.C;
    // A zero normal still yields axis 0 above, so the axis cannot reveal a degenerate plane; this
    // separate test does.
    EXPECT_FALSE(PlaneNormalIsNonZero(0, 0, 0));
    EXPECT_TRUE(PlaneNormalIsNonZero(0, 0, -1));
}

TEST(QGB_PlanarPatches, BoundaryEdgesOfBackToBackSquaresAreTheirOutline)
{
    // The square 0..10 twice, facing up and facing down, sharing its four
    // outline edges; each side has its own diagonal.
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}});
    TQGB_PlanarPatching patching(im.get());
    patching.AddAllFaces();
    ASSERT_EQ(patching.RegionCount(), 1);
    std::vector<TIntegerEdge*> edges;
    // Four triangles have twelve sides and so six edges: four in the outline and two diagonals.
    // Both faces at an outline edge belong to this region but face opposite ways, so sharing a
    // region does not stop an edge from being a boundary. The last argument is the tag left on the
    // region's faces, checked below.
    patching.CollectBoundaryEdges(patching.GetRegion(0), edges, 7);
    ASSERT_EQ(edges.size(), 4u);
    std::sort(edges.begin(), edges.end());
    // Sorting put equal pointers side by side, which std::unique needs to find an edge collected
    // twice.
    EXPECT_EQ(std::unique(edges.begin(), edges.end()), edges.end());
    for (const TIntegerEdge* e : edges) {
        const TInt32Vector d = Int32VectorSub(e->Node2->Position(), e->Node1->Position());
        EXPECT_TRUE(d.x == 0 || d.y == 0) << "a diagonal is no seam";
    }
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(im->GetFace(i)->Tag, 7);

    // The top of a cube: its outline runs along faces of other regions.
    auto cube = IntMesh(CubePoints(10), meshtest::CubeTriangles());
    TQGB_PlanarPatching top(cube.get());
    // Only two faces are added, so the neighbours across the outline were never put in this
    // patching. Their common diagonal drops out, leaving four of five edges.
    TQGB_PlaneIdentificationRegion* r = top.AddFace(cube->GetFace(2));
    top.AddFace(cube->GetFace(3));
    std::vector<TIntegerEdge*> outline;
    top.CollectBoundaryEdges(r, outline, 3);
    EXPECT_EQ(outline.size(), 4u);
}
