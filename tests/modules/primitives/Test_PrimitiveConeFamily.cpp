// The cone family: the frustum entity's form and range rules, the derived
// rows, the building blocks of the generator and its meshes, which must be
// closed, outward-facing and of the volume and area the rows report.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_FrustumPyramid.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"

namespace {

// Sums half the length of each face's cross product, in doubles. The winding plays no part, so
// this finds missing or overlapping faces but not reversed ones.
double Area(TQGM_VirtualMesh& M)
{
    double S = 0;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        const double ux = B->X - A->X, uy = B->Y - A->Y, uz = B->Z - A->Z;
        const double vx = C->X - A->X, vy = C->Y - A->Y, vz = C->Z - A->Z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        S += std::sqrt(cx * cx + cy * cy + cz * cz) / 2;
    }
    return S;
}

// Exposes the building blocks on a mesh of the test's own.
class TOpenFrustum : public TQGPrimitive_FrustumPyramid {
public:
    TOpenFrustum() : TQGPrimitive_FrustumPyramid(nullptr) {}
    // Must run before Ring and before either cap: Ring adds its nodes to Target, and the caps work
    // on Mesh and Builder, which BuildMesh is not there to set up. The mesh is not owned and has
    // to outlive the object.
    void Begin(TQGM_VirtualMesh& M)
    {
        Target = &M;
        Mesh = &M;
        Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(&M);
    }
    // Lays N corners on a circle, counter-clockwise seen from +z and starting on the x axis. P and
    // N are filled in step, so index i means the same corner in both, and the node takes the
    // rounded coordinates from P so that the two agree exactly.
    TQGFrustumRing Ring(int32_t N, float R, float Z)
    {
        TQGFrustumRing Ring;
        for (int32_t i = 0; i < N; ++i) {
            const double A = i * 2 * M_PI / N;
            Ring.P.push_back({static_cast<float>(R * std::cos(A)), static_cast<float>(R * std::sin(A)), Z});
            PMeshNode Node = Target->AddNode();
            Node->X = Ring.P.back().X;
            Node->Y = Ring.P.back().Y;
            Node->Z = Z;
            Ring.N.push_back(Node);
        }
        return Ring;
    }
    TQGM_VirtualMesh* Target = nullptr;
};

class ConeFamily : public ::testing::Test {
protected:
    void SetUp() override
    {
        primtest::LoadEnglish();
        F = std::make_unique<TQGPrimitive_FrustumPyramid>(&Registry);
    }
    // Applies a whole shape in an order that respects the ranges. The bottom radius is set on both
    // sides of the top one because the two may not both be 0: a 0 refused beside the old top
    // radius can be accepted beside the new one. The wall follows the radii and the type, on which
    // its range depends.
    void Set(int32_t N, float Rb, float Rt, float H, int32_t Type, float W, int32_t Good, int32_t P = 0)
    {
        F->SetIntegerSetting("edges", N, true);
        F->SetFloatSetting("sizez", H, true);
        F->SetFloatSetting("radius_bottom", Rb, true);
        F->SetFloatSetting("radius_top", Rt, true);
        F->SetFloatSetting("radius_bottom", Rb, true);
        F->SetStringListSetting("pyramidtype", Type, true);
        F->SetFloatSetting("wallthickness", W, true);
        F->SetStringListSetting("good_triangles", Good, true);
        F->SetIntegerSetting("height_partitions", P, true);
    }
    // Declared before F, so it is destroyed after it and outlives the entity that was given its
    // address.
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_FrustumPyramid> F;
};

} // namespace

TEST_F(ConeFamily, FrustumEntityFormRules)
{
    EXPECT_EQ(F->GetForm(), QGFrustumTrue);
    EXPECT_EQ(F->GetTypeKey(), "pyramidtype");
    TOpenFrustum Plain;
    EXPECT_EQ(Plain.GetEdgeCount(), 3);
    // Edge counts outside 3 to 1500 are moved to the nearer end and not ignored.
    Plain.SetEdgeCount(2);
    EXPECT_EQ(Plain.GetEdgeCount(), 3);
    Plain.SetEdgeCount(2000);
    EXPECT_EQ(Plain.GetEdgeCount(), 1500);

    F->SetFloatSetting("radius_bottom", 100, true);
    F->SetFloatSetting("radius_top", 0, true);
    EXPECT_EQ(F->GetFloatSetting("radius_top", true), 0.0f);
    EXPECT_EQ(F->GetForm(), QGFrustumApexTop);
    F->SetFloatSetting("radius_top", 30, true);
    EXPECT_EQ(F->GetForm(), QGFrustumTrue);
    F->SetFloatSetting("radius_top", 0, true);
    // The top radius has to leave 0 before the bottom one may become 0, so going from one apex
    // form to the other passes through a true frustum.
    F->SetFloatSetting("radius_top", 150, true);
    F->SetFloatSetting("radius_bottom", 0, true);
    EXPECT_EQ(F->GetForm(), QGFrustumApexBottom);
    // Both radii are never 0 at once: the stored minimum, which the solid's
    // wall rule has set to three times the wall minimum.
    F->SetFloatSetting("radius_top", 0, true);
    EXPECT_EQ(F->GetFloatSetting("radius_top", true), 0.003f);

    EXPECT_FLOAT_EQ(F->FindFloatDisplayItem("diameter_top", true)->GetValue(), 0.006f);
    // A diameter of 20001 means a radius of 10000.5. The value is refused as a whole: the radius
    // stays at 0.003 and is not moved to the end of its range.
    F->FindFloatDisplayItem("diameter_top", true)->SetValue(2 * 10000 + 1);
    EXPECT_EQ(F->GetFloatSetting("radius_top", true), 0.003f);
    F->FindFloatDisplayItem("diameter_top", true)->SetValue(50);
    EXPECT_EQ(F->GetFloatSetting("radius_top", true), 25.0f);
}

TEST_F(ConeFamily, FrustumRowsAndRanges)
{
    Set(22, 50, 50, 100, QGFrustumSolid, 10, 0, 4);
    auto* L = F->FindFloatDisplayItem("lateral_edgelength", true);
    // Four partitions cut the height of 100 into five rows of 20. Asking for 30 gives 3
    // partitions, hence four rows of 25, so the row does not keep the typed value exactly. A
    // length of 0 changes nothing.
    EXPECT_FLOAT_EQ(L->GetValue(), 20.0f);
    L->SetValue(30);
    EXPECT_EQ(F->GetIntegerSetting("height_partitions", true), 3);
    L->SetValue(0);
    EXPECT_EQ(F->GetIntegerSetting("height_partitions", true), 3);

    struct TCase {
        int32_t Good;
        bool Shown;
    } Cases[] = {{2, false}, {3, false}, {0, true}, {1, true}};
    // Choices 2 and 3 hide and disable both manual row settings, while 0 and 1 show them again.
    // The order of the cases tests both directions.
    for (const TCase& C : Cases) {
        F->SetStringListSetting("good_triangles", C.Good, true);
        for (const char* Key : {"height_partitions", "lateral_edgelength"}) {
            EXPECT_EQ(F->FindDisplayItem(Key, true)->GetOptions().Visible, C.Shown) << C.Good << Key;
            EXPECT_EQ(F->FindDisplayItem(Key, true)->GetOptions().Enabled, C.Shown) << C.Good << Key;
        }
    }
    EXPECT_FALSE(F->FindDisplayItem("wallthickness", true)->GetOptions().Visible);
    F->SetStringListSetting("pyramidtype", QGFrustumHollow, true);
    EXPECT_TRUE(F->FindDisplayItem("wallthickness", true)->GetOptions().Visible);
    F->SetStringListSetting("pyramidtype", QGFrustumSolid, true);
    EXPECT_FALSE(F->FindDisplayItem("wallthickness", true)->GetOptions().Visible);

    // The polygonal solid, not the round one.
    Set(4, 1, 1, 1, QGFrustumSolid, 0.1f, 0);
    // A square with circumradius 1 has area 2, so the volume is 2 x 1 = 2. A round cylinder would
    // give 3.14.
    EXPECT_NEAR(F->FindFloatDisplayItem("volume", true)->GetValue(), 2.0f, 1e-5);
    Set(22, 100, 60, 100, QGFrustumHollow, 10, 0);
    auto* V = F->FindFloatDisplayItem("volume", true);
    const float V0 = V->GetValue();
    // Writing the volume scales every length by the cube root of the ratio. Doubling it multiplies
    // height, both radii and the wall by about 1.26, so the height goes from 100 to 126 and the
    // wall from 10 to 12.6.
    V->SetValue(2 * V0);
    const float K = std::cbrt(2.0f);
    EXPECT_NEAR(F->GetFloatSetting("sizez", true), 100 * K, 1e-3);
    EXPECT_NEAR(F->GetFloatSetting("radius_top", true), 60 * K, 1e-3);
    EXPECT_NEAR(F->GetFloatSetting("radius_bottom", true), 100 * K, 1e-3);
    EXPECT_NEAR(F->GetFloatSetting("wallthickness", true), 10 * K, 1e-3);
    EXPECT_NEAR(V->GetValue(), 2 * V0, 2 * V0 * 1e-5);
}

TEST(ConeFamilyBlocks, Partitions)
{
    primtest::LoadEnglish();
    TOpenFrustum P;
    P.SetIntegerSetting("height_partitions", 0, true);
    // The partition lists relative heights from 0 to 1 with both ends included, so p partitions
    // give p + 2 values.
    EXPECT_EQ(P.EqualPartition(), (std::vector<float>{0, 1}));
    P.SetIntegerSetting("height_partitions", 3, true);
    EXPECT_EQ(P.EqualPartition(), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    // A unit square face: one row; three times as high as wide: three.
    EXPECT_EQ(P.EvenPartition({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}), (std::vector<float>{0, 1}));
    // The arguments are the lower two corners and then the upper two. This face is 1 wide and 3
    // high, so three rows make roughly square cells.
    const std::vector<float> Tall = P.EvenPartition({0, 0, 0}, {1, 0, 0}, {0, 0, 3}, {1, 0, 3});
    ASSERT_EQ(Tall.size(), 4u);
    EXPECT_NEAR(Tall[1], 1.0f / 3, 1e-6);
    EXPECT_NEAR(Tall[2], 2.0f / 3, 1e-6);
    // Twice as high: [0, 0.5, 1].
    EXPECT_EQ(P.EvenPartition({0, 0, 0}, {1, 0, 0}, {0, 0, 2}, {1, 0, 2}), (std::vector<float>{0, 0.5f, 1}));
    // Towards an apex the floor is a tenth of the base side.
    const std::vector<float> Apex = P.EvenPartition({0, 0, 0}, {1, 0, 0}, {0.5f, 0, 10}, {0.5f, 0, 10});
    // The face is 10 high and narrows from 1 to 0, so it needs more rows than the 10 that its base
    // width alone would give. With the floor at 0.1 there can be about 100 rows, and the bound of
    // 103 values leaves a little slack.
    EXPECT_GT(Apex.size(), 10u);
    EXPECT_LE(Apex.size(), 103u);
    // The ends are compared exactly because the first and last rows have to coincide with the
    // rings of the solid.
    EXPECT_EQ(Apex.front(), 0.0f);
    EXPECT_EQ(Apex.back(), 1.0f);
}

TEST(ConeFamilyBlocks, CapsCloseTheirRing)
{
    primtest::LoadEnglish();
    struct TCase {
        bool Even;
        int32_t N;
        // With k new inner nodes, a polygon of n sides splits into n + 2k - 2 triangles. A fan
        // round one centre gives n: 9 + 2 - 2 = 9. For 10 sides the 6 nodes fit an inner ring of 5
        // and a centre: 10 + 12 - 2 = 20. For 11 sides they are 7, giving 23.
        int32_t Faces, NewNodes; // -1: not checked
    } Cases[] = {{false, 3, 1, 0}, {false, 4, 2, 0}, {false, 5, 5, 1}, {true, 9, 9, 1},
                 {true, 10, 20, 6}, {true, 11, 23, 7}, {true, 4, 2, 0},  {true, 1500, -1, -1}};
    for (const TCase& C : Cases) {
        TOpenFrustum P;
        TQGM_BasicMesh M;
        P.Begin(M);
        const TQGFrustumRing Ring = P.Ring(C.N, 10, 0);
        if (C.Even)
            P.EvenCap(Ring, {0, 0, 0}, false);
        else
            P.SimpleCap(Ring, {0, 0, 0}, false);
        if (C.Faces >= 0) {
            EXPECT_EQ(M.GetFaceCount(), C.Faces) << C.N;
            EXPECT_EQ(M.GetNodeCount() - C.N, C.NewNodes) << C.N;
        }
        // Faces +z and covers exactly the polygon.
        for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
            TVector3f Nrm;
            GetFaceNormal(M.GetFace(i), Nrm);
            EXPECT_GT(Nrm.z, 0.99f) << C.N << " face " << i;
        }
        // The area of a regular polygon of circumradius 10, for example 4 x 100 x 1 / 2 = 200 for
        // the square. With every face pointing up, a matching area rules out both gaps and
        // overlaps.
        const double Poly = C.N * 100.0 * std::sin(2 * M_PI / C.N) / 2;
        EXPECT_NEAR(Area(M), Poly, Poly * 1e-5) << C.N;
        // The reversed cap on the same ring closes it into a double sheet.
        const int32_t Nodes = M.GetNodeCount();
        if (C.Even)
            P.EvenCap(Ring, {0, 0, 0}, true);
        else
            P.SimpleCap(Ring, {0, 0, 0}, true);
        // The second cap adds as many inner nodes as the first and shares only the ring. Reused
        // inner nodes would join the two sheets in the middle.
        EXPECT_EQ(M.GetNodeCount() - Nodes, Nodes - C.N) << C.N;
        EXPECT_TRUE(primtest::ClosedAndOriented(M)) << C.N;
    }
}

TEST_F(ConeFamily, MeshCountsAndPlacement)
{
    // Solid frustum, n edges, p partitions: 2n + p n + 2 nodes,
    // 2n (p + 1) + 2n triangles.
    for (const auto& [N, P] : {std::pair{22, 0}, std::pair{7, 3}, std::pair{5, 1}}) {
        Set(N, 100, 60, 100, QGFrustumSolid, 10, 0, P);
        TQGM_BasicMesh M;
        F->BuildMesh(M);
        // The 2 is the centre node of each cap, so the formula needs at least 5 edges; caps of 3
        // or 4 sides have no centre. For 7 edges and 3 partitions it gives 14 + 21 + 2 = 37 nodes
        // and 56 + 14 = 70 triangles.
        EXPECT_EQ(M.GetNodeCount(), 2 * N + P * N + 2) << N;
        EXPECT_EQ(M.GetFaceCount(), 2 * N * (P + 1) + 2 * N) << N;
        EXPECT_EQ(F->TriangleCount, M.GetFaceCount());
        EXPECT_EQ(F->GetCountedFaces(), M.GetFaceCount());
    }
    // A 4-sided unit pyramid: the base square's corners and the apex.
    Set(4, 1, 1, 1, QGFrustumSolid, 0.1f, 0);
    // Set builds the shape with a top radius of 1 first, and the apex is made from that valid
    // frustum.
    F->SetFloatSetting("radius_top", 0, true);
    ASSERT_EQ(F->GetForm(), QGFrustumApexTop);
    TQGM_BasicMesh M;
    F->BuildMesh(M);
    ASSERT_EQ(M.GetNodeCount(), 5);
    EXPECT_EQ(M.GetFaceCount(), 6);
    // The solid is shifted by its radius so that x and y start at 0. The corners run
    // counter-clockwise from (2, 1), and the apex comes last, above the centre (1, 1).
    const float Expected[5][3] = {{2, 1, 0}, {1, 2, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(M.GetNode(i)->X, Expected[i][0], 1e-6) << i;
        EXPECT_NEAR(M.GetNode(i)->Y, Expected[i][1], 1e-6) << i;
        EXPECT_NEAR(M.GetNode(i)->Z, Expected[i][2], 1e-6) << i;
    }
    // Apex at the bottom: the same pyramid reflected.
    F->SetFloatSetting("radius_top", 1, true);
    F->SetFloatSetting("radius_bottom", 0, true);
    ASSERT_EQ(F->GetForm(), QGFrustumApexBottom);
    TQGM_BasicMesh D;
    F->BuildMesh(D);
    // The apex keeps index 4 and the ring indices 0 to 3; only the heights are exchanged. A mere
    // reflection would turn the faces inward, so the positive volume below shows that the winding
    // was turned as well.
    EXPECT_NEAR(D.GetNode(4)->Z, 0, 1e-6);
    EXPECT_NEAR(D.GetNode(0)->Z, 1, 1e-6);
    EXPECT_GT(primtest::SignedVolume(D), 0);
}

TEST_F(ConeFamily, EveryVariantIsClosedAndMatchesItsRows)
{
    struct TShape {
        float Rb, Rt, H, W;
        int32_t N, P;
    } Shapes[] = {
        {100, 60, 100, 10, 22, 0},  // frustum, wider below
        {60, 100, 100, 10, 22, 2},  // frustum, wider above
        {50, 50, 100, 10, 22, 1},   // cylinder
        {80, 0, 100, 10, 28, 0},    // apex at the top
        {0, 80, 100, 10, 5, 2},     // apex at the bottom
        {100, 20, 30, 12, 11, 0},   // flat frustum: shell inner surface closes above
        {20, 100, 30, 12, 11, 0},   // and below
        {100, 3, 100, 10, 12, 0},   // hollow cavity narrowing to a point
        {3, 100, 100, 10, 12, 0},
    };
    // Nine shapes by three types by four triangle choices make 108 meshes. F is reused throughout,
    // so each pass has to set everything it depends on.
    for (const TShape& S : Shapes)
        for (int32_t Type = 0; Type < 3; ++Type)
            for (int32_t Good = 0; Good < 4; ++Good) {
                Set(S.N, S.Rb, S.Rt, S.H, Type, S.W, Good, S.P);
                // Set applied the radii while the type and wall of the previous pass were still in
                // force, so the 0 may not have been accepted. It is set again under the new type,
                // and then the wall, whose range moves with the radius.
                if (S.Rb == 0) {
                    F->SetFloatSetting("radius_bottom", 0, true);
                    F->SetFloatSetting("wallthickness", S.W, true);
                }
                if (S.Rt == 0) {
                    F->SetFloatSetting("radius_top", 0, true);
                    F->SetFloatSetting("wallthickness", S.W, true);
                }
                const std::string Name = std::to_string(S.Rb) + "/" + std::to_string(S.Rt) + " type " +
                                         std::to_string(Type) + " good " + std::to_string(Good);
                TQGM_BasicMesh M;
                F->BuildMesh(M);
                std::string Why;
                EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Name << ": " << Why;
                const double V = primtest::SignedVolume(M);
                const double RowV = F->FindFloatDisplayItem("volume", true)->GetValue();
                const double RowS = F->FindFloatDisplayItem("surface", true)->GetValue();
                EXPECT_GT(V, 0) << Name;
                // The volume summed over the faces is compared with the value in the row. The
                // margin is relative, since the shapes differ widely in size.
                EXPECT_NEAR(V, RowV, RowV * 1e-4) << Name;
                EXPECT_NEAR(Area(M), RowS, RowS * 1e-4) << Name;
                EXPECT_EQ(F->TriangleCount, M.GetFaceCount()) << Name;
                double MinZ = 1e30, MaxZ = -1e30, MinXY = 1e30;
                for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
                    MinZ = std::min<double>(MinZ, M.GetNode(i)->Z);
                    MaxZ = std::max<double>(MaxZ, M.GetNode(i)->Z);
                    MinXY = std::min<double>(MinXY, std::min(M.GetNode(i)->X, M.GetNode(i)->Y));
                }
                // The solid must stand on z = 0, reach exactly its height and have no negative x
                // or y, whichever end carries the apex.
                EXPECT_NEAR(MinZ, 0, 1e-4) << Name;
                EXPECT_NEAR(MaxZ, S.H, 1e-3) << Name;
                EXPECT_GE(MinXY, -1e-4) << Name;
            }
}

TEST_F(ConeFamily, HopelessEvenRowsAreRefusedBeforeAnyNode)
{
    // 1500 sides, radius 1, height 10,000, even side rows: millions of rows
    // per side.
    Set(1500, 1, 1, 10000, QGFrustumSolid, 0.1f, 2);
    F->SetFloatSetting("radius_top", 0, true);
    ASSERT_EQ(F->GetForm(), QGFrustumApexTop);
    TQGM_BasicMesh M;
    try {
        F->BuildMesh(M);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        const std::string Text = E.what();
        // rfind with position 0 can match only at the start, so this is a prefix test. The
        // triangle count that follows in the text is left open.
        EXPECT_EQ(Text.rfind("The primitive \"Frustum of Pyramid\" would have ", 0), 0u) << Text;
        EXPECT_NE(Text.find("at most 20000000 can be built."), std::string::npos) << Text;
    }
    EXPECT_EQ(M.GetNodeCount(), 0);
    EXPECT_EQ(M.GetFaceCount(), 0);
    // The same solid without even rows builds.
    F->SetStringListSetting("good_triangles", 0, true);
    F->BuildMesh(M);
    // 1500 side triangles up to the apex and a base fan of 1500. The same mesh can be used again
    // because the refused build left it empty.
    EXPECT_EQ(M.GetFaceCount(), 3000);
}

TEST(ConeFamilyRegistry, FrustumPyramidIsRegisteredAfterTheBox)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler_quarvix R;
    ASSERT_GE(R.GetPrimitiveCount(), 2);
    EXPECT_EQ(R.GetPrimitive(0)->GetName(), "box");
    TQGPrimitive_Entity* P = R.FindPrimitive("frustumpyramid");
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->GetCaption(), "Frustum of Pyramid");
    // Three bytes packed into one integer with the lowest first: 155, 155 and 76.
    EXPECT_EQ(P->GetIntegerSetting("color", true), 155 + 256 * 155 + 65536 * 76);
    const char* Rows[] = {"entity",        "name",          "color",          "sizez",      "height_partitions",
                          "lateral_edgelength", "good_triangles", "edges",     "radius_top", "diameter_top",
                          "radius_bottom", "diameter_bottom", "pyramidtype",  "wallthickness", "volume",
                          "surface",       "triangles"};
    // An assertion and not an expectation, because the loop below reads 17 items by index. The
    // order of the rows is part of what is tested.
    ASSERT_EQ(P->GetDisplayItemCount(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(P->GetDisplayItem(i)->GetKey(), Rows[i]);
    TQGM_BasicMesh M;
    P->BuildMesh(M);
    // The defaults are 22 edges and no partitions: 44 triangles round the side and two cap fans of
    // 22.
    EXPECT_EQ(M.GetFaceCount(), 2 * 22 + 2 * 22);
}
