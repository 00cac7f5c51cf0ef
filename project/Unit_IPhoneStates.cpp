/*
 * Keeps a state object for each open companion connection, with the packets queued for it.
 * Received packets change the state or put an STL mesh into the shared cache, while the upload,
 * request and delete calls only append to the state's queue and send nothing themselves. The
 * handler owns the states in a vector and also maps their ids to raw pointers, so both have to
 * change together. Cache entries are keyed by state id and go when the state does.
 */
#include "project/Unit_IPhoneStates.h"

#include "foundation/containers/Unit_FastMemoryStream.h"
#include "foundation/math/Unit_InternalIDGenerator.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "project/Thread_IPhone.h"
#include "project/Unit_Iphone_MeshCache.h"

// ---- TIphoneState ----

TIphoneState::TIphoneState(TIphoneThread* AThread, TIphoneMeshCache& ACache)
    : ID(TInternalIDGenerator::NextID()), FCache(ACache), FThread(AThread)
{
}

TIphoneState::~TIphoneState()
{
    // The id limits this to the connection's own files, so equal file ids of other phones stay
    // cached. The cache has to outlive the state.
    FCache.RemoveState(ID);
}

void TIphoneState::HandlePacket(TIphonePacket& Packet)
{
    // The type number alone picks the cast, so it must match the packet's real class.
    switch (Packet.GetPacketType()) {
    case IphonePacketType_SendServerList:
        SetFileList(static_cast<TIphonePacket_SendServerList&>(Packet).TakeFileList());
        break;
    case IphonePacketType_SendIphoneName:
        Name = static_cast<TIphonePacket_SendIphoneName&>(Packet).Name;
        break;
    case IphonePacketType_SendFile: {
        auto& F = static_cast<TIphonePacket_SendFile&>(Packet);
        TIphoneMeshCacheEntry* E = FCache.GetOrAdd(ID, F.FileID, F.Name);
        try {
            // Parsing leaves the position behind the bytes it wrote, and the reader has to start
            // at the first one.
            F.Data().SetPosition(0);
            E->SetMesh(CreateBasicMeshFromSTLStream(F.Data(), TProgressCallback()));
        } catch (const std::exception&) {
            // Not a readable STL file: the entry stays, without a mesh.
            E->ClearMesh();
        }
        break;
    }
    default:
        break;
    }
}

void TIphoneState::UploadFile(const std::string& FileName, TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix)
{
    auto S = std::make_unique<TFastMemoryStream>(65536);
    {
        // The writer works on the stream, so its scope ends before the stream is handed to the
        // packet.
        std::unique_ptr<TSTLWriter> W = TSTLWriter::CreateOnStream(*S);
        Mesh.SaveToSTL(*W, Matrix, TProgressCallback());
        W->Finish();
    }
    S->SetPosition(0);
    FQueue.Add(std::make_unique<TIphonePacket_UploadFile>(FileName, std::move(S)));
}

void TIphoneState::RequestFileList()
{
    FQueue.Add(std::make_unique<TIphonePacket_RequestFileList>());
}

void TIphoneState::RequestFile(int32_t FileID)
{
    FQueue.Add(std::make_unique<TIphonePacket_RequestFile>(FileID));
}

void TIphoneState::DeleteFile(int32_t FileID)
{
    FCache.Remove(ID, FileID);
    // There is no list until the phone has sent one.
    if (FFileList)
        FFileList->RemoveById(FileID);
    FQueue.Add(std::make_unique<TIphonePacket_DeleteFile>(FileID));
}

void TIphoneState::SetFileList(std::unique_ptr<TIphone_FileList> List)
{
    // The old list is freed here, so entry pointers taken from it must not be kept across this
    // call.
    FFileList = std::move(List);
}

void TIphoneState::DetachThread()
{
    if (FThread)
        FThread->Detach();
}

// ---- TIphoneStateHandler ----

TIphoneStateHandler::TIphoneStateHandler(TIphoneMeshCache& ACache) : FCache(ACache) {}

TIphoneStateHandler::~TIphoneStateHandler()
{
    FMap.Clear();
    FStates.clear();
}

TIphoneState* TIphoneStateHandler::AddState(TIphoneThread* Thread)
{
    FStates.push_back(std::make_unique<TIphoneState>(Thread, FCache));
    // A growing vector moves its unique_ptrs but not the states, so the map can hold this address.
    TIphoneState* S = FStates.back().get();
    FMap.SetObject(S->ID, S);
    return S;
}

TIphoneState* TIphoneStateHandler::FindState(int32_t ID)
{
    return static_cast<TIphoneState*>(FMap.GetObject(ID));
}

void TIphoneStateHandler::RemoveState(int32_t ID)
{
    FMap.Remove(ID, false);
    // Walking backwards keeps the unvisited indices valid after an erase. Unlike Disconnect, this
    // leaves the thread alone.
    for (size_t i = FStates.size(); i-- > 0;)
        if (FStates[i]->ID == ID)
            FStates.erase(FStates.begin() + static_cast<std::ptrdiff_t>(i));
}

TIphoneState* TIphoneStateHandler::GetState(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FStates[static_cast<size_t>(Index)].get();
}

void TIphoneStateHandler::Disconnect(int32_t ID)
{
    FMap.Remove(ID, false);
    for (size_t i = FStates.size(); i-- > 0;) {
        if (FStates[i]->ID != ID)
            continue;
        TIphoneState& S = *FStates[i];
        // Detaching keeps FThread set, so Terminate still reaches the thread; both must happen
        // before the erase frees the state.
        S.DetachThread();
        if (S.Thread())
            S.Thread()->Terminate();
        FStates.erase(FStates.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TIphoneStateHandler::TerminateAll()
{
    for (auto& S : FStates) {
        if (!S->Thread())
            continue;
        // A failure with one thread must not keep the others from being asked to end.
        try {
            S->DetachThread();
            S->Thread()->Terminate();
            S->ClearThread();
        } catch (...) {
        }
    }
    FStates.clear();
    FMap.Clear();
}
