// The cone family's shapes: the tolerance and edge rows of the round ones,
// the one-radius ranges, and the meshes the four delegating shapes build
// through the frustum of pyramid: counts, placement, closed and outward
// surfaces whose volume and area are the rows' values.

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Cone.h"
#include "modules/primitives/Unit_QGPrimitive_Cylinder.h"
#include "modules/primitives/Unit_QGPrimitive_FrustumCone.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "modules/primitives/Unit_QGPrimitive_Pyramid.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"

namespace {

// Half the cross product of two edge vectors is the area of a face. The differences are taken in
// doubles, so summing thousands of small faces loses little.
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

// Writes binary STL: an 80-byte header, the face count, then 50 bytes a face, made up of twelve
// singles for the normal and corners and two attribute bytes. The zero header also keeps readers
// from taking the file for the text form, which begins with "solid".
void WriteSTL(TQGM_VirtualMesh& M, const std::string& File)
{
    std::string Data(80, '\0');
    const uint32_t N = static_cast<uint32_t>(M.GetFaceCount());
    Data.append(reinterpret_cast<const char*>(&N), 4);
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        TVector3f Nrm;
        GetFaceNormal(M.GetFace(i), Nrm);
        const float V[12] = {Nrm.x, Nrm.y, Nrm.z, A->X, A->Y, A->Z, B->X, B->Y, B->Z, C->X, C->Y, C->Z};
        Data.append(reinterpret_cast<const char*>(V), sizeof V);
        Data.append(2, '\0');
    }
    formatstest::WriteFile(File, Data);
}

// Reads the volume from admesh's printed report. If the program fails, runs out of time or prints
// no such line, the result is NAN, which fails every EXPECT_NEAR, so a missing tool cannot pass
// unnoticed.
double AdmeshVolume(const std::string& File)
{
    std::string Out;
    if (formatstest::RunProgram({"timeout", "60", "admesh", File}, "", "", &Out) != 0)
        return NAN;
    const size_t At = Out.find("Volume   :");
    // The label is 10 characters long, so parsing starts right after the colon; strtod skips the
    // blanks.
    return At == std::string::npos ? NAN : std::strtod(Out.c_str() + At + 10, nullptr);
}

class ConeShapes : public ::testing::Test {
protected:
    void SetUp() override { primtest::LoadEnglish(); }
    TQGPrimitive_Handler Registry;
};

} // namespace

TEST_F(ConeShapes, ToleranceAndEdges)
{
    TQGPrimitive_FConeSPF_Cone Cone(&Registry);
    auto* Edges = Cone.FindIntegerDisplayItem("edges", true);
    // The counts match pi / acos(1 - tolerance / R), rounded, where the tolerance is the gap
    // between the circle and the middle of a polygon side. For 80 and 0.5, acos(0.99375) = 0.1119
    // gives 28.1, so 28. A tolerance of half the radius gives exactly 3.
    struct TCase {
        float R, Tolerance;
        int32_t Edges;
    } Cases[] = {{80, 0.5f, 28}, {160, 0.5f, 40}, {80, 40, 3}, {80, 0.001f, 628}};
    for (const TCase& C : Cases) {
        // The radius comes first because the tolerance's maximum follows it; 40 is allowed only
        // once the radius is at least 80.
        Cone.SetFloatSetting("radius", C.R, true);
        Cone.SetFloatSetting("tolerance", C.Tolerance, true);
        EXPECT_EQ(Edges->GetValue(), C.Edges) << C.R << " " << C.Tolerance;
    }
    Cone.SetFloatSetting("radius", 80, true);
    EXPECT_EQ(Cone.FindFloatSetting("tolerance", true)->GetMaximum(), 40.0f);
    EXPECT_EQ(Cone.FindFloatSetting("tolerance", true)->GetMinimum(), 0.001f);
    // Writing the edge count stores a tolerance: 80 x (1 - cos(pi / 28)) = 0.503. Computing the
    // edges from it again must return 28, or the row would change under the user.
    Edges->SetValue(28);
    EXPECT_EQ(Cone.FindFloatSetting("tolerance", true)->GetValueAsText(), "0.503");
    EXPECT_EQ(Edges->GetValue(), 28);
    Edges->SetValue(2);
    EXPECT_EQ(Edges->GetValue(), 3);
    // 1500 edges ask for 0.000175, raised to the minimum 0.001.
    Edges->SetValue(5000);
    // The request for 5000 is first cut to 1500 edges, and the raised tolerance then allows only
    // 628, so the row shows less than either.
    EXPECT_EQ(Cone.GetFloatSetting("tolerance", true), 0.001f);
    EXPECT_EQ(Edges->GetValue(), 628);

    TQGPrimitive_FConeSPF_Cylinder Cylinder(&Registry);
    EXPECT_EQ(Cylinder.GetEdgeCount(), 22);
    TQGPrimitive_FrustumCone FCone(&Registry);
    EXPECT_EQ(FCone.GetEdgeCount(), 22);
    // With an apex at the top the tolerance range uses the bottom radius.
    FCone.SetFloatSetting("radius_top", 0, true);
    // Half the bottom radius of 100. Taken from the top radius of 0, the range would be empty.
    EXPECT_EQ(FCone.FindFloatSetting("tolerance", true)->GetMaximum(), 50.0f);
}

TEST_F(ConeShapes, CylinderWallMaximaAndRows)
{
    TQGPrimitive_FConeSPF_Cylinder C(&Registry);
    C.SetStringListSetting("cylindertype", QGFrustumHollow, true);
    // The largest wall depends on the type: at radius 50 a hollow cylinder must keep 0.0015 free
    // inside and a shell 0.001. Code that changes the type therefore has to set the wall
    // afterwards.
    EXPECT_NEAR(C.FindFloatSetting("wallthickness", true)->GetMaximum(), 49.9985f, 1e-4);
    C.SetStringListSetting("cylindertype", QGFrustumShell, true);
    EXPECT_NEAR(C.FindFloatSetting("wallthickness", true)->GetMaximum(), 49.999f, 1e-4);
    EXPECT_TRUE(C.FindDisplayItem("wallthickness", true)->GetOptions().Visible);
    C.SetIntegerSetting("height_partitions", 3, true);
    EXPECT_FLOAT_EQ(C.FindFloatDisplayItem("lateral_edgelength", true)->GetValue(), 25.0f);

    // The solid pyramid's rows: n = 4, R = 1, H = 3.
    TQGPrimitive_FConeSPF_Pyramid P(&Registry);
    P.SetIntegerSetting("edges", 4, true);
    P.SetFloatSetting("radius", 1, true);
    P.SetFloatSetting("sizez", 3, true);
    EXPECT_NEAR(P.FindFloatDisplayItem("volume", true)->GetValue(), 2.0f, 1e-5);
    // The base has area 2. Each of the four side triangles has half its base equal to sin(pi/4)
    // and a slant height of sqrt(9 + 0.5), measured to the middle of the base side.
    EXPECT_NEAR(P.FindFloatDisplayItem("surface", true)->GetValue(), 2 + 4 * std::sin(M_PI / 4) * std::sqrt(9.5),
                1e-4);
    // This is the edge from a corner to the apex, sqrt(1 + 9), and not the slant height of
    // sqrt(9.5) used for the surface.
    EXPECT_NEAR(P.FindFloatDisplayItem("lateral_edgelength", true)->GetValue(), std::sqrt(10.0f), 1e-5);
    // It would mean a radius of 15000, which is refused; the radius stays 1 and is not moved to
    // its maximum.
    P.FindFloatDisplayItem("diameter", true)->SetValue(30000);
    EXPECT_EQ(P.GetFloatSetting("radius", true), 1.0f);
}

TEST_F(ConeShapes, DelegatedMeshes)
{
    TQGPrimitive_FConeSPF_Pyramid P(&Registry);
    TQGM_BasicMesh M;
    P.BuildMesh(M);
    // Five base corners, the apex and the base centre; five side triangles and a base fan of five.
    // Index 5 is the apex, which lies at (80, 80) because the solid is shifted by its radius.
    EXPECT_EQ(M.GetNodeCount(), 7);
    EXPECT_EQ(M.GetFaceCount(), 10);
    EXPECT_EQ(P.TriangleCount, 10);
    EXPECT_EQ(M.GetNode(5)->X, 80.0f);
    EXPECT_EQ(M.GetNode(5)->Y, 80.0f);
    EXPECT_EQ(M.GetNode(5)->Z, 100.0f);
    P.SetStringListSetting("pyramiddirection", 1, true);
    TQGM_BasicMesh D;
    P.BuildMesh(D);
    // The node order does not depend on the direction: index 5 is still the apex, now at the
    // bottom, and index 0 still a corner of the base, now at the top.
    EXPECT_EQ(D.GetNode(5)->Z, 0.0f);
    EXPECT_EQ(D.GetNode(0)->Z, 100.0f);
    EXPECT_GT(primtest::SignedVolume(D), 0);

    TQGPrimitive_FConeSPF_Cone Cone(&Registry);
    TQGM_BasicMesh CM;
    Cone.BuildMesh(CM);
    // 28 corners, the apex and the base centre, with 28 side and 28 base triangles.
    EXPECT_EQ(CM.GetNodeCount(), 30);
    EXPECT_EQ(CM.GetFaceCount(), 56);
    // Hollow: the cavity floor at W and its apex at H - W s / R.
    Cone.SetStringListSetting("conetype", QGFrustumHollow, true);
    TQGM_BasicMesh HM;
    Cone.BuildMesh(HM);
    float Floor = 1e9f, Apex = 0;
    // Starts beyond the nodes of the outer surface. Including them would give a floor of 0 and an
    // apex of 100.
    for (int32_t i = 31; i < HM.GetNodeCount(); ++i) {
        Floor = std::min(Floor, HM.GetNode(i)->Z);
        Apex = std::max(Apex, HM.GetNode(i)->Z);
    }
    EXPECT_NEAR(Floor, 10, 1e-4);
    // The wall is measured at right angles to the sloping side, so the inner apex drops by more
    // than 10: the slant length is 128.06, and 10 x 128.06 / 80 = 16.01 leaves 83.99.
    EXPECT_NEAR(Apex, 100 - 10 * std::sqrt(100.0 * 100 + 80 * 80) / 80, 1e-3);

    TQGPrimitive_FConeSPF_Cylinder Cyl(&Registry);
    TQGM_BasicMesh YM;
    Cyl.BuildMesh(YM);
    EXPECT_EQ(YM.GetFaceCount(), 4 * 22);
    // The volume of the 22-sided prism: 22 x 50 x 50 x sin(2 pi / 22) / 2 x 100. A true cylinder
    // would have about 785398, so the margin of 0.5 tells the two apart.
    EXPECT_NEAR(primtest::SignedVolume(YM), 774764.5, 0.5);
    EXPECT_NEAR(Cyl.FindFloatDisplayItem("volume", true)->GetValue(), 774764.5f, 0.5f);
    EXPECT_NEAR(primtest::SignedVolume(CM), 664595.9, 0.5);

    // A frustum of cone with a zero top radius is a cone with its apex up.
    TQGPrimitive_FrustumCone F(&Registry);
    F.SetFloatSetting("radius_top", 0, true);
    TQGM_BasicMesh FM;
    F.BuildMesh(FM);
    // One triangle up to the apex and one in the base fan for each edge; a top cap would add more.
    EXPECT_EQ(FM.GetFaceCount(), 2 * F.GetEdgeCount());
    EXPECT_EQ(F.TriangleCount, FM.GetFaceCount());
}

TEST_F(ConeShapes, EveryShapeTypeAndChoiceIsClosedAndMatchesItsRows)
{
    // The entities belong to R and keep their settings from pass to pass, so the loop sets each
    // key it varies every time. The wall comes after the type because its range depends on it.
    TQGPrimitive_Handler_quarvix R;
    struct TShape {
        const char* Name;
        const char* TypeKey;
        const char* DirectionKey;
    } Shapes[] = {{"pyramid", "pyramidtype", "pyramiddirection"},
                  {"cone", "conetype", "conedirection"},
                  {"cylinder", "cylindertype", nullptr},
                  {"frustumcone", "conetype", nullptr}};
    // Shapes without a direction key run once instead of twice, which makes 48 + 48 + 24 + 24 =
    // 144 meshes.
    for (const TShape& S : Shapes)
        for (int32_t Direction = 0; Direction < (S.DirectionKey != nullptr ? 2 : 1); ++Direction)
            for (int32_t Type = 0; Type < 3; ++Type)
                for (int32_t Good = 0; Good < 4; ++Good)
                    for (int32_t Partitions : {0, 2}) {
                        TQGPrimitive_Entity* E = R.FindPrimitive(S.Name);
                        ASSERT_NE(E, nullptr) << S.Name;
                        if (S.DirectionKey != nullptr)
                            E->SetStringListSetting(S.DirectionKey, Direction, true);
                        E->SetStringListSetting(S.TypeKey, Type, true);
                        E->SetFloatSetting("wallthickness", 10, true);
                        E->SetStringListSetting("good_triangles", Good, true);
                        E->SetIntegerSetting("height_partitions", Partitions, true);
                        const std::string Name = std::string(S.Name) + " dir " + std::to_string(Direction) +
                                                 " type " + std::to_string(Type) + " good " + std::to_string(Good) +
                                                 " p " + std::to_string(Partitions);
                        TQGM_BasicMesh M;
                        E->BuildMesh(M);
                        std::string Why;
                        EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Name << ": " << Why;
                        EXPECT_EQ(E->TriangleCount, M.GetFaceCount()) << Name;
                        const double V = primtest::SignedVolume(M);
                        const double RowV = E->FindFloatDisplayItem("volume", true)->GetValue();
                        const double RowS = E->FindFloatDisplayItem("surface", true)->GetValue();
                        EXPECT_GT(V, 0) << Name;
                        EXPECT_NEAR(V, RowV, RowV * 1e-4) << Name;
                        EXPECT_NEAR(Area(M), RowS, RowS * 1e-4) << Name;
                    }
}

TEST_F(ConeShapes, HopelessPyramidIsRefusedAtOnce)
{
    TQGPrimitive_FConeSPF_Pyramid P(&Registry);
    P.SetIntegerSetting("edges", 1500, true);
    P.SetFloatSetting("radius", 1, true);
    P.SetFloatSetting("sizez", 10000, true);
    P.SetStringListSetting("good_triangles", 2, true);
    TQGM_BasicMesh M;
    try {
        P.BuildMesh(M);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        const std::string Text = E.what();
        // The text must name the pyramid the user chose, although the frustum of pyramid does the
        // building.
        EXPECT_EQ(Text.rfind("The primitive \"Pyramid\" would have ", 0), 0u) << Text;
        EXPECT_NE(Text.find("; at most 20000000 can be built."), std::string::npos) << Text;
    }
    EXPECT_EQ(M.GetNodeCount(), 0);
}

TEST_F(ConeShapes, RegistryRowsTwoToSix)
{
    TQGPrimitive_Handler_quarvix R;
    const char* Names[] = {"box", "pyramid", "frustumpyramid", "cylinder", "cone", "frustumcone"};
    ASSERT_GE(R.GetPrimitiveCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(R.GetPrimitive(i)->GetName(), Names[i]);
    // The lowest byte is 216, the next 87 and the third 0.
    EXPECT_EQ(R.FindPrimitive("cone")->GetIntegerSetting("color", true), 216 + 256 * 87);
    EXPECT_EQ(R.FindPrimitive("cylinder")->GetIconName(), "qgprimitive_cylinder");
    EXPECT_EQ(R.FindPrimitive("pyramid")->GetCaption(), "Pyramid");
}

TEST_F(ConeShapes, EveryShapeAndTypePassesGtscheck)
{
    formatstest::TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    TQGPrimitive_Handler_quarvix R;
    // Names and TypeKeys are parallel lists: entry s of one belongs to entry s of the other, so a
    // new shape needs an entry in both and a larger loop bound.
    const char* Names[] = {"pyramid", "frustumpyramid", "cylinder", "cone", "frustumcone"};
    const char* TypeKeys[] = {"pyramidtype", "pyramidtype", "cylindertype", "conetype", "conetype"};
    for (int s = 0; s < 5; ++s)
        for (int32_t Type = 0; Type < 3; ++Type)
            for (int32_t Good : {0, 3}) {
                const std::string Name = std::string(Names[s]) + "_" + std::to_string(Type) + "_" + std::to_string(Good);
                TQGPrimitive_Entity* E = R.FindPrimitive(Names[s]);
                E->SetStringListSetting(TypeKeys[s], Type, true);
                E->SetStringListSetting("good_triangles", Good, true);
                TQGM_BasicMesh M;
                E->BuildMesh(M);
                const std::string STL = Dir.File(Name + ".stl"), GTS = Dir.File(Name + ".gts");
                WriteSTL(M, STL);
                // stl2gts reads the STL as its standard input and writes the GTS file to its
                // standard output. An assertion stops the test here, since without that file the
                // check below means nothing.
                ASSERT_EQ(formatstest::RunProgram({"stl2gts"}, STL, GTS), 0) << "stl2gts (libgts-bin)";
                std::string Check;
                // gtscheck also looks for faces that cut through each other, which a pairing of
                // edges cannot reveal. When the 30 seconds run out, timeout returns a nonzero
                // status, so a hang counts as a failure.
                EXPECT_EQ(formatstest::RunProgram({"timeout", "30", "gtscheck"}, GTS, "", &Check), 0)
                    << Name << "\n" << Check;
            }
}

TEST_F(ConeShapes, VolumesEqualThoseOfOpenscadsPolyhedra)
{
    formatstest::TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    // The $fn values are the shapes' default edge counts, 22 and 28, so both programs build the
    // same polyhedron. A changed default would need a new $fn and a new volume here.
    struct TCase {
        const char* Shape;
        const char* Scad;
        double Volume;
    } Cases[] = {{"cylinder", "cylinder(h=100, r=50, $fn=22);", 774764.5},
                 {"cone", "cylinder(h=100, r1=80, r2=0, $fn=28);", 664595.9}};
    TQGPrimitive_Handler_quarvix R;
    for (const TCase& C : Cases) {
        const std::string Scad = Dir.File(std::string(C.Shape) + ".scad");
        const std::string Peer = Dir.File(std::string(C.Shape) + "_peer.stl");
        const std::string Own = Dir.File(std::string(C.Shape) + ".stl");
        formatstest::WriteFile(Scad, C.Scad);
        std::string Log;
        ASSERT_EQ(formatstest::RunProgram({"timeout", "120", "openscad", "-o", Peer, Scad}, "", "", &Log), 0)
            << "openscad\n" << Log;
        TQGM_BasicMesh M;
        R.FindPrimitive(C.Shape)->BuildMesh(M);
        WriteSTL(M, Own);
        const double PeerV = AdmeshVolume(Peer), OwnV = AdmeshVolume(Own);
        // The first check confirms that openscad built the expected solid, and the second compares
        // the two meshes much more closely. admesh measures both, so its own rounding affects them
        // alike.
        EXPECT_NEAR(PeerV, C.Volume, 0.5) << C.Shape;
        EXPECT_NEAR(OwnV, PeerV, C.Volume * 1e-6) << C.Shape;
    }
}

TEST_F(ConeShapes, RangeEndsStayClosed)
{
    struct TCase {
        const char* Shape;
        const char* TypeKey;
        const char* Key;
        float Value;
        int32_t EvenChoice; // even side rows on 1500 sides make millions of faces
    } Cases[] = {{"cone", "conetype", "tolerance", 0.001f, 1},         // 628 sides
                 {"cone", "conetype", "tolerance", 40, 3},             // 3 sides
                 {"cylinder", "cylindertype", "tolerance", 0.001f, 3}, // 496 sides
                 {"pyramid", "pyramidtype", "edges", 3, 3},
                 {"pyramid", "pyramidtype", "edges", 1500, 1},
                 {"frustumcone", "conetype", "radius_top", 99.9f, 3}}; // nearly a cylinder
    TQGPrimitive_Handler_quarvix R;
    for (const TCase& C : Cases)
        for (int32_t Type = 0; Type < 3; ++Type)
            for (int32_t Good : {0, C.EvenChoice}) {
                TQGPrimitive_Entity* E = R.FindPrimitive(C.Shape);
                // The edge count is an integer setting and the other keys are floats, so the value
                // from the table has to go through the matching setter.
                if (std::string(C.Key) == "edges")
                    E->SetIntegerSetting(C.Key, static_cast<int32_t>(C.Value), true);
                else
                    E->SetFloatSetting(C.Key, C.Value, true);
                E->SetStringListSetting(C.TypeKey, Type, true);
                // Set again on each pass, after the radius, tolerance or edges and the type,
                // because these can change how thick a wall may be.
                E->SetFloatSetting("wallthickness", 10, true);
                E->SetStringListSetting("good_triangles", Good, true);
                const std::string Name = std::string(C.Shape) + " " + C.Key + " " + std::to_string(C.Value) +
                                         " type " + std::to_string(Type) + " good " + std::to_string(Good);
                TQGM_BasicMesh M;
                E->BuildMesh(M);
                std::string Why;
                // Very thin or very few sides are where nearly equal points could merge wrongly or
                // faces collapse. Either would leave an edge without its partner.
                EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Name << ": " << Why;
                const double RowV = E->FindFloatDisplayItem("volume", true)->GetValue();
                // A closed mesh can still have the wrong shape, so the volume and area are
                // compared with the rows as well.
                EXPECT_NEAR(primtest::SignedVolume(M), RowV, RowV * 1e-4) << Name;
                EXPECT_NEAR(Area(M), E->FindFloatDisplayItem("surface", true)->GetValue(),
                            E->FindFloatDisplayItem("surface", true)->GetValue() * 1e-4)
                    << Name;
            }
}
