#include "foundation/containers/Unit_GenericRecordBuffer.h"

#include <cstdlib>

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

void* TGenericRecordBuffer::Add()
{
    if (FFill >= FRecordsPerBlock) {
        // Room for the block pointer before the block exists, so push_back
        // cannot fail after the allocation; growing by doubling keeps a buffer
        // of many blocks from copying its block list at every block.
        if (FBlocks.size() == FBlocks.capacity())
            FBlocks.reserve(FBlocks.capacity() * 2 + 16);
        auto* b = static_cast<uint8_t*>(
            std::calloc(static_cast<size_t>(FRecordsPerBlock), static_cast<size_t>(FRecordSize)));
        if (!b)
            throw EOutOfMemory("Out of memory");
        FBlocks.push_back(b);
        FCurrentBlock = b;
        FNextRecord = b;
        FFill = 0;
    }
    void* r = FNextRecord;
    FNextRecord += FRecordSize;
    ++FCount;
    ++FFill;
    return r;
}

void* TGenericRecordBuffer::GetRecord(int32_t Index) const
{
    if (Index < 0 || Index >= FCount)
        return nullptr;
    return FBlocks[static_cast<size_t>(Index / FRecordsPerBlock)] +
           static_cast<size_t>(Index % FRecordsPerBlock) * static_cast<size_t>(FRecordSize);
}

void TGenericRecordBuffer::Clear()
{
    for (uint8_t* b : FBlocks)
        std::free(b);
    FBlocks.clear();
    FCurrentBlock = nullptr;
    FNextRecord = nullptr;
    FCount = 0;
    FFill = FRecordsPerBlock;
}

int64_t TGenericRecordBuffer::GetAllocatedSize() const
{
    return static_cast<int64_t>(FRecordSize) * FRecordsPerBlock * static_cast<int64_t>(FBlocks.size());
}

void TGenericRecordBuffer::SaveToStream(TStream& Stream) const
{
    const int64_t blockBytes = static_cast<int64_t>(FRecordSize) * FRecordsPerBlock;
    int64_t remaining = static_cast<int64_t>(FRecordSize) * FCount;
    for (const uint8_t* b : FBlocks) {
        if (remaining <= 0)
            break;
        const int64_t n = remaining < blockBytes ? remaining : blockBytes;
        Stream.WriteBuffer(b, n);
        remaining -= n;
    }
}
