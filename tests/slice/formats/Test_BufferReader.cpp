/*
 * Pins down how TBufferReader moves through a stream in chunks of 8192 bytes: when it refills,
 * what its calls do at the end of the data, and which position it reports. TCountingStream
 * supplies bytes computable from their index and logs its reads, so a test can compare both the
 * content and the exact refills. The later tests check value decoding, text search and the
 * variable-length numbers of TBufferReader_LFNum.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "slice/formats/Unit_BufferReader.h"

namespace {

// A stream of Size bytes, byte i = i mod 251, that counts its reads.
class TCountingStream : public TMemoryStream {
public:
    explicit TCountingStream(int Size)
    {
        std::vector<uint8_t> b(static_cast<size_t>(Size));
        for (int i = 0; i < Size; ++i) {
            // 251 does not divide 8192, so the pattern is out of step with the buffer: byte 8192
            // is 160 and not 0, and a refill from a wrong place shows.
            b[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 251);
        }
        WriteBuffer(b.data(), Size);
        SetPosition(0);
    }
    int32_t Read(void* Buffer, int32_t Count) override
    {
        const int32_t n = TMemoryStream::Read(Buffer, Count);
        Reads.push_back(n);
        return n;
    }
    std::vector<int32_t> Reads;
};

std::string ExceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(BufferReader, EmptyStream)
{
    TMemoryStream s;
    TBufferReader r(&s);
    EXPECT_EQ(r.Peek(), 0);
    EXPECT_EQ(r.CurrentByte, nullptr);
    EXPECT_TRUE(r.IsEOF());
    EXPECT_EQ(r.GetPosition(), 0);
    // At the end ReadByte answers 0, while Read and Skip of one byte throw; a read of no bytes
    // succeeds even here.
    EXPECT_EQ(r.ReadByte(), 0);
    uint8_t b;
    EXPECT_EQ(ExceptionText([&] { r.Read(&b, 1); }), "ran into EOF!");
    EXPECT_EQ(ExceptionText([&] { r.Skip(1); }), "ran into EOF!");
    EXPECT_NO_THROW(r.Read(&b, 0));
}

TEST(BufferReader, ByteByByteRefillsAtTheBufferEnd)
{
    TCountingStream s(10000);
    TBufferReader r(&s);
    EXPECT_TRUE(s.Reads.empty()); // creating reads nothing
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(r.GetPosition(), i);
        ASSERT_EQ(r.ReadByte(), i % 251) << i;
        // The first chunk's last byte has just been read, and the second chunk is not fetched
        // before byte 8192 is asked for.
        if (i == 8191) {
            EXPECT_EQ(s.Reads, std::vector<int32_t>{8192});
        }
    }
    EXPECT_EQ(s.Reads, (std::vector<int32_t>{8192, 1808}));
    EXPECT_EQ(r.GetPosition(), 10000);
    EXPECT_TRUE(r.IsEOF());
    EXPECT_EQ(r.ReadByte(), 0);
    EXPECT_EQ(r.GetPosition(), 10000);
}

TEST(BufferReader, ReadAcrossARefill)
{
    TCountingStream s(10000);
    TBufferReader r(&s);
    std::vector<uint8_t> d(9000);
    r.Read(d.data(), 9000);
    EXPECT_EQ(s.Reads, (std::vector<int32_t>{8192, 1808}));
    EXPECT_EQ(r.GetPosition(), 9000);
    for (int i : {0, 8191, 8192, 8999}) {
        EXPECT_EQ(d[static_cast<size_t>(i)], i % 251);
    }
    // The rest, then one byte too many: what there was is consumed.
    EXPECT_EQ(ExceptionText([&] { r.Skip(1001); }), "ran into EOF!");
    EXPECT_EQ(r.GetPosition(), 10000);
}

TEST(BufferReader, Seek)
{
    TCountingStream s(10000);
    TBufferReader r(&s);
    r.Skip(100);
    r.Seek(100); // the current position: the buffer stays
    EXPECT_EQ(r.ReadByte(), 100);
    EXPECT_EQ(s.Reads.size(), 1u);
    r.Seek(50); // inside the buffer but elsewhere: refilled from there
    EXPECT_EQ(r.GetPosition(), 50);
    EXPECT_EQ(r.ReadByte(), 50);
    EXPECT_EQ(s.Reads.size(), 2u);
    r.Seek(10001); // beyond the size: nothing changes
    EXPECT_EQ(r.GetPosition(), 51);
    EXPECT_EQ(r.ReadByte(), 51);
    // Byte 51 was just read, so the position is 52 and 9948 bytes are left; 9949 are too many.
    EXPECT_TRUE(r.HasBytes(10000 - 52));
    EXPECT_FALSE(r.HasBytes(10000 - 51));
}

TEST(BufferReader, ValuesText)
{
    TMemoryStream s;
    const uint8_t b[] = {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F, 0x41, 0x00, 0x42, 0x00, 0x43};
    s.WriteBuffer(b, sizeof b);
    s.SetPosition(0);
    TBufferReader r(&s);
    EXPECT_EQ(r.ReadInt32(), 0x12345678);
    EXPECT_EQ(r.ReadSingle(), 1.5f);
    // The count is in bytes: 3 cannot hold whole 16-bit units, so nothing is read or moved, while
    // 4 gives two characters.
    EXPECT_EQ(r.ReadUTF16Text(3), "");
    EXPECT_EQ(r.GetPosition(), 8);
    EXPECT_EQ(r.ReadUTF16Text(4), "AB");
    EXPECT_EQ(r.GetBufferText().size(), 8192u);
    EXPECT_EQ(r.GetBufferText().substr(8, 5), std::string("A\0B\0C", 5));
    EXPECT_TRUE(TBufferReader::TextEquals("", ""));
    EXPECT_TRUE(TBufferReader::TextEquals(std::string("a\0b", 3), std::string("a\0b", 3)));
    EXPECT_FALSE(TBufferReader::TextEquals(std::string("a\0b", 3), "a"));
}

TEST(BufferReader, FindTextAnswersTheOffsetAfterTheMatch)
{
    std::string text(9000, 'x');
    text.replace(8190, 5, "LAYER"); // crosses the first refill
    text += "END";
    TMemoryStream s;
    s.WriteString(text);
    s.SetPosition(0);
    TBufferReader r(&s);
    EXPECT_EQ(r.FindText(""), -2);
    EXPECT_EQ(r.FindText("LAYER"), 8195);
    EXPECT_EQ(r.GetPosition(), 8195);
    EXPECT_EQ(r.FindText("END"), 9003);
    EXPECT_EQ(r.FindText("E"), -1);
    r.Seek(0);
    // The match starts at 8188 and ends at 8197. The run of x before it keeps starting false
    // matches, so the search has to fall back correctly inside a partial match.
    EXPECT_EQ(r.FindText("xxLAYERxx"), 8197);
    EXPECT_EQ(r.FindText("NOPE"), -1);
    EXPECT_TRUE(r.IsEOF());
}

TEST(BufferReader, LFNumbers)
{
    TMemoryStream s;
    // The top three bits of the first byte count the bytes that follow, the rest is the value,
    // high byte first: 0x21 0x00 is 1 * 256 = 256, and 0x60 has three more, giving 65536. The
    // pair's answer is its length, 4 + 1 = 5.
    const uint8_t b[] = {0x05, 0x21, 0x00, 0x3F, 0xFF, 0x60, 0x01, 0x00, 0x00, 0x1F};
    s.WriteBuffer(b, sizeof b);
    s.SetPosition(0);
    TBufferReader_LFNum r(&s);
    EXPECT_EQ(r.ReadLFNumber(), 5u);
    EXPECT_EQ(r.LastNumberLength, 1);
    EXPECT_EQ(r.ReadLFNumber(), 256u);
    EXPECT_EQ(r.LastNumberLength, 2);
    EXPECT_EQ(r.ReadLFNumber(), 8191u);
    EXPECT_EQ(r.LastNumberLength, 2);
    EXPECT_EQ(r.ReadLFPair(), 5);
    EXPECT_EQ(r.FirstValue, 65536u);
    EXPECT_EQ(r.SecondValue, 31u);
}
