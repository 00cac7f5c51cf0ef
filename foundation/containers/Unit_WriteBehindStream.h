#pragma once
// A write-only stream in front of another stream that hands the target its
// bytes from a thread of its own, in pieces of a few MiB: the writer that
// fills it goes on formatting while the kernel copies the previous piece
// into the file. The bytes reach the target in the order they were written
// and at the positions they were written for, so the file is the same as
// with direct writes.
//
// A failed write of the target is kept and raised by the next Write that
// hands a piece over, Seek to a new place, Read, GetSize, SetSize or Flush
// (so at the latest by the Flush that every writer must call at its end);
// after a failure nothing more reaches the target. Seeking to a new place,
// reading and the size first wait until every waiting byte is written.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

class TWriteBehindStream : public TStream {
public:
    // ATarget is not owned and must outlive the stream; its position is
    // where the first byte goes. At most APieces pieces of APieceSize bytes
    // wait at any time; a writer that gets ahead waits for the thread.
    explicit TWriteBehindStream(TStream& ATarget, int32_t APieceSize = 1 << 20, int32_t APieces = 4);
    // Writes what is waiting; a failure is lost here (a destructor cannot
    // raise): call Flush first wherever it must be seen.
    ~TWriteBehindStream() override;

    TWriteBehindStream(const TWriteBehindStream&) = delete;
    TWriteBehindStream& operator=(const TWriteBehindStream&) = delete;

    int32_t Write(const void* Buffer, int32_t Count) override;
    // Seek(0, soCurrent) answers the position after the last byte written
    // without waiting; any other seek waits, then moves the target.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int64_t GetSize() override;
    void SetSize(int64_t NewSize) override;

    // Returns once every byte written so far is in the target; raises the
    // target's write failure if there was one.
    void Flush();

private:
    struct TPiece {
        std::vector<uint8_t> Data;
        int32_t Used = 0;
    };

    // Queues the filling piece (when it holds bytes) and takes a free one,
    // waiting for the thread when none is free.
    void HandOver();
    // Waits until the thread has written every queued piece.
    void Drain();
    void Run();
    void RaisePending();

    TStream& FTarget;
    const int32_t FPieceSize;
    int64_t FPosition = 0;
    TPiece* FFilling = nullptr;

    std::mutex FLock;
    std::condition_variable FWork;
    std::condition_variable FDone;
    std::vector<TPiece> FPieces;
    std::vector<TPiece*> FFree;
    std::deque<TPiece*> FQueue; // in write order
    bool FWriting = false;       // the thread holds a piece
    bool FStop = false;
    std::exception_ptr FError;
    std::thread FThread;
};
