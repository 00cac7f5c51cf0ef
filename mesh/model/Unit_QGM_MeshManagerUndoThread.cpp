/*
 * Saves one mesh to a temporary stream on a separate pthread and passes the outcome to a callback
 * on the main thread. Start moves the mesh in and creates the thread; Execute writes it, drops the
 * stream if nothing was written, and ends in HandOver, which goes through the dispatcher. Because
 * that hand-over needs the main thread to run it, WaitFor has to serve the dispatcher's queue when
 * called there. The two sides signal each other through atomic flags, and FFinished is set last.
 */
#include "mesh/model/Unit_QGM_MeshManagerUndoThread.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/containers/Unit_TempFileStream.h"
#include "mesh/model/Unit_QGM_Mesh.h"

TMeshManagerUndoThread::TMeshManagerUndoThread(int32_t AUndoId, TMeshManagerUndoFinishCallback AOnFinish,
                                               IMainThreadDispatcher* ADispatcher)
    : FUndoId(AUndoId), FStream(std::make_unique<TTempFileStream>()), FOnFinish(std::move(AOnFinish)),
      FDispatcher(ADispatcher != nullptr ? ADispatcher : &MainThreadDispatcher()),
      FTempFileName(FStream->TempFileName())
{
}

// Joining first matters because the worker uses the members through its raw pointer until
// ThreadProc returns.
TMeshManagerUndoThread::~TMeshManagerUndoThread() { WaitFor(); }

void TMeshManagerUndoThread::Start(std::unique_ptr<TQGM_VirtualMesh>& AMesh)
{
    if (FStarted)
        throw Exception("undo thread already started");
    if (AMesh == nullptr)
        throw Exception("undo thread without mesh");
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        rc = pthread_attr_setstacksize(&attr, StackSize);
        if (rc == 0) {
            // The mesh has to be in place before pthread_create, since the new thread may reach
            // Execute before that call returns. On failure it moves back, so the caller still owns
            // it.
            FMesh = std::move(AMesh);
            rc = pthread_create(&FThread, &attr, &TMeshManagerUndoThread::ThreadProc, this);
            if (rc != 0)
                AMesh = std::move(FMesh);
        }
        pthread_attr_destroy(&attr);
    }
    if (rc != 0)
        throw Exception(Format("could not start the undo thread (%s)", std::string(std::strerror(rc))));
    FStarted = true;
}

void* TMeshManagerUndoThread::ThreadProc(void* Self)
{
    auto* thread = static_cast<TMeshManagerUndoThread*>(Self);
    try {
        thread->Execute();
    } catch (...) {
        // Nothing may leave a thread body; Execute reports its own failures.
    }
    // Set only after Execute and its hand-over are through, so the polling loop in WaitFor cannot
    // stop while a call still waits for the main thread.
    thread->FFinished.store(true);
    return nullptr;
}

void TMeshManagerUndoThread::Execute()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        size_t size = 0;
        if (pthread_attr_getstacksize(&attr, &size) == 0)
            FActualStackSize.store(size);
        pthread_attr_destroy(&attr);
    }
    bool written = false;
    // Terminate is looked at once, here; a request that arrives during the write does not stop it.
    // A skipped write is handed over like a failed one, without a stream.
    if (!Terminated()) {
        try {
            FMesh->SaveToStream(*FStream, nullptr);
            written = true;
        } catch (...) {
            // A full disk or a failing device: the stream goes (and with it
            // the temporary file) and the mesh goes back unsaved.
        }
    }
    if (!written)
        FStream.reset();
    HandOver();
}

void TMeshManagerUndoThread::HandOver()
{
    if (FFinishCleared.load()) {
        // The owner wants no result: nobody reads the mesh any more.
        FStream.reset();
        FMesh.reset();
        return;
    }
    try {
        FDispatcher->Synchronize([this] {
            // Asked again because ClearOnFinish may have run between the first check on the worker
            // and this call on the main thread.
            if (FOnFinish && !FFinishCleared.load()) {
                TMeshManagerUndoFinishCallback finish = FOnFinish;
                try {
                    // The mesh goes along whether or not it was written, so a null stream is what
                    // marks a failed or skipped write.
                    finish(FUndoId, std::unique_ptr<TStream>(std::move(FStream)), std::move(FMesh));
                } catch (...) {
                    // The callee owns what it was given, also when it raised.
                }
                FUndoId = 0;
            } else {
                FStream.reset();
                FMesh.reset();
            }
        });
    } catch (...) {
        // The call itself catches everything; nothing can come back.
    }
}

void TMeshManagerUndoThread::ClearOnFinish()
{
    FFinishCleared.store(true);
}

void TMeshManagerUndoThread::WaitFor()
{
    if (!FStarted || FJoined)
        return;
    if (pthread_equal(FThread, pthread_self()))
        return; // the body cannot wait for itself
    // A bare join here would block the thread that the worker's Synchronize call depends on. Other
    // threads can go straight to the join.
    if (FDispatcher->IsMainThread()) {
        while (!FFinished.load()) {
            if (FDispatcher->ProcessQueued() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    pthread_join(FThread, nullptr);
    FJoined = true;
}
