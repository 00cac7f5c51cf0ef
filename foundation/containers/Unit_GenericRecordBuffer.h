#pragma once
// An append-only buffer of fixed-size plain records kept in blocks that never
// move: the address of a record stays valid while the buffer grows, until
// Clear or destruction, so callers may keep it. New records are zero bytes.

#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

class TGenericRecordBuffer {
public:
    // Record sizes in use run from 4 to 48 bytes, blocks of 256 records are
    // usual. A value below 1 is taken as 1.
    TGenericRecordBuffer(int32_t ARecordSize, int32_t ARecordsPerBlock);
    ~TGenericRecordBuffer();
    TGenericRecordBuffer(const TGenericRecordBuffer&) = delete;
    TGenericRecordBuffer& operator=(const TGenericRecordBuffer&) = delete;

    // Hands out the next record, all zero bytes. Inline while the current
    // block has room: the exact-geometry meshes add millions of records.
    void* Add()
    {
        if (FFill >= FRecordsPerBlock)
            AddBlock();
        void* r = FNextRecord;
        FNextRecord += FRecordSize;
        ++FCount;
        ++FFill;
        return r;
    }
    // nil for an index outside 0 .. Count - 1. Inline: the exact-geometry
    // meshes address every record through it.
    void* GetRecord(int32_t Index) const
    {
        if (Index < 0 || Index >= FCount)
            return nullptr;
        return FBlocks[static_cast<size_t>(Index / FRecordsPerBlock)] +
               static_cast<size_t>(Index % FRecordsPerBlock) * static_cast<size_t>(FRecordSize);
    }
    void Clear();
    int64_t GetAllocatedSize() const;
    // Writes all records in index order as one run of Count * RecordSize
    // bytes; a short write raises the stream's write error.
    void SaveToStream(TStream& Stream) const;

    int32_t Count() const { return FCount; }
    int32_t RecordSize() const { return FRecordSize; }
    int32_t RecordsPerBlock() const { return FRecordsPerBlock; }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }

private:
    void AddBlock();

    int32_t FRecordSize;
    int32_t FRecordsPerBlock;
    std::vector<uint8_t*> FBlocks;
    uint8_t* FCurrentBlock = nullptr;
    uint8_t* FNextRecord = nullptr;
    int32_t FCount = 0;
    int32_t FFill;
};
