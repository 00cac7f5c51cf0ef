/*
 * Reads and writes slices as text made of tokens between white space, in two dialects, V0 and V20.
 * Opening a file parses the header for dialect and unit, then runs through the layers once and
 * notes offset, height and extent of each; loading a layer seeks to its offset and parses it again
 * with the same routine. The tables keep the file's own unit, and results are converted to mm on
 * the way out. The writer takes slices in mm and writes inches: the constructor puts the header,
 * each layer is encoded in memory and passed on, and FinishExport must come last because it writes
 * the end mark and whatever is still buffered.
 */
#include "slice/formats/Unit_QGS_SSLFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FastVectorList.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SliceExportCoding.h"

namespace {

constexpr double InchMM = 25.4;
constexpr size_t WriteChunk = 65536;

inline bool IsWhite(uint8_t b)
{
    return b == 9 || b == 10 || b == 13 || b == 32;
}

[[noreturn]] void InvalidLayerData()
{
    throw Exception("Invalid Layer Data! ");
}

// A coordinate or height: the whole token must be a number.
bool ParseNumber(const std::string& T, double& V)
{
    const char* b = T.data();
    const char* e = b + T.size();
    // std::from_chars does not take a leading plus, so "+1.5" is handed over as "1.5".
    if (b != e && *b == '+') {
        ++b;
    }
    auto r = std::from_chars(b, e, V);
    // Refuses a token with text left over, such as "1.5x", a value out of range, and the words for
    // infinity and NaN, which from_chars itself would accept.
    return r.ec == std::errc() && r.ptr == e && std::isfinite(V);
}

// For a layer's height and thickness. At the end of the data the token is empty and fails here
// too, so a layer cut off after its Z raises an error.
double TokenNumber(const std::string& T)
{
    double v = 0;
    if (!ParseNumber(T, v)) {
        throw EConvertError("\"" + T + "\" is not a valid floating point value");
    }
    return v;
}

} // namespace

// ---- lookup table ----

void TFastSSLLookupTableList::Add(const TSSLLookupEntry& AEntry)
{
    // A block is added when the count reaches a multiple of the block size, so entry n lies in
    // block n / EntriesPerBlock. Entries already stored are not moved by growth.
    if (FCount % EntriesPerBlock == 0) {
        FBlocks.push_back(std::make_unique<TSSLLookupEntry[]>(EntriesPerBlock));
    }
    FBlocks.back()[FCount % EntriesPerBlock] = AEntry;
    ++FCount;
}

void TFastSSLLookupTableList::Get(int32_t AIndex, TSSLLookupEntry& AEntry) const
{
    if (AIndex < 0 || AIndex >= FCount) {
        throw Exception("invalid array index");
    }
    AEntry = FBlocks[static_cast<size_t>(AIndex / EntriesPerBlock)][AIndex % EntriesPerBlock];
}

void TFastSSLLookupTableList::Clear()
{
    FBlocks.clear();
    // The count has to go back together with the blocks: at 0 the next Add makes a new block,
    // while an old count could send it into an empty list.
    FCount = 0;
}

// ---- token reader ----

void TBufferReader_SSL::SkipWhitespace()
{
    while (!AtEnd() && IsWhite(Peek()))
        ReadByte();
}

// The line end stays in the result. White space behind it is dropped as well, which covers the
// second byte of a CR LF pair, blank lines and the indent of the next line. The reader then stands
// on the first character that says what the next line is.
std::string TBufferReader_SSL::ReadLine()
{
    std::string line;
    while (!AtEnd()) {
        const uint8_t b = ReadByte();
        line.push_back(static_cast<char>(b));
        if (b == 10 || b == 13) {
            break;
        }
    }
    SkipWhitespace();
    return line;
}

void TBufferReader_SSL::SkipComment()
{
    do {
        // Takes a whole block of consecutive comment lines in one call.
        ReadLine();
    } while (!AtEnd() && Peek() == '#');
}

// Goes line by line, with the first character choosing the treatment, until a line begins with Z.
// Dialect, unit and data start must all be found by then.
void TBufferReader_SSL::ReadHeader(TSSLHeader& AHeader)
{
    AHeader = TSSLHeader{};
    SkipWhitespace();
    while (!AtEnd()) {
        const uint8_t c = Peek();
        if (c == 'Z') {
            const int64_t p = GetPosition();
            // An offset that does not fit 32 bits leaves DataStart unset, and the test at the end
            // refuses the file.
            if (p <= std::numeric_limits<int32_t>::max()) {
                AHeader.DataStart = static_cast<int32_t>(p);
            }
            // The Z is left unread, since the layer scan expects it as its first token.
            break;
        }
        if (c == '#') {
            SkipComment();
            continue;
        }
        if (c == 'U') {
            const std::string line = UpperCaseASCII(ReadLine());
            // The unit line counts once the V20 line has been seen, so the order of the two lines
            // matters. Millimetres are looked for first.
            if (AHeader.Dialect == 20) {
                if (line.find("MM") != std::string::npos) {
                    AHeader.Unit = 0;
                } else if (line.find("IN") != std::string::npos) {
                    AHeader.Unit = 1;
                }
            }
            continue;
        }
        const std::string line = UpperCaseASCII(ReadLine());
        // The order of the two tests does not matter, because "V20" does not contain "V0".
        if (line.find("V0") != std::string::npos) {
            AHeader.Dialect = 10;
        } else if (line.find("V20") != std::string::npos) {
            AHeader.Dialect = 20;
        }
        // Looks for parts of the line, so "FILE(0,KUNITS(INCH)", as the exporter below writes it,
        // gives inches.
        if (line.find("UNITS") != std::string::npos) {
            if (line.find("(MM)") != std::string::npos) {
                AHeader.Unit = 0;
            } else if (line.find("(INCH)") != std::string::npos) {
                AHeader.Unit = 1;
            }
        }
    }
    if (AHeader.DataStart == -1 || AHeader.Dialect == -1 || AHeader.Unit == -1) {
        throw Exception("Invalid SSL Header");
    }
    // ReadLayer depends on these two, so the header must be read before any layer.
    Dialect = AHeader.Dialect;
    UnitFactor = AHeader.Unit == 1 ? InchMM : 1.0;
}

// Reads up to the next white space, then past it, so the reader is left on the following token. It
// does not skip white space in front: the caller must already stand on a token, and an empty
// result then means the end of the data.
void TBufferReader_SSL::ReadToken(std::string& AToken)
{
    AToken.clear();
    while (true) {
        // The index test comes first and spares the call of AtEnd for bytes already in the buffer.
        // Reading Buffer[ReadIndex] afterwards relies on AtEnd having supplied more bytes when it
        // answers false.
        if (ReadIndex >= Fill && AtEnd()) {
            break;
        }
        const uint8_t b = Buffer[ReadIndex];
        if (IsWhite(b)) {
            break;
        }
        // A token of exactly MaxTokenLength bytes is accepted; one byte more raises the error.
        if (static_cast<int32_t>(AToken.size()) >= MaxTokenLength) {
            throw Exception("Invalid SSL Command Size");
        }
        AToken.push_back(static_cast<char>(b));
        ReadByte();
    }
    // Taken before the white space behind the token is read, because the position is then exactly
    // one past the Z. The scan stores this offset for later loading.
    if (AToken.size() == 1 && AToken[0] == 'Z') {
        LastZPosition = GetPosition() - 1;
    }
    while (true) {
        if (ReadIndex >= Fill && AtEnd()) {
            break;
        }
        if (!IsWhite(Buffer[ReadIndex])) {
            break;
        }
        ReadByte();
    }
}

// Parses one layer from behind its Z up to the token that does not belong to it, which is handed
// back in AToken. AInfo, ASlice and ALines may each be null, so scanning and loading share this
// code. Height, thickness, box and area stay in the file's unit; slice points and line segments
// are in mm.
void TBufferReader_SSL::ReadLayer(float& AZ, float& AThickness, TLayerInfo* AInfo, TQGS_Slice* ASlice,
                                  TFastVectorList* ALines, std::string& AToken, const TQGS_Position* APosition)
{
    std::string t;
    ReadToken(t);
    AZ = static_cast<float>(TokenNumber(t));
    ReadToken(t);
    AThickness = static_cast<float>(TokenNumber(t));
    const float zmm = static_cast<float>(AZ * UnitFactor);
    if (ASlice != nullptr) {
        ASlice->Z = zmm;
    }
    if (AInfo != nullptr) {
        // Min and Max are not set here. They mean something once BoxEmpty is false, which the
        // first point sees to.
        AInfo->BoxEmpty = true;
        AInfo->Area = 0;
        AInfo->ClosedContourCount = 0;
        AInfo->OpenContourCount = 0;
    }

    // The current entry: its first point and the last point (file unit and
    // mm), and the slice contour it fills.
    bool hatchGroup = false;
    bool havePoint = false;
    double fx = 0, fy = 0, px = 0, py = 0;
    float fxm = 0, fym = 0, pxm = 0, pym = 0;
    PQGS_SliceContour contour = nullptr;
    const bool v20 = Dialect == 20;

    auto segment = [&](float ax, float ay, float bx, float by) {
        if (ALines != nullptr) {
            ALines->AddSegment(TVector3f{ax, ay, zmm}, TVector3f{bx, by, zmm});
        }
    };
    // Takes a point in file units and keeps it twice, in that unit for box and area and in mm for
    // the slice and the lines.
    auto addPoint = [&](double x, double y) {
        const float xm = static_cast<float>(x * UnitFactor);
        const float ym = static_cast<float>(y * UnitFactor);
        if (AInfo != nullptr) {
            const float fx32 = static_cast<float>(x), fy32 = static_cast<float>(y);
            if (AInfo->BoxEmpty) {
                AInfo->MinX = AInfo->MaxX = fx32;
                AInfo->MinY = AInfo->MaxY = fy32;
                AInfo->BoxEmpty = false;
            } else {
                AInfo->MinX = std::min(AInfo->MinX, fx32);
                AInfo->MaxX = std::max(AInfo->MaxX, fx32);
                AInfo->MinY = std::min(AInfo->MinY, fy32);
                AInfo->MaxY = std::max(AInfo->MaxY, fy32);
            }
        }
        // In a hatch group the first point is merely remembered; the second completes the hatch.
        // Two points thus give one hatch and no contour.
        if (hatchGroup) {
            if (!havePoint) {
                fx = x, fy = y, fxm = xm, fym = ym;
            } else {
                if (ASlice != nullptr) {
                    ASlice->AddHatch(APosition, fxm, fym, xm, ym);
                }
                segment(fxm, fym, xm, ym);
            }
        } else {
            // The slice's contour is made with the first point, so an entry without points leaves
            // no empty contour behind.
            if (!havePoint) {
                fx = x, fy = y, fxm = xm, fym = ym;
                if (ASlice != nullptr) {
                    contour = ASlice->AddContour();
                }
            } else {
                segment(pxm, pym, xm, ym);
                if (AInfo != nullptr) {
                    // Sums the signed strip between each edge and the x axis; the closing edge is
                    // added in closeContour. For the square (0,0), (1,0), (1,1), (0,1) the edge
                    // from (1,1) to (0,1) gives (1 - 0) * (1 + 1) / 2 = 1 and the rest 0, so a
                    // counterclockwise contour counts positive.
                    AInfo->Area += (px - x) * (y + py) / 2;
                }
            }
            if (ASlice != nullptr) {
                ASlice->AddContourPoint(contour, APosition, xm, ym);
            }
        }
        havePoint = true;
        px = x, py = y, pxm = xm, pym = ym;
    };
    auto readPoint = [&](const std::string& xt) {
        // The x token is the caller's t, passed by reference, so y needs a string of its own.
        std::string yt;
        ReadToken(yt);
        double x = 0, y = 0;
        if (!ParseNumber(xt, x) || !ParseNumber(yt, y)) {
            InvalidLayerData();
        }
        addPoint(x, y);
    };
    // The first point is repeated in the slice and the edge leading back to it is added to lines
    // and area. A C without any point before it changes nothing and is not counted.
    auto closeContour = [&]() {
        if (havePoint) {
            if (ASlice != nullptr) {
                ASlice->AddContourPoint(contour, APosition, fxm, fym);
            }
            segment(pxm, pym, fxm, fym);
            if (AInfo != nullptr) {
                AInfo->Area += (px - fx) * (fy + py) / 2;
                ++AInfo->ClosedContourCount;
            }
        }
        havePoint = false;
        contour = nullptr;
    };
    auto startGroup = [&](const std::string& g) {
        int32_t group = 0;
        if (!TryStrToInt(g, group)) {
            InvalidLayerData();
        }
        // Group 24 holds hatches; any other whole number is taken as a group of contours.
        hatchGroup = group == 24;
        havePoint = false;
        contour = nullptr;
        // This overwrites t, to which g refers as well, so g must not be used from here on.
        ReadToken(t); // the point count, not compared with the points
    };

    if (v20) {
        ReadToken(t);
        // A layer may hold no entries at all; the token already belongs to the next layer or ends
        // the file.
        if (t.empty() || t == "Z" || t == "END") {
            AToken = t;
            return;
        }
        startGroup(t);
        while (true) {
            ReadToken(t);
            // Length alone tells a coordinate from a command. The longest word expected here, END,
            // has three characters, while numbers with six decimals have at least eight. A number
            // shorter than four characters ends the layer.
            if (t.size() >= 4) {
                readPoint(t);
            } else if (t == "C" && !hatchGroup) {
                closeContour();
            } else if (t == "O") {
                if (havePoint) {
                    if (hatchGroup) {
                        segment(pxm, pym, fxm, fym);
                    }
                    if (AInfo != nullptr) {
                        ++AInfo->OpenContourCount;
                    }
                }
                havePoint = false;
                contour = nullptr;
            } else if (t == "*") {
                ReadToken(t);
                if (t.empty() || t == "Z" || t == "END") {
                    AToken = t;
                    return;
                }
                startGroup(t);
            } else {
                // Whatever else turns up is handed back unjudged; ScanLayers raises an error
                // unless it is Z, END or the end of the data.
                AToken = t;
                return;
            }
        }
    }
    // V0 has no groups: hatchGroup stays false, and the first point after a C begins the next
    // contour.
    while (true) {
        ReadToken(t);
        if (t.size() >= 4) {
            readPoint(t);
        } else if (t == "C") {
            closeContour();
        } else {
            AToken = t;
            return;
        }
    }
}

// ---- reader ----

TQGS_SSLFile::TQGS_SSLFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress)
{
    FReader = std::make_unique<TBufferReader_SSL>(FStream);
    // Stands outside the try block, so a bad header keeps its own message, while errors from the
    // scan are given one common text.
    FReader->ReadHeader(FHeader);
    UnitFactor = static_cast<float>(FReader->UnitFactor);
    FTable = std::make_unique<TFastSSLLookupTableList>();
    try {
        Scan(AProgress);
    } catch (const Exception&) {
        // The layers found before the failure are dropped from both tables together.
        FTable->Clear();
        LayerInfos.Clear();
        throw Exception("Invalid SSL File! at run: HandleLookUpTable");
    }
}

TQGS_SSLFile::~TQGS_SSLFile()
{
    // The reader works on the stream kept by the base class, whose destructor runs after this
    // body, so the reader goes first.
    FTable.reset();
    FReader.reset();
}

std::unique_ptr<TQGS_SSLFile> TQGS_SSLFile::CreateFromFile(const std::string& AFileName, TProgressHandler* AProgress)
{
    auto s = std::make_unique<TUniCodeFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQGS_SSLFile>(s.release(), true, AProgress);
}

// Pairs the pushed progress interval with one pop on either way out, so a failed scan does not
// leave the handler with an extra interval.
void TQGS_SSLFile::Scan(TProgressHandler* AProgress)
{
    if (AProgress != nullptr) {
        AProgress->PushInterval(100);
    }
    try {
        ScanLayers(AProgress);
    } catch (...) {
        if (AProgress != nullptr) {
            AProgress->PopInterval();
        }
        throw;
    }
    if (AProgress != nullptr) {
        AProgress->PopInterval();
    }
}

void TQGS_SSLFile::ScanLayers(TProgressHandler* AProgress)
{
    FBox = TOutbox{};
    // The xy box starts from the first layer that has points; starting from zeros would pull the
    // origin in.
    bool xyEmpty = true;
    int32_t n = 0;
    std::string token;
    FReader->ReadToken(token);
    // The end of the data closes the list just as END does.
    while (!token.empty() && token != "END") {
        if (token != "Z") {
            // A layer ended on a stray token: reading on from it could only
            // guess where the next layer begins.
            throw Exception("Invalid SSL File! at run: HandleLookUpTable");
        }
        // Must be copied before ReadLayer runs, because that call reads on to the next layer's Z
        // and overwrites LastZPosition.
        const int64_t tokenStart = FReader->LastZPosition;
        // The table stores offsets in 32 bits, so a layer that starts beyond 2147483647 cannot be
        // recorded.
        if (tokenStart > std::numeric_limits<int32_t>::max()) {
            throw Exception("Invalid SSL File! at run: HandleLookUpTable");
        }
        PLayerInfo info = LayerInfos.Add();
        float z = 0, thickness = 0;
        try {
            FReader->ReadLayer(z, thickness, info, nullptr, nullptr, token);
        } catch (const Exception&) {
            throw Exception("Invalid Layer Data! ");
        }
        info->Valid = true;
        if (!info->BoxEmpty) {
            if (xyEmpty) {
                FBox.Min.x = info->MinX, FBox.Min.y = info->MinY;
                FBox.Max.x = info->MaxX, FBox.Max.y = info->MaxY;
                xyEmpty = false;
            } else {
                FBox.Min.x = std::min(FBox.Min.x, info->MinX);
                FBox.Min.y = std::min(FBox.Min.y, info->MinY);
                FBox.Max.x = std::max(FBox.Max.x, info->MaxX);
                FBox.Max.y = std::max(FBox.Max.y, info->MaxY);
            }
        }
        FTable->Add(TSSLLookupEntry{z, thickness, static_cast<int32_t>(tokenStart), 0, 0});
        // Heights are taken from layers without points as well, unlike the xy extent above.
        if (n == 0) {
            FBox.Min.z = FBox.Max.z = z;
        } else {
            FBox.Min.z = std::min(FBox.Min.z, z);
            FBox.Max.z = std::max(FBox.Max.z, z);
        }
        ++n;
        if (AProgress != nullptr) {
            // The number of layers is unknown until the end, so the bar runs in circles: it moves
            // a step every ten layers, stands at 99 for layer 990 and is back at 0 for layer 1000.
            AProgress->SetProgress((n / 10) % 100, Format("Searching Layer %d ", n));
        }
    }
}

// The scan gathered the box in file units, z included, so the three axes are converted alike. FBox
// itself is left as it is, and repeated calls do not scale it twice.
void TQGS_SSLFile::GetOutbox(TOutbox& Box)
{
    Box = FBox;
    if (FHeader.Unit == 1) {
        for (int i = 0; i < 3; ++i) {
            Box.Min[i] = static_cast<float>(Box.Min[i] * InchMM);
            Box.Max[i] = static_cast<float>(Box.Max[i] * InchMM);
        }
    }
}

float TQGS_SSLFile::GetLayerZ(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= GetLayerCount()) {
        throw Exception("invalid layer index");
    }
    TSSLLookupEntry e;
    FTable->Get(AIndex, e);
    return FHeader.Unit == 1 ? static_cast<float>(e.Z * InchMM) : e.Z;
}

// An index out of range answers true here, whereas GetLayerZ and LoadLayer raise an error for it.
bool TQGS_SSLFile::IsLayerEmpty(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= GetLayerCount() || AIndex >= LayerInfos.GetCount()) {
        return true;
    }
    return LayerInfos.Get(AIndex)->BoxEmpty;
}

void TQGS_SSLFile::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool /*ACollectInfo*/,
                             const TQGS_Position* APosition, TQGS_CalculationState* /*AState*/)
{
    if (AIndex < 0 || AIndex >= GetLayerCount()) {
        throw Exception("invalid layer index");
    }
    TSSLLookupEntry e;
    FTable->Get(AIndex, e);
    // The offset points at the Z itself. Reading that one token leaves the reader on the height,
    // where ReadLayer expects to start.
    FReader->Seek(e.Offset);
    std::string token;
    FReader->ReadToken(token);
    float z = 0, thickness = 0;
    // No info record is passed, so loading leaves the scan's results alone. The token that ends
    // the layer is not needed.
    FReader->ReadLayer(z, thickness, nullptr, &ASlice, nullptr, token, APosition);
}

// ---- writer ----

TQGS_SliceExporter_SSL::TQGS_SliceExporter_SSL(TStream* AStream, bool AOwnsStream, int32_t ALayerCount,
                                               float ALayerThickness, int32_t ADialect)
    : FStream(AStream), FOwnsStream(AOwnsStream), FLayerCount(ALayerCount), FLayerThickness(ALayerThickness),
      FDialect(ADialect)
{
    // Put copies into this buffer, so it needs its size before the header is written.
    FBuffer.resize(WriteChunk);
    try {
        FStream->SetPosition(0);
        if (FDialect == 20) {
            static const char* const Groups[] = {
                "0 DEFAULT", "1 Base", "2 BaseSparse", "3 BaseTop", "4 Part", "5 PartFast", "6 PartSmall",
                "7 PartMating", "8 SupportFace", "9 SupportFace2", "10 Support", "11 SupportBottomSmall",
                "12 SupportBottom", "13 SupportSparse", "14 SupportPerf", "15 SupportSparsePerf", "16 SupportSmall",
                "17 SupportBox", "18 SupportBoxPerf", "19 PartXHatch", "20 PartXtended", "21 PartTooSmall",
                "22 PartExposed", "23 PartSemiSparse"};
            Put("Slice V20\nST 0.01\nU IN\n");
            for (const char* g : Groups) {
                Put("G (" + std::string(g) + ")\n");
            }
            // EncodeSlice refers to groups 24 and 25 declared here, and to group 4 from the list
            // above.
            Put("G (24 Hatches) 1 0.0 0.0 0.0 0.03 4\nG (25 OpenContours) 1 0.0 0.0 0.0 0.03 4\n");
        } else {
            Put("Slice V0\nFILE(0,KUNITS(INCH)\nSLICES()\n");
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so an owned stream
        // has to be released here.
        if (FOwnsStream) {
            delete FStream;
        }
        throw;
    }
}

// Buffered text is not written here; without FinishExport the last part of the output is missing
// from the stream.
TQGS_SliceExporter_SSL::~TQGS_SliceExporter_SSL()
{
    if (FOwnsStream) {
        delete FStream;
    }
}

// Text that no longer fits sends the buffer out first, which keeps the order of the output. Text
// larger than the whole buffer then goes directly to the stream.
void TQGS_SliceExporter_SSL::Put(const char* AText, size_t ALength)
{
    if (FUsed + ALength > FBuffer.size()) {
        FStream->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FUsed));
        FUsed = 0;
        if (ALength > FBuffer.size()) {
            FStream->WriteBuffer(AText, static_cast<int64_t>(ALength));
            return;
        }
    }
    std::memcpy(FBuffer.data() + FUsed, AText, ALength);
    FUsed += ALength;
}

namespace {

// "00" to "99".
struct TDigitPairs {
    // The pair for k starts at 2 * k: 37 is found at 74 and 75.
    char D[200];
    TDigitPairs()
    {
        for (int i = 0; i < 100; ++i) {
            D[2 * i] = static_cast<char>('0' + i / 10);
            D[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
const TDigitPairs DigitPairs;

// The digits of V at P, as "%u" writes them; answers the end.
inline char* WriteWholeNumber(char* P, uint64_t V)
{
    // Twenty digits are enough for the largest 64-bit value. They come out last digit first and
    // are copied in reverse; the do loop makes sure that 0 gives one digit.
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + V % 10);
        V /= 10;
    } while (V != 0);
    while (n > 0)
        *P++ = digits[--n];
    return P;
}

// Writes "%.6f" of AValue at P (room for 40 bytes) and answers the end:
// through a whole number of millionths where the rounding of the scaled
// value cannot differ from the exact decimal rounding, else (near-ties,
// huge values, negative zeros) through the exact conversion.
char* WriteFixed6(char* P, double AValue)
{
    const double s = AValue * 1e6;
    // Below this bound the value fits int64_t, and neighbouring doubles are about 0.00012 apart at
    // most, well under the 0.001 kept clear around a tie. A NaN fails the comparison and goes to
    // the exact conversion.
    if (std::fabs(s) < 1e12) {
        // Floor and the step up without jumps: whether a fraction lies
        // above one half is random from number to number, and a
        // mispredicted jump costs more than the rest of the digits.
        int64_t q = static_cast<int64_t>(s);
        // The cast cuts towards zero, which for negative values lies above the floor. For -1.3 it
        // gives -1, corrected to -2; the fraction is then 0.7 and the step up returns to -1.
        q -= static_cast<int64_t>(static_cast<double>(q) > s);
        const double d = s - static_cast<double>(q);
        q += static_cast<int64_t>(d > 0.5);
        // A small negative value that rounds to 0 must still be written as "-0.000000", and q has
        // lost that sign, so it takes the exact way.
        if (std::fabs(d - 0.5) > 1e-3 && (q != 0 || !std::signbit(AValue))) {
            uint64_t u = static_cast<uint64_t>(q);
            if (q < 0) {
                *P++ = '-';
                u = static_cast<uint64_t>(-q);
            }
            // With 1.2345678 q is 1234568: the whole part is 1, and 234568 is written as the pairs
            // 23, 45 and 68.
            uint64_t ip = u / 1000000;
            const uint32_t frac = static_cast<uint32_t>(u % 1000000);
            // Coordinates in inches mostly have one or two integer digits.
            if (ip < 10) {
                *P++ = static_cast<char>('0' + ip);
            } else if (ip < 100) {
                std::memcpy(P, DigitPairs.D + 2 * ip, 2);
                P += 2;
            } else {
                P = WriteWholeNumber(P, ip);
            }
            *P++ = '.';
            std::memcpy(P, DigitPairs.D + 2 * (frac / 10000), 2);
            std::memcpy(P + 2, DigitPairs.D + 2 * (frac / 100 % 100), 2);
            std::memcpy(P + 4, DigitPairs.D + 2 * (frac % 100), 2);
            return P + 6;
        }
    }
    return std::to_chars(P, P + 40, AValue, std::chars_format::fixed, 6).ptr;
}

// Writes U millionths (below 2^31) as "%.6f" does at P and answers the end.
inline char* WriteMillionths(char* P, uint32_t U)
{
    uint32_t ip = U / 1000000;
    const uint32_t frac = U - ip * 1000000;
    if (ip < 100) {
        // One digit or two without a jump between them: a contour about
        // ten inches out crosses from one to the other all the time. For
        // one digit the second byte is overwritten by the point.
        const char* d = DigitPairs.D + 2 * ip;
        // For 7 the pair is "07" and two is 0, so P[0] gets the 7 and the point lands on P[1]. For
        // 12 two is 1, P gets "12" and the point follows behind it.
        const uint32_t two = ip >= 10;
        P[0] = d[1 - two];
        P[1] = d[1];
        P += 1 + two;
    } else {
        P = WriteWholeNumber(P, ip);
    }
    *P = '.';
    WriteSixDigits(P + 1, frac, DigitPairs.D);
    return P + 7;
}

// "x y\n" of a point in mm as inches, each "%.6f" (room for 96 bytes at
// P), and answers the end. Both coordinates go through one SSE2 register
// when both are positive (no sign, no negative zero) below 2000 inches and
// clear of a rounding tie; anything else takes WriteFixed6's way, with the
// same text.
inline char* WritePointInches(char* P, float AX, float AY)
{
#if defined(__SSE2__)
    // Millionths of an inch from one product instead of a division and a
    // product: the two differ from the exact millionths of the quotient by
    // a few units in the last place (below 1e-6 for values under 2e9),
    // far inside the 1e-3 distance from a tie that the fast way demands,
    // so both round to the same whole number.
    const __m128d s = _mm_mul_pd(_mm_set_pd(static_cast<double>(AY), static_cast<double>(AX)),
                                 _mm_set1_pd(1e6 / InchMM));
    // Signs clear (the product keeps the coordinate's, negative zero
    // included) and below 2e9 millionths: truncation is the floor and fits
    // 32 bits. A NaN fails the compare.
    const bool small = _mm_movemask_pd(s) == 0 && _mm_movemask_pd(_mm_cmplt_pd(s, _mm_set1_pd(2e9))) == 3;
    // A lane that is too large or NaN is masked to 0 first, so the conversion to 32 bits stays in
    // range; small has already ruled that point out.
    const __m128i t = _mm_cvttpd_epi32(_mm_and_pd(s, _mm_cmplt_pd(s, _mm_set1_pd(2e9))));
    const __m128d d = _mm_sub_pd(s, _mm_cvtepi32_pd(t));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const bool clear =
        _mm_movemask_pd(_mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(d, half), absMask), _mm_set1_pd(1e-3))) == 3;
    // Both coordinates have to qualify; if one fails, the whole point is written by the slower way
    // below.
    if (small && clear) {
        // The step up where the fraction lies above one half, as a lane
        // mask of -1 subtracted.
        const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(d, half)), _MM_SHUFFLE(3, 3, 2, 0));
        // The comparison gives 64-bit masks, and the shuffle has moved their lower halves into
        // lanes 0 and 1, next to the two whole numbers in t. Subtracting -1 adds the step, and
        // q[0] is then x and q[1] y.
        alignas(16) uint32_t q[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(q), _mm_sub_epi32(t, up));
        P = WriteMillionths(P, q[0]);
        *P++ = ' ';
        P = WriteMillionths(P, q[1]);
        *P++ = '\n';
        return P;
    }
#endif
    P = WriteFixed6(P, static_cast<double>(AX) / InchMM);
    *P++ = ' ';
    P = WriteFixed6(P, static_cast<double>(AY) / InchMM);
    *P++ = '\n';
    return P;
}

} // namespace

namespace {

// A layer's text in a buffer that grows by doubling and keeps its size.
class TLayerText {
public:
    // Works in the caller's buffer and just keeps a reference, so the buffer must outlive this
    // object. Reusing it for the next layer saves growing it again.
    explicit TLayerText(std::vector<char>& ABuffer) : FBuffer(ABuffer)
    {
        if (FBuffer.size() < 4096) {
            FBuffer.resize(4096);
        }
    }
    void Put(const char* AText, size_t ALength)
    {
        Room(ALength);
        std::memcpy(FBuffer.data() + FUsed, AText, ALength);
        FUsed += ALength;
    }
    void PutNumber(double AValue)
    {
        // Room may move the buffer, so it has to come before the pointer is taken from data().
        Room(64);
        FUsed = static_cast<size_t>(WriteFixed6(FBuffer.data() + FUsed, AValue) - FBuffer.data());
    }
    void PutPoint(float AX, float AY)
    {
        Room(96);
        FUsed = static_cast<size_t>(WritePointInches(FBuffer.data() + FUsed, AX, AY) - FBuffer.data());
    }
    void PutPoints(const TQGS_Slice& ASlice, const TQGS_SliceContour* AContour)
    {
        // A contour's points lie consecutively within the slice's point
        // blocks: walk them a block's run at a time, with room for all of
        // a run's points made once.
        const int32_t n = AContour->PointCount;
        for (int32_t i = 0; i < n;) {
            const TQGS_SlicePoint* p = ASlice.GetContourPoint(AContour, i);
            const int32_t at = (AContour->FirstIndex + i) % TQGS_Slice::PointsPerBlock;
            // Points are adjacent in memory within one block only. With 25 points left and 10
            // places to the block's end, this round takes 10 and the next asks for the point that
            // opens the following block.
            const int32_t run = std::min(n - i, TQGS_Slice::PointsPerBlock - at);
            // No call in the loop below grows the buffer, so out remains good for the whole run.
            Room(static_cast<size_t>(run) * 96);
            char* out = FBuffer.data() + FUsed;
            for (int32_t k = 0; k < run; ++k)
                out = WritePointInches(out, p[k].x, p[k].y);
            FUsed = static_cast<size_t>(out - FBuffer.data());
            i += run;
        }
    }
    size_t Used() const { return FUsed; }

private:
    void Room(size_t ALength)
    {
        if (FUsed + ALength > FBuffer.size()) {
            // Keeps the text written so far but may invalidate pointers into it. With 4096 bytes,
            // 4000 used and 200 wanted, the size becomes 8192; a request beyond double the size
            // gets exactly what it needs.
            FBuffer.resize(std::max(FBuffer.size() * 2, FUsed + ALength));
        }
    }

    std::vector<char>& FBuffer;
    size_t FUsed = 0;
};

} // namespace

// The height written is the caller's AZ, not the one the source file gives for the layer.
void TQGS_SliceExporter_SSL::ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ)
{
    TQGS_Slice slice;
    ASliceFile.LoadLayer(ALayerIndex, slice, true, nullptr, nullptr);
    ExportSlice(slice, AZ);
}

// Touches neither the stream nor the exporter's fields, so slices can be encoded into separate
// buffers and passed to ExportEncoded in layer order afterwards. The text's length is the return
// value; ABuffer is usually larger.
size_t TQGS_SliceExporter_SSL::EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const
{
    TLayerText out(ABuffer);
    out.Put("Z ", 2);
    out.PutNumber(static_cast<double>(AZ) / InchMM);
    out.Put(" ", 1);
    out.PutNumber(static_cast<double>(FLayerThickness) / InchMM);
    out.Put("\n", 1);
    for (int32_t c = 0; c < ASlice.GetContourCount(); ++c) {
        const TQGS_SliceContour* contour = ASlice.GetContour(c);
        const int32_t n = contour->PointCount;
        if (FDialect == 20) {
            if (n < 2) {
                continue;
            }
            // Forced open contours need no look at the ends.
            const bool closed = n > 2 && !ForceOpenContours && ASlice.IsContourClosed(contour, 0.01f);
            // Two points are written as a hatch. From three on, a contour whose ends meet within
            // 0.01 goes to group 4 and the rest to group 25.
            const char* head = n == 2 ? "24\n" : closed ? "4\n" : "25\n";
            out.Put(head, std::char_traits<char>::length(head));
            char count[16];
            char* end = std::to_chars(count, count + sizeof count - 1, n).ptr;
            *end++ = '\n';
            out.Put(count, static_cast<size_t>(end - count));
            out.PutPoints(ASlice, contour);
            // Both endings are four characters long. The star is what makes ReadLayer look for
            // another group or the end of the layer.
            out.Put(closed ? "C\n*\n" : "O\n*\n", 4);
        } else {
            // Here every contour written ends with C, whether its ends meet or not, and
            // ForceOpenContours has no effect. A single point is enough.
            if (n < 1) {
                continue;
            }
            out.PutPoints(ASlice, contour);
            out.Put("C\n", 2);
        }
    }
    // Hatches need a group number, so they are left out of a V0 file.
    if (FDialect == 20) {
        for (int32_t h = 0; h < ASlice.GetHatchCount(); ++h) {
            const TQGS_SliceHatch* hatch = ASlice.GetHatch(h);
            out.Put("24\n2\n", 5);
            out.PutPoint(hatch->X1, hatch->Y1);
            out.PutPoint(hatch->X2, hatch->Y2);
            out.Put("O\n*\n", 4);
        }
    }
    return out.Used();
}

void TQGS_SliceExporter_SSL::ExportSlice(const TQGS_Slice& ASlice, float AZ)
{
    const size_t n = EncodeSlice(ASlice, AZ, FLayerText);
    // The length must be n: FLayerText keeps the size of the largest layer so far, with old text
    // behind the new.
    ExportEncoded(FLayerText.data(), n, AZ);
}

void TQGS_SliceExporter_SSL::ExportEncoded(const char* ABytes, size_t ALength, float /*AZ*/)
{
    // With the buffer at 65536 bytes, layers under 16384 bytes are gathered in it; from there on a
    // layer goes straight to the stream. What was buffered before is written first, so the layers
    // stay in order.
    if (ALength < FBuffer.size() / 4) {
        Put(ABytes, ALength);
        return;
    }
    // A whole layer's text goes to the stream as it is, not through the
    // small buffer first.
    FStream->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FUsed));
    FUsed = 0;
    FStream->WriteBuffer(ABytes, static_cast<int64_t>(ALength));
}

// Belongs after the last layer, since a reader stops at END. It empties the buffer but leaves the
// stream open for its owner.
void TQGS_SliceExporter_SSL::FinishExport(TProgressHandler* /*AProgress*/)
{
    Put("END\n", 4);
    FStream->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FUsed));
    FUsed = 0;
}
