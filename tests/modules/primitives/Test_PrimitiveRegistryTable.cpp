// The program's registry: all eighteen primitives in the order of the
// primitive list, each with its identity, and every default mesh a solid
// (the Moebius strip open by design, the Klein bottle one-sided).

#include <gtest/gtest.h>

#include <map>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"

namespace {

// Expected identity of one primitive. Word fills the middle of both text keys, so "BOX" stands for
// QGPRIMITIVE_BOX_CAPTION and QGPRIMITIVE_BOX_DESCRIPTION. The colour is kept as three channels
// and packed where it is compared.
struct TRow {
    const char* Name;
    const char* Word; // of the caption key
    const char* Icon;
    int32_t Red, Green, Blue;
};

// Row i is compared with GetPrimitive(i), so the order of the rows is part of the test. Name, Word
// and Icon are spelled out separately because none follows from another: "ellipticaltorus" goes
// with "ELLIPTICAL_TORUS", but "kleinbottle" with "KLEINBOTTLE" and "qgprimitive_klein_bottle".
const TRow cTable[18] = {
    {"box", "BOX", "qgprimitive_box", 128, 128, 128},
    {"pyramid", "PYRAMID", "qgprimitive_pyramid", 255, 128, 0},
    {"frustumpyramid", "FRUSTUMPYRAMID", "qgprimitive_frustumpyramid", 155, 155, 76},
    {"cylinder", "CYLINDER", "qgprimitive_cylinder", 128, 128, 128},
    {"cone", "CONE", "qgprimitive_cone", 216, 87, 0},
    {"frustumcone", "FRUSTUMCONE", "qgprimitive_frustumcone", 128, 64, 0},
    {"sphere", "SPHERE", "qgprimitive_sphere", 128, 64, 0},
    {"ellipsoid", "ELLIPSOID", "qgprimitive_ellipsoid", 240, 180, 120},
    {"torus", "TORUS", "qgprimitive_torus", 128, 128, 128},
    {"ellipticaltorus", "ELLIPTICAL_TORUS", "qgprimitive_elliptical_torus", 155, 155, 76},
    {"helix", "HELIX", "qgprimitive_helix", 155, 155, 76},
    {"screw", "SCREW", "qgprimitive_screw", 128, 64, 0},
    {"nut", "NUT", "qgprimitive_nut", 0, 128, 255},
    {"gearwheel", "GEARWHEEL", "qgprimitive_gearwheel", 128, 128, 128},
    {"moebiusstrip", "MOEBIUSSTRIP", "qgprimitive_moebiusstrip", 128, 128, 128},
    {"kleinbottle", "KLEINBOTTLE", "qgprimitive_klein_bottle", 255, 128, 0},
    {"mengersponge", "MENGERSPONGE", "qgprimitive_menger_sponge", 155, 155, 76},
    {"sierpinskipyramid", "SIERPINSKIPYRAMID", "qgprimitive_sierpinski_pyramid", 155, 155, 76},
};

// Faces on each undirected edge (by node pair).
std::map<std::pair<TMeshNode*, TMeshNode*>, int> EdgeUse(TQGM_VirtualMesh& M)
{
    // std::minmax sorts the two node pointers of an edge before they become the key, so two faces
    // that run along it in opposite directions count towards the same entry.
    std::map<std::pair<TMeshNode*, TMeshNode*>, int> Use;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode* V[3];
        GetFaceNodes(M.GetFace(i), V[0], V[1], V[2]);
        for (int k = 0; k < 3; ++k)
            ++Use[std::minmax(V[k], V[(k + 1) % 3])];
    }
    return Use;
}

TEST(PrimitiveRegistryTable, HoldsAllEighteenInListOrderWithTheirIdentity)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler_quarvix Registry;
    ASSERT_EQ(Registry.GetPrimitiveCount(), 18);
    for (int32_t i = 0; i < 18; ++i) {
        const TRow& R = cTable[i];
        SCOPED_TRACE(R.Name);
        TQGPrimitive_Entity* P = Registry.GetPrimitive(i);
        EXPECT_EQ(P->GetName(), R.Name);
        // The lookup by name must return the very object held at this index, not merely an equal
        // one.
        EXPECT_EQ(Registry.FindPrimitive(R.Name), P);
        EXPECT_EQ(P->GetCaptionKey(), std::string("QGPRIMITIVE_") + R.Word + "_CAPTION");
        EXPECT_EQ(P->GetDescriptionKey(), std::string("QGPRIMITIVE_") + R.Word + "_DESCRIPTION");
        EXPECT_EQ(P->GetIconName(), R.Icon);
        // Red sits in the low byte: the pyramid's 255, 128, 0 gives 255 + 256 * 128 = 33023.
        EXPECT_EQ(P->FindIntegerSetting("color", true)->GetDefault(), R.Red + 256 * R.Green + 65536 * R.Blue);
        EXPECT_NE(P->GetSmallIcon(), nullptr);
        EXPECT_NE(P->GetCaption(), P->GetCaptionKey());
    }
}

TEST(PrimitiveRegistryTable, EveryDefaultMeshIsASolidSaveTheStripAndTheBottle)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler_quarvix Registry;
    for (int32_t i = 0; i < Registry.GetPrimitiveCount(); ++i) {
        TQGPrimitive_Entity* P = Registry.GetPrimitive(i);
        SCOPED_TRACE(P->GetName());
        TQGM_BasicMesh M;
        P->BuildMesh(M);
        // A mesh without faces has no edges, and the bottle's loop below would then pass without
        // checking anything.
        ASSERT_GT(M.GetFaceCount(), 0);
        const auto Use = EdgeUse(M);
        if (P->GetName() == "moebiusstrip") {
            // Open by design: its border edges carry one face.
            int Border = 0;
            for (const auto& [E, N] : Use)
                Border += N == 1;
            EXPECT_GT(Border, 0);
        } else if (P->GetName() == "kleinbottle") {
            // One-sided: no orientation, but every edge on two faces.
            for (const auto& [E, N] : Use)
                ASSERT_EQ(N, 2);
        } else {
            std::string Why;
            EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
            // A mesh turned inside out as a whole is still closed and consistently oriented; the
            // sign of the volume tells it apart.
            EXPECT_GT(primtest::SignedVolume(M), 0);
        }
    }
}

} // namespace
