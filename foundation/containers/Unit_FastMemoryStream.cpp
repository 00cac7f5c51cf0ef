/*
 * Keeps a byte stream in separately allocated blocks and turns a 64-bit position into a block
 * number and an offset within it. Read, Write and GetNextBlock start at the shared position and
 * move it past the bytes they handled, while Seek places it. Write calls SetSize before copying,
 * so the blocks under the copy loop already exist. Shrinking changes just the size, so the
 * position can end up beyond it until Seek or Write brings the two together.
 */
#include "foundation/containers/Unit_FastMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

TFastMemoryStream::TFastMemoryStream(int32_t ABlockSize) : FBlockSize(ABlockSize)
{
    if (ABlockSize < 1) {
        throw Exception("Invalid Block Size");
    }
}

void TFastMemoryStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0) {
        NewSize = 0;
    }
    const int64_t wanted = NewSize / FBlockSize + 1;
    if (wanted > static_cast<int64_t>(FBlocks.size())) {
        // With room reserved first, emplace_back cannot reallocate and throw while p is still a
        // raw pointer, which would leak it.
        FBlocks.reserve(static_cast<size_t>(wanted));
        while (static_cast<int64_t>(FBlocks.size()) < wanted) {
            // calloc: fresh blocks read as zeros, never as leftover heap bytes.
            auto* p = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(FBlockSize), 1));
            if (p == nullptr) {
                throw std::bad_alloc();
            }
            FBlocks.emplace_back(p);
        }
    }
    // Set last, so a failed allocation leaves the old size in force.
    FSize = NewSize;
}

int32_t TFastMemoryStream::Read(void* Buffer, int32_t Count)
{
    if (Count < 0) {
        throw Exception("Negative Read Count!");
    }
    if (FPosition < 0 || FPosition > FSize) {
        throw Exception("Invalid Read Position");
    }
    if (FPosition + Count > FSize) {
        Count = static_cast<int32_t>(FSize - FPosition);
    }
    if (Count == 0) {
        return 0;
    }
    auto* dst = static_cast<uint8_t*>(Buffer);
    int64_t pos = FPosition;
    int32_t left = Count;
    // Each pass copies up to the nearest block end. With blocks of 4 bytes, position 3 and count 6
    // the pieces are 1, 4 and 1.
    while (left > 0) {
        const int64_t block = pos / FBlockSize;
        const int32_t offset = static_cast<int32_t>(pos % FBlockSize);
        const int32_t piece = std::min(left, FBlockSize - offset);
        std::memcpy(dst, FBlocks[static_cast<size_t>(block)].get() + offset, static_cast<size_t>(piece));
        dst += piece;
        pos += piece;
        left -= piece;
    }
    FPosition = pos;
    return Count;
}

int32_t TFastMemoryStream::Write(const void* Buffer, int32_t Count)
{
    if (Count == 0) {
        return 0;
    }
    if (Count < 0) {
        throw Exception("Negative Write Count!");
    }
    // Overwriting inside the stream keeps the size; only an end past it grows the stream.
    if (FPosition + Count > FSize) {
        SetSize(FPosition + Count);
    }
    const auto* src = static_cast<const uint8_t*>(Buffer);
    int64_t pos = FPosition;
    int32_t left = Count;
    while (left > 0) {
        const int64_t block = pos / FBlockSize;
        const int32_t offset = static_cast<int32_t>(pos % FBlockSize);
        const int32_t piece = std::min(left, FBlockSize - offset);
        std::memcpy(FBlocks[static_cast<size_t>(block)].get() + offset, src, static_cast<size_t>(piece));
        src += piece;
        pos += piece;
        left -= piece;
    }
    FPosition = pos;
    return Count;
}

int64_t TFastMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t base;
    switch (Origin) {
    case soBeginning:
        base = 0;
        break;
    case soCurrent:
        base = FPosition;
        break;
    case soEnd:
        base = FSize;
        break;
    default:
        return FPosition;
    }
    int64_t pos;
    // A sum that does not fit 64 bits is replaced by the nearer end before the clamp.
    if (__builtin_add_overflow(base, Offset, &pos)) {
        pos = Offset < 0 ? 0 : FSize;
    }
    FPosition = std::clamp<int64_t>(pos, 0, FSize);
    return FPosition;
}

bool TFastMemoryStream::GetNextBlock(const void*& Address, int32_t& Length)
{
    if (FPosition >= FSize || FPosition < 0) {
        Address = nullptr;
        Length = 0;
        return false;
    }
    const int64_t block = FPosition / FBlockSize;
    const int32_t offset = static_cast<int32_t>(FPosition % FBlockSize);
    Address = FBlocks[static_cast<size_t>(block)].get() + offset;
    // With blocks of 4, size 10 and position 3, successive calls give 1, 4 and 2 bytes. The
    // address stays valid as long as the stream, since SetSize frees no block.
    Length = static_cast<int32_t>(std::min<int64_t>(FBlockSize - offset, FSize - FPosition));
    FPosition += Length;
    return true;
}
