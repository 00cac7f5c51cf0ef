/*
 * Allocates, frees and writes out the blocks behind an append-only record buffer. The inline Add
 * calls AddBlock when FFill reaches the block size, so FFill, FNextRecord and FCurrentBlock must
 * change together.
 */
#include "foundation/containers/Unit_GenericRecordBuffer.h"

#include <cstdlib>

// FFill starts as full, so the first Add allocates; until then no memory is held.
TGenericRecordBuffer::TGenericRecordBuffer(int32_t ARecordSize, int32_t ARecordsPerBlock)
    : FRecordSize(ARecordSize < 1 ? 1 : ARecordSize),
      FRecordsPerBlock(ARecordsPerBlock < 1 ? 1 : ARecordsPerBlock),
      FFill(FRecordsPerBlock)
{
}

TGenericRecordBuffer::~TGenericRecordBuffer()
{
    Clear();
}

void TGenericRecordBuffer::AddBlock()
{
    // Room first, so that a failed push cannot lose the block; growth by
    // doubling keeps the block list from being copied at every block.
    if (FBlocks.size() == FBlocks.capacity())
        FBlocks.reserve(FBlocks.size() * 2 + 8);
    // calloc provides the zero bytes that Add promises.
    auto* b = static_cast<uint8_t*>(
        std::calloc(static_cast<size_t>(FRecordsPerBlock), static_cast<size_t>(FRecordSize)));
    if (!b)
        throw EOutOfMemory("Out of memory");
    FBlocks.push_back(b);
    FCurrentBlock = b;
    FNextRecord = b;
    FFill = 0;
}

void TGenericRecordBuffer::Clear()
{
    for (uint8_t* b : FBlocks)
        std::free(b);
    FBlocks.clear();
    FCurrentBlock = nullptr;
    FNextRecord = nullptr;
    FCount = 0;
    // Marks the buffer full again, so the next Add allocates instead of using the nil FNextRecord.
    FFill = FRecordsPerBlock;
}

int64_t TGenericRecordBuffer::GetAllocatedSize() const
{
    // Counts whole blocks, including unused room in the last one.
    return static_cast<int64_t>(FRecordSize) * FRecordsPerBlock * static_cast<int64_t>(FBlocks.size());
}

void TGenericRecordBuffer::SaveToStream(TStream& Stream) const
{
    const int64_t blockBytes = static_cast<int64_t>(FRecordSize) * FRecordsPerBlock;
    int64_t remaining = static_cast<int64_t>(FRecordSize) * FCount;
    for (const uint8_t* b : FBlocks) {
        if (remaining <= 0)
            break;
        // The last block may be part full: 300 records of 4 bytes in blocks of 256 go out as 1024
        // and then 176 bytes.
        const int64_t n = remaining < blockBytes ? remaining : blockBytes;
        Stream.WriteBuffer(b, n);
        remaining -= n;
    }
}
