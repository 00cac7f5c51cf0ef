#pragma once
// The slicer's small stores: a block allocator of records that are only
// ever released all at once (the per-layer span lists), and a layer-keyed
// dump of slice records appended to a stream, each record linking back to
// the previous record of its layer, which can be read back one layer at a
// time or written out as a USF file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "foundation/containers/Unit_IntMapRBPointerTree.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "slice/model/Unit_QGS_Slice.h"

class TQGS_SliceExporter_USF;

// Fixed-size records from blocks of RecordsPerBlock; no record is freed on
// its own. Sits on the container pool, so there is one allocator of blocks
// in the program.
class TGenericRecordDump : public TObject {
public:
    TGenericRecordDump(int32_t ARecordSize, int32_t ARecordsPerBlock);
    ~TGenericRecordDump() override;
    TGenericRecordDump(const TGenericRecordDump&) = delete;
    TGenericRecordDump& operator=(const TGenericRecordDump&) = delete;

    // The next record slot; its address stays valid until Clear.
    void* Alloc() { return FBuffer.Add(); }
    // Releases every record at once.
    void Clear() { FBuffer.Clear(); }
    int32_t GetRecordSize() const { return FBuffer.RecordSize(); }
    int32_t GetRecordsPerBlock() const { return FBuffer.RecordsPerBlock(); }
    int32_t GetCount() const { return FBuffer.Count(); }

private:
    TGenericRecordBuffer FBuffer;
};

// Record kinds of the dump (bits 28-31 of a record's id).
inline constexpr int32_t QTC_KIND_SEGMENTS = 1;
inline constexpr int32_t QTC_KIND_POLYLINE = 2;
inline constexpr int32_t QTC_KIND_CONTOUR = 3;
inline constexpr int32_t QTC_DUMP_HEADER_SIZE = 140;
inline constexpr int32_t QTC_RECORD_HEAD_SIZE = 16;

// A stream that holds dump records behind 140 zero bytes, so that no record
// lies at position 0 and 0 can mean "no record".
class TQTC_DumpSection : public TObject {
public:
    TQTC_DumpSection(TStream* AStream, bool AOwnsStream);
    ~TQTC_DumpSection() override;
    TQTC_DumpSection(const TQTC_DumpSection&) = delete;
    TQTC_DumpSection& operator=(const TQTC_DumpSection&) = delete;
    // On a memory stream of 64 KiB blocks that the section owns.
    static std::unique_ptr<TQTC_DumpSection> CreateInMemory();

    void SeekToEnd();

    TStream* Stream;
    bool OwnsStream;
};

struct TQTC_ChunkHead {
    int32_t Id;
    int32_t PointCount;
};

// One layer read back from a dump, in buffers of fixed capacity.
class TQTC_Layer : public TObject {
public:
    TQTC_Layer(int32_t APointCapacity, int32_t AChunkCapacity);

    // Reads the chunk's points from AStream; nothing for an empty chunk.
    // "layer chunk buffer exceeds capacity!" / "layer point buffer exceeds
    // capacity!" when the buffers are full.
    void AddChunk(const TQTC_ChunkHead& AHeader, TStream& AStream);
    // Every closed contour as one USF polyline of layer ALayerIndex, at 1 um.
    void WriteToUSF(int32_t ALayerIndex, TQGS_SliceExporter_USF& AWriter) const;
    // Segments as hatch lines, open polylines as contours shifted by AOffset.
    void AddToSlice(TQGS_Slice& ASlice, const TQGS_SlicePoint& AOffset) const;
    // Closed contours, points reversed, shifted by AOffset.
    void AddClosedContoursToSlice(TQGS_Slice& ASlice, const TQGS_SlicePoint& AOffset) const;

    int32_t GetChunkCount() const { return ChunkCount; }
    const TQTC_ChunkHead& GetChunkHead(int32_t I) const { return ChunkHeads[static_cast<size_t>(I)]; }
    // The chunk's points, x then y.
    const TQGS_SlicePoint* GetChunkPoints(int32_t I) const { return Points.data() + ChunkData[static_cast<size_t>(I)]; }
    static int32_t KindOf(int32_t AId) { return static_cast<int32_t>(static_cast<uint32_t>(AId) >> 28); }

    int32_t PointCapacity;
    int32_t ChunkCapacity;
    std::vector<TQGS_SlicePoint> Points;
    std::vector<TQTC_ChunkHead> ChunkHeads;
    std::vector<int32_t> ChunkData; // first point of each chunk in Points
    int32_t PointsUsed = 0;
    int32_t ChunkCount = 0;
};

struct TQTC_DumpLayerEntry {
    int32_t Key;
    int32_t RecordCount;
    int64_t LastRecord;
    int32_t PointCount;
    TQTC_DumpSection* Section;
};

class TQTC_Dump : public TObject {
public:
    explicit TQTC_Dump(float AStep);
    ~TQTC_Dump() override;
    TQTC_Dump(const TQTC_Dump&) = delete;
    TQTC_Dump& operator=(const TQTC_Dump&) = delete;

    void SelectLayer(int32_t AKey);
    // Key round(AZ / Step), halves to even.
    void SelectLayerZ(float AZ);
    // A closed contour of AN points (x, y pairs) into the current layer.
    void AddContourRecord(int32_t AN, const float* APoints);
    // AN segments, 2 AN points.
    void AddSegmentRecord(int32_t AN, const float* APoints);
    // Contours of three or more points each become a closed-contour record,
    // all two-point contours one segment record; fewer points raise
    // "invalid point count!".
    void AddIntContours(const int32_t* ASizes, const int32_t* AIntPoints, float AScale, int32_t APointCount,
                        int32_t AContourCount);
    // Every polyline cut into its segments, all in one segment record.
    void AddIntPolylines(const int32_t* ASizes, const int32_t* AIntPoints, float AScale, int32_t APointCount,
                         int32_t AContourCount);
    // Contours of more than two points, as closed contours.
    void AddSlice(const TQGS_Slice& ASlice);
    // The current layer; the caller owns it.
    std::unique_ptr<TQTC_Layer> ReadLayer();
    // One USF layer per entry, in the order the layers were first selected.
    void SaveToUSFStream(TStream& AStream);
    void SaveToUSFFile(const std::string& AFileName);

    int32_t GetLayerCount() const { return FEntries.Count(); }
    const TQTC_DumpLayerEntry* GetEntry(int32_t I) const
    {
        return static_cast<const TQTC_DumpLayerEntry*>(FEntries.GetRecord(I));
    }
    const TQTC_DumpLayerEntry* GetCurrent() const { return FCurrent; }
    float GetStep() const { return FStep; }

private:
    void AppendRecord(int32_t AKind, uint32_t APointCount, const float* APoints);

    float FStep;
    TGenericRecordBuffer FEntries;
    TIntPtrMapRBTree FIndex;
    std::vector<std::unique_ptr<TQTC_DumpSection>> FSections;
    TQTC_DumpLayerEntry* FCurrent = nullptr;
    TQTC_DumpSection* FCurrentSection = nullptr;
};
