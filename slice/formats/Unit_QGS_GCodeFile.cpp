/*
 * Parses text G-code into layers of path points and gives a layer out as hatch lines. TGCodeParser
 * cuts the stream into words and reports one code per ParseNext call, leaving the numbers in its
 * fields until a later command overwrites them. The TQGS_GCodeFile constructor keeps the extrusion
 * state between these calls and passes G1 moves on as drawn or undrawn points, which
 * TQGS_GCodePathFile chains per height in a map keyed by GCodeLayerKey. BuildLayerList has to run
 * after the last point, because access by layer index uses its list and not the map.
 */
#include "slice/formats/Unit_QGS_GCodeFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"

namespace {

// Tabs are not among them and stay part of a word. Zero is, so the 0 that ReadCharRefill returns
// at the end also finishes a word.
inline bool IsSeparator(uint8_t c)
{
    return c == 0 || c == '\n' || c == '\r' || c == ' ';
}

struct TGCodeParseError {};

} // namespace

// Turns a height into whole thousandths, so that tiny differences between floats fall into one
// layer. Key is left untouched when the answer is false, as for infinities, NaN and values that do
// not fit.
bool GCodeLayerKey(float Z, int32_t& Key)
{
    const double k = static_cast<double>(Z) * 1000.0;
    // Half a unit beyond the int32 range still rounds into it (to even).
    if (!std::isfinite(k) || !(k >= -2147483648.5) || !(k < 2147483647.5)) {
        return false;
    }
    // Halves to even, as Pascal's Round; floor and a parity test are much
    // cheaper than the general rounding with its remainder.
    double f = std::floor(k);
    // 62.5 (Z 0.0625) has the even floor 62 and stays there, while 187.5 (Z 0.1875) has the odd
    // floor 187 and goes up to 188.
    const double diff = k - f;
    if (diff > 0.5 || (diff == 0.5 && (static_cast<int64_t>(f) & 1) != 0)) {
        f += 1.0;
    }
    Key = static_cast<int32_t>(f);
    return true;
}

float GCodeNumber(const char* Begin, const char* End)
{
    float v = 0.0f;
    auto r = std::from_chars(Begin, End, v, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == End) {
        return v;
    }
    // A leading "+", blanks the dialect does not split at, or a value beyond
    // the single range: the program's general number reading decides.
    double d = 0.0;
    if (TryStrToFloat(std::string_view(Begin, static_cast<size_t>(End - Begin)), d)) {
        return static_cast<float>(d);
    }
    return 0.0f;
}

// ---- parser ---------------------------------------------------------------------

TGCodeParser::TGCodeParser(TStream* AStream) : FStream(AStream) {}

uint8_t TGCodeParser::ReadCharRefill()
{
    if (Eof) {
        return 0;
    }
    const int32_t n = FStream->Read(FBuffer, BufferSize);
    FCount = n > 0 ? n : 0;
    FPosition = 0;
    const int64_t size = FStream->GetSize();
    const int64_t pos = FStream->GetPosition();
    if (size > 0) {
        // Counts bytes fetched, not bytes parsed, so it moves in buffer steps: 4096 of 16384 bytes
        // give 25.
        Progress = static_cast<int32_t>(pos * 100 / size);
    }
    FAtStreamEnd = pos >= size;
    if (FCount == 0) {
        Eof = true;
        return 0;
    }
    const uint8_t b = FBuffer[FPosition++];
    // Eof is set together with the last byte and not on the next attempt, so a loop on Eof ends
    // without an extra empty call.
    if (FPosition == FCount && FAtStreamEnd) {
        Eof = true;
    }
    return b;
}

// Takes the bytes up to the next separator and consumes that separator too, so the following read
// starts right behind it. Word comes back empty when a separator is the very next byte.
void TGCodeParser::ReadWord(std::string& Word)
{
    Word.clear();
    for (;;) {
        // Whole runs of the buffer at once; ReadChar's end rule per byte.
        const uint8_t* p = FBuffer + FPosition;
        const uint8_t* e = FBuffer + FCount;
        const uint8_t* q = p;
        while (q < e && !IsSeparator(*q)) {
            ++q;
        }
        Word.append(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
        if (q < e) {
            FPosition = static_cast<int32_t>(q - FBuffer) + 1; // the separator
        } else {
            FPosition = FCount;
        }
        if (FPosition == FCount && FAtStreamEnd) {
            // True when this round took at least one byte, a separator included.
            if (q > p || q < e) {
                Eof = true;
            }
            return;
        }
        if (q < e) {
            return;
        }
        // The word may go on in the next buffer. The refill has already consumed its first byte,
        // so that byte must be tested and appended here before the scan continues.
        const uint8_t c = ReadCharRefill();
        if (IsSeparator(c)) {
            return;
        }
        Word.push_back(static_cast<char>(c));
    }
}

// K picks the letter that must be the very next byte, which ties the parameters to a fixed order
// with a single separator between them. On a mismatch that byte is already consumed; ParseNext
// turns the exception into GCODE_UNKNOWN.
float TGCodeParser::ReadParameter(int32_t K)
{
    static constexpr char Letters[5] = {'X', 'Y', 'Z', 'F', 'P'};
    const uint8_t c = ReadChar();
    if (K < 0 || K > 4 || c != static_cast<uint8_t>(Letters[K])) {
        throw Exception("g-code parse error");
    }
    ReadWord(FWord);
    return GCodeNumber(FWord.data(), FWord.data() + FWord.size());
}

// The word's first character is dropped without a check, so S210 gives 210.
float TGCodeParser::ReadValueToken()
{
    ReadWord(FWord);
    if (FWord.empty()) {
        return 0.0f;
    }
    return GCodeNumber(FWord.data() + 1, FWord.data() + FWord.size());
}

// Handles one command, one other word or one separator per call, so a line can take several calls.
// GCODE_UNKNOWN therefore also stands for blanks and line ends, and callers just go on.
int32_t TGCodeParser::ParseNext()
{
    const uint8_t c = ReadChar();
    if (IsSeparator(c)) {
        return GCODE_UNKNOWN;
    }
    if (c != 'G' && c != 'M') {
        ReadWord(FWord);
        return GCODE_UNKNOWN;
    }
    ReadWord(FWord);
    int32_t number = 0;
    {
        const char* b = FWord.data();
        const char* e = b + FWord.size();
        auto r = std::from_chars(b, e, number);
        // The number must fill the whole word: G01 is read as 1, while G1.5 is unknown.
        if (FWord.empty() || r.ec != std::errc() || r.ptr != e) {
            return GCODE_UNKNOWN;
        }
    }
    if (c == 'G') {
        try {
            switch (number) {
            case 1: {
                X = ReadParameter(0);
                Y = ReadParameter(1);
                Z = ReadParameter(2);
                F = ReadParameter(3);
                int32_t key = 0;
                // A height without a layer key is refused here, so the file constructor never sees
                // such a move.
                return GCodeLayerKey(Z, key) ? GCODE_G1 : GCODE_UNKNOWN;
            }
            case 81:
                X = ReadParameter(0);
                Y = ReadParameter(1);
                F = ReadParameter(3);
                return GCODE_G81;
            case 82:
                Z = ReadParameter(2);
                F = ReadParameter(3);
                return GCODE_G82;
            case 4:
                P = ReadParameter(4);
                return GCODE_G4;
            default:
                return GCODE_UNKNOWN;
            }
        } catch (const Exception&) {
            // Fields read before the failure keep their new values, and the rest of the line is
            // read as separate words: in G1 X1 Y2 F100 the F is consumed in place of Z, and the
            // next call skips 100.
            return GCODE_UNKNOWN;
        }
    }
    switch (number) {
    case 101:
        return GCODE_M101;
    case 103:
        return GCODE_M103;
    case 108:
        Value108 = ReadValueToken();
        return GCODE_M108;
    case 208:
        Value208 = ReadValueToken();
        return GCODE_M208;
    case 308:
        Value308 = ReadValueToken();
        return GCODE_M308;
    case 201:
        return GCODE_M201;
    case 301:
        return GCODE_M301;
    case 104:
        Value104 = ReadValueToken();
        return GCODE_M104;
    case 204:
        Value204 = ReadValueToken();
        return GCODE_M204;
    case 304:
        Value304 = ReadValueToken();
        return GCODE_M304;
    case 106:
        return GCODE_M106;
    case 107:
        return GCODE_M107;
    default:
        return GCODE_UNKNOWN;
    }
}

// ---- path-layer model -------------------------------------------------------------

TQGS_GCodePathFile::TQGS_GCodePathFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress),
      FLayers(static_cast<int32_t>(sizeof(TGCodePathLayer)), 128)
{
}

TQGS_GCodePathFile::~TQGS_GCodePathFile() = default;

// Appends a point to the chain of the layer with Z's key and creates that layer when needed. Drawn
// belongs to the line that leads to this point. On false nothing has been changed.
bool TQGS_GCodePathFile::AddPathPointToLayer(bool Drawn, float X, float Y, float Z)
{
    // Runs of moves at one height (the common case) skip key and map.
    PGCodePathLayer layer = nullptr;
    if (FLastLayer != nullptr && Z == FLastZ) {
        layer = FLastLayer;
    } else {
        int32_t key = 0;
        if (!GCodeLayerKey(Z, key)) {
            return false;
        }
        if (FLastLayer != nullptr && key == FLastKey) {
            layer = FLastLayer;
        } else {
            void* v = nullptr;
            if (FLayerMap.TryGetValue(key, v)) {
                layer = static_cast<PGCodePathLayer>(v);
            } else {
                // Map and cache keep this raw pointer, so records in FLayers must not move. First
                // and Last are not set here and have to be null in a new record.
                layer = static_cast<PGCodePathLayer>(FLayers.Add());
                FLayerMap.SetValue(key, layer);
            }
            FLastLayer = layer;
            FLastKey = key;
        }
        FLastZ = Z;
    }
    // Heights with the same key share a layer and the latest one is reported: 0.2 and then 0.2001
    // both have key 200, and Z becomes 0.2001.
    layer->Z = Z;
    if (FPointsLeft == 0) {
        if (FPointCount > INT32_MAX - FBlockPoints) { // the count must not wrap within the block
            throw EOutOfMemory("Out of memory");
        }
        FNextPoint = static_cast<PGCodePathPoint>(
            FPointMemory.Allocate(static_cast<size_t>(FBlockPoints) * sizeof(TGCodePathPoint)));
        FPointsLeft = FBlockPoints;
        // Blocks double up to the maximum, so short paths take little memory and long ones few
        // allocations.
        FBlockPoints = std::min(2 * FBlockPoints, MaxPointsPerBlock);
    }
    PGCodePathPoint p = FNextPoint++;
    --FPointsLeft;
    ++FPointCount;
    p->X = X;
    p->Y = Y;
    p->Drawn = Drawn ? 1 : 0;
    p->Next = nullptr;
    if (layer->Last != nullptr) {
        layer->Last->Next = p;
    } else {
        layer->First = p;
    }
    layer->Last = p;
    // Undrawn points widen the box as well.
    if (FBoxEmpty) {
        FBoxMin = {X, Y, Z, 0.0f};
        FBoxMax = FBoxMin;
        FBoxEmpty = false;
    } else {
        GrowBox(X, Y, Z);
    }
    return true;
}

void TQGS_GCodePathFile::GetOutbox(TOutbox& Box)
{
    Box.Min = FBoxMin;
    Box.Max = FBoxMax;
}

// A layer's index is its place in the map's walk. Layers added later stay out until this runs
// again.
void TQGS_GCodePathFile::BuildLayerList()
{
    FLayerList.clear();
    FLayerList.reserve(static_cast<size_t>(FLayerMap.Count()));
    for (auto n = FLayerMap.First(); n != nullptr; n = FLayerMap.Next(n)) {
        FLayerList.push_back(static_cast<PGCodePathLayer>(n->Element.Value));
    }
}

const TGCodePathLayer* TQGS_GCodePathFile::GetPathLayer(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= static_cast<int32_t>(FLayerList.size())) {
        return nullptr;
    }
    return FLayerList[static_cast<size_t>(AIndex)];
}

void TQGS_GCodePathFile::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool, const TQGS_Position* APosition,
                                   TQGS_CalculationState*)
{
    const TGCodePathLayer* layer = GetPathLayer(AIndex);
    if (layer == nullptr) {
        return;
    }
    float px = 0.0f;
    float py = 0.0f;
    // Each drawn point gives a line from its predecessor, drawn or not. A drawn first point would
    // start at (0,0); the text file's constructor adds an undrawn point whenever the height
    // changes.
    for (const TGCodePathPoint* p = layer->First; p != nullptr; p = p->Next) {
        if (p->Drawn == 1) {
            ASlice.AddHatch(APosition, px, py, p->X, p->Y);
        }
        px = p->X;
        py = p->Y;
    }
}

float TQGS_GCodePathFile::GetLayerZ(int32_t AIndex)
{
    const TGCodePathLayer* layer = GetPathLayer(AIndex);
    if (layer == nullptr) {
        // LoadLayer ignores a wrong index, but a height has no neutral value to return.
        throw Exception("invalid layer index");
    }
    return layer->Z;
}

bool TQGS_GCodePathFile::IsLayerEmpty(int32_t AIndex)
{
    const TGCodePathLayer* layer = GetPathLayer(AIndex);
    // A layer of undrawn points alone is not empty here, although LoadLayer adds no line for it.
    return layer == nullptr || layer->First == nullptr;
}

// ---- text G-code file ------------------------------------------------------------

TQGS_GCodeFile::TQGS_GCodeFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_GCodePathFile(AStream, AOwnsStream, AProgress)
{
    auto parser = std::make_unique<TGCodeParser>(FStream);
    float currentZ = -1.0f;
    bool extruding = false;
    int32_t lastProgress = -1;
    while (!parser->Eof) {
        switch (parser->ParseNext()) {
        case GCODE_G1:
            // After M101, a G1 to (0,0) at a new height 0.2 only sets the start, and the next G1
            // to (10,0) at 0.2 draws the line between them. The comparison is exact, so even a
            // height change within one layer key breaks the path.
            if (parser->Z != currentZ) {
                currentZ = parser->Z;
                AddPathPoint(false, parser->X, parser->Y, parser->Z);
            } else {
                AddPathPoint(extruding, parser->X, parser->Y, currentZ);
            }
            break;
        case GCODE_M101:
            extruding = true;
            break;
        case GCODE_M103:
            extruding = false;
            // Makes the next G1 count as a change of height, so the first move after M103 is
            // undrawn even if M101 comes before it and the height is the same.
            currentZ = -1.0f;
            break;
        default:
            break;
        }
        // Reports only a changed percentage, as the loop runs once per word or separator.
        if (AProgress != nullptr && parser->Progress != lastProgress) {
            lastProgress = parser->Progress;
            AProgress->SetProgressKeepCaption(lastProgress, "");
        }
    }
    parser.reset();
    BuildLayerList();
}

std::unique_ptr<TQGS_GCodeFile> TQGS_GCodeFile::CreateFromFile(const std::string& AFileName,
                                                               TProgressHandler* AProgress)
{
    auto s = std::make_unique<TUniCodeFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQGS_GCodeFile>(s.release(), true, AProgress);
}
