/*
 * Serves reads from one buffer over a borrowed stream, so most of them need neither the stream nor
 * its lock. FPosition is this reader's own position, and the stream is moved to it under the lock
 * before each load, which lets several readers share one stream. FBufferStart and FBufferLength
 * say which file bytes FBuffer holds; Seek and Skip leave them alone, so going back a little costs
 * no new load. The line functions load through Fill, while block reads that leave the buffer go
 * through ReadAcross.
 */
#include "slice/model/Unit_QGS_SliceStreamReader.h"

#include <algorithm>
#include <cstring>

namespace {

// Without a mutex the result is an empty lock that releases nothing when it goes, so callers write
// the same guard line in both cases.
std::unique_lock<std::mutex> LockStream(std::mutex* ALock)
{
    return ALock != nullptr ? std::unique_lock<std::mutex>(*ALock) : std::unique_lock<std::mutex>();
}

} // namespace

TQGS_SliceStreamReader::TQGS_SliceStreamReader(TStream& AStream, int32_t ABufferSize, std::mutex* AStreamLock)
    : FStream(AStream), FStreamLock(AStreamLock), FSize(0), FPosition(0),
      FBuffer(static_cast<size_t>(std::max(ABufferSize, 16)))
{
    const auto g = LockStream(FStreamLock);
    FSize = FStream.GetSize();
    FPosition = FStream.GetPosition();
}

bool TQGS_SliceStreamReader::ReadAcross(void* ABuffer, int64_t ACount)
{
    // The whole count is checked before the first byte is copied, so a refused read leaves the
    // position alone.
    if (ACount < 0 || FPosition < 0 || ACount > Remaining()) {
        return false;
    }
    auto* out = static_cast<uint8_t*>(ABuffer);
    while (ACount > 0) {
        // With bytes 0 to 15 buffered, a read of 10 from position 10 copies 6 here, loads the
        // buffer again at 16 and copies the other 4.
        if (FPosition >= FBufferStart && FPosition < FBufferStart + FBufferLength) {
            const int64_t n = std::min(ACount, FBufferStart + FBufferLength - FPosition);
            std::memcpy(out, FBuffer.data() + (FPosition - FBufferStart), static_cast<size_t>(n));
            out += n;
            FPosition += n;
            ACount -= n;
            continue;
        }
        const auto cap = static_cast<int64_t>(FBuffer.size());
        const auto g = LockStream(FStreamLock);
        FStream.SetPosition(FPosition);
        if (ACount >= cap) {
            // Large blocks go straight to the caller; the buffer keeps what
            // it had.
            FStream.ReadBuffer(out, ACount);
            FPosition += ACount;
            return true;
        }
        const int64_t fill = std::min(cap, FSize - FPosition);
        // The buffer counts as empty during the load: if ReadBuffer throws, half-overwritten bytes
        // are not taken for the old range.
        FBufferLength = 0;
        FStream.ReadBuffer(FBuffer.data(), fill);
        FBufferStart = FPosition;
        FBufferLength = fill;
    }
    return true;
}

bool TQGS_SliceStreamReader::Fill()
{
    if (FPosition < 0 || FPosition >= FSize) {
        return false;
    }
    if (FPosition >= FBufferStart && FPosition < FBufferStart + FBufferLength) {
        return true;
    }
    const int64_t fill = std::min(static_cast<int64_t>(FBuffer.size()), FSize - FPosition);
    FBufferLength = 0;
    {
        const auto g = LockStream(FStreamLock);
        FStream.SetPosition(FPosition);
        FStream.ReadBuffer(FBuffer.data(), fill);
    }
    FBufferStart = FPosition;
    FBufferLength = fill;
    return true;
}

bool TQGS_SliceStreamReader::ReadLine(std::string& ALine)
{
    ALine.clear();
    // This first test tells the end of the stream (false) from an empty line (true, with an empty
    // string).
    if (!Fill()) {
        return false;
    }
    while (Fill()) {
        const uint8_t* from = FBuffer.data() + (FPosition - FBufferStart);
        const auto n = static_cast<size_t>(FBufferStart + FBufferLength - FPosition);
        const void* lf = std::memchr(from, '\n', n);
        if (lf != nullptr) {
            const auto k = static_cast<size_t>(static_cast<const uint8_t*>(lf) - from);
            ALine.append(reinterpret_cast<const char*>(from), k);
            FPosition += static_cast<int64_t>(k) + 1;
            return true;
        }
        ALine.append(reinterpret_cast<const char*>(from), n);
        FPosition += static_cast<int64_t>(n);
    }
    return true;
}

bool TQGS_SliceStreamReader::ReadLineView(std::string_view& ALine, std::string& AScratch)
{
    if (!Fill()) {
        return false;
    }
    const uint8_t* from = FBuffer.data() + (FPosition - FBufferStart);
    const auto n = static_cast<size_t>(FBufferStart + FBufferLength - FPosition);
    if (const void* lf = std::memchr(from, '\n', n)) {
        const auto k = static_cast<size_t>(static_cast<const uint8_t*>(lf) - from);
        ALine = std::string_view(reinterpret_cast<const char*>(from), k);
        FPosition += static_cast<int64_t>(k) + 1;
        return true;
    }
    // The line runs past the buffered bytes. Nothing has been consumed yet, so ReadLine collects
    // it from its start.
    ReadLine(AScratch);
    ALine = AScratch;
    return true;
}

void TQGS_SliceStreamReader::Sync()
{
    int64_t size = 0;
    {
        const auto g = LockStream(FStreamLock);
        size = FStream.GetSize();
    }
    if (size != FSize) {
        FSize = size;
        FBufferLength = 0;
    }
}
