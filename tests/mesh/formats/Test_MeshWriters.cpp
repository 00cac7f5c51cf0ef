// Every mesh writer on a coloured, textured part, read back by a reader of
// its own: assimp for OBJ, PLY, 3DS, AMF, VRML (converted to X3D by
// tovrmlx3d, since assimp reads no VRML) and STL, admesh for STL, the GTS
// library's gts2stl and our reader for GTS, our reader for QCM and 3DS. The
// face count, the placed bounding box and, where the format carries them,
// the colours must agree with the part.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_MeshExporter.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"
#include "mesh/formats/Unit_QGM_Mesh_3DS.h"
#include "mesh/formats/Unit_QGM_Mesh_GTS.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "tests/mesh/formats/MeshWriterTestSupport.h"

namespace {

using namespace formatstest;
using namespace writertest;

// Where the tests place the part.
std::unique_ptr<TMMatrix> Placement() { return TMMatrix::CreateTranslationXYZ(5.0f, -3.0f, 7.0f); }

// Gives the box of the mesh after the placement; a nil matrix gives the box in the mesh's own
// coordinates.
TOutbox PlacedBox(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix)
{
    TOutbox Box{};
    Mesh.GetBoundingBox(Matrix, Box);
    return Box;
}

// Writes the meshes with a job of the writer class into Path; Configure
// sets the writer's options.
template <typename TWriter>
void WriteWith(const std::string& Path, const std::vector<std::pair<TQGM_VirtualMesh*, const TMMatrix*>>& Meshes,
               const std::function<void(TWriter&)>& Configure = {})
{
    // One mesh makes this a single mesh export, several make it a joined one. Writers such as GTS,
    // QCM and PLY refuse a second mesh in the first case, so the flag must follow the number of
    // meshes.
    std::unique_ptr<TQGM_MeshExporter> Job = CreateMeshExporter(MeshWriterClassOf<TWriter>(), Path, Meshes.size() == 1);
    // The job holds its writer by the base class, and the options are members of the concrete
    // class.
    auto* W = dynamic_cast<TWriter*>(Job->Writer.get());
    ASSERT_NE(W, nullptr);
    // Calling an empty std::function would throw, and most tests pass none.
    if (Configure)
        Configure(*W);
    for (const auto& [Mesh, Matrix] : Meshes)
        Job->Meshes().AddEntry(Mesh, Matrix, "part");
    // Runs without a progress handler. The job is local, so it is gone before the calling test
    // opens the file.
    Job->Export(nullptr, 0, static_cast<int32_t>(Meshes.size()));
}

// Gives each test its own folder, part, placement and expected box. GoogleTest builds a new
// fixture for every test, so a test may change the part, as the one with the foreign node tags
// does.
class MeshWriters : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, so the bodies can rely on a valid
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.Valid());
        Part = MakeTestPart();
        Matrix = Placement();
        // Needs both the part and the matrix, so it comes last. The readers' boxes are compared
        // with this placed box.
        Box = PlacedBox(*Part, Matrix.get());
    }

    TTempFolder Dir;
    std::unique_ptr<TQGM_BasicMesh> Part;
    std::unique_ptr<TMMatrix> Matrix;
    TOutbox Box{};
};

// ---- STL ------------------------------------------------------------------

TEST_F(MeshWriters, BinarySTLReadsBackInAdmeshAssimpAndOurReader)
{
    const std::string File = Dir.File("part.stl");
    WriteWith<TQGM_MeshWriter_STL>(File, {{Part.get(), Matrix.get()}});
    // A binary STL has 80 header bytes and a count of 4 bytes, then 50 bytes per facet: 84 + 12 *
    // 50 = 684. A different size means lost facets or extra bytes.
    EXPECT_EQ(ReadFile(File).size(), 84u + 12u * 50u);
    // Starts at -1, so a count that was not filled in cannot pass for the expected 0.
    int64_t Reversed = -1;
    const TReadBack A = AdmeshInfo(File, &Reversed);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 12);
    EXPECT_EQ(Reversed, 0) << "admesh turned facets round";
    ExpectBox(A, Box);
    const TReadBack B = AssimpInfo(File);
    ASSERT_TRUE(B.Ok) << B.Text;
    EXPECT_EQ(B.Faces, 12);
    ExpectBox(B, Box);
    TFileStream In(File, fmOpenRead);
    std::unique_ptr<TQGM_BasicMesh> Back = CreateBasicMeshFromSTLStream(In, TProgressCallback());
    // The placement only moves the part, so the volume stays at the part's own 1000.
    EXPECT_NEAR(Volume(*Back), 1000.0f, 1e-2);
}

TEST_F(MeshWriters, ASCIISTLReadsBackInAdmeshAssimpAndOurReader)
{
    const std::string File = Dir.File("part_ascii.stl");
    WriteWith<TQGM_MeshWriter_ASCIISTL>(File, {{Part.get(), Matrix.get()}});
    const std::string Text = ReadFile(File);
    // Searching backwards from position 0 can match only at the start of the text, so this tests
    // the first line. The solid is named after the file, extension included.
    EXPECT_EQ(Text.rfind("solid part_ascii.stl\n", 0), 0u) << Text.substr(0, 80);
    EXPECT_NE(Text.find("endsolid part_ascii.stl\n"), std::string::npos);
    int64_t Reversed = -1;
    const TReadBack A = AdmeshInfo(File, &Reversed);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 12);
    EXPECT_EQ(Reversed, 0);
    ExpectBox(A, Box);
    const TReadBack B = AssimpInfo(File);
    ASSERT_TRUE(B.Ok) << B.Text;
    EXPECT_EQ(B.Faces, 12);
    ExpectBox(B, Box);
    TFileStream In(File, fmOpenRead);
    std::unique_ptr<TQGM_BasicMesh> Back = CreateBasicMeshFromSTLStream(In, TProgressCallback());
    // The ASCII file carries no facet count to compare, so the faces of the mesh read back are
    // counted.
    EXPECT_EQ(LiveFaceCount(*Back), 12);
    EXPECT_NEAR(Volume(*Back), 1000.0f, 1e-2);
}

TEST_F(MeshWriters, AMirroringPlacementKeepsTheFacetsOutward)
{
    // A scaling by -1 on one axis has a negative determinant and turns the winding of the
    // triangles round. The writers must swap corners to make up for it, or the solid would come
    // out inside out.
    const auto Mirror = TMMatrix::CreateScaling(-1.0f, 1.0f, 1.0f);
    for (const bool Ascii : {false, true}) {
        const std::string File = Dir.File(Ascii ? "mirror_ascii.stl" : "mirror.stl");
        if (Ascii)
            WriteWith<TQGM_MeshWriter_ASCIISTL>(File, {{Part.get(), Mirror.get()}});
        else
            WriteWith<TQGM_MeshWriter_STL>(File, {{Part.get(), Mirror.get()}});
        TFileStream In(File, fmOpenRead);
        std::unique_ptr<TQGM_BasicMesh> Back = CreateBasicMeshFromSTLStream(In, TProgressCallback());
        // Mirroring keeps the size of the volume, so both files must still give 1000 with the
        // facets turned outward.
        EXPECT_NEAR(Volume(*Back), 1000.0f, 1e-2) << File;
        int64_t Reversed = -1;
        const TReadBack A = AdmeshInfo(File, &Reversed);
        ASSERT_TRUE(A.Ok) << A.Text;
        EXPECT_EQ(Reversed, 0) << File;
        // The part reaches up to x = 21, which the mirror turns into the smallest x. This shows
        // that the matrix was applied and not just dropped to keep the facets outward.
        EXPECT_NEAR(A.Min[0], -21.0, 1e-4);
    }
}

// ---- GTS and QCM ----------------------------------------------------------

TEST_F(MeshWriters, GTSReadsBackInTheGTSLibraryAndOurReader)
{
    const std::string File = Dir.File("part.gts");
    WriteWith<TQGM_MeshWriter_GTS>(File, {{Part.get(), Matrix.get()}});
    const std::vector<std::string> L = Lines(ReadFile(File));
    ASSERT_FALSE(L.empty());
    // The first line counts vertices, edges and faces. Twelve triangles have 36 sides and each
    // edge is shared by two of them, which gives 18 edges; a larger number would mean that
    // neighbours do not share their edges.
    EXPECT_EQ(L[0], "8 18 12");

    TQGM_Mesh_GTSFile Back(File, nullptr);
    EXPECT_EQ(LiveFaceCount(Back), 12);
    EXPECT_TRUE(Back.IsClosed());
    // In GTS the faces refer to edges and not to corners, so the orientation has to be recovered
    // from the edge order. Closed, without conflict and with the right volume together show that
    // it was.
    EXPECT_FALSE(Back.HasOrientationConflict());
    EXPECT_NEAR(Volume(Back), 1000.0f, 1e-2);
    TOutbox B{};
    Back.GetBoundingBox(nullptr, B);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(B.Min[k], Box.Min[k]);
        EXPECT_FLOAT_EQ(B.Max[k], Box.Max[k]);
    }

    // The GTS library reads the surface and writes it as STL for admesh.
    ASSERT_EQ(RunProgram({"gts2stl"}, File, Dir.File("from_gts.stl")), 0) << "gts2stl (libgts-bin)";
    // The STL made by gts2stl shows how a foreign reader understood the edge order, independent of
    // our own reader.
    int64_t Reversed = -1;
    const TReadBack A = AdmeshInfo(Dir.File("from_gts.stl"), &Reversed);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 12);
    EXPECT_EQ(Reversed, 0) << "the GTS library saw the faces inside out";
    ExpectBox(A, Box);
}

TEST_F(MeshWriters, GTSJoinsSeveralMeshesIntoOneSurface)
{
    // This box is 1 by 2 by 3, so it adds a volume of 6. It stands far from the part and touches
    // it nowhere.
    auto Second = MakeBox(100, 100, 100, 1, 2, 3);
    const std::string File = Dir.File("two.gts");
    WriteWith<TQGM_MeshWriter_GTS>(File, {{Part.get(), nullptr}, {Second.get(), Matrix.get()}});
    // Twice the 8 18 12 of a single box: the meshes are joined in one list, but no vertices are
    // merged between them.
    EXPECT_EQ(Lines(ReadFile(File))[0], "16 36 24");
    TQGM_Mesh_GTSFile Back(File, nullptr);
    EXPECT_EQ(LiveFaceCount(Back), 24);
    EXPECT_NEAR(Volume(Back), 1000.0f + 6.0f, 1e-2);
    TOutbox B{};
    Back.GetBoundingBox(nullptr, B);
    // The smallest x comes from the part, which has no placement here.
    EXPECT_FLOAT_EQ(B.Min.x, 1.0f);
    // The largest z comes from the second box: 100 + 3 for its top, plus 7 from the placement.
    // Each mesh must therefore get its own matrix.
    EXPECT_FLOAT_EQ(B.Max.z, 110.0f);
}

TEST_F(MeshWriters, QCMReadsBackAsTheCompressedMeshStream)
{
    const std::string File = Dir.File("part.qcm");
    WriteWith<TQGM_MeshWriter_QCM>(File, {{Part.get(), Matrix.get()}});
    TFileStream In(File, fmOpenRead);
    std::unique_ptr<TQGM_BasicMesh> Back = TQGM_BasicMesh::CreateFromCompressedStream(In);
    EXPECT_EQ(Back->FaceCount(), 12);
    EXPECT_TRUE(Back->IsClosed());
    // The placement is already in the written coordinates, so the mesh read back is measured
    // without a matrix.
    const TOutbox B = PlacedBox(*Back, nullptr);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(B.Min[k], Box.Min[k], 1e-5);
        EXPECT_NEAR(B.Max[k], Box.Max[k], 1e-5);
    }
}

TEST_F(MeshWriters, QCMWritesAMeshWithForeignNodeTagsAndAMirroringPlacementFromACopy)
{
    // Node tags that another algorithm left behind and a mirroring
    // placement: the stream cannot take the mesh as it is.
    Part->SetNodeTags(7);
    // Mirrors y this time, which again reverses the winding.
    const auto Mirror = TMMatrix::CreateScaling(1.0f, -1.0f, 1.0f);
    const std::string File = Dir.File("mirror.qcm");
    WriteWith<TQGM_MeshWriter_QCM>(File, {{Part.get(), Mirror.get()}});
    TFileStream In(File, fmOpenRead);
    std::unique_ptr<TQGM_BasicMesh> Back = TQGM_BasicMesh::CreateFromCompressedStream(In);
    EXPECT_EQ(Back->FaceCount(), 12);
    EXPECT_NEAR(Volume(*Back), 1000.0f, 1e-2);
    // The part reaches up to y = 12, which becomes the smallest y.
    EXPECT_NEAR(PlacedBox(*Back, nullptr).Min.y, -12.0f, 1e-5);
}

// ---- PLY --------------------------------------------------------------------

TEST_F(MeshWriters, PLYReadsBackInAssimpWithItsColoursNormalsAndTextureCoordinates)
{
    const std::string File = Dir.File("part.ply");
    WriteWith<TQGM_MeshWriter_PLY>(File, {{Part.get(), Matrix.get()}});
    const TReadBack A = AssimpInfo(File);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 12);
    ExpectBox(A, Box);

    const std::vector<std::string> L = Lines(ReadFile(File));
    // Walks the header first and then marks where the vertex lines begin, so the body can be
    // addressed by index.
    size_t I = 0;
    ASSERT_EQ(L.at(I++), "ply");
    ASSERT_EQ(L.at(I++), "format ascii 1.0");
    int64_t VertexCount = -1, FaceCount = -1;
    std::vector<std::string> VertexProps, FaceProps;
    std::vector<std::string>* Props = nullptr;
    bool TextureNamed = false;
    for (; I < L.size() && L[I] != "end_header"; ++I) {
        const std::vector<std::string> W = Words(L[I]);
        if (W.size() == 3 && W[0] == "element") {
            (W[1] == "vertex" ? VertexCount : FaceCount) = std::stoll(W[2]);
            // Property lines belong to the element named last, so the pointer selects the list
            // that they go into.
            Props = W[1] == "vertex" ? &VertexProps : &FaceProps;
        } else if (W.size() >= 3 && W[0] == "property") {
            // The name is the last word in both forms, "property float x" and "property list uchar
            // int vertex_indices".
            Props->push_back(W.back());
        } else if (L[I] == std::string("comment TextureFile ") + TestTextureName) {
            TextureNamed = true;
        }
    }
    // The loop also stops at the end of the text; this makes sure it stopped at end_header.
    ASSERT_LT(I, L.size());
    ++I;
    EXPECT_TRUE(TextureNamed);
    EXPECT_EQ(VertexProps, (std::vector<std::string>{"x", "y", "z", "nx", "ny", "nz", "red", "green", "blue", "s", "t"}));
    EXPECT_EQ(FaceProps, (std::vector<std::string>{"vertex_indices", "red", "green", "blue"}));
    ASSERT_EQ(FaceCount, 12);
    // Corner normals and texture coordinates differ at every box corner.
    EXPECT_EQ(VertexCount, 24);
    // After the header there may be just one line per vertex and per face, or the indexing below
    // would read the wrong lines.
    ASSERT_EQ(L.size(), I + static_cast<size_t>(VertexCount + FaceCount));

    TOutbox PartBox{};
    Part->GetBoundingBox(nullptr, PartBox);
    for (int32_t f = 0; f < 12; ++f) {
        // The faces follow the vertices and keep the order of the part, so line VertexCount + f
        // belongs to face f.
        const std::vector<std::string> W = Words(L[I + static_cast<size_t>(VertexCount + f)]);
        // The corner count 3, three vertex numbers and the red, green and blue of the face make
        // seven words.
        ASSERT_EQ(W.size(), 7u);
        ASSERT_EQ(W[0], "3");
        EXPECT_EQ(RGB(std::stoi(W[4]), std::stoi(W[5]), std::stoi(W[6])), TestFaceColor(f)) << "face " << f;
        TMeshNode* N[3];
        GetFaceNodes(Part->Face(f), N[0], N[1], N[2]);
        for (int k = 0; k < 3; ++k) {
            // PLY counts vertices from 0, so the number can be added to the start of the vertex
            // lines as it is.
            const std::vector<std::string> V = Words(L[I + static_cast<size_t>(std::stoi(W[1 + k]))]);
            // Position and normal and colour take three values each and the texture coordinates
            // two, eleven in all.
            ASSERT_EQ(V.size(), 11u);
            EXPECT_FLOAT_EQ(std::stof(V[0]), N[k]->X + 5.0f);
            EXPECT_FLOAT_EQ(std::stof(V[1]), N[k]->Y - 3.0f);
            EXPECT_FLOAT_EQ(std::stof(V[2]), N[k]->Z + 7.0f);
            // The expected colour depends on where the node lies in the part's own box, so it is
            // computed with the unplaced box and node.
            EXPECT_EQ(RGB(std::stoi(V[6]), std::stoi(V[7]), std::stoi(V[8])), TestCornerColor(N[k], PartBox));
            auto* T = dynamic_cast<TQGM_MeshInformation_TexCoords*>(
                Part->GetInformation(MeshInformationClassOf<TQGM_MeshInformation_TexCoords>()));
            // Texture coordinates are kept per face and corner, so this also checks that corner k
            // in the file is corner k of the part.
            EXPECT_FLOAT_EQ(std::stof(V[9]), T->GetInfo(f)->Corners[k].U);
            EXPECT_FLOAT_EQ(std::stof(V[10]), T->GetInfo(f)->Corners[k].V);
        }
    }
}

TEST_F(MeshWriters, PLYWithoutChannelsHasOneVertexPerNodeAndJoinsMeshes)
{
    auto A = MakeBox(0, 0, 0, 1, 1, 1);
    auto B = MakeBox(10, 0, 0, 1, 1, 1);
    const std::string File = Dir.File("plain.ply");
    WriteWith<TQGM_MeshWriter_PLY>(File, {{A.get(), nullptr}, {B.get(), Matrix.get()}});
    const std::string Text = ReadFile(File);
    // Without normals, colours or texture coordinates the corners at a node need no copies: 8
    // vertices and 12 faces per box, so 16 and 24. The search text spans the whole end of the
    // header, so an extra property would break the match.
    EXPECT_NE(Text.find("element vertex 16\nproperty float x\nproperty float y\nproperty float z\n"
                        "element face 24\nproperty list uchar int vertex_indices\nend_header\n"),
              std::string::npos)
        << Text.substr(0, 300);
    const TReadBack R = AssimpInfo(File);
    ASSERT_TRUE(R.Ok) << R.Text;
    EXPECT_EQ(R.Faces, 24);
    // The second box ends at x = 10 + 1 and is moved by 5, giving 16; in z it is 1 + 7 = 8.
    EXPECT_NEAR(R.Max[0], 16.0, 1e-5);
    EXPECT_NEAR(R.Max[2], 8.0, 1e-5);
}

// ---- OBJ --------------------------------------------------------------------

TEST_F(MeshWriters, OBJReadsBackInAssimpWithItsMaterialLibrary)
{
    const std::string File = Dir.File("part.obj");
    WriteWith<TQGM_MeshWriter_OBJ>(File, {{Part.get(), Matrix.get()}});
    const TReadBack A = AssimpInfo(File);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 12);
    ExpectBox(A, Box);
    // The material name can reach assimp only if it follows the OBJ file to its library.
    EXPECT_NE(A.Text.find("material_4"), std::string::npos) << A.Text;

    // The material library: one material per face colour, all textured.
    std::map<std::string, uint32_t> Kd;
    // Both maps are keyed by material name. Current holds the name of the last newmtl, to which
    // the lines after it belong.
    std::map<std::string, std::string> MapKd;
    std::string Current;
    for (const std::string& Line : Lines(ReadFile(Dir.File("part.mtl")))) {
        const std::vector<std::string> W = Words(Line);
        if (W.size() == 2 && W[0] == "newmtl")
            Current = W[1];
        else if (W.size() == 4 && W[0] == "Kd")
            Kd[Current] = RGB(Channel(W[1]), Channel(W[2]), Channel(W[3]));
        else if (W.size() == 2 && W[0] == "map_Kd")
            MapKd[Current] = W[1];
    }
    // Twelve faces share four colours, so the writer must reuse a material for faces of the same
    // colour.
    EXPECT_EQ(Kd.size(), 4u);
    for (const auto& [Name, Image] : MapKd)
        EXPECT_EQ(Image, TestTextureName) << Name;
    EXPECT_EQ(MapKd.size(), 4u);

    TOutbox PartBox{};
    Part->GetBoundingBox(nullptr, PartBox);
    // Collects the lines in file order, because the faces refer to vertices by their position in
    // these lists.
    std::vector<std::vector<std::string>> V, VT;
    int32_t Face = 0;
    bool Library = false;
    for (const std::string& Line : Lines(ReadFile(File))) {
        const std::vector<std::string> W = Words(Line);
        if (W.empty())
            continue;
        if (W[0] == "mtllib")
            Library = W.size() == 2 && W[1] == "part.mtl";
        if (W[0] == "v")
            V.push_back(W);
        if (W[0] == "vt")
            VT.push_back(W);
        // From here on Current is the material in force for the faces that follow, not the one
        // last defined in the library.
        if (W[0] == "usemtl")
            Current = W.at(1);
        if (W[0] != "f")
            continue;
        ASSERT_EQ(W.size(), 4u);
        // Face lines must come in the order of the part's faces, since the expected colour is
        // looked up by the running number.
        EXPECT_EQ(Kd[Current], TestFaceColor(Face)) << "face " << Face;
        TMeshNode* N[3];
        GetFaceNodes(Part->Face(Face), N[0], N[1], N[2]);
        for (int k = 0; k < 3; ++k) {
            // Splits a corner reference at the slashes. The slash added to the end closes the last
            // piece, so "3/7/2" gives "3", "7" and "2", and an omitted middle index would give an
            // empty piece.
            const std::vector<std::string> Ref = [&] {
                std::vector<std::string> P;
                std::string S = W[1 + k], Part;
                for (char C : S + "/") {
                    if (C == '/') {
                        P.push_back(Part);
                        Part.clear();
                    } else {
                        Part += C;
                    }
                }
                return P;
            }();
            ASSERT_EQ(Ref.size(), 3u);
            // OBJ counts from 1, the list from 0.
            const std::vector<std::string>& Vx = V.at(static_cast<size_t>(std::stoi(Ref[0]) - 1));
            // The letter v, three coordinates and three colour channels, an extension of the
            // format that puts the colour behind the position.
            ASSERT_EQ(Vx.size(), 7u);
            EXPECT_FLOAT_EQ(std::stof(Vx[1]), N[k]->X + 5.0f);
            EXPECT_EQ(RGB(Channel(Vx[4]), Channel(Vx[5]), Channel(Vx[6])), TestCornerColor(N[k], PartBox));
            // Since the lines are read in order, this also asks that a texture coordinate stands
            // before the first face that uses it.
            EXPECT_LE(static_cast<size_t>(std::stoi(Ref[1])), VT.size());
        }
        ++Face;
    }
    EXPECT_TRUE(Library);
    EXPECT_EQ(Face, 12);
    // Unlike PLY, OBJ has separate indices for position and texture, so the positions need no
    // copies and stay at one per node.
    EXPECT_EQ(V.size(), 8u) << "the corner colours follow the nodes";
}

TEST_F(MeshWriters, OBJNumbersVerticesOverSeveralObjects)
{
    auto A = MakeBox(0, 0, 0, 1, 1, 1);
    const std::string File = Dir.File("two.obj");
    // The plain box comes first, so the vertex numbers of the coloured part must start after its
    // 8. Numbers that began at 1 again would bind the second object's faces to the first object.
    WriteWith<TQGM_MeshWriter_OBJ>(File, {{A.get(), nullptr}, {Part.get(), Matrix.get()}});
    const TReadBack R = AssimpInfo(File);
    ASSERT_TRUE(R.Ok) << R.Text;
    EXPECT_EQ(R.Faces, 24);
    // The smallest x is that of the plain box at the origin, as the placed part begins at 6; the
    // largest z below is the part's.
    EXPECT_NEAR(R.Min[0], 0.0, 1e-6);
    EXPECT_NEAR(R.Max[2], Box.Max.z, 1e-5);
    // The objects are named after the file, with a running number added.
    EXPECT_NE(ReadFile(File).find("\no two.obj_2\n"), std::string::npos);
}

// ---- AMF ------------------------------------------------------------------

// The colours and counts of an AMF text.
struct TAMFContent {
    // Filled only from vertices that carry a colour. The list can be indexed by vertex number as
    // long as all of them do, which the test checks through its size.
    std::vector<uint32_t> VertexColors;
    std::vector<std::vector<int>> Triangles;
    // Runs parallel to Triangles under the same condition, that each triangle has a colour.
    std::vector<uint32_t> TriangleColors;
};

// Reads the r, g and b elements that follow position From, and leaves From at the end of the blue
// value.
uint32_t ParseAMFColor(const std::string& Line, size_t& From)
{
    // Returns the value between the opening and closing tag. The 2 stands for the angle brackets,
    // so "<r>" is skipped with 1 + 2 characters. Moving From on makes the next search start behind
    // this value.
    const auto Value = [&](const std::string& Tag) {
        const size_t A = Line.find("<" + Tag + ">", From) + Tag.size() + 2;
        const size_t B = Line.find("</" + Tag + ">", A);
        From = B;
        return Channel(Line.substr(A, B - A));
    };
    // The three are initialised from left to right, which matters because each call moves From.
    const int R = Value("r"), G = Value("g"), B = Value("b");
    return RGB(static_cast<uint8_t>(R), static_cast<uint8_t>(G), static_cast<uint8_t>(B));
}

TAMFContent ParseAMF(const std::string& Text)
{
    TAMFContent C;
    for (const std::string& Line : Lines(Text)) {
        size_t From = 0;
        // Expects a vertex with its colour on one line. From is set within the condition and then
        // serves as the start for the colour parser.
        if (Line.find("<vertex>") != std::string::npos && (From = Line.find("<color>")) != std::string::npos)
            C.VertexColors.push_back(ParseAMFColor(Line, From));
        if (Line.find("<triangle>") != std::string::npos) {
            // The colour is optional, so the triangle is recorded below even if it has none.
            if ((From = Line.find("<color>")) != std::string::npos)
                C.TriangleColors.push_back(ParseAMFColor(Line, From));
            std::vector<int> T;
            for (const char* Tag : {"v1", "v2", "v3"}) {
                // The 4 is the length of "<v1>"; std::stoi then stops by itself at the closing
                // tag.
                const size_t A = Line.find(std::string("<") + Tag + ">") + 4;
                T.push_back(std::stoi(Line.substr(A)));
            }
            C.Triangles.push_back(T);
        }
    }
    return C;
}

TEST_F(MeshWriters, AMFReadsBackInAssimpWithTriangleAndVertexColours)
{
    const std::string File = Dir.File("part.amf");
    // Compression is switched off so that the text can be searched directly.
    WriteWith<TQGM_MeshWriter_AMF>(File, {{Part.get(), Matrix.get()}},
                                   [](TQGM_MeshWriter_AMF& W) { W.Compression = false; });
    const TReadBack A = AssimpInfo(File);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 12);
    ExpectBox(A, Box);

    const std::string Text = ReadFile(File);
    EXPECT_NE(Text.find("<amf unit=\"millimeter\" version=\"1.1\">"), std::string::npos);
    const TAMFContent C = ParseAMF(Text);
    ASSERT_EQ(C.Triangles.size(), 12u);
    ASSERT_EQ(C.TriangleColors.size(), 12u);
    // One vertex per node, as in OBJ: the corner colours go with the nodes and need no copies.
    ASSERT_EQ(C.VertexColors.size(), 8u);
    TOutbox PartBox{};
    Part->GetBoundingBox(nullptr, PartBox);
    for (int32_t f = 0; f < 12; ++f) {
        // Triangles are compared by position, so the writer must keep the order of the part's
        // faces.
        EXPECT_EQ(C.TriangleColors[static_cast<size_t>(f)], TestFaceColor(f));
        TMeshNode* N[3];
        GetFaceNodes(Part->Face(f), N[0], N[1], N[2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(C.VertexColors.at(static_cast<size_t>(C.Triangles[static_cast<size_t>(f)][static_cast<size_t>(k)])),
                      TestCornerColor(N[k], PartBox));
    }
}

TEST_F(MeshWriters, CompressedAMFIsAZipWhoseMemberIsTheAMFText)
{
    const std::string Plain = Dir.File("plain.amf");
    const std::string Zipped = Dir.File("zipped.amf");
    // The same name inside both, so the texts match byte for byte.
    for (const bool Compress : {false, true}) {
        // The stream is declared before the writer and so is destroyed after it. The writer does
        // not own the stream, hence the false below.
        TFileStream Out(Compress ? Zipped : Plain, fmCreate);
        TQGM_MeshWriter_AMF W(&Out, false, true, "part");
        W.Compression = Compress;
        W.BeginExport();
        W.AddMesh(Part.get(), Matrix.get(), nullptr);
        W.EndExport(nullptr);
    }
    const std::string Zip = ReadFile(Zipped);
    // A local file header of a ZIP takes 30 bytes without the name, so anything shorter cannot
    // hold a member.
    ASSERT_GE(Zip.size(), 30u);
    // The signature of a local file header: the member starts at the first byte of the file.
    EXPECT_EQ(Zip.substr(0, 4), std::string("PK\x03\x04", 4));
    // Python's zipfile checks the CRC-32 of the member and both headers.
    const std::string Script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "assert z.testzip() is None\n"
                               "assert z.namelist() == ['part.amf'], z.namelist()\n"
                               "i = z.getinfo('part.amf')\n"
                               "assert i.compress_type == zipfile.ZIP_DEFLATED\n"
                               "open(sys.argv[2], 'wb').write(z.read('part.amf'))\n";
    const std::string Extracted = Dir.File("extracted.amf");
    // A failed assert in the script ends Python with a non-zero code. That is how a bad CRC, a
    // wrong member name or a method other than deflate shows up here.
    ASSERT_EQ(RunProgram({"python3", "-c", Script, Zipped, Extracted}, "", "/dev/null"), 0);
    // Compression may change the packaging alone; the AMF text inside must be the same to the
    // byte.
    EXPECT_EQ(ReadFile(Extracted), ReadFile(Plain));
    EXPECT_LT(Zip.size(), ReadFile(Plain).size());
    const TReadBack A = AssimpInfo(Extracted);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 12);
    ExpectBox(A, Box);
}

TEST(MeshWriterAMF, TheMemberIsNamedAfterTheExport)
{
    TMemoryStream S;
    // An extension that is already there is recognised regardless of case and kept as it is, any
    // other ending gets .amf added, and an empty name falls back to "model".
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"part", "part.amf"}, {"Part.AMF", "Part.AMF"}, {"", "model.amf"}, {"a.b", "a.b.amf"}};
    for (const auto& [Name, Member] : Cases)
        EXPECT_EQ(TQGM_MeshWriter_AMF(&S, false, false, Name).MemberName(), Member);
}

// ---- 3DS ------------------------------------------------------------------

TEST_F(MeshWriters, ThreeDSReadsBackInAssimpAndThroughLib3ds)
{
    const std::string File = Dir.File("part.3ds");
    WriteWith<TQGM_MeshWriter_3DS>(File, {{Part.get(), Matrix.get()}});
    const TReadBack A = AssimpInfo(File);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 12);
    // assimp turns the z-up 3DS scene y-up: (x, y, z) becomes (x, z, -y).
    TOutbox YUp = Box;
    // Negating a range swaps its ends: the largest y of 9 becomes the smallest z of -9.
    YUp.Min.y = Box.Min.z;
    YUp.Max.y = Box.Max.z;
    YUp.Min.z = -Box.Max.y;
    YUp.Max.z = -Box.Min.y;
    ExpectBox(A, YUp);
    // The image name must have come through the material, not just the texture coordinates through
    // the mesh.
    EXPECT_NE(A.Text.find(TestTextureName), std::string::npos);

    // Our own reader leaves z up, so its box is compared with the placed box directly.
    TQGM_Mesh_3DSFile Back(File);
    EXPECT_EQ(Back.FaceCount(), 12);
    EXPECT_TRUE(Back.IsClosed());
    EXPECT_NE(Back.GetInformation(MeshInformationClassOf<TQGM_MeshInformation_TexCoords>()), nullptr);
    const TOutbox B = PlacedBox(Back, nullptr);
    EXPECT_FLOAT_EQ(B.Min.x, Box.Min.x);
    EXPECT_FLOAT_EQ(B.Max.z, Box.Max.z);
}

TEST_F(MeshWriters, ThreeDSWithoutTexturesWritesNoTextureCoordinates)
{
    const std::string File = Dir.File("plain.3ds");
    WriteWith<TQGM_MeshWriter_3DS>(File, {{Part.get(), nullptr}},
                                   [](TQGM_MeshWriter_3DS& W) { W.ExportTextures = false; });
    TQGM_Mesh_3DSFile Back(File);
    EXPECT_EQ(Back.FaceCount(), 12);
    // With the option off there must be no channel at all, not one filled with zeros. The image
    // name below must be gone as well.
    EXPECT_EQ(Back.GetInformation(MeshInformationClassOf<TQGM_MeshInformation_TexCoords>()), nullptr);
    const TReadBack A = AssimpInfo(File);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Text.find(TestTextureName), std::string::npos);
}

TEST(MeshWriter3DS, AMeshBeyondTheObjectLimitsIsCutIntoObjects)
{
    // A strip of 70,000 triangles on 70,002 points.
    auto M = std::make_unique<TQGM_BasicMesh>();
    // 3DS stores its counts in 16 bits, so an object ends at 65535 vertices or faces. This strip
    // exceeds both.
    constexpr int32_t Count = 70000;
    std::vector<TSTLFacetRecord> F(Count);
    for (int32_t i = 0; i < Count; ++i) {
        // Two triangles share a square: i = 0 and 1 both have X = 0, i = 2 and 3 have X = 1. The
        // squares touch, which makes 35,001 columns of two points.
        const float X = static_cast<float>(i / 2);
        if (i % 2 == 0) {
            F[static_cast<size_t>(i)].Vertex1 = {X, 0, 0};
            F[static_cast<size_t>(i)].Vertex2 = {X + 1, 0, 0};
            F[static_cast<size_t>(i)].Vertex3 = {X, 1, 0};
        } else {
            F[static_cast<size_t>(i)].Vertex1 = {X + 1, 0, 0};
            // The second half of the square starts at the lower right corner, so both halves turn
            // the same way.
            F[static_cast<size_t>(i)].Vertex2 = {X + 1, 1, 0};
            F[static_cast<size_t>(i)].Vertex3 = {X, 1, 0};
        }
    }
    M = TQGM_BasicMesh::CreateFromSTLFacets(F.data(), Count, 1, TProgressCallback());
    TTempFolder Dir;
    const std::string File = Dir.File("strip.3ds");
    WriteWith<TQGM_MeshWriter_3DS>(File, {{M.get(), nullptr}});
    const TReadBack A = AssimpInfo(File);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, Count);
    // The search text follows the column layout of assimp's output, so the blanks in it matter.
    EXPECT_NE(A.Text.find("Meshes:             2"), std::string::npos) << A.Text;
    // The last triangle has X = 34999 and reaches to X + 1 = 35000, so the end of the strip was
    // not lost at the cut.
    EXPECT_NEAR(A.Max[0], Count / 2, 1e-3);
}

// ---- VRML -----------------------------------------------------------------

// tovrmlx3d (view3dscene) parses VRML 97 and writes X3D, which assimp reads.
TReadBack ReadVRML(const std::string& File, const std::string& X3D, std::string* X3DText = nullptr)
{
    TReadBack R;
    // A failure comes back as a result that is not Ok, with a text naming the tool, so the
    // caller's ASSERT shows the reason.
    if (RunProgram({"tovrmlx3d", File, "--encoding=xml"}, "", X3D) != 0) {
        R.Text = "tovrmlx3d (view3dscene) could not read " + File;
        return R;
    }
    std::string Text = ReadFile(X3D);
    // Copied before the quotes are taken out below, so the caller sees what the converter wrote.
    if (X3DText != nullptr)
        *X3DText = Text;
    // assimp's X3D reader takes a url only unquoted (url='a.png', not the
    // standard url='"a.png"').
    for (size_t P = Text.find("url='\""); P != std::string::npos; P = Text.find("url='\"", P)) {
        // "url='" is 5 characters long, so this removes the double quote right behind it. The loop
        // then no longer matches at this place and moves on to the next url.
        Text.erase(P + 5, 1);
        const size_t End = Text.find("\"'", P);
        if (End == std::string::npos)
            break;
        // Removes the closing double quote and leaves the single one: url='\"a.png\"' without its
        // escapes has become url='a.png'.
        Text.erase(End, 1);
    }
    // Overwrites the converted file, because assimp reads from the path and not from the text.
    WriteFile(X3D, Text);
    return AssimpInfo(X3D);
}

TEST_F(MeshWriters, VRMLReadsBackThroughX3D)
{
    const std::string File = Dir.File("part.wrl");
    WriteWith<TQGM_MeshWriter_VRML>(File, {{Part.get(), Matrix.get()}});
    const std::string Text = ReadFile(File);
    EXPECT_EQ(Text.rfind("#VRML V2.0 utf8\n", 0), 0u);
    std::string X3D;
    const TReadBack A = ReadVRML(File, Dir.File("part.x3d"), &X3D);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 12);
    ExpectBox(A, Box);
    // Corner colours win over face colours and reach the reader corner by
    // corner; texture, normals and texture coordinates came through too.
    const auto Attribute = [&](const std::string& Name) {
        // The leading tab ties the match to the start of an attribute, so a longer name with the
        // same ending does not count. An attribute that is not there gives an empty list, which
        // the size check reports.
        const size_t A = X3D.find("\t" + Name + "=\"");
        if (A == std::string::npos)
            return std::vector<std::string>();
        const size_t From = X3D.find('"', A) + 1;
        return Words(X3D.substr(From, X3D.find('"', From) - From));
    };
    const std::vector<std::string> ColorIndex = Attribute("colorIndex");
    const std::vector<std::string> Colors = Attribute("color");
    // Each face takes three corner indices and the -1 that ends it: 12 * 4 = 48. Colours per face
    // would give a different size.
    ASSERT_EQ(ColorIndex.size(), 48u) << X3D.substr(0, 3000);
    TOutbox PartBox{};
    Part->GetBoundingBox(nullptr, PartBox);
    for (int32_t f = 0; f < 12; ++f) {
        TMeshNode* N[3];
        GetFaceNodes(Part->Face(f), N[0], N[1], N[2]);
        for (int k = 0; k < 3; ++k) {
            // The stride of 4 skips the end mark of each face.
            const size_t C = static_cast<size_t>(std::stoi(ColorIndex[static_cast<size_t>(f * 4 + k)]));
            // Guards the three channels read next; Colors is a flat list with three numbers per
            // colour.
            ASSERT_LT(3 * C + 2, Colors.size());
            EXPECT_EQ(RGB(Channel(Colors[3 * C]), Channel(Colors[3 * C + 1]), Channel(Colors[3 * C + 2])),
                      TestCornerColor(N[k], PartBox))
                << "face " << f << " corner " << k;
        }
    }
    EXPECT_NE(X3D.find(TestTextureName), std::string::npos);
    EXPECT_NE(X3D.find("<Normal"), std::string::npos);
    EXPECT_NE(X3D.find("<TextureCoordinate"), std::string::npos);
}

TEST_F(MeshWriters, VRMLOptionsChooseWhatIsWritten)
{
    // One combination of options with a text that must appear and one that must not.
    struct TCase {
        bool NodeColors, FaceColors, Textures, Normals;
        const char* Expect;    // in the VRML text
        const char* NotExpect; // not in it
    };
    // With both kinds of colour switched on, the corner colours win and the face colours are left
    // out. The last row switches everything off, and the bare geometry must still be written.
    const TCase Cases[] = {
        {true, true, true, true, "colorPerVertex TRUE", "colorPerVertex FALSE"},
        {false, true, false, false, "colorPerVertex FALSE", "texCoord"},
        {false, false, true, false, "ImageTexture", "color Color"},
        {false, false, false, true, "normalPerVertex TRUE", "ImageTexture"},
        {false, false, false, false, "coordIndex", "normal Normal"},
    };
    // Numbers the files, so that no case reads the output of another, and labels the failure
    // messages.
    int n = 0;
    for (const TCase& C : Cases) {
        const std::string File = Dir.File("case" + std::to_string(++n) + ".wrl");
        WriteWith<TQGM_MeshWriter_VRML>(File, {{Part.get(), nullptr}}, [&](TQGM_MeshWriter_VRML& W) {
            W.ExportNodeColors = C.NodeColors;
            W.ExportFaceColors = C.FaceColors;
            W.ExportTextures = C.Textures;
            W.ExportNodeNormals = C.Normals;
        });
        const std::string Text = ReadFile(File);
        EXPECT_NE(Text.find(C.Expect), std::string::npos) << n;
        EXPECT_EQ(Text.find(C.NotExpect), std::string::npos) << n;
        // Every combination must also be valid VRML with all its faces, not just contain the right
        // words.
        const TReadBack A = ReadVRML(File, Dir.File("case" + std::to_string(n) + ".x3d"));
        ASSERT_TRUE(A.Ok) << n << ": " << A.Text;
        EXPECT_EQ(A.Faces, 12) << n;
    }
}

TEST(MeshWriterVRML, StringsAreQuotedAndEscaped)
{
    // Quotes and backslashes get a backslash in front, and the line break becomes a blank, so the
    // result stays on one line.
    EXPECT_EQ(VRMLString("a \"b\" \\c\nd"), "\"a \\\"b\\\" \\\\c d\"");
}

// ---- all writers ------------------------------------------------------------

// Every format begins and ends an export without meshes: a file of its own
// format with nothing in it.
TEST(MeshWriters_Empty, AnExportWithoutMeshesGivesAnEmptyFileOfTheFormat)
{
    TTempFolder Dir;
    struct TCase {
        const TQGM_MeshWriterClass* Class;
        std::string File;
    };
    const std::vector<TCase> Cases = {
        {&MeshWriterClassOf<TQGM_MeshWriter_STL>(), "e.stl"},   {&MeshWriterClassOf<TQGM_MeshWriter_ASCIISTL>(), "ea.stl"},
        {&MeshWriterClassOf<TQGM_MeshWriter_GTS>(), "e.gts"},   {&MeshWriterClassOf<TQGM_MeshWriter_QCM>(), "e.qcm"},
        {&MeshWriterClassOf<TQGM_MeshWriter_PLY>(), "e.ply"},   {&MeshWriterClassOf<TQGM_MeshWriter_OBJ>(), "e.obj"},
        {&MeshWriterClassOf<TQGM_MeshWriter_VRML>(), "e.wrl"},  {&MeshWriterClassOf<TQGM_MeshWriter_AMF>(), "e.amf"},
        {&MeshWriterClassOf<TQGM_MeshWriter_3DS>(), "e.3ds"}};
    for (const TCase& C : Cases) {
        // Not a single mesh export, since there is no mesh to come.
        std::unique_ptr<TQGM_MeshExporter> Job = CreateMeshExporter(*C.Class, Dir.File(C.File), false);
        Job->Export(nullptr, 0, 0);
        EXPECT_TRUE(UniCodeFileExists(Dir.File(C.File))) << C.File;
    }
    // Just the header and the count, with no facet behind them.
    EXPECT_EQ(ReadFile(Dir.File("e.stl")).size(), 84u);
    EXPECT_EQ(ReadFile(Dir.File("ea.stl")), "solid ea.stl\nendsolid ea.stl\n");
    EXPECT_EQ(ReadFile(Dir.File("e.gts")), "0 0 0\n");
    {
        // The block closes the stream before the checks go on.
        TFileStream In(Dir.File("e.qcm"), fmOpenRead);
        EXPECT_EQ(TQGM_BasicMesh::CreateFromCompressedStream(In)->FaceCount(), 0);
    }
    EXPECT_NE(ReadFile(Dir.File("e.ply")).find("element vertex 0\n"), std::string::npos);
    // VRML has no counts to look at, so an exit code of 0 from a real parser stands for a valid
    // file.
    EXPECT_EQ(RunProgram({"tovrmlx3d", Dir.File("e.wrl")}, "", "/dev/null"), 0);
    // Opening the AMF as a ZIP shows that the writer compresses unless told otherwise.
    EXPECT_EQ(RunProgram({"python3", "-c", "import sys, zipfile; assert zipfile.ZipFile(sys.argv[1]).testzip() is None",
                          Dir.File("e.amf")},
                         "", "/dev/null"),
              0);
}

TEST(MeshWriters_Single, ASecondMeshForASingleMeshExportIsRefused)
{
    auto M = MakeBox(0, 0, 0, 1, 1, 1);
    for (const TQGM_MeshWriterClass* C :
         {&MeshWriterClassOf<TQGM_MeshWriter_GTS>(), &MeshWriterClassOf<TQGM_MeshWriter_QCM>(),
          &MeshWriterClassOf<TQGM_MeshWriter_PLY>()}) {
        TMemoryStream S;
        // The true is what makes this a single mesh export; the writer does not own the stream on
        // the stack.
        std::unique_ptr<TQGM_MeshWriter> W = C->Create(&S, false, true, "x");
        W->BeginExport();
        W->AddMesh(M.get(), nullptr, nullptr);
        try {
            // Even the same mesh is refused: the writer goes by the number of calls, not by which
            // mesh it gets. The first call stands outside the try, so a writer that refused it too
            // would fail the test.
            W->AddMesh(M.get(), nullptr, nullptr);
            ADD_FAILURE() << C->ClassName;
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), "more than one mesh for a single mesh export");
        }
    }
}

TEST(MeshWriters_Progress, WritersReportPercentagesAndKeepTheCaption)
{
    auto M = MakeTestPart();
    for (const TQGM_MeshWriterClass* C :
         {&MeshWriterClassOf<TQGM_MeshWriter_STL>(), &MeshWriterClassOf<TQGM_MeshWriter_PLY>(),
          &MeshWriterClassOf<TQGM_MeshWriter_AMF>(), &MeshWriterClassOf<TQGM_MeshWriter_VRML>(),
          &MeshWriterClassOf<TQGM_MeshWriter_GTS>(), &MeshWriterClassOf<TQGM_MeshWriter_QCM>()}) {
        std::vector<int32_t> Seen;
        TProgressHandler P([&](int32_t Percent, const std::string&) { Seen.push_back(Percent); });
        // Sets the caption that the writers must leave alone.
        P.SetProgress(0, "job (1/1)");
        // Drops the report of the 0 just set, so that what follows comes from the writer.
        Seen.clear();
        TMemoryStream S;
        std::unique_ptr<TQGM_MeshWriter> W = C->Create(&S, false, true, "x");
        W->BeginExport();
        W->AddMesh(M.get(), nullptr, &P);
        W->EndExport(&P);
        // Must stop the test for an empty list, as back() below needs an element.
        ASSERT_FALSE(Seen.empty()) << C->ClassName;
        // The last report has to be 100, whether it comes from AddMesh or from EndExport.
        EXPECT_EQ(Seen.back(), 100) << C->ClassName;
        EXPECT_EQ(P.Caption(), "job (1/1)") << C->ClassName;
    }
}

} // namespace
