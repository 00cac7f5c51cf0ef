#pragma once
// The main-thread side of each open companion connection: what the phone
// told the desktop (its name and file list) and the packets waiting to go
// to it. Everything here runs on the main thread; the connection threads
// come here only through their main-thread steps.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_IntObjectMap.h"
#include "foundation/containers/Unit_Object.h"
#include "project/Unit_IPhone_FileList.h"
#include "project/Unit_IPhone_NetCode.h"

class TIphoneThread;
class TIphoneMeshCache;
class TQGM_VirtualMesh;
class TMMatrix;

class TIphoneState : public TObject {
public:
    // A new process-wide id; Cache receives the files of this connection.
    TIphoneState(TIphoneThread* AThread, TIphoneMeshCache& ACache);
    // Removes the state's cache entries; queued packets are discarded.
    ~TIphoneState() override;
    TIphoneState(const TIphoneState&) = delete;
    TIphoneState& operator=(const TIphoneState&) = delete;

    // A received packet other than a pong: a file list replaces the
    // state's, a name becomes the state's, a file is read as STL into the
    // cache entry of (ID, file id), which keeps its name and no mesh when
    // the data is no readable STL.
    void HandlePacket(TIphonePacket& Packet);
    // Queues the mesh, transformed by Matrix (may be nullptr), as binary STL.
    void UploadFile(const std::string& FileName, TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix);
    void RequestFileList();
    void RequestFile(int32_t FileID);
    // Forgets the file at once (cache entry and file-list entries) and
    // queues its delete packet.
    void DeleteFile(int32_t FileID);
    void SetFileList(std::unique_ptr<TIphone_FileList> List);
    void DetachThread();
    void ClearThread() { FThread = nullptr; }

    std::string Name;
    const int32_t ID;
    TIphone_FileList* FileList() const { return FFileList.get(); }
    TIphonePacketList& Queue() { return FQueue; }
    TIphoneThread* Thread() const { return FThread; }

private:
    TIphoneMeshCache& FCache;
    std::unique_ptr<TIphone_FileList> FFileList;
    TIphonePacketList FQueue;
    TIphoneThread* FThread;
};

class TIphoneStateHandler {
public:
    explicit TIphoneStateHandler(TIphoneMeshCache& ACache);
    ~TIphoneStateHandler();
    TIphoneStateHandler(const TIphoneStateHandler&) = delete;
    TIphoneStateHandler& operator=(const TIphoneStateHandler&) = delete;

    TIphoneState* AddState(TIphoneThread* Thread);
    TIphoneState* FindState(int32_t ID);
    void RemoveState(int32_t ID);
    int32_t Count() const { return static_cast<int32_t>(FStates.size()); }
    // nullptr outside 0 .. Count - 1.
    TIphoneState* GetState(int32_t Index) const;
    // The user ends the connection: the state goes at once, its thread is
    // detached and asked to end (it then sends its disconnect packet).
    void Disconnect(int32_t ID);
    // Detaches and ends every connection thread, then releases all states.
    void TerminateAll();

    TIphoneMeshCache& Cache() { return FCache; }

private:
    TIphoneMeshCache& FCache;
    std::vector<std::unique_ptr<TIphoneState>> FStates;
    TIntObjectMap FMap;
};
