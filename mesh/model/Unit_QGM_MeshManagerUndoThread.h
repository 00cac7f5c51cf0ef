#pragma once
// The worker that writes one mesh of the undo stack to a temporary file, so
// that the memory of a deleted part is given back while the deletion returns
// at once. It runs on its own POSIX thread with a 4 MiB stack, writes the
// plain mesh stream and hands the result back through a call synchronised
// onto the main thread: the stream on success, or no stream and the mesh
// itself when the write failed, so a part is never lost to a full disk.
//
// The thread never frees the mesh: the main thread may be copying it for a
// restore while it is written, so it goes back to the main thread in every
// case and is freed there.
//
// The owner must not destroy the thread while it runs; the destructor waits
// (serving hand-overs when it runs on the main thread).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <pthread.h>

#include "foundation/containers/Unit_Exception.h"

class IMainThreadDispatcher;
class TStream;
class TTempFileStream;
class TQGM_VirtualMesh;

// On the main thread, once per thread: the undo id, the stream holding the
// written mesh (nil when the write failed), and the mesh when it was not
// written (nil after a good write). The callee owns both.
using TMeshManagerUndoFinishCallback = std::function<void(
    int32_t AUndoID, std::unique_ptr<TStream> AStream, std::unique_ptr<TQGM_VirtualMesh> AUnsavedMesh)>;

class TMeshManagerUndoThread {
public:
    static constexpr size_t StackSize = 4194304;

    // Created suspended: a new temporary file is made here (raising
    // EFCreateError when the temporary folder takes no new file); the mesh
    // is handed over by Start. ADispatcher nil means the process-wide
    // dispatcher.
    TMeshManagerUndoThread(int32_t AUndoId, TMeshManagerUndoFinishCallback AOnFinish,
                           IMainThreadDispatcher* ADispatcher = nullptr);
    // Waits for a started thread, then frees what is still held.
    ~TMeshManagerUndoThread();
    TMeshManagerUndoThread(const TMeshManagerUndoThread&) = delete;
    TMeshManagerUndoThread& operator=(const TMeshManagerUndoThread&) = delete;

    // Takes AMesh and starts the thread. When the thread cannot be started
    // the mesh is left in AMesh and Exception "could not start the undo
    // thread (<reason>)" is raised. A second Start raises as well.
    void Start(std::unique_ptr<TQGM_VirtualMesh>& AMesh);

    // Main thread: no result is handed over any more; the stream and the
    // mesh are then freed by the thread itself.
    void ClearOnFinish();
    // Asks the thread to skip the write when it has not begun yet.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    // True once the thread body has returned (after the hand-over).
    bool Finished() const { return FFinished.load(); }
    // Waits for the thread body to return and joins the thread; on the main
    // thread it serves hand-overs meanwhile. Nothing for a thread not
    // started or already joined.
    void WaitFor();

    int32_t GetUndoId() const { return FUndoId; }
    // The stack size the running thread was given (0 before it ran).
    size_t GetActualStackSize() const { return FActualStackSize.load(); }
    const std::string& GetTempFileName() const { return FTempFileName; }

private:
    static void* ThreadProc(void* Self);
    void Execute();
    void HandOver();

    int32_t FUndoId;
    std::unique_ptr<TQGM_VirtualMesh> FMesh;
    std::unique_ptr<TTempFileStream> FStream;
    TMeshManagerUndoFinishCallback FOnFinish;
    IMainThreadDispatcher* FDispatcher;
    std::string FTempFileName;
    std::atomic<bool> FFinishCleared{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<size_t> FActualStackSize{0};
    bool FStarted = false;
    bool FJoined = false;
    pthread_t FThread{};
};
