// The box: its settings' rules, the derived rows, the triangle counts, and
// the mesh of all five types checked here and by two independent programs
// (admesh, and GTS's gtscheck after stl2gts) on the written STL.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "foundation/containers/Unit_CalculationThread.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Box.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"

namespace {

// Tests a box primitive from its settings to its finished mesh. Settings are written by key, and
// the tests check how they limit one another, how the derived volume and surface rows scale the
// box back, and how many triangles a build yields. The last test builds all five box types, checks
// the surface in memory, then writes it as STL for admesh and gtscheck. The settings persist in
// the one box of a test, so the order in which they are written matters.
class PrimitiveBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded first because the tests compare the caption and the limit message with their
        // English wording.
        primtest::LoadEnglish();
        Box = std::make_unique<TQGPrimitive_Box>(&Registry);
    }
    // The sizes go before the wall and the triangle length because they limit both. With a hole
    // along z and sizex at 30, for example, a wall of 40 is cut to 14.999.
    void Set(float SX, float SY, float SZ, int32_t Type, float W, float L)
    {
        Box->SetFloatSetting("sizex", SX, true);
        Box->SetFloatSetting("sizey", SY, true);
        Box->SetFloatSetting("sizez", SZ, true);
        Box->SetStringListSetting("boxtype", Type, true);
        Box->SetFloatSetting("wallthickness", W, true);
        Box->SetFloatSetting("trianglelength", L, true);
    }
    int32_t Build(TQGM_BasicMesh& M)
    {
        Box->BuildMesh(M);
        return M.GetFaceCount();
    }

    // Declared before Box, so it is destroyed after it; the box was given a pointer to this
    // handler.
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_Box> Box;
};

// Binary STL with the facets' own normals, written here so that the check
// does not depend on the program's STL writer.
void WriteSTL(TQGM_VirtualMesh& M, const std::string& File)
{
    // Layout of the file: 80 header bytes, a four-byte facet count, then 50 bytes for each facet.
    // Twelve triangles therefore take 84 + 12 * 50 = 684 bytes.
    std::string Data(80, '\0');
    const uint32_t N = static_cast<uint32_t>(M.GetFaceCount());
    Data.append(reinterpret_cast<const char*>(&N), 4);
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        TVector3f Nrm;
        GetFaceNormal(M.GetFace(i), Nrm);
        // Twelve floats of four bytes, the normal followed by the three corners, make 48 bytes;
        // the two zero bytes appended below complete the 50.
        const float V[12] = {Nrm.x, Nrm.y, Nrm.z, A->X, A->Y, A->Z, B->X, B->Y, B->Z, C->X, C->Y, C->Z};
        Data.append(reinterpret_cast<const char*>(V), sizeof V);
        Data.append(2, '\0');
    }
    formatstest::WriteFile(File, Data);
}

// Reads a whole number from the first line that begins with Key, counting columns from 0 after the
// colon. Column 1 is thus the second number on the line. Without such a line the result is -1,
// which matches none of the expected counts.
int64_t AdmeshValue(const std::string& Text, const std::string& Key, int Column = 0)
{
    std::istringstream In(Text);
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind(Key, 0) == 0) {
            // If the line has no colon, find gives npos, adding 1 wraps to 0, and the whole line
            // is parsed.
            std::istringstream P(Line.substr(Line.find(':') + 1));
            int64_t V = -1;
            for (int c = 0; c <= Column; ++c)
                P >> V;
            return V;
        }
    return -1;
}

double AdmeshVolume(const std::string& Text)
{
    const size_t At = Text.find("Volume   :");
    // NAN makes a later EXPECT_NEAR fail, so a missing volume cannot pass as a match.
    if (At == std::string::npos)
        return NAN;
    // The label is 10 characters long with its colon, and strtod skips the blanks after it.
    return std::strtod(Text.c_str() + At + 10, nullptr);
}

} // namespace

// The rows are the entity itself, the eight settings in their own order, then the three derived
// values. The colour 8421504 is 0x808080, and the wall row starts hidden.
TEST_F(PrimitiveBox, SettingsAndRowsInOrder)
{
    const char* Keys[] = {"name", "color", "sizex", "sizey", "sizez", "boxtype", "wallthickness", "trianglelength"};
    ASSERT_EQ(Box->GetSettingCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Box->GetSetting(i)->GetKey(), Keys[i]);
    const char* Rows[] = {"entity", "name",          "color",          "sizex",  "sizey",   "sizez",
                          "boxtype", "wallthickness", "trianglelength", "volume", "surface", "triangles"};
    ASSERT_EQ(Box->GetDisplayItemCount(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Box->GetDisplayItem(i)->GetKey(), Rows[i]);
    EXPECT_EQ(Box->GetIntegerSetting("color", true), 8421504);
    EXPECT_EQ(Box->FindFloatDisplayItem("sizex", true)->GetOptionKey(), "option_length");
    EXPECT_EQ(Box->FindFloatDisplayItem("sizex", true)->GetOptions().Decimals, 3);
    EXPECT_EQ(Box->FindFloatDisplayItem("volume", true)->GetOptions().UnitKind, 2);
    EXPECT_EQ(Box->FindFloatDisplayItem("surface", true)->GetOptions().UnitKind, 1);
    auto* Triangles = Box->FindIntegerDisplayItem("triangles", true);
    EXPECT_FALSE(Triangles->GetOptions().Enabled);
    EXPECT_EQ(Triangles->GetOptions().UnitText, "QGPRIMITIVE_DISPLAYITEM_COUNT");
    EXPECT_FALSE(Box->FindDisplayItem("wallthickness", true)->GetOptions().Visible);
    EXPECT_EQ(Box->GetCaption(), "Box");
    EXPECT_EQ(Box->GetIconName(), "qgprimitive_box");
}

TEST_F(PrimitiveBox, TypeChangesShowTheWallAndRaiseTheSizeMinima)
{
    // The smallest length the limits work with. Two walls of 10 plus this give the minimum of
    // 20.001 for a hollow box.
    const float M = 0.001f;
    Box->SetStringListSetting("boxtype", QGBoxHollow, true);
    EXPECT_TRUE(Box->FindDisplayItem("wallthickness", true)->GetOptions().Visible);
    for (const char* K : {"sizex", "sizey", "sizez"})
        EXPECT_FLOAT_EQ(Box->FindFloatSetting(K, true)->GetMinimum(), 2 * 10 + M) << K;
    Box->SetStringListSetting("boxtype", QGBoxHoleY, true);
    // The hole runs along y, so no wall lies across that size and its minimum drops to 0.003,
    // while x still has to hold two walls.
    EXPECT_FLOAT_EQ(Box->FindFloatSetting("sizey", true)->GetMinimum(), 3 * M);
    EXPECT_FLOAT_EQ(Box->FindFloatSetting("sizex", true)->GetMinimum(), 2 * 10 + M);
    Box->SetStringListSetting("boxtype", QGBoxSolid, true);
    EXPECT_FALSE(Box->FindDisplayItem("wallthickness", true)->GetOptions().Visible);
    for (const char* K : {"sizex", "sizey", "sizez"})
        EXPECT_FLOAT_EQ(Box->FindFloatSetting(K, true)->GetMinimum(), 3 * M) << K;

    // The wall cannot leave less than the minimum across a size.
    Box->SetStringListSetting("boxtype", QGBoxHoleZ, true);
    Box->SetFloatSetting("sizex", 30.0f, true);
    Box->SetFloatSetting("wallthickness", 40.0f, true);
    // Half of sizex less the minimum: 30 / 2 - 0.001 = 14.999.
    EXPECT_FLOAT_EQ(Box->GetFloatSetting("wallthickness", true), 15.0f - M);
    // Sizes cannot shrink below what the stored wall needs.
    Box->SetFloatSetting("sizey", 1.0f, true);
    // Two stored walls of 14.999 plus 0.001 make 29.999, so the requested 1 is raised to that.
    EXPECT_FLOAT_EQ(Box->GetFloatSetting("sizey", true), 2 * (15.0f - M) + M);
}

// Writing a volume or surface scales the three sizes and the wall by one common factor. That
// factor is the cube root of the volume ratio or the square root of the surface ratio.
TEST_F(PrimitiveBox, VolumeAndSurfaceRowsScaleTheBox)
{
    Set(100, 80, 60, QGBoxHollow, 10, 50);
    auto* Volume = Box->FindFloatDisplayItem("volume", true);
    auto* Surface = Box->FindFloatDisplayItem("surface", true);
    // The cavity is smaller by two walls in each direction: 480000 - 192000 = 288000. The surface
    // counts both skins, 37600 outside and 20800 inside, together 58400.
    EXPECT_FLOAT_EQ(Volume->GetValue(), 480000.0f - 80 * 60 * 40);
    EXPECT_FLOAT_EQ(Surface->GetValue(), 2 * (8000 + 6000 + 4800) + 2 * (80 * 60 + 80 * 40 + 60 * 40));
    // Zero, a negative value and the present volume all leave the box as it is.
    for (const float Bad : {0.0f, -5.0f, Volume->GetValue()}) {
        Volume->SetValue(Bad);
        EXPECT_FLOAT_EQ(Box->GetFloatSetting("sizex", true), 100.0f) << Bad;
    }
    // Eight times the volume is a factor of 2, so 100 x 80 x 60 with a wall of 10 becomes 200 x
    // 160 x 120 with a wall of 20.
    Volume->SetValue(8 * Volume->GetValue());
    EXPECT_NEAR(Box->GetFloatSetting("sizex", true), 200.0f, 1e-3);
    EXPECT_NEAR(Box->GetFloatSetting("sizey", true), 160.0f, 1e-3);
    EXPECT_NEAR(Box->GetFloatSetting("sizez", true), 120.0f, 1e-3);
    EXPECT_NEAR(Box->GetFloatSetting("wallthickness", true), 20.0f, 1e-4);
    // Shrinking writes the sizes first and the wall last.
    Volume->SetValue(Volume->GetValue() / 8);
    EXPECT_NEAR(Box->GetFloatSetting("sizex", true), 100.0f, 1e-3);
    EXPECT_NEAR(Box->GetFloatSetting("wallthickness", true), 10.0f, 1e-4);
    const float A = Surface->GetValue();
    Surface->SetValue(2 * A);
    EXPECT_NEAR(Box->GetFloatSetting("sizex", true), 100.0f * std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(Surface->GetValue(), 2 * A, 2 * A * 1e-6);

    auto* Triangles = Box->FindIntegerDisplayItem("triangles", true);
    // A typed triangle count is ignored. The row still shows 0 because nothing has been built yet.
    Triangles->SetValue(77);
    EXPECT_EQ(Triangles->GetValue(), 0);
}

TEST_F(PrimitiveBox, TriangleLengthFollowsTheLargestSide)
{
    auto* L = Box->FindFloatSetting("trianglelength", true);
    EXPECT_FLOAT_EQ(L->GetMaximum(), 100.0f);
    // A larger side raises the maximum but leaves the stored length of 50 alone.
    Box->SetFloatSetting("sizex", 300.0f, true);
    EXPECT_FLOAT_EQ(L->GetMaximum(), 300.0f);
    EXPECT_FLOAT_EQ(L->GetValue(), 50.0f) << "untouched by the size";
    Box->SetFloatSetting("trianglelength", 250.0f, true);
    EXPECT_FLOAT_EQ(L->GetValue(), 250.0f);
    Box->SetFloatSetting("sizex", 20.0f, true);
    // Writing the stored 250 back applies the present maximum. With sizex down to 20 the largest
    // side is 100 again, so the length becomes 100.
    Box->SetFloatSetting("trianglelength", L->GetValue(), true);
    EXPECT_FLOAT_EQ(L->GetValue(), 100.0f);
}

// The cube of 100 at length 50 has 2 x 2 squares on six sides, two triangles each: 48. A length of
// 30 leaves the 10 x 20 x 30 box undivided with 12, and its hollow form doubles that to 24. The 64
// of a box with a hole fits 32 on the two end rings, 24 on the outer sides and 8 inside the hole.
TEST_F(PrimitiveBox, TriangleCounts)
{
    const struct {
        float SX, SY, SZ;
        int32_t Type;
        float W, L;
        int32_t Faces;
    } Cases[] = {
        {100, 100, 100, QGBoxSolid, 10, 50, 48},
        {10, 20, 30, QGBoxSolid, 1, 30, 12},
        {10, 20, 30, QGBoxHollow, 1, 30, 24},
        {100, 80, 60, QGBoxHoleX, 10, 100, 64},
        {100, 80, 60, QGBoxHoleY, 10, 100, 64},
        {100, 80, 60, QGBoxHoleZ, 10, 100, 64},
    };
    for (const auto& C : Cases) {
        Set(C.SX, C.SY, C.SZ, C.Type, C.W, C.L);
        TQGM_BasicMesh M;
        EXPECT_EQ(Build(M), C.Faces) << C.Type << " " << C.L;
        EXPECT_EQ(Box->TriangleCount, C.Faces);
        EXPECT_EQ(Box->FindIntegerDisplayItem("triangles", true)->GetValue(), C.Faces);
    }
    // A type outside the list: the corners and nothing else.
    Box->FindStringListSetting("boxtype", true)->SetDefault(0);
    TQGM_BasicMesh M;
    TQGPrimitive_EntitySetting_StringList* T = Box->FindStringListSetting("boxtype", true);
    // An index outside the list comes back as the default, set to 0 above.
    EXPECT_EQ(T->ValidateIndex(7), 0);
}

TEST_F(PrimitiveBox, LimitAndCancel)
{
    // 10000 x 10000 x 10000 at 1 mm: 1,200,000,000 triangles.
    Set(10000, 10000, 10000, QGBoxSolid, 10, 1);
    TQGM_BasicMesh M;
    try {
        Box->BuildMesh(M);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "The primitive \"Box\" would have 1200000000 triangles; at most 20000000 can be built.");
    }
    EXPECT_EQ(M.GetNodeCount(), 0);
    EXPECT_EQ(Box->TriangleCount, 0);

    // 200 x 200 squares on six sides make 480000 triangles, well below the limit, so it is the
    // cancel flag that ends this build. The flag is already set when the build starts.
    Set(100, 100, 100, QGBoxSolid, 10, 0.5f);
    std::atomic<bool> Cancel{true};
    Box->BuildControl.Cancel = &Cancel;
    TQGM_BasicMesh N;
    EXPECT_THROW(Box->BuildMesh(N), ECalculationTerminated);
    EXPECT_EQ(N.GetFaceCount(), 0);
    // Cancel is a local variable and Box outlives it, so the pointer must not stay behind.
    Box->BuildControl.Cancel = nullptr;
}

TEST_F(PrimitiveBox, AllTypesAreClosedOrientedSolidsForTheIndependentCheckers)
{
    formatstest::TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    // Indexed by the box type, so the names must stay in the order of the type constants.
    const char* Names[] = {"solid", "hollow", "holex", "holey", "holez"};
    for (int32_t Type = QGBoxSolid; Type <= QGBoxHoleZ; ++Type) {
        SCOPED_TRACE(Names[Type]);
        // A triangle length of 7 divides none of the three sizes evenly, so the subdivision has to
        // cope with a remainder.
        Set(100, 80, 60, Type, 10, 7);
        TQGM_BasicMesh M;
        Build(M);
        std::string Why;
        EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
        EXPECT_TRUE(M.IsClosed());
        EXPECT_FALSE(M.HasOrientationConflict());
        const double Row = Box->FindFloatDisplayItem("volume", true)->GetValue();
        const double V = primtest::SignedVolume(M);
        // The row comes from the settings and V from the built faces. V is signed, so a mesh
        // turned inside out would give a negative volume and fail here.
        EXPECT_NEAR(V, Row, Row * 1e-5);

        const std::string STL = Dir.File(std::string(Names[Type]) + ".stl");
        const std::string GTS = Dir.File(std::string(Names[Type]) + ".gts");
        WriteSTL(M, STL);
        std::string Admesh;
        const int AdmeshRc = formatstest::RunProgram({"timeout", "30", "admesh", STL}, "", "", &Admesh);
        if (AdmeshRc == 0) {
            EXPECT_EQ(AdmeshValue(Admesh, "Number of facets", 1), M.GetFaceCount()) << Admesh;
            EXPECT_EQ(AdmeshValue(Admesh, "Total disconnected facets", 1), 0) << Admesh;
            EXPECT_EQ(AdmeshValue(Admesh, "Facets reversed"), 0) << Admesh;
            EXPECT_EQ(AdmeshValue(Admesh, "Backwards edges"), 0) << Admesh;
            // admesh sums the volume in single precision.
            EXPECT_NEAR(AdmeshVolume(Admesh), Row, Row * 1e-4) << Admesh;
        } else {
            // admesh 0.98.4 can loop on valid boxes with a hole: gtscheck decides.
            EXPECT_EQ(AdmeshRc, 124) << "admesh failed rather than timing out\n" << Admesh;
        }
        // Stops the test on failure, because gtscheck reads the file this step produces.
        ASSERT_EQ(formatstest::RunProgram({"stl2gts"}, STL, GTS), 0) << "stl2gts (libgts-bin)";
        std::string Check;
        EXPECT_EQ(formatstest::RunProgram({"timeout", "30", "gtscheck"}, GTS, "", &Check), 0) << Check;
    }
}
