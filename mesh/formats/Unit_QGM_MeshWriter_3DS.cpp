/*
 * Builds the whole 3DS file in memory as lib3ds structures and streams it out at the end.
 * BeginExport creates the empty lib3ds file, AddMesh cuts each mesh into objects and hangs them on
 * it, calling MaterialFor for the faces that need a material, and EndExport serialises the result
 * through TLib3dsOutput. The calls must come in that order, since AddMesh and EndExport raise an
 * exception while FFile is null. FFile owns the inserted meshes and materials, so freeing it
 * releases everything an export has built.
 */
#include "mesh/formats/Unit_QGM_MeshWriter_3DS.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <lib3ds/io.h>
#include <lib3ds/material.h>

#include "foundation/containers/Unit_Format.h"
#include "mesh/formats/Unit_Lib3DS.h"
#include "mesh/formats/Unit_QGM_MeshWriterSupport.h"
#include "mesh/model/Unit_QGM_Mesh.h"

namespace {

// lib3ds's stream interface on a TStream, positions counted from where the
// file starts. No exception may cross lib3ds: failures set Failed.
struct TLib3dsOutput {
    TStream* Stream;
    // Stream position that lib3ds sees as 0. With Start at 100, a seek to 6 goes to 106, and a
    // stream position of 250 is told as 150, so anything already in the stream ahead of the file
    // stays untouched.
    int64_t Start;
    // Stays set once a call has failed; EndExport reads it too, so a failure counts even if
    // lib3ds_file_write reports success.
    bool Failed = false;

    static Lib3dsBool Error(void* Self) { return static_cast<TLib3dsOutput*>(Self)->Failed ? LIB3DS_TRUE : LIB3DS_FALSE; }
    static long Seek(void* Self, long Offset, Lib3dsIoSeek Origin)
    {
        auto* O = static_cast<TLib3dsOutput*>(Self);
        try {
            switch (Origin) {
            case LIB3DS_SEEK_SET: O->Stream->Seek(O->Start + Offset, soBeginning); break;
            case LIB3DS_SEEK_CUR: O->Stream->Seek(Offset, soCurrent); break;
            case LIB3DS_SEEK_END: O->Stream->Seek(Offset, soEnd); break;
            }
            return 0;
        } catch (const std::exception&) {
            O->Failed = true;
            return -1;
        }
    }
    static long Tell(void* Self)
    {
        auto* O = static_cast<TLib3dsOutput*>(Self);
        try {
            return static_cast<long>(O->Stream->GetPosition() - O->Start);
        } catch (const std::exception&) {
            O->Failed = true;
            return -1;
        }
    }
    static size_t Read(void* Self, void*, size_t)
    {
        // The stream is for output only, so an attempt to read counts as a failure.
        static_cast<TLib3dsOutput*>(Self)->Failed = true;
        return 0;
    }
    static size_t Write(void* Self, const void* Buffer, size_t Size)
    {
        auto* O = static_cast<TLib3dsOutput*>(Self);
        // After a failure nothing more reaches the stream, so no later chunk lands at a wrong
        // position.
        if (O->Failed)
            return 0;
        try {
            O->Stream->WriteBuffer(Buffer, static_cast<int64_t>(Size));
            return Size;
        } catch (const std::exception&) {
            O->Failed = true;
            return 0;
        }
    }
};

using TIoNew = decltype(&lib3ds_io_new);
using TIoFree = decltype(&lib3ds_io_free);
using TMaterialNew = decltype(&lib3ds_material_new);

void CopyName(char* Target, size_t Size, const std::string& Name)
{
    // Cuts the name to fit with its terminating zero: a 15-character name in an 11-byte field
    // keeps 10 characters. Size must be at least 1, because Size - 1 is unsigned and would wrap at
    // 0.
    const size_t N = std::min(Name.size(), Size - 1);
    std::memcpy(Target, Name.data(), N);
    Target[N] = '\0';
}

} // namespace

TQGM_MeshWriter_3DS::TQGM_MeshWriter_3DS(TStream* AStream, bool AOwnsStream, bool ASingleMesh,
                                         const std::string& AName)
    : TQGM_MeshWriter(AStream, AOwnsStream, ASingleMesh, AName)
{
}

TQGM_MeshWriter_3DS::~TQGM_MeshWriter_3DS()
{
    // FFile is still set here only if an export was begun and did not get as far as freeing it in
    // EndExport. The library object itself is shared and not freed here.
    if (FFile != nullptr && FLibrary != nullptr)
        FLibrary->lib3ds_file_free(FFile);
}

void TQGM_MeshWriter_3DS::BeginExport()
{
    FLibrary = &GetDynamicLibrary<TLib3DS>();
    // Entry points beyond the binding's table, looked up in the same library.
    FLibrary->GetFunction("lib3ds_io_new", true);
    FLibrary->GetFunction("lib3ds_io_free", true);
    FLibrary->GetFunction("lib3ds_material_new", true);
    // An earlier export that was begun but not ended leaves its file behind; it goes before the
    // pointer is overwritten.
    if (FFile != nullptr)
        FLibrary->lib3ds_file_free(FFile);
    FFile = FLibrary->lib3ds_file_new();
    if (FFile == nullptr)
        throw EOutOfMemory("Out of memory");
    FMaterials.clear();
    FObjectCount = 0;
}

std::string TQGM_MeshWriter_3DS::MaterialFor(int32_t Texture, const std::string& Image, bool HasColor,
                                             uint32_t Color)
{
    // The colour half is 64 bits wide so that -1 can mark faces without a colour, keeping them
    // apart from every 32-bit colour value.
    const std::pair<int32_t, int64_t> Key{Texture, HasColor ? static_cast<int64_t>(ColorRGB(Color)) : -1};
    auto It = FMaterials.find(Key);
    if (It != FMaterials.end())
        return It->second;
    // Entries are only added during an export, so size + 1 gives a fresh number each time: QVMAT1,
    // QVMAT2 and so on. These short names also fit the name fields without being cut.
    const std::string MaterialName = "QVMAT" + IntToStr(static_cast<int64_t>(FMaterials.size()) + 1);
    auto New = reinterpret_cast<TMaterialNew>(FLibrary->GetFunction("lib3ds_material_new", true));
    Lib3dsMaterial* M = New();
    if (M == nullptr)
        throw EOutOfMemory("Out of memory");
    CopyName(M->name, sizeof M->name, MaterialName);
    // Without a face colour the material keeps the colours that lib3ds_material_new gave it.
    if (HasColor) {
        const float R = ColorFraction(ColorRed(Color)), G = ColorFraction(ColorGreen(Color)),
                    B = ColorFraction(ColorBlue(Color));
        M->ambient[0] = M->diffuse[0] = R;
        M->ambient[1] = M->diffuse[1] = G;
        M->ambient[2] = M->diffuse[2] = B;
        M->ambient[3] = M->diffuse[3] = 1.0f;
    }
    if (!Image.empty()) {
        CopyName(M->texture1_map.name, sizeof M->texture1_map.name, Image);
        M->texture1_map.percent = 1.0f;
    }
    // From here the file owns the material, and lib3ds_file_free releases it.
    FLibrary->lib3ds_file_insert_material(FFile, M);
    FMaterials.emplace(Key, MaterialName);
    return MaterialName;
}

void TQGM_MeshWriter_3DS::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    if (FFile == nullptr)
        throw Exception("export not begun");
    const TQGM_MeshWriterChannels C = TQGM_MeshWriterChannels::Of(*Mesh);
    // Everything below that touches texture coordinates or images depends on this flag, so with
    // ExportTextures off the mesh is written as if it had none.
    const bool Textured = ExportTextures && C.TexCoords != nullptr;
    const TQGM_MeshWriterPlacement Place(Matrix);
    TQGM_MeshWriterVertexTable Table;
    Table.Build(*Mesh, C, TQGM_MeshWriterSplit{false, false, Textured}, Place);
    TQGM_MeshWriterProgress Steps(Progress, Table.FaceCount());

    // Objects of consecutive faces, each within the point and face limits.
    std::vector<int32_t> Local(static_cast<size_t>(Table.VertexCount()), -1);
    std::vector<int32_t> Used;
    int32_t First = 0;
    // The second condition lets a mesh without faces through once, so that it still yields an
    // object.
    while (First < Table.FaceCount() || (First == 0 && Table.FaceCount() == 0)) {
        Used.clear();
        int32_t Last = First;
        while (Last < Table.FaceCount() && Last - First < MaxObjectElements) {
            const int32_t* V = Table.FaceVertices(Last);
            // Counts the points this face would add, each vertex once even if the face repeats it:
            // new vertices 7, 7, 9 count as 2. The count comes before any change to Local, so a
            // face that does not fit leaves no trace in this object.
            int32_t Fresh = 0;
            for (int32_t j = 0; j < 3; ++j)
                if (Local[static_cast<size_t>(V[j])] < 0 &&
                    (j < 1 || V[j] != V[0]) && (j < 2 || V[j] != V[1]))
                    ++Fresh;
            // With 65533 points in use, a face with three new vertices would make 65536, so it
            // opens the next object instead. A face adds at most 3 points, so an object of a
            // non-empty mesh takes at least one face and the outer loop advances.
            if (static_cast<int32_t>(Used.size()) + Fresh > MaxObjectElements)
                break;
            for (int32_t j = 0; j < 3; ++j)
                if (Local[static_cast<size_t>(V[j])] < 0) {
                    Local[static_cast<size_t>(V[j])] = static_cast<int32_t>(Used.size());
                    Used.push_back(V[j]);
                }
            ++Last;
        }
        const std::string ObjectName = "QV" + IntToStr(++FObjectCount);
        Lib3dsMesh* M = FLibrary->lib3ds_mesh_new(ObjectName.c_str());
        if (M == nullptr)
            throw EOutOfMemory("Out of memory");
        FLibrary->lib3ds_file_insert_mesh(FFile, M); // freed with the file from now on
        const auto Points = static_cast<Lib3dsDword>(Used.size());
        const auto Faces = static_cast<Lib3dsDword>(Last - First);
        if (!FLibrary->lib3ds_mesh_new_point_list(M, Points) || !FLibrary->lib3ds_mesh_new_face_list(M, Faces) ||
            (Textured && !FLibrary->lib3ds_mesh_new_texel_list(M, Points)))
            throw EOutOfMemory("Out of memory");
        for (Lib3dsDword p = 0; p < Points; ++p) {
            // V.Face and V.Corner name one corner that uses this vertex. The table was split by
            // texture coordinate, so that corner's coordinate holds for the whole point.
            const TQGM_MeshWriterVertexTable::TVertex& V = Table.Vertices[static_cast<size_t>(Used[p])];
            float X = V.Node->X, Y = V.Node->Y, Z = V.Node->Z;
            Place.Point(X, Y, Z);
            M->pointL[p].pos[0] = X;
            M->pointL[p].pos[1] = Y;
            M->pointL[p].pos[2] = Z;
            if (Textured)
                CornerTexCoord(C.TexCoords, V.Face, V.Corner, M->texelL[p][0], M->texelL[p][1]);
        }
        for (int32_t f = First; f < Last; ++f) {
            Lib3dsFace& Face = M->faceL[f - First];
            const int32_t* V = Table.FaceVertices(f);
            // Local numbers run from 0 to at most 65534, so they fit the 16-bit fields of a 3DS
            // face.
            for (int32_t j = 0; j < 3; ++j)
                Face.points[j] = static_cast<Lib3dsWord>(Local[static_cast<size_t>(V[j])]);
            Face.flags = LIB3DS_FACE_FLAG_VIS_AC | LIB3DS_FACE_FLAG_VIS_BC | LIB3DS_FACE_FLAG_VIS_AB;
            const int32_t FaceIndex = Table.Faces[static_cast<size_t>(f)]->Index;
            const int32_t Texture = Textured ? FaceTexture(C.TexCoords, FaceIndex) : 0;
            const std::string Image = TextureName(C.TexCoords, Texture);
            if (C.FaceColors != nullptr || !Image.empty()) {
                // A texture without an image counts as texture 0, so such faces share materials by
                // colour alone. Faces with neither colour nor image are given no material.
                const std::string Material = MaterialFor(Image.empty() ? 0 : Texture, Image, C.FaceColors != nullptr,
                                                         FaceColor(C.FaceColors, FaceIndex));
                CopyName(Face.material, sizeof Face.material, Material);
            }
        }
        // Resets only the entries this object used, which spares a pass over the whole table per
        // object. A vertex shared with the next object is then entered there again as a point of
        // its own.
        for (int32_t U : Used)
            Local[static_cast<size_t>(U)] = -1;
        Steps.Step(Last);
        if (Last == First)
            break; // the empty mesh: one empty object
        First = Last;
    }
}

void TQGM_MeshWriter_3DS::EndExport(TProgressHandler* Progress)
{
    (void)Progress;
    if (FFile == nullptr)
        throw Exception("export not begun");
    auto IoNew = reinterpret_cast<TIoNew>(FLibrary->GetFunction("lib3ds_io_new", true));
    auto IoFree = reinterpret_cast<TIoFree>(FLibrary->GetFunction("lib3ds_io_free", true));
    // Output lives on the stack and lib3ds holds a pointer to it, so Io must be freed before this
    // function returns.
    TLib3dsOutput Output{Stream, Stream->GetPosition()};
    Lib3dsIo* Io = IoNew(&Output, &TLib3dsOutput::Error, &TLib3dsOutput::Seek, &TLib3dsOutput::Tell,
                         &TLib3dsOutput::Read, &TLib3dsOutput::Write);
    if (Io == nullptr)
        throw EOutOfMemory("Out of memory");
    const Lib3dsBool Written = FLibrary->lib3ds_file_write(FFile, Io);
    IoFree(Io);
    // The file is freed before the result is checked, so a failed write also ends the export, and
    // a further AddMesh needs a new BeginExport.
    FLibrary->lib3ds_file_free(FFile);
    FFile = nullptr;
    if (!Written || Output.Failed)
        throw EWriteError("Stream write error");
    // lib3ds moves back in the stream to fill in chunk sizes, so the position is put at the end
    // explicitly for whatever follows.
    Stream->Seek(0, soEnd);
}
