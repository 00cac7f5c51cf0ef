/*
 * Collects written bytes in pieces and lets a worker thread, started at the first hand-over, write
 * the queued ones to the target. A piece goes from FFree to FFilling, then through FQueue to the
 * thread and back to FFree, so only one side touches its bytes at a time and they need no lock.
 * FLock guards the lists, flags and error; FFilling and FPosition belong to the caller, so calls
 * must come from one thread at a time. Reads, seeks and size calls reach the target only after
 * Flush.
 */
#include "foundation/containers/Unit_WriteBehindStream.h"

#include <algorithm>
#include <cstring>

TWriteBehindStream::TWriteBehindStream(TStream& ATarget, int32_t APieceSize, int32_t APieces)
    : FTarget(ATarget), FPieceSize(std::max<int32_t>(APieceSize, 4096)),
      FPieces(static_cast<size_t>(std::max<int32_t>(APieces, 2)))
{
    FPosition = FTarget.GetPosition();
    // FPieces keeps its size from here on, so the pointers into it stay valid.
    for (TPiece& p : FPieces)
        FFree.push_back(&p);
    FFilling = FFree.back();
    FFree.pop_back();
    // Only the first piece is allocated now: a small file never needs more.
    FFilling->Data.resize(static_cast<size_t>(FPieceSize));
}

TWriteBehindStream::~TWriteBehindStream()
{
    try {
        Flush();
    } catch (...) {
        // Nothing can be reported from here; Flush is how callers see it.
    }
    if (FThread.joinable()) {
        {
            std::lock_guard<std::mutex> g(FLock);
            // Set under the lock, or the thread could test its condition just before and then
            // sleep through the notification.
            FStop = true;
        }
        FWork.notify_all();
        FThread.join();
    }
}

void TWriteBehindStream::Run()
{
    std::unique_lock<std::mutex> g(FLock);
    for (;;) {
        FWork.wait(g, [this] { return FStop || !FQueue.empty(); });
        // FStop ends the loop only once the queue is empty.
        if (FQueue.empty()) {
            return;
        }
        TPiece* p = FQueue.front();
        FQueue.pop_front();
        // After a failure pieces are still taken and freed, just not written; otherwise HandOver
        // and Drain would wait for ever.
        const bool failed = FError != nullptr;
        // Set before unlocking: the queue may already be empty while this piece is still being
        // written, and Drain must not return yet.
        FWriting = true;
        g.unlock();
        std::exception_ptr error;
        if (!failed) {
            try {
                FTarget.WriteBuffer(p->Data.data(), p->Used);
            } catch (...) {
                error = std::current_exception();
            }
        }
        p->Used = 0;
        g.lock();
        FWriting = false;
        if (error && !FError) {
            FError = error;
        }
        FFree.push_back(p);
        FDone.notify_all();
    }
}

void TWriteBehindStream::RaisePending()
{
    std::lock_guard<std::mutex> g(FLock);
    if (FError) {
        std::rethrow_exception(FError);
    }
}

void TWriteBehindStream::HandOver()
{
    std::unique_lock<std::mutex> g(FLock);
    if (FError) {
        std::rethrow_exception(FError);
    }
    if (FFilling->Used > 0) {
        FQueue.push_back(FFilling);
        FFilling = nullptr;
        if (!FThread.joinable()) {
            FThread = std::thread([this] { Run(); });
        }
        FWork.notify_one();
        FDone.wait(g, [this] { return !FFree.empty(); });
        FFilling = FFree.back();
        FFree.pop_back();
        if (FFilling->Data.size() < static_cast<size_t>(FPieceSize)) {
            g.unlock();
            FFilling->Data.resize(static_cast<size_t>(FPieceSize));
        }
    }
}

void TWriteBehindStream::Drain()
{
    std::unique_lock<std::mutex> g(FLock);
    FDone.wait(g, [this] { return FQueue.empty() && !FWriting; });
    if (FError) {
        std::rethrow_exception(FError);
    }
}

void TWriteBehindStream::Flush()
{
    if (!FThread.joinable()) {
        // Nothing was ever handed over: a small file is written here,
        // without a thread.
        RaisePending();
        if (FFilling->Used > 0) {
            const int32_t n = FFilling->Used;
            // Cleared before the write, so that if it fails the destructor's Flush does not send
            // the same bytes again.
            FFilling->Used = 0;
            FTarget.WriteBuffer(FFilling->Data.data(), n);
        }
        return;
    }
    HandOver();
    Drain();
}

int32_t TWriteBehindStream::Write(const void* Buffer, int32_t Count)
{
    if (Count < 1) {
        return 0;
    }
    const auto* src = static_cast<const uint8_t*>(Buffer);
    int32_t left = Count;
    while (left > 0) {
        // A full piece leaves only when another byte comes. With 4096-byte pieces, a first Write
        // of 10000 hands over two and leaves 1808 in the third.
        if (FFilling->Used == FPieceSize) {
            HandOver();
        }
        const int32_t n = std::min(left, FPieceSize - FFilling->Used);
        std::memcpy(FFilling->Data.data() + FFilling->Used, src, static_cast<size_t>(n));
        FFilling->Used += n;
        src += n;
        left -= n;
    }
    FPosition += Count;
    return Count;
}

int64_t TWriteBehindStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    if (Origin == soCurrent && Offset == 0) {
        return FPosition;
    }
    Flush();
    FPosition = FTarget.Seek(Offset, Origin);
    return FPosition;
}

int32_t TWriteBehindStream::Read(void* Buffer, int32_t Count)
{
    Flush();
    const int32_t n = FTarget.Read(Buffer, Count);
    FPosition = FTarget.GetPosition();
    return n;
}

int64_t TWriteBehindStream::GetSize()
{
    Flush();
    return FTarget.GetSize();
}

void TWriteBehindStream::SetSize(int64_t NewSize)
{
    Flush();
    FTarget.SetSize(NewSize);
    FPosition = FTarget.GetPosition();
}
