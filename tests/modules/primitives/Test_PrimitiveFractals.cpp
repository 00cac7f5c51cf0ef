// The Menger sponge and the Sierpinski pyramid: counts by depth, the depth
// refusals, the triangle limit, and sponges that stay closed at every size
// the settings allow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "modules/primitives/Unit_QGPrimitive_MengerSponge.h"
#include "modules/primitives/Unit_QGPrimitive_SierpinskiPyramid.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"
#include "tests/modules/primitives/SolidCheckSupport.h"

namespace {

// Checks two recursive solids through their settings, their display items and the meshes they
// build. The fixture gives a test a fresh registry with one primitive of each kind; the test then
// writes settings, calls BuildMesh on an empty mesh and compares counts, closedness or volume with
// known numbers. Settings act on one another: the depth fixes the smallest side, and a side that
// is too short refuses a greater depth, so the order of the setter calls matters. The last test
// leaves the fixture aside and walks the program's own registry.
class PrimitiveFractals : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The refusal test compares whole English messages, so the language has to be loaded.
        primtest::LoadEnglish();
        Sponge = std::make_unique<TQGPrimitive_MengerSponge>(&Registry);
        Pyramid = std::make_unique<TQGPrimitive_SierpinskiPyramid>(&Registry);
    }
    // Sides go in before the depth, because a depth is refused while a side is too short for it.
    // At 100 even depth 7 is accepted, which needs 0.4374.
    void SetSponge(float Size, int32_t Depth)
    {
        for (const char* K : {"sizex", "sizey", "sizez"})
            Sponge->SetFloatSetting(K, Size, true);
        Sponge->SetStringListSetting("steps", Depth, true);
    }
    // Declared before the two primitives, so it is destroyed after them; both were constructed
    // with its address.
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_MengerSponge> Sponge;
    std::unique_ptr<TQGPrimitive_SierpinskiPyramid> Pyramid;
};

} // namespace

TEST_F(PrimitiveFractals, MengerCountsByDepth)
{
    struct TCase {
        int32_t Depth;
        int32_t Triangles;
        int32_t Nodes;
    } Cases[] = {{0, 12, 8}, {1, 144, 64}, {2, 2112, 896}, {3, 36096, 15232}};
    // The triangle counts follow 2 * (2 * 20^d + 4 * 8^d): depth 2 gives 2 * (800 + 256) = 2112.
    // The mesh, the display item and the static function must agree on the number.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Depth);
        SetSponge(100, C.Depth);
        TQGM_BasicMesh M;
        Sponge->BuildMesh(M);
        EXPECT_EQ(M.GetFaceCount(), C.Triangles);
        EXPECT_EQ(M.GetNodeCount(), C.Nodes);
        EXPECT_EQ(Sponge->FindIntegerDisplayItem("triangles", true)->GetValue(), C.Triangles);
        EXPECT_EQ(TQGPrimitive_MengerSponge::TriangleCountForDepth(C.Depth), C.Triangles);
    }
}

TEST_F(PrimitiveFractals, MengerDepthRefusalAndSideMinimum)
{
    ASSERT_EQ(Sponge->GetStringListSetting("steps", true), 1);
    Sponge->SetStringListSetting("steps", 7, true);
    EXPECT_EQ(Sponge->GetStringListSetting("steps", true), 7);
    // The smallest side is 0.0002 * 3^depth, here 0.0002 * 2187 = 0.4374. A smaller value is
    // raised to it rather than rejected.
    EXPECT_FLOAT_EQ(Sponge->FindFloatSetting("sizex", true)->GetMinimum(), 0.4374f);
    Sponge->SetFloatSetting("sizex", 0.1f, true);
    EXPECT_FLOAT_EQ(Sponge->GetFloatSetting("sizex", true), 0.4374f);
    // A side of 0.4 refuses depth 7 and keeps the old depth.
    Sponge->SetStringListSetting("steps", 0, true);
    // Works only after the return to depth 0, since at depth 7 the 0.4 would be raised to 0.4374.
    // One short side is enough for the refusal.
    Sponge->SetFloatSetting("sizey", 0.4f, true);
    Sponge->SetStringListSetting("steps", 7, true);
    EXPECT_EQ(Sponge->GetStringListSetting("steps", true), 0);
    // The refused depth leaves the minimum alone as well. At depth 0 the product is just 0.0002,
    // so the fixed floor of 0.003 applies.
    EXPECT_FLOAT_EQ(Sponge->FindFloatSetting("sizex", true)->GetMinimum(), 0.003f);
}

TEST_F(PrimitiveFractals, MengerDepthsBeyondTheLimitCreateNoNode)
{
    // Depth 6 is the first one over the limit; depth 5 has 13062144 triangles. The count for depth
    // 7 does not fit in 32 bits, so its message also shows that the number is not cut off.
    struct TCase {
        int32_t Depth;
        const char* Message;
    } Cases[] = {
        {6, "The primitive \"Menger Sponge\" would have 258097152 triangles; at most 20000000 can be built."},
        {7, "The primitive \"Menger Sponge\" would have 5136777216 triangles; at most 20000000 can be built."}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Depth);
        SetSponge(100, C.Depth);
        // The setting itself accepts these depths at side 100; the refusal comes from BuildMesh.
        ASSERT_EQ(Sponge->GetStringListSetting("steps", true), C.Depth);
        TQGM_BasicMesh M;
        try {
            Sponge->BuildMesh(M);
            FAIL() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
        // The mesh must still be empty after the exception, so the limit has to be tested before
        // the first node is made.
        EXPECT_EQ(M.GetNodeCount(), 0);
    }
}

TEST_F(PrimitiveFractals, MengerStaysClosedAtLargeSizes)
{
    formatstest::TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    // Indexed by depth; entry 0 is a filler, as the loop starts at depth 1.
    const int32_t Nodes[] = {0, 64, 896, 15232};
    // Above 1024 neighbouring floats lie at least 0.00012 apart, more than the 0.0001 tolerance. A
    // corner computed in two slightly different ways would then stay two nodes, which the node
    // count and the closedness checks would show.
    for (float Size : {100.0f, 3000.0f, 10000.0f})
        for (int32_t Depth = 1; Depth <= 3; ++Depth) {
            const std::string Name = "sponge" + std::to_string(static_cast<int>(Size)) + "_" + std::to_string(Depth);
            SCOPED_TRACE(Name);
            SetSponge(Size, Depth);
            TQGM_BasicMesh M;
            Sponge->BuildMesh(M);
            EXPECT_EQ(M.GetNodeCount(), Nodes[Depth]);
            std::string Why;
            EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
            EXPECT_TRUE(M.IsClosed());
            // A surface turned inside out can still be closed and consistently oriented; the sign
            // of the volume tells the two apart.
            EXPECT_GT(primtest::SignedVolume(M), 0);
            EXPECT_EQ(solidcheck::GtsCheck(M, Dir.File(Name)), 0);
        }
}

// The corners are made once per grid position without asking the curator;
// that is sound only while no two grid positions come closer than its
// tolerance (0.0001) on every axis. At the smallest sides each depth allows
// the grid lines stay that far apart, every corner is its own node, and the
// sponge is as closed as at size 100.
TEST_F(PrimitiveFractals, MengerAtTheSmallestSidesKeepsEveryGridPositionApart)
{
    struct TCase {
        int32_t Depth;
        float X, Y, Z; // 0: the smallest side the depth allows
        int32_t Nodes;
    } Cases[] = {{0, 0, 0, 0, 8},          {1, 0, 0, 0, 64},          {2, 0, 10000, 0, 896},
                 {3, 0, 0, 0, 15232},      {3, 0.0055f, 7, 0, 15232}, {4, 0, 0, 1, 283520}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Depth);
        // Back to 100 first: the sides left by one case can be too short for the next depth, as
        // 0.0055 is for depth 4, which needs 0.0162.
        SetSponge(100, C.Depth);
        ASSERT_EQ(Sponge->GetStringListSetting("steps", true), C.Depth);
        // The product exceeds the 0.003 floor from depth 3 on: 0.0018 at depth 2, 0.0054 at depth
        // 3. That is why 0.0055 is a valid side in the table.
        const float Smallest = 0.0002f * std::pow(3.0f, static_cast<float>(C.Depth));
        const float Sides[3] = {C.X, C.Y, C.Z};
        const char* Keys[3] = {"sizex", "sizey", "sizez"};
        for (int a = 0; a < 3; ++a) {
            // A side of 0 is raised to the minimum of the current depth, so the depth must be set
            // already.
            Sponge->SetFloatSetting(Keys[a], Sides[a], true);
            if (Sides[a] == 0) {
                ASSERT_FLOAT_EQ(Sponge->GetFloatSetting(Keys[a], true), std::max(Smallest, 0.003f));
            }
        }
        TQGM_BasicMesh M;
        Sponge->BuildMesh(M);
        EXPECT_EQ(M.GetNodeCount(), C.Nodes);
        EXPECT_EQ(M.GetFaceCount(), TQGPrimitive_MengerSponge::TriangleCountForDepth(C.Depth));
        EXPECT_TRUE(M.IsClosed());
        if (C.Depth <= 3) {
            std::string Why;
            EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
        }
        // A side cut into 3^depth cells has one more grid line than cells, so 10 at depth 2.
        // Rounding guards against a power that comes out just below the whole number.
        const int32_t Lines = static_cast<int32_t>(std::lround(std::pow(3.0, C.Depth))) + 1;
        for (int a = 0; a < 3; ++a) {
            std::vector<float> V;
            for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
                const TMeshNode* N = M.GetNode(i);
                V.push_back(a == 0 ? N->X : a == 1 ? N->Y : N->Z);
            }
            std::sort(V.begin(), V.end());
            // Equality is exact here: nodes on one grid line must carry the identical float, or
            // the line is counted twice and the next check fails.
            V.erase(std::unique(V.begin(), V.end()), V.end());
            EXPECT_EQ(static_cast<int32_t>(V.size()), Lines) << "axis " << a;
            // At the smallest side from depth 3 on, the lines are nominally 0.0002 apart, twice
            // the tolerance, which leaves room for float rounding. The difference is taken in
            // double so that it adds no rounding of its own.
            for (size_t g = 1; g < V.size(); ++g)
                ASSERT_GE(static_cast<double>(V[g]) - V[g - 1], 0.0001) << "axis " << a << " line " << g;
        }
    }
}

TEST_F(PrimitiveFractals, SierpinskiCountsByStepsAndBase)
{
    struct TCase {
        int32_t Base;
        int32_t Steps;
        int32_t Triangles;
        int32_t Nodes; // -1: not checked
    } Cases[] = {{0, 0, 4, 4}, {1, 0, 6, 5}, {0, 3, 256, -1}, {1, 3, 750, -1}, {0, 7, 65536, -1}, {1, 7, 468750, -1}};
    // A step turns one pyramid into 4 copies on the triangular base and 5 on the square one,
    // giving 4 * 4^n and 6 * 5^n triangles: 6 * 125 = 750 at 3 steps.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Base) + "/" + std::to_string(C.Steps));
        Pyramid->SetStringListSetting("base", C.Base, true);
        Pyramid->SetStringListSetting("steps", C.Steps, true);
        ASSERT_EQ(Pyramid->GetStringListSetting("steps", true), C.Steps);
        TQGM_BasicMesh M;
        Pyramid->BuildMesh(M);
        EXPECT_EQ(M.GetFaceCount(), C.Triangles);
        EXPECT_EQ(Pyramid->FindIntegerDisplayItem("triangles", true)->GetValue(), C.Triangles);
        if (C.Nodes >= 0) {
            EXPECT_EQ(M.GetNodeCount(), C.Nodes);
        }
        // The triangular copies touch at corners only: shared corners are
        // merged, each copy keeps its own edges.
        if (C.Base == 0) {
            // Four copies share six corners, so a step takes N nodes to 4N - 6: 4, 10, 34, 130.
            // That is 2 * 4^n + 2.
            EXPECT_EQ(M.GetNodeCount(), 2 * static_cast<int32_t>(std::pow(4, C.Steps)) + 2);
        }
        EXPECT_GT(primtest::SignedVolume(M), 0);
        // The tolerance is relative because the volume shrinks with the steps; on the triangular
        // base a step halves it.
        EXPECT_NEAR(primtest::SignedVolume(M), Pyramid->FindFloatDisplayItem("volume", true)->GetValue(),
                    Pyramid->FindFloatDisplayItem("volume", true)->GetValue() * 1e-4);
    }
}

TEST_F(PrimitiveFractals, SierpinskiDerivedValuesAndLengthRules)
{
    // Base length 150 and height 100: the base area 150^2 * sqrt(3) / 4 = 9742.79, times 100 / 3.
    EXPECT_NEAR(Pyramid->FindFloatDisplayItem("volume", true)->GetValue(), 324759.5, 0.5);
    // The base edge wins here, as the lateral edge is about 132.3.
    EXPECT_NEAR(Pyramid->FindFloatDisplayItem("trianglelength", true)->GetValue(), 150.0, 1e-4);
    // A steep pyramid: the lateral edge is the longer one, halved per step.
    Pyramid->SetFloatSetting("sizez", 300.0f, true);
    Pyramid->SetStringListSetting("steps", 2, true);
    // 86.60254 is 150 / sqrt(3), the distance from the base centre to a corner. The lateral edge
    // is about 312.25, and two halvings leave 78.06.
    EXPECT_NEAR(Pyramid->FindFloatDisplayItem("trianglelength", true)->GetValue(),
                std::sqrt(86.60254 * 86.60254 + 300.0 * 300.0) / 4, 1e-3);
    Pyramid->SetStringListSetting("steps", 0, true);
    Pyramid->SetFloatSetting("sizez", 100.0f, true);

    // Doubling the volume scales both lengths by 2^(1/3); 0 and the current
    // value change nothing.
    TQGPrimitive_EntityDisplayItem_Float* V = Pyramid->FindFloatDisplayItem("volume", true);
    V->SetValue(0);
    V->SetValue(V->GetValue());
    EXPECT_FLOAT_EQ(Pyramid->GetFloatSetting("baselength", true), 150.0f);
    V->SetValue(2 * V->GetValue());
    EXPECT_NEAR(Pyramid->GetFloatSetting("baselength", true), 150.0 * std::cbrt(2.0), 1e-3);
    EXPECT_NEAR(Pyramid->GetFloatSetting("sizez", true), 100.0 * std::cbrt(2.0), 1e-3);
    TQGPrimitive_EntityDisplayItem_Float* S = Pyramid->FindFloatDisplayItem("surface", true);
    const float Before = Pyramid->GetFloatSetting("sizez", true);
    // Surface grows with the square of the lengths, so four times the surface doubles the height.
    S->SetValue(4 * S->GetValue());
    EXPECT_NEAR(Pyramid->GetFloatSetting("sizez", true), 2 * Before, 1e-3);

    // Lengths of 0.02: steps 6 is accepted, 7 refused; then both lengths
    // have the minimum 0.0128.
    Pyramid->SetFloatSetting("baselength", 0.02f, true);
    Pyramid->SetFloatSetting("sizez", 0.02f, true);
    Pyramid->SetStringListSetting("steps", 6, true);
    EXPECT_EQ(Pyramid->GetStringListSetting("steps", true), 6);
    // The minimum length is 0.0002 * 2^steps: 0.0128 at 6 steps, but 0.0256 at 7, which is more
    // than 0.02.
    Pyramid->SetStringListSetting("steps", 7, true);
    EXPECT_EQ(Pyramid->GetStringListSetting("steps", true), 6);
    EXPECT_FLOAT_EQ(Pyramid->FindFloatSetting("baselength", true)->GetMinimum(), 0.0128f);
    EXPECT_FLOAT_EQ(Pyramid->FindFloatSetting("sizez", true)->GetMinimum(), 0.0128f);
}

TEST(PrimitiveRegistryShapes, TheProgramsRegistryHoldsTheCurvedAndFractalShapesInTableOrder)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler_quarvix Registry;
    const char* Names[] = {"sphere", "ellipsoid", "mengersponge", "sierpinskipyramid"};
    int32_t Last = -1;
    for (const char* Name : Names) {
        SCOPED_TRACE(Name);
        TQGPrimitive_Entity* P = Registry.FindPrimitive(Name);
        ASSERT_NE(P, nullptr);
        // Found by comparing pointers, so the lookup by name must return the registry's own
        // object. If it is not found, the index stays -1 and fails the order check.
        int32_t Index = -1;
        for (int32_t i = 0; i < Registry.GetPrimitiveCount(); ++i)
            if (Registry.GetPrimitive(i) == P)
                Index = i;
        EXPECT_GT(Index, Last);
        Last = Index;
        EXPECT_NE(P->GetSmallIcon(), nullptr);
        TQGM_BasicMesh M;
        P->BuildMesh(M);
        EXPECT_GT(M.GetFaceCount(), 0);
        EXPECT_TRUE(M.IsClosed());
    }
    // The whole table in its order.
    const char* Table[] = {"box",       "pyramid",      "frustumpyramid", "cylinder",     "cone",
                           "frustumcone", "sphere",     "ellipsoid",      "torus",        "ellipticaltorus",
                           "helix",     "screw",        "nut",            "gearwheel",    "moebiusstrip",
                           "kleinbottle", "mengersponge", "sierpinskipyramid"};
    // Has to stop the test on a mismatch, because the loop below indexes the table by the
    // registry's count and a longer registry would read past its end.
    ASSERT_EQ(Registry.GetPrimitiveCount(), static_cast<int32_t>(std::size(Table)));
    for (int32_t i = 0; i < Registry.GetPrimitiveCount(); ++i)
        EXPECT_EQ(Registry.GetPrimitive(i)->GetName(), Table[i]) << i;
}
