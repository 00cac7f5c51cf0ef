/*
 * Stores slice geometry of many layers in a growing stream and rebuilds one layer at a time. A
 * layer has to be current before records go in; each append writes a 16-byte head and the points
 * at the end of the stream, and the layer's entry remembers where its newest record starts.
 * Reading follows the links from there backwards, so a layer's chunks come out newest first.
 * Writing and reading share one stream and its position, so appending seeks to the end and reading
 * seeks to each record.
 */
#include "slice/model/Unit_QTC_Dump.h"

#include <cmath>
#include <cstring>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FastMemoryStream.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "slice/model/Unit_QGS_USFFile.h"

TGenericRecordDump::TGenericRecordDump(int32_t ARecordSize, int32_t ARecordsPerBlock)
    : FBuffer(ARecordSize, ARecordsPerBlock)
{
}

TGenericRecordDump::~TGenericRecordDump() { Clear(); }

// ---- sections ----------------------------------------------------------------

TQTC_DumpSection::TQTC_DumpSection(TStream* AStream, bool AOwnsStream) : Stream(AStream), OwnsStream(AOwnsStream)
{
    // The first record of a fresh stream starts at byte 140. A contour of three points takes 16 +
    // 24 = 40 bytes, so the next record starts at 180.
    const uint8_t zero[QTC_DUMP_HEADER_SIZE] = {};
    Stream->SetPosition(0);
    Stream->WriteBuffer(zero, QTC_DUMP_HEADER_SIZE);
}

TQTC_DumpSection::~TQTC_DumpSection()
{
    if (OwnsStream) {
        delete Stream;
    }
}

std::unique_ptr<TQTC_DumpSection> TQTC_DumpSection::CreateInMemory()
{
    auto stream = std::make_unique<TFastMemoryStream>(65536);
    // The local pointer keeps ownership until the section is built, so an exception in its
    // constructor still frees the stream. Only then does release() leave the section as sole
    // owner.
    auto section = std::make_unique<TQTC_DumpSection>(stream.get(), true);
    stream.release();
    return section;
}

void TQTC_DumpSection::SeekToEnd() { Stream->SetPosition(Stream->GetSize()); }

// ---- one layer read back -------------------------------------------------------

TQTC_Layer::TQTC_Layer(int32_t APointCapacity, int32_t AChunkCapacity)
    : PointCapacity(APointCapacity), ChunkCapacity(AChunkCapacity),
      Points(static_cast<size_t>(std::max(0, APointCapacity))),
      ChunkHeads(static_cast<size_t>(std::max(0, AChunkCapacity))),
      ChunkData(static_cast<size_t>(std::max(0, AChunkCapacity)))
{
}

// Expects AStream to stand just behind the record's head. The points go behind those already
// stored, and ChunkData keeps an index rather than a pointer.
void TQTC_Layer::AddChunk(const TQTC_ChunkHead& AHeader, TStream& AStream)
{
    // An empty chunk uses no slot, so ChunkCount can end up below the layer's record count.
    if (AHeader.PointCount == 0) {
        return;
    }
    if (ChunkCount >= ChunkCapacity) {
        throw Exception("layer chunk buffer exceeds capacity!");
    }
    // The sum is formed in 64 bits so that a large count can't wrap past the check. A stored count
    // above 2147483647 arrives here as a negative number and is refused too.
    if (AHeader.PointCount < 0 || static_cast<int64_t>(PointsUsed) + AHeader.PointCount > PointCapacity) {
        throw Exception("layer point buffer exceeds capacity!");
    }
    ChunkHeads[static_cast<size_t>(ChunkCount)] = AHeader;
    AStream.ReadBuffer(Points.data() + PointsUsed, static_cast<int64_t>(AHeader.PointCount) * 8);
    ChunkData[static_cast<size_t>(ChunkCount)] = PointsUsed;
    PointsUsed += AHeader.PointCount;
    ++ChunkCount;
}

// Chunks of other kinds are skipped. Coordinates are scaled by 1000 and rounded to integers, so
// 2.5 becomes 2500, which matches the 0.001 unit SaveToUSFStream gives the writer.
void TQTC_Layer::WriteToUSF(int32_t ALayerIndex, TQGS_SliceExporter_USF& AWriter) const
{
    std::vector<int32_t> xy;
    for (int32_t c = 0; c < ChunkCount; ++c) {
        const TQTC_ChunkHead& h = ChunkHeads[static_cast<size_t>(c)];
        if (KindOf(h.Id) != QTC_KIND_CONTOUR) {
            continue;
        }
        const TQGS_SlicePoint* p = GetChunkPoints(c);
        xy.resize(static_cast<size_t>(h.PointCount) * 2);
        for (int32_t i = 0; i < h.PointCount; ++i) {
            xy[static_cast<size_t>(i) * 2] = static_cast<int32_t>(PascalRound(1000.0 * p[i].x));
            xy[static_cast<size_t>(i) * 2 + 1] = static_cast<int32_t>(PascalRound(1000.0 * p[i].y));
        }
        const int32_t n = h.PointCount;
        AWriter.WriteLayerData(ALayerIndex, xy.data(), &n, 1, false);
    }
}

void TQTC_Layer::AddToSlice(TQGS_Slice& ASlice, const TQGS_SlicePoint& AOffset) const
{
    for (int32_t c = 0; c < ChunkCount; ++c) {
        const TQTC_ChunkHead& h = ChunkHeads[static_cast<size_t>(c)];
        const TQGS_SlicePoint* p = GetChunkPoints(c);
        const int32_t kind = KindOf(h.Id);
        if (kind == QTC_KIND_SEGMENTS) {
            // Points are taken in pairs, 0-1, 2-3 and so on; the bound i + 1 drops an unpaired
            // last point instead of reading past the chunk.
            for (int32_t i = 0; i + 1 < h.PointCount; i += 2) {
                ASlice.AddHatch(nullptr, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
            }
        } else if (kind == QTC_KIND_POLYLINE) {
            PQGS_SliceContour contour = ASlice.AddContour();
            for (int32_t i = 0; i < h.PointCount; ++i) {
                ASlice.AddContourPoint(contour, nullptr, p[i].x + AOffset.x, p[i].y + AOffset.y);
            }
        }
    }
}

void TQTC_Layer::AddClosedContoursToSlice(TQGS_Slice& ASlice, const TQGS_SlicePoint& AOffset) const
{
    for (int32_t c = 0; c < ChunkCount; ++c) {
        const TQTC_ChunkHead& h = ChunkHeads[static_cast<size_t>(c)];
        if (KindOf(h.Id) != QTC_KIND_CONTOUR || h.PointCount <= 0) {
            continue;
        }
        const TQGS_SlicePoint* p = GetChunkPoints(c);
        PQGS_SliceContour contour = ASlice.AddContour();
        // Walking from the last point to the first flips the contour's direction: a
        // counter-clockwise one arrives clockwise.
        for (int32_t i = h.PointCount - 1; i >= 0; --i) {
            ASlice.AddContourPoint(contour, nullptr, p[i].x + AOffset.x, p[i].y + AOffset.y);
        }
    }
}

// ---- the dump --------------------------------------------------------------------

TQTC_Dump::TQTC_Dump(float AStep) : FStep(AStep), FEntries(static_cast<int32_t>(sizeof(TQTC_DumpLayerEntry)), 256)
{
    FSections.push_back(TQTC_DumpSection::CreateInMemory());
    // A plain pointer beside the owning one; it stays valid if FSections grows, because the
    // section itself lives on the heap.
    FCurrentSection = FSections.back().get();
}

TQTC_Dump::~TQTC_Dump() = default;

// Finds the layer's entry or creates it on first use. FIndex and FCurrent both point straight into
// FEntries, so its records must not move while the dump lives.
void TQTC_Dump::SelectLayer(int32_t AKey)
{
    void* found = nullptr;
    if (FIndex.TryGetValue(AKey, found)) {
        FCurrent = static_cast<TQTC_DumpLayerEntry*>(found);
        return;
    }
    auto* e = static_cast<TQTC_DumpLayerEntry*>(FEntries.Add());
    e->Key = AKey;
    e->RecordCount = 0;
    // 0 marks the end of the chain, since no record starts within the header.
    e->LastRecord = 0;
    e->PointCount = 0;
    // The entry stays with the section it was created in: its links are positions in that one
    // stream, so its records can't be spread over several.
    e->Section = FCurrentSection;
    FIndex.SetValue(AKey, e);
    FCurrent = e;
}

void TQTC_Dump::SelectLayerZ(float AZ)
{
    const double k = PascalRound(static_cast<double>(AZ) / static_cast<double>(FStep));
    // Written as a negated range test so that a NaN would be refused along with values outside
    // int32_t, before the cast below. With a step of 0.25, a height of 0.625 gives 2.5 and so key
    // 2.
    if (!(k >= -2147483648.0 && k <= 2147483647.0)) {
        throw Exception("invalid layer height!");
    }
    SelectLayer(static_cast<int32_t>(k));
}

void TQTC_Dump::AppendRecord(int32_t AKind, uint32_t APointCount, const float* APoints)
{
    // Records added before any layer was selected go to key 0.
    if (FCurrent == nullptr) {
        SelectLayer(0);
    }
    TQTC_DumpLayerEntry& e = *FCurrent;
    TStream& s = *e.Section->Stream;
    e.Section->SeekToEnd();
    ++e.RecordCount;
    uint8_t head[QTC_RECORD_HEAD_SIZE];
    // The count was raised first, so numbering starts at 1. The kind sits in the top four bits:
    // the first record of a layer, if a contour, gets 0x30000001.
    const uint32_t id = (static_cast<uint32_t>(e.RecordCount) & 0x0FFFFFFFu) | (static_cast<uint32_t>(AKind) << 28);
    std::memcpy(head, &id, 4);
    std::memcpy(head + 4, &APointCount, 4);
    std::memcpy(head + 8, &e.LastRecord, 8);
    // Must follow the copy into the head, which needs the previous record's position, and precede
    // the write, while the stream still stands at the new record's start.
    e.LastRecord = s.GetPosition();
    s.WriteBuffer(head, QTC_RECORD_HEAD_SIZE);
    s.WriteBuffer(APoints, static_cast<int64_t>(APointCount) * 8);
    // ReadLayer sizes its buffers from this total and RecordCount, so both must grow with each
    // record.
    e.PointCount += static_cast<int32_t>(APointCount);
}

void TQTC_Dump::AddContourRecord(int32_t AN, const float* APoints)
{
    AppendRecord(QTC_KIND_CONTOUR, static_cast<uint32_t>(std::max(0, AN)), APoints);
}

void TQTC_Dump::AddSegmentRecord(int32_t AN, const float* APoints)
{
    AppendRecord(QTC_KIND_SEGMENTS, static_cast<uint32_t>(std::max(0, AN)) * 2u, APoints);
}

void TQTC_Dump::AddIntContours(const int32_t* ASizes, const int32_t* AIntPoints, float AScale, int32_t APointCount,
                               int32_t AContourCount)
{
    std::vector<float> one;
    std::vector<float> pairs;
    one.reserve(static_cast<size_t>(std::max(APointCount, 16)) * 2);
    const int32_t* p = AIntPoints;
    for (int32_t c = 0; c < AContourCount; ++c) {
        const int32_t n = ASizes[c];
        if (n < 2) {
            throw Exception("invalid point count!");
        }
        // Two-point contours gather in pairs until the loop ends, while longer ones are written at
        // once. Sizes 4, 2, 2 give one contour record of four points, then one segment record of
        // two segments.
        std::vector<float>& target = n == 2 ? pairs : one;
        if (n != 2) {
            one.clear();
        }
        for (int32_t i = 0; i < n * 2; ++i) {
            target.push_back(static_cast<float>(p[i]) * AScale);
        }
        if (n != 2) {
            AddContourRecord(n, one.data());
        }
        p += static_cast<ptrdiff_t>(n) * 2;
    }
    if (!pairs.empty()) {
        AddSegmentRecord(static_cast<int32_t>(pairs.size() / 4), pairs.data());
    }
}

void TQTC_Dump::AddIntPolylines(const int32_t* ASizes, const int32_t* AIntPoints, float AScale, int32_t /*APointCount*/,
                                int32_t AContourCount)
{
    std::vector<float> segments;
    const int32_t* p = AIntPoints;
    for (int32_t c = 0; c < AContourCount; ++c) {
        const int32_t n = ASizes[c];
        if (n < 2) {
            throw Exception("invalid point count!");
        }
        for (int32_t i = 0; i + 1 < n; ++i) {
            // Four consecutive values are the x and y of point i and of point i + 1. A polyline of
            // three points gives two segments, the middle point stored twice; nothing joins the
            // last point to the first.
            for (int32_t j = 0; j < 4; ++j) {
                segments.push_back(static_cast<float>(p[i * 2 + j]) * AScale);
            }
        }
        p += static_cast<ptrdiff_t>(n) * 2;
    }
    if (!segments.empty()) {
        AddSegmentRecord(static_cast<int32_t>(segments.size() / 4), segments.data());
    }
}

void TQTC_Dump::AddSlice(const TQGS_Slice& ASlice)
{
    std::vector<float> xy;
    for (int32_t c = 0; c < ASlice.GetContourCount(); ++c) {
        const TQGS_SliceContour* contour = ASlice.GetContour(c);
        if (contour->PointCount <= 2) {
            continue;
        }
        xy.resize(static_cast<size_t>(contour->PointCount) * 2);
        for (int32_t i = 0; i < contour->PointCount; ++i) {
            const TQGS_SlicePoint& q = *ASlice.GetContourPoint(contour, i);
            xy[static_cast<size_t>(i) * 2] = q.x;
            xy[static_cast<size_t>(i) * 2 + 1] = q.y;
        }
        AddContourRecord(contour->PointCount, xy.data());
    }
}

std::unique_ptr<TQTC_Layer> TQTC_Dump::ReadLayer()
{
    if (FCurrent == nullptr) {
        return std::make_unique<TQTC_Layer>(0, 0);
    }
    const TQTC_DumpLayerEntry& e = *FCurrent;
    auto layer = std::make_unique<TQTC_Layer>(e.PointCount, e.RecordCount);
    TStream& s = *e.Section->Stream;
    // For a layer without records this is 0 and the loop doesn't run.
    int64_t position = e.LastRecord;
    // Each record lies before the one linking to it, so the walk ends.
    while (position > 0) {
        s.SetPosition(position);
        uint8_t head[QTC_RECORD_HEAD_SIZE];
        s.ReadBuffer(head, QTC_RECORD_HEAD_SIZE);
        TQTC_ChunkHead h;
        uint32_t count;
        int64_t previous;
        std::memcpy(&h.Id, head, 4);
        std::memcpy(&count, head + 4, 4);
        std::memcpy(&previous, head + 8, 8);
        h.PointCount = static_cast<int32_t>(count);
        layer->AddChunk(h, s);
        // A link that doesn't point backwards ends the walk, so a damaged stream can't make it
        // loop forever.
        if (previous >= position) {
            break;
        }
        position = previous;
    }
    e.Section->SeekToEnd();
    return layer;
}

// Makes each entry current in turn because ReadLayer works on FCurrent. Afterwards the last entry
// stays current, so select a layer again before adding more records.
void TQTC_Dump::SaveToUSFStream(TStream& AStream)
{
    TQGS_SliceExporter_USF writer(&AStream, false, GetLayerCount(), 0.001f);
    for (int32_t i = 0; i < GetLayerCount(); ++i) {
        FCurrent = static_cast<TQTC_DumpLayerEntry*>(FEntries.GetRecord(i));
        std::unique_ptr<TQTC_Layer> layer = ReadLayer();
        writer.BeginLayer(static_cast<float>(FCurrent->Key) * FStep);
        layer->WriteToUSF(i, writer);
        writer.NextLayer();
    }
    writer.FinishExport(nullptr);
}

void TQTC_Dump::SaveToUSFFile(const std::string& AFileName)
{
    TUniCodeFileStream stream(AFileName, fmCreate);
    SaveToUSFStream(stream);
}
