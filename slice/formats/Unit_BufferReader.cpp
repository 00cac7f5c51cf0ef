/*
 * Serves small reads out of one buffer and goes to the stream only when that buffer is used up.
 * Refill is the single place that reads the stream; the byte, block, number and text readers all
 * end there. ReadIndex, Fill and CurrentByte must change together, and moving the stream from
 * outside while bytes are buffered breaks GetPosition.
 */
#include "slice/formats/Unit_BufferReader.h"

#include <algorithm>
#include <cstring>

#include "slice/formats/Unit_LFFormat.h"

namespace {

[[noreturn]] void RaiseEOF()
{
    throw Exception("ran into EOF!");
}

} // namespace

TBufferReader::TBufferReader(TStream* AStream) : FStream(AStream) {}

TBufferReader::~TBufferReader()
{
    FStream = nullptr;
    CurrentByte = nullptr;
}

void TBufferReader::Refill()
{
    if (ReadIndex < Fill) {
        return;
    }
    ReadIndex = 0;
    // A negative result counts as no data, so a failed read looks like the end of the stream.
    Fill = std::max(0, FStream->Read(Buffer, Capacity));
    CurrentByte = Fill > 0 ? Buffer : nullptr;
}

int32_t TBufferReader::ReadInt32()
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // Bytes 78 56 34 12 give 0x12345678; building it unsigned avoids shifting into a sign bit.
        v |= static_cast<uint32_t>(ReadByte()) << (8 * i);
    }
    return static_cast<int32_t>(v);
}

float TBufferReader::ReadSingle()
{
    const int32_t bits = ReadInt32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void TBufferReader::Read(void* Dest, int64_t n)
{
    uint8_t* d = static_cast<uint8_t*>(Dest);
    while (n > 0) {
        if (ReadIndex >= Fill) {
            Refill();
            if (Fill <= 0) {
                RaiseEOF();
            }
        }
        // With 100 bytes left, a read of 9000 copies 100, then 8192, then 708, if the stream fills
        // each refill.
        const int32_t k = static_cast<int32_t>(std::min<int64_t>(n, Fill - ReadIndex));
        if (d != nullptr) {
            std::memcpy(d, Buffer + ReadIndex, static_cast<size_t>(k));
            d += k;
        }
        ReadIndex += k;
        n -= k;
    }
    CurrentByte = ReadIndex < Fill ? Buffer + ReadIndex : nullptr;
}

void TBufferReader::Skip(int64_t n)
{
    Read(nullptr, n);
}

int64_t TBufferReader::GetPosition()
{
    // A stream at 8192 with Fill 8192 and ReadIndex 100 gives 8192 - 8092 = 100.
    return FStream->GetPosition() - (Fill - ReadIndex);
}

void TBufferReader::Seek(int64_t P)
{
    if (P == GetPosition() || P > FStream->GetSize()) {
        return;
    }
    FStream->SetPosition(P);
    Fill = 0;
    ReadIndex = 0;
    CurrentByte = nullptr;
}

bool TBufferReader::IsEOF()
{
    if (FStream->GetPosition() < FStream->GetSize()) {
        return false;
    }
    return ReadIndex >= Fill;
}

bool TBufferReader::HasBytes(int64_t n)
{
    return FStream->GetSize() >= GetPosition() + n;
}

std::string TBufferReader::GetBufferText() const
{
    return std::string(reinterpret_cast<const char*>(Buffer), BufferCapacity);
}

bool TBufferReader::TextEquals(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

int64_t TBufferReader::FindText(const std::string& Text)
{
    const int64_t L = static_cast<int64_t>(Text.size());
    if (L == 0) {
        return -2;
    }
    if (!HasBytes(L)) {
        return -1;
    }
    // A ring of the last L bytes read; compared only when its last byte
    // matches the text's.
    std::string window(static_cast<size_t>(L), '\0');
    Read(window.data(), L);
    size_t head = 0; // index of the window's oldest byte
    auto matches = [&] {
        for (size_t i = 0; i < static_cast<size_t>(L); ++i) {
            if (window[(head + i) % static_cast<size_t>(L)] != Text[i]) {
                return false;
            }
        }
        return true;
    };
    // Compares before testing for the end, so a match on the stream's last byte is still found.
    while (!matches()) {
        if (IsEOF()) {
            return -1;
        }
        // Overwrites the oldest byte; the one after it becomes the oldest, so nothing is shifted.
        window[head] = static_cast<char>(ReadByte());
        head = (head + 1) % static_cast<size_t>(L);
    }
    return GetPosition();
}

std::string TBufferReader::ReadUTF16Text(int32_t n)
{
    if (n <= 0 || n % 2 != 0) {
        return std::string();
    }
    std::string raw(static_cast<size_t>(n), '\0');
    Read(raw.data(), n);
    return UTF16LEToUTF8(reinterpret_cast<const uint8_t*>(raw.data()), n / 2);
}

uint64_t TBufferReader_LFNum::ReadLFNumber()
{
    const uint8_t b = ReadByte();
    // Lead byte 0x21 followed by 0x05: k is 1, the low five bits give 1, and v becomes 0x105 with
    // length 2. At most seven bytes follow, so 5 + 56 bits fit in v.
    const uint32_t k = b >> 5;
    uint64_t v = b & 31u;
    for (uint32_t i = 0; i < k; ++i) {
        v = (v << 8) | ReadByte();
    }
    LastNumberLength = static_cast<uint8_t>(k + 1);
    return v;
}

int32_t TBufferReader_LFNum::ReadLFPair()
{
    FirstValue = static_cast<uint32_t>(ReadLFNumber());
    // Saved now, because the second read overwrites LastNumberLength.
    int32_t total = LastNumberLength;
    SecondValue = static_cast<uint32_t>(ReadLFNumber());
    total += LastNumberLength;
    return total;
}
