// The 3DS reader over lib3ds, on files lib3ds itself writes (through the
// binding's own entry points): the cube, two objects with shared corners,
// texture coordinates, bad face indices, files lib3ds cannot read and
// cut-off files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/containers/Unit_DynamicLibraryManager.h"
#include "mesh/formats/Unit_Lib3DS.h"
#include "mesh/formats/Unit_QGM_Mesh_3DS.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

namespace {

using namespace formatstest;

// Builds small 3DS files with lib3ds, loads them through TQGM_Mesh_3DSFile and compares the mesh
// or the exception text with what was put in. A test describes its objects as TObject3DS, Write3DS
// saves them into a temporary folder, and the reader is then given only the path. CubePoints and
// CubeFaces belong together: the face indices are right only for the bit order in which the points
// are made. Where a load may fail, ErrorOf turns the outcome into a string, so that success and
// each kind of refusal can be compared alike.
struct TObject3DS {
    std::string Name;
    std::vector<std::array<float, 3>> Points;
    std::vector<std::array<int, 3>> Faces;
    // Empty for none.
    std::vector<std::array<float, 2>> Texels;
};

// Writes the objects with lib3ds.
void Write3DS(const std::string& Path, const std::vector<TObject3DS>& Objects)
{
    // The ASSERT macros below need a function returning void and leave only this function. After a
    // failure here the calling test still goes on to its load.
    TLib3DS& L = GetDynamicLibrary<TLib3DS>();
    Lib3dsFile* File = L.lib3ds_file_new();
    ASSERT_NE(File, nullptr);
    for (const TObject3DS& O : Objects) {
        Lib3dsMesh* M = L.lib3ds_mesh_new(O.Name.c_str());
        // The list has to be allocated before pointL is written; its length is fixed here by the
        // number of points.
        ASSERT_TRUE(L.lib3ds_mesh_new_point_list(M, static_cast<Lib3dsDword>(O.Points.size())));
        for (size_t i = 0; i < O.Points.size(); ++i)
            std::memcpy(M->pointL[i].pos, O.Points[i].data(), sizeof(float) * 3);
        ASSERT_TRUE(L.lib3ds_mesh_new_face_list(M, static_cast<Lib3dsDword>(O.Faces.size())));
        // Indices are narrowed to a word and not compared with the point count, so a test can
        // write a face that points past its points.
        for (size_t i = 0; i < O.Faces.size(); ++i)
            for (int k = 0; k < 3; ++k)
                M->faceL[i].points[k] = static_cast<Lib3dsWord>(O.Faces[i][static_cast<size_t>(k)]);
        // The texel list gets its own length, independent of the points. A caller that wants one
        // texel per point must supply exactly that many.
        if (!O.Texels.empty()) {
            ASSERT_TRUE(L.lib3ds_mesh_new_texel_list(M, static_cast<Lib3dsDword>(O.Texels.size())));
            for (size_t i = 0; i < O.Texels.size(); ++i) {
                M->texelL[i][0] = O.Texels[i][0];
                M->texelL[i][1] = O.Texels[i][1];
            }
        }
        // From here the mesh belongs to the file and goes with lib3ds_file_free, so it is not
        // freed separately.
        L.lib3ds_file_insert_mesh(File, M);
    }
    // The result is kept and checked only after the file is freed; an ASSERT directly on the save
    // would return early and leak the file.
    const bool Saved = L.lib3ds_file_save(File, Path.c_str());
    L.lib3ds_file_free(File);
    ASSERT_TRUE(Saved);
}

std::vector<std::array<float, 3>> CubePoints(float S)
{
    std::vector<std::array<float, 3>> P;
    // Bit 0 of K selects x, bit 1 y and bit 2 z. With S = 10, K = 5 (binary 101) gives the point
    // (10, 0, 10).
    for (int K = 0; K < 8; ++K)
        P.push_back({(K & 1) ? S : 0.0f, (K & 2) ? S : 0.0f, (K & 4) ? S : 0.0f});
    return P;
}

// Two outward triangles per side, in the order z = 0, z = S, y = 0, y = S, x = 0, x = S. Tests cut
// the list after the sixth face, so this order decides which sides each half receives.
const std::vector<std::array<int, 3>> CubeFaces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                                   {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};

std::string ErrorOf(const std::string& Path)
{
    try {
        TQGM_Mesh_3DSFile Mesh(Path);
    } catch (const std::exception& E) {
        return E.what();
    }
    // This text differs from the reader's messages, so a file that loads cannot be mistaken for
    // one that was refused.
    return "(loaded)";
}

TEST(Lib3DSBinding, BindsEveryEntryPointOfDebiansLib3ds)
{
    EXPECT_EQ(TLib3DS::GetLibraryClassID(), 7);
    TLib3DS& L = GetDynamicLibrary<TLib3DS>();
    EXPECT_NE(L.Handle, nullptr);
    // All 43 function fields are bound (they follow Handle).
    int Bound = 0;
// The macro is expanded once per name in the entry point list and adds 1 for each pointer that is
// not null, so a single unbound function makes the sum fall short.
#define QV_COUNT_BOUND(Name) Bound += L.Name != nullptr ? 1 : 0;
    QV_LIB3DS_ENTRY_POINTS(QV_COUNT_BOUND)
#undef QV_COUNT_BOUND
    EXPECT_EQ(Bound, TLib3DS::EntryPointCount);
    EXPECT_TRUE(GlobalDynamicLibraryManager()->IsLibraryAvailable(7));
}

TEST(ThreeDSReader, ACubeWrittenByLib3dsLoadsClosed)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string Path = Dir.File("cube.3ds");
    Write3DS(Path, {{"cube", CubePoints(10), CubeFaces, {}}});
    TQGM_Mesh_3DSFile Mesh(Path);
    EXPECT_EQ(Mesh.GetNodeCount(), 8);
    EXPECT_EQ(Mesh.GetFaceCount(), 12);
    // In a closed triangle mesh each edge is shared by two faces: 12 x 3 / 2 = 18. Corners left
    // unmerged would give more nodes and edges.
    EXPECT_EQ(Mesh.GetEdgeCount(), 18);
    EXPECT_TRUE(Mesh.IsSolid());
    EXPECT_NEAR(Volume(Mesh), 1000.0f, 1e-3f);
    // Without texture coordinates no channel is made.
    EXPECT_EQ(Mesh.GetInformation(MeshInformationClassOf<TQGM_MeshInformation_TexCoords>()), nullptr);
}

TEST(ThreeDSReader, TwoObjectsBecomeOneMeshWithMergedCorners)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string Path = Dir.File("two.3ds");
    // Each half uses all eight points but is open by itself. Loaded without merging across
    // objects, the two would have 16 nodes and not be solid.
    const std::vector<std::array<int, 3>> Lower(CubeFaces.begin(), CubeFaces.begin() + 6);
    const std::vector<std::array<int, 3>> Upper(CubeFaces.begin() + 6, CubeFaces.end());
    Write3DS(Path, {{"lower", CubePoints(10), Lower, {}}, {"upper", CubePoints(10), Upper, {}}});
    TQGM_Mesh_3DSFile Mesh(Path);
    EXPECT_EQ(Mesh.GetNodeCount(), 8);
    EXPECT_EQ(Mesh.GetFaceCount(), 12);
    EXPECT_TRUE(Mesh.IsSolid());
}

TEST(ThreeDSReader, AnObjectWithATexelPerPointGetsTextureCoordinates)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string Path = Dir.File("textured.3ds");
    std::vector<std::array<float, 2>> Texels;
    // Every point gets a texel of its own, for example (0.375, 0.625) for K = 3, so a mix-up of
    // corners shows. Multiples of 1/8 are exact in a float.
    for (int K = 0; K < 8; ++K)
        Texels.push_back({0.125f * static_cast<float>(K), 1.0f - 0.125f * static_cast<float>(K)});
    const std::vector<std::array<int, 3>> First(CubeFaces.begin(), CubeFaces.begin() + 6);
    const std::vector<std::array<int, 3>> Second(CubeFaces.begin() + 6, CubeFaces.end());
    Write3DS(Path, {{"textured", CubePoints(10), First, Texels}, {"plain", CubePoints(10), Second, {}}});
    TQGM_Mesh_3DSFile Mesh(Path);
    ASSERT_EQ(Mesh.GetFaceCount(), 12);
    auto* Channel = dynamic_cast<TQGM_MeshInformation_TexCoords*>(
        Mesh.GetInformation(MeshInformationClassOf<TQGM_MeshInformation_TexCoords>()));
    ASSERT_NE(Channel, nullptr);
    ASSERT_EQ(Channel->GetTextureInfoCount(), 1);
    EXPECT_EQ(Channel->GetTextureInfo(0)->TextureName, "3ds_texture.png");
    // Texture numbers start at 1, which leaves 0 for faces without a texture, as the plain
    // object's faces show below.
    EXPECT_EQ(Channel->GetTextureInfo(0)->Index, 1);
    for (int32_t i = 0; i < 12; ++i) {
        const TQGM_MeshInformation_TexCoordFaceInfo* R = Channel->GetInfo(i);
        ASSERT_NE(R, nullptr);
        TMeshNode* N[3];
        GetFaceNodes(Mesh.GetFace(i), N[0], N[1], N[2]);
        // The textured object holds the sides z = 0, z = 10 and y = 0.
        TVector3f Normal;
        GetFaceNormal(Mesh.GetFace(i), Normal);
        // The object a face came from is told by its normal, not by its position in the list. The
        // side y = 10 has the normal +y and belongs to the plain object, hence the signed test on
        // y.
        if (std::fabs(Normal.z) > 0.5f || Normal.y < -0.5f) {
            EXPECT_EQ(uint16_t{R->TextureIndex}, 1);
            for (int j = 0; j < 3; ++j) {
                // Corner j's texel is that of its point: K = x/10 + 2 y/10 + 4 z/10.
                const int K = static_cast<int>(N[j]->X / 10) + 2 * static_cast<int>(N[j]->Y / 10) +
                              4 * static_cast<int>(N[j]->Z / 10);
                // Packed records: read the values out before comparing.
                const float U = R->Corners[j].U, V = R->Corners[j].V;
                // A node at (10, 0, 10) gives K = 1 + 0 + 4 = 5 and so must carry (0.625, 0.375),
                // whichever corner of the face it is.
                EXPECT_FLOAT_EQ(U, Texels[static_cast<size_t>(K)][0]);
                EXPECT_FLOAT_EQ(V, Texels[static_cast<size_t>(K)][1]);
            }
        } else {
            const float U = R->Corners[0].U;
            EXPECT_EQ(uint16_t{R->TextureIndex}, 0);
            EXPECT_EQ(U, 0.0f);
        }
    }
}

TEST(ThreeDSReader, AFacePastItsPointsIsRefused)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string Path = Dir.File("bad.3ds");
    std::vector<std::array<int, 3>> Faces = CubeFaces;
    Faces[5][1] = 8; // the point count
    Write3DS(Path, {{"cube", CubePoints(10), Faces, {}}});
    EXPECT_EQ(ErrorOf(Path), "invalid point index!");
}

TEST(ThreeDSReader, FilesLib3dsCannotReadAreRefused)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string Garbage = Dir.File("garbage.3ds");
    WriteFile(Garbage, "not a 3ds file at all");
    EXPECT_EQ(ErrorOf(Garbage), "invalid 3DS File: " + Garbage);
    EXPECT_EQ(ErrorOf(Dir.File("missing.3ds")), "invalid 3DS File: " + Dir.File("missing.3ds"));
    // An empty path takes the same route as a missing file, and the message simply ends after the
    // colon.
    EXPECT_EQ(ErrorOf(""), "invalid 3DS File: ");
}

TEST(ThreeDSReader, AFileLib3dsLoopsOnIsRefused)
{
    // A damaged chunk length that lib3ds reads over and over: its check
    // runs out of time instead of holding the program.
    const std::string Path = QV_TEST_DATA_DIR "/fuzz/Mesh3DS/lib3ds-loops-forever.3ds";
    EXPECT_EQ(ErrorOf(Path), "invalid 3DS File: " + Path);
}

TEST(ThreeDSReader, CutOffFilesFailOrLoadWithoutCrashing)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string Path = Dir.File("cube.3ds");
    Write3DS(Path, {{"cube", CubePoints(10), CubeFaces, {}}});
    const std::string Whole = ReadFile(Path);
    ASSERT_GT(Whole.size(), 100u);
    const std::string Cut = Dir.File("cut.3ds");
    // Keep runs from the empty file to one byte short of the whole. A cut may leave something
    // lib3ds still accepts, so loading is allowed too; any other message fails, and an exception
    // not derived from std::exception would escape ErrorOf.
    for (size_t Keep = 0; Keep < Whole.size(); ++Keep) {
        WriteFile(Cut, Whole.substr(0, Keep));
        const std::string M = ErrorOf(Cut);
        EXPECT_TRUE(M == "(loaded)" || M == "invalid 3DS File: " + Cut || M == "invalid point index!") << Keep << M;
    }
}

} // namespace
