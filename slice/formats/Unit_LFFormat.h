#pragma once
// The binary coding the CLF and SLM layer files share: unsigned numbers of
// variable length (the top three bits of the lead byte count the bytes that
// follow, big-endian), raw 32-bit values, and nested entries of an id, a
// body length and the body.
//
// The reader keeps its own read-ahead buffer, so a layer file of millions
// of small numbers costs no stream call per number; it takes the stream's
// size once (layer files are opened read-only) and refuses every entry
// whose end lies beyond it before a byte of its body is read. The writer
// writes each form the canonical way and comes back to fill in entry
// lengths, so the tests and benchmarks build their layer files with it.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"

struct TLFEntryHeader {
    int32_t Id = 0;     // low 32 bits of the id number
    int64_t Start = 0;  // stream position of the id's first byte
    int64_t Length = 0; // body length
    int64_t End = 0;    // position right after the body
};

class TLFFormatReader {
public:
    static constexpr int32_t BufferSize = 65536;

    // Reading starts at the stream's current position.
    explicit TLFFormatReader(TStream* AStream, bool AOwnsStream = false);
    ~TLFFormatReader();
    TLFFormatReader(const TLFFormatReader&) = delete;
    TLFFormatReader& operator=(const TLFFormatReader&) = delete;

    // One number; EReadError "Stream read error" when the stream ends inside it.
    uint64_t ReadNumber()
    {
        if (FIndex + 8 <= FFill) {
            const uint8_t* p = FBuffer.get() + FIndex;
            const uint32_t k = p[0] >> 5;
            uint64_t v = p[0] & 31u;
            for (uint32_t i = 1; i <= k; ++i) {
                v = (v << 8) | p[i];
            }
            FIndex += static_cast<int32_t>(k + 1);
            return v;
        }
        return ReadNumberSlow();
    }
    int32_t ReadInt32()
    {
        int32_t v;
        ReadBytes(&v, 4);
        return v;
    }
    float ReadSingle()
    {
        float v;
        ReadBytes(&v, 4);
        return v;
    }
    // Count bytes into Dest; EReadError when the stream has fewer.
    void ReadBytes(void* Dest, int64_t Count)
    {
        if (Count >= 0 && FIndex + Count <= FFill) {
            std::memcpy(Dest, FBuffer.get() + FIndex, static_cast<size_t>(Count));
            FIndex += static_cast<int32_t>(Count);
            return;
        }
        ReadBytesSlow(static_cast<uint8_t*>(Dest), Count);
    }

    // Start, id and length; the entry's end must lie within the stream
    // (EReadError "Stream read error" otherwise, as reading the body would).
    void ReadEntryHeader(TLFEntryHeader& Header);
    // The header of an entry inside Parent: true when its end lies within
    // Parent's (and so within the stream); the caller names the fault.
    bool ReadInnerEntryHeader(const TLFEntryHeader& Parent, TLFEntryHeader& Header);
    // True while the position is before the entry's end.
    bool IsInsideEntry(const TLFEntryHeader& Header) { return GetPosition() < Header.End; }
    // To the entry's end (the header was the last thing read).
    void SkipEntry(const TLFEntryHeader& Header) { SetPosition(Header.End); }
    // For 1 <= n <= 65535 the first n - 1 of the next n bytes (the NUL
    // dropped, NULs inside kept); otherwise empty and nothing read.
    std::string ReadString(int64_t n);
    // For 1 <= n <= 65535 the next n bytes as UTF-16LE, of which the first
    // n div 2 - 1 code units become UTF-8; otherwise empty and nothing read.
    std::string ReadWideString(int64_t n);

    int64_t GetPosition() const { return FBufferStart + FIndex; }
    // Inside the buffered bytes only the read index moves.
    void SetPosition(int64_t Position);
    // The stream's size when the reader was made.
    int64_t GetSize() const { return FSize; }
    // Bytes from the position to the end of the stream.
    int64_t BytesLeft() const { return FSize - GetPosition(); }
    TStream* GetStream() const { return FStream; }

private:
    uint64_t ReadNumberSlow();
    void ReadBytesSlow(uint8_t* Dest, int64_t Count);
    // Moves the unread bytes to the front and reads more; false when the
    // stream gave nothing.
    bool Refill();

    TStream* FStream;
    bool FOwnsStream;
    int64_t FSize;
    std::unique_ptr<uint8_t[]> FBuffer;
    int64_t FBufferStart = 0; // stream offset of FBuffer[0]
    int32_t FIndex = 0;
    int32_t FFill = 0;
};

class TLFFormatWriter {
public:
    // Writing starts at the stream's current position; the stream is not owned.
    explicit TLFFormatWriter(TStream* AStream) : FStream(AStream) {}

    // v <= 31: v; otherwise 0x20, v.
    void WriteByteNumber(uint8_t v);
    // v < 8192: two bytes; otherwise as WriteDWordNumber.
    void WriteWordNumber(uint16_t v);
    // v < 2^29: four bytes; otherwise as WriteQWordNumber.
    void WriteDWordNumber(uint32_t v);
    // Eight bytes; v must stay below 2^61.
    void WriteQWordNumber(uint64_t v);
    // v < 256: WriteByteNumber; v < 65536: WriteWordNumber; otherwise the
    // eight-byte form.
    void WriteNumber(uint64_t v);
    void WriteRaw32(int32_t v) { FStream->WriteBuffer(&v, 4); }
    void WriteRaw32(uint32_t v) { FStream->WriteBuffer(&v, 4); }
    void WriteRaw32(float v) { FStream->WriteBuffer(&v, 4); }

    // The id, then a length placeholder of eight bytes (BeginEntry), one
    // byte (bodies up to 31 bytes) or two bytes (up to 8191), which the
    // matching End call fills in. Ids below 256 only.
    void BeginEntry(int32_t Id, TLFEntryHeader& Header);
    void BeginShortEntry(int32_t Id, TLFEntryHeader& Header);
    void BeginWordEntry(int32_t Id, TLFEntryHeader& Header);
    void EndEntry(const TLFEntryHeader& Header);
    void EndShortEntry(const TLFEntryHeader& Header);
    void EndWordEntry(const TLFEntryHeader& Header);

    // The bytes and one NUL.
    void WriteStringBytes(const std::string& s);
    // UTF-8 text as UTF-16LE and a two-byte NUL.
    void WriteWideStringBytes(const std::string& s);
    // A whole entry: id, length (string length + 1) and the string bytes.
    void WriteStringEntry(int32_t Id, const std::string& s);

    TStream* GetStream() const { return FStream; }

private:
    enum class TPlaceholder { Short, Word, QWord };
    void Begin(int32_t Id, TLFEntryHeader& Header, TPlaceholder Kind);
    void End(const TLFEntryHeader& Header, TPlaceholder Kind);

    TStream* FStream;
};

// UTF-16LE code units (Count of them at Units) as UTF-8; a valid surrogate
// pair becomes one character, a lone surrogate U+FFFD.
std::string UTF16LEToUTF8(const uint8_t* Units, int64_t Count);
