#include "slice/model/Unit_QGS_CLIFile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SliceStreamReader.h"

namespace {

constexpr int32_t HeaderBytes = 2048;
const char EndMarker[] = "$$HEADEREND";

[[noreturn]] void InvalidData()
{
    throw Exception("Invalid CLI Data File!");
}

bool IsTokenEnd(char C)
{
    return C == '\t' || C == '\n' || C == '\r' || C == ' ' || C == '$' || C == '/';
}

const double Pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

uint64_t Load8(const char* P)
{
    uint64_t x;
    std::memcpy(&x, P, 8);
    return x;
}

// How many of the 8 characters in X (first character in the lowest byte)
// are digits before the first one that is not. A carry out of a byte
// above 0xF9 can only spoil the bytes after it, which no longer count.
uint32_t LeadingDigits(uint64_t X)
{
    constexpr uint64_t High = 0xF0F0F0F0F0F0F0F0ull;
    constexpr uint64_t Zeros = 0x3030303030303030ull;
    const uint64_t notDigit = ((X & High) ^ Zeros) | (((X + 0x0606060606060606ull) & High) ^ Zeros);
    return notDigit == 0 ? 8u : static_cast<uint32_t>(__builtin_ctzll(notDigit)) / 8u;
}

// The value of the K (1 to 8) digits at the start of X, all at once.
inline uint64_t DigitsValue(uint64_t X, uint32_t K)
{
    // Shifting the digits to the top leaves zero digits below them; a borrow
    // from a byte that is no digit only runs into bytes shifted out.
    uint64_t v = (X - 0x3030303030303030ull) << (8 * (8 - K));
    v = v * 10 + (v >> 8);
    return (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
           32;
}

constexpr uint64_t IntPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The common form "-123.456" inside a line, with 16 characters to spare
// after the sign: eight characters at a time, since the loop per character
// mispredicts its end at every number of another length. The mantissa
// (below 10^14) and the power of ten are exact doubles, so their one
// quotient is correctly rounded, as from_chars gives it. Nil where the
// integer or the fraction has eight digits or more, or for any other form:
// the general paths decide those.
[[gnu::always_inline]] inline const char* ParseShortDecimal(const char* P, const char* End, double& V)
{
    const bool negative = *P == '-';
    P += negative || *P == '+' ? 1 : 0;
    if (std::endian::native != std::endian::little || End - P < 16) {
        return nullptr;
    }
    const uint64_t x = Load8(P);
    const uint32_t intDigits = LeadingDigits(x);
    if (intDigits == 8) {
        return nullptr;
    }
    uint64_t mantissa = intDigits == 0 ? 0 : DigitsValue(x, intDigits);
    const char* q = P + intDigits;
    uint32_t decimals = 0;
    if (*q == '.') {
        const uint64_t y = Load8(q + 1);
        decimals = LeadingDigits(y);
        if (decimals == 8) {
            return nullptr;
        }
        if (decimals != 0) {
            mantissa = mantissa * IntPow10[decimals] + DigitsValue(y, decimals);
        }
        q += 1 + decimals;
    }
    if (intDigits + decimals == 0 || *q == 'e' || *q == 'E' || *q == '.') {
        return nullptr;
    }
    const double v = static_cast<double>(static_cast<int64_t>(mantissa)) / Pow10[decimals];
    V = negative ? -v : v;
    return q;
}

// The same form of up to 15 digits one character at a time, for numbers
// near a line's end or with longer parts; nil for every other form.
const char* ParsePlainDecimal(const char* P, const char* End, double& V)
{
    bool negative = false;
    if (P < End && (*P == '-' || *P == '+')) {
        negative = *P == '-';
        ++P;
    }
    // Up to 15 digit characters in all (leading zeros counted too, which
    // only sends a few more texts to the general parser).
    const char* first = P;
    const char* limit = End - P > 16 ? P + 16 : End;
    uint64_t mantissa = 0;
    while (P < limit && static_cast<unsigned>(*P - '0') < 10u) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(*P - '0');
        ++P;
    }
    int32_t decimals = 0;
    const ptrdiff_t intDigits = P - first;
    if (P < limit && *P == '.') {
        ++P;
        const char* fraction = P;
        while (P < limit && static_cast<unsigned>(*P - '0') < 10u) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*P - '0');
            ++P;
        }
        decimals = static_cast<int32_t>(P - fraction);
    }
    if (intDigits + decimals == 0 || intDigits + decimals > 15 ||
        (P < End && ((*P >= '0' && *P <= '9') || *P == 'e' || *P == 'E' || *P == '.'))) {
        return nullptr;
    }
    V = static_cast<double>(mantissa) / Pow10[decimals];
    if (negative) V = -V;
    return P;
}

bool IsBlank(char C)
{
    return C == ' ' || C == '\t';
}

// The value at P and the end of its text; nil when no number stands there.
const char* ParseValue(const char* P, const char* End, double& V)
{
    const char* next = ParseShortDecimal(P, End, V);
    if (next == nullptr) {
        next = ParsePlainDecimal(P, End, V);
    }
    if (next == nullptr) {
        const char* from = *P == '+' ? P + 1 : P; // from_chars takes no plus sign
        auto r = std::from_chars(from, End, V);
        if (r.ec != std::errc() || !std::isfinite(V)) {
            return nullptr;
        }
        next = r.ptr;
    }
    return next;
}

#if defined(__SSE2__)
// Which of 64 characters are digits, points and commas, one bit a
// character.
struct TCharacterMasks {
    uint64_t Digits = 0, Points = 0, Commas = 0;
};

TCharacterMasks ClassifyCharacters(const char* P)
{
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8('9');
    TCharacterMasks m;
    for (int32_t i = 0; i < 4; ++i) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 16 * i));
        const __m128i digit =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(c, zero), c), _mm_cmpeq_epi8(_mm_min_epu8(c, nine), c));
        const auto bits = [](__m128i X) { return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(X))); };
        m.Digits |= bits(digit) << (16 * i);
        m.Points |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8('.'))) << (16 * i);
        m.Commas |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8(','))) << (16 * i);
    }
    return m;
}

// The value of the characters From .. To - 1 of the classified block at P
// when they have the form ParseShortDecimal reads ("-123.456", no blanks,
// up to seven digits before and after the point), with what it gives for
// them; false for every other form. The form is told from the masks, so the
// values of a block do not wait for each other.
bool ParseMaskedDecimal(const char* P, const TCharacterMasks& M, uint32_t From, uint32_t To, double& V)
{
    const uint32_t length = To - From;
    if (length == 0 || length > 16) {
        return false;
    }
    const uint32_t negative = P[From] == '-' ? 1u : 0u;
    const uint32_t start = From + negative;
    const uint64_t body = ((uint64_t{1} << length) - 1) << From & ~(uint64_t{negative} << From);
    const uint64_t points = body & M.Points;
    if ((body & ~(M.Digits | M.Points)) != 0 || (points & (points - 1)) != 0) {
        return false;
    }
    const uint32_t point = points != 0 ? static_cast<uint32_t>(std::countr_zero(points)) : To;
    const uint32_t intDigits = point - start;
    const uint32_t decimals = points != 0 ? To - point - 1 : 0;
    if (intDigits > 7 || decimals > 7 || intDigits + decimals == 0) {
        return false;
    }
    const uint64_t x = Load8(P + start);
    const uint64_t y = Load8(P + point + 1);
    uint64_t mantissa;
    if (intDigits + decimals <= 8) {
        // Both parts side by side in one word: the integer digits, then
        // the fraction's.
        const uint64_t digits =
            intDigits == 0 ? y : (x & ((uint64_t{1} << (8 * intDigits)) - 1)) | y << (8 * intDigits);
        mantissa = DigitsValue(digits, intDigits + decimals);
    } else {
        mantissa = DigitsValue(x, intDigits) * IntPow10[decimals] + DigitsValue(y, decimals);
    }
    const double v = static_cast<double>(static_cast<int64_t>(mantissa)) / Pow10[decimals];
    V = negative != 0 ? -v : v;
    return true;
}
#endif

// The ASCII geometry: a command's values after its "/", separated by
// commas with optional blanks, "." decimals. False on anything else.
bool ParseValues(std::string_view AText, std::vector<double>& AValues)
{
    AValues.clear();
    if (AText.empty()) {
        return true;
    }
    const char* p = AText.data();
    const char* const end = p + AText.size();
    for (;;) {
#if defined(__SSE2__)
        // Runs of plain values, 64 characters at a time: the commas give
        // where each value ends, so the values are read side by side rather
        // than each after the end of the one before. A value of another form
        // goes the general way below.
        if constexpr (std::endian::native == std::endian::little) {
            while (end - p >= 80) {
                const TCharacterMasks m = ClassifyCharacters(p);
                uint32_t from = 0;
                bool general = false;
                for (uint64_t commas = m.Commas; commas != 0; commas &= commas - 1) {
                    const auto to = static_cast<uint32_t>(std::countr_zero(commas));
                    double v;
                    if (!ParseMaskedDecimal(p, m, from, to, v)) {
                        general = true;
                        break;
                    }
                    AValues.push_back(v);
                    from = to + 1;
                }
                p += from;
                if (general || from == 0) {
                    break;
                }
            }
        }
#endif
        while (p < end && IsBlank(*p)) ++p;
        if (p >= end) {
            return !AValues.empty();
        }
        double v = 0.0;
        const char* next = ParseValue(p, end, v);
        if (next == nullptr) {
            return false;
        }
        AValues.push_back(v);
        p = next;
        while (p < end && IsBlank(*p)) ++p;
        if (p >= end) {
            return true;
        }
        if (*p != ',') {
            return false;
        }
        ++p;
    }
}

// A whole non-negative count among the values.
int64_t CountOf(double V)
{
    if (!(V >= 0.0 && V <= 2147483647.0) || V != std::floor(V)) {
        InvalidData();
    }
    return static_cast<int64_t>(V);
}

std::string_view TrimLine(std::string_view v)
{
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    return v;
}

bool StartsWithCommand(std::string_view ALine, std::string_view ACommand)
{
    if (ALine.size() < ACommand.size()) {
        return false;
    }
    for (size_t i = 0; i < ACommand.size(); ++i) {
        const char c = ALine[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != ACommand[i]) {
            return false;
        }
    }
    return true;
}

uint16_t Load16(const uint8_t* P)
{
    uint16_t v;
    std::memcpy(&v, P, 2);
    return v;
}

// The reads of a binary layer over bytes in memory, with the checks of the
// stream reader.
class TByteSpanReader {
public:
    TByteSpanReader(const uint8_t* AData, int64_t ASize) : FData(AData), FSize(ASize) {}
    int64_t Remaining() const { return FPosition < FSize ? FSize - FPosition : 0; }
    void Skip(int64_t ACount) { FPosition += ACount; }
    bool Read(void* ABuffer, int64_t ACount)
    {
        if (ACount < 0 || FPosition < 0 || ACount > Remaining()) {
            return false;
        }
        std::memcpy(ABuffer, FData + FPosition, static_cast<size_t>(ACount));
        FPosition += ACount;
        return true;
    }
    template <typename T>
    bool ReadValue(T& AValue)
    {
        return Read(&AValue, static_cast<int64_t>(sizeof(T)));
    }
    // ACount bytes of 16-bit values where they stand when they are aligned
    // (in a scan chunk they always are), else copied into ABuffer.
    const uint16_t* Words(uint16_t* ABuffer, int64_t ACount)
    {
        const uint8_t* at = FData + FPosition;
        if (reinterpret_cast<uintptr_t>(at) % alignof(uint16_t) != 0 || ACount < 0 || FPosition < 0 ||
            ACount > Remaining()) {
            Read(ABuffer, ACount);
            return ABuffer;
        }
        FPosition += ACount;
        return reinterpret_cast<const uint16_t*>(at);
    }

private:
    const uint8_t* FData;
    int64_t FSize;
    int64_t FPosition = 0;
};

// The points of a binary command; the caller has checked that they are
// there.
const uint16_t* ReadWords(TQGS_SliceStreamReader& AIn, uint16_t* ABuffer, int64_t ACount)
{
    AIn.Read(ABuffer, ACount);
    return ABuffer;
}

const uint16_t* ReadWords(TByteSpanReader& AIn, uint16_t* ABuffer, int64_t ACount)
{
    return AIn.Words(ABuffer, ACount);
}

} // namespace

// ---- header ---------------------------------------------------------------------

void ReadCLIToken(const std::string& AText, int32_t AStart, std::string& AToken)
{
    AToken.clear();
    if (AStart < 1 || AStart > static_cast<int32_t>(AText.size())) {
        return;
    }
    for (size_t i = static_cast<size_t>(AStart - 1); i < AText.size() && !IsTokenEnd(AText[i]); ++i)
        AToken.push_back(AText[i]);
}

void ReadCLIHeader(TStream& AStream, TCLIHeaderInfo& AHeader)
{
    AHeader = TCLIHeaderInfo{};
    AStream.SetPosition(0);
    std::string text(HeaderBytes, '\0');
    const int32_t got = AStream.Read(text.data(), HeaderBytes);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    const std::string upper = UpperCaseASCII(text);
    const size_t end = upper.find(EndMarker);
    if (end == std::string::npos) {
        throw Exception("Unknown CLI Format");
    }
    AHeader.DataStart = static_cast<int32_t>(end + sizeof(EndMarker) - 1);
    const size_t binary = upper.find("$$BINARY");
    if (binary != std::string::npos && binary <= end) {
        AHeader.Binary = 1;
    } else if (upper.find("$$ASCII") != std::string::npos) {
        AHeader.Binary = 0;
    } else {
        throw Exception("Invalid CLI File: No such File format!");
    }
    std::string token;
    const size_t units = upper.find("$$UNITS/");
    if (units == std::string::npos || units > end) {
        throw Exception("Invalid CLI File: No File format!");
    }
    ReadCLIToken(text, static_cast<int32_t>(units + 8 + 1), token);
    double u = 0.0;
    if (!TryStrToFloat(token, u)) {
        throw Exception("Invalid Units!");
    }
    AHeader.Units = static_cast<float>(u);
    const size_t layers = upper.find("$$LAYERS/");
    if (layers != std::string::npos && layers <= end) {
        ReadCLIToken(text, static_cast<int32_t>(layers + 9 + 1), token);
        int32_t n = 0;
        if (!TryStrToInt(token, n)) {
            throw Exception("Invalid LayerCount!");
        }
        AHeader.DeclaredLayers = n;
    }
}

bool ReadCLIValues(std::string_view AText, std::vector<double>& AValues)
{
    return ParseValues(AText, AValues);
}

// ---- lookup table -----------------------------------------------------------------

void TFastCLILookupTableList::Add(const TCLILayerLookupEntry& AEntry)
{
    if (FCount % EntriesPerBlock == 0) {
        FBlocks.push_back(std::make_unique<TCLILayerLookupEntry[]>(EntriesPerBlock));
        FCurrentBlock = FBlocks.back().get();
    }
    FCurrentBlock[FCount % EntriesPerBlock] = AEntry;
    ++FCount;
}

TCLILayerLookupEntry& TFastCLILookupTableList::At(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= FCount) {
        throw EListError("invalid array index");
    }
    return FBlocks[static_cast<size_t>(AIndex / EntriesPerBlock)][AIndex % EntriesPerBlock];
}

void TFastCLILookupTableList::Get(int32_t AIndex, TCLILayerLookupEntry& AEntry) const
{
    AEntry = At(AIndex);
}

void TFastCLILookupTableList::Clear()
{
    FBlocks.clear();
    FCurrentBlock = nullptr;
    FCount = 0;
}

// ---- reader -----------------------------------------------------------------------

// Where a layer's geometry goes: the slice being loaded, or (scan mode, no
// slice) the layer's record and the file's box.
struct TQGS_CLIFile::TLayerSink {
    TQGS_Slice* Slice = nullptr;
    // The placement's map, worked out once for the layer's many polylines;
    // Map is null for none.
    TQGS_PlanarMap PositionMap;
    const TQGS_PlanarMap* Map = nullptr;
    TLayerInfo* Info = nullptr;
    // The box the layer widens: the file's, or a chunk's of its own.
    TOutbox* Box = nullptr;
    bool* BoxUnset = nullptr;
    PQGS_SliceContour Contour = nullptr;
    bool LayerBoxSet = false;
    float FirstX = 0, FirstY = 0, PrevX = 0, PrevY = 0;
    double Area = 0.0;
    std::vector<float> Converted;

    void WidenFile(float X, float Y)
    {
        TOutbox& b = *Box;
        if (*BoxUnset) {
            b.Min.x = b.Max.x = X;
            b.Min.y = b.Max.y = Y;
            *BoxUnset = false;
        } else {
            b.Min.x = std::min(b.Min.x, X);
            b.Max.x = std::max(b.Max.x, X);
            b.Min.y = std::min(b.Min.y, Y);
            b.Max.y = std::max(b.Max.y, Y);
        }
    }
    void WidenLayer(float X, float Y)
    {
        if (!LayerBoxSet) {
            Info->MinX = Info->MaxX = X;
            Info->MinY = Info->MaxY = Y;
            LayerBoxSet = true;
        } else {
            Info->MinX = std::min(Info->MinX, X);
            Info->MaxX = std::max(Info->MaxX, X);
            Info->MinY = std::min(Info->MinY, Y);
            Info->MaxY = std::max(Info->MaxY, Y);
        }
    }
    void BeginPolyline(float X, float Y)
    {
        if (Slice != nullptr) {
            Contour = Slice->AddContour();
            Slice->AddMappedPoint(Contour, Map, X, Y);
            return;
        }
        Info->BoxEmpty = false;
        WidenLayer(X, Y);
        FirstX = PrevX = X;
        FirstY = PrevY = Y;
        Area = 0.0;
    }
    void Point(float X, float Y)
    {
        if (Slice != nullptr) {
            Slice->AddMappedPoint(Contour, Map, X, Y);
            return;
        }
        Area += (static_cast<double>(PrevX) - X) * (static_cast<double>(Y) + PrevY) / 2.0;
        WidenLayer(X, Y);
        PrevX = X;
        PrevY = Y;
    }
    // Scan mode: Point for each of K stored pairs, with the sums kept in
    // locals. The area terms need only their two points, so they go into
    // two independent sums (even and odd terms) instead of one long chain
    // of additions.
    void Points(const uint16_t* XY, int32_t K, float U)
    {
        if (K <= 0) {
            return;
        }
        Converted.resize(static_cast<size_t>(2 * K + 2));
        float* c = Converted.data();
        c[0] = PrevX;
        c[1] = PrevY;
        auto term = [c](int32_t J) {
            return (static_cast<double>(c[2 * J]) - c[2 * J + 2]) * (static_cast<double>(c[2 * J + 3]) + c[2 * J + 1]);
        };
        double a0 = 0.0, a1 = 0.0;
        float minX = Info->MinX, maxX = Info->MaxX, minY = Info->MinY, maxY = Info->MaxY;
#if defined(__SSE2__)
        if (U > 0.0f && U <= std::numeric_limits<float>::max()) {
            // One pass, two points a step: converted, their extremes, the
            // two area terms. The sums wait for each other from step to
            // step; the rest of the work fills that wait.
            //
            // A positive finite unit keeps the order of the stored integers
            // and gives neither NaN nor -0 (nor does any earlier point of
            // the layer), so the extreme products are the products of the
            // extreme integers, kept in 16-bit lanes, x in the even ones.
            // SSE2 compares signed lanes: flipping the top bit maps the
            // unsigned order onto the signed one.
            const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128i zero = _mm_setzero_si128();
            const __m128 unit = _mm_set1_ps(U);
            __m128i low = _mm_set1_epi16(0x7FFF);
            __m128i high = flip;
            // Both sums side by side in the lanes of one register: the same
            // operations in the same order, two terms at a time. Each point
            // is widened once, as (x, y); of the differences and sums of two
            // neighbours only x - x' and y' + y are used.
            __m128d sums = _mm_setzero_pd();
            __m128d here = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c))));
            int32_t j = 0;
            for (; j + 1 < K; j += 2) {
                const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(XY + 2 * j));
                const __m128i flipped = _mm_xor_si128(_mm_unpacklo_epi64(raw, raw), flip);
                low = _mm_min_epi16(low, flipped);
                high = _mm_max_epi16(high, flipped);
                const __m128 points = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(raw, zero)), unit);
                _mm_storeu_ps(c + 2 * j + 2, points);
                const __m128d next = _mm_cvtps_pd(points);
                const __m128d after = _mm_cvtps_pd(_mm_movehl_ps(points, points));
                const __m128d firstDifference = _mm_sub_pd(here, next);
                const __m128d firstSum = _mm_add_pd(next, here);
                const __m128d secondDifference = _mm_sub_pd(next, after);
                const __m128d secondSum = _mm_add_pd(after, next);
                sums = _mm_add_pd(sums, _mm_mul_pd(_mm_unpacklo_pd(firstDifference, secondDifference),
                                                   _mm_unpackhi_pd(firstSum, secondSum)));
                here = after;
            }
            a0 = _mm_cvtsd_f64(sums);
            a1 = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
            uint16_t lo[8], hi[8];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm_xor_si128(low, flip));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm_xor_si128(high, flip));
            for (int32_t i = 2 * j; i < 2 * K; ++i) {
                c[i + 2] = static_cast<float>(XY[i]) * U;
                lo[i % 2] = std::min(lo[i % 2], XY[i]);
                hi[i % 2] = std::max(hi[i % 2], XY[i]);
            }
            if (j < K) {
                a0 += term(j);
            }
            for (int32_t l = 2; l < 8; ++l) {
                lo[l % 2] = std::min(lo[l % 2], lo[l]);
                hi[l % 2] = std::max(hi[l % 2], hi[l]);
            }
            minX = std::min(minX, static_cast<float>(lo[0]) * U);
            maxX = std::max(maxX, static_cast<float>(hi[0]) * U);
            minY = std::min(minY, static_cast<float>(lo[1]) * U);
            maxY = std::max(maxY, static_cast<float>(hi[1]) * U);
        } else
#endif
        {
            for (int32_t i = 0; i < 2 * K; ++i)
                c[i + 2] = static_cast<float>(XY[i]) * U;
            int32_t j = 0;
            for (; j + 1 < K; j += 2) {
                a0 += term(j);
                a1 += term(j + 1);
            }
            if (j < K) {
                a0 += term(j);
            }
            for (int32_t i = 1; i <= K; ++i) {
                minX = std::min(minX, c[2 * i]);
                maxX = std::max(maxX, c[2 * i]);
                minY = std::min(minY, c[2 * i + 1]);
                maxY = std::max(maxY, c[2 * i + 1]);
            }
        }
        Area += (a0 + a1) / 2.0;
        PrevX = c[2 * K];
        PrevY = c[2 * K + 1];
        Info->MinX = minX;
        Info->MaxX = maxX;
        Info->MinY = minY;
        Info->MaxY = maxY;
    }
    void EndPolyline()
    {
        if (Slice != nullptr) {
            return;
        }
        Area += (static_cast<double>(PrevX) - FirstX) * (static_cast<double>(FirstY) + PrevY) / 2.0;
        Info->Area += Area;
        WidenFile(Info->MinX, Info->MinY);
        WidenFile(Info->MaxX, Info->MaxY);
    }
    void Hatch(float X1, float Y1, float X2, float Y2)
    {
        if (Slice != nullptr) {
            Slice->AddMappedHatch(Map, X1, Y1, X2, Y2);
            return;
        }
        WidenFile(X1, Y1);
        WidenFile(X2, Y2);
    }
};

TQGS_CLIFile::TQGS_CLIFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_CLIFile(AStream, AOwnsStream, AProgress, TCLIScanOptions{})
{
}

TQGS_CLIFile::TQGS_CLIFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress,
                           const TCLIScanOptions& AOptions)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress)
{
    ReadCLIHeader(*AStream, FHeader);
    UnitFactor = FHeader.Units;
    FReader = std::make_unique<TQGS_SliceStreamReader>(*AStream, 65536, &FStreamLock);
    TQGS_SliceStreamReader& in = *FReader;
    in.Seek(FHeader.DataStart);
    int32_t workers = AOptions.Workers;
    if (workers < 0) {
        workers = static_cast<int32_t>(std::min(4u, std::max(std::thread::hardware_concurrency(), 1u) - 1u));
    }
    const int32_t chunk = std::max(AOptions.ChunkBytes, 64);
    // Chunk boxes are merged in any order: that gives the same box only
    // where no coordinate is NaN or -0, which a positive finite unit
    // guarantees.
    const bool parallel = workers > 0 && FHeader.Units > 0.0f &&
                          FHeader.Units <= std::numeric_limits<float>::max() && in.Remaining() > chunk;
    if (FHeader.Binary != 0 && parallel) {
        ScanBinaryInChunks(in, AProgress, workers, chunk);
    } else if (FHeader.Binary != 0) {
        ScanBinary(in, AProgress);
    } else {
        ScanASCII(in, AProgress);
    }
    FLayerCount = FTable.GetCount();
    ComputeLayerThickness();
    if (AProgress != nullptr) {
        AProgress->PopInterval();
    }
}

TQGS_CLIFile::~TQGS_CLIFile() = default;

std::unique_ptr<TQGS_CLIFile> TQGS_CLIFile::CreateFromFile(const std::string& AFileName, TProgressHandler* AProgress)
{
    auto s = std::make_unique<TUniCodeFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQGS_CLIFile>(s.release(), true, AProgress);
}

void TQGS_CLIFile::AddScannedLayer(TQGS_SliceStreamReader& AIn, float AZ, TProgressHandler* AProgress)
{
    const int32_t n = FTable.GetCount();
    if (n == INT32_MAX) {
        InvalidData();
    }
    FTable.Add(TCLILayerLookupEntry{AZ, AIn.Position(), 0});
    LayerInfos.Add();
    TLayerSink sink;
    ReadLayer(n, AIn, sink);
    if (AProgress != nullptr) {
        AProgress->SetProgress(((n + 1) / 10) % 100, Format("Layer %d ", n + 1));
    }
}

void TQGS_CLIFile::ScanBinary(TQGS_SliceStreamReader& AIn, TProgressHandler* AProgress)
{
    uint16_t cmd;
    while (AIn.ReadValue(cmd)) {
        float z = 0.0f;
        if (cmd == CLI_CMD_LAYER_LONG) {
            if (!AIn.ReadValue(z)) InvalidData();
        } else if (cmd == CLI_CMD_LAYER_SHORT) {
            uint16_t zi;
            if (!AIn.ReadValue(zi)) InvalidData();
            z = static_cast<float>(zi);
        } else {
            throw Exception("Unknown Command: " + IntToStr(cmd) + " at Create ClI-File!");
        }
        AddScannedLayer(AIn, z * FHeader.Units, AProgress);
    }
}

// The same scan in two parts. This thread reads the file in chunks, walks
// the commands (every check and message of ScanBinary happens here, in the
// same order) and fills the lookup table; a chunk's complete layers then go
// to the workers, which sum each layer's record from the chunk's bytes with
// the reader of LoadLayer, so nothing is read twice and the records come out
// as ScanBinary makes them. The sums are the slower half; where all chunks
// are taken, this thread sums the next waiting one itself rather than wait.
void TQGS_CLIFile::ScanBinaryInChunks(TQGS_SliceStreamReader& AIn, TProgressHandler* AProgress, int32_t AWorkers,
                                      int32_t AChunkBytes)
{
    struct TChunkLayer {
        TLayerInfo* Info;
        TCLILayerLookupEntry* Entry;
        size_t Begin, End; // the layer's bytes after its start command
    };
    struct TChunk {
        std::unique_ptr<uint8_t[]> Bytes;
        size_t Capacity = 0;
        size_t Length = 0;
        std::vector<TChunkLayer> Layers;
    };
    const auto chunkBytes = static_cast<size_t>(AChunkBytes);
    // Two chunks a worker (one being summed, one waiting, so that a worker
    // the system holds back does not hold up the others) and the one being
    // read: the memory of the scan stays a few chunks whatever the file's
    // size.
    const size_t maxChunks = 2 * static_cast<size_t>(AWorkers) + 1;

    std::mutex mutex;
    std::condition_variable queued;   // a chunk to sum, or the end
    std::condition_variable returned; // a chunk summed (only this thread waits for it)
    std::deque<std::unique_ptr<TChunk>> pending;
    std::vector<std::unique_ptr<TChunk>> spare;
    size_t chunks = 0;
    bool finished = false;
    bool stop = false;
    std::exception_ptr failure;
    TOutbox box{};
    bool boxUnset = true;

    // Sums the first waiting chunk; called and left with the lock held.
    auto sumNext = [&](std::unique_lock<std::mutex>& ALock, std::vector<uint16_t>& ABuffer,
                       std::vector<float>& AConverted) {
        std::unique_ptr<TChunk> c = std::move(pending.front());
        pending.pop_front();
        ALock.unlock();
        TOutbox chunkBox{};
        bool chunkBoxUnset = true;
        std::exception_ptr error;
        try {
            for (const TChunkLayer& l : c->Layers) {
                TLayerSink sink;
                sink.Info = l.Info;
                sink.Box = &chunkBox;
                sink.BoxUnset = &chunkBoxUnset;
                sink.Converted.swap(AConverted);
                *l.Info = TLayerInfo{};
                l.Info->BoxEmpty = true;
                TByteSpanReader in(c->Bytes.get() + l.Begin, static_cast<int64_t>(l.End - l.Begin));
                ReadBinaryLayer(in, sink, ABuffer);
                l.Info->Valid = true;
                l.Entry->Empty = l.Info->BoxEmpty ? 1 : 0;
                sink.Converted.swap(AConverted);
            }
        } catch (...) {
            error = std::current_exception();
        }
        ALock.lock();
        if (error && !failure) {
            failure = error;
            stop = true;
        }
        if (!chunkBoxUnset) {
            if (boxUnset) {
                box = chunkBox;
                boxUnset = false;
            } else {
                box.Min.x = std::min(box.Min.x, chunkBox.Min.x);
                box.Max.x = std::max(box.Max.x, chunkBox.Max.x);
                box.Min.y = std::min(box.Min.y, chunkBox.Min.y);
                box.Max.y = std::max(box.Max.y, chunkBox.Max.y);
            }
        }
        c->Layers.clear();
        spare.push_back(std::move(c));
        returned.notify_one();
        if (stop) {
            queued.notify_all();
        }
    };
    auto work = [&] {
        std::vector<uint16_t> buffer;
        std::vector<float> converted;
        std::unique_lock lock(mutex);
        for (;;) {
            queued.wait(lock, [&] { return stop || finished || !pending.empty(); });
            if (stop || pending.empty()) {
                return;
            }
            sumNext(lock, buffer, converted);
        }
    };
    // This thread's share, when it would otherwise wait: on a busy machine
    // the workers may get no processor for a while.
    std::vector<uint16_t> ownBuffer;
    std::vector<float> ownConverted;

    std::vector<std::thread> threads;
    struct TJoin {
        std::vector<std::thread>& Threads;
        std::mutex& Mutex;
        std::condition_variable& Queued;
        std::condition_variable& Returned;
        bool& Stop;
        ~TJoin()
        {
            {
                std::lock_guard lock(Mutex);
                Stop = true;
            }
            Queued.notify_all();
            Returned.notify_all();
            for (std::thread& t : Threads)
                if (t.joinable()) t.join();
        }
    } join{threads, mutex, queued, returned, stop};
    for (int32_t i = 0; i < AWorkers; ++i)
        threads.emplace_back(work);

    auto takeChunk = [&] {
        std::unique_lock lock(mutex);
        while (!failure && spare.empty() && chunks >= maxChunks) {
            if (!pending.empty()) {
                sumNext(lock, ownBuffer, ownConverted);
            } else {
                returned.wait(lock);
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        std::unique_ptr<TChunk> c;
        if (!spare.empty()) {
            c = std::move(spare.back());
            spare.pop_back();
        } else {
            c = std::make_unique<TChunk>();
            ++chunks;
        }
        c->Length = 0;
        return c;
    };
    auto submit = [&](std::unique_ptr<TChunk> AChunk) {
        {
            std::lock_guard lock(mutex);
            if (AChunk->Layers.empty()) {
                spare.push_back(std::move(AChunk));
            } else {
                pending.push_back(std::move(AChunk));
            }
        }
        queued.notify_one();
    };
    auto reserve = [](TChunk& AChunk, size_t ACount) {
        if (AChunk.Capacity < ACount) {
            auto bytes = std::make_unique_for_overwrite<uint8_t[]>(ACount);
            if (AChunk.Length != 0) {
                std::memcpy(bytes.get(), AChunk.Bytes.get(), AChunk.Length);
            }
            AChunk.Bytes = std::move(bytes);
            AChunk.Capacity = ACount;
        }
    };

    const int64_t size = AIn.Size();
    const float units = FHeader.Units;
    std::unique_ptr<TChunk> cur = takeChunk();
    int64_t base = AIn.Position(); // the file position of the chunk's first byte
    size_t p = 0;                  // the walk, in the chunk
    size_t keepFrom = 0;           // the first byte not yet handed over: the open layer's start command
    bool inLayer = false;
    size_t layerBegin = 0;
    TLayerInfo* info = nullptr;
    TCLILayerLookupEntry* entry = nullptr;

    // ACount bytes at the walk, reading on as needed; false when the file
    // ends before. The open layer moves to the chunk's next one with its
    // bytes, so a chunk holds whole layers.
    auto ensure = [&](int64_t ACount) {
        if (static_cast<int64_t>(p) + ACount <= static_cast<int64_t>(cur->Length)) {
            return true;
        }
        const int64_t fileLeft = size - (base + static_cast<int64_t>(cur->Length));
        if (static_cast<int64_t>(p) + ACount - static_cast<int64_t>(cur->Length) > fileLeft) {
            return false;
        }
        const size_t carried = cur->Length - keepFrom;
        const size_t want = std::max(chunkBytes, (p - keepFrom) + static_cast<size_t>(ACount));
        if (cur->Layers.empty()) {
            // One layer larger than the chunk: it grows.
            if (keepFrom != 0) {
                std::memmove(cur->Bytes.get(), cur->Bytes.get() + keepFrom, carried);
            }
            cur->Length = carried;
            reserve(*cur, want);
        } else {
            std::unique_ptr<TChunk> next = takeChunk();
            reserve(*next, want);
            std::memcpy(next->Bytes.get(), cur->Bytes.get() + keepFrom, carried);
            next->Length = carried;
            submit(std::move(cur));
            cur = std::move(next);
        }
        base += static_cast<int64_t>(keepFrom);
        p -= keepFrom;
        if (inLayer) {
            layerBegin -= keepFrom;
        }
        keepFrom = 0;
        const auto n = static_cast<size_t>(std::min(static_cast<int64_t>(cur->Capacity - cur->Length), fileLeft));
        if (!AIn.Read(cur->Bytes.get() + cur->Length, static_cast<int64_t>(n))) {
            InvalidData();
        }
        cur->Length += n;
        return true;
    };
    auto finishLayer = [&](size_t AEnd) {
        cur->Layers.push_back(TChunkLayer{info, entry, layerBegin, AEnd});
        const int32_t n = FTable.GetCount();
        if (AProgress != nullptr) {
            AProgress->SetProgress((n / 10) % 100, Format("Layer %d ", n));
        }
    };

    while (ensure(2)) {
        const uint16_t cmd = Load16(cur->Bytes.get() + p);
        if (cmd == CLI_CMD_LAYER_LONG || cmd == CLI_CMD_LAYER_SHORT) {
            if (inLayer) {
                finishLayer(p);
                inLayer = false;
            }
            keepFrom = p;
            float z = 0.0f;
            if (cmd == CLI_CMD_LAYER_LONG) {
                if (!ensure(6)) InvalidData();
                std::memcpy(&z, cur->Bytes.get() + p + 2, 4);
                p += 6;
            } else {
                if (!ensure(4)) InvalidData();
                z = static_cast<float>(Load16(cur->Bytes.get() + p + 2));
                p += 4;
            }
            z = z * units;
            if (FTable.GetCount() == INT32_MAX) {
                InvalidData();
            }
            FTable.Add(TCLILayerLookupEntry{z, base + static_cast<int64_t>(p), 0});
            entry = &FTable.At(FTable.GetCount() - 1);
            info = LayerInfos.Add();
            if (FBoxZUnset) {
                FBox.Min.z = FBox.Max.z = z;
                FBoxZUnset = false;
            } else {
                FBox.Min.z = std::min(FBox.Min.z, z);
                FBox.Max.z = std::max(FBox.Max.z, z);
            }
            inLayer = true;
            layerBegin = p;
            continue;
        }
        if (!inLayer) {
            throw Exception("Unknown Command: " + IntToStr(cmd) + " at Create ClI-File!");
        }
        int64_t data;
        if (cmd == CLI_CMD_POLYLINE_SHORT) {
            if (!ensure(8)) InvalidData();
            data = 4 * static_cast<int64_t>(Load16(cur->Bytes.get() + p + 6));
            p += 8;
        } else if (cmd == CLI_CMD_HATCHES_SHORT) {
            if (!ensure(6)) InvalidData();
            data = 8 * static_cast<int64_t>(Load16(cur->Bytes.get() + p + 4));
            p += 6;
        } else {
            throw Exception("Unknown Command: " + IntToStr(cmd) + " at Loading Layer!");
        }
        if (!ensure(data)) InvalidData();
        p += static_cast<size_t>(data);
    }
    if (inLayer) {
        finishLayer(cur->Length);
    }
    submit(std::move(cur));
    {
        std::unique_lock lock(mutex);
        finished = true;
        queued.notify_all();
        while (!stop && !pending.empty())
            sumNext(lock, ownBuffer, ownConverted);
    }
    for (std::thread& t : threads)
        t.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!boxUnset) {
        FBox.Min.x = box.Min.x;
        FBox.Max.x = box.Max.x;
        FBox.Min.y = box.Min.y;
        FBox.Max.y = box.Max.y;
        FBoxXYUnset = false;
    }
}

void TQGS_CLIFile::ScanASCII(TQGS_SliceStreamReader& AIn, TProgressHandler* AProgress)
{
    std::string scratch;
    std::string_view line;
    bool geometry = false;
    std::vector<double> values;
    while (AIn.ReadLineView(line, scratch)) {
        const std::string_view l = TrimLine(line);
        if (!geometry) {
            geometry = StartsWithCommand(l, "$$GEOMETRYSTART");
            continue;
        }
        if (StartsWithCommand(l, "$$GEOMETRYEND")) {
            return;
        }
        if (l.empty()) {
            continue;
        }
        if (!StartsWithCommand(l, "$$LAYER/")) {
            // Geometry before the first layer, or what is no command.
            if (l.substr(0, 2) != "$$" || StartsWithCommand(l, "$$POLYLINE/") || StartsWithCommand(l, "$$HATCHES/")) {
                InvalidData();
            }
            continue;
        }
        if (!ParseValues(l.substr(8), values) || values.empty()) {
            InvalidData();
        }
        AddScannedLayer(AIn, static_cast<float>(values[0] * FHeader.Units), AProgress);
    }
}

void TQGS_CLIFile::ReadLayer(int32_t AIndex, TQGS_SliceStreamReader& AIn, TLayerSink& ASink)
{
    if (AIndex < 0 || AIndex >= FTable.GetCount()) {
        return;
    }
    const TCLILayerLookupEntry& entry = FTable.At(AIndex);
    AIn.Seek(entry.Offset);
    ASink.Box = &FBox;
    ASink.BoxUnset = &FBoxXYUnset;
    if (ASink.Slice == nullptr) {
        ASink.Info = LayerInfos.Get(AIndex);
        *ASink.Info = TLayerInfo{};
        ASink.Info->BoxEmpty = true;
        if (FBoxZUnset) {
            FBox.Min.z = FBox.Max.z = entry.Z;
            FBoxZUnset = false;
        } else {
            FBox.Min.z = std::min(FBox.Min.z, entry.Z);
            FBox.Max.z = std::max(FBox.Max.z, entry.Z);
        }
    }
    if (FHeader.Binary != 0) {
        ReadBinaryLayer(AIn, ASink, FBuffer);
    } else {
        ReadASCIILayer(AIn, ASink);
    }
    if (ASink.Slice == nullptr) {
        ASink.Info->Valid = true;
        FTable.At(AIndex).Empty = ASink.Info->BoxEmpty ? 1 : 0;
    }
}

template <class TReader>
void TQGS_CLIFile::ReadBinaryLayer(TReader& AIn, TLayerSink& ASink, std::vector<uint16_t>& ABuffer) const
{
    const float u = FHeader.Units;
    ABuffer.resize(static_cast<size_t>(FPointsPerRead) * 2);
    uint16_t* buf = ABuffer.data();
    uint16_t cmd;
    while (AIn.ReadValue(cmd)) {
        if (cmd == CLI_CMD_LAYER_LONG || cmd == CLI_CMD_LAYER_SHORT) {
            AIn.Skip(-2);
            return;
        }
        if (cmd == CLI_CMD_POLYLINE_SHORT) {
            uint16_t p[3];
            if (!AIn.Read(p, 6)) InvalidData();
            const int32_t n = p[2];
            if (n == 0) {
                continue;
            }
            if (static_cast<int64_t>(n) * 4 > AIn.Remaining()) InvalidData();
            uint16_t first[2];
            AIn.Read(first, 4);
            ASink.BeginPolyline(first[0] * u, first[1] * u);
            for (int32_t done = 1; done < n;) {
                const int32_t k = std::min(FPointsPerRead, n - done);
                const uint16_t* xy = ReadWords(AIn, buf, static_cast<int64_t>(k) * 4);
                if (ASink.Slice != nullptr) {
                    ASink.Slice->AddMappedPoints(ASink.Contour, ASink.Map, xy, k, u);
                } else {
                    ASink.Points(xy, k, u);
                }
                done += k;
            }
            ASink.EndPolyline();
        } else if (cmd == CLI_CMD_HATCHES_SHORT) {
            uint16_t p[2];
            if (!AIn.Read(p, 4)) InvalidData();
            const int32_t points = 2 * static_cast<int32_t>(p[1]);
            if (static_cast<int64_t>(points) * 4 > AIn.Remaining()) InvalidData();
            for (int32_t done = 0; done < points;) {
                // An even block size keeps both ends of a hatch in one block.
                const int32_t k = std::min(FPointsPerRead, points - done);
                const uint16_t* xy = ReadWords(AIn, buf, static_cast<int64_t>(k) * 4);
                for (int32_t j = 0; j + 1 < k; j += 2)
                    ASink.Hatch(xy[j * 2] * u, xy[j * 2 + 1] * u, xy[j * 2 + 2] * u, xy[j * 2 + 3] * u);
                done += k;
            }
        } else {
            throw Exception("Unknown Command: " + IntToStr(cmd) + " at Loading Layer!");
        }
    }
}

void TQGS_CLIFile::ReadASCIILayer(TQGS_SliceStreamReader& AIn, TLayerSink& ASink)
{
    const double u = FHeader.Units;
    std::string& scratch = FLineScratch;
    std::string_view line;
    std::vector<double>& v = FValues;
    for (;;) {
        const int64_t lineStart = AIn.Position();
        if (!AIn.ReadLineView(line, scratch)) {
            return;
        }
        const std::string_view l = TrimLine(line);
        if (StartsWithCommand(l, "$$LAYER/") || StartsWithCommand(l, "$$GEOMETRYEND")) {
            AIn.Seek(lineStart);
            return;
        }
        if (StartsWithCommand(l, "$$POLYLINE/")) {
            if (!ParseValues(l.substr(11), v) || v.size() < 3) InvalidData();
            const int64_t n = CountOf(v[2]);
            if (static_cast<int64_t>(v.size()) < 3 + 2 * n) InvalidData();
            if (n == 0) {
                continue;
            }
            if (ASink.Slice != nullptr) {
                // Loaded in one go: converted in a pass of its own (which
                // vectorises), then appended block by block.
                FPoints.resize(static_cast<size_t>(2 * n));
                float* xy = FPoints.data();
                const double* from = v.data() + 3;
                for (int64_t j = 0; j < 2 * n; ++j)
                    xy[j] = static_cast<float>(from[j] * u);
                ASink.Contour = ASink.Slice->AddContour();
                ASink.Slice->AddMappedPoints(ASink.Contour, ASink.Map, xy, static_cast<int32_t>(n));
                continue;
            }
            ASink.BeginPolyline(static_cast<float>(v[3] * u), static_cast<float>(v[4] * u));
            for (int64_t j = 1; j < n; ++j)
                ASink.Point(static_cast<float>(v[3 + 2 * j] * u), static_cast<float>(v[4 + 2 * j] * u));
            ASink.EndPolyline();
        } else if (StartsWithCommand(l, "$$HATCHES/")) {
            if (!ParseValues(l.substr(10), v) || v.size() < 2) InvalidData();
            const int64_t n = CountOf(v[1]);
            if (static_cast<int64_t>(v.size()) < 2 + 4 * n) InvalidData();
            for (int64_t j = 0; j < n; ++j) {
                const double* h = v.data() + 2 + 4 * j;
                ASink.Hatch(static_cast<float>(h[0] * u), static_cast<float>(h[1] * u),
                            static_cast<float>(h[2] * u), static_cast<float>(h[3] * u));
            }
        } else if (!l.empty() && l.substr(0, 2) != "$$") {
            InvalidData();
        }
    }
}

void TQGS_CLIFile::ComputeLayerThickness()
{
    SpacingHint = 0.0f;
    if (FLayerCount < 2) {
        return;
    }
    float best = FTable.At(1).Z - FTable.At(0).Z;
    for (int32_t i = 2; i < FLayerCount; ++i)
        best = std::min(best, FTable.At(i).Z - FTable.At(i - 1).Z);
    SpacingHint = best;
}

void TQGS_CLIFile::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool /*ACollectInfo*/,
                             const TQGS_Position* APosition, TQGS_CalculationState* /*AState*/)
{
    if (AIndex < 0 || AIndex >= FLayerCount) {
        return;
    }
    TQGS_SliceStreamReader& in = *FReader;
    in.Sync();
    TLayerSink sink;
    sink.Slice = &ASlice;
    if (APosition != nullptr) {
        sink.PositionMap = APosition->GetPlanarMap();
        sink.Map = &sink.PositionMap;
    }
    ReadLayer(AIndex, in, sink);
}

// A reader and a buffer of its own; the lookup table and the header are
// only read.
class TQGS_CLIFile::TLayerSource : public TQGS_SliceLayerSource {
public:
    explicit TLayerSource(TQGS_CLIFile& AFile) : FFile(AFile), FReader(*AFile.FStream, 65536, &AFile.FStreamLock) {}
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, const TQGS_Position* APosition) override
    {
        if (AIndex < 0 || AIndex >= FFile.FLayerCount || AIndex >= FFile.FTable.GetCount()) {
            return;
        }
        FReader.Sync();
        TLayerSink sink;
        sink.Slice = &ASlice;
        if (APosition != nullptr) {
            sink.PositionMap = APosition->GetPlanarMap();
            sink.Map = &sink.PositionMap;
        }
        FReader.Seek(FFile.FTable.At(AIndex).Offset);
        FFile.ReadBinaryLayer(FReader, sink, FBuffer);
    }

private:
    const TQGS_CLIFile& FFile;
    TQGS_SliceStreamReader FReader;
    std::vector<uint16_t> FBuffer;
};

std::unique_ptr<TQGS_SliceLayerSource> TQGS_CLIFile::OpenLayerSource()
{
    if (FHeader.Binary == 0 || FStream == nullptr) {
        return nullptr;
    }
    return std::make_unique<TLayerSource>(*this);
}

float TQGS_CLIFile::GetLayerZ(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= FLayerCount) {
        throw Exception("invalid layer index");
    }
    return FTable.At(AIndex).Z;
}

bool TQGS_CLIFile::IsLayerEmpty(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= FLayerCount) {
        return true;
    }
    return FTable.At(AIndex).Empty != 0;
}
