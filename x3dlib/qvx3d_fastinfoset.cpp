// The Fast Infoset decoder of the reader (ITU-T X.891 | ISO/IEC 24824-1)
// with the X3D vocabulary and encoding algorithms (ISO/IEC 19776-3). It
// reports elements and attributes only; character content, comments,
// processing instructions and type declarations are read past.
#include <cmath>
#include <cstring>
#include <memory>
#include <zlib.h>

#include "x3dlib/X3DModel.h"

namespace qvx3d {

namespace {

// Marked noreturn, so functions such as Length2nd and Index2nd may end in a Fail call without a
// return value. Every decoding error leaves through this one exception type.
[[noreturn]] void Fail(const std::string& Text) { throw EX3DError(Text); }

// Add enforces this for the tables, and the same limit applies to the counted content chunks, so a
// document cannot grow its vocabulary without end.
constexpr size_t MaxTableEntries = size_t{1} << 20;
constexpr int MaxDepth = 10000;
// Deflate cannot shrink data by more than this.
constexpr uint64_t MaxDeflateRatio = 1032;
// At this limit Count * 4 and Count * Width in Algorithm stay far inside 64 bits, so the size
// checks there cannot wrap.
constexpr uint64_t MaxArrayValues = 0x7FFFFFFFu;

// The position of a character is its code, so the order must not change: '0' is 0, '-' is 10, 'E'
// is 13 and the space is 14. With 15 characters a code takes 4 bits, which leaves 15 free as the
// end mark.
const char* const NumericAlphabet = "0123456789-+.E ";
const char* const DateTimeAlphabet = "0123456789-:TZ ";

// Writes one to four bytes by the size of the code point, six payload bits in each trailing byte.
// U+20AC, for example, becomes E2 82 AC.
void AppendUtf8(std::string& Out, uint32_t CP)
{
    if (CP < 0x80) {
        Out += static_cast<char>(CP);
    } else if (CP < 0x800) {
        Out += static_cast<char>(0xC0 | (CP >> 6));
        Out += static_cast<char>(0x80 | (CP & 0x3F));
    } else if (CP < 0x10000) {
        Out += static_cast<char>(0xE0 | (CP >> 12));
        Out += static_cast<char>(0x80 | ((CP >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CP & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (CP >> 18));
        Out += static_cast<char>(0x80 | ((CP >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((CP >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CP & 0x3F));
    }
}

// The code points of a UTF-8 text (an alphabet of the vocabulary).
std::vector<uint32_t> CodePoints(std::string_view S)
{
    std::vector<uint32_t> R;
    for (size_t i = 0; i < S.size();) {
        const auto C = static_cast<unsigned char>(S[i]);
        // The lead byte alone gives the length of the sequence. The test below it must come before
        // the loop that reads the trailing bytes, or a cut-off last character would be read past
        // the end.
        int N = C < 0x80 ? 1 : C < 0xE0 ? 2 : C < 0xF0 ? 3 : 4;
        if (i + static_cast<size_t>(N) > S.size())
            Fail("a restricted alphabet is not valid UTF-8");
        uint32_t CP = N == 1 ? C : N == 2 ? (C & 0x1Fu) : N == 3 ? (C & 0x0Fu) : (C & 0x07u);
        for (int k = 1; k < N; ++k)
            CP = (CP << 6) | (static_cast<unsigned char>(S[i + static_cast<size_t>(k)]) & 0x3Fu);
        R.push_back(CP);
        i += static_cast<size_t>(N);
    }
    return R;
}

uint32_t BigEndian32(const uint8_t* P)
{
    // Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would
    // not fit a signed int. The caller must have made sure that four bytes are there.
    return (uint32_t{P[0]} << 24) | (uint32_t{P[1]} << 16) | (uint32_t{P[2]} << 8) | uint32_t{P[3]};
}

uint64_t BigEndian64(const uint8_t* P)
{
    return (uint64_t{BigEndian32(P)} << 32) | BigEndian32(P + 4);
}

// Inflates a zlib stream into exactly Size bytes.
std::vector<uint8_t> Inflate(const uint8_t* Data, size_t Length, uint64_t Size)
{
    // Checked before the allocation, so a few bytes cannot ask for gigabytes: 10 compressed bytes
    // may declare at most 10320.
    if (Size > MaxDeflateRatio * Length)
        Fail("a compressed array declares more values than its bytes can hold");
    // Allocated before inflateInit, so running out of memory here leaves no zlib state behind.
    std::vector<uint8_t> Out(static_cast<size_t>(Size));
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK)
        Fail("could not start decompression");
    // The cast only satisfies zlib's field type; inflate does not write to its input.
    Z.next_in = const_cast<Bytef*>(Data);
    Z.avail_in = static_cast<uInt>(Length);
    int R = Z_OK;
    size_t Done = 0;
    // avail_out is 32 bits wide: feed the output in pieces.
    while (Done < Out.size()) {
        const size_t Piece = std::min<size_t>(Out.size() - Done, size_t{1} << 30);
        Z.next_out = Out.data() + Done;
        Z.avail_out = static_cast<uInt>(Piece);
        R = inflate(&Z, Z_NO_FLUSH);
        // What inflate left unused of this piece is subtracted, so Done is the number of bytes
        // really written. Any result but Z_OK stops the loop, whether it is the regular end,
        // damaged data or input that ran out.
        Done += Piece - Z.avail_out;
        if (R != Z_OK)
            break;
    }
    // Filling the last output byte can leave the end code and the checksum unread while inflate
    // still answers Z_OK, so another call is needed to reach Z_STREAM_END. A declared size of 0
    // skips the loop and comes here directly, so even an empty array needs a complete zlib stream.
    if (Done == Out.size() && R == Z_OK) {
        // The whole array is there; the stream must end now.
        uint8_t Extra;
        Z.next_out = &Extra;
        Z.avail_out = 1;
        R = inflate(&Z, Z_NO_FLUSH);
        if (R == Z_OK && Z.avail_out == 0)
            R = Z_DATA_ERROR;
    }
    // Released before the test below, since Fail throws and would otherwise leak the zlib state.
    inflateEnd(&Z);
    // Both conditions count: a stream can end properly and still have delivered fewer bytes than
    // declared.
    if (R != Z_STREAM_END || Done != Out.size())
        Fail("a compressed array is damaged or shorter than declared");
    return Out;
}

// A float of Exponent and Mantissa bits (sign first), as IEEE 754 builds
// one; 8 and 23 give the single itself.
float QuantizedFloat(uint64_t Bits, int Exponent, int Mantissa)
{
    // The sign is the top bit, then the exponent, then the mantissa. With widths 5 and 10 the bias
    // is 15, so 0x3C00 has E = 15 and M = 0 and gives 1024 * 2^(15 - 15 - 10) = 1.
    const bool Negative = (Bits >> (Exponent + Mantissa)) & 1u;
    const uint64_t E = (Bits >> Mantissa) & ((uint64_t{1} << Exponent) - 1);
    const uint64_t M = Bits & ((uint64_t{1} << Mantissa) - 1);
    const int Bias = (1 << (Exponent - 1)) - 1;
    double V;
    // An exponent of all ones means infinity or NaN. An exponent of zero has no hidden leading bit
    // and uses the exponent of E = 1, so with widths 5 and 10 the bits 0x0001 give 2^-24.
    // Otherwise the hidden bit is put in front of M; with at most 52 mantissa bits the sum still
    // fits a double exactly.
    if (E == (uint64_t{1} << Exponent) - 1)
        V = M == 0 ? HUGE_VAL : NAN;
    else if (E == 0)
        V = std::ldexp(static_cast<double>(M), 1 - Bias - Mantissa);
    else
        V = std::ldexp(static_cast<double>(M | (uint64_t{1} << Mantissa)), static_cast<int>(E) - Bias - Mantissa);
    return static_cast<float>(Negative ? -V : V);
}

// A single forward pass over the bytes: Header fills the starting tables, then Document and
// Element read item after item and report to Events. Literals get the next free index of their
// table as they arrive, so content nobody needs must still be parsed in order, or later indices
// would point at the wrong entry. The decoder keeps pointers into the input and a reference to
// Events, so both must outlive it.
class TDecoder {
public:
    TDecoder(std::string_view Bytes, IElementEvents& AEvents, int64_t AMaxValues)
        : P(reinterpret_cast<const uint8_t*>(Bytes.data())), E(P + Bytes.size()), Events(AEvents),
          MaxValues(AMaxValues)
    {
        // These two must be the first entries: RestrictedAlphabet maps ids 0 and 1 to slots 0 and
        // 1 and the document's own alphabets to the slots after them.
        Alphabets.push_back(CodePoints(NumericAlphabet));
        Alphabets.push_back(CodePoints(DateTimeAlphabet));
    }

    void Run()
    {
        Header();
        Document();
        // Document stops at the terminator of the document itself, so bytes left over here belong
        // to nothing and are refused.
        if (P != E)
            Fail("bytes after the end of the Fast Infoset document");
    }

private:
    using TValuePtr = std::shared_ptr<const TAttributeValue>;

    // P is the read position and E the end of the input; P never passes E. Get and Take check
    // this, and the XML declaration in Header makes its own checks.
    const uint8_t* P;
    const uint8_t* E;
    IElementEvents& Events;
    // The caller's limit on the values of a single encoded array, tested in CheckCount. It is not
    // a running total over the document.
    int64_t MaxValues;

    // An entry's position is its index in the document, so entries are only appended, never
    // removed, sorted or merged when equal.
    std::vector<std::string> Prefixes, NamespaceNames, LocalNames, OtherNCNames, OtherURIs, OtherStrings;
    std::vector<TValuePtr> AttributeValues;
    // The text of content chunks is not kept. Their number is enough to check an index and keep
    // step with the document.
    size_t ContentChunks = 0;
    // Names are held ready joined as "prefix:local", or just the local name when there is no
    // prefix.
    std::vector<std::string> ElementNames, AttributeNames;
    std::vector<std::vector<uint32_t>> Alphabets;

    uint8_t Get()
    {
        if (P >= E)
            Fail("the Fast Infoset document is truncated");
        return *P++;
    }
    // Compares N with the bytes left instead of forming P + N first, which could run past the
    // address range for a huge length. The result points into the input, so nothing is copied.
    const uint8_t* Take(uint64_t N)
    {
        if (N > static_cast<uint64_t>(E - P))
            Fail("the Fast Infoset document is truncated");
        const uint8_t* R = P;
        P += N;
        return R;
    }
    // Returned as 64 bits so that adding an offset such as 321 to a full 32-bit length cannot
    // wrap.
    uint64_t Get32() { return BigEndian32(Take(4)); }

    // The single way in which literals from the document enter a table, so the size limit holds
    // for each of them.
    template <typename T>
    static void Add(std::vector<T>& Table, T Value)
    {
        if (Table.size() >= MaxTableEntries)
            Fail("a vocabulary table has too many entries");
        Table.push_back(std::move(Value));
    }
    // Index counts from 0, while the message shows it from 1 as the encoding numbers its entries.
    // The reference is into the vector and ends with the next Add to the same table.
    template <typename T>
    static const T& At(const std::vector<T>& Table, uint64_t Index, const char* What)
    {
        if (Index >= Table.size())
            Fail(std::string("index ") + std::to_string(Index + 1) + " outside the " + What + " table");
        return Table[static_cast<size_t>(Index)];
    }

    // Lengths of non-empty octet strings starting on the 2nd, 5th and 7th
    // bit of B.
    uint64_t Length2nd(uint8_t B)
    {
        // Three forms cover adjoining ranges: 1 to 64 in the octet itself, 65 to 320 with one more
        // octet, and from 321 with four more. The octet 0x05 means 6 bytes; 0x40 followed by 0x0A
        // means 75. The top bit belongs to the caller and is ignored.
        if ((B & 0x40) == 0)
            return (B & 0x3Fu) + 1u;
        if ((B & 0x7F) == 0x40)
            return Get() + 65u;
        if ((B & 0x7F) == 0x60)
            return Get32() + 321u;
        Fail("bad octet string length");
    }
    uint64_t Length5th(uint8_t B)
    {
        // The same scheme with fewer bits: 1 to 8, 9 to 264, and from 265. The high four bits
        // belong to the caller.
        if ((B & 0x08) == 0)
            return (B & 0x07u) + 1u;
        if ((B & 0x0F) == 0x08)
            return Get() + 9u;
        if ((B & 0x0F) == 0x0C)
            return Get32() + 265u;
        Fail("bad octet string length");
    }
    uint64_t Length7th(uint8_t B)
    {
        // Only two bits are left here: 1 to 2, 3 to 258, and from 259. All four patterns are in
        // use, so there is no error case.
        if ((B & 0x02) == 0)
            return (B & 0x01u) + 1u;
        if ((B & 0x03) == 0x02)
            return Get() + 3u;
        return Get32() + 259u;
    }
    // 0-based table indices starting on the 2nd, 3rd and 4th bit of B.
    uint32_t Index2nd(uint8_t B)
    {
        // Each longer form begins where the shorter one stops: 0 to 63, 64 to 8255, then from
        // 8256. The octets 0x41 0x02 give (0x100 | 0x02) + 64 = 322.
        if ((B & 0x40) == 0)
            return B & 0x3Fu;
        if ((B & 0x60) == 0x40)
            return (((B & 0x1Fu) << 8) | Get()) + 64u;
        if ((B & 0x70) == 0x60) {
            // Read into a variable first, because C++ does not fix the order in which the operands
            // of | are evaluated; two Get calls in one expression could swap the octets.
            const uint32_t H = Get();
            return (((B & 0x0Fu) << 16) | (H << 8) | Get()) + 8256u;
        }
        Fail("bad index");
    }
    uint32_t Index3rd(uint8_t B)
    {
        // Ranges 0 to 31, 32 to 2079, 2080 to 526367, and from 526368. The last form ignores the
        // bits left in its first octet and takes a 20-bit number from the next three, of which the
        // first gives only its low four bits.
        if ((B & 0x20) == 0)
            return B & 0x1Fu;
        if ((B & 0x38) == 0x20)
            return (((B & 0x07u) << 8) | Get()) + 32u;
        if ((B & 0x38) == 0x28) {
            const uint32_t H = Get();
            return (((B & 0x07u) << 16) | (H << 8) | Get()) + 2080u;
        }
        if ((B & 0x3C) == 0x30) {
            const uint32_t H = Get() & 0x0Fu;
            const uint32_t M = Get();
            return ((H << 16) | (M << 8) | Get()) + 526368u;
        }
        Fail("bad index");
    }
    uint32_t Index4th(uint8_t B)
    {
        // Ranges 0 to 15, 16 to 2063, 2064 to 264207, and from 264208.
        if ((B & 0x10) == 0)
            return B & 0x0Fu;
        if ((B & 0x18) == 0x10)
            return (((B & 0x07u) << 8) | Get()) + 16u;
        if ((B & 0x1C) == 0x18) {
            const uint32_t H = Get();
            return (((B & 0x03u) << 16) | (H << 8) | Get()) + 2064u;
        }
        const uint32_t H = Get() & 0x0Fu;
        const uint32_t M = Get();
        return ((H << 16) | (M << 8) | Get()) + 264208u;
    }
    uint64_t SequenceLength()
    {
        // One octet gives 1 to 128, three octets give 129 and up, so 0x80 0x00 0x00 is 129. Zero
        // cannot be expressed: a list that is present has at least one item, and an absent one is
        // marked by a flag elsewhere.
        const uint8_t B = Get();
        if (B < 0x80)
            return B + 1u;
        if ((B & 0xF0) != 0x80)
            Fail("bad sequence length");
        const uint32_t H = Get();
        return (((B & 0x0Fu) << 16) | (H << 8) | Get()) + 129u;
    }

    std::string OctetString2nd()
    {
        const uint64_t N = Length2nd(Get());
        const uint8_t* D = Take(N);
        return std::string(reinterpret_cast<const char*>(D), static_cast<size_t>(N));
    }

    // An identifying string, literal (added to Table) or by index.
    std::string Identifying(std::vector<std::string>& Table, const char* What)
    {
        // A clear top bit means a literal, which also takes the next index of Table; a set one
        // means an index. The same octet goes on to Length2nd or Index2nd, since the number starts
        // on its second bit.
        const uint8_t B = Get();
        if ((B & 0x80) == 0) {
            const uint64_t N = Length2nd(B);
            std::string S(reinterpret_cast<const char*>(Take(N)), static_cast<size_t>(N));
            Add(Table, S);
            return S;
        }
        return At(Table, Index2nd(B), What);
    }

    std::string QualifiedName(bool HasPrefix, bool HasNamespace)
    {
        // The parts must be read in this order. The namespace name is dropped, but reading it
        // moves the position and may add a table entry that a later index counts on.
        std::string Prefix = HasPrefix ? Identifying(Prefixes, "prefix") : std::string();
        if (HasNamespace)
            Identifying(NamespaceNames, "namespace name");
        std::string Local = Identifying(LocalNames, "local name");
        return Prefix.empty() ? Local : Prefix + ":" + Local;
    }

    static std::string FromUtf16(const uint8_t* D, uint64_t N)
    {
        if (N % 2 != 0)
            Fail("a UTF-16 string has an odd length");
        std::string R;
        for (uint64_t i = 0; i < N; i += 2) {
            uint32_t U = (uint32_t{D[i]} << 8) | D[i + 1];
            // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = U+1F600. The extra step of i then skips the second unit.
            if (U >= 0xD800 && U <= 0xDBFF && i + 3 < N) {
                const uint32_t L = (uint32_t{D[i + 2]} << 8) | D[i + 3];
                if (L >= 0xDC00 && L <= 0xDFFF) {
                    U = 0x10000 + ((U - 0xD800) << 10) + (L - 0xDC00);
                    i += 2;
                }
            }
            // A surrogate still here had no partner. It cannot be written as valid UTF-8, so the
            // replacement character stands for it.
            if (U >= 0xD800 && U <= 0xDFFF)
                U = 0xFFFD;
            AppendUtf8(R, U);
        }
        return R;
    }

    std::string RestrictedAlphabet(uint32_t Id, const uint8_t* D, uint64_t N)
    {
        // Ids 0 and 1 are the built-in alphabets, and 15 upwards are the document's own, so id 15
        // is slot 2. The ids between them get a slot past the end and fail below.
        const size_t Slot = Id < 2 ? Id : Id >= 15 ? Id - 13 : Alphabets.size();
        if (Slot >= Alphabets.size())
            Fail("unknown restricted alphabet " + std::to_string(Id + 1));
        const std::vector<uint32_t>& A = Alphabets[Slot];
        // The smallest width that leaves the all-ones code unused, because that code marks the
        // end: 15 characters need 4 bits, but 16 characters already need 5.
        int Bits = 1;
        while ((size_t{1} << Bits) <= A.size())
            ++Bits;
        const uint32_t End = (uint32_t{1} << Bits) - 1;
        std::string R;
        uint32_t Acc = 0;
        int Have = 0;
        for (uint64_t i = 0; i < N; ++i) {
            // Codes are packed from the highest bit on. In the numeric alphabet the octets 1C 5F
            // hold the codes 1, 12, 5 and 15, which read "1.5" and then the end mark.
            Acc = (Acc << 8) | D[i];
            Have += 8;
            while (Have >= Bits) {
                const uint32_t V = (Acc >> (Have - Bits)) & End;
                Have -= Bits;
                if (V == End) {
                    // Only the padding of the last octet.
                    if (i + 1 != N)
                        Fail("bad restricted alphabet string");
                    return R;
                }
                // A code can lie between the last character and the end mark: an alphabet of 20
                // characters has 5-bit codes, so 20 to 30 stand for nothing.
                if (V >= A.size())
                    Fail("bad restricted alphabet string");
                AppendUtf8(R, A[V]);
            }
            // Keeps just the bits not used yet, so the next shift by eight does not push old bits
            // into a later code.
            Acc &= (uint32_t{1} << Have) - 1;
        }
        return R;
    }

    void CheckCount(uint64_t Count)
    {
        // The fixed limit is tested first, so the conversion to a signed number after it cannot
        // turn negative.
        if (Count > MaxArrayValues || static_cast<int64_t>(Count) > MaxValues)
            Fail("an encoded array has too many values");
    }

    // Id counts from 0. Number arrays are returned as numbers with Kind set to match, and the
    // other algorithms put their result into Text.
    TAttributeValue Algorithm(uint32_t Id, const uint8_t* D, uint64_t N)
    {
        static const char Hex[] = "0123456789abcdef";
        TAttributeValue V;
        // Runs before the resize in each fixed-width case, so a bad length or an excessive count
        // is refused before memory is taken.
        auto Need = [&](uint64_t Unit) {
            if (N % Unit != 0)
                Fail("encoding algorithm " + std::to_string(Id + 1) + ": bad length");
            CheckCount(N / Unit);
        };
        switch (Id) {
        case 0: // hexadecimal
            for (uint64_t i = 0; i < N; ++i) {
                V.Text += Hex[D[i] >> 4];
                V.Text += Hex[D[i] & 15];
            }
            break;
        case 1: { // base64
            static const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (uint64_t i = 0; i < N; i += 3) {
                // Bytes beyond the end count as zero and their places become '=' below: the single
                // byte 0x4D gives "TQ==".
                const uint32_t T = (uint32_t{D[i]} << 16) | (i + 1 < N ? uint32_t{D[i + 1]} << 8 : 0u) |
                                   (i + 2 < N ? uint32_t{D[i + 2]} : 0u);
                V.Text += B64[(T >> 18) & 63];
                V.Text += B64[(T >> 12) & 63];
                V.Text += i + 1 < N ? B64[(T >> 6) & 63] : '=';
                V.Text += i + 2 < N ? B64[T & 63] : '=';
            }
            break;
        }
        case 2: // short
            Need(2);
            V.Kind = TAttributeValue::TKind::Ints;
            V.Ints.resize(N / 2);
            // The cast to int16_t restores the sign, so FF FF becomes -1 and not 65535.
            for (size_t i = 0; i < V.Ints.size(); ++i)
                V.Ints[i] = static_cast<int16_t>((D[2 * i] << 8) | D[2 * i + 1]);
            break;
        case 3: // int
            Need(4);
            V.Kind = TAttributeValue::TKind::Ints;
            V.Ints.resize(N / 4);
            for (size_t i = 0; i < V.Ints.size(); ++i)
                V.Ints[i] = static_cast<int32_t>(BigEndian32(D + 4 * i));
            break;
        case 4: // long
            Need(8);
            V.Kind = TAttributeValue::TKind::Ints;
            V.Ints.resize(N / 8);
            for (size_t i = 0; i < V.Ints.size(); ++i) {
                const auto L = static_cast<int64_t>(BigEndian64(D + 8 * i));
                // Refused rather than cut to 32 bits, which would quietly turn a large value into
                // a different index.
                if (L < INT32_MIN || L > INT32_MAX)
                    Fail("a long value does not fit an X3D integer");
                V.Ints[i] = static_cast<int32_t>(L);
            }
            break;
        case 5: { // boolean: 4 bits of unused bits in the last octet, then the bits
            if (N == 0)
                break;
            const unsigned Unused = D[0] >> 4;
            const uint64_t Bits = N * 8;
            // Unused can be up to 15, so a one-octet array could claim more unused bits than it
            // has; without this test the subtraction below would wrap. The octet 0x1A has one
            // unused bit and gives "true false true".
            if (4 + Unused > Bits)
                Fail("bad boolean array");
            CheckCount(Bits - 4 - Unused);
            for (uint64_t b = 4; b < Bits - Unused; ++b) {
                if (!V.Text.empty())
                    V.Text += ' ';
                V.Text += (D[b / 8] >> (7 - b % 8)) & 1 ? "true" : "false";
            }
            break;
        }
        case 6: // float
            Need(4);
            V.Kind = TAttributeValue::TKind::Floats;
            V.Floats.resize(N / 4);
            for (size_t i = 0; i < V.Floats.size(); ++i) {
                const uint32_t U = BigEndian32(D + 4 * i);
                // Copies the bit pattern; a cast of U would convert the number instead.
                std::memcpy(&V.Floats[i], &U, 4);
            }
            break;
        case 7: // double
            Need(8);
            V.Kind = TAttributeValue::TKind::Doubles;
            V.Doubles.resize(N / 8);
            for (size_t i = 0; i < V.Doubles.size(); ++i) {
                const uint64_t U = BigEndian64(D + 8 * i);
                std::memcpy(&V.Doubles[i], &U, 8);
            }
            break;
        case 8: // UUID
            Need(16);
            for (uint64_t i = 0; i < N; ++i) {
                if (i % 16 == 0 && i > 0)
                    V.Text += ' ';
                // Hyphens before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 form. Several
                // UUIDs in one array are separated by a space.
                if (i % 16 == 4 || i % 16 == 6 || i % 16 == 8 || i % 16 == 10)
                    V.Text += '-';
                V.Text += Hex[D[i] >> 4];
                V.Text += Hex[D[i] & 15];
            }
            break;
        case 9: // CDATA
            V.Text.assign(reinterpret_cast<const char*>(D), static_cast<size_t>(N));
            break;
        case 33: { // DeltazlibIntArray
            // Four octets of count and one of span come before the zlib data.
            if (N < 5)
                Fail("bad DeltazlibIntArray");
            const uint64_t Count = BigEndian32(D);
            const uint32_t Span = D[4];
            CheckCount(Count);
            const std::vector<uint8_t> Raw = Inflate(D + 5, static_cast<size_t>(N - 5), Count * 4);
            V.Kind = TAttributeValue::TKind::Ints;
            V.Ints.resize(static_cast<size_t>(Count));
            for (size_t i = 0; i < V.Ints.size(); ++i) {
                // Values are stored one higher, so the -1 separators become 0;
                // with a span, each value is the delta to the one span back.
                int64_t X = static_cast<int64_t>(static_cast<int32_t>(BigEndian32(Raw.data() + 4 * i))) - 1;
                // The value one span back is already decoded, so the loop must run forwards. With
                // span 4 the stored numbers 1 2 3 0 4 4 4 1 give 0 1 2 -1 and then 3 4 5 -1.
                if (Span > 0 && i >= Span)
                    X += V.Ints[i - Span];
                // The sum is formed in 64 bits and cut to 32 through an unsigned type, so extreme
                // deltas wrap around instead of causing signed overflow.
                V.Ints[i] = static_cast<int32_t>(static_cast<uint32_t>(X));
            }
            break;
        }
        case 34: { // QuantizedzlibFloatArray: widths, bytes, values, deflate
            if (N < 10)
                Fail("bad QuantizedzlibFloatArray");
            const int Exponent = D[0];
            const int Mantissa = D[1];
            // With these bounds a value takes at most 1 + 11 + 52 = 64 bits and fits the uint64_t
            // it is collected in.
            if (Exponent < 2 || Exponent > 11 || Mantissa < 1 || Mantissa > 52)
                Fail("QuantizedzlibFloatArray: unsupported widths");
            const uint64_t Bytes = BigEndian32(D + 2);
            const uint64_t Count = BigEndian32(D + 6);
            CheckCount(Count);
            const uint64_t Width = 1u + static_cast<uint64_t>(Exponent) + static_cast<uint64_t>(Mantissa);
            // The bit total is rounded up to whole octets: three values of 12 bits are 36 bits, so
            // 5 octets. The loop below relies on this match to stay inside Raw.
            if (Bytes != (Count * Width + 7) / 8)
                Fail("QuantizedzlibFloatArray: the byte count does not match the values");
            const std::vector<uint8_t> Raw = Inflate(D + 10, static_cast<size_t>(N - 10), Bytes);
            V.Kind = TAttributeValue::TKind::Floats;
            V.Floats.resize(static_cast<size_t>(Count));
            uint64_t Bit = 0;
            for (size_t i = 0; i < V.Floats.size(); ++i) {
                uint64_t Bits = 0;
                // Values follow each other without alignment, highest bit first, so Bit runs on
                // across octets and across values.
                for (uint64_t k = 0; k < Width; ++k, ++Bit)
                    Bits = (Bits << 1) | ((Raw[Bit / 8] >> (7 - Bit % 8)) & 1u);
                V.Floats[i] = QuantizedFloat(Bits, Exponent, Mantissa);
            }
            break;
        }
        default:
            Fail("unknown encoding algorithm index " + std::to_string(Id + 1));
        }
        return V;
    }

    // A non-identifying string or index starting on the first bit (attribute
    // values, comments, versions), added to Table when it asks for it.
    template <typename TAdd, typename TLookup>
    TAttributeValue NonIdentifying(TAdd AddToTable, TLookup Lookup)
    {
        const uint8_t B = Get();
        // Must be tested before the index form, since this octet also has its top bit set. The
        // empty string it stands for takes no table entry.
        if (B == 0xFF)
            return TAttributeValue();
        if (B & 0x80)
            return Lookup(Index2nd(B));
        const bool AddIt = (B & 0x40) != 0;
        TAttributeValue V;
        // Two bits pick the encoding: 0 for UTF-8, 1 for UTF-16, 2 for a restricted alphabet and 3
        // for an encoding algorithm.
        switch ((B >> 4) & 3) {
        case 0: {
            const uint64_t N = Length5th(B);
            V.Text.assign(reinterpret_cast<const char*>(Take(N)), static_cast<size_t>(N));
            break;
        }
        case 1: {
            const uint64_t N = Length5th(B);
            V.Text = FromUtf16(Take(N), N);
            break;
        }
        default: {
            const uint8_t B2 = Get();
            // The 8-bit id is split over two octets, and the length starts in the low half of the
            // second. The octets 30 68 03 mean algorithm id 6 with 3 + 9 = 12 bytes, which is
            // three floats.
            const uint32_t Id = ((B & 0x0Fu) << 4) | (B2 >> 4);
            const uint64_t N = Length5th(B2);
            const uint8_t* D = Take(N);
            if (((B >> 4) & 3) == 2)
                V.Text = RestrictedAlphabet(Id, D, N);
            else
                V = Algorithm(Id, D, N);
            break;
        }
        }
        // Added only after decoding, so the table holds the finished value and a later index costs
        // no second decoding.
        if (AddIt)
            AddToTable(V);
        return V;
    }

    // The table keeps its own shared copy and a lookup returns a copy, so changing a returned
    // value cannot alter what later indices give.
    TAttributeValue AttributeValue()
    {
        return NonIdentifying(
            [&](const TAttributeValue& V) { Add(AttributeValues, std::make_shared<const TAttributeValue>(V)); },
            [&](uint32_t I) { return *At(AttributeValues, I, "attribute value"); });
    }

    // Reads past a string whose content is not needed. An empty entry takes its place, so that
    // later indices into this table are still checked against the right size.
    void OtherString()
    {
        NonIdentifying([&](const TAttributeValue&) { Add(OtherStrings, std::string()); },
                       [&](uint32_t I) {
                           At(OtherStrings, I, "other string");
                           return TAttributeValue();
                       });
    }

    void Header()
    {
        if (E - P >= 5 && std::memcmp(P, "<?xml", 5) == 0) {
            const uint8_t* End = P;
            // The search for "?>" gives up after 100 bytes, and the test of End + 1 keeps End[1]
            // inside the input.
            while (End + 1 < E && End - P < 100 && !(End[0] == '?' && End[1] == '>'))
                ++End;
            if (End + 1 >= E || End[0] != '?' ||
                std::string_view(reinterpret_cast<const char*>(P), static_cast<size_t>(End - P)).find("finf") ==
                    std::string_view::npos)
                Fail("bad Fast Infoset XML declaration");
            P = End + 2;
        }
        const uint8_t* H = Take(4);
        if (H[0] != 0xE0 || H[1] != 0 || H[2] != 0 || H[3] != 1)
            Fail("not a Fast Infoset document");
        // Each flag announces an optional part, and the parts follow in the order of the flags
        // from high to low. The blocks below must stay in this order, since nothing else marks
        // where a part begins.
        const uint8_t Flags = Get();
        if (Flags & 0x80)
            Fail("bad Fast Infoset header");
        if (Flags & 0x40) { // additional data
            for (uint64_t n = SequenceLength(); n > 0; --n) {
                OctetString2nd();
                OctetString2nd();
            }
        }
        if (Flags & 0x20)
            InitialVocabulary();
        if (Flags & 0x10) { // notations
            uint8_t B = Get();
            // The list has no count: octets with this pattern each start an entry, and 0xF0 closes
            // it. The two low bits tell which of the optional URIs follow.
            while ((B & 0xFC) == 0xC0) {
                Identifying(OtherNCNames, "other NCName");
                if (B & 0x02)
                    Identifying(OtherURIs, "other URI");
                if (B & 0x01)
                    Identifying(OtherURIs, "other URI");
                B = Get();
            }
            if (B != 0xF0)
                Fail("bad notation");
        }
        if (Flags & 0x08) { // unparsed entities
            uint8_t B = Get();
            while ((B & 0xFE) == 0xD0) {
                Identifying(OtherNCNames, "other NCName");
                Identifying(OtherURIs, "other URI");
                if (B & 0x01)
                    Identifying(OtherURIs, "other URI");
                Identifying(OtherNCNames, "other NCName");
                B = Get();
            }
            if (B != 0xF0)
                Fail("bad unparsed entity");
        }
        if (Flags & 0x04) { // character encoding scheme
            OctetString2nd();
        }
        if (Flags & 0x02) // standalone
            Get();
        if (Flags & 0x01) // version
            OtherString();
    }

    void ExternalVocabulary(const std::string& Uri)
    {
        // The names behind the indices come from the built-in tables, so a document based on
        // another vocabulary would be read with wrong names. The message shows at most 80
        // characters of the URI.
        if (Uri != "urn:external-vocabulary")
            Fail("unknown external vocabulary \"" + Uri.substr(0, 80) + "\"");
        // Filled before the document's own lists are read, so node i gets index i, and names the
        // document adds come after the built-in ones.
        for (int32_t i = 0; i < VocabularyNodeCount(); ++i)
            ElementNames.emplace_back(NodeName(i));
        for (int32_t i = 0; i < VocabularyFieldCount(); ++i)
            AttributeNames.emplace_back(FieldName(i));
        // The local names a literal name may refer to by index: the
        // element names, then the attribute names, as the Java library
        // fills its table from a vocabulary (the standard leaves it open).
        LocalNames.insert(LocalNames.end(), ElementNames.begin(), ElementNames.end());
        LocalNames.insert(LocalNames.end(), AttributeNames.begin(), AttributeNames.end());
        for (int32_t i = 0; i < VocabularyValueCount(); ++i) {
            auto A = std::make_shared<TAttributeValue>();
            A->Text = VocabularyValue(i);
            AttributeValues.push_back(std::move(A));
        }
    }

    void InitialVocabulary()
    {
        // Two octets of flags come first, then the lists in the order of the flags. The external
        // vocabulary must be taken first, because its entries hold the lowest indices.
        const uint8_t A = Get();
        const uint8_t B = Get();
        if (A & 0xE0)
            Fail("bad initial vocabulary");
        if (A & 0x10)
            ExternalVocabulary(OctetString2nd());
        if (A & 0x08)
            for (uint64_t n = SequenceLength(); n > 0; --n) {
                std::vector<uint32_t> Alphabet = CodePoints(OctetString2nd());
                if (Alphabet.size() < 2)
                    Fail("a restricted alphabet needs two characters");
                Add(Alphabets, std::move(Alphabet));
            }
        if (A & 0x04)
            for (uint64_t n = SequenceLength(); n > 0; --n)
                OctetString2nd(); // algorithms are known by their index
        auto Strings = [&](std::vector<std::string>& Table) {
            for (uint64_t n = SequenceLength(); n > 0; --n)
                Add(Table, OctetString2nd());
        };
        if (A & 0x02)
            Strings(Prefixes);
        if (A & 0x01)
            Strings(NamespaceNames);
        if (B & 0x80)
            Strings(LocalNames);
        if (B & 0x40)
            Strings(OtherNCNames);
        if (B & 0x20)
            Strings(OtherURIs);
        // A value here must be a literal, so an index fails. It is always added by the outer call;
        // the literal's own add flag has no effect because the callback does nothing.
        if (B & 0x10)
            for (uint64_t n = SequenceLength(); n > 0; --n)
                Add(AttributeValues, std::make_shared<const TAttributeValue>(NonIdentifying(
                                         [](const TAttributeValue&) {},
                                         [](uint32_t) -> TAttributeValue { Fail("bad initial vocabulary"); })));
        if (B & 0x08)
            for (uint64_t n = SequenceLength(); n > 0; --n) {
                NonIdentifying([](const TAttributeValue&) {},
                               [](uint32_t) -> TAttributeValue { Fail("bad initial vocabulary"); });
                if (++ContentChunks > MaxTableEntries)
                    Fail("a vocabulary table has too many entries");
            }
        if (B & 0x04)
            for (uint64_t n = SequenceLength(); n > 0; --n)
                OtherString();
        // A name surrogate builds a full name from indices into the prefix, namespace and
        // local-name tables. Those must be filled by then, which is why these two lists are read
        // last.
        auto Surrogates = [&](std::vector<std::string>& Table) {
            for (uint64_t n = SequenceLength(); n > 0; --n) {
                const uint8_t F = Get();
                if (F & 0xFC)
                    Fail("bad name surrogate");
                std::string Prefix;
                if (F & 0x02)
                    Prefix = At(Prefixes, Index2nd(Get()), "prefix");
                if (F & 0x01)
                    At(NamespaceNames, Index2nd(Get()), "namespace name");
                const std::string& Local = At(LocalNames, Index2nd(Get()), "local name");
                // Local stays valid during this call, because Table is the element or attribute
                // name table and never LocalNames.
                Add(Table, Prefix.empty() ? Local : Prefix + ":" + Local);
            }
        };
        if (B & 0x02)
            Surrogates(ElementNames);
        if (B & 0x01)
            Surrogates(AttributeNames);
    }

    // A processing instruction (its first octet already read).
    void ProcessingInstruction()
    {
        Identifying(OtherNCNames, "other NCName");
        OtherString();
    }

    // A character chunk: its first octet B already read.
    void CharacterChunk(uint8_t B)
    {
        // An index to an earlier chunk brings no new content, so checking that it exists is
        // enough.
        if (B & 0x20) {
            if (Index4th(B) >= ContentChunks)
                Fail("index outside the content character chunk table");
            return;
        }
        const bool AddIt = (B & 0x10) != 0;
        const unsigned Kind = (B >> 2) & 3;
        if (Kind < 2) {
            const uint64_t N = Length7th(B);
            if (Kind == 1 && N % 2 != 0)
                Fail("a UTF-16 string has an odd length");
            Take(N);
        } else {
            const uint8_t B2 = Get();
            // Here the id takes the low two bits of the first octet and the high six of the
            // second, leaving two bits to start the length.
            const uint32_t Id = ((B & 0x03u) << 6) | (B2 >> 2);
            const uint64_t N = Length7th(B2);
            const uint8_t* D = Take(N);
            // The result is dropped; decoding serves to reject malformed content.
            if (Kind == 2)
                RestrictedAlphabet(Id, D, N);
            else
                Algorithm(Id, D, N);
        }
        if (AddIt && ++ContentChunks > MaxTableEntries)
            Fail("a vocabulary table has too many entries");
    }

    void Document()
    {
        // The open elements; the document itself is the level below them.
        int Depth = 0;
        bool Ended = false;
        // Closes Count levels, innermost first, reporting EndElement for each element. At depth 0
        // the document itself ends, and that must be the last level asked for. With only the root
        // open, the octet 0xFF closes the root and then the document.
        auto Terminate = [&](int Count) {
            for (; Count > 0; --Count) {
                if (Depth == 0) {
                    if (Ended || Count > 1)
                        Fail("bad terminator");
                    Ended = true;
                    return;
                }
                --Depth;
                Events.EndElement();
            }
        };
        // Reused for each element to save allocations. Element clears it, so what StartElement
        // receives lasts only until the next element.
        std::vector<TAttribute> Attributes;
        while (!Ended) {
            const uint8_t B = Get();
            if ((B & 0x80) == 0) {
                Element(B, Attributes, Depth, Terminate);
                continue;
            }
            // These exact values are compared before the masked patterns below. An octet with a
            // clear top bit was already taken as an element above.
            if (B == 0xF0) {
                Terminate(1);
            } else if (B == 0xFF) {
                Terminate(2);
            } else if (B == 0xE1) {
                ProcessingInstruction();
            } else if (B == 0xE2) {
                OtherString();
            } else if ((B & 0xC0) == 0x80) {
                if (Depth == 0)
                    Fail("character content outside the root element");
                CharacterChunk(B);
            } else if ((B & 0xFC) == 0xC4 && Depth == 0) { // document type declaration
                if (B & 0x02)
                    Identifying(OtherURIs, "other URI");
                if (B & 0x01)
                    Identifying(OtherURIs, "other URI");
                uint8_t C = Get();
                while (C == 0xE1) {
                    ProcessingInstruction();
                    C = Get();
                }
                if (C != 0xF0)
                    Fail("bad document type declaration");
            } else if ((B & 0xFC) == 0xC8 && Depth > 0) { // unexpanded entity reference
                Identifying(OtherNCNames, "other NCName");
                if (B & 0x02)
                    Identifying(OtherURIs, "other URI");
                if (B & 0x01)
                    Identifying(OtherURIs, "other URI");
            } else {
                Fail("bad Fast Infoset item");
            }
        }
    }

    template <typename TTerminate>
    void Element(uint8_t B, std::vector<TAttribute>& Attributes, int& Depth, TTerminate& Terminate)
    {
        // Must be taken from the first octet, because B is replaced below when namespace
        // attributes come before the name.
        const bool HasAttributes = (B & 0x40) != 0;
        if ((B & 0x3F) == 0x38) { // namespace attributes
            uint8_t C = Get();
            while ((C & 0xFC) == 0xCC) {
                if (C & 0x02)
                    Identifying(Prefixes, "prefix");
                if (C & 0x01)
                    Identifying(NamespaceNames, "namespace name");
                C = Get();
            }
            if (C != 0xF0)
                Fail("bad namespace attribute");
            B = Get();
        }
        std::string Name;
        // This pattern announces a literal name, whose two low bits tell whether a prefix and a
        // namespace name come first. Other values are an index into the element names.
        if ((B & 0x3C) == 0x3C)
            Name = QualifiedName(B & 0x02, B & 0x01);
        else {
            const uint32_t I = Index3rd(B);
            Name = At(ElementNames, I, "element name");
        }
        // A literal name takes the next index, so later elements can refer to it by number.
        if ((B & 0x3C) == 0x3C)
            Add(ElementNames, Name);
        if (Depth >= MaxDepth)
            Fail("the elements are nested too deeply");
        Attributes.clear();
        int Ends = 0;
        if (HasAttributes) {
            while (true) {
                const uint8_t A = Get();
                if (A == 0xF0) {
                    // 0xF0 ends the attribute list only. 0xFF below also ends the element, which
                    // therefore has no children.
                    Ends = 0;
                    break;
                }
                if (A == 0xFF) {
                    Ends = 1;
                    break;
                }
                if (A & 0x80)
                    Fail("bad attribute");
                // The reference holds for this round only; the next emplace_back may move the
                // vector.
                TAttribute& Att = Attributes.emplace_back();
                if ((A & 0x7C) == 0x78) {
                    Att.Name = QualifiedName(A & 0x02, A & 0x01);
                    Add(AttributeNames, Att.Name);
                } else {
                    Att.Name = At(AttributeNames, Index2nd(A), "attribute name");
                }
                Att.Value = AttributeValue();
            }
        }
        // The depth is raised before Terminate runs, since that lowers it again. An element closed
        // together with its attribute list is thus still reported with a start and an end.
        ++Depth;
        Events.StartElement(Name, Attributes);
        if (Ends)
            Terminate(1);
    }
};

} // namespace

bool IsFastInfoset(std::string_view Bytes)
{
    // A quick look at the first bytes to choose the reader. The size is tested before the bytes
    // are indexed, so short or empty input simply answers false; the thorough check follows in
    // Header.
    if (Bytes.size() >= 4 && static_cast<unsigned char>(Bytes[0]) == 0xE0 && Bytes[1] == 0 && Bytes[2] == 0 &&
        Bytes[3] == 1)
        return true;
    return Bytes.substr(0, 5) == "<?xml" && Bytes.substr(0, 100).find("finf") != std::string_view::npos;
}

void DecodeFastInfoset(std::string_view Bytes, IElementEvents& Events, int64_t MaxValues)
{
    // Events are reported while the decoding goes on, so when EX3DError is thrown the receiver may
    // already have taken part of the document and must discard it itself.
    TDecoder(Bytes, Events, MaxValues).Run();
}

} // namespace qvx3d
