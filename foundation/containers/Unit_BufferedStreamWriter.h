#pragma once
// A write-only stream that gathers small writes in a buffer in front of
// another stream, so that field-by-field writers hand the target whole
// buffers. Every write to the target is checked: a target that takes fewer
// bytes raises its write error instead of leaving a truncated file behind a
// successful write.

#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

class TBufferedStreamWriter : public TStream {
public:
    // The target is not owned and must outlive the writer.
    TBufferedStreamWriter(TStream& ATarget, int32_t ABufferSize);
    // Delivers the waiting bytes. A destructor cannot raise: call Flush
    // first wherever a failed last write must be seen.
    ~TBufferedStreamWriter() override;

    TBufferedStreamWriter(const TBufferedStreamWriter&) = delete;
    TBufferedStreamWriter& operator=(const TBufferedStreamWriter&) = delete;

    int32_t Write(const void* Buffer, int32_t Count) override;
    // The target's size; bytes still in the buffer are not counted.
    int64_t GetSize() override;
    // Read, Seek (and so GetPosition) and SetSize raise "writer stream is
    // write only".
    int32_t Read(void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

    // Writes the waiting bytes to the target with its checked write
    // (EWriteError "Stream write error" on a short write).
    void Flush();

    int32_t BufferSize() const { return FBufferSize; }
    int32_t Used() const { return FUsed; }

private:
    TStream& FTarget;
    int32_t FBufferSize;
    std::vector<uint8_t> FBuffer;
    int32_t FUsed = 0;
};
