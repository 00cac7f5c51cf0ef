/*
 * Moves a project's contents between its entries and the managers: versioned XML documents, meshes
 * known by hash and slices known by UUID. Reading picks the matching file objects out of FFiles
 * and feeds their streams to the mesh or slice manager. Writing adds entries and does not replace
 * existing ones. Slices are written in two steps: WriteSlices adds them and remembers them as
 * pending, and CommitSliceStreams later switches the slice files over to the project's streams.
 */
#include "project/Unit_KestProject_Version01.h"

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "project/Unit_KestProject_Mesh.h"
#include "project/Unit_KestProject_MeshSurface.h"
#include "project/Unit_KestProject_QGS_Slice.h"
#include "project/Unit_KestProject_RasterData.h"
#include "project/Unit_KestProject_XMLData.h"
#include "slice/model/Unit_QGS_SliceManager.h"

void TKestProject_Version1::RegisterFileClasses()
{
    TKestProjectFileClassHandler& C = GetFileClasses();
    C.RegisterClass(KestProjectFileClassOf<TKestProjectFile_XMLData>());
    C.RegisterClass(KestProjectFileClassOf<TKestProjectFile_Mesh>());
    C.RegisterClass(KestProjectFileClassOf<TKestProjectFile_RasterData>());
    C.RegisterClass(KestProjectFileClassOf<TKestProjectFile_MeshSurface>());
    C.RegisterClass(KestProjectFileClassOf<TKestProjectFile_QGS_Slice>());
}

TKestProjectFile_XMLData* TKestProject_Version1::FindLatestXMLData() const
{
    TKestProjectFile_XMLData* Best = nullptr;
    // Versions of 0 or less are passed over, and among equal versions the first one wins: of 3, 0,
    // 5, 5 the first 5 is returned.
    for (const auto& F : FFiles)
        if (auto* X = dynamic_cast<TKestProjectFile_XMLData*>(F.get()))
            if (X->XMLInfo().XMLVersion > 0 && (!Best || X->XMLInfo().XMLVersion > Best->XMLInfo().XMLVersion))
                Best = X;
    return Best;
}

void TKestProject_Version1::WriteXML(const TXMLFile& Document)
{
    TKestProjectDataHandlerEntryInfo_XMLData Info;
    const TKestProjectFile_XMLData* Latest = FindLatestXMLData();
    // Numbers the document one above the highest stored version, so that FindLatestXMLData finds
    // it next time: after 5 comes 6, and the first is 1.
    Info.XMLVersion = Latest ? Latest->XMLInfo().XMLVersion + 1 : 1;
    TMemoryStream Text;
    Document.SaveToStream(Text, false);
    // Saving leaves the position at the end, and AddFile is to get the text from its start.
    Text.SetPosition(0);
    Info.TimeStamp = KestProjectNow();
    AddFile(KestProjectFileClassOf<TKestProjectFile_XMLData>(), Text, Info);
}

TKestProjectFile_Mesh* TKestProject_Version1::FindMeshByHash(const std::array<uint8_t, 16>& Hash) const
{
    for (const auto& F : FFiles)
        if (auto* M = dynamic_cast<TKestProjectFile_Mesh*>(F.get()); M && M->GetHash() == Hash)
            return M;
    return nullptr;
}

void TKestProject_Version1::ReadMeshes(TQGM_MeshManager& Meshes, TProgressHandler* Progress)
{
    // Collected first because the progress steps and the "n of Total" text need the number of
    // meshes in advance.
    std::vector<TKestProjectFile_Mesh*> Files;
    for (const auto& F : FFiles)
        if (auto* M = dynamic_cast<TKestProjectFile_Mesh*>(F.get()))
            Files.push_back(M);
    const int32_t Total = static_cast<int32_t>(Files.size());
    for (int32_t n = 1; n <= Total; ++n) {
        TKestProjectFile_Mesh* M = Files[static_cast<size_t>(n - 1)];
        if (Progress)
            Progress->PushInterval(static_cast<float>(n) * 100.0f / static_cast<float>(Total));
        // A mesh the manager already knows by its hash is not unpacked again, but its progress
        // interval is still pushed and popped.
        if (!Meshes.FindEntryByHash(M->GetHash())) {
            if (Progress)
                Progress->SetProgress(0, Format(GetText("STATUS_PROJECT_LOADINGMESH"), n, Total));
            TStream* S = M->Entry->GetStream();
            S->SetPosition(0);
            Meshes.AddMesh(TQGM_BasicMesh::CreateFromCompressedStream(*S), nullptr, true);
        }
        if (Progress)
            Progress->PopInterval();
    }
}

void TKestProject_Version1::ReadSlices(TQGS_SliceManager& Slices, TProgressHandler* Progress)
{
    Slices.RemoveUnusedEntries();
    std::vector<TKestProjectFile_QGS_Slice*> Files;
    // A slice with a set use count of 0 is not loaded and not counted in Total; one without a
    // count is loaded.
    for (const auto& F : FFiles)
        if (auto* S = dynamic_cast<TKestProjectFile_QGS_Slice*>(F.get()); S && S->IsInUse())
            Files.push_back(S);
    const int32_t Total = static_cast<int32_t>(Files.size());
    for (int32_t n = 1; n <= Total; ++n) {
        TKestProjectFile_QGS_Slice* S = Files[static_cast<size_t>(n - 1)];
        if (Progress) {
            Progress->PushInterval(static_cast<float>(n) * 100.0f / static_cast<float>(Total));
            Progress->SetProgress(0, Format(GetText("STATUS_PROJECT_LOADINGSLICE"), n, Total));
        }
        // The project file is the slice's from now on: it is found again by
        // its UUID.
        TStream* Data = S->Entry->GetStream();
        Data->SetPosition(0);
        Slices.OpenSliceFile(Data, S->SliceInfo().SliceType, S->SliceInfo().UUID, false);
        if (Progress)
            Progress->PopInterval();
    }
}

TKestProjectFile_QGS_Slice* TKestProject_Version1::FindSliceByUUID(const TUUID& UUID) const
{
    for (const auto& F : FFiles)
        if (auto* S = dynamic_cast<TKestProjectFile_QGS_Slice*>(F.get()); S && S->SliceInfo().UUID.IsEqual(UUID))
            return S;
    return nullptr;
}

TKestProjectFile_QGS_Slice* TKestProject_Version1::AddSlice(int32_t SliceType, const TUUID& UUID, int32_t UseCount,
                                                            TStream& Data)
{
    TKestProjectDataHandlerEntryInfo_QGS_Slice Info;
    Info.SliceType = SliceType;
    Info.UUID = UUID;
    Info.SetUseCount(UseCount);
    // AddFile may give null, and the cast keeps it null; WriteSlices tests for that.
    return static_cast<TKestProjectFile_QGS_Slice*>(
        AddFile(KestProjectFileClassOf<TKestProjectFile_QGS_Slice>(), Data, Info));
}

void TKestProject_Version1::WriteSlices(TQGS_SliceManager& Slices)
{
    for (int32_t i = 0; i < Slices.GetCount(); ++i) {
        TQGS_SliceManagerEntry* E = Slices.GetEntry(i);
        // A slice that already has an entry is left as it is, so writing again adds only new ones.
        if (FindSliceByUUID(E->GetUUID()))
            continue;
        TQGS_SliceFile* File = E->GetSliceFile();
        // An entry without a slice file or stream has no bytes to store.
        if (!File || !File->GetStream())
            continue;
        // The manager's reference count becomes the stored use count, which later decides whether
        // ReadSlices loads the slice.
        TKestProjectFile_QGS_Slice* Added = AddSlice(File->GetTypeNumber(), E->GetUUID(), E->GetRefCount(),
                                                     *File->GetStream());
        // Only slices that really got an entry are remembered, since CommitSliceStreams
        // dereferences the file pointer.
        if (Added)
            FPendingSlices.push_back({E->GetUUID(), Added});
    }
}

void TKestProject_Version1::CommitSliceStreams(TQGS_SliceManager& Slices)
{
    // Looks each slice up again by UUID, because it may have left the manager since WriteSlices;
    // such a slice is passed over. The pending file pointers are not owned, so the project's files
    // must still exist here.
    for (const TPendingSlice& P : FPendingSlices)
        if (TQGS_SliceManagerEntry* E = Slices.FindEntry(P.UUID))
            if (TQGS_SliceFile* File = E->GetSliceFile())
                File->SetStream(P.File->Entry->GetStream(), false);
    // Emptied so that a second call does not set the same streams again.
    FPendingSlices.clear();
}
