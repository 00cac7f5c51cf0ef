// The Moebius strip and the Klein bottle: their couplings, counts, borders
// (one loop or two for the strip, none for the bottle) and the refused
// bottle whose height equals its opening radius.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <set>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "modules/primitives/Unit_QGPrimitive_KleinBottle.h"
#include "modules/primitives/Unit_QGPrimitive_MoebiusStrip.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"
#include "tests/modules/primitives/SweptTestSupport.h"

namespace {

// The lengths of the border loops (edges on one face), sorted.
std::multiset<size_t> BorderLoops(TQGM_VirtualMesh& M)
{
    // Holds border edges only, each entered from both ends, so the walk below can leave a node
    // either way and the interior of the mesh never joins two loops.
    std::map<TMeshNode*, std::vector<TMeshNode*>> Next;
    size_t Edges = 0;
    for (const auto& [E, N] : swepttest::EdgeUse(M))
        if (N == 1) {
            Next[E.first].push_back(E.second);
            Next[E.second].push_back(E.first);
            ++Edges;
        }
    // The map is ordered by node address, so loops turn up in no fixed order; the multiset sorts
    // the lengths and keeps equal ones, as in {20, 20}.
    std::multiset<size_t> Loops;
    std::set<TMeshNode*> Seen;
    for (const auto& [Start, Adj] : Next) {
        if (Seen.count(Start) != 0)
            continue;
        // Every border node has two border neighbours on a clean border.
        EXPECT_EQ(Adj.size(), 2u);
        // Flood fill over one loop. A node is marked as seen when it is pushed, not when it is
        // popped, so the two ends of the walk cannot count the node where they meet twice. In a
        // closed loop the number of nodes equals the number of edges, which makes Len the loop's
        // length.
        size_t Len = 0;
        std::vector<TMeshNode*> Stack{Start};
        Seen.insert(Start);
        while (!Stack.empty()) {
            TMeshNode* P = Stack.back();
            Stack.pop_back();
            ++Len;
            for (TMeshNode* Q : Next[P])
                if (Seen.insert(Q).second)
                    Stack.push_back(Q);
        }
        Loops.insert(Len);
    }
    return Loops;
}

class PrimitiveMoebius : public ::testing::Test {
protected:
    void SetUp() override
    {
        primtest::LoadEnglish();
        Strip = std::make_unique<TQGPrimitive_MoebiusStrip>(&Registry);
    }
    // Declared before the strip, which is given its address: members are destroyed in reverse
    // order, so the registry outlives the strip.
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_MoebiusStrip> Strip;
};

// The counts come from 20 rings of 5 nodes: 20 * 5 = 100 nodes, and 20 * 4 quads of two triangles
// = 160 faces. Nodes are stored ring by ring, so indices 0 to 4 are the first ring.
TEST_F(PrimitiveMoebius, DefaultStrip)
{
    TQGM_BasicMesh M;
    Strip->BuildMesh(M);
    EXPECT_EQ(M.GetNodeCount(), 100);
    EXPECT_EQ(M.GetFaceCount(), 160);
    EXPECT_EQ(Strip->TriangleCount, 160);
    // Ring 0: the band across x = 160 ... 180 at y = 120, z = 20.
    for (int32_t k = 0; k <= 4; ++k) {
        EXPECT_NEAR(M.GetNode(k)->X, 160 + 5 * k, 1e-4);
        EXPECT_NEAR(M.GetNode(k)->Y, 120, 1e-4);
        EXPECT_NEAR(M.GetNode(k)->Z, 20, 1e-4);
    }
    // The offsets across the band cancel out within each ring, so the mean of all nodes is the
    // mean of the centre line. Ring 0 has its middle at x = 170, which is 100 from the expected
    // centre at 70.
    double Sum[3] = {0, 0, 0};
    for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
        Sum[0] += M.GetNode(i)->X;
        Sum[1] += M.GetNode(i)->Y;
        Sum[2] += M.GetNode(i)->Z;
    }
    EXPECT_NEAR(Sum[0] / 100, 70, 1e-3);
    EXPECT_NEAR(Sum[1] / 100, 120, 1e-3);
    EXPECT_NEAR(Sum[2] / 100, 20, 1e-3);
}

TEST_F(PrimitiveMoebius, TurnsDecideTheBorder)
{
    // With an even number of half turns each edge of the band meets itself after one lap, giving
    // two loops of 20. With an odd number it continues as the opposite edge and closes only after
    // two laps, giving one loop of 40.
    struct TCase {
        int32_t Turns;
        std::multiset<size_t> Loops;
    } Cases[] = {{0, {20, 20}}, {1, {40}}, {2, {20, 20}}, {3, {40}}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Turns);
        Strip->SetIntegerSetting("turns", C.Turns, true);
        // Assigned after the turns because they can raise this count; the loop lengths expected
        // above hold for 20 rings only.
        Strip->SetIntegerSetting("tang_edges", 20, true);
        TQGM_BasicMesh M;
        Strip->BuildMesh(M);
        EXPECT_EQ(BorderLoops(M), C.Loops);
        // Inside the band every edge lies on two faces.
        for (const auto& [E, N] : swepttest::EdgeUse(M))
            EXPECT_LE(N, 2);
        // An odd number of half turns leaves a one-sided band: its faces
        // cannot all agree across the seam.
        EXPECT_EQ(M.HasOrientationConflict(), C.Turns % 2 == 1);
        // Without a half turn the band never leaves its plane, so each node keeps the height of
        // the centre line.
        if (C.Turns == 0)
            for (int32_t i = 0; i < M.GetNodeCount(); ++i)
                EXPECT_NEAR(M.GetNode(i)->Z, 20, 1e-4);
    }
}

TEST_F(PrimitiveMoebius, Couplings)
{
    // Many half turns need enough rings: the minimum rises to 33 and pulls the current value up
    // with it.
    Strip->SetIntegerSetting("turns", 30, true);
    EXPECT_EQ(Strip->GetIntegerSetting("tang_edges", true), 33);
    EXPECT_EQ(Strip->FindIntegerSetting("tang_edges", true)->GetMinimum(), 33);
    Strip->SetIntegerSetting("turns", 1, true);

    // A radius may not fall below half the band's width. The band is 20 wide, so 5 becomes 10, and
    // the band's maximum drops to twice that radius, 20.
    Strip->SetFloatSetting("radius_x", 5, true);
    EXPECT_FLOAT_EQ(Strip->GetFloatSetting("radius_x", true), 10.0f);
    auto* Band = Strip->FindFloatSetting("band_width", true);
    EXPECT_FLOAT_EQ(Band->GetMaximum(), 20.0f);
    Strip->SetFloatSetting("radius_x", 100, true);
    EXPECT_FLOAT_EQ(Band->GetMaximum(), 20.0f) << "the band's maximum does not grow back";

    // New strips are needed here, since the maximum lowered above would hold the band at 20. The
    // limit is then tried from both sides: radius 25 cuts a band of 60 to 50, while a band of 60
    // already in place lifts a radius of 20 to 30.
    TQGPrimitive_MoebiusStrip Fresh(&Registry);
    Fresh.SetFloatSetting("radius_y", 25, true);
    Fresh.SetFloatSetting("band_width", 60, true);
    EXPECT_FLOAT_EQ(Fresh.GetFloatSetting("band_width", true), 50.0f);
    TQGPrimitive_MoebiusStrip Wide(&Registry);
    Wide.SetFloatSetting("band_width", 60, true);
    ASSERT_FLOAT_EQ(Wide.GetFloatSetting("band_width", true), 60.0f);
    Wide.SetFloatSetting("radius_y", 20, true);
    EXPECT_FLOAT_EQ(Wide.GetFloatSetting("radius_y", true), 30.0f);

    // The diameter row writes half its value into the radius. A diameter of 1 would mean a radius
    // of 0.5, below half the band; such an entry is dropped and the radius stays at 150, it is not
    // moved to the nearest allowed value.
    auto* D = Strip->FindFloatDisplayItem("diameter_y", true);
    D->SetValue(300);
    EXPECT_FLOAT_EQ(Strip->GetFloatSetting("radius_y", true), 150.0f);
    D->SetValue(1);
    EXPECT_FLOAT_EQ(Strip->GetFloatSetting("radius_y", true), 150.0f);
}

class PrimitiveKlein : public ::testing::Test {
protected:
    void SetUp() override
    {
        primtest::LoadEnglish();
        Bottle = std::make_unique<TQGPrimitive_KleinBottle>(&Registry);
    }
    // The tube radius of ring i: the distance of its points from their mean.
    static double RingRadius(TQGM_VirtualMesh& M, int32_t Ring, int32_t Nv, double* Spread)
    {
        // The mean is the ring's centre only if its points are evenly spaced on a circle. Spread
        // reports how far that fails: it is 0 for a true circle. Ring and Nv must match the built
        // mesh, as the nodes are addressed as Ring * Nv + j.
        double C[3] = {0, 0, 0};
        for (int32_t j = 0; j < Nv; ++j) {
            const TMeshNode* N = M.GetNode(Ring * Nv + j);
            C[0] += N->X / Nv;
            C[1] += N->Y / Nv;
            C[2] += N->Z / Nv;
        }
        double Min = 1e30, Max = 0;
        for (int32_t j = 0; j < Nv; ++j) {
            const TMeshNode* N = M.GetNode(Ring * Nv + j);
            const double D = std::hypot(N->X - C[0], N->Y - C[1], N->Z - C[2]);
            Min = std::min(Min, D);
            Max = std::max(Max, D);
        }
        *Spread = Max - Min;
        return (Min + Max) / 2;
    }
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_KleinBottle> Bottle;
};

// 70 rings of 50 points give 3500 nodes, and with both directions wrapping round each node
// accounts for one quad, so 7000 triangles. Two faces on every edge means that no border is left.
TEST_F(PrimitiveKlein, DefaultBottleIsClosed)
{
    TQGM_BasicMesh M;
    Bottle->BuildMesh(M);
    EXPECT_EQ(M.GetNodeCount(), 3500);
    EXPECT_EQ(M.GetFaceCount(), 7000);
    EXPECT_EQ(Bottle->TriangleCount, 7000);
    for (const auto& [E, N] : swepttest::EdgeUse(M))
        EXPECT_EQ(N, 2);
    // s = 18.6: ring 0 sits at the cusp, -2.5 s below the curve's middle,
    // and ring 35 (u = pi) at the top, 2.5 s above it.
    double C0 = 0, C35 = 0;
    for (int32_t j = 0; j < 50; ++j) {
        C0 += M.GetNode(j)->Z / 50.0;
        C35 += M.GetNode(35 * 50 + j)->Z / 50.0;
    }
    EXPECT_NEAR(C0, -2.5 * 18.6, 0.01);
    EXPECT_NEAR(C35, 2.5 * 18.6, 0.01);
    double Spread = 0;
    EXPECT_NEAR(RingRadius(M, 0, 50, &Spread), 7.0, 0.05);
    // At u = pi / 2 the widest ring, 7 (2 - 0.15) = 12.95.
    TQGM_BasicMesh W;
    // With 72 rings a quarter of the way falls exactly on ring 18 and three quarters on ring 54;
    // with the default 70 it would fall between rings 17 and 18. The narrowest ring is 7 * 0.15 =
    // 1.05.
    Bottle->SetIntegerSetting("tang_edges", 72, true);
    Bottle->BuildMesh(W);
    EXPECT_NEAR(RingRadius(W, 18, 50, &Spread), 12.95, 0.05);
    EXPECT_NEAR(RingRadius(W, 54, 50, &Spread), 1.05, 0.05);
}

TEST_F(PrimitiveKlein, FullNeckGivesConstantRadius)
{
    // At 100 percent the part of the radius that varies along the tube vanishes, so rings from the
    // first to the last, 69, must all measure 7.
    Bottle->SetFloatSetting("neck_thickness", 100, true);
    TQGM_BasicMesh M;
    Bottle->BuildMesh(M);
    for (int32_t Ring : {0, 10, 17, 35, 52, 69}) {
        double Spread = 0;
        EXPECT_NEAR(RingRadius(M, Ring, 50, &Spread), 7.0, 0.01) << Ring;
        EXPECT_LT(Spread, 0.01) << Ring;
    }
}

TEST_F(PrimitiveKlein, OddRingSizesCloseToo)
{
    for (int32_t Nv : {11, 49, 50}) {
        SCOPED_TRACE(Nv);
        // Odd and even ring sizes are both needed because the seam pairs its points by a different
        // formula for each.
        Bottle->SetIntegerSetting("rad_edges", Nv, true);
        Bottle->SetIntegerSetting("tang_edges", 13, true);
        TQGM_BasicMesh M;
        Bottle->BuildMesh(M);
        EXPECT_EQ(M.GetFaceCount(), 2 * 13 * Nv);
        for (const auto& [E, N] : swepttest::EdgeUse(M))
            EXPECT_EQ(N, 2);
        // Point j of the last ring is joined to point (Nv - 1) / 2 - j (odd)
        // or Nv / 2 - j (even) of ring 0: the last closing quad's corners.
        const int32_t Base = (Nv - (Nv % 2)) / 2;
        TMeshNode* Last0 = M.GetNode(12 * Nv + 0);
        TMeshNode* First = M.GetNode(((Base % Nv) + Nv) % Nv);
        bool Joined = false;
        for (const auto& [E, N] : swepttest::EdgeUse(M))
            if ((E.first == Last0 && E.second == First) || (E.first == First && E.second == Last0))
                Joined = true;
        EXPECT_TRUE(Joined);
    }
}

TEST_F(PrimitiveKlein, HeightEqualToRadiusIsRefused)
{
    // Both values are accepted when typed; the clash is only found when the mesh is built, and it
    // must be reported before the mesh receives a node.
    Bottle->SetFloatSetting("sizez", 20, true);
    Bottle->SetFloatSetting("radius", 20, true);
    TQGM_BasicMesh M;
    try {
        Bottle->BuildMesh(M);
        ADD_FAILURE() << "built";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "The height of the Klein bottle must differ from its opening radius.");
    }
    EXPECT_EQ(M.GetNodeCount(), 0);
    // Below the radius the formulas stand: a closed, finite mesh.
    Bottle->SetFloatSetting("radius", 30, true);
    TQGM_BasicMesh N;
    Bottle->BuildMesh(N);
    for (int32_t i = 0; i < N.GetNodeCount(); ++i)
        ASSERT_TRUE(std::isfinite(N.GetNode(i)->X) && std::isfinite(N.GetNode(i)->Z)) << i;
}

TEST(PrimitiveSweptRegistry, StripAndBottleRegistered)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler_quarvix Shapes;
    ASSERT_NE(Shapes.FindPrimitive("moebiusstrip"), nullptr);
    ASSERT_NE(Shapes.FindPrimitive("kleinbottle"), nullptr);
    // The icon name has an underscore that the primitive's name lacks, so one cannot be formed
    // from the other.
    EXPECT_EQ(Shapes.FindPrimitive("kleinbottle")->GetIconName(), "qgprimitive_klein_bottle");
    EXPECT_EQ(Shapes.FindPrimitive("moebiusstrip")->GetIconName(), "qgprimitive_moebiusstrip");
}

} // namespace
