/*
 * Reads and writes SLC layer contours, working in millimetres and converting at the file boundary
 * when the header says inches. Opening a file parses the text header, passes the reserved bytes
 * and sampling table, then walks the layer records once to note offsets and sizes and to build the
 * box; LoadLayer later seeks back to a noted offset. Writing runs the other way: each layer is
 * encoded into bytes plus a trailer with its extents, appended in call order, and merged into the
 * box. FinishExport has to come last, because the header's extents and the termination record
 * depend on all layers before it.
 */
#include "slice/formats/Unit_QGS_SLCFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_VersionInformation.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SliceExportCoding.h"

namespace {

constexpr float InchMM = 25.4f;
constexpr int32_t HeaderScanBytes = 2048;
// Reader and writer both use this length, so the sampling table's count byte is found where the
// writer puts it.
constexpr int32_t ReservedBytes = 256;

bool IsTerminator(uint8_t b)
{
    return b == 13 || b == 10 || b == 26;
}

[[noreturn]] void InvalidContourData()
{
    throw Exception("invalid SLC contour data");
}

// Reads Count little-endian words from the stream into Words.
void ReadWords(TStream& S, uint32_t* Words, int64_t Count)
{
    S.ReadBuffer(Words, Count * 4);
}

} // namespace

// ---- header ----

TSLCHeaderInfo::TSLCHeaderInfo(TStream& AStream)
{
    // The read below runs past the header into binary data, so the start is kept to place the
    // stream exactly behind the terminator afterwards.
    const int64_t p0 = AStream.GetPosition();
    uint8_t buf[HeaderScanBytes];
    const int32_t n = AStream.Read(buf, HeaderScanBytes);
    int32_t t = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (IsTerminator(buf[i])) {
            t = i;
            break;
        }
    }
    // Without a terminator in the scanned bytes t stays 0 and the text is empty, so the EXTENTS
    // numbers are missing.
    const int32_t textEnd = t;
    // Takes up to three terminator bytes in any order. For a block from WriteHeaderBlock the text
    // ends at 509 and t becomes 512, the first reserved byte.
    for (int32_t k = 0; k < 3; ++k) {
        if (t < n && IsTerminator(buf[t])) {
            ++t;
        }
    }
    HeaderText.assign(reinterpret_cast<const char*>(buf), static_cast<size_t>(textEnd));
    AStream.SetPosition(p0 + t);
    HeaderTextLower = LowerCaseASCII(HeaderText);

    // Millimetres are the default: a missing or unknown UNIT counts as metric, just INCH does not.
    Metric = UpperCaseASCII(GetValue("UNIT", false)) != "INCH";
    const std::string type = UpperCaseASCII(GetValue("TYPE", false));
    SLCType = type == "PART" ? 1 : type == "SUPPORT" ? 2 : type == "WEB" ? 3 : 0;
    SLCVersion = GetValue("SLCVER", false);

    // Extents may be negative, and their minus sign would end a value read up to the next "-". The
    // text was cut at the first terminator and holds no CR, so this takes the rest of the header.
    std::string ext = TrimASCII(GetValue("EXTENTS", true));
    float v[6];
    // Takes one number per round from the front of ext, split at a comma or blank; trimming the
    // rest drops repeated blanks. The file order is minimum then maximum per axis: "0,10 -5,5
    // 0,20" gives Min (0, -5, 0) and Max (10, 5, 20). Text after the sixth number is ignored.
    for (float& x : v) {
        const size_t sep = ext.find_first_of(", ");
        std::string item = ext.substr(0, sep);
        const size_t cut = item.find_first_of("\n\r ");
        if (cut != std::string::npos) {
            item.resize(cut);
        }
        std::replace(item.begin(), item.end(), ',', '.');
        x = static_cast<float>(StrToFloat(item));
        ext = sep == std::string::npos ? std::string() : TrimASCII(ext.substr(sep + 1));
    }
    Extents.Min = {v[0], v[2], v[4], 0};
    Extents.Max = {v[1], v[3], v[5], 0};
}

std::string TSLCHeaderInfo::GetValue(const std::string& AKeyword, bool AToCR) const
{
    // ASCII lowering keeps the length, so a position found in the lowered text also holds in
    // HeaderText, from which the value is cut with its case intact. The first match wins.
    const size_t k = HeaderTextLower.find("-" + LowerCaseASCII(AKeyword));
    if (k == std::string::npos) {
        return std::string();
    }
    const size_t from = k + 1 + AKeyword.size();
    const size_t to = HeaderText.find(AToCR ? '\r' : '-', from);
    return TrimASCII(HeaderText.substr(from, to == std::string::npos ? std::string::npos : to - from));
}

// ---- reader ----

TQGS_SLCFile::TQGS_SLCFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress)
{
    TStream& s = *FStream;
    FHeader = std::make_unique<TSLCHeaderInfo>(s);
    FUnitFactor = FHeader->Metric ? 1.0f : InchMM;
    UnitFactor = FUnitFactor;
    const int64_t size = s.GetSize();
    // Checked before the seek, so a file too short for the reserved section fails here with a read
    // error.
    if (s.GetPosition() + ReservedBytes > size) {
        throw EReadError("Stream read error");
    }
    s.SetPosition(s.GetPosition() + ReservedBytes);
    const uint8_t entries = s.ReadByte();
    FSampling.resize(entries);
    if (entries > 0) {
        s.ReadBuffer(FSampling.data(), static_cast<int64_t>(entries) * sizeof(TSLCSamplingEntry));
    }

    bool empty = true;
    float mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
    const float f = FUnitFactor;
    std::vector<float> pts;
    int64_t pos = s.GetPosition();
    // A file may end right after a complete layer record; the termination record is not required.
    while (pos != size) {
        struct {
            float Z;
            int32_t Count;
        } head;
        s.ReadBuffer(&head, sizeof(head));
        // The offset is taken after the 8-byte head, so it points at the first contour's counts.
        TSLCLayerRecord rec{head.Z, s.GetPosition(), 0, 0};
        // A negative count marks the termination record. It is kept as a layer with its height but
        // no contours, and whatever follows it is not read.
        if (head.Count < 0) {
            FLayers.push_back(rec);
            break;
        }
        rec.ContourCount = head.Count;
        for (int32_t c = 0; c < head.Count; ++c) {
            int32_t counts[2];
            s.ReadBuffer(counts, sizeof(counts));
            const int32_t np = counts[0];
            // Compared with the bytes left before the buffer is sized, so a damaged count cannot
            // ask for a huge allocation. The product is taken in 64 bits because np * 8 can
            // overflow 32.
            if (np < 0 || static_cast<int64_t>(np) * 8 > size - s.GetPosition()) {
                InvalidContourData();
            }
            pts.resize(static_cast<size_t>(np) * 2);
            if (np > 0) {
                s.ReadBuffer(pts.data(), static_cast<int64_t>(np) * 8);
            }
            // The layer's height enters the box along with its points, so layers without points,
            // the termination record included, do not stretch it.
            const float z = head.Z * f;
            for (int32_t i = 0; i < np; ++i) {
                const float p[3] = {pts[2 * i] * f, pts[2 * i + 1] * f, z};
                for (int a = 0; a < 3; ++a) {
                    if (empty || p[a] < mn[a]) mn[a] = p[a];
                    if (empty || p[a] > mx[a]) mx[a] = p[a];
                }
                empty = false;
            }
            // Counted in 32-bit words: two counts plus x and y per point. A contour of 4 points
            // adds 10 words, 40 bytes in the file.
            rec.Size += 2 + 2 * static_cast<int64_t>(np);
        }
        FLayers.push_back(rec);
        if (AProgress != nullptr && FLayers.size() % 100 == 0 && size > 0) {
            AProgress->SetProgress(static_cast<int32_t>(s.GetPosition() * 100 / size), "");
        }
        pos = s.GetPosition();
    }
    FBox.Min = {mn[0], mn[1], mn[2], 0};
    FBox.Max = {mx[0], mx[1], mx[2], 0};
}

TQGS_SLCFile::~TQGS_SLCFile() = default;

std::unique_ptr<TQGS_SLCFile> TQGS_SLCFile::CreateFromFile(const std::string& AFileName, TProgressHandler* AProgress)
{
    // Writing by others is denied while the file is open because LoadLayer relies on the offsets
    // and sizes noted at opening.
    auto s = std::make_unique<TUniCodeFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQGS_SLCFile>(s.release(), true, AProgress);
}

float TQGS_SLCFile::GetLayerThickness()
{
    return FSampling.empty() ? 0.0f : FSampling[0].LayerThickness * FUnitFactor;
}

float TQGS_SLCFile::GetLayerZ(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= GetLayerCount()) {
        return 0.0f;
    }
    return FLayers[static_cast<size_t>(AIndex)].Z * FUnitFactor;
}

// Reads the layer in one block and splits it into contours, which are added to what ASlice already
// holds. It moves the shared stream and reuses FWords and FPoints, so two calls on the same object
// must not overlap.
void TQGS_SLCFile::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool /*ACollectInfo*/,
                             const TQGS_Position* APosition, TQGS_CalculationState* /*AState*/)
{
    if (AIndex < 0 || AIndex >= GetLayerCount()) {
        return;
    }
    const TSLCLayerRecord& rec = FLayers[static_cast<size_t>(AIndex)];
    if (rec.ContourCount <= 0) {
        return;
    }
    FStream->SetPosition(rec.Offset);
    FWords.resize(static_cast<size_t>(rec.Size));
    ReadWords(*FStream, FWords.data(), rec.Size);
    const float f = FUnitFactor;
    size_t w = 0;
    for (int32_t c = 0; c < rec.ContourCount; ++c) {
        // The open checked these counts against the file.
        if (w + 2 > FWords.size()) {
            InvalidContourData();
        }
        const int32_t np = static_cast<int32_t>(FWords[w]);
        // Steps over both counts; the second one is not used.
        w += 2;
        // Tested against the words still unread, so the pointer below never covers more than
        // FWords holds, whatever the stream delivers this time.
        if (np < 0 || static_cast<size_t>(np) * 2 > FWords.size() - w) {
            InvalidContourData();
        }
        PQGS_SliceContour contour = ASlice.AddContour();
        const float* xy = reinterpret_cast<const float*>(FWords.data() + w);
        // Metric points go straight from the read buffer; inch points need a scaled copy first.
        if (f == 1.0f) {
            ASlice.AddContourPoints(contour, APosition, xy, np);
        } else {
            FPoints.resize(static_cast<size_t>(np) * 2);
            for (int32_t i = 0; i < 2 * np; ++i)
                FPoints[static_cast<size_t>(i)] = xy[i] * f;
            ASlice.AddContourPoints(contour, APosition, FPoints.data(), np);
        }
        w += static_cast<size_t>(np) * 2;
    }
}

// ---- writer ----

TQGS_SliceExporter_SLC::TQGS_SliceExporter_SLC(TStream* AStream, bool AOwnsStream, int32_t ALayerCount,
                                               float ALayerThickness, bool AMetric, uint8_t AType)
    : FStream(AStream), FOwnsStream(AOwnsStream), FLayerCount(ALayerCount), FLayerThickness(ALayerThickness),
      FMetric(AMetric), FType(AType)
{
    try {
        WriteHeaderBlock(*FStream, ComposeHeaderText());
        // 256 zero bytes, the entry count and one 16-byte entry: 273 bytes behind the 512-byte
        // header, so in a new file the first layer starts at byte 785.
        uint8_t tail[ReservedBytes + 1 + 16] = {};
        tail[ReservedBytes] = 1;
        // The thickness is stored in the file's unit, e.g. 0.0508 mm as 0.002 inch.
        const float entry[4] = {0.0f, FMetric ? FLayerThickness : FLayerThickness / InchMM, 0.0f, 0.0f};
        std::memcpy(tail + ReservedBytes + 1, entry, sizeof(entry));
        FStream->WriteBuffer(tail, sizeof(tail));
    } catch (...) {
        // The destructor does not run when a constructor throws, so an owned stream has to be
        // deleted here.
        if (FOwnsStream) {
            delete FStream;
        }
        throw;
    }
}

// Releases the stream without completing the file; the final extents and termination record are
// written by FinishExport alone.
TQGS_SliceExporter_SLC::~TQGS_SliceExporter_SLC()
{
    if (FOwnsStream) {
        delete FStream;
    }
}

std::string TQGS_SliceExporter_SLC::ComposeHeaderText() const
{
    // The box is kept in millimetres and scaled here: in an inch file an x range of -25.4 to 25.4
    // is written as "-1.000,1.000".
    const float s = FMetric ? 1.0f : 1.0f / InchMM;
    std::string t = "-SLCVER 2.0 ";
    t += FMetric ? "-UNIT MM " : "-UNIT INCH ";
    if (FType == 1) t += "-TYPE PART ";
    if (FType == 2) t += "-TYPE SUPPORT ";
    if (FType == 3) t += "-TYPE WEB ";
    t += "-PACKAGE quarvix Vantor " + GetProgramVersionString() + " ";
    // EXTENTS stands last since the reader takes its value up to the end of the text. Before the
    // first point the box, and so each number, is zero.
    t += Format("-EXTENTS %.3f,%.3f %.3f,%.3f %.3f,%.3f", FMin[0] * s, FMax[0] * s, FMin[1] * s, FMax[1] * s,
                FMin[2] * s, FMax[2] * s);
    t += " ";
    return t;
}

void TQGS_SliceExporter_SLC::WriteHeaderBlock(TStream& AStream, const std::string& text)
{
    if (static_cast<int32_t>(text.size()) > MaxHeaderText) {
        throw Exception("header too large");
    }
    uint8_t block[HeaderBlockSize];
    std::memset(block, ' ', sizeof(block));
    std::memcpy(block, text.data(), text.size());
    block[509] = 13;
    block[510] = 10;
    block[511] = 26;
    AStream.SetPosition(0);
    AStream.WriteBuffer(block, sizeof(block));
    // Going to the end lets FinishExport append after rewriting the header. It also means the
    // constructor needs an empty stream, or its reserved bytes would land behind the old content.
    AStream.SetPosition(AStream.GetSize());
}

void TQGS_SliceExporter_SLC::AddToBox(float X, float Y, float Z)
{
    // The first point seeds both bounds; starting from the zeros would pull the origin into the
    // box. A NaN seed stays, since each later comparison with it is false.
    if (FBoxEmpty) {
        FMin[0] = FMax[0] = X;
        FMin[1] = FMax[1] = Y;
        FMin[2] = FMax[2] = Z;
        FBoxEmpty = false;
        return;
    }
    FMin[0] = X < FMin[0] ? X : FMin[0];
    FMax[0] = X > FMax[0] ? X : FMax[0];
    FMin[1] = Y < FMin[1] ? Y : FMin[1];
    FMax[1] = Y > FMax[1] ? Y : FMax[1];
    FMin[2] = Z < FMin[2] ? Z : FMin[2];
    FMax[2] = Z > FMax[2] ? Z : FMax[2];
}

// Loads the layer without a position, so its points are written untransformed.
void TQGS_SliceExporter_SLC::ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ)
{
    TQGS_Slice slice;
    ASliceFile.LoadLayer(ALayerIndex, slice, true, nullptr, nullptr);
    ExportSlice(slice, AZ);
}

namespace {

// What an SLC layer adds to the extents, behind its encoded bytes: its first
// point (the first point of all seeds an empty box) and the lowest and
// highest x and y of its points by AddToBox's rule, started from the
// infinities so that merging them gives the box of the points one by one,
// NaN included.
struct TSLCLayerTrailer {
    float FirstX = 0, FirstY = 0;
    float LoX = std::numeric_limits<float>::infinity();
    float HiX = -std::numeric_limits<float>::infinity();
    float LoY = std::numeric_limits<float>::infinity();
    float HiY = -std::numeric_limits<float>::infinity();
    int32_t HasPoints = 0;
};

} // namespace

// Changes no member and reads just the unit, so several threads can encode layers of one exporter
// at once, each with its own ABuffer. The extents go into the trailer instead of the box for that
// reason.
size_t TQGS_SliceExporter_SLC::EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const
{
    // Scratch of each encoding thread, kept from layer to layer.
    thread_local std::vector<float> values;
    TEncodedLayerBytes w(ABuffer);
    TSLCLayerTrailer trailer;
    const struct {
        float Z;
        int32_t Count;
    } head{FMetric ? AZ : AZ / InchMM, ASlice.GetContourCount()};
    w.WriteBuffer(&head, sizeof(head));
    for (int32_t c = 0; c < ASlice.GetContourCount(); ++c) {
        const TQGS_SliceContour* contour = ASlice.GetContour(c);
        const int32_t n = contour->PointCount;
        // Grown only, never refilled with zeros for a shorter contour.
        const size_t count = 2 + 2 * static_cast<size_t>(n);
        if (values.size() < count) {
            values.resize(count);
        }
        // The counts are copied as raw bits into the float buffer, so a contour goes out in one
        // write. The second count is written as 0.
        const int32_t counts[2] = {n, 0};
        std::memcpy(values.data(), counts, sizeof(counts));
        float* out = values.data() + 2;
        if (n > 0) {
            if (trailer.HasPoints == 0) {
                const TQGS_SlicePoint first = *ASlice.GetContourPoint(contour, 0);
                trailer.FirstX = first.x;
                trailer.FirstY = first.y;
                trailer.HasPoints = 1;
            }
            float loX = trailer.LoX, hiX = trailer.HiX, loY = trailer.LoY, hiY = trailer.HiY;
            // A contour's points lie consecutively within the slice's point
            // blocks: walk them a block's run at a time.
            for (int32_t i = 0; i < n;) {
                const TQGS_SlicePoint* p = ASlice.GetContourPoint(contour, i);
                const int32_t at = (contour->FirstIndex + i) % TQGS_Slice::PointsPerBlock;
                // The run ends at the contour's end or the block's, whichever comes first: 5
                // points starting two before a block's end are taken as runs of 2 and 3.
                const int32_t run = std::min(n - i, TQGS_Slice::PointsPerBlock - at);
                for (int32_t k = 0; k < run; ++k, out += 2) {
                    const float x = p[k].x, y = p[k].y;
                    out[0] = FMetric ? x : x / InchMM;
                    out[1] = FMetric ? y : y / InchMM;
                    // Bounds are gathered from the millimetre values, not from the converted ones
                    // in out.
                    loX = x < loX ? x : loX;
                    hiX = x > hiX ? x : hiX;
                    loY = y < loY ? y : loY;
                    hiY = y > hiY ? y : hiY;
                }
                i += run;
            }
            trailer.LoX = loX;
            trailer.HiX = hiX;
            trailer.LoY = loY;
            trailer.HiY = hiY;
        }
        w.WriteBuffer(values.data(), static_cast<int64_t>(count) * 4);
    }
    w.AppendTrailer(trailer);
    return w.Used();
}

// Appends at the stream's position, so layers must arrive in file order, one at a time, even when
// they were encoded in parallel.
void TQGS_SliceExporter_SLC::ExportEncoded(const char* ABytes, size_t ALength, float AZ)
{
    TSLCLayerTrailer trailer;
    // ALength includes the trailer; the returned length covers the layer's own bytes, and just
    // those reach the file.
    const size_t length = TakeEncodedTrailer(ABytes, ALength, trailer);
    FLastHeight = AZ;
    // The layer's bytes are whole already: one write, without copying them
    // through a buffer of this writer.
    FStream->WriteBuffer(ABytes, static_cast<int64_t>(length));
    if (trailer.HasPoints != 0) {
        // The first point goes in before the bounds so that it seeds an empty box. A layer without
        // points has infinite bounds and is left out altogether.
        AddToBox(trailer.FirstX, trailer.FirstY, AZ);
        FMin[0] = trailer.LoX < FMin[0] ? trailer.LoX : FMin[0];
        FMax[0] = trailer.HiX > FMax[0] ? trailer.HiX : FMax[0];
        FMin[1] = trailer.LoY < FMin[1] ? trailer.LoY : FMin[1];
        FMax[1] = trailer.HiY > FMax[1] ? trailer.HiY : FMax[1];
    }
}

void TQGS_SliceExporter_SLC::ExportSlice(const TQGS_Slice& ASlice, float AZ)
{
    const size_t n = EncodeSlice(ASlice, AZ, FEncoded);
    ExportEncoded(FEncoded.data(), n, AZ);
}

void TQGS_SliceExporter_SLC::FinishExport(TProgressHandler* /*AProgress*/)
{
    // The header comes first because WriteHeaderBlock leaves the stream at its end, where the
    // termination record belongs.
    WriteHeaderBlock(*FStream, ComposeHeaderText());
    // With a last layer at 10 mm and a thickness of 0.1 mm the record carries 10.1 mm; without
    // layers, the thickness alone. The count of -1 is what the reader stops at.
    const float z = FLastHeight + FLayerThickness;
    const struct {
        float Z;
        int32_t Count;
    } term{FMetric ? z : z / InchMM, -1};
    FStream->WriteBuffer(&term, sizeof(term));
}
