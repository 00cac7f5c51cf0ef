/*
 * Reads and writes a binary layer format whose coordinates and heights are 16-bit multiples of a
 * unit. The reader's constructor checks the header, then takes the info block and the layer table
 * into memory; LoadLayer and IsLayerEmpty seek through that table and walk a layer's commands. The
 * exporter writes provisional head blocks, appends layers and lets FinishExport add the table and
 * rewrite the head with the final figures. Layers arrive either through BeginLayer, content and
 * EndLayer, or as bytes prepared by EncodeSlice and passed to ExportEncoded. Both ways share
 * EncodeContent and MergeLayer, so box and counts come out alike.
 */
#include "slice/model/Unit_QGS_SLIFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SliceExportCoding.h"
#include "slice/model/Unit_QGS_SliceStreamReader.h"

namespace {

// Must stay even: a hatch takes two points, and an odd block would tear one apart between two
// reads.
constexpr int32_t PointsPerRead = 256;
// The count field has 16 bits; 32000 hatches also keep the point count of a command, 64000, within
// that range.
constexpr int32_t HatchesPerCommand = 32000;
constexpr int32_t MaxContourPoints = 65000;
constexpr int32_t MaxSlicerPoints = 65535;
// Must stay even: 65530.5 passes the range tests and rounds half to even, down to 65530. An odd
// limit of 65531 would let 65531.5 through and round it up to 65532.
constexpr int32_t MaxCoordinate = 65530;
constexpr float StartRecordValue = 401.8f;

std::string Padded(const char* AText)
{
    // The text fields are 40 bytes wide and filled with blanks, so the comparison of the file sign
    // covers the padding as well.
    std::string s(AText);
    s.resize(40, ' ');
    return s;
}

template <typename T>
T Get(const uint8_t* P)
{
    // Copied bytewise because fields may lie unaligned, such as the 32-bit offset at byte 2 of a
    // 6-byte table entry. Values are taken in the machine's own byte order.
    T v;
    std::memcpy(&v, P, sizeof(T));
    return v;
}

template <typename T>
void Put(uint8_t* P, T V)
{
    std::memcpy(P, &V, sizeof(T));
}

std::string TooSmall(int64_t ASize)
{
    return "Invalid SLI File (size < " + IntToStr(ASize) + ")";
}

[[noreturn]] void InvalidData()
{
    throw Exception("invalid layer data");
}

} // namespace

// ---- reader ---------------------------------------------------------------------

TQGS_SLIFile::TQGS_SLIFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress)
{
    AStream->SetPosition(0);
    const int64_t size = AStream->GetSize();
    if (size < 48) {
        throw Exception("Invalid SLI File (size < 48 bytes)");
    }
    uint8_t h[48];
    AStream->ReadBuffer(h, 48);
    if (std::memcmp(h, Padded("EOS 1993 SLI FILE").data(), 40) != 0) {
        throw Exception("Invalid SLI File (invalid file sign)");
    }
    FHeaderLength = Get<uint32_t>(h + 44);
    if (Get<uint16_t>(h + 40) != 103 || Get<uint16_t>(h + 42) != 1 || FHeaderLength < 48) {
        throw Exception("Unknown SLI Format");
    }
    // Positions in the file count from the end of the header, which may be longer than 48 bytes.
    // The sums run in 64 bits so that a large header length plus an offset cannot wrap.
    const int64_t H = FHeaderLength;
    if (size < H + 16) {
        throw Exception(TooSmall(H + 16));
    }
    uint8_t block[16];
    AStream->SetPosition(H);
    AStream->ReadBuffer(block, 16);
    const int64_t infoAt = H + Get<int32_t>(block);
    const int64_t tableAt = H + Get<int32_t>(block + 12);
    // The stored offset is signed, so the sum can fall before the start of the file as well as
    // beyond its end.
    if (infoAt < 0 || size < infoAt + 112) {
        throw Exception(TooSmall(infoAt + 112));
    }
    uint8_t info[112];
    AStream->SetPosition(infoAt);
    AStream->ReadBuffer(info, 112);
    const float units = Get<float>(info + 84);
    // Negated so that a NaN is refused along with units that are too small.
    if (!(units >= 5e-5f)) {
        throw Exception("Invalid Units");
    }
    UnitFactor = units;
    FLayerCount = Get<int32_t>(info + 40);
    // The file holds the bounds axis by axis, minimum before maximum, while the box wants all
    // minima first.
    FBox.Min = {Get<float>(info + 88), Get<float>(info + 96), Get<float>(info + 104), 0.0f};
    FBox.Max = {Get<float>(info + 92), Get<float>(info + 100), Get<float>(info + 108), 0.0f};
    // Six bytes an entry, multiplied in 64 bits: 400,000,000 layers would need 2.4 billion bytes,
    // more than an int32_t holds. The test comes before the allocation, so a negative or oversized
    // count never reaches the vector.
    const int64_t tableEnd = static_cast<int64_t>(FLayerCount) * 6 + tableAt;
    if (FLayerCount < 0 || tableAt < 0 || size < tableEnd) {
        throw Exception("Invalid SLI Lookup Table (size < " + IntToStr(tableEnd) + ")");
    }
    std::vector<uint8_t> raw(static_cast<size_t>(FLayerCount) * 6);
    AStream->SetPosition(tableAt);
    AStream->ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
    FTable.resize(static_cast<size_t>(FLayerCount));
    for (size_t i = 0; i < FTable.size(); ++i) {
        // An entry is the height in units, 16 bits, followed by the layer's offset from the end of
        // the header, 32 bits.
        FTable[i] = {Get<uint16_t>(raw.data() + i * 6), Get<int32_t>(raw.data() + i * 6 + 2)};
    }
    InitLayerInfos();
    // Taken between the second and third layer, so the first layer's height has no part in it.
    // With fewer than three layers the hint stays as it was.
    if (FLayerCount > 2) {
        SpacingHint = GetLayerZ(2) - GetLayerZ(1);
    }
    FReader = std::make_unique<TQGS_SliceStreamReader>(*AStream);
}

TQGS_SLIFile::~TQGS_SLIFile() = default;

std::unique_ptr<TQGS_SLIFile> TQGS_SLIFile::CreateFromFile(const std::string& AFileName)
{
    // Ownership of the stream passes to the new object through the true argument. Writers are shut
    // out while it is open, as the table held in memory must keep matching the file.
    auto s = std::make_unique<TUniCodeFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQGS_SLIFile>(s.release(), true, nullptr);
}

float TQGS_SLIFile::GetLayerZ(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= FLayerCount) {
        throw Exception("invalid layer index");
    }
    // With a unit of 0.5 the height index 7 stands for 3.5.
    return static_cast<float>(FTable[static_cast<size_t>(AIndex)].HeightIndex) * UnitFactor;
}

void TQGS_SLIFile::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                             TQGS_CalculationState* /*AState*/)
{
    if (AIndex < 0 || AIndex >= FLayerCount) {
        throw Exception("invalid layer index");
    }
    TQGS_SliceStreamReader& in = *FReader;
    in.Sync();
    // Each load seeks from the table, so layers can be read in whatever order the caller likes.
    in.Seek(FHeaderLength + FTable[static_cast<size_t>(AIndex)].Offset);
    uint8_t start[12];
    // The record also carries a height, which is not looked at; the Z given out is the table's.
    if (!in.Read(start, 12) || start[0] != 1 || start[11] != 0) {
        throw Exception("invalid layer entry");
    }
    ASlice.Z = GetLayerZ(AIndex);
    PLayerInfo info = LayerInfos.Get(AIndex);
    // The layer is measured on its first complete load with ACollectInfo; later loads take the
    // block path. Box and area are taken before APosition is applied, so they hold for whichever
    // placement a later load uses.
    const bool collect = ACollectInfo && !info->Valid;
    if (collect) {
        // A load that failed half-way left parts behind; start afresh.
        *info = TLayerInfo{};
        info->BoxEmpty = true;
    }
    bool firstPoint = true;
    const float u = UnitFactor;
    uint16_t buffer[PointsPerRead * 2];
    auto widen = [&](float X, float Y) {
        if (firstPoint) {
            info->MinX = info->MaxX = X;
            info->MinY = info->MaxY = Y;
            firstPoint = false;
        } else {
            info->MinX = std::min(info->MinX, X);
            info->MaxX = std::max(info->MaxX, X);
            info->MinY = std::min(info->MinY, Y);
            info->MaxY = std::max(info->MaxY, Y);
        }
    };
    // A layer is a run of commands: 3 for a polyline with its point count, 4 for hatches with
    // their line count, 2 for the end. The byte between code and count is read but not evaluated.
    for (;;) {
        uint8_t code;
        if (!in.ReadValue(code)) {
            InvalidData();
        }
        if (code == 2) {
            break;
        }
        uint8_t head[3];
        if ((code != 3 && code != 4) || !in.Read(head, 3)) {
            InvalidData();
        }
        const uint16_t count = Get<uint16_t>(head + 1);
        // Counted in 32 bits: other programs write up to 65535 lines a
        // command.
        const int32_t points = code == 3 ? count : 2 * static_cast<int32_t>(count);
        // A point takes four bytes. Testing the whole command here means a truncated polyline is
        // refused before a contour is added for it.
        if (static_cast<int64_t>(points) * 4 > in.Remaining()) {
            InvalidData();
        }
        if (code == 3) {
            // A polyline without points is passed over and leaves no empty contour in the slice.
            if (points == 0) {
                continue;
            }
            PQGS_SliceContour c = ASlice.AddContour();
            double area = 0.0;
            float px = 0, py = 0, fx = 0, fy = 0;
            for (int32_t done = 0; done < points;) {
                const int32_t k = std::min(PointsPerRead, points - done);
                in.Read(buffer, static_cast<int64_t>(k) * 4);
                // With nothing to measure, the raw values go to the slice in blocks, together with
                // the unit that scales them.
                if (!collect) {
                    ASlice.AddContourPoints(c, APosition, buffer, k, u);
                    done += k;
                    continue;
                }
                for (int32_t j = 0; j < k; ++j) {
                    const float x = static_cast<float>(buffer[j * 2]) * u;
                    const float y = static_cast<float>(buffer[j * 2 + 1]) * u;
                    ASlice.AddContourPoint(c, APosition, x, y);
                    if (collect) {
                        if (done + j == 0) {
                            fx = px = x;
                            fy = py = y;
                        }
                        // Signed trapezoid between this edge and the x axis; the first point is
                        // its own predecessor and adds 0. The square (0,0), (1,0), (1,1), (0,1)
                        // collects 0, 0, 0 and 1, so counter-clockwise contours add area and
                        // clockwise ones subtract it.
                        area += (static_cast<double>(px) - x) * (static_cast<double>(y) + py) / 2.0;
                        px = x;
                        py = y;
                        widen(x, y);
                    }
                }
                done += k;
            }
            if (collect) {
                // The edge from the last point back to the first. It adds 0 when the file already
                // repeats the first point at the end.
                area += (static_cast<double>(px) - fx) * (static_cast<double>(fy) + py) / 2.0;
                info->Area += area;
                info->BoxEmpty = false;
            }
        } else {
            for (int32_t done = 0; done < points;) {
                // Whole hatches per read: an even number of points.
                const int32_t k = std::min(PointsPerRead, points - done);
                in.Read(buffer, static_cast<int64_t>(k) * 4);
                for (int32_t j = 0; j + 1 < k; j += 2) {
                    // j counts points and each point has two values, so the second hatch, j = 2,
                    // takes buffer[4] to buffer[7].
                    ASlice.AddHatch(APosition, buffer[j * 2] * u, buffer[j * 2 + 1] * u, buffer[j * 2 + 2] * u,
                                    buffer[j * 2 + 3] * u);
                }
                done += k;
            }
            if (collect) {
                info->BoxEmpty = false;
            }
        }
    }
    if (collect) {
        // Set only once the end command was reached; a load that throws earlier leaves the layer
        // to be measured anew.
        info->Valid = true;
    }
}

bool TQGS_SLIFile::IsLayerEmpty(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= FLayerCount) {
        // A bad index or a missing start record counts as empty here, whereas LoadLayer throws for
        // both. Damage among the commands throws in both.
        return true;
    }
    TQGS_SliceStreamReader& in = *FReader;
    in.Sync();
    in.Seek(FHeaderLength + FTable[static_cast<size_t>(AIndex)].Offset);
    uint8_t start[12];
    if (!in.Read(start, 12) || start[0] != 1 || start[11] != 0) {
        return true;
    }
    for (;;) {
        uint8_t code;
        if (!in.ReadValue(code)) {
            InvalidData();
        }
        if (code == 2) {
            return true;
        }
        uint8_t head[3];
        if ((code != 3 && code != 4) || !in.Read(head, 3)) {
            InvalidData();
        }
        const int32_t count = Get<uint16_t>(head + 1);
        // Commands with a count of 0 have no data behind them, so the loop can go straight on to
        // the next code. The first other count settles the answer, and no point data is ever read.
        if (count != 0) {
            return false;
        }
    }
}

// ---- writer ---------------------------------------------------------------------

TQGS_SliceExporter_SLI::TQGS_SliceExporter_SLI(TStream* AStream, bool AOwnsStream, int32_t ALayerCount,
                                               float AUnits)
    : FStream(AStream), FOwnsStream(AOwnsStream), FLayerCount(ALayerCount), FUnits(AUnits)
{
    // Takes up the first 176 bytes, so the layers start behind them. Counts, box and table offset
    // become final when FinishExport writes the same blocks again.
    WriteBlocks();
}

TQGS_SliceExporter_SLI::~TQGS_SliceExporter_SLI()
{
    // The buffered writer refers to the stream and has to go first. Nothing is completed here:
    // without FinishExport the file has no layer table.
    FLayerWriter.reset();
    if (FOwnsStream) {
        delete FStream;
    }
}

void TQGS_SliceExporter_SLI::WriteBlocks()
{
    // Zeroed, so fields not filled in below are written as 0. The size is fixed, which lets the
    // second writing replace the first without touching a layer.
    uint8_t b[48 + 16 + 112] = {};
    std::memcpy(b, Padded("EOS 1993 SLI FILE").data(), 40);
    Put<uint16_t>(b + 40, 103);
    Put<uint16_t>(b + 42, 1);
    Put<uint32_t>(b + 44, 48);
    // Offsets count from byte 48: 16 leads to the info block at byte 64, and 128 to byte 176, the
    // first one after these blocks.
    Put<int32_t>(b + 48, 16);
    Put<int32_t>(b + 52, 128);
    Put<int32_t>(b + 56, 128);
    Put<int32_t>(b + 60, FTableOffset);
    uint8_t* info = b + 64;
    std::memcpy(info, Padded("CPSLICECONVERTDATEI").data(), 40);
    Put<int32_t>(info + 40, static_cast<int32_t>(FLayers.size()));
    Put<int32_t>(info + 44, FPolylineCount);
    Put<int32_t>(info + 48, FPointCount);
    Put<float>(info + 84, FUnits);
    Put<float>(info + 88, FBox.Min.x);
    Put<float>(info + 92, FBox.Max.x);
    Put<float>(info + 96, FBox.Min.y);
    Put<float>(info + 100, FBox.Max.y);
    Put<float>(info + 104, FBox.Min.z);
    Put<float>(info + 108, FBox.Max.z);
    FStream->WriteBuffer(b, sizeof(b));
}

uint16_t TQGS_SliceExporter_SLI::ToUnits(float AValue) const
{
    const double v = static_cast<double>(AValue) / static_cast<double>(FUnits);
    // Checked before rounding and negated so that a NaN is refused too. With a unit of 0.5, 10.25
    // is 20.5 and becomes 20, 10.75 is 21.5 and becomes 22; -0.2 is -0.4 and still becomes 0.
    if (!(v > -0.5 && v <= MaxCoordinate + 0.5)) {
        ThrowPartTooBig();
    }
    const int64_t r = RoundHalfEvenInRange(v);
    if (r < 0 || r > MaxCoordinate) {
        ThrowPartTooBig();
    }
    return static_cast<uint16_t>(r);
}

void TQGS_SliceExporter_SLI::Measure(float X, float Y)
{
    // The first point replaces the box instead of widening it, or the initial corner would count
    // as a point. The z bounds are left to RecordLayer.
    if (FBoxEmpty) {
        FBox.Min.x = FBox.Max.x = X;
        FBox.Min.y = FBox.Max.y = Y;
        FBoxEmpty = false;
    } else {
        FBox.Min.x = std::min(FBox.Min.x, X);
        FBox.Max.x = std::max(FBox.Max.x, X);
        FBox.Min.y = std::min(FBox.Min.y, Y);
        FBox.Max.y = std::max(FBox.Max.y, Y);
    }
}

TBufferedStreamWriter& TQGS_SliceExporter_SLI::Writer()
{
    // The writer object outlives its layer, so the flag and not the pointer tells whether content
    // may be written. EndLayer comes through here as well and throws when no layer is open.
    if (!FLayerOpen) {
        throw Exception("Invalid LayerCount");
    }
    return *FLayerWriter;
}

namespace {

// The record that opens a layer at height AZ (in units).
void PutStartRecord(uint8_t (&AStart)[12], uint16_t AZ)
{
    // The fields fill 1 + 2 + 4 + 4 = 11 bytes; the twelfth stays 0, which LoadLayer and
    // IsLayerEmpty insist on.
    std::memset(AStart, 0, sizeof(AStart));
    AStart[0] = 1;
    Put<uint16_t>(AStart + 1, AZ);
    Put<float>(AStart + 3, StartRecordValue);
    Put<float>(AStart + 7, StartRecordValue);
}

} // namespace

uint16_t TQGS_SliceExporter_SLI::RecordLayer(float AZ)
{
    // Checked before anything is recorded, so a refused height leaves no
    // table entry without a layer behind it.
    const uint16_t zi = ToUnits(AZ);
    // The stream position is the layer's start only when nothing waits in the layer buffer.
    // Callers therefore close an open layer first, since EndLayer flushes it.
    FLayers.push_back(std::make_unique<TSLICreatorStreamLayerInfo>(FStream->GetPosition(), AZ));
    // The z range has a flag of its own, because a layer counts for it even when it holds no
    // points.
    if (FZRangeEmpty) {
        FBox.Min.z = FBox.Max.z = AZ;
        FZRangeEmpty = false;
    } else {
        FBox.Min.z = std::min(FBox.Min.z, AZ);
        FBox.Max.z = std::max(FBox.Max.z, AZ);
    }
    return zi;
}

void TQGS_SliceExporter_SLI::BeginLayer(float AZ)
{
    if (FLayerOpen) {
        EndLayer();
    }
    const uint16_t zi = RecordLayer(AZ);
    // One buffer for every layer: a new one per layer would be allocated
    // and cleared a thousand times for a thousand layers.
    if (!FLayerWriter) {
        FLayerWriter = std::make_unique<TBufferedStreamWriter>(*FStream, 65536);
    }
    FLayerOpen = true;
    uint8_t start[12];
    PutStartRecord(start, zi);
    FLayerWriter->WriteBuffer(start, 12);
}

// Measure's rule on a layer's own box, so that the layer's lowest and
// highest corner measured later give the same box as its points one by one.
void TQGS_SliceExporter_SLI::TLayerTrailer::Measure(float X, float Y)
{
    if (HasBox == 0) {
        LoX = HiX = X;
        LoY = HiY = Y;
        HasBox = 1;
    } else {
        LoX = std::min(LoX, X);
        HiX = std::max(HiX, X);
        LoY = std::min(LoY, Y);
        HiY = std::max(HiY, Y);
    }
}

// Encodes hatches, then contours, without changing a member of the exporter: bytes go to AOut, box
// and counts to ATrailer, and ABlock is scratch. The totals can thus be merged later, once the
// layer is really written.
void TQGS_SliceExporter_SLI::EncodeContent(TEncodedLayerBytes& AOut, const TQGS_Slice& ASlice,
                                           const TQGS_Position* APosition, TLayerTrailer& ATrailer,
                                           std::vector<uint16_t>& ABlock) const
{
    std::vector<uint16_t>& block = ABlock;
    auto convert = [&](float X, float Y) {
        // Placement comes before measuring, so the exported box is that of the placed points, in
        // lengths and not yet in units.
        if (APosition != nullptr) {
            APosition->TransformPoint(X, Y);
        }
        ATrailer.Measure(X, Y);
        block.push_back(ToUnits(X));
        block.push_back(ToUnits(Y));
    };
    const int32_t hatches = ASlice.GetHatchCount();
    // 70000 hatches become commands of 32000, 32000 and 6000.
    for (int32_t first = 0; first < hatches; first += HatchesPerCommand) {
        const int32_t c = std::min(HatchesPerCommand, hatches - first);
        block.clear();
        for (int32_t j = 0; j < c; ++j) {
            const TQGS_SliceHatch& h = *ASlice.GetHatch(first + j);
            convert(h.X1, h.Y1);
            convert(h.X2, h.Y2);
        }
        uint8_t cmd[4] = {4, 0, 0, 0};
        Put<uint16_t>(cmd + 2, static_cast<uint16_t>(c));
        AOut.WriteBuffer(cmd, 4);
        AOut.WriteBuffer(block.data(), static_cast<int64_t>(block.size()) * 2);
        // The end points of hatches count as points, but hatches add nothing to the polyline
        // count.
        ATrailer.Points += 2 * c;
    }
    for (int32_t i = 0; i < ASlice.GetContourCount(); ++i) {
        const TQGS_SliceContour* contour = ASlice.GetContour(i);
        const int32_t n = contour->PointCount;
        // Refused rather than split, since the reader makes a contour of its own from each
        // polyline command.
        if (n > MaxContourPoints) {
            throw Exception("SLI only supports polylines of a complexity up to 65000 points!");
        }
        if (n == 0) {
            continue;
        }
        // Grown only, never refilled with zeros for a shorter contour.
        if (block.size() < static_cast<size_t>(n) * 2) {
            block.resize(static_cast<size_t>(n) * 2);
        }
        uint16_t* q = block.data();
        // Values out of range are noted here and tested once after the whole contour, before any
        // of its bytes go out.
        bool ok = true;
        const auto units = static_cast<double>(FUnits);
        auto put = [&](float X, float Y) {
            q[0] = static_cast<uint16_t>(RoundChecked(static_cast<double>(X) / units, -0.5, MaxCoordinate + 0.5, ok));
            q[1] = static_cast<uint16_t>(RoundChecked(static_cast<double>(Y) / units, -0.5, MaxCoordinate + 0.5, ok));
            q += 2;
        };
        if (APosition != nullptr) {
            const TQGS_PlanarMap map = APosition->GetPlanarMap();
            ForEachContourRun(ASlice, contour, [&](const TQGS_SlicePoint* P, int32_t Count) {
                for (int32_t j = 0; j < Count; ++j) {
                    float x = P[j].x, y = P[j].y;
                    map.Apply(x, y);
                    ATrailer.Measure(x, y);
                    put(x, y);
                }
            });
        } else {
            // The contour's own box first, with Measure's rule (the first
            // of equal values stays), then into the layer's box: the same
            // box as measuring point by point.
            const TQGS_SlicePoint first = *ASlice.GetContourPoint(contour, 0);
            float loX = first.x, hiX = first.x, loY = first.y, hiY = first.y;
            TPointRounder rounder(units, -0.5, MaxCoordinate + 0.5);
            ForEachContourRun(ASlice, contour, [&](const TQGS_SlicePoint* P, int32_t Count) {
                for (int32_t j = 0; j < Count; ++j) {
                    const float x = P[j].x, y = P[j].y;
                    loX = std::min(loX, x);
                    hiX = std::max(hiX, x);
                    loY = std::min(loY, y);
                    hiY = std::max(hiY, y);
                    rounder.Round(P[j], q);
                    q += 2;
                }
            });
            ok = rounder.Ok();
            ATrailer.Measure(loX, loY);
            ATrailer.Measure(hiX, hiY);
        }
        // The even maximum keeps every rounded value inside 0 .. MaxCoordinate.
        if (!ok) {
            ThrowPartTooBig();
        }
        uint8_t cmd[4] = {3, 0, 0, 0};
        Put<uint16_t>(cmd + 2, static_cast<uint16_t>(n));
        AOut.WriteBuffer(cmd, 4);
        // Sized by n and not by the block, which may still be longer from an earlier contour or
        // from the hatches.
        AOut.WriteBuffer(block.data(), static_cast<int64_t>(n) * 4);
        ++ATrailer.Polylines;
        ATrailer.Points += n;
    }
}

void TQGS_SliceExporter_SLI::MergeLayer(const TLayerTrailer& ATrailer)
{
    // A layer without points has no box; measuring its corners anyway would widen the file's box
    // by coordinates nobody drew.
    if (ATrailer.HasBox != 0) {
        Measure(ATrailer.LoX, ATrailer.LoY);
        Measure(ATrailer.HiX, ATrailer.HiY);
    }
    FPolylineCount += ATrailer.Polylines;
    FPointCount += ATrailer.Points;
}

void TQGS_SliceExporter_SLI::WriteSlice(const TQGS_Slice& ASlice, const TQGS_Position* APosition)
{
    // Fetched first, so a call without an open layer throws before any work. The slice is then
    // encoded completely in memory: if a point is refused, none of the slice's bytes reach the
    // writer and the totals stay as they were.
    TBufferedStreamWriter& out = Writer();
    TEncodedLayerBytes bytes(FEncoded);
    TLayerTrailer trailer;
    EncodeContent(bytes, ASlice, APosition, trailer, FBlock);
    out.WriteBuffer(FEncoded.data(), static_cast<int64_t>(bytes.Used()));
    MergeLayer(trailer);
}

void TQGS_SliceExporter_SLI::WriteLayerData(const int32_t* APoints, const int32_t* APointCounts,
                                            int32_t APolylineCount)
{
    // The coordinates are already in units, x and y in turn, with all polylines one after another
    // in APoints. They do not widen the box; SetOutbox can supply it.
    TBufferedStreamWriter& out = Writer();
    std::vector<uint16_t> block;
    const int32_t* p = APoints;
    for (int32_t i = 0; i < APolylineCount; ++i) {
        const int32_t n = APointCounts[i];
        if (n <= 1) {
            throw Exception("invalid point count!");
        }
        // 65535 is the largest count the 16-bit field can hold.
        if (n > MaxSlicerPoints) {
            throw Exception("too many points in contour for SLI export!");
        }
        block.resize(static_cast<size_t>(n) * 2);
        for (size_t j = 0; j < block.size(); ++j) {
            // A value the format cannot hold would be moved elsewhere by
            // clamping; refuse it as the slice path does.
            if (p[j] < 0 || p[j] > MaxCoordinate) {
                throw Exception(GetText("EXCEPTION_SLICECOMMANDER_PART_TOO_BIG"));
            }
            block[j] = static_cast<uint16_t>(p[j]);
        }
        uint8_t cmd[4] = {3, 0, 0, 0};
        Put<uint16_t>(cmd + 2, static_cast<uint16_t>(n));
        out.WriteBuffer(cmd, 4);
        out.WriteBuffer(block.data(), static_cast<int64_t>(n) * 4);
        ++FPolylineCount;
        FPointCount += n;
        // With counts 3 and 4 the second polyline starts at value 6.
        p += static_cast<ptrdiff_t>(n) * 2;
    }
}

void TQGS_SliceExporter_SLI::SetOutbox(const TOutbox& ABox)
{
    // Clearing both flags makes later points and layers widen the given box instead of replacing
    // it.
    FBox = ABox;
    FBoxEmpty = false;
    FZRangeEmpty = false;
}

void TQGS_SliceExporter_SLI::EndLayer()
{
    TBufferedStreamWriter& out = Writer();
    out.WriteByte(2);
    // The next layer's table entry is taken from the stream position, so the buffer has to be
    // empty by then.
    out.Flush();
    FLayerOpen = false;
}

void TQGS_SliceExporter_SLI::ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ)
{
    BeginLayer(AZ);
    TQGS_Slice slice;
    // Loaded without a placement, and with collecting on, so the source file gets its layer info
    // along the way. AZ decides the exported height, not the Z of the loaded slice.
    ASliceFile.LoadLayer(ALayerIndex, slice, true, nullptr, nullptr);
    WriteSlice(slice, nullptr);
    EndLayer();
}

void TQGS_SliceExporter_SLI::ExportSlice(const TQGS_Slice& ASlice, float AZ)
{
    BeginLayer(AZ);
    WriteSlice(ASlice, nullptr);
    EndLayer();
}

size_t TQGS_SliceExporter_SLI::EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const
{
    // A height the format cannot hold is refused before the layer's
    // points, as BeginLayer does on the layer-by-layer path.
    uint8_t start[12];
    PutStartRecord(start, ToUnits(AZ));
    // Scratch of each encoding thread, kept from layer to layer.
    thread_local std::vector<uint16_t> block;
    TEncodedLayerBytes out(ABuffer);
    out.WriteBuffer(start, sizeof(start));
    TLayerTrailer trailer;
    EncodeContent(out, ASlice, nullptr, trailer, block);
    const uint8_t end = 2;
    out.WriteBuffer(&end, 1);
    // Box and counts travel behind the layer's bytes and are included in the returned length;
    // ExportEncoded takes them off again before writing.
    out.AppendTrailer(trailer);
    return out.Used();
}

void TQGS_SliceExporter_SLI::ExportEncoded(const char* ABytes, size_t ALength, float AZ)
{
    TLayerTrailer trailer;
    // AZ must be the height given to EncodeSlice: the start record within the bytes already holds
    // that one, while the table entry is made from AZ. Table entries follow the order of these
    // calls.
    const size_t length = TakeEncodedTrailer(ABytes, ALength, trailer);
    if (FLayerOpen) {
        EndLayer();
    }
    RecordLayer(AZ);
    // The layer is whole, start and end record included: one write, without
    // copying it through the layer buffer.
    FStream->WriteBuffer(ABytes, static_cast<int64_t>(length));
    MergeLayer(trailer);
}

void TQGS_SliceExporter_SLI::FinishExport(TProgressHandler* /*AProgress*/)
{
    if (FLayerOpen) {
        EndLayer();
    }
    // Offsets are stored less the 48 header bytes, which the reader adds again: a first layer at
    // byte 176 is entered as 128.
    FTableOffset = static_cast<int32_t>(FStream->GetPosition() - 48);
    std::vector<uint8_t> table(FLayers.size() * 6);
    for (size_t i = 0; i < FLayers.size(); ++i) {
        // The same rounding of the same Z as in RecordLayer, which has already accepted it, so
        // table and start record agree.
        Put<uint16_t>(table.data() + i * 6, ToUnits(FLayers[i]->Z));
        Put<int32_t>(table.data() + i * 6 + 2, static_cast<int32_t>(FLayers[i]->Position - 48));
    }
    FStream->WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
    FStream->SetPosition(0);
    // Overwrites the head with the final counts, box and table offset. The stream then stands at
    // byte 176, at the first layer, so no layer may be exported after this.
    WriteBlocks();
}
