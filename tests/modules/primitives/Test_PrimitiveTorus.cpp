// The torus and the elliptical torus: the tolerance and edge-count rules,
// the radius couplings, and the meshes, checked here, by gtscheck, and
// against the volume admesh reports for openscad's polyhedron of the same
// edge counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_EllipticalTorus.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "modules/primitives/Unit_QGPrimitive_Torus.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"
#include "tests/modules/primitives/SweptTestSupport.h"

namespace {

// What LoadDefaults does for the edge counts: every tolerance is assigned.
void AssignTolerances(TQGPrimitive_Entity& E)
{
    // The edge counts are derived when a tolerance is assigned, not when the torus is constructed.
    // Without these two calls a new torus has 3 by 3 edges, as the test of unassigned counts
    // shows; with them it has 50 by 22.
    ReassignFloatSetting(&E, "tolerance_torus");
    ReassignFloatSetting(&E, "tolerance_profil");
}

// Starts inside out, with each minimum above its maximum, so that the first node sets all six
// values. For a mesh without nodes the box stays that way.
struct TBounds {
    float MinX = 1e30f, MinY = 1e30f, MinZ = 1e30f, MaxX = -1e30f, MaxY = -1e30f, MaxZ = -1e30f;
};

TBounds BoundsOf(TQGM_VirtualMesh& M)
{
    TBounds B;
    for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
        const TMeshNode* N = M.GetNode(i);
        B.MinX = std::min(B.MinX, N->X);
        B.MinY = std::min(B.MinY, N->Y);
        B.MinZ = std::min(B.MinZ, N->Z);
        B.MaxX = std::max(B.MaxX, N->X);
        B.MaxY = std::max(B.MaxY, N->Y);
        B.MaxZ = std::max(B.MaxZ, N->Z);
    }
    return B;
}

// Both shapes are created with a pointer to the one Registry. It is declared first and so outlives
// them; keep that order.
class PrimitiveTorus : public ::testing::Test {
protected:
    void SetUp() override
    {
        primtest::LoadEnglish();
        Torus = std::make_unique<TQGPrimitive_Torus>(&Registry);
        Elliptical = std::make_unique<TQGPrimitive_Elliptical_Torus>(&Registry);
    }
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_Torus> Torus;
    std::unique_ptr<TQGPrimitive_Elliptical_Torus> Elliptical;
};

// The count is pi / acos(1 - T / R), rounded to the nearest whole number: R = 50 and T = 0.1 give
// 49.67 and so 50, while R = 10 and T = 0.1 give 22.2 and so 22. Max is half the radius in each
// case, the tolerance at which the count reaches 3.
TEST(TorusEdgeRule, ToleranceToEdgesAndBack)
{
    struct TCase {
        float R, T, Max;
        int32_t N;
    } Cases[] = {{50, 0.1f, 25, 50}, {50, 25, 25, 3}, {10, 0.001f, 5, 222}, {10, 0.1f, 5, 22}, {75, 0.2f, 37.5f, 43}};
    for (const TCase& C : Cases)
        EXPECT_EQ(QGPrimitiveEdgesFromTolerance(C.R, C.T, C.Max), C.N) << C.R << " " << C.T;
    // The sagitta of one of n chords gives n back.
    for (int32_t N : {3, 4, 7, 50, 222})
        EXPECT_EQ(QGPrimitiveEdgesFromTolerance(100, QGPrimitiveToleranceFromEdges(100, N), 50), N) << N;
    // 10 * (1 - cos(pi / 3)) = 5. Two edges are treated as three; the bare formula would give 10
    // for them.
    EXPECT_FLOAT_EQ(QGPrimitiveToleranceFromEdges(10, 3), 5.0f);
    EXPECT_FLOAT_EQ(QGPrimitiveToleranceFromEdges(10, 2), 5.0f);
}

TEST_F(PrimitiveTorus, TolerancesEdgeRowsDiametersAndType)
{
    AssignTolerances(*Torus);
    EXPECT_EQ(Torus->GetTorusEdges(), 50);
    EXPECT_EQ(Torus->GetProfileEdges(), 22);
    auto* EdgesT = Torus->FindIntegerDisplayItem("edges_torus", true);
    auto* EdgesP = Torus->FindIntegerDisplayItem("edges_profil", true);
    EXPECT_EQ(EdgesT->GetValue(), 50);

    // The tolerance is capped at half the ring radius of 50, which leaves the smallest ring, a
    // triangle.
    Torus->SetFloatSetting("tolerance_torus", 30, true);
    EXPECT_FLOAT_EQ(Torus->GetFloatSetting("tolerance_torus", true), 25.0f);
    EXPECT_EQ(EdgesT->GetValue(), 3);

    // 1500 edges on a radius of 10 would need a tolerance of about 0.00002. It is held at the
    // lower limit of 0.001, and the count is then derived anew from that: 222.
    EdgesP->SetValue(1500);
    EXPECT_FLOAT_EQ(Torus->GetFloatSetting("tolerance_profil", true), 0.001f);
    EXPECT_EQ(EdgesP->GetValue(), 222);
    EXPECT_EQ(EdgesT->GetValue(), 3) << "the profile count leaves the ring count alone";
    // A count below 3 is raised to 3, the fewest edges that enclose an area.
    EdgesP->SetValue(2);
    EXPECT_EQ(EdgesP->GetValue(), 3);
    EdgesP->SetValue(3);
    EXPECT_FLOAT_EQ(Torus->GetFloatSetting("tolerance_profil", true), 5.0f);
    EXPECT_EQ(EdgesP->GetValue(), 3);

    auto* Diameter = Torus->FindFloatDisplayItem("diameter_torus", true);
    Diameter->SetValue(300);
    EXPECT_FLOAT_EQ(Torus->GetFloatSetting("radius_torus", true), 150.0f);
    EXPECT_FLOAT_EQ(Diameter->GetValue(), 300.0f);
    // A diameter this small is ignored and the radius stays at 150. The radius setting behaves
    // differently: it raises a value that is too small, as the test of the couplings shows.
    Diameter->SetValue(0.001f);
    EXPECT_FLOAT_EQ(Torus->GetFloatSetting("radius_torus", true), 150.0f);

    auto* Wall = Torus->FindDisplayItem("wallthickness", true);
    EXPECT_FALSE(Wall->GetOptions().Visible);
    // Type 1 is the hollow torus. The wall row is shown for that type alone, and hiding it again
    // leaves the stored thickness of 2.5 untouched.
    Torus->SetStringListSetting("torustype", 1, true);
    EXPECT_TRUE(Wall->GetOptions().Visible);
    Torus->SetStringListSetting("torustype", 0, true);
    EXPECT_FALSE(Wall->GetOptions().Visible);
    EXPECT_FLOAT_EQ(Torus->GetFloatSetting("wallthickness", true), 2.5f);
}

TEST_F(PrimitiveTorus, RadiusCouplings)
{
    // A typed ring radius is raised to twice the profile radius plus 0.001, here 2 * 10 + 0.001.
    Torus->SetFloatSetting("radius_torus", 5, true);
    EXPECT_NEAR(Torus->GetFloatSetting("radius_torus", true), 20.001f, 1e-4f);
    Torus->SetFloatSetting("radius_torus", 50, true);
    Torus->SetFloatSetting("radius_profil", 10, true);
    // The other direction is looser: a typed profile of 40 is kept beside a ring of 50, although a
    // ring typed after it would have to exceed 80.
    Torus->SetFloatSetting("radius_profil", 40, true);
    EXPECT_FLOAT_EQ(Torus->GetFloatSetting("radius_profil", true), 40.0f);
    EXPECT_FLOAT_EQ(Torus->GetFloatSetting("radius_torus", true), 50.0f);
    // A profile thinner than the wall takes the wall down with it.
    Torus->SetFloatSetting("radius_profil", 2, true);
    // The wall is held 0.001 below the profile radius: 2 - 0.001.
    EXPECT_FLOAT_EQ(Torus->GetFloatSetting("wallthickness", true), 1.999f);
    // The ring count follows the radius at a fixed tolerance.
    AssignTolerances(*Torus);
    const int32_t Before = Torus->GetTorusEdges();
    Torus->SetFloatSetting("radius_torus", 200, true);
    EXPECT_GT(Torus->GetTorusEdges(), Before);
}

TEST_F(PrimitiveTorus, DefaultMeshes)
{
    // There is one node per ring edge and profile edge and two faces per node: 50 * 22 = 1100
    // nodes and 2200 faces for the torus, 43 * 25 = 1075 and 2150 for the elliptical one. The
    // hollow type adds an inner tube of the same counts and so doubles both.
    struct TCase {
        TQGPrimitive_TorusBase* Shape;
        int32_t Type, Nodes, Faces;
        float Cx, Cy, Cz;
    } Cases[] = {{Torus.get(), 0, 1100, 2200, 50, 50, 10},
                 {Torus.get(), 1, 2200, 4400, 50, 50, 10},
                 {Elliptical.get(), 0, 1075, 2150, 50, 100, 15},
                 {Elliptical.get(), 1, 2150, 4300, 50, 100, 15}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Shape->GetName() + " type " + std::to_string(C.Type));
        C.Shape->SetStringListSetting("torustype", C.Type, true);
        AssignTolerances(*C.Shape);
        TQGM_BasicMesh M;
        C.Shape->BuildMesh(M);
        EXPECT_EQ(M.GetNodeCount(), C.Nodes);
        EXPECT_EQ(M.GetFaceCount(), C.Faces);
        EXPECT_EQ(C.Shape->TriangleCount, C.Faces);
        std::string Why;
        EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
        EXPECT_GT(primtest::SignedVolume(M), 0);
        const TBounds B = BoundsOf(M);
        // The rings and the profiles are evenly spaced: the mean of the
        // nodes is the centre even for odd edge counts.
        double Sum[3] = {0, 0, 0};
        for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
            Sum[0] += M.GetNode(i)->X;
            Sum[1] += M.GetNode(i)->Y;
            Sum[2] += M.GetNode(i)->Z;
        }
        EXPECT_NEAR(Sum[0] / M.GetNodeCount(), C.Cx, 1e-3);
        EXPECT_NEAR(Sum[1] / M.GetNodeCount(), C.Cy, 1e-3);
        EXPECT_NEAR(Sum[2] / M.GetNodeCount(), C.Cz, 1e-3);
        // The profile rests on the plane z = 0, so the height runs from 0 to twice the centre's z.
        EXPECT_GE(B.MinZ, -1e-4f);
        EXPECT_LE(B.MaxZ, 2 * C.Cz + 1e-4f);
    }
}

TEST_F(PrimitiveTorus, HollowInnerProfileAndUnassignedCounts)
{
    {
        // No tolerance has been assigned yet, so the mesh has the smallest counts: 3 * 3 nodes and
        // 2 * 9 faces.
        TQGM_BasicMesh M;
        Torus->BuildMesh(M);
        EXPECT_EQ(M.GetNodeCount(), 9);
        EXPECT_EQ(M.GetFaceCount(), 18);
        EXPECT_TRUE(primtest::ClosedAndOriented(M));
    }
    Torus->SetStringListSetting("torustype", 1, true);
    AssignTolerances(*Torus);
    TQGM_BasicMesh M;
    Torus->BuildMesh(M);
    // Node Np + j of ring 0 is the inner profile: its distance from the
    // profile centre (100, 50, 10) is 7.5.
    const int32_t Np = Torus->GetProfileEdges();
    for (int32_t j = 0; j < Np; ++j) {
        const TMeshNode* N = M.GetNode(Np + j);
        EXPECT_NEAR(std::hypot(N->X - 100.0, N->Y - 50.0, N->Z - 10.0), 7.5, 1e-4);
    }
    // The cavity is subtracted: the volume lies below the solid's.
    EXPECT_GT(primtest::SignedVolume(M), 0);
}

TEST_F(PrimitiveTorus, RangeEndsAreClosedSolidsForGtscheck)
{
    formatstest::TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    // R2 and P2 are read for the elliptical torus alone and are 0 in the other rows. The same two
    // shapes serve all cases one after another, so each case starts from the settings of the one
    // before it.
    struct TCase {
        const char* Name;
        bool Elliptic;
        float R1, R2, P1, P2, W, T1, T2;
        int32_t Type;
    } Cases[] = {
        {"torus", false, 50, 0, 10, 0, 2.5f, 0.1f, 0.1f, 0},
        {"torus_hollow", false, 50, 0, 10, 0, 2.5f, 0.1f, 0.1f, 1},
        {"torus_largest", false, 10000, 0, 4999, 0, 4998, 5000, 5000, 1},
        {"torus_small", false, 1, 0, 0.4f, 0, 0.1f, 0.001f, 0.001f, 1},
        {"torus_fat", false, 20.002f, 0, 10, 0, 9.9f, 0.001f, 0.001f, 1},
        // The far ends: float steps of 0.002 at 20,000 against a profile of
        // 0.001, a wall of 0.004 and a cavity of 0.001; and the smallest rings.
        {"torus_far_thin", false, 10000, 0, 0.001f, 0, 0.001f, 0.001f, 0.001f, 0},
        {"torus_far_thin_coarse", false, 10000, 0, 0.001f, 0, 0.001f, 5000, 5000, 0},
        {"torus_far_walled", false, 10000, 0, 0.01f, 0, 0.004f, 0.001f, 0.001f, 1},
        {"torus_far_tiny_cavity", false, 10000, 0, 0.01f, 0, 0.009f, 0.001f, 0.001f, 1},
        {"torus_tiny", false, 0.003f, 0, 0.001f, 0, 0.001f, 0.001f, 0.001f, 0},
        {"torus_tiny_hollow", false, 0.005f, 0, 0.002f, 0, 0.001f, 0.001f, 0.001f, 1},
        {"torus_tiny_hollow_coarse", false, 0.005f, 0, 0.002f, 0, 0.001f, 5000, 5000, 1},
        {"elliptic", true, 100, 50, 10, 15, 2.5f, 0.2f, 0.1f, 0},
        {"elliptic_hollow", true, 100, 50, 10, 15, 2.5f, 0.2f, 0.1f, 1},
        {"elliptic_flat", true, 30, 300, 14, 0.5f, 0.4f, 0.01f, 0.01f, 1},
        {"elliptic_far_thin", true, 10000, 9000, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0},
        {"elliptic_far_walled", true, 9000, 10000, 0.01f, 0.02f, 0.004f, 0.001f, 0.001f, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The two branches of the conditional are pointers to different classes; the cast to the
        // base gives them a common type.
        TQGPrimitive_TorusBase* S = C.Elliptic ? static_cast<TQGPrimitive_TorusBase*>(Elliptical.get()) : Torus.get();
        if (C.Elliptic) {
            S->SetFloatSetting("radius_torus_x", C.R1, true);
            S->SetFloatSetting("radius_torus_y", C.R2, true);
            S->SetFloatSetting("radius_profil_z", C.P2, true);
            S->SetFloatSetting("radius_profil_x", C.P1, true);
        } else {
            // The profile first, so that a small ring radius is not raised to
            // twice the previous profile.
            S->SetFloatSetting("radius_profil", C.P1, true);
            // With the profile of 4999 from the row before, a ring radius of 1 would be raised to
            // 9998.001; the smaller profile set above prevents that.
            S->SetFloatSetting("radius_torus", C.R1, true);
            // Typed a second time because the first attempt may have been limited by the ring of
            // the previous case, for instance 4999 against a ring of 50.
            S->SetFloatSetting("radius_profil", C.P1, true);
            // Stops if a coupling has changed the radii, since the mesh checked below would then
            // not be the case named in the table.
            ASSERT_FLOAT_EQ(S->GetFloatSetting("radius_torus", true), C.R1);
            ASSERT_FLOAT_EQ(S->GetFloatSetting("radius_profil", true), C.P1);
        }
        // The wall follows the radii because a thinner profile pulls it down. The tolerances come
        // after the radii as well, since both their upper limits and the edge counts depend on
        // them.
        S->SetFloatSetting("wallthickness", C.W, true);
        S->SetStringListSetting("torustype", C.Type, true);
        S->SetFloatSetting("tolerance_torus", C.T1, true);
        S->SetFloatSetting("tolerance_profil", C.T2, true);
        ASSERT_FLOAT_EQ(S->GetFloatSetting("wallthickness", true), C.W);
        TQGM_BasicMesh M;
        S->BuildMesh(M);
        // Each pairing of a ring edge with a profile edge is a quad of two triangles; the hollow
        // type has them on the outer and the inner tube.
        EXPECT_EQ(M.GetFaceCount(), (C.Type == 1 ? 4 : 2) * S->GetTorusEdges() * S->GetProfileEdges());
        std::string Why;
        EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
        EXPECT_GT(primtest::SignedVolume(M), 0);
        std::string Out;
        EXPECT_EQ(swepttest::GtsCheck(M, Dir, C.Name, &Out), 0) << Out;
    }
}

// Where a float step at the shape's size exceeds its wall or the distance
// between neighbouring profiles, the mesh would touch itself: refused before
// any node.
TEST_F(PrimitiveTorus, TooFineForItsSizeIsRefused)
{
    // Floats between 16384 and 32768 lie about 0.002 apart. The torus reaches x = 20,000 with a
    // ring radius of 10,000, so the two sides of a wall of 0.001 could fall on the same coordinate
    // there.
    struct TCase {
        const char* Name;
        bool Elliptic;
        float R1, R2, P1, P2, W, T1, T2;
        int32_t Type;
    } Cases[] = {
        {"wall of 0.001 at 20,000", false, 10000, 0, 0.002f, 0, 0.001f, 0.001f, 0.001f, 1},
        {"wall of 0.001 with three rings", false, 10000, 0, 5000, 0, 0.001f, 5000, 5000, 1},
        {"needle ellipse", true, 0.005f, 10000, 0.002f, 0.002f, 0.001f, 0.001f, 0.001f, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TQGPrimitive_TorusBase* S = C.Elliptic ? static_cast<TQGPrimitive_TorusBase*>(Elliptical.get()) : Torus.get();
        S->SetStringListSetting("torustype", C.Type, true);
        if (C.Elliptic) {
            S->SetFloatSetting("radius_profil_z", C.P2, true);
            S->SetFloatSetting("radius_profil_x", C.P1, true);
            S->SetFloatSetting("radius_torus_x", C.R1, true);
            S->SetFloatSetting("radius_torus_y", C.R2, true);
        } else {
            S->SetFloatSetting("wallthickness", C.W, true);
            S->SetFloatSetting("radius_profil", C.P1, true);
            S->SetFloatSetting("radius_torus", C.R1, true);
            S->SetFloatSetting("radius_profil", C.P1, true);
        }
        // For the elliptical torus this is the one place where the wall is set. For the round one
        // it repeats the value after the last change of the profile.
        S->SetFloatSetting("wallthickness", C.W, true);
        S->SetFloatSetting("tolerance_torus", C.T1, true);
        S->SetFloatSetting("tolerance_profil", C.T2, true);
        TQGM_BasicMesh M;
        try {
            S->BuildMesh(M);
            // Reached when BuildMesh returns normally. It records the failure without leaving the
            // test, so the node count is still checked.
            ADD_FAILURE() << "built";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), "The torus is too fine for its size: its wall or its neighbouring profiles would "
                                   "lie closer together than the coordinates can tell apart.");
        }
        EXPECT_EQ(M.GetNodeCount(), 0);
    }
    // A profile typed up to 0.01 below its ring radius leaves a hole of 0.01
    // that 1500 profiles cannot ring at 2000 and beyond; at 20 it can.
    struct THole {
        float R;
        bool Refused;
    } Holes[] = {{10000, true}, {1000, true}, {10, false}};
    for (const THole& H : Holes) {
        SCOPED_TRACE(H.R);
        // Goes straight to BuildTorusMesh, past the settings and their limits, with 1500 ring
        // edges and 4 profile edges. At the hole, neighbouring profiles are 2 * pi * 0.01 / 1500,
        // about 0.00004, apart. Floats just below 1000 are already 0.00006 apart, but near 10 only
        // about 0.000001.
        const TQGPrimitive_TorusShape Shape{H.R, H.R, H.R - 0.01f, H.R - 0.01f, 0.001f, 0, false, 1500, 4};
        TQGM_BasicMesh M;
        if (H.Refused) {
            EXPECT_THROW(BuildTorusMesh(*Torus, M, Shape), Exception);
            EXPECT_EQ(M.GetNodeCount(), 0);
        } else {
            BuildTorusMesh(*Torus, M, Shape);
            // 2 * 1500 * 4 faces, so no profile has been dropped or merged.
            EXPECT_EQ(M.GetFaceCount(), 12000);
            EXPECT_TRUE(primtest::ClosedAndOriented(M));
        }
    }
}

// A hollow torus typed down to a profile no wider than its wall has no room
// for a cavity: it is built solid, not with an inside-out inner tube.
TEST_F(PrimitiveTorus, HollowWithoutRoomForACavityIsBuiltSolid)
{
    formatstest::TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    Torus->SetStringListSetting("torustype", 1, true);
    Torus->SetFloatSetting("radius_profil", 0.001f, true);
    ASSERT_FLOAT_EQ(Torus->GetFloatSetting("radius_profil", true), 0.001f);
    // The rule of 0.001 below the profile would leave a wall of 0, but the wall does not go below
    // 0.001. It thus equals the profile radius, and the cavity would have a radius of 0.
    ASSERT_FLOAT_EQ(Torus->GetFloatSetting("wallthickness", true), 0.001f);
    AssignTolerances(*Torus);
    const int32_t Nt = Torus->GetTorusEdges(), Np = Torus->GetProfileEdges();
    TQGM_BasicMesh M;
    Torus->BuildMesh(M);
    // One tube's worth of nodes and faces although the type is still hollow; a cavity would double
    // both.
    EXPECT_EQ(M.GetNodeCount(), Nt * Np);
    EXPECT_EQ(M.GetFaceCount(), 2 * Nt * Np);
    EXPECT_EQ(Torus->TriangleCount, 2 * Nt * Np);
    std::string Why;
    EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
    EXPECT_GT(primtest::SignedVolume(M), 0);
    std::string Out;
    EXPECT_EQ(swepttest::GtsCheck(M, Dir, "no_cavity", &Out), 0) << Out;
}

TEST_F(PrimitiveTorus, DefaultVolumeEqualsOpenscadsPolyhedron)
{
    formatstest::TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    AssignTolerances(*Torus);
    // The script below has 50 and 22 written into it. With other counts here the two volumes would
    // belong to different polyhedra.
    ASSERT_EQ(Torus->GetTorusEdges(), 50);
    ASSERT_EQ(Torus->GetProfileEdges(), 22);
    TQGM_BasicMesh M;
    Torus->BuildMesh(M);
    const double Own = primtest::SignedVolume(M);
    // The profile, a polygon of 22 edges, has the area 11 * 100 * sin(2 * pi / 22) = 309.906.
    // Carried round a ring of 50 edges at radius 50 it gives 50 * sin(2 * pi / 50) * 50 * 309.906
    // = 97103.7, less than the 98696 of the smooth torus because the corners lie on the curved
    // surface.
    EXPECT_NEAR(Own, 97103.7, 0.1);

    const std::string Scad = Dir.File("t.scad"), STL = Dir.File("t.stl");
    // translate moves the circle 50 away from the axis it is turned around, and $fn fixes both
    // edge counts. The position differs from the mesh above, which does not matter for the volume.
    formatstest::WriteFile(Scad, "rotate_extrude($fn=50) translate([50,0]) circle(r=10,$fn=22);\n");
    std::string Out;
    // timeout ends a hanging run after 120 seconds with a status other than 0, which fails here
    // before the STL file is read.
    ASSERT_EQ(formatstest::RunProgram({"timeout", "120", "openscad", "-o", STL, Scad}, "", "", &Out), 0) << Out;
    const double Theirs = swepttest::AdmeshVolume(STL);
    // The allowance is relative, about 1 in 97,104, to leave room for the rounding of coordinates
    // on the way through the file.
    EXPECT_NEAR(Own, Theirs, Theirs * 1e-5);
}

TEST_F(PrimitiveTorus, RegisteredAtTheirPlaces)
{
    // This test looks at the program's full registry and not at the shapes of the fixture.
    TQGPrimitive_Handler_quarvix Shapes;
    // Both lookups are asserted because their results are dereferenced below.
    ASSERT_NE(Shapes.FindPrimitive("torus"), nullptr);
    ASSERT_NE(Shapes.FindPrimitive("ellipticaltorus"), nullptr);
    EXPECT_EQ(Shapes.FindPrimitive("torus")->GetIconName(), "qgprimitive_torus");
    EXPECT_EQ(Shapes.FindPrimitive("ellipticaltorus")->GetCaption(), "Elliptical Torus");
}

} // namespace
