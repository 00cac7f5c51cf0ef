// The OBJ reader: files assimp writes from STL, quads and pentagons, the
// corner forms, shared edges, every error text with its line number, faces
// that cannot be triangulated, buffer boundaries and cut-off files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "mesh/formats/Unit_QGM_Mesh_OBJ.h"
#include "mesh/formats/Unit_QGM_QuadrangleTriangulation.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

namespace {

using namespace formatstest;

std::unique_ptr<TQGM_Mesh_OBJFile> LoadText(const std::string& Text)
{
    TMemoryStream S;
    S.Write(Text.data(), static_cast<int32_t>(Text.size()));
    S.SetPosition(0);
    return TQGM_Mesh_OBJFile::CreateFromStream(S, nullptr);
}

std::string ErrorOf(const std::string& Text)
{
    try {
        LoadText(Text);
    } catch (const std::exception& E) {
        return E.what();
    }
    return "(loaded)";
}

const std::string CubeVertices = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 10 10 0\n"
                                 "v 0 0 10\nv 10 0 10\nv 0 10 10\nv 10 10 10\n";

// The cube with its six sides as quads, outward.
const std::string QuadCube = CubeVertices + "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";

// A house: the cube with a roof ridge at z = 15; front and back are
// pentagons.
const std::string House = CubeVertices + "v 5 0 15\nv 5 10 15\n"
                                         "f 1 3 4 2\n"         // floor
                                         "f 1 2 6 9 5\n"       // front, y = 0
                                         "f 3 7 10 8 4\n"      // back, y = 10
                                         "f 1 5 7 3\n"         // x = 0
                                         "f 2 4 8 6\n"         // x = 10
                                         "f 5 9 10 7\n"        // roof, x < 5
                                         "f 6 8 10 9\n";       // roof, x > 5

void ExpectClosedSolid(TQGM_BasicMesh& M, int32_t Nodes, int32_t Faces, float ExpectedVolume)
{
    EXPECT_EQ(M.GetNodeCount(), Nodes);
    EXPECT_EQ(LiveFaceCount(M), Faces);
    EXPECT_TRUE(M.IsClosed());
    EXPECT_TRUE(M.IsSolid());
    EXPECT_TRUE(M.IsTopologySane());
    EXPECT_NEAR(Volume(M), ExpectedVolume, 1e-3f * ExpectedVolume);
}

TEST(OBJReader, ACubeWrittenByAssimpFromSTLLoadsClosed)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    WriteFile(Dir.File("cube.stl"), CubeSTL(10));
    ASSERT_EQ(RunProgram({"assimp", "export", Dir.File("cube.stl"), Dir.File("cube.obj")}, "", ""), 0)
        << "assimp (assimp-utils)";
    const std::string Text = ReadFile(Dir.File("cube.obj"));
    // assimp writes normals and corners of the form v//n.
    ASSERT_NE(Text.find("vn "), std::string::npos);
    ASSERT_NE(Text.find("//"), std::string::npos);
    TQGM_Mesh_OBJFile Mesh(Dir.File("cube.obj"), nullptr);
    ExpectClosedSolid(Mesh, 8, 12, 1000.0f);
}

TEST(OBJReader, QuadsAndPentagonsAreTriangulated)
{
    auto Cube = LoadText(QuadCube);
    ExpectClosedSolid(*Cube, 8, 12, 1000.0f);
    EXPECT_EQ(LiveEdgeCount(*Cube), 18);
    auto HouseMesh = LoadText(House);
    ExpectClosedSolid(*HouseMesh, 10, 16, 1000.0f + 250.0f);
}

TEST(OBJReader, AConvexQuadIsSplitFromTheFarEndOfItsSecondEdgeToThatOfItsFirst)
{
    auto Mesh = LoadText("v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nf 1 2 3 4\n");
    ASSERT_EQ(Mesh->GetFaceCount(), 2);
    // Edges 1-2 and 2-3: the diagonal joins 3 and 1.
    TMeshNode *A, *B, *C;
    GetFaceNodes(Mesh->GetFace(0), A, B, C);
    EXPECT_EQ((std::vector<int32_t>{A->Tag, B->Tag, C->Tag}), (std::vector<int32_t>{0, 1, 2}));
    GetFaceNodes(Mesh->GetFace(1), A, B, C);
    EXPECT_EQ((std::vector<int32_t>{A->Tag, B->Tag, C->Tag}), (std::vector<int32_t>{2, 3, 0}));
    // A quad whose corner 2 is reflex is split along the other diagonal.
    auto Dart = LoadText("v 0 0 0\nv 2 1 0\nv 4 0 0\nv 2 4 0\nf 1 2 3 4\n");
    ASSERT_EQ(Dart->GetFaceCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        TVector3f N;
        GetFaceNormal(Dart->GetFace(i), N);
        EXPECT_GT(N.z, 0.0f);
    }
    EXPECT_TRUE(EdgeJoinsNodes(Dart->GetEdge(4), Dart->GetNode(1), Dart->GetNode(3)));
}

TEST(OBJReader, AQuadsDiagonalOnAnEdgeWithAFaceTakesNoThirdFace)
{
    // The triangle 1 2 3 carries the edge 1-3, which is the diagonal the
    // square 1 4 3 5 is split along.
    const std::string Text = "v 0 0 0\nv 1 1 1\nv 1 1 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 4 3 5\n";
    auto Mesh = LoadText(Text);
    ASSERT_EQ(LiveFaceCount(*Mesh), 3);
    EXPECT_TRUE(Mesh->IsTopologySane());
    int32_t Between13 = 0;
    for (int32_t i = 0; i < Mesh->GetEdgeCount(); ++i)
        Between13 += EdgeJoinsNodes(Mesh->GetEdge(i), Mesh->GetNode(0), Mesh->GetNode(2)) ? 1 : 0;
    EXPECT_EQ(Between13, 2);
    // Every face is linked into each of its edges.
    for (int32_t i = 0; i < Mesh->GetFaceCount(); ++i)
        for (int32_t k = 0; k < 3; ++k) {
            TMeshEdge* E = GetFaceEdge(Mesh->GetFace(i), k);
            EXPECT_TRUE(E->Face1 == Mesh->GetFace(i) || E->Face2 == Mesh->GetFace(i)) << i << " " << k;
        }
}

TEST(OBJReader, OnlyTheVertexNumberOfACornerCounts)
{
    const std::string Forms[] = {
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n",
        "v 0 0 0\nvn 0 0 1\nv 1 0 0\nvt 0.5 0.5\nv 0 1 0\nf 1//1 2//1 3//1\n",
        "v 0 0 0 1\nv 1 0 0 1\nv 0 1 0 1\no part\ng group\ns 1\nusemtl x\nf   1/2 2/3 3/4   \n",
    };
    for (const std::string& Text : Forms) {
        auto Mesh = LoadText(Text);
        EXPECT_EQ(Mesh->GetNodeCount(), 3) << Text;
        ASSERT_EQ(Mesh->GetFaceCount(), 1) << Text;
        TMeshNode *A, *B, *C;
        GetFaceNodes(Mesh->GetFace(0), A, B, C);
        EXPECT_EQ(B->X, 1.0f);
    }
}

TEST(OBJReader, TrianglesShareEdgesUntilAnEdgeHasTwoFaces)
{
    const std::string Two = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nf 1 2 3\nf 2 1 4\n";
    auto Mesh = LoadText(Two);
    EXPECT_EQ(Mesh->GetEdgeCount(), 5);
    auto Three = LoadText(Two + "f 1 2 5\n");
    EXPECT_EQ(Three->GetEdgeCount(), 8);
    int32_t Between12 = 0;
    for (int32_t i = 0; i < Three->GetEdgeCount(); ++i)
        Between12 += EdgeJoinsNodes(Three->GetEdge(i), Three->GetNode(0), Three->GetNode(1)) ? 1 : 0;
    EXPECT_EQ(Between12, 2);
}

TEST(OBJReader, BrokenFilesNameTheirLine)
{
    // The prefix names the line of the file as an editor counts it; the
    // parse error's own number counts only the lines that hold something.
    struct TCase {
        std::string Text;
        std::string Message;
    } Cases[] = {
        {"v 0 0 0\n\n\nv 1 0 0\n\r\n# comment\nv 0 1 0\n\nf 1 2 4\n",
         "Invalid OBJ file, line 9: wavefront parse error in line 5"},
        {"v 0 0 0\r\nv 1 0 0\r\n   \r\nv 0 1 0\r\nf 1 2 3 4\r\n",
         "Invalid OBJ file, line 5: wavefront parse error in line 5"},
        {"v 0 0 0\r\rv 1 0 0\rv 0 1 0\rf 1 2 3 4\r", "Invalid OBJ file, line 5: wavefront parse error in line 4"},
        {"v 0 0\n", "Invalid OBJ file, line 1: wavefront parse error in line 1"},
        {"v 0 0 0\nf 1\n", "Invalid OBJ file, line 2: wavefront parse error in line 2"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "Invalid OBJ file, line 4: wavefront parse error in line 4"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", "Invalid OBJ file, line 4: wavefront parse error in line 4"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -2147483648\n",
         "Invalid OBJ file, line 4: wavefront parse error in line 4"},
        // A face may only use vertices above it.
        {"v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", "Invalid OBJ file, line 3: wavefront parse error in line 3"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf a b c\n", "Invalid OBJ file, line 4: \"a\" is an invalid integer"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf /1 2 3\n", "Invalid OBJ file, line 4: \"\" is an invalid integer"},
        {"\n\nv 0 0 x\n", "Invalid OBJ file, line 3: \"x\" is not a valid floating point value"},
        {"v 0\v0 0 0\n", "Invalid OBJ file, line 1: \"0\v0\" is not a valid floating point value"},
        {"v 1,5 0 0\n", "Invalid OBJ file, line 1: \"1,5\" is not a valid floating point value"},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(ErrorOf(C.Text), C.Message) << C.Text;
}

TEST(OBJReader, AnyRunOfBlanksAndTabsSeparatesWords)
{
    // The same triangle in the separator forms other programs write; each
    // must give these coordinates and this face.
    const std::string Cases[] = {
        "v 1 2 3\nv 76.277 0 0\nv 0 1.5 -2\nf 1 2 3\n",
        "v\t1\t2\t3\nv\t76.277\t0\t0\nv\t0\t1.5\t-2\nf\t1\t2\t3\n",
        "v \t\t1  \t 2\t\t\t3\nv\t\t76.277   0 \t0\nv  0 1.5\t -2\nf \t 1\t\t2   3\n",
        "v 1 2 3\r\nv 76.277 0 0\r\nv 0 1.5 -2\r\nf 1 2 3\r\n",
        "v\t1\t2\t3\t\r\nv 76.277 0 0 1.0\r\nv 0 1.5 -2\t\t\r\n\tf 1/1/1\t2/2/2  3//3\t\r\n",
        "\t v 1 2 3\rv 76.277 0 0\r\n\r\nv 0 1.5 -2\rf 1 2 3",
    };
    for (const std::string& Text : Cases) {
        SCOPED_TRACE(Text);
        std::unique_ptr<TQGM_Mesh_OBJFile> M;
        ASSERT_NO_THROW(M = LoadText(Text));
        ASSERT_EQ(M->GetNodeCount(), 3);
        ASSERT_EQ(M->GetFaceCount(), 1);
        const float Expected[3][3] = {{1, 2, 3}, {76.277f, 0, 0}, {0, 1.5f, -2}};
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(M->GetNode(i)->X, Expected[i][0]);
            EXPECT_EQ(M->GetNode(i)->Y, Expected[i][1]);
            EXPECT_EQ(M->GetNode(i)->Z, Expected[i][2]);
        }
        TMeshNode *A, *B, *C;
        GetFaceNodes(M->GetFace(0), A, B, C);
        EXPECT_EQ((std::vector<int32_t>{A->Tag, B->Tag, C->Tag}), (std::vector<int32_t>{0, 1, 2}));
    }
}

TEST(OBJReader, TheLineNumberCountsAcrossTheBufferBoundary)
{
    // Every split of a CR LF pair by the 1,024-byte buffer; the empty line
    // counts for the file's line only.
    for (size_t Pad = 1000; Pad < 1030; ++Pad) {
        const std::string Text = "#" + std::string(Pad, 'x') + "\r\n\r\nv 0 0 0\r\nv 1 0 0\r\nf 1 2 3\r\n";
        EXPECT_EQ(ErrorOf(Text), "Invalid OBJ file, line 5: wavefront parse error in line 4") << Pad;
    }
}

TEST(OBJReader, FacesThatCannotBeMadeAreLeftOut)
{
    // A pentagon with all corners on one line, a face with a repeated
    // corner, a two-corner face and a folded quad: only the triangle stays,
    // and the edges made for the others are gone.
    const std::string Text = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nv 0 1 0\n"
                             "f 1 2 3 4 5\nf 1 2 2\nf 4 6\nf 1 2 1 2\nf 1 2 6\n";
    auto Mesh = LoadText(Text);
    EXPECT_EQ(LiveFaceCount(*Mesh), 1);
    EXPECT_EQ(LiveEdgeCount(*Mesh), 3);
    EXPECT_TRUE(Mesh->IsTopologySane());
    for (int32_t i = 0; i < Mesh->GetEdgeCount(); ++i) {
        TMeshEdge* E = Mesh->GetEdge(i);
        if (!IsEdgeLive(E)) {
            EXPECT_EQ(E->Node2, DeletedNodeMarker);
        }
    }
}

TEST(OBJReader, PolygonsWithRepeatedCornersAndInfiniteCoordinatesNeverBreakTheTriangulation)
{
    // Found by the fuzz target: a diagonal between two copies of one corner
    // is refused by the triangulation's graph. The insertion order is
    // random, so the file is read many times.
    const std::string Text(
        "\x00""\x00""\x01""m0 0\n"
        "0 2 0 0 0\n"
        "v 1 0 03333333333333333333333333333333333333333333333333333333333333333333333333333333333\n"
        "v 0 1 0\n"
        "v 0.5 0.0 10 1 0\n"
        "v~ 0.5 0.0 0\n"
        "0 2 0 0 0\n"
        "v 1 1 033333333333333333333333333333333333333333333333330 1\n"
        "f 1 2 3 1 2  3 4\n"
        "f 1 2 3 1 2  3  1\n"
        "f 1 2 3 1 2 3 \n"
        " 4f 1 2 3 33333333\xc9""333333333333333333333333\n"
        "v 0 1 0\n"
        "v 0.5 0.0 10 1 0\n"
        "v 0.5 0.0 1\n"
        "f 1 2 3 1 2  3 4\n"
        "f 1 2 3(1 2  3  1\n"
        "f 1 2 3 1 2 3 \n"
        " 4f 1 2 3 1 2  5 0.0 1\n"
        "f 1 2 3 1 2  3 4\n"
        "f 1 2 3 1 2  3  1\n"
        "f 1 2 3 1 2 3 \n"
        " 4f 1 2 3 1 2  3 4\n"
        "f 1 2 3 4\n"
        "f 1 2 7\n"
        "f //3\n",
        513);
    for (int32_t i = 0; i < 300; ++i) {
        try {
            auto Mesh = LoadText(Text);
            EXPECT_TRUE(Mesh->IsTopologySane());
        } catch (const Exception& E) {
            EXPECT_EQ(std::string(E.what()).rfind("Invalid OBJ file, line ", 0), 0u) << E.what();
        }
    }
}

TEST(OBJReader, EmptyFilesGiveEmptyMeshes)
{
    for (const std::string Text : {"", "\n\r\n", "# nothing\n", "vt 0 0\nvn 0 0 1\n"}) {
        auto Mesh = LoadText(Text);
        EXPECT_EQ(Mesh->GetNodeCount(), 0);
        EXPECT_EQ(Mesh->GetFaceCount(), 0);
    }
}

TEST(OBJReader, CutOffFilesFailWithAMessageOrLoadWhatWasThere)
{
    const std::string Whole = House;
    for (size_t Keep = 0; Keep <= Whole.size(); ++Keep) {
        try {
            auto Mesh = LoadText(Whole.substr(0, Keep));
            EXPECT_TRUE(Mesh->IsTopologySane());
            EXPECT_LE(LiveFaceCount(*Mesh), 16);
        } catch (const Exception& E) {
            const std::string M = E.what();
            EXPECT_TRUE(M.rfind("Invalid OBJ file, line ", 0) == 0 &&
                        (M.find(": wavefront parse error in line ") != std::string::npos ||
                         M.find("invalid integer") != std::string::npos ||
                         M.find("not a valid floating point value") != std::string::npos))
                << M;
        }
    }
}

TEST(OBJReader, AssimpsOBJOfAPolygonMeshLoadsLikeTheSTL)
{
    // The house as STL triangles (through our own reader of the text above),
    // then assimp's OBJ of it.
    auto HouseMesh = LoadText(House);
    std::string STL = "solid house\n";
    for (int32_t i = 0; i < HouseMesh->GetFaceCount(); ++i) {
        TMeshNode* N[3];
        GetFaceNodes(HouseMesh->GetFace(i), N[0], N[1], N[2]);
        STL += "facet normal 0 0 0\nouter loop\n";
        for (TMeshNode* P : N)
            STL += "vertex " + std::to_string(P->X) + " " + std::to_string(P->Y) + " " + std::to_string(P->Z) + "\n";
        STL += "endloop\nendfacet\n";
    }
    STL += "endsolid house\n";
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    WriteFile(Dir.File("house.stl"), STL);
    ASSERT_EQ(RunProgram({"assimp", "export", Dir.File("house.stl"), Dir.File("house.obj")}, "", ""), 0);
    TQGM_Mesh_OBJFile FromAssimp(Dir.File("house.obj"), nullptr);
    ExpectClosedSolid(FromAssimp, 10, 16, 1250.0f);
}

// The face count assimp's own import gives for a file, -1 when it cannot say.
int64_t AssimpFaceCount(const std::string& Path)
{
    std::string Out;
    if (RunProgram({"assimp", "info", Path}, "", "", &Out) != 0)
        return -1;
    const size_t At = Out.find("\nFaces:");
    if (At == std::string::npos)
        return -1;
    const size_t Begin = Out.find_first_of("0123456789", At);
    const size_t End = Out.find_first_not_of("0123456789", Begin);
    if (Begin == std::string::npos)
        return -1;
    return std::stoll(Out.substr(Begin, End - Begin));
}

// Face lines of an OBJ text that name one vertex number twice.
int64_t FacesWithARepeatedCorner(const std::string& Text)
{
    std::istringstream In(Text);
    std::string Line;
    int64_t N = 0;
    while (std::getline(In, Line)) {
        if (Line.rfind("f ", 0) != 0)
            continue;
        std::istringstream Words(Line.substr(2));
        std::vector<std::string> Corners;
        for (std::string W; Words >> W;)
            Corners.push_back(W.substr(0, W.find('/')));
        std::sort(Corners.begin(), Corners.end());
        N += std::adjacent_find(Corners.begin(), Corners.end()) != Corners.end() ? 1 : 0;
    }
    return N;
}

TEST(OBJReader, AssimpsOBJOfEveryOpenCascadeSampleHasAssimpsFaceCount)
{
    const std::string Folder = "/usr/share/opencascade/data/stl";
    std::vector<std::string> Names;
    if (DIR* D = ::opendir(Folder.c_str())) {
        while (dirent* E = ::readdir(D)) {
            const std::string N = E->d_name;
            if (N.size() > 4 && N.compare(N.size() - 4, 4, ".stl") == 0)
                Names.push_back(N);
        }
        ::closedir(D);
    }
    if (Names.empty())
        GTEST_SKIP() << "the OpenCASCADE sample parts are not installed (" << Folder << ", package occt-misc)";
    std::sort(Names.begin(), Names.end());
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    for (const std::string& N : Names) {
        SCOPED_TRACE(N);
        const std::string OBJ = Dir.File(N.substr(0, N.size() - 4) + ".obj");
        ASSERT_EQ(RunProgram({"assimp", "export", Folder + "/" + N, OBJ}, "", ""), 0) << "assimp (assimp-utils)";
        const int64_t AssimpFaces = AssimpFaceCount(OBJ);
        ASSERT_GT(AssimpFaces, 0);
        TQGM_Mesh_OBJFile Mesh(OBJ, nullptr);
        // A triangle with a repeated corner (a collapsed STL facet) is no
        // face here, where assimp keeps it.
        EXPECT_EQ(LiveFaceCount(Mesh), AssimpFaces - FacesWithARepeatedCorner(ReadFile(OBJ)));
        EXPECT_TRUE(Mesh.IsTopologySane());
    }
}

} // namespace
