/*
 * Stores one fixed-size record per face as plain bytes and moves such records between containers,
 * backups and the output stream. The free functions find both ends of a copy first and then copy
 * RecordSize bytes, so the caller must pass the size its container was built with. Saving writes a
 * header and then the records, and GetStreamSize adds up the same two parts, so a change to one
 * must be made in the other.
 */
#include "mesh/model/Unit_QGM_MeshInformationContainer_CompleteFaces.h"

#include <cstring>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

namespace {

void PutInt32(uint8_t* P, int32_t V)
{
    // Shifting an unsigned value is well defined for negative input too. The lowest byte goes
    // first whatever the host's byte order: 0x7AB13DC3 becomes C3 3D B1 7A.
    const uint32_t u = static_cast<uint32_t>(V);
    for (int i = 0; i < 4; ++i)
        P[i] = static_cast<uint8_t>(u >> (8 * i));
}

} // namespace

TQGM_MeshInformationContainer_CompleteFaces::TQGM_MeshInformationContainer_CompleteFaces(int32_t Count,
                                                                                         int32_t RecordSize)
    : FRecords(RecordSize, RecordsPerBlock)
{
    for (int32_t i = 0; i < Count; ++i)
        FRecords.Add();
}

int64_t TQGM_MeshInformationContainer_CompleteFaces::GetStreamSize()
{
    // The record size is widened before the multiplication, so the product is formed in 64 bits.
    // 100 records of 12 bytes give 1200 + 52 = 1252.
    return static_cast<int64_t>(FRecords.RecordSize()) * FRecords.Count() + HeaderSize;
}

void TQGM_MeshInformationContainer_CompleteFaces::SaveToStream(TStream& Stream)
{
    const int32_t words[5] = {static_cast<int32_t>(BlockMagic), BlockVersion, FRecords.Count(),
                              FRecords.RecordSize(), HeaderSize};
    WriteChannelHeader(Stream, words, 5, HeaderSize);
    FRecords.SaveToStream(Stream);
}

void CopyFaceRecord(TQGM_MeshInformationContainer* Target, int32_t Index, TQGM_MeshInformationContainer* Source,
                    int32_t SourceIndex, int32_t RecordSize)
{
    if (Target == nullptr || Source == nullptr)
        return;
    void* to = Target->GetElement(Index);
    const void* from = Source->GetElement(SourceIndex);
    // memcpy must not get overlapping ranges, so a record is not copied onto itself.
    if (to != nullptr && from != nullptr && to != from)
        std::memcpy(to, from, static_cast<size_t>(RecordSize));
}

void SaveFaceRecord(TQGM_MeshInformationContainer* Container, int32_t Index,
                    TQGM_MeshInformationBackupObject& Backup, int32_t Kind, int32_t RecordSize)
{
    uint8_t* slot = TQGM_MeshInformationBackupObject::GetKindRecord(Backup, Kind);
    const void* record = Container != nullptr ? Container->GetElement(Index) : nullptr;
    if (slot != nullptr && record != nullptr)
        std::memcpy(slot, record, static_cast<size_t>(RecordSize));
}

void RestoreFaceRecord(TQGM_MeshInformationContainer* Container, int32_t Index,
                       TQGM_MeshInformationBackupObject& Backup, int32_t Kind, int32_t RecordSize)
{
    const uint8_t* slot = TQGM_MeshInformationBackupObject::GetKindRecord(Backup, Kind);
    void* record = Container != nullptr ? Container->GetElement(Index) : nullptr;
    if (slot != nullptr && record != nullptr)
        std::memcpy(record, slot, static_cast<size_t>(RecordSize));
}

void WriteChannelHeader(TStream& Stream, const int32_t* Words, int32_t WordCount, int32_t HeaderSize)
{
    std::vector<uint8_t> header(static_cast<size_t>(HeaderSize), 0);
    // A word is written only if its four bytes fit into the header; words beyond that are dropped.
    for (int32_t i = 0; i < WordCount && 4 * i + 4 <= HeaderSize; ++i)
        PutInt32(header.data() + 4 * i, Words[i]);
    Stream.WriteBuffer(header.data(), HeaderSize);
}
