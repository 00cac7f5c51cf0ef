/*
 * Writes OBJ text as the meshes arrive and collects their materials for a separate library file.
 * AddMesh writes an object's vertices, then its distinct texture coordinates and normals, then the
 * faces that refer to them, and MaterialFor numbers the materials on the way. OBJ numbers run
 * through the whole file, so the three base counters carry over from mesh to mesh. EndExport
 * writes the library only if a material was used, and CommitOutput commits it ahead of the main
 * output.
 */
#include "mesh/formats/Unit_QGM_MeshWriter_OBJ.h"

#include <cstring>
#include <unordered_map>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "mesh/formats/Unit_QGM_MeshWriterSupport.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"

namespace {

// The name of a material library or object: one line, blanks kept.
std::string ObjectName(const std::string& Name, int32_t Number)
{
    std::string N = SingleLineText(Name);
    // An empty name becomes "mesh", and objects from the second on get their number: "mesh",
    // "mesh_2".
    if (N.empty())
        N = "mesh";
    return Number > 1 ? N + "_" + IntToStr(Number) : N;
}

} // namespace

TQGM_MeshWriter_OBJ::TQGM_MeshWriter_OBJ(TStream* AStream, bool AOwnsStream, bool ASingleMesh,
                                         const std::string& AName)
    : TQGM_MeshWriter(AStream, AOwnsStream, ASingleMesh, AName)
{
}

TQGM_MeshWriter_OBJ::~TQGM_MeshWriter_OBJ() = default;

std::string TQGM_MeshWriter_OBJ::LibraryFileName() const
{
    // A name set by the caller wins over one derived from the output file.
    if (!MaterialFileName.empty())
        return MaterialFileName;
    std::string File;
    if (auto* Safe = dynamic_cast<TSafeFileStream*>(Stream))
        File = Safe->TargetName();
    else if (auto* Plain = dynamic_cast<TFileStream*>(Stream))
        File = Plain->FileName();
    // A stream without a file name gives no library name, and AddMesh then writes no materials at
    // all.
    if (File.empty())
        return std::string();
    const size_t Slash = File.rfind('/');
    const size_t Dot = File.rfind('.');
    // A dot counts as the start of an extension only after the last slash: "/out/part.obj" gives
    // "/out/part.mtl", while "/out/v1.2/part" keeps its folder name and gives
    // "/out/v1.2/part.mtl".
    if (Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash))
        File.resize(Dot);
    return File + ".mtl";
}

void TQGM_MeshWriter_OBJ::BeginExport()
{
    FText = std::make_unique<TQGM_MeshWriterText>(*Stream);
    FMaterials.clear();
    FMaterialOrder.clear();
    // Fixed once per export, so the name in the mtllib line and the file that EndExport creates
    // agree.
    FLibraryName = LibraryFileName();
    FLibraryAnnounced = false;
    FVertexBase = FTexCoordBase = FNormalBase = 0;
    FObjectCount = 0;
    const std::string Comment = SingleLineText(Name);
    FText->Add("# ").Add(Comment.empty() ? std::string("mesh") : Comment).Add('\n');
}

const TQGM_MeshWriter_OBJ::TMaterial& TQGM_MeshWriter_OBJ::MaterialFor(int32_t Texture,
                                                                       const std::string& TextureName,
                                                                       bool HasColor, uint32_t Color,
                                                                       const float* Diffuse)
{
    // In the colour half, -1 stands for no face colour, which a 32-bit colour value widened to 64
    // bits cannot equal.
    const std::pair<int32_t, int64_t> Key{Texture, HasColor ? static_cast<int64_t>(ColorRGB(Color)) : -1};
    auto It = FMaterials.find(Key);
    if (It != FMaterials.end())
        return It->second;
    TMaterial M{};
    M.Number = static_cast<int32_t>(FMaterials.size()) + 1;
    M.Texture = Texture;
    M.TextureName = TextureName;
    M.HasColor = HasColor;
    M.Color = Color;
    M.HasDiffuse = Diffuse != nullptr;
    // Copies the values, because the caller's array lasts only for one face.
    if (Diffuse != nullptr)
        std::memcpy(M.Diffuse, Diffuse, sizeof M.Diffuse);
    It = FMaterials.emplace(Key, M).first;
    // Points into FMaterials, so its elements must not move or be erased while this list is in
    // use; BeginExport clears both together. The list keeps the order of first use, which is also
    // the order of the numbers.
    FMaterialOrder.push_back(&It->second);
    return It->second;
}

void TQGM_MeshWriter_OBJ::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    if (FText == nullptr)
        throw Exception("export not begun");
    TQGM_MeshWriterText& T = *FText;
    const TQGM_MeshWriterChannels C = TQGM_MeshWriterChannels::Of(*Mesh);
    const TQGM_MeshWriterPlacement Place(Matrix);
    TQGM_MeshWriterVertexTable Table;
    // Nodes are split by corner colour only. Texture coordinates and normals need no split, as an
    // OBJ face refers to them by numbers of their own.
    Table.Build(*Mesh, C, TQGM_MeshWriterSplit{false, true, false}, Place);
    TQGM_MeshWriterProgress Steps(Progress, static_cast<int64_t>(Table.VertexCount()) + 2 * Table.FaceCount());
    int64_t Done = 0;

    T.Add("o ").Add(ObjectName(Name, ++FObjectCount)).Add('\n');
    for (const TQGM_MeshWriterVertexTable::TVertex& V : Table.Vertices) {
        float X = V.Node->X, Y = V.Node->Y, Z = V.Node->Z;
        Place.Point(X, Y, Z);
        T.Add("v ").AddVector(X, Y, Z);
        if (C.CornerColors != nullptr) {
            const uint32_t Col = CornerColor(C.CornerColors, V.Face, V.Corner);
            T.Add(' ').AddVector(ColorFraction(ColorRed(Col)), ColorFraction(ColorGreen(Col)),
                                 ColorFraction(ColorBlue(Col)));
        }
        T.Add('\n');
        if ((++Done & 0xFFFF) == 0)
            Steps.Step(Done);
    }

    // Texture coordinates and normals, each distinct value once.
    const size_t Corners = Table.Corners.size();
    // One entry per corner, at face * 3 + corner, holding the number of its value within this
    // mesh, counted from 0.
    std::vector<int32_t> TexNumber(C.TexCoords != nullptr ? Corners : 0);
    std::vector<int32_t> NormalNumber(C.Normals != nullptr ? Corners : 0);
    int64_t TexCount = 0, NormalCount = 0;
    if (C.TexCoords != nullptr) {
        std::unordered_map<uint64_t, int32_t> Seen;
        for (size_t f = 0; f < Table.Faces.size(); ++f)
            for (int32_t j = 0; j < 3; ++j) {
                float U, V;
                // Place.Corner(j) gives the mesh's own corner for position j of the written face,
                // so the number stored below belongs to the same corner as V[j] in the face loop.
                CornerTexCoord(C.TexCoords, Table.Faces[f]->Index, Place.Corner(j), U, V);
                // The bits of U fill the upper half and those of V the lower, so one integer
                // stands for the pair.
                const uint64_t Key = (static_cast<uint64_t>(FloatBits(U)) << 32) | FloatBits(V);
                // The size before insertion becomes the number, which is also the position of the
                // vt line. Corners with values A, B, A get 0, 1, 0 and produce two lines.
                auto [It, New] = Seen.emplace(Key, static_cast<int32_t>(Seen.size()));
                if (New)
                    T.Add("vt ").AddFloat(U).Add(' ').AddFloat(V).Add('\n');
                TexNumber[f * 3 + static_cast<size_t>(j)] = It->second;
            }
        TexCount = static_cast<int64_t>(Seen.size());
    }
    if (C.Normals != nullptr) {
        std::unordered_map<TFloatBits3, int32_t, TFloatBits3Hash> Seen;
        for (size_t f = 0; f < Table.Faces.size(); ++f)
            for (int32_t j = 0; j < 3; ++j) {
                float X, Y, Z;
                CornerNormal(C.Normals, Table.Faces[f]->Index, Place.Corner(j), X, Y, Z);
                // The normal is transformed before the lookup, so duplicates are found among the
                // values as written.
                Place.Normal(X, Y, Z);
                const TFloatBits3 Key{{FloatBits(X), FloatBits(Y), FloatBits(Z)}};
                auto [It, New] = Seen.emplace(Key, static_cast<int32_t>(Seen.size()));
                if (New)
                    T.Add("vn ").AddVector(X, Y, Z).Add('\n');
                NormalNumber[f * 3 + static_cast<size_t>(j)] = It->second;
            }
        NormalCount = static_cast<int64_t>(Seen.size());
    }

    const bool Materials = !FLibraryName.empty() && (C.FaceColors != nullptr || C.TexCoords != nullptr);
    const TMaterial* Current = nullptr;
    for (size_t f = 0; f < Table.Faces.size(); ++f) {
        const int32_t FaceIndex = Table.Faces[f]->Index;
        if (Materials) {
            const int32_t Texture = FaceTexture(C.TexCoords, FaceIndex);
            const std::string Image = TextureName(C.TexCoords, Texture);
            const float* Diffuse = nullptr;
            // Declared outside the inner blocks because Diffuse may point to it until MaterialFor
            // has run.
            float D[3];
            if (Texture > 0 && C.TexCoords != nullptr) {
                if (const TQGM_MeshInformation_TexCoordTextureInfo* Info = C.TexCoords->FindTextureInfo(Texture))
                    if (Info->HasDiffuseColor) {
                        D[0] = Info->DiffuseColor.x;
                        D[1] = Info->DiffuseColor.y;
                        D[2] = Info->DiffuseColor.z;
                        Diffuse = D;
                    }
            }
            const TMaterial& M = MaterialFor(Image.empty() ? 0 : Texture, Image, C.FaceColors != nullptr,
                                             FaceColor(C.FaceColors, FaceIndex), Diffuse);
            // MaterialFor returns the same stored element for the same key, so comparing addresses
            // is enough. Faces with materials 1, 1, 2, 1 give three usemtl lines. Current starts
            // as null for each mesh, so every object with materials names its own first one.
            if (&M != Current) {
                // Written once, just ahead of the first usemtl, so a file without materials does
                // not refer to a library that EndExport never creates.
                if (!FLibraryAnnounced) {
                    T.Add("mtllib ").Add(SingleLineText(MeshWriterFileNameWithoutFolder(FLibraryName))).Add('\n');
                    FLibraryAnnounced = true;
                }
                T.Add("usemtl material_").AddInt(M.Number).Add('\n');
                Current = &M;
            }
        }
        const int32_t* V = Table.FaceVertices(static_cast<int32_t>(f));
        T.Add('f');
        for (int32_t j = 0; j < 3; ++j) {
            const size_t c = f * 3 + static_cast<size_t>(j);
            // OBJ counts from 1 through the whole file: after a first object with 8 vertices,
            // vertex 0 of the second is written as 9.
            T.Add(' ').AddInt(FVertexBase + V[j] + 1);
            if (C.TexCoords != nullptr || C.Normals != nullptr) {
                // With normals but no texture coordinates the middle field stays empty, giving
                // "v//n"; with texture coordinates alone the form is "v/t".
                T.Add('/');
                if (C.TexCoords != nullptr)
                    T.AddInt(FTexCoordBase + TexNumber[c] + 1);
            }
            if (C.Normals != nullptr)
                T.Add('/').AddInt(FNormalBase + NormalNumber[c] + 1);
        }
        T.Add('\n');
        if ((++Done & 0xFFFF) == 0)
            Steps.Step(Done);
    }
    // The bases move on only after the faces are written, since those still count from the start
    // of this mesh.
    FVertexBase += Table.VertexCount();
    FTexCoordBase += TexCount;
    FNormalBase += NormalCount;
    Steps.Step(static_cast<int64_t>(Table.VertexCount()) + 2 * Table.FaceCount());
}

void TQGM_MeshWriter_OBJ::EndExport(TProgressHandler* Progress)
{
    (void)Progress;
    if (FText == nullptr)
        throw Exception("export not begun");
    FText->Flush();
    if (FMaterialOrder.empty())
        return;
    // Kept as a member because it has to stay open until CommitOutput.
    FLibrary = std::make_unique<TSafeFileStream>(FLibraryName);
    TQGM_MeshWriterText T(*FLibrary);
    const std::string Comment = SingleLineText(Name);
    T.Add("# ").Add(Comment.empty() ? std::string("mesh") : Comment).Add('\n');
    for (const TMaterial* M : FMaterialOrder) {
        T.Add("\nnewmtl material_").AddInt(M->Number).Add('\n');
        // A face colour takes precedence over the texture's diffuse colour; with neither, white
        // leaves the texture image unchanged.
        if (M->HasColor)
            T.Add("Kd ").AddVector(ColorFraction(ColorRed(M->Color)), ColorFraction(ColorGreen(M->Color)),
                                   ColorFraction(ColorBlue(M->Color)));
        else if (M->HasDiffuse)
            T.Add("Kd ").AddVector(M->Diffuse[0], M->Diffuse[1], M->Diffuse[2]);
        else
            T.Add("Kd 1 1 1");
        T.Add('\n');
        if (!M->TextureName.empty())
            T.Add("map_Kd ").Add(SingleLineText(M->TextureName)).Add('\n');
    }
    // The buffered text must be in the library stream before T goes out of scope and before the
    // commit.
    T.Flush();
}

void TQGM_MeshWriter_OBJ::CommitOutput()
{
    // The library goes first: if its commit raises an exception, the OBJ file that refers to it is
    // not committed either. FLibrary is null when no material was used.
    if (FLibrary != nullptr)
        FLibrary->Commit();
    TQGM_MeshWriter::CommitOutput();
}
