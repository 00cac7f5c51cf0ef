/*
 * Reads layer files built from nested, length-bounded entries, each with a numeric id. Opening
 * walks the top-level entries up to the checksum, then follows the header's position to the seek
 * table and passes once over the described layers to collect the bounding box and the empty flags.
 * The header has to be read before the seek table, because its models fix how many layer
 * descriptions are kept. Loading a layer later goes through the same routine as the scan, this
 * time with a slice to fill. Both share one reader position and one coordinate buffer, so two
 * layer reads must not overlap.
 */
#include "slice/formats/Unit_QGS_SLMFile.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <future>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"

namespace {

constexpr const char* MsgHeader = "SLM Read error: Invalid file header";
constexpr const char* MsgIdentifier = "SLM Read error: Invalid file identifier";
constexpr const char* MsgVersion = "SLM Read error: unknown file version";
constexpr const char* MsgVersionEntry = "SLM Read error: invalid file version entry";
constexpr const char* MsgZUnitEntry = "SLM Read error: invalid z unit entry";
constexpr const char* MsgZUnit = "SLM Read error: invalid z unit";
constexpr const char* MsgSeekTablePos = "SLM Read error: invalid seektable position";
constexpr const char* MsgModelId = "SLM Read error: invalid model id entry";
constexpr const char* MsgTopSlice = "SLM Read error: invalid model top slice entry";
constexpr const char* MsgStyleId = "SLM Read error: invalid build style id entry";
constexpr const char* MsgFocus = "SLM Read error: invalid laser focus entry";
constexpr const char* MsgPower = "SLM Read error: invalid laser power entry";
constexpr const char* MsgSpeed = "SLM Read error: invalid laser speed entry";
constexpr const char* MsgPointDistance = "SLM Read error: invalid point distance entry";
constexpr const char* MsgExposure = "SLM Read error: invalid point exposure time entry";
constexpr const char* MsgLayerZ = "SLM Read error: invalid layer z level";
constexpr const char* MsgLayerSeek = "SLM Read error: invalid layer seek position";
constexpr const char* MsgPolygon = "SLM Read error: invalid polygon coordinate count";
constexpr const char* MsgHatch = "SLM Read error: invalid hatch coordinate count";
constexpr const char* MsgPointSeq = "SLM Read error: invalid point sequence coordinate count";
constexpr const char* MsgCrcSection = "SLM Read error: invalid crc section";
constexpr const char* MsgChecksum = "SLM Read error: Checksum check failed";
constexpr const char* MsgSeekTable = "invalid SLM seek table";
// An entry of a layer that reaches beyond the layer; the format's table
// has no text for it.
constexpr const char* MsgLayerEntry = "SLM Read error: invalid layer entry";

constexpr float DefaultThickness = 0.1f;

// A value has to end exactly where its entry ends. A number coded too long would otherwise eat
// into the next entry, and one coded too short would leave the loop reading leftover bytes as a
// header.
void CheckEnd(TLFFormatReader& R, const TLFEntryHeader& E, const char* Message)
{
    if (R.GetPosition() != E.End) {
        throw Exception(Message);
    }
}

// Keeps the low 32 bits and does not saturate: 2^32 + 5 becomes 5, and 0xFFFFFFFF becomes -1.
// Callers that need a range check the result themselves.
int32_t Low32(uint64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// The box of Count floats of (x, y) pairs, four lanes at a time: true, with
// the extremes, when no value is NaN or zero. Then each extreme is one
// value of unique bits and the lanes find the same one as the pairwise
// loop; NaN, which that loop passes over, and the two zeros, whose order
// it keeps, leave the box to it (false).
bool VectorBox(const float* V, int64_t Count, float& X0, float& X1, float& Y0, float& Y1)
{
#if defined(__SSE2__)
    // Short runs go to the caller's loop; past this point the loads of four floats, the one at
    // Count - 4 included, stay inside the array.
    if (Count < 8) {
        return false;
    }
    __m128 lo = _mm_loadu_ps(V);
    __m128 hi = lo;
    __m128 bad = _mm_setzero_ps();
    const __m128 zero = _mm_setzero_ps();
    // The first four floats seeded lo and hi, yet the loop begins with them again so that they
    // pass the NaN and zero test as well.
    int64_t i = 0;
    for (; i + 4 <= Count; i += 4) {
        const __m128 x = _mm_loadu_ps(V + i);
        bad = _mm_or_ps(bad, _mm_or_ps(_mm_cmpunord_ps(x, x), _mm_cmpeq_ps(x, zero)));
        lo = _mm_min_ps(x, lo);
        hi = _mm_max_ps(x, hi);
    }
    // Count is even, so two floats are left here. With Count 10 the loop has covered 0 to 7 and
    // this load takes 6 to 9; 6 is even, so x values stay in lanes 0 and 2. Taking two values
    // twice does not change a minimum or maximum.
    if (i < Count) {
        // The last pair: the first four values again, shifted to end there.
        const __m128 x = _mm_loadu_ps(V + Count - 4);
        bad = _mm_or_ps(bad, _mm_or_ps(_mm_cmpunord_ps(x, x), _mm_cmpeq_ps(x, zero)));
        lo = _mm_min_ps(x, lo);
        hi = _mm_max_ps(x, hi);
    }
    // Nothing has been written to the four results yet, so the caller's starting values are intact
    // when its own loop takes over.
    if (_mm_movemask_ps(bad) != 0) {
        return false;
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    // Lanes 0 and 2 held x, lanes 1 and 3 held y.
    X0 = std::min(l[0], l[2]);
    Y0 = std::min(l[1], l[3]);
    X1 = std::max(h[0], h[2]);
    Y1 = std::max(h[1], h[3]);
    return true;
#else
    (void)V, (void)Count, (void)X0, (void)X1, (void)Y0, (void)Y1;
    return false;
#endif
}

} // namespace

// The model keeps ownership; the pointer is good for as long as the model lives.
const TQGS_SLMFileModelBuildStyle* TQGS_SLMFileModel::GetBuildStyle(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= GetBuildStyleCount()) {
        throw EListError("invalid array index");
    }
    return BuildStyles[static_cast<size_t>(AIndex)].get();
}

TQGS_SLMFile::TQGS_SLMFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress), FReader(std::make_unique<TLFFormatReader>(AStream, false))
{
    // A future from std::async waits for its task when destroyed. If anything below throws, this
    // local is therefore finished before the members and the base class are torn down, and the
    // checksum thread does not outlive the stream's handle.
    std::future<uint32_t> checksum;
    uint32_t stored = 0;
    for (;;) {
        TLFEntryHeader h;
        FReader->ReadEntryHeader(h);
        // The header sets FLayerCount, and a seek table met before it would store nothing, as the
        // count is still 0. That does no harm to the result, because ReadSeekTableAndScan rebuilds
        // the table after this loop.
        if (h.Id == 1) {
            ReadHeader(h);
        } else if (h.Id == 8) {
            ReadSeekTable(h);
        } else if (h.Id == 21) {
            // The checksum entry ends the walk; entries behind it are not looked at.
            checksum = ReadChecksum(h, stored);
            break;
        }
        // Runs for the header and seek table entries too, so the walk goes on from the entry's end
        // wherever their readers stopped.
        FReader->SkipEntry(h);
    }
    // A damaged file reports its checksum first, whatever the scan met.
    try {
        ReadSeekTableAndScan(AProgress);
    } catch (...) {
        // A future gives its value once. This call and the one after the try block lie on separate
        // paths, since this handler always leaves by throwing. A read error from the checksum
        // thread also surfaces here and then replaces the scan's exception.
        if (checksum.get() != stored) {
            throw Exception(MsgChecksum);
        }
        throw;
    }
    if (checksum.get() != stored) {
        throw Exception(MsgChecksum);
    }
}

void TQGS_SLMFile::ReadSeekTableAndScan(TProgressHandler* AProgress)
{
    // Position 0 is what remains when the header had no entry 4, and a position clamped to
    // INT64_MAX fails the comparison with the size.
    if (SeekTablePosition <= 0 || SeekTablePosition >= FReader->GetSize()) {
        throw Exception(MsgSeekTable);
    }
    FReader->SetPosition(SeekTablePosition);
    TLFEntryHeader t;
    FReader->ReadEntryHeader(t);
    if (t.Id != 8) {
        throw Exception(MsgSeekTable);
    }
    // Drops whatever table the first walk collected: the one the header points to counts.
    ReadSeekTable(t);

    for (int32_t i = 0; i < FLayerCount; ++i) {
        // ReadLayer dereferences the layer's record without a test, so a layer without description
        // must be passed over here. It then counts as empty.
        if (const TLayerRecord* r = Described(i)) {
            const bool has = ReadLayer(i, nullptr, nullptr, GetLayerZ(i));
            FLayers[static_cast<size_t>(i)].Empty = !has;
            (void)r;
        }
        if (AProgress != nullptr) {
            // The product is taken in 64 bits; i * 100 would overflow 32 bits from layer 21474837
            // on.
            AProgress->SetProgressKeepCaption(static_cast<int32_t>(int64_t(i) * 100 / FLayerCount), "");
        }
    }
}

TQGS_SLMFile::~TQGS_SLMFile() = default;

std::unique_ptr<TQGS_SLMFile> TQGS_SLMFile::CreateFromFile(const std::string& AFileName, TProgressHandler* AProgress)
{
    auto s = std::make_unique<TUniCodeFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQGS_SLMFile>(s.release(), true, AProgress);
}

void TQGS_SLMFile::ReadInner(const TLFEntryHeader& Parent, TLFEntryHeader& Inner, const char* Message)
{
    if (!FReader->ReadInnerEntryHeader(Parent, Inner)) {
        throw Exception(Message);
    }
}

// The identifier must be the first inner entry; the others may follow in any order. ZUnit and
// SeekTablePosition keep their earlier values when their entries are absent, so a file without
// entry 25 is read with 1000 units per mm.
void TQGS_SLMFile::ReadHeader(const TLFEntryHeader& Header)
{
    TLFEntryHeader e;
    ReadInner(Header, e, MsgHeader);
    if (e.Id != 2) {
        throw Exception(MsgHeader);
    }
    const std::string ident = FReader->ReadString(e.Length);
    // Both the text and its length count: one of the four spellings, ending exactly at the entry's
    // end.
    if ((ident != "SLM-Layerfile" && ident != "SLM Layerfile" && ident != "MTT-Layerfile" &&
         ident != "MTT Layerfile") ||
        FReader->GetPosition() != e.End) {
        throw Exception(MsgIdentifier);
    }
    // A second header entry starts a new model list instead of adding to the first.
    FModels.clear();
    FTopSlice = 0;
    while (FReader->IsInsideEntry(Header)) {
        const bool fits = FReader->ReadInnerEntryHeader(Header, e);
        // The id selects the text for an entry that reaches beyond its parent, so that the error
        // names the value concerned.
        const char* own = e.Id == 3    ? MsgVersionEntry
                          : e.Id == 4  ? MsgSeekTablePos
                          : e.Id == 5  ? MsgModelId
                          : e.Id == 25 ? MsgZUnitEntry
                                       : MsgHeader;
        if (!fits) {
            throw Exception(own);
        }
        switch (e.Id) {
        case 3: {
            const uint64_t major = FReader->ReadNumber();
            const uint64_t minor = FReader->ReadNumber();
            CheckEnd(*FReader, e, MsgVersionEntry);
            // The major version decides alone; any minor version is accepted and just stored.
            if (major != 1) {
                throw Exception(MsgVersion);
            }
            MajorVersion = 1;
            MinorVersion = Low32(minor);
            break;
        }
        case 4: {
            const uint64_t p = FReader->ReadNumber();
            CheckEnd(*FReader, e, MsgSeekTablePos);
            // Clamped because a plain cast would make a value above INT64_MAX negative.
            SeekTablePosition = p > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(p);
            break;
        }
        case 5:
            ReadModel(e);
            break;
        case 25: {
            const uint64_t u = FReader->ReadNumber();
            CheckEnd(*FReader, e, MsgZUnitEntry);
            // GetLayerZ divides by this number. The test looks at the low 32 bits that are stored,
            // so 2^31, negative as an int32_t, is refused as well.
            if (Low32(u) <= 0) {
                throw Exception(MsgZUnit);
            }
            ZUnit = Low32(u);
            break;
        }
        default:
            FReader->SkipEntry(e);
            break;
        }
    }
    // The highest top slice of the models gives the count: models with 80 and 120 make 120 layers,
    // 0 to 119. Without a positive value one layer remains, which has no description unless the
    // seek table holds one.
    FLayerCount = FTopSlice < 1 ? 1 : FTopSlice;
    FLayers.clear();
}

// The model joins the list before its entries are read. The reference m stays good because the
// list holds pointers, and its growth would not move the model itself.
void TQGS_SLMFile::ReadModel(const TLFEntryHeader& Header)
{
    FModels.push_back(std::make_unique<TQGS_SLMFileModel>());
    TQGS_SLMFileModel& m = *FModels.back();
    while (FReader->IsInsideEntry(Header)) {
        TLFEntryHeader e;
        const bool fits = FReader->ReadInnerEntryHeader(Header, e);
        const char* own = e.Id == 22 ? MsgTopSlice : e.Id == 13 ? MsgStyleId : MsgModelId;
        if (!fits) {
            throw Exception(own);
        }
        switch (e.Id) {
        case 6:
            m.Id = Low32(FReader->ReadNumber());
            CheckEnd(*FReader, e, MsgModelId);
            break;
        case 7:
            m.Name = FReader->ReadString(e.Length);
            CheckEnd(*FReader, e, MsgModelId);
            break;
        case 22: {
            const uint64_t top = FReader->ReadNumber();
            CheckEnd(*FReader, e, MsgTopSlice);
            // The layers' descriptions and bodies lie in the file, so more
            // layers than bytes is a damaged entry, not a reason to allocate.
            if (top > static_cast<uint64_t>(FReader->GetSize()) || top > static_cast<uint64_t>(INT32_MAX)) {
                throw Exception(MsgTopSlice);
            }
            m.TopSlice = static_cast<int32_t>(top);
            // The file's layer count has to cover the tallest model, so the largest value is kept
            // across the calls.
            FTopSlice = std::max(FTopSlice, m.TopSlice);
            break;
        }
        case 13:
            ReadBuildStyle(e, m);
            break;
        default:
            FReader->SkipEntry(e);
            break;
        }
    }
}

// Ids have meaning within their parent alone: 25 is the point distance here but the z unit in the
// file header. New ids belong in both the message choice and the switch.
void TQGS_SLMFile::ReadBuildStyle(const TLFEntryHeader& Header, TQGS_SLMFileModel& Model)
{
    Model.BuildStyles.push_back(std::make_unique<TQGS_SLMFileModelBuildStyle>());
    TQGS_SLMFileModelBuildStyle& b = *Model.BuildStyles.back();
    while (FReader->IsInsideEntry(Header)) {
        TLFEntryHeader e;
        const bool fits = FReader->ReadInnerEntryHeader(Header, e);
        const char* own = e.Id == 15   ? MsgSpeed
                          : e.Id == 16 ? MsgPower
                          : e.Id == 17 ? MsgFocus
                          : e.Id == 25 ? MsgPointDistance
                          : e.Id == 26 || e.Id == 34 ? MsgExposure
                                                     : MsgStyleId;
        if (!fits) {
            throw Exception(own);
        }
        switch (e.Id) {
        case 14: b.Id = Low32(FReader->ReadNumber()); break;
        case 15: b.LaserSpeed = FReader->ReadSingle(); break;
        case 16: b.LaserPower = FReader->ReadSingle(); break;
        case 17: b.LaserFocus = FReader->ReadSingle(); break;
        case 25: b.PointDistance = Low32(FReader->ReadNumber()); break;
        case 26: b.PointExposureTime = Low32(FReader->ReadNumber()); break;
        case 34: b.ExtraValue = FReader->ReadInt32(); break;
        default:
            FReader->SkipEntry(e);
            // Goes to the next entry, past the end check below, which is meant for the values read
            // by the cases above.
            continue;
        }
        CheckEnd(*FReader, e, own);
    }
}

// A layer's number is the place of its description among the entries 9, as nothing in the
// description is read as an index. Other entries in the table are skipped without counting.
void TQGS_SLMFile::ReadSeekTable(const TLFEntryHeader& Header)
{
    FLayers.clear();
    int64_t index = 0;
    while (FReader->IsInsideEntry(Header)) {
        TLFEntryHeader d;
        ReadInner(Header, d, MsgLayerSeek);
        if (d.Id != 9) {
            FReader->SkipEntry(d);
            continue;
        }
        // A description without entry 23 keeps 0, which stands for no position.
        uint64_t seek = 0;
        int32_t height = 0;
        while (FReader->IsInsideEntry(d)) {
            TLFEntryHeader e;
            const bool fits = FReader->ReadInnerEntryHeader(d, e);
            if (!fits) {
                throw Exception(e.Id == 24 ? MsgLayerZ : MsgLayerSeek);
            }
            if (e.Id == 23) {
                seek = FReader->ReadNumber();
                CheckEnd(*FReader, e, MsgLayerSeek);
            } else if (e.Id == 24) {
                height = Low32(FReader->ReadNumber());
                CheckEnd(*FReader, e, MsgLayerZ);
            } else {
                FReader->SkipEntry(e);
            }
        }
        // A layer without position stores nothing but still uses up its number. With positions for
        // 0 and 2 but not for 1, the table grows from one to three records, and record 1 keeps its
        // default position 0, so Described answers null for it. Descriptions beyond FLayerCount
        // are read and dropped.
        if (seek != 0 && index < FLayerCount) {
            // Descriptions come in layer order, so the table grows by one
            // at most per description read.
            if (static_cast<int64_t>(FLayers.size()) <= index) {
                FLayers.resize(static_cast<size_t>(index) + 1);
            }
            TLayerRecord& r = FLayers[static_cast<size_t>(index)];
            r.Height = height;
            r.SeekPosition = seek > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(seek);
            // Stays true until the scan has found a point in the layer.
            r.Empty = true;
        }
        ++index;
    }
}

uint32_t TQGS_SLMFile::ComputeChecksum(TStream& AStream, int64_t Count)
{
    // A negative count gives an empty buffer and skips the loop below, so the result is 0.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(Count, 0), ChecksumChunkSize)));
    uLong crc = crc32(0L, Z_NULL, 0);
    AStream.SetPosition(0);
    for (int64_t done = 0; done < Count;) {
        // For 2500000 bytes the pieces are 1048576, 1048576 and 402848. The chunk size keeps each
        // within the 32-bit count of the read.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count - done, ChecksumChunkSize));
        AStream.ReadBuffer(chunk.data(), n);
        crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
        done += n;
    }
    return static_cast<uint32_t>(crc);
}

namespace {

// The CRC of a file's first Count bytes through its own reads at fixed
// offsets, which leave the stream's position to the thread that scans it.
uint32_t FileChecksum(int AHandle, int64_t Count)
{
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(Count, TQGS_SLMFile::ChecksumChunkSize)));
    uLong crc = crc32(0L, Z_NULL, 0);
    for (int64_t done = 0; done < Count;) {
        const auto want = static_cast<size_t>(std::min<int64_t>(Count - done, TQGS_SLMFile::ChecksumChunkSize));
        const ssize_t got = ::pread(AHandle, chunk.data(), want, static_cast<off_t>(done));
        // A signal interrupted the read before it delivered anything; the same offset is tried
        // again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before Count bytes. In the asynchronous case the exception is
        // kept in the future and comes out at get().
        if (got <= 0) {
            throw EReadError("Stream read error");
        }
        // A read may deliver less than wanted. Only the bytes received are summed, and the next
        // round goes on right behind them.
        crc = crc32(crc, chunk.data(), static_cast<uInt>(got));
        done += got;
    }
    return static_cast<uint32_t>(crc);
}

} // namespace

std::future<uint32_t> TQGS_SLMFile::ReadChecksum(const TLFEntryHeader& Header, uint32_t& AStored)
{
    if (Header.Length != 4) {
        throw Exception(MsgCrcSection);
    }
    // The header of the checksum entry has been read already, so its bytes lie before p and belong
    // to the sum.
    const int64_t p = FReader->GetPosition();
    AStored = static_cast<uint32_t>(FReader->ReadInt32());
    FReader->SetPosition(p + 4);
    // The sum is the floor of the opening time: for a file it runs beside
    // the layer scan. Other streams have one position only.
    if (auto* file = dynamic_cast<THandleStream*>(FStream)) {
        // The launch policy is named because a deferred task would not start until get(), after
        // the scan. The handle must stay open until the future is finished.
        return std::async(std::launch::async, FileChecksum, file->Handle(), p);
    }
    // The sum is computed at once and wrapped in a future that is already fulfilled, so the
    // constructor handles both kinds of stream alike.
    std::promise<uint32_t> now;
    now.set_value(ComputeChecksum(*FStream, p));
    // Computing the sum moved the stream's position, which must end up behind the stored value
    // again.
    FReader->SetPosition(p + 4);
    return now.get_future();
}

// Null for an index outside the layers, for one beyond the records read, and for a record with
// position 0. The pointer leads into FLayers and is lost when the table is rebuilt.
const TQGS_SLMFile::TLayerRecord* TQGS_SLMFile::Described(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= FLayerCount || static_cast<size_t>(AIndex) >= FLayers.size()) {
        return nullptr;
    }
    const TLayerRecord& r = FLayers[static_cast<size_t>(AIndex)];
    return r.SeekPosition != 0 ? &r : nullptr;
}

float TQGS_SLMFile::GetLayerZ(int32_t AIndex)
{
    const TLayerRecord* r = Described(AIndex);
    // Divided as doubles and narrowed once: height 2050 with unit 1000 gives 2.05.
    return r ? static_cast<float>(static_cast<double>(r->Height) / static_cast<double>(ZUnit)) : 0.0f;
}

float TQGS_SLMFile::GetLayerThickness()
{
    if (Described(0) != nullptr && Described(1) != nullptr) {
        const float z0 = GetLayerZ(0);
        const float z1 = GetLayerZ(1);
        if (z1 > z0) {
            return z1 - z0;
        }
    }
    return DefaultThickness;
}

void TQGS_SLMFile::GetOutbox(TOutbox& Box)
{
    FBox.GetOutbox(Box);
}

bool TQGS_SLMFile::IsLayerEmpty(int32_t AIndex)
{
    const TLayerRecord* r = Described(AIndex);
    return r == nullptr || r->Empty;
}

const TQGS_SLMFileModel* TQGS_SLMFile::GetModel(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= GetModelCount()) {
        throw EListError("invalid array index");
    }
    return FModels[static_cast<size_t>(AIndex)].get();
}

void TQGS_SLMFile::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool /*ACollectInfo*/,
                             const TQGS_Position* APosition, TQGS_CalculationState* /*AState*/)
{
    if (Described(AIndex) == nullptr) {
        return;
    }
    // Z matters for the bounding box alone, which is left untouched when a slice is given, so 0
    // will do.
    ReadLayer(AIndex, &ASlice, APosition, 0.0f);
}

// Has two uses: without a slice it measures the coordinates for the file's box, with one it hands
// them over as contours and hatches. The layer must be described; the callers test that first.
bool TQGS_SLMFile::ReadLayer(int32_t AIndex, TQGS_Slice* ASlice, const TQGS_Position* APosition, float Z)
{
    FReader->SetPosition(Described(AIndex)->SeekPosition);
    TLFEntryHeader h;
    FReader->ReadEntryHeader(h);
    // A position that leads to some other entry is no error; the layer just counts as empty.
    if (h.Id != 10) {
        return false;
    }
    bool has = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    while (FReader->IsInsideEntry(h)) {
        TLFEntryHeader e;
        const bool fits = FReader->ReadInnerEntryHeader(h, e);
        const char* own = e.Id == 11 ? MsgPolygon : e.Id == 12 ? MsgHatch : e.Id == 28 ? MsgPointSeq : MsgLayerEntry;
        if (!fits) {
            throw Exception(own);
        }
        if (e.Id != 11 && e.Id != 12 && e.Id != 28) {
            FReader->SkipEntry(e);
            continue;
        }
        // Each kind has its own coordinates entry: 19 inside a polygon, 20 inside hatches, 29
        // inside a point sequence. One hatch takes four floats, 16 bytes; the others take pairs of
        // 8 bytes.
        const int32_t coordId = e.Id == 11 ? 19 : e.Id == 12 ? 20 : 29;
        const int64_t unit = e.Id == 12 ? 16 : 8;
        while (FReader->IsInsideEntry(e)) {
            TLFEntryHeader c;
            if (!FReader->ReadInnerEntryHeader(e, c)) {
                throw Exception(own);
            }
            // Entry 18 holds two numbers nobody reads; like any other entry
            // it is passed over whole.
            if (c.Id != coordId) {
                FReader->SkipEntry(c);
                continue;
            }
            // A 40-byte entry is five polygon points but two and a half hatches, so it passes as
            // the first and raises the hatch error as the second.
            if (c.Length % unit != 0) {
                throw Exception(own);
            }
            const int64_t n = c.Length / unit;
            // An empty entry must be left before v[0] is touched, and it does not make the layer
            // count as filled.
            if (n == 0) {
                continue;
            }
            // Bounded by the entry, which lies within the file.
            FCoordinates.resize(static_cast<size_t>(c.Length / 4));
            FReader->ReadBytes(FCoordinates.data(), c.Length);
            const float* v = FCoordinates.data();
            any = true;
            if (ASlice == nullptr) {
                // Every kind of coordinates is a run of (x, y) pairs.
                const int64_t count = c.Length / 4;
                // The first pair seeds the extremes, which is why the loop below starts at index
                // 2.
                float x0 = v[0], x1 = v[0], y0 = v[1], y1 = v[1];
                if (!VectorBox(v, count, x0, x1, y0, y1)) {
                    for (int64_t i = 2; i < count; i += 2) {
                        x0 = v[i] < x0 ? v[i] : x0;
                        x1 = v[i] > x1 ? v[i] : x1;
                        y0 = v[i + 1] < y0 ? v[i + 1] : y0;
                        y1 = v[i + 1] > y1 ? v[i + 1] : y1;
                    }
                }
                // The first run replaces the zeros, which would otherwise pull the origin into the
                // box of a layer lying between 10 and 20.
                if (!has) {
                    minX = x0, maxX = x1, minY = y0, maxY = y1;
                    has = true;
                } else {
                    minX = std::min(minX, x0), maxX = std::max(maxX, x1);
                    minY = std::min(minY, y0), maxY = std::max(maxY, y1);
                }
                continue;
            }
            if (e.Id == 11) {
                // One contour for each coordinates entry, so a polygon entry holding two of them
                // gives two contours.
                PQGS_SliceContour k = ASlice->AddContour();
                // The polygon's points are one block of pairs: appended in
                // bulk, in pieces a 32-bit count can hold.
                for (int64_t i = 0; i < n;) {
                    const int32_t m = static_cast<int32_t>(std::min<int64_t>(n - i, INT32_MAX / 2));
                    ASlice->AddContourPoints(k, APosition, v + 2 * i, m);
                    i += m;
                }
                // The first point is appended again without comparing it with the last: three
                // points in the file make a contour of four.
                ASlice->AddContourPoint(k, APosition, v[0], v[1]);
            } else if (e.Id == 12) {
                for (int64_t i = 0; i < n; ++i) {
                    ASlice->AddHatch(APosition, v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]);
                }
            } else {
                for (int64_t i = 0; i < n; ++i) {
                    ASlice->AddHatch(APosition, v[2 * i], v[2 * i + 1], v[2 * i] + PointMarkLength, v[2 * i + 1]);
                }
            }
        }
    }
    // Set in the scan alone, so loading a layer later does not touch the box. Two opposite corners
    // are enough to extend it.
    if (has) {
        FBox.AddPoint(nullptr, minX, minY, Z);
        FBox.AddPoint(nullptr, maxX, maxY, Z);
    }
    return any;
}
