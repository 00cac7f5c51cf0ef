/*
 * Gathers meshes and writes them as one ASCII PLY element list. AddMesh stores each mesh with its
 * matrix; Write then runs at once in single-mesh mode, otherwise from EndExport, and FWritten
 * keeps EndExport from writing a second time. Write makes two passes: the first builds a vertex
 * table per mesh and learns the counts and properties the header must declare, the second puts out
 * the vertices of all meshes and then all faces. FMeshes, Channels and Tables are parallel, so
 * index m means the same mesh in each.
 */
#include "mesh/formats/Unit_QGM_MeshWriter_PLY.h"

#include <limits>

#include "mesh/model/Unit_QGM_Mesh.h"

TQGM_MeshWriter_PLY::TQGM_MeshWriter_PLY(TStream* AStream, bool AOwnsStream, bool ASingleMesh,
                                         const std::string& AName)
    : TQGM_MeshWriter(AStream, AOwnsStream, ASingleMesh, AName)
{
}

TQGM_MeshWriter_PLY::~TQGM_MeshWriter_PLY() = default;

void TQGM_MeshWriter_PLY::BeginExport()
{
    FMeshes.clear();
    FWritten = false;
}

void TQGM_MeshWriter_PLY::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    CheckSingleMesh();
    FMeshes.push_back(TQGM_MeshWriterGatheredMesh::Of(Mesh, Matrix));
    if (SingleMesh)
        Write(Progress);
}

void TQGM_MeshWriter_PLY::EndExport(TProgressHandler* Progress)
{
    // True after several meshes and also after none, in which case the header declares zero
    // vertices and zero faces.
    if (!FWritten)
        Write(Progress);
    FMeshes.clear();
}

void TQGM_MeshWriter_PLY::Write(TProgressHandler* Progress)
{
    // Set before any work, so that an exception out of Write does not lead EndExport to put a
    // second header on the same stream.
    FWritten = true;
    // A PLY face has a single index per corner that selects all vertex properties together, so
    // nodes are split by all three kinds of value.
    const TQGM_MeshWriterSplit Split{true, true, true};
    std::vector<TQGM_MeshWriterChannels> Channels;
    std::vector<TQGM_MeshWriterVertexTable> Tables(FMeshes.size());
    bool HasNormals = false, HasCornerColors = false, HasTexCoords = false, HasFaceColors = false;
    std::string Texture;
    int64_t V = 0, F = 0;
    for (size_t m = 0; m < FMeshes.size(); ++m) {
        Channels.push_back(TQGM_MeshWriterChannels::Of(*FMeshes[m].Mesh));
        const TQGM_MeshWriterChannels& C = Channels.back();
        Tables[m].Build(*FMeshes[m].Mesh, C, Split, TQGM_MeshWriterPlacement(FMeshes[m].Matrix.get()));
        // The flags are joined over all meshes because the file has one property list per element.
        // If only mesh 0 has normals, the vertex lines of mesh 1 carry nx ny nz too.
        HasNormals = HasNormals || C.Normals != nullptr;
        HasCornerColors = HasCornerColors || C.CornerColors != nullptr;
        HasTexCoords = HasTexCoords || C.TexCoords != nullptr;
        HasFaceColors = HasFaceColors || C.FaceColors != nullptr;
        // Looks for the first face with a non-empty texture name; once one is found, the loops of
        // later meshes end at their first face.
        for (TMeshFace* Face : Tables[m].Faces) {
            if (!Texture.empty())
                break;
            Texture = TextureName(C.TexCoords, FaceTexture(C.TexCoords, Face->Index));
        }
        V += Tables[m].VertexCount();
        F += Tables[m].FaceCount();
    }
    // Vertex indices are declared as "int", so they must fit 32 bits. The sums are 64-bit and
    // cannot wrap before this test, which comes ahead of all output.
    if (V > std::numeric_limits<int32_t>::max() || F > std::numeric_limits<int32_t>::max())
        throw Exception("too many elements for a PLY file");

    TQGM_MeshWriterText Text(*Stream);
    Text.Add("ply\nformat ascii 1.0\n");
    const std::string Comment = SingleLineText(Name);
    if (!Comment.empty())
        Text.Add("comment ").Add(Comment).Add('\n');
    if (!Texture.empty())
        Text.Add("comment TextureFile ").Add(SingleLineText(Texture)).Add('\n');
    Text.Add("element vertex ").AddInt(V).Add("\nproperty float x\nproperty float y\nproperty float z\n");
    // The order of these optional blocks is the order in which the vertex loop below must write
    // its values; change both together.
    if (HasNormals)
        Text.Add("property float nx\nproperty float ny\nproperty float nz\n");
    if (HasCornerColors)
        Text.Add("property uchar red\nproperty uchar green\nproperty uchar blue\n");
    if (HasTexCoords)
        Text.Add("property float s\nproperty float t\n");
    Text.Add("element face ").AddInt(F).Add("\nproperty list uchar int vertex_indices\n");
    if (HasFaceColors)
        Text.Add("property uchar red\nproperty uchar green\nproperty uchar blue\n");
    Text.Add("end_header\n");

    TQGM_MeshWriterProgress Steps(Progress, V + F);
    int64_t Done = 0;
    for (size_t m = 0; m < FMeshes.size(); ++m) {
        const TQGM_MeshWriterPlacement Place(FMeshes[m].Matrix.get());
        const TQGM_MeshWriterChannels& C = Channels[m];
        for (const TQGM_MeshWriterVertexTable::TVertex& Vx : Tables[m].Vertices) {
            float X = Vx.Node->X, Y = Vx.Node->Y, Z = Vx.Node->Z;
            Place.Point(X, Y, Z);
            Text.AddVector(X, Y, Z);
            if (HasNormals) {
                float NX, NY, NZ;
                // Values come from the one corner (Face, Corner) recorded with the vertex, which
                // stands for the other corners sharing it.
                CornerNormal(C.Normals, Vx.Face, Vx.Corner, NX, NY, NZ);
                Place.Normal(NX, NY, NZ);
                Text.Add(' ').AddVector(NX, NY, NZ);
            }
            if (HasCornerColors) {
                const uint32_t Col = CornerColor(C.CornerColors, Vx.Face, Vx.Corner);
                Text.Add(' ').AddInt(ColorRed(Col)).Add(' ').AddInt(ColorGreen(Col)).Add(' ').AddInt(ColorBlue(Col));
            }
            if (HasTexCoords) {
                float U, W;
                CornerTexCoord(C.TexCoords, Vx.Face, Vx.Corner, U, W);
                Text.Add(' ').AddFloat(U).Add(' ').AddFloat(W);
            }
            Text.Add('\n');
            // Reports once per 65536 elements, vertices and faces counted together.
            if ((++Done & 0xFFFF) == 0)
                Steps.Step(Done);
        }
    }
    // Number of vertices in the meshes before this one. If mesh 0 has 8 vertices, corner index 2
    // of mesh 1 is written as 10.
    int64_t Base = 0;
    for (size_t m = 0; m < FMeshes.size(); ++m) {
        const TQGM_MeshWriterVertexTable& T = Tables[m];
        const TQGM_MeshWriterChannels& C = Channels[m];
        for (int32_t f = 0; f < T.FaceCount(); ++f) {
            const int32_t* Corner = T.FaceVertices(f);
            Text.Add("3 ")
                .AddInt(Base + Corner[0])
                .Add(' ')
                .AddInt(Base + Corner[1])
                .Add(' ')
                .AddInt(Base + Corner[2]);
            if (HasFaceColors) {
                // The channel is looked up by the face's own index in the mesh, not by its
                // position f in the table.
                const uint32_t Col = FaceColor(C.FaceColors, T.Faces[static_cast<size_t>(f)]->Index);
                Text.Add(' ').AddInt(ColorRed(Col)).Add(' ').AddInt(ColorGreen(Col)).Add(' ').AddInt(ColorBlue(Col));
            }
            Text.Add('\n');
            if ((++Done & 0xFFFF) == 0)
                Steps.Step(Done);
        }
        Base += T.VertexCount();
    }
    Text.Flush();
    // The loops report only at multiples of 65536, so this step brings the progress to its end.
    Steps.Step(V + F);
}
