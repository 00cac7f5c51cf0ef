#pragma once
// The record container of every information channel: one fixed-size record
// per face, addressed by the face's Index, kept in blocks of 32 records that
// never move. Its stream block is a 52-byte header (magic 0x7AB13DC3,
// version 1, record count, record size, header size 52, 32 zero bytes)
// followed by the records in face index order.
//
// Records are plain bytes; the channel that owns the container knows their
// layout. A record may sit at any byte address (a backup packs the records
// of several kinds back to back), so record types are byte-packed.

#include <cstdint>

#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"

class TQGM_MeshInformationContainer_CompleteFaces : public TQGM_MeshInformationContainer {
public:
    static constexpr uint32_t BlockMagic = 0x7AB13DC3u;
    static constexpr int32_t BlockVersion = 1;
    static constexpr int32_t HeaderSize = 52;
    static constexpr int32_t RecordsPerBlock = 32;

    // Count zeroed records of RecordSize bytes (a negative count makes none).
    TQGM_MeshInformationContainer_CompleteFaces(int32_t Count, int32_t RecordSize);

    int32_t GetCount() override { return FRecords.Count(); }
    // A zeroed record appended at the end.
    void* AddElement() override { return FRecords.Add(); }
    // nullptr when Index is negative or not below the count.
    void* GetElement(int32_t Index) override { return FRecords.GetRecord(Index); }
    // Record size x count + 52.
    int64_t GetStreamSize() override;
    void SaveToStream(TStream& Stream) override;

    int32_t RecordSize() const { return FRecords.RecordSize(); }

private:
    TGenericRecordBuffer FRecords;
};

// The record handling the four channels share. Each does nothing when a
// record is missing (index outside the container, no slot of Kind in the
// backup, no container).
void CopyFaceRecord(TQGM_MeshInformationContainer* Target, int32_t Index, TQGM_MeshInformationContainer* Source,
                    int32_t SourceIndex, int32_t RecordSize);
void SaveFaceRecord(TQGM_MeshInformationContainer* Container, int32_t Index,
                    TQGM_MeshInformationBackupObject& Backup, int32_t Kind, int32_t RecordSize);
void RestoreFaceRecord(TQGM_MeshInformationContainer* Container, int32_t Index,
                       TQGM_MeshInformationBackupObject& Backup, int32_t Kind, int32_t RecordSize);
// Writes the little-endian 32-bit words of a channel header, then zero bytes
// up to HeaderSize.
void WriteChannelHeader(TStream& Stream, const int32_t* Words, int32_t WordCount, int32_t HeaderSize);
