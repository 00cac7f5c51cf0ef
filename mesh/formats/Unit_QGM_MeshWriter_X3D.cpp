/*
 * Drives a library writer node by node, so that each mesh becomes one Shape in a scene held in a
 * temporary file. BeginExport opens the document and leaves the X3D and Scene nodes open, each
 * AddMesh call adds a closed Shape inside Scene, and EndExport closes the two nodes and copies the
 * finished file into Stream. AddMesh gathers its index and value arrays first and writes the face
 * set afterwards. FWriter and FTemporary carry the export from call to call, and without an
 * FWriter both AddMesh and EndExport raise.
 */
#include "mesh/formats/Unit_QGM_MeshWriter_X3D.h"

#include <limits>
#include <unordered_map>
#include <vector>

#include "foundation/containers/Unit_TempFileStream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_QGM_MeshWriterSupport.h"
#include "mesh/formats/Unit_Xiot.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"

namespace {

// Node and field ids of the library (x3dlib/qvx3d.h).
enum : int32_t {
    nShape = 0,
    nAppearance = 1,
    nMaterial = 2,
    nIndexedFaceSet = 3,
    nImageTexture = 6,
    nCoordinate = 8,
    nNormal = 9,
    nColor = 10,
    nTextureCoordinate = 12,
    nScene = 118,
    nX3D = 138,
    nHead = 142,
};
enum : int32_t {
    // A field id is not tied to one node: fPoint serves Coordinate as well as TextureCoordinate.
    fColor = 9,
    fColorIndex = 10,
    fCoordIndex = 11,
    fTexCoordIndex = 12,
    fNormalIndex = 13,
    fColorPerVertex = 14,
    fNormalPerVertex = 15,
    fUrl = 21,
    fPoint = 24,
    fVector = 25,
    fAmbientIntensity = 27,
    fDiffuseColor = 28,
    fEmissiveColor = 29,
    fShininess = 30,
    fSpecularColor = 31,
    fTransparency = 32,
    fCcw = 44,
    fProfile = 239,
    fVersion = 314,
};

// Distinct values in order of first use: one number per value.
template <typename TKey, typename THash = std::hash<TKey>>
class TDistinct {
public:
    // The map's size is read before the insertion, so a new key gets the next free number, while a
    // known key leaves the map alone and returns its old one. Adding A, B, A gives 0 (new), 1
    // (new), 0 (not new). Callers must append the value exactly when the flag is true, or the
    // numbers no longer match positions in the value array.
    std::pair<int32_t, bool> Add(const TKey& K)
    {
        auto [It, New] = FMap.emplace(K, static_cast<int32_t>(FMap.size()));
        return {It->second, New};
    }

private:
    std::unordered_map<TKey, int32_t, THash> FMap;
};

int32_t CheckedCount(size_t N)
{
    // The library takes its counts as int32_t, and an unchecked cast could turn a larger size
    // negative. With four entries per face, an index list passes up to 536,870,911 faces.
    if (N > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw Exception("mesh too large for an x3d file");
    return static_cast<int32_t>(N);
}

} // namespace

TQGM_MeshWriter_X3D::TQGM_MeshWriter_X3D(TStream* AStream, bool AOwnsStream, bool ASingleMesh,
                                         const std::string& AName)
    : TQGM_MeshWriter(AStream, AOwnsStream, ASingleMesh, AName)
{
}

// The library's writer goes first (it finishes or removes its file), then
// the temporary file.
TQGM_MeshWriter_X3D::~TQGM_MeshWriter_X3D()
{
    FWriter.reset();
    FTemporary.reset();
}

std::string TQGM_MeshWriter_X3D::TemporaryFileName() const
{
    return FTemporary != nullptr ? FTemporary->TempFileName() : std::string();
}

void TQGM_MeshWriter_X3D::BeginExport()
{
    // The library is fetched before the temporary file is made, so a load error leaves no file
    // behind.
    TXiotLibrary& Library = GetDynamicLibrary<TXiotLibrary>();
    FTemporary = std::make_unique<TTempFileStream>();
    FWriter = std::make_unique<TXiotModelWriter>(Library, FTemporary->TempFileName(), BinaryEncoding());
    TXiotModelWriter& W = *FWriter;
    W.StartNode(nX3D);
    W.SFString(fProfile, "Interchange");
    W.SFString(fVersion, "3.3");
    W.StartNode(nHead);
    W.WriteNameValueNode("title", Name);
    W.EndNode();
    // Head is already closed, but Scene and the X3D node around it stay open so that the Shapes of
    // later AddMesh calls become children of Scene.
    W.StartNode(nScene);
}

void TQGM_MeshWriter_X3D::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    if (FWriter == nullptr)
        throw Exception("export not begun");
    TXiotModelWriter& W = *FWriter;
    const TQGM_MeshWriterChannels C = TQGM_MeshWriterChannels::Of(*Mesh);
    const TQGM_MeshWriterPlacement Place(Matrix);
    TQGM_MeshWriterVertexTable Table;
    Table.Build(*Mesh, C, TQGM_MeshWriterSplit{}, Place);
    TQGM_MeshWriterProgress Steps(Progress, static_cast<int64_t>(Table.VertexCount()) + Table.FaceCount());

    const bool CornerColors = ExportNodeColors && C.CornerColors != nullptr;
    // At most one of the two colour flags is true, so the face set gets a single Color node. With
    // ExportNodeColors off, a mesh that has both kinds falls back to its face colours.
    const bool FaceColors = !CornerColors && ExportFaceColors && C.FaceColors != nullptr;
    const bool Textures = ExportTextures && C.TexCoords != nullptr;
    const bool Normals = ExportNodeNormals && C.Normals != nullptr;
    const size_t Faces = static_cast<size_t>(Table.FaceCount());

    // The texture of the first textured face.
    const TQGM_MeshInformation_TexCoordTextureInfo* Info = nullptr;
    // The search goes on until an entry is found, so a face whose texture number has no entry is
    // passed over. The whole mesh shares this one Appearance, whatever textures its other faces
    // use.
    if (Textures)
        for (size_t f = 0; f < Faces && Info == nullptr; ++f) {
            const int32_t T = FaceTexture(C.TexCoords, Table.Faces[f]->Index);
            if (T > 0)
                Info = C.TexCoords->FindTextureInfo(T);
        }

    W.StartNode(nShape);
    W.StartNode(nAppearance);
    // Material is written only when the entry holds at least one value; otherwise Appearance goes
    // without it, and a mesh with no entry gets an empty Appearance.
    if (Info != nullptr && (Info->HasDiffuseColor || Info->HasSpecularColor || Info->HasShininess ||
                            Info->HasMaterialValue2 || Info->HasMaterialValue3 || Info->HasThirdColor)) {
        W.StartNode(nMaterial);
        if (Info->HasDiffuseColor)
            W.SFColor(fDiffuseColor, Info->DiffuseColor.x, Info->DiffuseColor.y, Info->DiffuseColor.z);
        if (Info->HasSpecularColor)
            W.SFColor(fSpecularColor, Info->SpecularColor.x, Info->SpecularColor.y, Info->SpecularColor.z);
        if (Info->HasThirdColor)
            W.SFColor(fEmissiveColor, Info->ThirdColor.x, Info->ThirdColor.y, Info->ThirdColor.z);
        // X3D's shininess lies in 0 .. 1.
        if (Info->HasShininess)
            W.SFFloat(fShininess, std::min(Info->Shininess, 1.0f));
        if (Info->HasMaterialValue2)
            W.SFFloat(fAmbientIntensity, Info->MaterialValue2);
        if (Info->HasMaterialValue3)
            W.SFFloat(fTransparency, Info->MaterialValue3);
        W.EndNode();
    }
    if (Info != nullptr && !Info->TextureName.empty()) {
        W.StartNode(nImageTexture);
        // The url is an MFString, which X3D writes in double quotes; assimp
        // reads it only without them, and view3dscene and our reader take
        // an unquoted value as the one string.
        W.SFString(fUrl, Info->TextureName);
        W.EndNode();
    }
    // Closes Appearance only; Shape stays open to take the face set.
    W.EndNode();

    std::vector<int32_t> CoordIndex;
    CoordIndex.reserve(Faces * 4);
    for (size_t f = 0; f < Faces; ++f) {
        const int32_t* V = Table.FaceVertices(static_cast<int32_t>(f));
        // Each face is three vertex numbers and a closing -1, so faces (0, 1, 2) and (2, 1, 3)
        // give 0 1 2 -1 2 1 3 -1.
        CoordIndex.insert(CoordIndex.end(), {V[0], V[1], V[2], -1});
    }
    std::vector<float> Points;
    Points.reserve(static_cast<size_t>(Table.VertexCount()) * 3);
    int64_t Done = 0;
    // Points follow the order of Table.Vertices, which is what lets the table's vertex numbers
    // serve as coordIndex. The placement works on copies, leaving the mesh's nodes unchanged, and
    // comes before the scaling: a placed X of 2500 mm is written as 2.5.
    for (const TQGM_MeshWriterVertexTable::TVertex& V : Table.Vertices) {
        float X = V.Node->X, Y = V.Node->Y, Z = V.Node->Z;
        Place.Point(X, Y, Z);
        Points.insert(Points.end(), {X / 1000.0f, Y / 1000.0f, Z / 1000.0f});
        // Reports once every 65,536 vertices.
        if ((++Done & 0xFFFF) == 0)
            Steps.Step(Done);
    }

    std::vector<int32_t> ColorIndex;
    std::vector<float> ColorValues;
    if (CornerColors || FaceColors) {
        TDistinct<uint32_t> Colors;
        for (size_t f = 0; f < Faces; ++f) {
            // The channels are addressed by the face's own Index, not by its position f in the
            // table.
            const int32_t FaceIndex = Table.Faces[f]->Index;
            // Face colours take one number per face and no separator, corner colours three and a
            // -1. Two faces in one single colour give 0 0 in the first case and 0 0 0 -1 0 0 0 -1
            // in the second.
            const int32_t Count = FaceColors ? 1 : 3;
            for (int32_t j = 0; j < Count; ++j) {
                const uint32_t Col = ColorRGB(FaceColors ? FaceColor(C.FaceColors, FaceIndex)
                                                         : CornerColor(C.CornerColors, FaceIndex, Place.Corner(j)));
                const auto [Number, New] = Colors.Add(Col);
                if (New)
                    ColorValues.insert(ColorValues.end(), {ColorFraction(ColorRed(Col)), ColorFraction(ColorGreen(Col)),
                                                           ColorFraction(ColorBlue(Col))});
                ColorIndex.push_back(Number);
            }
            if (CornerColors)
                ColorIndex.push_back(-1);
        }
    }
    std::vector<int32_t> NormalIndex;
    std::vector<float> NormalValues;
    if (Normals) {
        // The key is made from the bits of the placed normal, so vectors are merged on exact
        // equality, without a tolerance.
        TDistinct<TFloatBits3, TFloatBits3Hash> Vectors;
        for (size_t f = 0; f < Faces; ++f) {
            for (int32_t j = 0; j < 3; ++j) {
                float X, Y, Z;
                // Colours, normals and texture coordinates all go through Place.Corner(j), so that
                // written corner j takes its values from the same mesh corner in each channel.
                CornerNormal(C.Normals, Table.Faces[f]->Index, Place.Corner(j), X, Y, Z);
                Place.Normal(X, Y, Z);
                const auto [Number, New] = Vectors.Add(TFloatBits3{{FloatBits(X), FloatBits(Y), FloatBits(Z)}});
                if (New)
                    NormalValues.insert(NormalValues.end(), {X, Y, Z});
                NormalIndex.push_back(Number);
            }
            NormalIndex.push_back(-1);
        }
    }
    std::vector<int32_t> TexIndex;
    std::vector<float> TexValues;
    if (Textures) {
        TDistinct<uint64_t> Pairs;
        for (size_t f = 0; f < Faces; ++f) {
            for (int32_t j = 0; j < 3; ++j) {
                float U, V;
                CornerTexCoord(C.TexCoords, Table.Faces[f]->Index, Place.Corner(j), U, V);
                // U fills the upper 32 bits and V the lower, giving each pair one key: U = 1.0 and
                // V = 0.5 make 0x3F8000003F000000.
                const auto [Number, New] = Pairs.Add((static_cast<uint64_t>(FloatBits(U)) << 32) | FloatBits(V));
                if (New)
                    TexValues.insert(TexValues.end(), {U, V});
                TexIndex.push_back(Number);
            }
            TexIndex.push_back(-1);
        }
    }

    // The fields of the face set are written before its child nodes, because in XML they are
    // attributes of the opening tag.
    W.StartNode(nIndexedFaceSet);
    W.SFBool(fCcw, true);
    W.MFInt(fCoordIndex, CoordIndex.data(), CheckedCount(CoordIndex.size()));
    if (CornerColors || FaceColors) {
        // Inside this branch exactly one colour flag is true, so CornerColors being false means
        // one colour per face.
        W.SFBool(fColorPerVertex, CornerColors);
        W.MFInt(fColorIndex, ColorIndex.data(), CheckedCount(ColorIndex.size()));
    }
    if (Normals) {
        W.SFBool(fNormalPerVertex, true);
        W.MFInt(fNormalIndex, NormalIndex.data(), CheckedCount(NormalIndex.size()));
    }
    if (Textures)
        W.MFInt(fTexCoordIndex, TexIndex.data(), CheckedCount(TexIndex.size()));
    W.StartNode(nCoordinate);
    W.MFFloat(fPoint, Points.data(), CheckedCount(Points.size()));
    W.EndNode();
    if (CornerColors || FaceColors) {
        W.StartNode(nColor);
        W.MFFloat(fColor, ColorValues.data(), CheckedCount(ColorValues.size()));
        W.EndNode();
    }
    if (Normals) {
        W.StartNode(nNormal);
        W.MFFloat(fVector, NormalValues.data(), CheckedCount(NormalValues.size()));
        W.EndNode();
    }
    if (Textures) {
        W.StartNode(nTextureCoordinate);
        W.MFFloat(fPoint, TexValues.data(), CheckedCount(TexValues.size()));
        W.EndNode();
    }
    // Closes IndexedFaceSet and then Shape, so the next mesh starts directly under Scene again.
    W.EndNode();
    W.EndNode();
    // The vertex loop reports multiples of 65,536 only; this step brings the count to the total
    // given to Steps.
    Steps.Step(static_cast<int64_t>(Table.VertexCount()) + Table.FaceCount());
}

void TQGM_MeshWriter_X3D::EndExport(TProgressHandler* Progress)
{
    (void)Progress;
    if (FWriter == nullptr || FTemporary == nullptr)
        throw Exception("export not begun");
    // Closes Scene and then X3D, the two nodes BeginExport left open.
    FWriter->EndNode();
    FWriter->EndNode();
    // Freeing the library's writer finishes the file, or removes it when
    // anything went wrong on the way.
    FWriter.reset();
    // The name is copied because the temporary file must still exist for the checks and the copy
    // below.
    const std::string FileName = FTemporary->TempFileName();
    if (!UniCodeFileExists(FileName))
        throw Exception("Could not write x3d file: " + FileName);
    {
        TUniCodeFileStream Written(FileName, fmOpenRead | fmShareDenyWrite);
        // An empty file counts as a failed write, and the check comes before the copy so that
        // Stream gets nothing.
        if (Written.GetSize() <= 0)
            throw Exception("Could not write x3d file: " + FileName);
        Stream->CopyFrom(Written, 0);
    }
    // Written is closed by the end of its block before the temporary file goes. With both pointers
    // empty, a further AddMesh or EndExport raises until BeginExport runs again. After one of the
    // raises above, FTemporary stays until the destructor or the next BeginExport.
    FTemporary.reset();
}
