// The gear wheel: module, teeth and pitch diameter kept consistent, the
// hole kept inside the tooth roots, and closed meshes from 7 to 1000 teeth.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_GearWheel.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"
#include "tests/modules/primitives/SolidCheckSupport.h"

namespace {

class PrimitiveGearWheel : public ::testing::Test {
protected:
    void SetUp() override
    {
        primtest::LoadEnglish();
        G = std::make_unique<TQGPrimitive_GearWheel>(&Registry);
    }
    float F(const char* K) { return G->GetFloatSetting(K, true); }
    int32_t I(const char* K) { return G->GetIntegerSetting(K, true); }
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_GearWheel> G;
    formatstest::TTempFolder Dir;
};

TEST_F(PrimitiveGearWheel, DefaultsGiveTheirRadiiAndTriangles)
{
    EXPECT_EQ(G->GetName(), "gearwheel");
    EXPECT_EQ(G->GetIconName(), "qgprimitive_gearwheel");
    EXPECT_EQ(G->GetCaption(), "Gear Wheel");
    EXPECT_EQ(G->FindIntegerSetting("color", true)->GetValue(), 8421504);
    EXPECT_EQ(G->FindDisplayItem("bottomclearance", true)->GetOptions().UnitText,
              "QGPRIMITIVE_DISPLAYITEM_MULT_BY_MODULE");
    const float Alpha = static_cast<float>(std::numbers::pi / 9);
    const float R = 30 * 5.0f / 2, Rb = R * std::cos(Alpha);
    EXPECT_FLOAT_EQ(R, 75);
    EXPECT_FLOAT_EQ(R + 5, 80);
    EXPECT_FLOAT_EQ(R - (0.2f * 5 + 5), 69);
    EXPECT_NEAR(Rb, 70.477f, 0.001f);
    EXPECT_NEAR(std::sqrt(80 * 80 / (Rb * Rb) - 1), 0.5371f, 0.0001f);

    TQGM_BasicMesh M;
    G->BuildMesh(M);
    // The builder only cuts the sides of triangles; the faces are the 3120
    // queued ones.
    EXPECT_EQ(M.GetFaceCount(), 3120);
    EXPECT_EQ(G->TriangleCount, 3120);
    TOutbox Box;
    M.GetBoundingBox(nullptr, Box);
    EXPECT_NEAR(Box.Max.x - Box.Min.x, 160, 0.1);
    EXPECT_NEAR(Box.Max.y - Box.Min.y, 160, 0.1);
    EXPECT_NEAR(Box.Max.z - Box.Min.z, 15, 1e-4);
    // The tips lie on the tip circle, the roots on the root circle.
    double MinR = 1e9, MaxR = 0;
    for (int32_t f = 0; f < M.GetFaceCount(); ++f) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(f), A, B, C);
        for (TMeshNode* N : {A, B, C}) {
            const double Rn = std::hypot(N->X, N->Y);
            if (Rn > 17.25 + 1e-3) {
                MinR = std::min(MinR, Rn);
                MaxR = std::max(MaxR, Rn);
            }
        }
    }
    EXPECT_NEAR(MinR, 69, 1e-3);
    EXPECT_NEAR(MaxR, 80, 1e-3);
}

TEST_F(PrimitiveGearWheel, RootPointsOnlyWhileTheBaseCircleLiesAboveTheRoots)
{
    // 104 faces per tooth with root points, 96 without; 40 teeth: rb 93.97
    // below rf 94.
    struct TCase {
        int32_t Teeth, FacesPerTooth;
    };
    for (const TCase& C : {TCase{39, 104}, TCase{40, 96}}) {
        SCOPED_TRACE(C.Teeth);
        G->SetIntegerSetting("teeth", C.Teeth, true);
        TQGM_BasicMesh M;
        G->BuildMesh(M);
        EXPECT_EQ(M.GetFaceCount(), C.Teeth * C.FacesPerTooth);
    }
}

TEST_F(PrimitiveGearWheel, ModuleTeethAndPitchDiameterStayConsistent)
{
    G->SetFloatSetting("pitchdiameter", 151, true);
    EXPECT_EQ(I("teeth"), 31);
    EXPECT_FLOAT_EQ(F("pitchdiameter"), 155);

    G->SetIntegerSetting("teeth", 30, true);
    G->SetFloatSetting("module", 2, true);
    EXPECT_FLOAT_EQ(F("pitchdiameter"), 60);
    EXPECT_EQ(I("teeth"), 30);
    EXPECT_FLOAT_EQ(F("radiushole"), 17.25f);
    G->SetFloatSetting("radiushole", 100, true);
    EXPECT_FLOAT_EQ(F("radiushole"), 27);

    // Every module and teeth count of a table: the diameter is their product
    // and the teeth stay.
    for (float Module : {0.05f, 0.1f, 0.3f, 1.0f, 1.25f, 2.5f, 7.7f, 60.0f})
        for (int32_t Teeth : {7, 13, 24, 100, 833}) {
            G->SetFloatSetting("module", Module, true);
            G->SetIntegerSetting("teeth", Teeth, true);
            EXPECT_EQ(I("teeth"), Teeth) << Module;
            G->SetFloatSetting("module", Module, true);
            EXPECT_EQ(I("teeth"), Teeth) << Module;
            if (Teeth * Module >= 2 && Teeth * Module <= 50000)
                EXPECT_FLOAT_EQ(F("pitchdiameter"), static_cast<float>(Teeth) * Module) << Module << " " << Teeth;
        }
}

TEST_F(PrimitiveGearWheel, FewTeethLowerTheHoleBelowTheRoots)
{
    // 7 teeth of module 5: pitch diameter 35, root radius 11.5; the hole
    // stops at 0.99 x 11.5, below 0.45 x 35 = 15.75.
    G->SetFloatSetting("radiushole", 60, true);
    G->SetIntegerSetting("teeth", 7, true);
    EXPECT_FLOAT_EQ(F("pitchdiameter"), 35);
    EXPECT_FLOAT_EQ(F("radiushole"), 11.385f);
    G->SetFloatSetting("radiushole", 15.75f, true);
    EXPECT_FLOAT_EQ(F("radiushole"), 11.385f);
    // Through the pitch diameter as well.
    G->SetIntegerSetting("teeth", 30, true);
    G->SetFloatSetting("radiushole", 60, true);
    G->SetFloatSetting("pitchdiameter", 40, true);
    EXPECT_EQ(I("teeth"), 8);
    EXPECT_FLOAT_EQ(F("radiushole"), GearHoleLimit(40, 5, 0.2f));
    // From 27 teeth on, 0.45 x the pitch diameter is the smaller bound.
    EXPECT_FLOAT_EQ(GearHoleLimit(27 * 5, 5, 0.2f), 0.45f * 27 * 5);
    EXPECT_LT(GearHoleLimit(26 * 5, 5, 0.2f), 0.45f * 26 * 5);
}

TEST_F(PrimitiveGearWheel, StoredHoleReachingTheRootsRefusesTheBuild)
{
    G->SetIntegerSetting("teeth", 20, true);
    G->SetFloatSetting("bottomclearance", 0, true);
    G->SetFloatSetting("radiushole", 100, true);
    // A larger clearance deepens the roots under the stored hole.
    G->SetFloatSetting("bottomclearance", 0.3f, true);
    TQGM_BasicMesh M;
    try {
        G->BuildMesh(M);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(std::string(E.what()), "The hole of the gear wheel reaches the tooth roots.");
    }
    EXPECT_EQ(M.GetNodeCount(), 0);
    // A clearance of 0: the dedendum is the module.
    G->SetFloatSetting("bottomclearance", 0, true);
    TQGM_BasicMesh M2;
    G->BuildMesh(M2);
    EXPECT_FLOAT_EQ(F("radiushole"), 0.99f * (50 - 5));
}

TEST_F(PrimitiveGearWheel, MeshesWithTheHoleAtItsMaximumAreSolid)
{
    struct TCase {
        int32_t Teeth;
        float Clearance;
    };
    for (const TCase& C : {TCase{7, 0.2f}, TCase{23, 0.2f}, TCase{24, 0.2f}, TCase{30, 0.2f}, TCase{39, 0.2f},
                           TCase{40, 0.2f}, TCase{1000, 0.2f}, TCase{7, 0}, TCase{7, 0.3f}, TCase{40, 0},
                           TCase{40, 0.3f}}) {
        const std::string Name = std::to_string(C.Teeth) + "_" + std::to_string(static_cast<int>(C.Clearance * 10));
        SCOPED_TRACE(Name);
        G->SetFloatSetting("bottomclearance", C.Clearance, true);
        G->SetIntegerSetting("teeth", C.Teeth, true);
        G->SetFloatSetting("radiushole", 1e6f, true);
        EXPECT_FLOAT_EQ(F("radiushole"), GearHoleLimit(static_cast<float>(C.Teeth) * 5, 5, C.Clearance));
        TQGM_BasicMesh M;
        G->BuildMesh(M);
        std::string Why;
        EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
        EXPECT_GT(primtest::SignedVolume(M), 0);
        EXPECT_EQ(solidcheck::GtsCheck(M, Dir.File("g" + Name)), 0);
    }
}

TEST_F(PrimitiveGearWheel, TheHoleAtFortyFivePercentCutsTheRoots)
{
    // The plain limit 0.45 x 35 at 7 teeth: the hole crosses the root lands,
    // which gtscheck finds (the mesh is built directly, past the check).
    TQGM_BasicMesh M;
    BuildGearWheelMesh(M, 5, 7, 15.75f, 15, 0.2f);
    // A closed, oriented surface that intersects itself (gtscheck's 3).
    EXPECT_TRUE(primtest::ClosedAndOriented(M));
    EXPECT_EQ(solidcheck::GtsCheck(M, Dir.File("fault")), 3);
}

} // namespace
