#pragma once
// Shared pieces of the mesh writer tests: the coloured, textured test part
// and what the tests read back from other programs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeNormals.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

namespace writertest {

// The box [X0, X0 + SX] x [Y0, Y0 + SY] x [Z0, Z0 + SZ], twelve outward faces.
inline std::unique_ptr<TQGM_BasicMesh> MakeBox(float X0, float Y0, float Z0, float SX, float SY, float SZ)
{
    const float C[8][3] = {{X0, Y0, Z0},           {X0 + SX, Y0, Z0},           {X0, Y0 + SY, Z0},
                           {X0 + SX, Y0 + SY, Z0}, {X0, Y0, Z0 + SZ},           {X0 + SX, Y0, Z0 + SZ},
                           {X0, Y0 + SY, Z0 + SZ}, {X0 + SX, Y0 + SY, Z0 + SZ}};
    const int T[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                          {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    std::vector<TSTLFacetRecord> F(12);
    for (int i = 0; i < 12; ++i) {
        // Packed records: members are assigned, never addressed.
        const auto P = [&](int k) { return TVector3f{C[T[i][k]][0], C[T[i][k]][1], C[T[i][k]][2]}; };
        F[i].Vertex1 = P(0);
        F[i].Vertex2 = P(1);
        F[i].Vertex3 = P(2);
    }
    return TQGM_BasicMesh::CreateFromSTLFacets(F.data(), 12, 1, TProgressCallback());
}

// Colours as the channels keep them: red in the lowest byte.
inline uint32_t RGB(uint8_t R, uint8_t G, uint8_t B) { return R | (G << 8) | (B << 16); }

// The face colour of face I of the test part: four different colours.
inline uint32_t TestFaceColor(int32_t I)
{
    static const uint32_t P[4] = {RGB(255, 0, 0), RGB(0, 128, 0), RGB(10, 20, 250), RGB(200, 200, 51)};
    return P[I % 4];
}

// The corner colour of a node: follows its position, so all corners of a
// node agree.
inline uint32_t TestCornerColor(const TMeshNode* N, const TOutbox& Box)
{
    const auto Side = [](float V, float Lo, float Hi) { return V > (Lo + Hi) / 2; };
    return RGB(Side(N->X, Box.Min.x, Box.Max.x) ? 230 : 17, Side(N->Y, Box.Min.y, Box.Max.y) ? 190 : 34,
               Side(N->Z, Box.Min.z, Box.Max.z) ? 120 : 68);
}

constexpr const char* TestTextureName = "part_texture.png";

// The test part: a box 20 x 10 x 5 at (1, 2, 3) with face colours, corner
// colours, corner normals (the face normals) and texture coordinates
// (planar per face, one texture).
inline std::unique_ptr<TQGM_BasicMesh> MakeTestPart(float X0 = 1, float Y0 = 2, float Z0 = 3)
{
    std::unique_ptr<TQGM_BasicMesh> M = MakeBox(X0, Y0, Z0, 20, 10, 5);
    const int32_t N = M->FaceCount();
    TOutbox Box{};
    M->GetBoundingBox(nullptr, Box);
    auto FaceColors = std::make_unique<TQGM_MeshInformation_ColoredFaces>(N);
    auto CornerColors = std::make_unique<TQGM_MeshInformation_ColoredNodes>(N);
    auto Normals = std::make_unique<TQGM_MeshInformation_NodeNormals>(N);
    auto Tex = std::make_unique<TQGM_MeshInformation_TexCoords>(N);
    TQGM_MeshInformation_TexCoordTextureInfo* Info = Tex->AddTextureInfo();
    Info->TextureName = TestTextureName;
    for (int32_t i = 0; i < N; ++i) {
        TMeshFace* F = M->Face(i);
        TMeshNode* V[3];
        GetFaceNodes(F, V[0], V[1], V[2]);
        TVector3f Normal;
        GetFaceNormal(F, Normal);
        FaceColors->GetInfo(i)->Color = TestFaceColor(i);
        Tex->GetInfo(i)->TextureIndex = static_cast<uint16_t>(Info->Index);
        // Drop the axis the face looks along.
        const int Axis = std::fabs(Normal.x) > 0.5f ? 0 : (std::fabs(Normal.y) > 0.5f ? 1 : 2);
        for (int k = 0; k < 3; ++k) {
            CornerColors->GetInfo(i)->Colors[k] = TestCornerColor(V[k], Box);
            Normals->GetInfo(i)->Normals[k] = {Normal.x, Normal.y, Normal.z};
            const float P[3] = {V[k]->X, V[k]->Y, V[k]->Z};
            Tex->GetInfo(i)->Corners[k].U = P[(Axis + 1) % 3] / 20.0f;
            Tex->GetInfo(i)->Corners[k].V = P[(Axis + 2) % 3] / 20.0f;
        }
    }
    M->AddInformation(std::move(FaceColors));
    M->AddInformation(std::move(CornerColors));
    M->AddInformation(std::move(Normals));
    M->AddInformation(std::move(Tex));
    return M;
}

// What a reader reported of a file.
struct TReadBack {
    bool Ok = false;
    int64_t Faces = -1;
    int64_t Vertices = -1;
    double Min[3] = {0, 0, 0};
    double Max[3] = {0, 0, 0};
    std::string Text;
};

// "assimp info <file>": the face and vertex counts and the box of all meshes.
inline TReadBack AssimpInfo(const std::string& File)
{
    TReadBack R;
    const int Rc = formatstest::RunProgram({"assimp", "info", File}, "", "", &R.Text);
    std::istringstream In(R.Text);
    std::string Line;
    bool HaveMin = false, HaveMax = false;
    while (std::getline(In, Line)) {
        const auto Value = [&](const char* Key, int64_t& Out) {
            if (Line.rfind(Key, 0) == 0)
                Out = std::stoll(Line.substr(std::string(Key).size()));
        };
        Value("Faces:", R.Faces);
        Value("Vertices:", R.Vertices);
        const auto Point = [&](const char* Key, double* Out, bool& Have) {
            if (Line.rfind(Key, 0) == 0) {
                const size_t Open = Line.find('(');
                std::istringstream P(Line.substr(Open + 1));
                std::string X, Y, Z;
                P >> X >> Y >> Z;
                double V[3];
                Have = TryStrToFloat(X, V[0]) && TryStrToFloat(Y, V[1]) && TryStrToFloat(TrimASCII(Z.substr(0, Z.find(')'))), V[2]);
                for (int k = 0; k < 3; ++k)
                    Out[k] = V[k];
            }
        };
        Point("Minimum point", R.Min, HaveMin);
        Point("Maximum point", R.Max, HaveMax);
    }
    R.Ok = Rc == 0 && R.Faces >= 0 && HaveMin && HaveMax;
    return R;
}

// "admesh <file>": the facet count and the box, and whether admesh had to
// turn facets round.
inline TReadBack AdmeshInfo(const std::string& File, int64_t* Reversed = nullptr)
{
    TReadBack R;
    const int Rc = formatstest::RunProgram({"admesh", File}, "", "", &R.Text);
    std::istringstream In(R.Text);
    std::string Line;
    int Boxes = 0;
    while (std::getline(In, Line)) {
        if (Line.rfind("Number of facets", 0) == 0) {
            std::istringstream P(Line.substr(Line.find(':') + 1));
            P >> R.Faces;
        }
        if (Reversed != nullptr && Line.rfind("Facets reversed", 0) == 0) {
            std::istringstream P(Line.substr(Line.find(':') + 1));
            P >> *Reversed;
        }
        for (int Axis = 0; Axis < 3; ++Axis) {
            const std::string Key = std::string("Min ") + char('X' + Axis) + " =";
            if (Line.rfind(Key, 0) == 0) {
                std::string Rest = Line.substr(Key.size());
                const size_t Comma = Rest.find(',');
                const size_t Eq = Rest.find('=', Comma);
                if (TryStrToFloat(TrimASCII(Rest.substr(0, Comma)), R.Min[Axis]) &&
                    TryStrToFloat(TrimASCII(Rest.substr(Eq + 1)), R.Max[Axis]))
                    ++Boxes;
            }
        }
    }
    R.Ok = Rc == 0 && R.Faces >= 0 && Boxes == 3;
    return R;
}

inline void ExpectBox(const TReadBack& R, const TOutbox& Box, double Tolerance = 1e-4)
{
    const double Lo[3] = {Box.Min.x, Box.Min.y, Box.Min.z}, Hi[3] = {Box.Max.x, Box.Max.y, Box.Max.z};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(R.Min[k], Lo[k], Tolerance) << "axis " << k << "\n" << R.Text;
        EXPECT_NEAR(R.Max[k], Hi[k], Tolerance) << "axis " << k << "\n" << R.Text;
    }
}

// Whole words of a text.
inline std::vector<std::string> Words(const std::string& Line)
{
    std::istringstream In(Line);
    std::vector<std::string> W;
    std::string S;
    while (In >> S)
        W.push_back(S);
    return W;
}

inline std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> L;
    std::istringstream In(Text);
    std::string S;
    while (std::getline(In, S))
        L.push_back(S);
    return L;
}

// A colour channel written as a fraction 0..1, back as 0..255.
inline int Channel(const std::string& Text)
{
    double V = -1;
    EXPECT_TRUE(TryStrToFloat(Text, V)) << Text;
    return static_cast<int>(std::lround(V * 255.0));
}

} // namespace writertest
