#pragma once
// Forward reading of a stream through an 8192-byte buffer, so that text and
// token formats can be scanned byte by byte without a stream call per byte.
// Token readers derived from it work on the buffer directly: they advance
// ReadIndex and CurrentByte themselves while they stay inside the buffer and
// call Peek to refill. The reader never owns its stream.
//
// The logical read position (the stream offset of the next byte) is the
// stream's position minus (Fill - ReadIndex).

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_Stream.h"

class TBufferReader {
public:
    static constexpr int32_t BufferCapacity = 8192;

    // Reads nothing yet.
    explicit TBufferReader(TStream* AStream);
    virtual ~TBufferReader();
    TBufferReader(const TBufferReader&) = delete;
    TBufferReader& operator=(const TBufferReader&) = delete;

    // The next byte without consuming it, refilling first when the buffer
    // is used up; 0 at the end of the stream.
    uint8_t Peek()
    {
        if (ReadIndex >= Fill) {
            Refill();
            if (Fill <= 0) {
                return 0;
            }
        }
        return Buffer[ReadIndex];
    }
    // Peek, then one on; 0 and nothing consumed at the end of the stream.
    uint8_t ReadByte()
    {
        const uint8_t b = Peek();
        if (ReadIndex < Fill) {
            ++ReadIndex;
            CurrentByte = ReadIndex < Fill ? Buffer + ReadIndex : nullptr;
        }
        return b;
    }
    // Four ReadByte, little-endian.
    int32_t ReadInt32();
    float ReadSingle();
    // The next n bytes (nothing for n < 1); Exception "ran into EOF!" when
    // the stream ends first, after copying what there was.
    void Read(void* Dest, int64_t n);
    // As Read without copying.
    void Skip(int64_t n);
    int64_t GetPosition();
    // Nothing when P is the logical position or beyond the stream's size;
    // otherwise the stream goes to P and the buffer is emptied.
    void Seek(int64_t P);
    // False while the stream's position is before its size; otherwise true
    // when the buffer is used up.
    bool IsEOF();
    // The stream's size is at least the logical position + n.
    bool HasBytes(int64_t n);
    // The whole buffer, whatever its fill.
    std::string GetBufferText() const;
    static bool TextEquals(const std::string& a, const std::string& b);
    // Searches forward for Text, consuming what it reads; the stream offset
    // just after the match, -1 when the stream ends first, -2 for an empty text.
    int64_t FindText(const std::string& Text);
    // For an even n, n bytes as n / 2 UTF-16LE code units, each one
    // character (a surrogate pair one character); empty, nothing read, for
    // an odd n.
    std::string ReadUTF16Text(int32_t n);

    uint8_t Buffer[BufferCapacity];
    int32_t ReadIndex = 0;
    int32_t Fill = 0;
    int32_t Capacity = BufferCapacity;
    // &Buffer[ReadIndex] while a byte is available, nullptr otherwise.
    uint8_t* CurrentByte = nullptr;

protected:
    // Only when the buffer is used up: up to Capacity bytes from the stream.
    void Refill();

    TStream* FStream;
};

// Adds the variable-length numbers of the layer-file coding.
class TBufferReader_LFNum : public TBufferReader {
public:
    using TBufferReader::TBufferReader;

    // One number (top three bits of the lead byte: the bytes that follow).
    // At the end of the stream the missing bytes read as 0.
    uint64_t ReadLFNumber();
    // Two numbers into FirstValue and SecondValue (low 32 bits); the bytes
    // both took.
    int32_t ReadLFPair();

    uint8_t LastNumberLength = 0;
    uint32_t FirstValue = 0;
    uint32_t SecondValue = 0;
};
