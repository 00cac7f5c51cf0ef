/*
 * Reads and writes nested entries whose ids and lengths are variable-length big-endian numbers,
 * and converts their text between UTF-16LE and UTF-8. The reader serves small reads from a buffer
 * and keeps its position as buffer start plus index, so the stream's own position matters only at
 * the moment it seeks and reads. Entry headers are checked against the enclosing entry and the
 * stream size before a body is touched. The writer has no buffer: it puts down a fixed-width
 * placeholder for the length, lets the caller write the body, then seeks back to fill it in. Begin
 * and End calls must therefore pair up, inner entries closing before outer ones.
 */
#include "slice/formats/Unit_LFFormat.h"

#include <algorithm>

#include "foundation/containers/Unit_UniCode.h"

namespace {

[[noreturn]] void RaiseReadError()
{
    throw EReadError("Stream read error");
}

} // namespace

std::string UTF16LEToUTF8(const uint8_t* Units, int64_t Count)
{
    std::string r;
    r.reserve(static_cast<size_t>(Count));
    for (int64_t i = 0; i < Count; ++i) {
        const uint32_t u = Units[2 * i] | (static_cast<uint32_t>(Units[2 * i + 1]) << 8);
        // The bound on i keeps a high surrogate in the last unit from reading past the input; it
        // then becomes U+FFFD below. Units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 =
        // U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < Count) {
            const uint32_t l = Units[2 * i + 2] | (static_cast<uint32_t>(Units[2 * i + 3]) << 8);
            if (l >= 0xDC00 && l <= 0xDFFF) {
                AppendUTF8(r, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUTF8(r, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return r;
}

// ---- reader -------------------------------------------------------------------

TLFFormatReader::TLFFormatReader(TStream* AStream, bool AOwnsStream)
    : FStream(AStream), FOwnsStream(AOwnsStream), FSize(AStream->GetSize()),
      FBuffer(std::make_unique<uint8_t[]>(BufferSize))
{
    // Positions are absolute stream offsets, also when reading starts in the middle of the stream.
    // The buffer is still empty, so the first read goes through the slow path and fills it.
    FBufferStart = FStream->GetPosition();
}

TLFFormatReader::~TLFFormatReader()
{
    if (FOwnsStream) {
        delete FStream;
    }
}

bool TLFFormatReader::Refill()
{
    const int32_t keep = FFill - FIndex;
    if (keep > 0 && FIndex > 0) {
        std::memmove(FBuffer.get(), FBuffer.get() + FIndex, static_cast<size_t>(keep));
    }
    // The start advances by what was consumed and the index returns to 0, so GetPosition stays the
    // same even when the read below yields nothing.
    FBufferStart += FIndex;
    FIndex = 0;
    FFill = keep;
    // Others (the checksum of SLM files) may have moved the stream, so the
    // read always starts from where the buffer ends.
    FStream->Seek(FBufferStart + FFill, soBeginning);
    const int32_t got = FStream->Read(FBuffer.get() + FFill, BufferSize - FFill);
    if (got <= 0) {
        return false;
    }
    FFill += got;
    return true;
}

// Used when fewer than 8 bytes are buffered, the longest a number can be (lead byte plus 7).
// ReadBytes refills between the bytes as needed. Bytes 21 2C give k = 1 and v = 1, then (1 << 8) |
// 0x2C = 300.
uint64_t TLFFormatReader::ReadNumberSlow()
{
    uint8_t lead;
    ReadBytes(&lead, 1);
    const uint32_t k = lead >> 5;
    uint64_t v = lead & 31u;
    uint8_t rest[7];
    ReadBytes(rest, k);
    for (uint32_t i = 0; i < k; ++i) {
        v = (v << 8) | rest[i];
    }
    return v;
}

void TLFFormatReader::ReadBytesSlow(uint8_t* Dest, int64_t Count)
{
    if (Count <= 0) {
        return;
    }
    // A request beyond the stream fails before anything is copied or read.
    if (Count > BytesLeft()) {
        RaiseReadError();
    }
    while (Count > 0) {
        if (FIndex >= FFill) {
            // Large bodies go straight from the stream to their target.
            if (Count >= BufferSize) {
                const int64_t pos = GetPosition();
                FStream->Seek(pos, soBeginning);
                FStream->ReadBuffer(Dest, Count);
                // The buffer is left empty and starting right behind the copied bytes, so the next
                // read refills from there.
                FBufferStart = pos + Count;
                FIndex = 0;
                FFill = 0;
                return;
            }
            if (!Refill()) {
                RaiseReadError();
            }
        }
        // Takes what the buffer still holds and loops for the rest: with 4 bytes left and 10
        // wanted, 4 are copied, the buffer is refilled and 6 follow.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, FFill - FIndex));
        std::memcpy(Dest, FBuffer.get() + FIndex, static_cast<size_t>(n));
        FIndex += n;
        Dest += n;
        Count -= n;
    }
}

void TLFFormatReader::ReadEntryHeader(TLFEntryHeader& Header)
{
    TLFEntryHeader whole;
    whole.End = FSize;
    if (!ReadInnerEntryHeader(whole, Header)) {
        RaiseReadError();
    }
}

bool TLFFormatReader::ReadInnerEntryHeader(const TLFEntryHeader& Parent, TLFEntryHeader& Header)
{
    Header.Start = GetPosition();
    Header.Id = static_cast<int32_t>(static_cast<uint32_t>(ReadNumber()));
    const uint64_t len = ReadNumber();
    const int64_t pos = GetPosition();
    const int64_t limit = std::min(Parent.End, FSize);
    // Comparing the length with the room left avoids adding a huge length to the position, which
    // could overflow. The first test must come first, since a negative difference would turn into
    // a huge unsigned number. With limit 100 and position 90, length 10 passes and 11 fails.
    if (pos > limit || len > static_cast<uint64_t>(limit - pos)) {
        // A refused header describes an empty body, so its end is where the reader already stands.
        Header.Length = 0;
        Header.End = pos;
        return false;
    }
    Header.Length = static_cast<int64_t>(len);
    Header.End = pos + Header.Length;
    return true;
}

std::string TLFFormatReader::ReadString(int64_t n)
{
    if (n < 1 || n > 65535) {
        return std::string();
    }
    std::string s(static_cast<size_t>(n), '\0');
    ReadBytes(s.data(), n);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

std::string TLFFormatReader::ReadWideString(int64_t n)
{
    if (n < 1 || n > 65535) {
        return std::string();
    }
    uint8_t raw[65536];
    ReadBytes(raw, n);
    // The last unit is the terminator: n = 6 holds three units and yields two. For n = 1 the count
    // would be -1, which the clamp turns into 0; the byte is consumed all the same.
    return UTF16LEToUTF8(raw, std::max<int64_t>(0, n / 2 - 1));
}

void TLFFormatReader::SetPosition(int64_t Position)
{
    // The buffer's end counts as inside; the next read then finds nothing left and refills. For
    // other targets no stream call is made here, the seek waits for that read.
    if (Position >= FBufferStart && Position <= FBufferStart + FFill) {
        FIndex = static_cast<int32_t>(Position - FBufferStart);
        return;
    }
    FBufferStart = Position;
    FIndex = 0;
    FFill = 0;
}

// ---- writer -------------------------------------------------------------------

void TLFFormatWriter::WriteByteNumber(uint8_t v)
{
    if (v <= 31) {
        FStream->WriteBuffer(&v, 1);
    } else {
        // 0x20 has the top bits 001, one byte follows: 200 becomes 20 C8.
        const uint8_t b[2] = {0x20, v};
        FStream->WriteBuffer(b, 2);
    }
}

void TLFFormatWriter::WriteWordNumber(uint16_t v)
{
    if (v < 8192) {
        // Small values take two bytes as well, which the Word placeholder relies on. 300 becomes
        // 21 2C.
        const uint8_t b[2] = {static_cast<uint8_t>(0x20 | (v >> 8)), static_cast<uint8_t>(v & 0xFF)};
        FStream->WriteBuffer(b, 2);
    } else {
        WriteDWordNumber(v);
    }
}

void TLFFormatWriter::WriteDWordNumber(uint32_t v)
{
    if (v < (1u << 29)) {
        // 0x60 announces three more bytes: 70000 becomes 60 01 11 70.
        const uint8_t b[4] = {static_cast<uint8_t>(0x60 | (v >> 24)), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        FStream->WriteBuffer(b, 4);
    } else {
        WriteQWordNumber(v);
    }
}

void TLFFormatWriter::WriteQWordNumber(uint64_t v)
{
    uint8_t b[8];
    // 0xE0 announces seven more bytes, and the mask keeps the value out of those three count bits.
    b[0] = static_cast<uint8_t>(0xE0 | ((v >> 56) & 0x1F));
    for (int i = 1; i < 8; ++i) {
        b[i] = static_cast<uint8_t>(v >> (8 * (7 - i)));
    }
    FStream->WriteBuffer(b, 8);
}

void TLFFormatWriter::WriteNumber(uint64_t v)
{
    if (v < 256) {
        WriteByteNumber(static_cast<uint8_t>(v));
    } else if (v < 65536) {
        WriteWordNumber(static_cast<uint16_t>(v));
    } else {
        WriteQWordNumber(v);
    }
}

void TLFFormatWriter::Begin(int32_t Id, TLFEntryHeader& Header, TPlaceholder Kind)
{
    Header = TLFEntryHeader{};
    Header.Id = Id;
    // Taken before the id is written, because End measures and seeks from here.
    Header.Start = FStream->GetPosition();
    WriteNumber(static_cast<uint32_t>(Id));
    switch (Kind) {
    case TPlaceholder::Short:
        WriteByteNumber(0);
        break;
    case TPlaceholder::Word:
        WriteWordNumber(0);
        break;
    case TPlaceholder::QWord:
        WriteQWordNumber(0);
        break;
    }
}

void TLFFormatWriter::End(const TLFEntryHeader& Header, TPlaceholder Kind)
{
    const int64_t e = FStream->GetPosition();
    // Must mirror the width WriteByteNumber gave the id. With start 100, id 5, a Word placeholder
    // and the stream now at 113, the length is 113 - 100 - 1 - 2 = 10, written at 101. Kind must
    // be the one given to Begin.
    const int64_t idSize = (static_cast<uint32_t>(Header.Id) <= 31) ? 1 : 2;
    const int64_t holder = Kind == TPlaceholder::Short ? 1 : Kind == TPlaceholder::Word ? 2 : 8;
    const int64_t length = e - Header.Start - idSize - holder;
    FStream->Seek(Header.Start + idSize, soBeginning);
    try {
        switch (Kind) {
        case TPlaceholder::Short:
            WriteByteNumber(static_cast<uint8_t>(length));
            break;
        case TPlaceholder::Word:
            WriteWordNumber(static_cast<uint16_t>(length));
            break;
        case TPlaceholder::QWord:
            WriteQWordNumber(static_cast<uint64_t>(length));
            break;
        }
    } catch (...) {
        // Even on failure the stream returns to the end of the body before the exception goes on.
        FStream->Seek(e, soBeginning);
        throw;
    }
    FStream->Seek(e, soBeginning);
}

void TLFFormatWriter::BeginEntry(int32_t Id, TLFEntryHeader& Header) { Begin(Id, Header, TPlaceholder::QWord); }
void TLFFormatWriter::BeginShortEntry(int32_t Id, TLFEntryHeader& Header) { Begin(Id, Header, TPlaceholder::Short); }
void TLFFormatWriter::BeginWordEntry(int32_t Id, TLFEntryHeader& Header) { Begin(Id, Header, TPlaceholder::Word); }
void TLFFormatWriter::EndEntry(const TLFEntryHeader& Header) { End(Header, TPlaceholder::QWord); }
void TLFFormatWriter::EndShortEntry(const TLFEntryHeader& Header) { End(Header, TPlaceholder::Short); }
void TLFFormatWriter::EndWordEntry(const TLFEntryHeader& Header) { End(Header, TPlaceholder::Word); }

void TLFFormatWriter::WriteStringBytes(const std::string& s)
{
    FStream->WriteBuffer(s.c_str(), static_cast<int64_t>(s.size()) + 1);
}

void TLFFormatWriter::WriteWideStringBytes(const std::string& s)
{
    std::string out;
    size_t i = 0;
    auto put = [&out](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    while (i < s.size()) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            n = 2;
        }
        // Code points beyond 16 bits need a surrogate pair: U+1F600 leaves 0xF600, giving D83D and
        // DE00.
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
        i += n;
    }
    put(0);
    FStream->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TLFFormatWriter::WriteStringEntry(int32_t Id, const std::string& s)
{
    WriteByteNumber(static_cast<uint8_t>(Id));
    // The length is known up front and includes the NUL, so no placeholder is needed: id 7 with
    // "abc" becomes 07 04 61 62 63 00.
    const uint64_t n = s.size() + 1;
    if (n <= 31) {
        WriteByteNumber(static_cast<uint8_t>(n));
    } else if (n <= 65535) {
        WriteWordNumber(static_cast<uint16_t>(n));
    } else {
        WriteQWordNumber(n);
    }
    WriteStringBytes(s);
}
