#pragma once
// An in-memory stream kept in fixed-size blocks: growing it never moves the
// bytes already written, and GetNextBlock hands the contents out block by
// block so that a socket or file can take them without a copy.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

class TFastMemoryStream : public TStream {
public:
    // BlockSize bytes per block (65,536 in use); raises "Invalid Block Size"
    // when it is below 1.
    explicit TFastMemoryStream(int32_t ABlockSize);
    ~TFastMemoryStream() override = default;

    int64_t GetSize() override { return FSize; }
    // Appends zero-filled blocks until there are NewSize div BlockSize + 1;
    // blocks are never freed by shrinking. The position is left alone. A
    // negative size counts as 0.
    void SetSize(int64_t NewSize) override;
    // Raise "Negative Read Count!" for a negative count and "Invalid Read
    // Position" when the position lies beyond the size; a read at the end
    // answers fewer bytes.
    int32_t Read(void* Buffer, int32_t Count) override;
    // Raises "Negative Write Count!" for a negative count.
    int32_t Write(const void* Buffer, int32_t Count) override;
    // Full 64-bit positions, clamped to 0 .. size.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    // The piece of the current block from the position to the block's end
    // or the stream's end, and moves the position past it; false (Address
    // nullptr, Length 0) when the position is at or beyond the end.
    bool GetNextBlock(const void*& Address, int32_t& Length);

    int32_t BlockSize() const { return FBlockSize; }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }

private:
    struct TFreeBlock {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using TBlock = std::unique_ptr<uint8_t, TFreeBlock>;

    std::vector<TBlock> FBlocks;
    int32_t FBlockSize;
    int64_t FPosition = 0;
    int64_t FSize = 0;
};
