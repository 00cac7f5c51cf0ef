/*
 * Writes each mesh as it arrives as VRML 2.0 Shape nodes, one per texture in use. BeginExport
 * creates the text writer and the file header, AddMesh appends the shapes, and EndExport flushes
 * the text. The shapes of one mesh share a single coordinate list, defined in the first and
 * referenced by the others, while colours, normals and texture coordinates get their own value and
 * index lists in each shape. TDistinct numbers those values, so repeated ones are written once.
 */
#include "mesh/formats/Unit_QGM_MeshWriter_VRML.h"

#include <cstring>
#include <map>
#include <unordered_map>

#include "foundation/containers/Unit_Format.h"
#include "mesh/formats/Unit_QGM_MeshWriterSupport.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"

namespace {

// Distinct values in order of first use, with their numbers.
template <typename TKey, typename THash>
class TDistinct {
public:
    // The value's number and whether it is new.
    std::pair<int32_t, bool> Add(const TKey& K)
    {
        // The map's size before insertion is the next free number, which is also the position K
        // takes in Order. A known key keeps its old number: adding 7, 9, 7 gives 0, 1, 0.
        auto [It, New] = FMap.emplace(K, static_cast<int32_t>(FMap.size()));
        if (New)
            Order.push_back(K);
        return {It->second, New};
    }
    std::vector<TKey> Order;

private:
    std::unordered_map<TKey, int32_t, THash> FMap;
};

} // namespace

// Makes a quoted VRML string: the text is first brought to a single line, then quotes and
// backslashes get a backslash in front. The name a"b comes out as "a\"b".
std::string VRMLString(const std::string& Text)
{
    std::string R = "\"";
    for (char C : SingleLineText(Text)) {
        if (C == '"' || C == '\\')
            R += '\\';
        R += C;
    }
    return R + "\"";
}

TQGM_MeshWriter_VRML::TQGM_MeshWriter_VRML(TStream* AStream, bool AOwnsStream, bool ASingleMesh,
                                           const std::string& AName)
    : TQGM_MeshWriter(AStream, AOwnsStream, ASingleMesh, AName)
{
}

TQGM_MeshWriter_VRML::~TQGM_MeshWriter_VRML() = default;

void TQGM_MeshWriter_VRML::BeginExport()
{
    FText = std::make_unique<TQGM_MeshWriterText>(*Stream);
    FMeshCount = 0;
    // The "#VRML V2.0 utf8" line identifies the format and has to be the very first text in the
    // file.
    FText->Add("#VRML V2.0 utf8\n\nWorldInfo {\n  title ").Add(VRMLString(Name)).Add("\n}\n");
}

void TQGM_MeshWriter_VRML::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    if (FText == nullptr)
        throw Exception("export not begun");
    TQGM_MeshWriterText& T = *FText;
    const TQGM_MeshWriterChannels C = TQGM_MeshWriterChannels::Of(*Mesh);
    const TQGM_MeshWriterPlacement Place(Matrix);
    TQGM_MeshWriterVertexTable Table;
    // VRML keeps separate index lists for colours, normals and texture coordinates, so the default
    // split is used here and not the full one that PLY needs.
    Table.Build(*Mesh, C, TQGM_MeshWriterSplit{}, Place);
    TQGM_MeshWriterProgress Steps(Progress, static_cast<int64_t>(Table.VertexCount()) + Table.FaceCount());

    const bool CornerColors = ExportNodeColors && C.CornerColors != nullptr;
    // An IndexedFaceSet has one Color node, applied either per vertex or per face, so corner
    // colours win when both kinds are present and enabled.
    const bool FaceColors = !CornerColors && ExportFaceColors && C.FaceColors != nullptr;
    const bool Textures = ExportTextures && C.TexCoords != nullptr;
    const bool Normals = ExportNodeNormals && C.Normals != nullptr;

    // Faces by texture (all in one group without textures), in order.
    std::map<int32_t, std::vector<int32_t>> Groups;
    // The map sorts the groups by texture number, and faces keep their table order within a group.
    // Faces with textures 2, 0, 2 give group 0 with face 1, then group 2 with faces 0 and 2.
    for (int32_t f = 0; f < Table.FaceCount(); ++f)
        Groups[Textures ? FaceTexture(C.TexCoords, Table.Faces[static_cast<size_t>(f)]->Index) : 0].push_back(f);
    // A mesh without faces still gets one group, and so one Shape that holds its coordinates.
    if (Groups.empty())
        Groups[0];

    // Counted over the whole export, so every mesh defines a name of its own and USE refers to the
    // right list.
    const std::string CoordName = "QV_Coordinates_" + IntToStr(++FMeshCount);
    bool CoordWritten = false;
    int64_t Done = 0;
    for (const auto& [Texture, Faces] : Groups) {
        T.Add("\nShape {\n  appearance Appearance {\n    material Material {");
        // Looked up only for numbers above 0. Without an info the Material node stays empty and no
        // ImageTexture is written.
        const TQGM_MeshInformation_TexCoordTextureInfo* Info =
            Textures && Texture > 0 ? C.TexCoords->FindTextureInfo(Texture) : nullptr;
        if (Info != nullptr && Info->HasDiffuseColor)
            T.Add(" diffuseColor ").AddVector(Info->DiffuseColor.x, Info->DiffuseColor.y, Info->DiffuseColor.z);
        T.Add(" }\n");
        if (Info != nullptr && !Info->TextureName.empty())
            T.Add("    texture ImageTexture { url ").Add(VRMLString(Info->TextureName)).Add(" }\n");
        T.Add("  }\n  geometry IndexedFaceSet {\n    ccw TRUE\n");
        // The first shape writes all vertices of the mesh, not just those of its own faces. The
        // coordIndex values of every later shape can then be table indices without renumbering.
        if (!CoordWritten) {
            T.Add("    coord DEF ").Add(CoordName).Add(" Coordinate {\n      point [\n");
            for (const TQGM_MeshWriterVertexTable::TVertex& V : Table.Vertices) {
                float X = V.Node->X, Y = V.Node->Y, Z = V.Node->Z;
                Place.Point(X, Y, Z);
                T.Add("        ").AddVector(X, Y, Z).Add(",\n");
                if ((++Done & 0xFFFF) == 0)
                    Steps.Step(Done);
            }
            T.Add("      ]\n    }\n");
            CoordWritten = true;
        } else {
            T.Add("    coord USE ").Add(CoordName).Add('\n');
        }
        T.Add("    coordIndex [\n");
        for (int32_t f : Faces) {
            const int32_t* V = Table.FaceVertices(f);
            // The -1 ends the polygon in the index list.
            T.Add("      ").AddInt(V[0]).Add(", ").AddInt(V[1]).Add(", ").AddInt(V[2]).Add(", -1,\n");
            if ((++Done & 0xFFFF) == 0)
                Steps.Step(Done);
        }
        T.Add("    ]\n");

        if (CornerColors || FaceColors) {
            // Begun anew for each shape, because a colorIndex counts within the Color node of its
            // own shape.
            TDistinct<uint32_t, std::hash<uint32_t>> Colors;
            std::vector<int32_t> Index;
            for (int32_t f : Faces) {
                // f is the position in the table, while the channels are addressed by the face's
                // index in the mesh.
                const int32_t FaceIndex = Table.Faces[static_cast<size_t>(f)]->Index;
                if (FaceColors)
                    Index.push_back(Colors.Add(ColorRGB(FaceColor(C.FaceColors, FaceIndex))).first);
                else
                    for (int32_t j = 0; j < 3; ++j)
                        Index.push_back(
                            Colors.Add(ColorRGB(CornerColor(C.CornerColors, FaceIndex, Place.Corner(j)))).first);
            }
            T.Add("    color Color {\n      color [\n");
            for (uint32_t Col : Colors.Order)
                T.Add("        ")
                    .AddVector(ColorFraction(ColorRed(Col)), ColorFraction(ColorGreen(Col)),
                               ColorFraction(ColorBlue(Col)))
                    .Add(",\n");
            T.Add("      ]\n    }\n    colorPerVertex ").Add(CornerColors ? "TRUE" : "FALSE").Add("\n    colorIndex [\n");
            // With corner colours the list has three indices per face and a -1 after each third
            // one (i = 2, 5, 8). With face colours it has a single index per face and no -1.
            for (size_t i = 0; i < Index.size(); ++i) {
                T.Add("      ").AddInt(Index[i]);
                if (CornerColors && i % 3 == 2)
                    T.Add(", -1");
                T.Add(",\n");
            }
            T.Add("    ]\n");
        }
        if (Normals) {
            TDistinct<TFloatBits3, TFloatBits3Hash> Vectors;
            std::vector<int32_t> Index;
            std::vector<float> Values;
            for (int32_t f : Faces)
                for (int32_t j = 0; j < 3; ++j) {
                    float X, Y, Z;
                    CornerNormal(C.Normals, Table.Faces[static_cast<size_t>(f)]->Index, Place.Corner(j), X, Y, Z);
                    Place.Normal(X, Y, Z);
                    // Normals are compared after placement and by their bits, so only identical
                    // vectors merge; 0.0 and -0.0 remain two entries.
                    const auto [Number, New] = Vectors.Add(TFloatBits3{{FloatBits(X), FloatBits(Y), FloatBits(Z)}});
                    // Values grows by three floats exactly when a number is given out, so vector n
                    // starts at Values[3 * n].
                    if (New)
                        Values.insert(Values.end(), {X, Y, Z});
                    Index.push_back(Number);
                }
            T.Add("    normalPerVertex TRUE\n    normal Normal {\n      vector [\n");
            for (size_t i = 0; i < Values.size(); i += 3)
                T.Add("        ").AddVector(Values[i], Values[i + 1], Values[i + 2]).Add(",\n");
            T.Add("      ]\n    }\n    normalIndex [\n");
            for (size_t i = 0; i < Index.size(); i += 3)
                T.Add("      ")
                    .AddInt(Index[i])
                    .Add(", ")
                    .AddInt(Index[i + 1])
                    .Add(", ")
                    .AddInt(Index[i + 2])
                    .Add(", -1,\n");
            T.Add("    ]\n");
        }
        if (Textures) {
            TDistinct<uint64_t, std::hash<uint64_t>> Points;
            std::vector<int32_t> Index;
            std::vector<float> Values;
            for (int32_t f : Faces)
                for (int32_t j = 0; j < 3; ++j) {
                    float U, V;
                    CornerTexCoord(C.TexCoords, Table.Faces[static_cast<size_t>(f)]->Index, Place.Corner(j), U, V);
                    // Packs both coordinates into one key, the bits of U in the upper 32 and those
                    // of V in the lower, so pairs are equal only if both parts are.
                    const auto [Number, New] = Points.Add((static_cast<uint64_t>(FloatBits(U)) << 32) | FloatBits(V));
                    if (New)
                        Values.insert(Values.end(), {U, V});
                    Index.push_back(Number);
                }
            T.Add("    texCoord TextureCoordinate {\n      point [\n");
            for (size_t i = 0; i < Values.size(); i += 2)
                T.Add("        ").AddFloat(Values[i]).Add(' ').AddFloat(Values[i + 1]).Add(",\n");
            T.Add("      ]\n    }\n    texCoordIndex [\n");
            // Index holds three entries per face, so stepping by 3 stays within it, and an empty
            // group writes an empty list.
            for (size_t i = 0; i < Index.size(); i += 3)
                T.Add("      ")
                    .AddInt(Index[i])
                    .Add(", ")
                    .AddInt(Index[i + 1])
                    .Add(", ")
                    .AddInt(Index[i + 2])
                    .Add(", -1,\n");
            T.Add("    ]\n");
        }
        T.Add("  }\n}\n");
    }
    // Done counts vertices and faces but not the colour, normal and texture lists; this last step
    // reports the full total even for a mesh of fewer than 65536 elements.
    Steps.Step(static_cast<int64_t>(Table.VertexCount()) + Table.FaceCount());
}

void TQGM_MeshWriter_VRML::EndExport(TProgressHandler* Progress)
{
    (void)Progress;
    if (FText == nullptr)
        throw Exception("export not begun");
    // The shapes went through the shared text writer, so the export is complete only after this
    // flush.
    FText->Flush();
}
