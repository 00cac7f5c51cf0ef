// The exact volume of closed meshes must survive degenerate-face removal:
// nodes never move, so only the connectivity may change. The meshes come
// from the CGAL example data, scaled to a 60 mm box and put on the 0.001 mm
// grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "tests/mesh/boolean/CgalDataUtil.h"
#include "tests/mesh/boolean/IntegerMeshTestUtil.h"

using namespace cgaldata;
using namespace intmeshtest;

namespace {

// Moves the third node of every 37th face onto its first edge: exactly
// onto a grid point inside the edge where one exists (a cap), else onto
// the edge's first node (a needle that merging turns into a zero-length
// edge). The mesh stays closed; its faces around the moved nodes become
// degenerate.
void MakeNeedlesAndCaps(TIntegerMesh& M)
{
    for (int32_t i = 0; i < M.FaceCount(); i += 37) {
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(M.GetFace(i), a, b, c);
        const TInt32Vector d = Int32VectorSub(b->Position(), a->Position());
        const int64_t g = Int64GreatestCommonDivisor(
            Int64GreatestCommonDivisor(std::llabs(d.x), std::llabs(d.y)), std::llabs(d.z));
        if (g == 0)
            continue; // already a needle
        const int64_t k = g / 2;
        c->X = a->X + static_cast<int32_t>(d.x / g * k);
        c->Y = a->Y + static_cast<int32_t>(d.y / g * k);
        c->Z = a->Z + static_cast<int32_t>(d.z / g * k);
    }
}

} // namespace

TEST(IntegerMeshClosedMeshes, DegenerateFaceRemovalKeepsTheExactVolume)
{
    const std::vector<std::string> members = {
        "data/meshes/cube.off", "data/meshes/elephant.off",
        "data/meshes/eight.off",  "data/meshes/blobby.off",         "data/meshes/fandisk.off",
        "data/meshes/sphere.off", "data/meshes/double-torus-example.off", "data/meshes/knot1.off", "data/meshes/tripod.off", "data/meshes/cross.off", "data/meshes/oblong.off",
        "data/meshes/anchor.off"};
    TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    ASSERT_TRUE(Extract(folder.Path, members));
    int32_t tested = 0;
    int32_t degenerate = 0;
    int32_t flips = 0;
    for (const std::string& member : members) {
        SCOPED_TRACE(member);
        std::vector<TVector3f> p;
        std::vector<meshtest::Tri> t;
        ASSERT_TRUE(ReadOff(folder.Path + "/" + member, p, t));
        ScaleTo60(p);
        auto basic = meshtest::MeshOf(p, t);
        {
            // Short edges, so that the moves below keep every edge far below
        // the grid's 31999 units.
            TQGM_Mesh_Advanced advanced(basic.get(), false);
            advanced.SplitLongEdges(nullptr, 10.0f);
        }
        TIntegerMesh im(*basic, 0.001f, false);
        EXPECT_TRUE(IsClosed(im));
        if (!IsClosed(im))
            continue;
        MakeNeedlesAndCaps(im);
        const __int128 before = SixVolume(im);
        ASSERT_NE(before, 0);
        for (int32_t i = 0; i < im.FaceCount(); ++i)
            degenerate += IntegerFaceIsDegenerate(im.GetFace(i)) ? 1 : 0;
        im.RemoveDegenerateFaces();
        flips += im.FlipCount();
        EXPECT_EQ(SixVolume(im), before);
        EXPECT_FALSE(im.HasDegenerateFaces());
        EXPECT_TRUE(im.IsSane());
        EXPECT_TRUE(IsClosed(im));
        ++tested;
    }
    EXPECT_EQ(tested, static_cast<int32_t>(members.size()));
    // The grid makes some faces of these meshes degenerate: the removal had
    // work to do.
    EXPECT_GT(degenerate, 0);
    EXPECT_GT(flips, 0);
}
