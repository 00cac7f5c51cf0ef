// The ellipsoid and the sphere: the tolerance and count rules, both
// tessellations solid and hollow, the triangle limit, and the arcs of the
// icosahedral tessellation shared by two faces.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Ellipsoid.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "modules/primitives/Unit_QGPrimitive_Sphere.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"
#include "tests/modules/primitives/SolidCheckSupport.h"

namespace {

// Gives each test a fresh ellipsoid and a fresh sphere attached to one registry. Tests change
// settings directly or through rows, read back the derived counts, then build into a local mesh
// whose nodes, faces and shells are checked. Clamps depend on the values already set, so the order
// of the setter calls inside a test matters.
class PrimitiveEllipsoid : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language has to be loaded before the two primitives are made, because captions such
        // as "Sphere" come from it and the name setting takes its fallback at construction.
        primtest::LoadEnglish();
        Ellipsoid = std::make_unique<TQGPrimitive_Ellipsoid>(&Registry);
        Sphere = std::make_unique<TQGPrimitive_Sphere>(&Registry);
    }
    // Declared before the two pointers, so it is destroyed after them: both primitives were given
    // its address.
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_Ellipsoid> Ellipsoid;
    std::unique_ptr<TQGPrimitive_Sphere> Sphere;
};

// Gives the tests the tessellation's inner steps.
class TOpenSphere : public TQGPrimitive_Sphere {
public:
    using TQGPrimitive_Sphere::TQGPrimitive_Sphere;
    // Body runs inside WithTessellation, where Curator and Builder serve this mesh. The tests
    // therefore call CuratorNodes and OpenEdges only from within the body they pass in.
    template <typename F>
    void Run(TQGM_VirtualMesh& Mesh, F&& Body)
    {
        WithTessellation(Mesh, Body);
    }
    int32_t CuratorNodes() const { return Curator->GetNodeCount(); }
    int32_t OpenEdges() const { return Builder->GetOpenEdgeCount(); }
};

// Returns the vector with its direction kept and its length set to L. V must not be the zero
// vector, since the division by its length would then give NaN.
TVector3f Scaled(TVector3f V, float L)
{
    const float N = std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z);
    return {V.x / N * L, V.y / N * L, V.z / N * L};
}

struct TShells {
    int32_t Count = 0;
    // Sorted ascending by Shells, so the most negative volume is at the front and the largest at
    // the back.
    std::vector<double> Volumes; // signed, per shell
};

// Connected shells by shared nodes, with each one's signed volume.
TShells Shells(TQGM_VirtualMesh& M)
{
    // Union-find over node addresses: each entry points towards the representative of its shell,
    // and a representative points to itself.
    std::map<TMeshNode*, TMeshNode*> Parent;
    std::function<TMeshNode*(TMeshNode*)> Root = [&](TMeshNode* N) {
        auto It = Parent.find(N);
        // The test for a missing entry comes first, so a node seen for the first time becomes its
        // own root and It->second is not read from the end iterator.
        if (It == Parent.end() || It->second == N)
            return Parent[N] = N;
        // Stores the root found as the direct parent, which shortens the chain for later look-ups.
        return It->second = Root(It->second);
    };
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        // Hangs the root of B, not B itself, under the root of A; linking B alone would cut it off
        // from nodes joined to it earlier. If both already share a root, the line changes nothing.
        Parent[Root(B)] = Root(A);
        Parent[Root(C)] = Root(A);
    }
    std::map<TMeshNode*, double> V;
    // The volumes need a second pass, because a root is final only after all faces are joined.
    // Adding them in the first loop could split one shell's sum over roots that merge later.
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        const double ax = A->X, ay = A->Y, az = A->Z, bx = B->X, by = B->Y, bz = B->Z, cx = C->X, cy = C->Y,
                     cz = C->Z;
        // Signed volume of the tetrahedron from the origin to the face. Corners (1,0,0), (0,1,0),
        // (0,0,1) give 1/6, and swapping two of them gives -1/6. Over a closed shell the parts
        // outside cancel, so the sum is positive when the faces wind outwards, wherever the shell
        // lies.
        V[Root(A)] += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6.0;
    }
    TShells R;
    R.Count = static_cast<int32_t>(V.size());
    for (const auto& [K, Vol] : V)
        R.Volumes.push_back(Vol);
    // The map is ordered by node address, which differs from run to run; sorting makes front and
    // back meaningful to the caller.
    std::sort(R.Volumes.begin(), R.Volumes.end());
    return R;
}

} // namespace

TEST_F(PrimitiveEllipsoid, SettingsAndRowsInOrder)
{
    const char* Keys[] = {"name", "color", "radius_x", "radius_y", "radius_z", "type", "wallthickness", "tolerance",
                          "good_triangles"};
    ASSERT_EQ(Ellipsoid->GetSettingCount(), 9);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(Ellipsoid->GetSetting(i)->GetKey(), Keys[i]);
    // The 16 rows are the nine settings plus seven that have no setting of their own: the entity
    // group, three diameters, two edge counts and the triangle count.
    const char* Rows[] = {"entity",        "name",      "color",   "radius_x", "diameter_x",     "radius_y",
                          "diameter_y",    "radius_z",  "diameter_z", "type",   "wallthickness",  "tolerance",
                          "edges_w",       "edges_l",   "good_triangles", "triangles"};
    ASSERT_EQ(Ellipsoid->GetDisplayItemCount(), 16);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(Ellipsoid->GetDisplayItem(i)->GetKey(), Rows[i]);
    // Solid is the default type, so the wall row starts hidden; RadiiAndWall checks that it
    // appears for hollow.
    EXPECT_FALSE(Ellipsoid->FindDisplayItem("wallthickness", true)->GetOptions().Visible);
    EXPECT_EQ(Ellipsoid->FindDisplayItem("edges_w", true)->GetParentKey(), "tolerance");
    EXPECT_EQ(Ellipsoid->GetCaption(), "Ellipsoid");
    EXPECT_EQ(Ellipsoid->GetIntegerSetting("color", true), 7910640);
    EXPECT_EQ(Sphere->GetCaption(), "Sphere");
    EXPECT_EQ(Sphere->GetIntegerSetting("color", true), 16512);
    EXPECT_EQ(Sphere->GetSetting(2)->GetKey(), "radius");
    EXPECT_EQ(Sphere->GetDisplayItem(4)->GetKey(), "diameter");
    // Until a tolerance is assigned the grid is the double pyramid.
    EXPECT_EQ(Ellipsoid->GetRings(), 2);
    EXPECT_EQ(Ellipsoid->GetEdges(), 3);
    TQGM_BasicMesh M;
    Ellipsoid->BuildMesh(M);
    // A closed grid has 2 × edges × (rings - 1) faces and edges × (rings - 1) + 2 nodes. Two rings
    // and three edges give 6 faces and 5 nodes: a triangle with a pole on either side.
    EXPECT_EQ(M.GetFaceCount(), 6);
    EXPECT_EQ(M.GetNodeCount(), 5);
}

TEST_F(PrimitiveEllipsoid, DefaultGridCountsAndPoles)
{
    Ellipsoid->SetFloatSetting("tolerance", 0.1f, true);
    EXPECT_EQ(Ellipsoid->GetRings(), 38);
    EXPECT_EQ(Ellipsoid->GetEdges(), 61);
    EXPECT_EQ(Ellipsoid->FindIntegerDisplayItem("edges_w", true)->GetValue(), 38);
    EXPECT_EQ(Ellipsoid->FindIntegerDisplayItem("edges_l", true)->GetValue(), 61);
    TQGM_BasicMesh M;
    Ellipsoid->BuildMesh(M);
    // With 38 rings and 61 edges there are 37 circles of 61 nodes plus two poles: 37 × 61 + 2 =
    // 2259, and 2 × 61 × 37 = 4514 faces.
    EXPECT_EQ(M.GetNodeCount(), 2259);
    EXPECT_EQ(M.GetFaceCount(), 4514);
    EXPECT_EQ(Ellipsoid->TriangleCount, 4514);
    // Node 0 is the lower pole at Z 0 and node 1 the upper one at Z 400. The centre lies at X 100
    // and Y 50, the two radii, so the body starts at zero on its axes instead of being centred on
    // the origin.
    EXPECT_EQ(M.GetNode(0)->X, 100.0f);
    EXPECT_EQ(M.GetNode(0)->Y, 50.0f);
    EXPECT_EQ(M.GetNode(0)->Z, 0.0f);
    EXPECT_EQ(M.GetNode(1)->Z, 400.0f);
    float MaxX = 0;
    for (int32_t i = 0; i < M.GetNodeCount(); ++i)
        MaxX = std::max(MaxX, M.GetNode(i)->X);
    EXPECT_FLOAT_EQ(MaxX, 200.0f);
}

TEST_F(PrimitiveEllipsoid, ToleranceClampsAndEdgeRows)
{
    // At 0.3 × mean radius the meridian has two segments; at the maximum
    // (0.5 × mean radius) the grid is the double pyramid over a triangle.
    Sphere->SetFloatSetting("tolerance", 30.0f, true);
    EXPECT_EQ(Sphere->GetRings(), 2);
    Sphere->SetFloatSetting("tolerance", 1000.0f, true);
    EXPECT_FLOAT_EQ(Sphere->GetFloatSetting("tolerance", true), 50.0f);
    EXPECT_EQ(Sphere->GetRings(), 2);
    EXPECT_EQ(Sphere->GetEdges(), 3);
    // Good triangles clamp the tolerance to 0.15 × mean radius and hide the
    // edge rows.
    Sphere->SetStringListSetting("good_triangles", 1, true);
    // The tolerance still stands at 50 from the step above, so switching good triangles on has to
    // pull it down to 0.15 × 100 = 15 at once, without a new tolerance being set.
    EXPECT_FLOAT_EQ(Sphere->GetFloatSetting("tolerance", true), 15.0f);
    EXPECT_FALSE(Sphere->FindDisplayItem("edges_w", true)->GetOptions().Visible);
    EXPECT_FALSE(Sphere->FindDisplayItem("edges_l", true)->GetOptions().Visible);
    Sphere->SetStringListSetting("good_triangles", 0, true);
    EXPECT_TRUE(Sphere->FindDisplayItem("edges_l", true)->GetOptions().Visible);

    struct TCase {
        const char* Key;
        int32_t Typed;
        // What the row reads back. A typed count is turned into a tolerance and the count is
        // derived again from that, so 40 must survive the round trip, while 2 edges and 1 ring are
        // raised to the smallest grid, 3 and 2.
        int32_t Shown;
    } Cases[] = {{"edges_l", 2, 3}, {"edges_w", 1, 2}, {"edges_l", 40, 40}, {"edges_w", 20, 20}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Key + std::to_string(C.Typed));
        Sphere->FindIntegerDisplayItem(C.Key, true)->SetValue(C.Typed);
        EXPECT_EQ(Sphere->FindIntegerDisplayItem(C.Key, true)->GetValue(), C.Shown);
    }
    // 5000 is taken as 1500, whose tolerance is below the minimum 0.001:
    // the derived count is lower.
    Sphere->FindIntegerDisplayItem("edges_l", true)->SetValue(5000);
    EXPECT_FLOAT_EQ(Sphere->GetFloatSetting("tolerance", true), 0.001f);
    // The smallest tolerance yields 702 edges at radius 100. The same tolerance reaches 1500 in
    // LargeFineGridIsClosed, where the radius is 10000.
    EXPECT_EQ(Sphere->GetEdges(), 702);
}

TEST_F(PrimitiveEllipsoid, RadiiAndWall)
{
    // A radius never goes below wall + 0.001, even while solid.
    Ellipsoid->SetFloatSetting("radius_y", 5.0f, true);
    // The wall stands at 10, so the 5 asked for becomes 10 + 0.001.
    EXPECT_FLOAT_EQ(Ellipsoid->GetFloatSetting("radius_y", true), 10.001f);
    // Lowering a radius below the wall lowers the wall; raising it again
    // leaves the wall.
    Ellipsoid->SetFloatSetting("wallthickness", 40.0f, true);
    // The wall is held below the smallest radius: 40 is asked for, but radius_y allows only 10.001
    // - 0.001 = 10.
    EXPECT_FLOAT_EQ(Ellipsoid->GetFloatSetting("wallthickness", true), 10.0f); // radius_y 10.001
    // Raised first, so that a wall of 40 fits under the smallest radius in the next step.
    Ellipsoid->SetFloatSetting("radius_y", 80.0f, true);
    Ellipsoid->SetFloatSetting("wallthickness", 40.0f, true);
    EXPECT_FLOAT_EQ(Ellipsoid->GetFloatSetting("wallthickness", true), 40.0f);
    Ellipsoid->SetFloatSetting("radius_y", 300.0f, true);
    EXPECT_FLOAT_EQ(Ellipsoid->GetFloatSetting("wallthickness", true), 40.0f);
    // Diameters double the radius; out of range they are ignored.
    TQGPrimitive_EntityDisplayItem_Float* D = Ellipsoid->FindFloatDisplayItem("diameter_x", true);
    EXPECT_FLOAT_EQ(D->GetValue(), 200.0f);
    D->SetValue(500.0f);
    EXPECT_FLOAT_EQ(Ellipsoid->GetFloatSetting("radius_x", true), 250.0f);
    // Both values are dropped whole, not clamped: 30000 would mean a radius of 15000, and 1 a
    // radius of 0.5, far below the wall of 40. The radius stays at 250 from the last accepted
    // entry.
    D->SetValue(30000.0f);
    D->SetValue(1.0f);
    EXPECT_FLOAT_EQ(Ellipsoid->GetFloatSetting("radius_x", true), 250.0f);
    // Hollow shows the wall row.
    Ellipsoid->SetStringListSetting("type", 1, true);
    EXPECT_TRUE(Ellipsoid->FindDisplayItem("wallthickness", true)->GetOptions().Visible);
}

TEST_F(PrimitiveEllipsoid, IcosahedralCounts)
{
    Sphere->SetStringListSetting("good_triangles", 1, true);
    Sphere->SetFloatSetting("tolerance", 0.1f, true);
    TQGM_BasicMesh M;
    Sphere->BuildMesh(M);
    EXPECT_EQ(M.GetFaceCount(), 2880);
    // Splitting each icosahedron edge into n parts gives 20n² faces and 10n² + 2 nodes. The 2880
    // faces above mean n = 12, hence 1442 nodes.
    EXPECT_EQ(M.GetNodeCount(), 10 * 144 + 2);
    Sphere->SetStringListSetting("type", 1, true);
    TQGM_BasicMesh H;
    Sphere->BuildMesh(H);
    // The outer shell keeps its 2880 faces. The other 2420 are 20 × 11², so the smaller inner
    // shell gets its own, lower subdivision.
    EXPECT_EQ(H.GetFaceCount(), 5300);
    EXPECT_EQ(Sphere->FindIntegerDisplayItem("triangles", true)->GetValue(), 5300);
}

TEST_F(PrimitiveEllipsoid, EverySurfaceIsAClosedOrientedSolid)
{
    formatstest::TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    // Covers eight builds: two shapes, grid or icosahedral, solid or hollow. The casts give the
    // list one element type, which the loop needs to deduce it.
    for (TQGPrimitive_EllipsoidBase* Shape : {static_cast<TQGPrimitive_EllipsoidBase*>(Ellipsoid.get()),
                                              static_cast<TQGPrimitive_EllipsoidBase*>(Sphere.get())})
        for (int32_t Good = 0; Good <= 1; ++Good)
            for (int32_t Type = 0; Type <= 1; ++Type) {
                // The two digits make the name unique for each build, and it serves both as the
                // trace label and as the file name handed to GtsCheck.
                const std::string Name = Shape->GetName() + std::to_string(Good) + std::to_string(Type);
                SCOPED_TRACE(Name);
                Shape->SetStringListSetting("good_triangles", Good, true);
                Shape->SetStringListSetting("type", Type, true);
                Shape->SetFloatSetting("tolerance", 0.1f, true);
                TQGM_BasicMesh M;
                Shape->BuildMesh(M);
                std::string Why;
                EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
                EXPECT_TRUE(M.IsClosed());
                EXPECT_FALSE(M.HasOrientationConflict());
                const TShells S = Shells(M);
                // Has to be fatal, since front() and back() below need at least one volume in the
                // list.
                ASSERT_EQ(S.Count, Type == 1 ? 2 : 1);
                // The inner shell faces the centre: negative volume, smaller
                // in size than the outer one.
                EXPECT_GT(S.Volumes.back(), 0);
                if (Type == 1) {
                    EXPECT_LT(S.Volumes.front(), 0);
                    EXPECT_LT(-S.Volumes.front(), S.Volumes.back());
                }
                // The sum over both shells: the inner one counts negative, so this is the volume
                // of the wall when hollow and must still be positive.
                EXPECT_GT(primtest::SignedVolume(M), 0);
                EXPECT_EQ(solidcheck::GtsCheck(M, Dir.File(Name)), 0);
            }
}

TEST_F(PrimitiveEllipsoid, LargeFineGridIsClosed)
{
    formatstest::TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    Sphere->SetFloatSetting("radius", 10000.0f, true);
    Sphere->SetFloatSetting("tolerance", 0.001f, true);
    EXPECT_EQ(Sphere->GetRings(), 1500);
    EXPECT_EQ(Sphere->GetEdges(), 1500);
    TQGM_BasicMesh M;
    Sphere->BuildMesh(M);
    // About 4.5 million faces, below the limit of 20 million. A node wrongly merged or doubled by
    // float rounding at coordinates this large would show up in the closedness checks that follow.
    EXPECT_EQ(M.GetFaceCount(), 2 * 1500 * 1499);
    EXPECT_TRUE(M.IsClosed());
    EXPECT_FALSE(M.HasOrientationConflict());
    EXPECT_GT(primtest::SignedVolume(M), 0);
    EXPECT_EQ(solidcheck::GtsCheck(M, Dir.File("large")), 0);
}

TEST_F(PrimitiveEllipsoid, TooManyIcosahedralTrianglesAreRefusedBeforeAnyNode)
{
    // Radius 10000 at tolerance 0.001 asks for n = 1309: 34,269,620 triangles.
    Sphere->SetFloatSetting("radius", 10000.0f, true);
    Sphere->SetStringListSetting("good_triangles", 1, true);
    Sphere->SetFloatSetting("tolerance", 0.001f, true);
    EXPECT_EQ(TQGPrimitive_EllipsoidBase::SubdivisionCount(10000.0f, 0.001f), 1309);
    TQGM_BasicMesh M;
    try {
        Sphere->BuildMesh(M);
        // FAIL records the failure and returns from the test, so the handler below is reached only
        // when BuildMesh throws.
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // The count is 20 × 1309² = 34269620. The text is compared letter for letter, plain digits
        // included.
        EXPECT_STREQ(E.what(), "The primitive \"Sphere\" would have 34269620 triangles; at most 20000000 can be built.");
    }
    // The count is checked from the subdivision number alone, before the build adds anything, so
    // the caller's mesh stays empty.
    EXPECT_EQ(M.GetNodeCount(), 0);
}

TEST(PrimitiveEllipsoidArcs, SharedArcGivesTheSameNodesFromEitherEnd)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler Registry;
    TOpenSphere S(&Registry);
    // A whole sphere at 1200 would need 28,800,000 triangles, which is over the limit. Calling the
    // inner steps directly builds just two faces of it, 2,880,000 triangles.
    const int32_t N = 1200;
    const float G = 1.618034f;
    // Edge V0-V8 of the icosahedron at the radius where it is N long.
    const TVector3f V0n = Scaled({0, 1, G}, 1), V1n = Scaled({0, -1, G}, 1);
    // All edges of an icosahedron are equally long, so measuring one on the unit sphere is enough.
    // It is about 1.0515 there, which makes Lambda about 1141 and puts A, B, C and D 1200 apart
    // along each shared edge.
    const float Lambda =
        N / std::sqrt((V0n.x - V1n.x) * (V0n.x - V1n.x) + (V0n.y - V1n.y) * (V0n.y - V1n.y) +
                      (V0n.z - V1n.z) * (V0n.z - V1n.z));
    const TVector3f A = Scaled({0, 1, G}, Lambda), B = Scaled({G, 0, 1}, Lambda), C = Scaled({1, G, 0}, Lambda),
                    D = Scaled({G, 0, -1}, Lambda);
    {
        // A mesh of its own in its own scope, so the arc nodes counted here do not mix with those
        // of the sheet below.
        TQGM_BasicMesh M;
        S.Run(M, [&] {
            const std::vector<PMeshNode> AB = S.EdgeArc(A, B, N);
            const std::vector<PMeshNode> BA = S.EdgeArc(B, A, N);
            // A failed ASSERT leaves only the lambda, not the whole test. The size is N + 1
            // because both end points belong to the arc.
            ASSERT_EQ(AB.size(), static_cast<size_t>(N + 1));
            // Walking from B to A must give the same nodes in reverse, not merely close positions.
            // Otherwise two faces that meet on the arc from opposite ends would leave a crack
            // between them.
            EXPECT_TRUE(std::equal(AB.begin(), AB.end(), BA.rbegin()));
            // Still N + 1 after two calls: the second one found every node and added none.
            EXPECT_EQ(S.CuratorNodes(), N + 1);
        });
    }
    // Two neighbouring faces (0, 8, 4) and (4, 8, 9) share the arc 8-4:
    // one sheet of (N + 1)² nodes whose only open edges are its rim.
    TQGM_BasicMesh M;
    S.Run(M, [&] {
        S.SubdivideFace(A, B, C, N);
        // The shared arc is now run from C to B, against the B to C of the first face, as
        // neighbouring faces of one orientation require.
        S.SubdivideFace(C, B, D, N);
        // Each face has (N + 1)(N + 2) / 2 nodes. Two of them less the N + 1 shared ones leave (N
        // + 1)².
        EXPECT_EQ(S.CuratorNodes(), (N + 1) * (N + 1));
        // Of the six arcs, the two that coincide close each other and four remain open: 4800
        // edges. An arc that failed to match would leave 7200.
        EXPECT_EQ(S.OpenEdges(), 4 * N);
    });
    EXPECT_EQ(M.GetFaceCount(), 2 * N * N);
}
