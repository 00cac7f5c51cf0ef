/*
 * Reads and writes layered slice data as a header, an index with one entry per layer, and records
 * of contour points or hatches that are chained backwards within a layer. The reader checks the
 * header, loads the whole index at once and follows a layer's chain from its last record in
 * LoadLayer. The writer reserves header and index first, appends records behind them and
 * overwrites both in FinishExport, when counts, offsets and box are known. A slice passes through
 * EncodeSlice, CheckEncoded and AppendEncoded; encoding leaves the exporter and its stream
 * untouched, and only appending needs the layers in order. BeginLayer must come before a layer's
 * records and NextLayer after them.
 */
#include "slice/model/Unit_QGS_USFFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_BufferedStreamWriter.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "slice/model/Unit_QGS_SliceExportCoding.h"
#include "slice/model/Unit_QGS_SliceStreamReader.h"

namespace {

// The largest quotient ToUnits takes (it refuses 2147483647.5 and above).
const double BelowInt32Limit = std::nextafter(2147483647.5, 0.0);

// Written without its terminator into the zeroed bytes 4 to 43 of the header; the reader does not
// compare it.
const char USFIdentification[] = "USF universal slice file";
// A chunk of 1024 points of 8 bytes and one of 512 hatches of 16 bytes both come to 8192 bytes.
constexpr int32_t PointsPerWrite = 1024;
constexpr int32_t HatchesPerWrite = 512;

// Copies the bytes instead of casting the pointer, because fields can lie unaligned: the 64-bit
// offset of an index entry starts at byte 4. The byte order is that of the machine.
template <typename T>
T Get(const uint8_t* P)
{
    T v;
    std::memcpy(&v, P, sizeof(T));
    return v;
}

template <typename T>
void Put(uint8_t* P, T V)
{
    std::memcpy(P, &V, sizeof(T));
}

} // namespace

// ---- reader ---------------------------------------------------------------------

TQGS_USFFile::TQGS_USFFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress)
{
    // The data may begin anywhere in the stream, so the offsets read from it are relative to this
    // position.
    FStartPosition = AStream->GetPosition();
    uint8_t h[USF_HEADER_SIZE];
    AStream->ReadBuffer(h, USF_HEADER_SIZE);
    if (Get<uint32_t>(h) != USF_SIGN) {
        throw Exception("invalid USF file sign");
    }
    if (Get<int32_t>(h + 44) != USF_VERSION) {
        throw Exception("invalid USF file version");
    }
    const float units = Get<float>(h + 48);
    // The header stores minimum and maximum in turn for each axis, so the three minima lie 8 bytes
    // apart.
    FBox.Min = {Get<float>(h + 52), Get<float>(h + 60), Get<float>(h + 68), 0.0f};
    FBox.Max = {Get<float>(h + 56), Get<float>(h + 64), Get<float>(h + 72), 0.0f};
    FLayerCount = Get<int32_t>(h + 76);
    FIndexOffset = Get<int64_t>(h + 80);
    // The index must lie within the data, so that a damaged count can
    // neither allocate nor read beyond what the stream holds.
    const int64_t available = AStream->GetSize() - FStartPosition;
    // Widened before the multiplication, so a huge count cannot overflow 32 bits and slip past the
    // next test.
    const int64_t indexBytes = static_cast<int64_t>(FLayerCount) * USF_INDEX_ENTRY_SIZE;
    // The last comparison subtracts instead of adding, so a huge offset cannot overflow; the test
    // before it keeps the difference from being negative.
    if (FLayerCount < 1 || FIndexOffset < 0 || FIndexOffset > available || indexBytes > available - FIndexOffset) {
        throw Exception("invalid USF file layer count!");
    }
    // Written as a negation so that NaN is refused too.
    if (!(units > 0.0f)) {
        throw Exception("invalid USF file units!");
    }
    UnitFactor = units;
    AStream->SetPosition(FStartPosition + FIndexOffset);
    std::vector<uint8_t> raw(static_cast<size_t>(indexBytes));
    AStream->ReadBuffer(raw.data(), indexBytes);
    FIndex.resize(static_cast<size_t>(FLayerCount));
    // Entries are decoded field by field, since TIndexEntry in memory may have padding that the
    // file does not.
    for (int32_t i = 0; i < FLayerCount; ++i) {
        const uint8_t* e = raw.data() + static_cast<size_t>(i) * USF_INDEX_ENTRY_SIZE;
        FIndex[static_cast<size_t>(i)] = {Get<int32_t>(e), Get<int64_t>(e + 4), Get<float>(e + 12)};
    }
    FReader = std::make_unique<TQGS_SliceStreamReader>(*AStream);
}

// Defaulted here, where the reader type held by FReader is complete.
TQGS_USFFile::~TQGS_USFFile() = default;

std::unique_ptr<TQGS_USFFile> TQGS_USFFile::CreateFromFile(const std::string& AFileName)
{
    // The index is read once and kept, so others may read the file while it is open but not write
    // to it.
    auto s = std::make_unique<TUniCodeFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQGS_USFFile>(s.release(), true, nullptr);
}

float TQGS_USFFile::GetLayerZ(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= FLayerCount) {
        throw Exception("invalid usf file layer: " + IntToStr(AIndex));
    }
    return FIndex[static_cast<size_t>(AIndex)].Z;
}

// Adds the layer's contours and hatches to ASlice without clearing it. The chain starts at the
// record written last, so contours arrive in the reverse of their written order. An index out of
// range adds nothing and does not throw, unlike in GetLayerZ.
void TQGS_USFFile::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool /*ACollectInfo*/,
                             const TQGS_Position* APosition, TQGS_CalculationState* /*AState*/)
{
    if (AIndex < 0 || AIndex >= FLayerCount) {
        return;
    }
    const TIndexEntry& entry = FIndex[static_cast<size_t>(AIndex)];
    // Records lie behind the index, so an offset before this point is refused.
    const int64_t dataEnd = FIndexOffset + static_cast<int64_t>(FLayerCount) * USF_INDEX_ENTRY_SIZE;
    TQGS_SliceStreamReader& in = *FReader;
    in.Sync();
    // Each record must end before the record that links to it (the first
    // before the end of the data): the chain can only run backwards, so it
    // ends and reads every byte at most once.
    int64_t limit = in.Size() - FStartPosition;
    int64_t offset = entry.HeadOffset;
    const float u = UnitFactor;
    for (int32_t r = 0; r < entry.RecordCount; ++r) {
        // A link of 0 marks the first record of a layer; reaching it while RecordCount still
        // expects another record is an error.
        if (offset <= 0 || offset < dataEnd || offset > limit - USF_RECORD_HEAD_SIZE) {
            throw Exception("invalid USF file index");
        }
        uint8_t head[USF_RECORD_HEAD_SIZE];
        in.Seek(FStartPosition + offset);
        if (!in.Read(head, USF_RECORD_HEAD_SIZE)) {
            throw Exception("invalid USF file index");
        }
        const int32_t m = Get<int32_t>(head);
        const int32_t flags = Get<int32_t>(head + 4);
        const int64_t link = Get<int64_t>(head + 16);
        // The count is checked against the space left before limit and widened first, so a damaged
        // value cannot lead to a huge allocation.
        if (m < 1 || static_cast<int64_t>(m) * 8 > limit - offset - USF_RECORD_HEAD_SIZE) {
            throw Exception("invalid USF point count");
        }
        // FPoints is kept from record to record to save allocations, so one object must not load
        // two layers at the same time.
        FPoints.resize(static_cast<size_t>(m) * 2);
        if (!in.Read(FPoints.data(), static_cast<int64_t>(m) * 8)) {
            throw Exception("invalid USF point count");
        }
        const int32_t* p = FPoints.data();
        // In a hatch record m counts points, two to a hatch, so m = 6 gives 3 hatches; an odd last
        // point is ignored.
        if ((flags & USF_RECORD_HATCHES) != 0) {
            for (int32_t j = 0; j < m / 2; ++j, p += 4) {
                ASlice.AddHatch(APosition, static_cast<float>(p[0]) * u, static_cast<float>(p[1]) * u,
                                static_cast<float>(p[2]) * u, static_cast<float>(p[3]) * u);
            }
        } else {
            ASlice.AddContourPoints(ASlice.AddContour(), APosition, p, m, u);
        }
        // After a record at offset 300 the limit is 300, so with heads of 24 bytes a link above
        // 276 is refused, including one back to 300 itself.
        limit = offset;
        offset = link;
    }
}

// ---- writer ---------------------------------------------------------------------

TQGS_SliceExporter_USF::TQGS_SliceExporter_USF(TStream* AStream, bool AOwnsStream, int32_t ALayerCount,
                                               float AUnits)
    : FStream(AStream), FOwnsStream(AOwnsStream), FLayerCount(std::max(ALayerCount, 0)), FUnits(AUnits)
{
    // Header and index are written now to reserve their space. WriteIndex leaves the stream right
    // behind the index, where the first record then goes. A negative layer count has become 0, and
    // then every layer is refused.
    FIndex.resize(static_cast<size_t>(FLayerCount));
    WriteHeader(FLayerCount);
    WriteIndex(FLayerCount);
}

// The buffered writer refers to FStream, so it goes first. Nothing is finished here: without
// FinishExport the file keeps the placeholder header and index.
TQGS_SliceExporter_USF::~TQGS_SliceExporter_USF()
{
    FLayerOut.reset();
    if (FOwnsStream) {
        delete FStream;
    }
}

// The header goes to position 0 and record links are absolute stream positions, so the file has to
// begin at the start of the stream. The stream is left behind the header.
void TQGS_SliceExporter_USF::WriteHeader(int32_t ALayerCount)
{
    uint8_t h[USF_HEADER_SIZE] = {};
    Put<uint32_t>(h, USF_SIGN);
    std::memcpy(h + 4, USFIdentification, sizeof(USFIdentification) - 1);
    Put<int32_t>(h + 44, USF_VERSION);
    Put<float>(h + 48, FUnits);
    // Stays all zero while no point has been added.
    TOutbox b{};
    if (!FBox.Empty) {
        FBox.GetOutbox(b);
    }
    Put<float>(h + 52, b.Min.x);
    Put<float>(h + 56, b.Max.x);
    Put<float>(h + 60, b.Min.y);
    Put<float>(h + 64, b.Max.y);
    Put<float>(h + 68, b.Min.z);
    Put<float>(h + 72, b.Max.z);
    Put<int32_t>(h + 76, ALayerCount);
    Put<int64_t>(h + 80, FIndexOffset);
    FStream->SetPosition(0);
    FStream->WriteBuffer(h, USF_HEADER_SIZE);
}

// ACount may be smaller than the reserved count. The rest of the reserved space then remains as a
// gap before the records, whose offsets do not change.
void TQGS_SliceExporter_USF::WriteIndex(int32_t ACount)
{
    std::vector<uint8_t> raw(static_cast<size_t>(ACount) * USF_INDEX_ENTRY_SIZE, 0);
    for (int32_t i = 0; i < ACount; ++i) {
        uint8_t* e = raw.data() + static_cast<size_t>(i) * USF_INDEX_ENTRY_SIZE;
        const TIndexEntry& x = FIndex[static_cast<size_t>(i)];
        Put<int32_t>(e, x.RecordCount);
        Put<int64_t>(e + 4, x.HeadOffset);
        Put<float>(e + 12, x.Z);
    }
    FStream->SetPosition(FIndexOffset);
    FStream->WriteBuffer(raw.data(), static_cast<int64_t>(raw.size()));
}

// The buffer is made for the first layer that needs it and reused by later ones.
TQGS_SliceExporter_USF::TLayerOutput::TLayerOutput(TQGS_SliceExporter_USF& AOwner)
    : Out(AOwner.FLayerOut ? *AOwner.FLayerOut
                           : *(AOwner.FLayerOut = std::make_unique<TBufferedStreamWriter>(*AOwner.FStream, 65536)))
{
}

// Also runs when WriteLayerData throws midway, so that buffered bytes do not wait and land among
// those of a later layer.
TQGS_SliceExporter_USF::TLayerOutput::~TLayerOutput()
{
    try {
        Out.Flush();
    } catch (...) {
        // As a writer's own destructor: the layer's Flush is how callers see
        // a failed write.
    }
}

// Halves round to the even neighbour: with units of 0.5, 1.25 is 2.5 units and becomes 2, while
// 1.75 is 3.5 and becomes 4. The negated test also refuses NaN, and with it the infinite or
// undefined quotients that units of 0 would give.
int32_t TQGS_SliceExporter_USF::ToUnits(float AValue) const
{
    const double v = static_cast<double>(AValue) / static_cast<double>(FUnits);
    // Beyond 32 bits the integer form would wrap into another place.
    if (!(v > -2147483648.5 && v < 2147483647.5)) {
        ThrowPartTooBig();
    }
    return static_cast<int32_t>(RoundHalfEvenInRange(v));
}

void TQGS_SliceExporter_USF::BeginLayer(float AZ)
{
    if (FCurrentLayer >= FLayerCount) {
        throw Exception("Invalid LayerCount");
    }
    FIndex[static_cast<size_t>(FCurrentLayer)].Z = AZ;
    FCurrentZ = AZ;
    // The first layer sets both heights, so no earlier value enters the range. The minimum and
    // maximum after it allow layers in any order of height.
    if (FCurrentLayer == 0) {
        FLowestZ = FHighestZ = AZ;
    } else {
        FLowestZ = std::min(FLowestZ, AZ);
        FHighestZ = std::max(FHighestZ, AZ);
    }
    FLayersBegun = std::max(FLayersBegun, FCurrentLayer + 1);
}

// The box rule of TMOutbox::AddPoint on one layer's points, so that the
// layer's lowest and highest corner added to the file's box later give the
// same box as its points one by one.
void TQGS_SliceExporter_USF::TLayerTrailer::Grow(float X, float Y)
{
    if (HasBox == 0) {
        LoX = HiX = X;
        LoY = HiY = Y;
        HasBox = 1;
        return;
    }
    // The two sides differ on purpose: a NaN fails X >= LoX and replaces the low value, but never
    // the high one. Equal values keep the first, so -0.0 does not replace 0.0.
    if (!(X >= LoX)) LoX = X;
    if (X > HiX) HiX = X;
    if (!(Y >= LoY)) LoY = Y;
    if (Y > HiY) HiY = Y;
}

// Fills ABuffer with one record per contour that has points, at most one hatch record and a
// trailer with the record count and box, and returns the bytes used, trailer included. It is const
// and touches no stream, so threads can encode different layers into their own buffers.
size_t TQGS_SliceExporter_USF::EncodeSlice(const TQGS_Slice& ASlice, float /*AZ*/, std::vector<char>& ABuffer) const
{
    // Scratch of each encoding thread, kept from layer to layer.
    thread_local std::vector<int32_t> block;
    TEncodedLayerBytes out(ABuffer);
    TLayerTrailer trailer;
    // The link to the record before is the file offset of that record,
    // which only the append step knows: left 0 here.
    auto writeHead = [&](int32_t M, int32_t Flags) {
        uint8_t head[USF_RECORD_HEAD_SIZE] = {};
        Put<int32_t>(head, M);
        Put<int32_t>(head + 4, Flags);
        out.WriteBuffer(head, USF_RECORD_HEAD_SIZE);
        ++trailer.Records;
    };
    for (int32_t c = 0; c < ASlice.GetContourCount(); ++c) {
        const TQGS_SliceContour* contour = ASlice.GetContour(c);
        const int32_t n = contour->PointCount;
        // An empty contour gets no record, because the reader refuses a point count below 1.
        if (n < 1) {
            continue;
        }
        writeHead(n, 0);
        // A contour of 2500 points is rounded in chunks of 1024, 1024 and 452 but remains a single
        // record.
        for (int32_t first = 0; first < n; first += PointsPerWrite) {
            const int32_t k = std::min(PointsPerWrite, n - first);
            // Rounded straight into the layer's bytes: heads of 24 bytes and
            // points of 8 keep every value at a multiple of 4 from the
            // buffer's start.
            auto* const chunk = reinterpret_cast<int32_t*>(out.Extend(static_cast<int64_t>(k) * 8));
            int32_t* q = chunk;
            bool ok = true;
            const auto units = static_cast<double>(FUnits);
            const TQGS_SlicePoint start = *ASlice.GetContourPoint(contour, first);
            float loX = start.x, hiX = start.x, loY = start.y, hiY = start.y;
            // A contour's points may cross from one storage block to the next, and a point pointer
            // is good only to the end of its block. If blocks held 1000 points, a chunk of 1024
            // starting at index 900 would be visited as runs of 100 and 924.
            auto eachRun = [&](auto&& AVisit) {
                for (int32_t j = 0; j < k;) {
                    const TQGS_SlicePoint* p = ASlice.GetContourPoint(contour, first + j);
                    const int32_t at = (contour->FirstIndex + first + j) % TQGS_Slice::PointsPerBlock;
                    const int32_t run = std::min(k - j, TQGS_Slice::PointsPerBlock - at);
                    AVisit(p, run);
                    j += run;
                }
            };
            // Within 2^30 units the two coordinates of a point round
            // together in 32-bit lanes; beyond (or with an infinite box)
            // one by one. The chunk is rounded in lanes while its box is
            // measured, in one pass over the points, and rounded again one
            // by one in the rare case that its box says so. A NaN is
            // refused on either path.
            TPointRounder rounder(units, -2147483648.5, BelowInt32Limit);
            eachRun([&](const TQGS_SlicePoint* P, int32_t Count) {
                for (int32_t r = 0; r < Count; ++r, q += 2) {
                    loX = P[r].x < loX ? P[r].x : loX;
                    hiX = P[r].x > hiX ? P[r].x : hiX;
                    loY = P[r].y < loY ? P[r].y : loY;
                    hiY = P[r].y > hiY ? P[r].y : hiY;
                    rounder.Round(P[r], q);
                }
            });
            ok = rounder.Ok();
            const double small = 1073741824.0;
            // With units of 0.001 the bound of 2^30 units lies at a coordinate of about 1073742. A
            // NaN in the first point fails these comparisons and so leads to the slower path.
            const bool paired = std::fabs(static_cast<double>(loX) / units) <= small &&
                                std::fabs(static_cast<double>(hiX) / units) <= small &&
                                std::fabs(static_cast<double>(loY) / units) <= small &&
                                std::fabs(static_cast<double>(hiY) / units) <= small;
            if (!paired) {
                // The second pass overwrites the same bytes, so both the write pointer and the
                // result of the first pass are set back.
                q = chunk;
                ok = true;
                eachRun([&](const TQGS_SlicePoint* P, int32_t Count) {
                    for (int32_t r = 0; r < Count; ++r) {
                        *q++ = static_cast<int32_t>(
                            RoundChecked(static_cast<double>(P[r].x) / units, -2147483648.5, BelowInt32Limit, ok));
                        *q++ = static_cast<int32_t>(
                            RoundChecked(static_cast<double>(P[r].y) / units, -2147483648.5, BelowInt32Limit, ok));
                    }
                });
            }
            if (!ok) {
                ThrowPartTooBig();
            }
            // Every value is finite here, and the box keeps the first of
            // equal values either way: the same box as point by point.
            trailer.Grow(loX, loY);
            trailer.Grow(hiX, hiY);
        }
    }
    const int32_t hatches = ASlice.GetHatchCount();
    if (hatches > 0) {
        // The head counts points, so 3 hatches are written as 6, followed by 48 bytes.
        writeHead(hatches * 2, USF_RECORD_HATCHES);
        for (int32_t first = 0; first < hatches; first += HatchesPerWrite) {
            const int32_t k = std::min(HatchesPerWrite, hatches - first);
            // The scratch only grows, so later layers on the same thread seldom allocate.
            if (block.size() < static_cast<size_t>(k) * 4) {
                block.resize(static_cast<size_t>(k) * 4);
            }
            for (int32_t j = 0; j < k; ++j) {
                const TQGS_SliceHatch& h = *ASlice.GetHatch(first + j);
                int32_t* q = block.data() + static_cast<size_t>(j) * 4;
                q[0] = ToUnits(h.X1);
                q[1] = ToUnits(h.Y1);
                q[2] = ToUnits(h.X2);
                q[3] = ToUnits(h.Y2);
                trailer.Grow(h.X1, h.Y1);
                trailer.Grow(h.X2, h.Y2);
            }
            out.WriteBuffer(block.data(), static_cast<int64_t>(k) * 16);
        }
    }
    out.AppendTrailer(trailer);
    return out.Used();
}

// Splits off the trailer, walks the records from head to head and returns the length without the
// trailer. A contour of 3 points, for example, takes 24 + 24 = 48 bytes. AppendEncoded repeats
// this walk without tests and so depends on it.
size_t TQGS_SliceExporter_USF::CheckEncoded(const char* ABytes, size_t ALength, TLayerTrailer& ATrailer)
{
    const size_t length = TakeEncodedTrailer(ABytes, ALength, ATrailer);
    // The records are this writer's own; still, a link is only written into
    // a head that lies wholly within the bytes.
    int32_t records = 0;
    for (size_t at = 0; at < length;) {
        if (length - at < static_cast<size_t>(USF_RECORD_HEAD_SIZE)) {
            throw Exception("invalid encoded layer");
        }
        const int32_t m = Get<int32_t>(reinterpret_cast<const uint8_t*>(ABytes + at));
        // The sign is tested first because a negative count would turn into a huge unsigned one.
        // The head test above keeps the subtraction from wrapping.
        if (m < 0 || static_cast<uint64_t>(m) * 8 > length - at - USF_RECORD_HEAD_SIZE) {
            throw Exception("invalid encoded layer");
        }
        at += USF_RECORD_HEAD_SIZE + static_cast<size_t>(m) * 8;
        ++records;
    }
    if (records != ATrailer.Records) {
        throw Exception("invalid encoded layer");
    }
    return length;
}

// Takes only bytes that CheckEncoded has passed, without their trailer. If a layer starts at 1000
// with contours of 3 and 4 points, the first record gets link 0 and lies at 1000. The second lies
// at 1048 with link 1000, the index entry ends with offset 1048 and 2 records, and the next free
// position is 1104.
void TQGS_SliceExporter_USF::AppendEncoded(char* ABytes, size_t ALength, const TLayerTrailer& ATrailer)
{
    TIndexEntry& entry = FIndex[static_cast<size_t>(FCurrentLayer)];
    int64_t position = FStream->GetPosition();
    // Each record links to the one before it in the layer (the first to
    // what the layer held before), the index to the last. The links go
    // into the encoded heads themselves, and the layer to the stream in
    // one write instead of record by record through a buffer.
    for (size_t at = 0; at < ALength;) {
        auto* head = reinterpret_cast<uint8_t*>(ABytes + at);
        const auto pointBytes = static_cast<size_t>(Get<int32_t>(head)) * 8;
        Put<int64_t>(head + 16, entry.HeadOffset);
        entry.HeadOffset = position;
        ++entry.RecordCount;
        position += USF_RECORD_HEAD_SIZE + static_cast<int64_t>(pointBytes);
        at += USF_RECORD_HEAD_SIZE + pointBytes;
    }
    // The two corners stand for all points of the layer; the height comes from BeginLayer, since
    // encoded bytes do not carry it.
    if (ATrailer.HasBox != 0) {
        FBox.AddPoint(nullptr, ATrailer.LoX, ATrailer.LoY, FCurrentZ);
        FBox.AddPoint(nullptr, ATrailer.HiX, ATrailer.HiY, FCurrentZ);
    }
    FStream->WriteBuffer(ABytes, static_cast<int64_t>(ALength));
}

// Adds to the layer BeginLayer has opened, so several calls before NextLayer put their records
// into one chain.
void TQGS_SliceExporter_USF::WriteSlice(const TQGS_Slice& ASlice)
{
    if (FCurrentLayer >= FLayerCount) {
        throw Exception("Invalid LayerCount");
    }
    const size_t n = EncodeSlice(ASlice, FCurrentZ, FEncoded);
    TLayerTrailer trailer;
    const size_t length = CheckEncoded(FEncoded.data(), n, trailer);
    AppendEncoded(FEncoded.data(), length, trailer);
}

// Writes points already in file units to a layer chosen by index. Height, box and the number of
// layers begun are not touched, so BeginLayer must also have run for the layer to enter the final
// index.
void TQGS_SliceExporter_USF::WriteLayerData(int32_t ALayer, const int32_t* APoints, const int32_t* APointCounts,
                                            int32_t APolylineCount, bool APairsAsHatches)
{
    if (ALayer < 0 || ALayer >= FLayerCount) {
        throw Exception("Invalid LayerCount");
    }
    TIndexEntry& entry = FIndex[static_cast<size_t>(ALayer)];
    // Counted along by hand, because the stream's own position lags behind while the writer
    // buffers.
    int64_t position = FStream->GetPosition();
    TLayerOutput layer(*this);
    TBufferedStreamWriter& out = layer.Out;
    auto writeHead = [&](int32_t M, int32_t Flags) {
        uint8_t head[USF_RECORD_HEAD_SIZE] = {};
        Put<int32_t>(head, M);
        Put<int32_t>(head + 4, Flags);
        // Unlike in EncodeSlice the position is known here, so the link is written at once and the
        // entry then moves on to this record.
        Put<int64_t>(head + 16, entry.HeadOffset);
        out.WriteBuffer(head, USF_RECORD_HEAD_SIZE);
        entry.HeadOffset = position;
        ++entry.RecordCount;
        position += USF_RECORD_HEAD_SIZE + static_cast<int64_t>(M) * 8;
    };
    std::vector<int32_t> pairs;
    const int32_t* p = APoints;
    for (int32_t i = 0; i < APolylineCount; ++i) {
        const int32_t n = APointCounts[i];
        if (n <= 1) {
            throw Exception("invalid point count!");
        }
        // Two-point lines are gathered and written last as one hatch record. Counts of 4, 2 and 2
        // give a contour record of 4 points and then a hatch record of 4 points.
        if (APairsAsHatches && n == 2) {
            pairs.insert(pairs.end(), p, p + 4);
        } else {
            writeHead(n, 0);
            out.WriteBuffer(p, static_cast<int64_t>(n) * 8);
        }
        p += static_cast<ptrdiff_t>(n) * 2;
    }
    if (!pairs.empty()) {
        // The list holds two numbers per point, so 8 numbers make 4 points.
        const auto m = static_cast<int32_t>(pairs.size() / 2);
        writeHead(m, USF_RECORD_HATCHES);
        out.WriteBuffer(pairs.data(), static_cast<int64_t>(pairs.size()) * 4);
    }
    out.Flush();
}

void TQGS_SliceExporter_USF::NextLayer()
{
    // Stops at the last index, so FCurrentLayer remains valid for FIndex after the final layer.
    if (FCurrentLayer < FLayerCount - 1) {
        ++FCurrentLayer;
    }
}

// The layer is loaded without a position, so its coordinates are taken as stored, while the height
// is the caller's AZ and not that of the source file.
void TQGS_SliceExporter_USF::ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ)
{
    TQGS_Slice slice;
    ASliceFile.LoadLayer(ALayerIndex, slice, true, nullptr, nullptr);
    ExportSlice(slice, AZ);
}

void TQGS_SliceExporter_USF::ExportSlice(const TQGS_Slice& ASlice, float AZ)
{
    BeginLayer(AZ);
    WriteSlice(ASlice);
    NextLayer();
}

void TQGS_SliceExporter_USF::ExportEncoded(const char* ABytes, size_t ALength, float AZ)
{
    // Checked before the layer is begun, so refused bytes leave no trace.
    TLayerTrailer trailer;
    const size_t length = CheckEncoded(ABytes, ALength, trailer);
    // The links are written into a copy; ExportEncodedBlock spares it.
    FEncoded.assign(ABytes, ABytes + length);
    BeginLayer(AZ);
    AppendEncoded(FEncoded.data(), length, trailer);
    NextLayer();
}

// Writes the links into the caller's own bytes, which are therefore changed afterwards. A length
// beyond the vector's size is cut to it before the check.
void TQGS_SliceExporter_USF::ExportEncodedBlock(std::vector<char>& ABytes, size_t ALength, float AZ)
{
    TLayerTrailer trailer;
    const size_t length = CheckEncoded(ABytes.data(), std::min(ALength, ABytes.size()), trailer);
    BeginLayer(AZ);
    AppendEncoded(ABytes.data(), length, trailer);
    NextLayer();
}

void TQGS_SliceExporter_USF::FinishExport(TProgressHandler* /*AProgress*/)
{
    // Layers without points add nothing to the box, so it is stretched to the lowest and highest
    // layer here. With layers at 0.1, 0.2 and an empty one at 0.3, the top moves from 0.2 to 0.3.
    // Without any points the box becomes a line at x = y = 0.
    if (!FBox.Empty) {
        TOutbox b;
        FBox.GetOutbox(b);
        FBox.AddPoint(nullptr, b.Min.x, b.Min.y, FLowestZ);
        FBox.AddPoint(nullptr, b.Min.x, b.Min.y, FHighestZ);
    } else if (FLayersBegun > 0) {
        FBox.AddPoint(nullptr, 0.0f, 0.0f, FLowestZ);
        FBox.AddPoint(nullptr, 0.0f, 0.0f, FHighestZ);
    }
    // Both are overwritten in place with the number of layers begun, such as 80 of 100 declared.
    // This must come last, as it leaves the stream behind the index, where a further record would
    // overwrite earlier ones.
    WriteHeader(FLayersBegun);
    WriteIndex(FLayersBegun);
}
