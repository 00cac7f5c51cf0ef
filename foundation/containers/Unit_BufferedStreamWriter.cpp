/*
 * Collects small writes in FBuffer and passes them on to FTarget in order, through WriteBuffer.
 * FUsed counts the waiting bytes and is reset before they are delivered, so bytes whose delivery
 * raises are dropped, not sent again. Write picks its path by size; Flush and the destructor send
 * what remains.
 */
#include "foundation/containers/Unit_BufferedStreamWriter.h"

#include <algorithm>
#include <cstring>

namespace {
const char* const WriteOnly = "writer stream is write only";
}

TBufferedStreamWriter::TBufferedStreamWriter(TStream& ATarget, int32_t ABufferSize)
    : FTarget(ATarget), FBufferSize(std::max<int32_t>(ABufferSize, 0)), FBuffer(static_cast<size_t>(FBufferSize))
{
}

TBufferedStreamWriter::~TBufferedStreamWriter()
{
    try {
        Flush();
    } catch (...) {
        // Nothing can be reported from here; Flush is how callers see it.
    }
}

void TBufferedStreamWriter::Flush()
{
    if (FUsed > 0) {
        // Emptied first, so a failed flush is not repeated by the destructor.
        int32_t n = FUsed;
        FUsed = 0;
        FTarget.WriteBuffer(FBuffer.data(), n);
    }
}

int32_t TBufferedStreamWriter::Write(const void* Buffer, int32_t Count)
{
    // Waiting bytes go out first to keep the order. With a buffer size of 0, every non-empty write
    // takes this path.
    if (Count > FBufferSize) {
        Flush();
        FTarget.WriteBuffer(Buffer, Count);
        return Count;
    }
    if (Count < 1) {
        return 0;
    }
    const auto* src = static_cast<const uint8_t*>(Buffer);
    if (FUsed + Count <= FBufferSize) {
        std::memcpy(FBuffer.data() + FUsed, src, static_cast<size_t>(Count));
        FUsed += Count;
        return Count;
    }
    // With a buffer of 10, 7 bytes waiting and 5 to write, 3 fill the buffer, 10 go out and 2
    // stay.
    const int32_t first = FBufferSize - FUsed;
    std::memcpy(FBuffer.data() + FUsed, src, static_cast<size_t>(first));
    FUsed = 0;
    FTarget.WriteBuffer(FBuffer.data(), FBufferSize);
    const int32_t rest = Count - first;
    std::memcpy(FBuffer.data(), src + first, static_cast<size_t>(rest));
    FUsed = rest;
    return Count;
}

int64_t TBufferedStreamWriter::GetSize()
{
    return FTarget.GetSize();
}

int32_t TBufferedStreamWriter::Read(void*, int32_t)
{
    throw Exception(WriteOnly);
}

int64_t TBufferedStreamWriter::Seek(int64_t, TSeekOrigin)
{
    throw Exception(WriteOnly);
}

void TBufferedStreamWriter::SetSize(int64_t)
{
    throw Exception(WriteOnly);
}
