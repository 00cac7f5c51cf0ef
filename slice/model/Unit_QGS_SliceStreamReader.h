#pragma once
// Reads a slice file's stream through one buffer, with every read checked
// against the size the stream had when the reader was made. The slice
// readers fetch their commands a few bytes at a time; through this they
// touch the stream once per buffer, and a count taken from the file can
// never make them read or allocate beyond its end: a read that the rest of
// the stream cannot satisfy answers false and moves nothing.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

class TQGS_SliceStreamReader {
public:
    // The stream is not owned; its size is taken now. Readers of one
    // stream on different threads pass the same lock, held while this one
    // touches the stream.
    explicit TQGS_SliceStreamReader(TStream& AStream, int32_t ABufferSize = 65536, std::mutex* AStreamLock = nullptr);
    TQGS_SliceStreamReader(const TQGS_SliceStreamReader&) = delete;
    TQGS_SliceStreamReader& operator=(const TQGS_SliceStreamReader&) = delete;

    int64_t Size() const { return FSize; }
    // Takes the stream's size again; the buffer is kept while the size is
    // the same, so layers loaded one after the other read the file once.
    void Sync();
    int64_t Position() const { return FPosition; }
    // Bytes from the position to the end; 0 when the position lies beyond.
    int64_t Remaining() const { return FPosition < FSize ? FSize - FPosition : 0; }
    // Any position may be set; reads from one outside the stream fail.
    void Seek(int64_t APosition) { FPosition = APosition; }
    void Skip(int64_t ACount) { FPosition += ACount; }

    // Count bytes into Buffer, or false (and nothing moved) when fewer
    // remain or the position is negative.
    bool Read(void* ABuffer, int64_t ACount)
    {
        // Most reads take a few bytes that lie in the buffer; inline, a
        // fixed count becomes one move. The buffer only ever holds bytes
        // below the size, so lying in it means they remain.
        if (ACount >= 0 && FPosition >= FBufferStart && ACount <= FBufferStart + FBufferLength - FPosition) {
            std::memcpy(ABuffer, FBuffer.data() + (FPosition - FBufferStart), static_cast<size_t>(ACount));
            FPosition += ACount;
            return true;
        }
        return ReadAcross(ABuffer, ACount);
    }
    template <typename T>
    bool ReadValue(T& AValue)
    {
        return Read(&AValue, static_cast<int64_t>(sizeof(T)));
    }

    // The bytes up to the next line feed (which is consumed, not kept) or
    // the end; false at the end. A carriage return before the line feed
    // stays in the line.
    bool ReadLine(std::string& ALine);
    // The same line as a view: into the buffer when the line lies in it,
    // else into AScratch. Valid until the next read.
    bool ReadLineView(std::string_view& ALine, std::string& AScratch);

private:
    // Read for bytes that are not all in the buffer.
    bool ReadAcross(void* ABuffer, int64_t ACount);
    // Loads the buffer at the position; false at the end.
    bool Fill();

    TStream& FStream;
    std::mutex* FStreamLock;
    int64_t FSize;
    int64_t FPosition;
    std::vector<uint8_t> FBuffer;
    int64_t FBufferStart = 0;
    int64_t FBufferLength = 0;
};
