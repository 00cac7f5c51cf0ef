/*
 * Checks the reader and writer of a binary format built from numbers of variable length and nested
 * entries. An entry is an id, a length and a body; the writer's Begin call fills a header that the
 * matching End call needs to enter the length, and the reader uses its own header to tell whether
 * it is still inside or to skip on. Byte lists pin the stored form, and reading back pins the
 * meaning.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "slice/formats/Unit_LFFormat.h"

namespace {

std::vector<uint8_t> Bytes(TMemoryStream& s) { return s.Data(); }

void Load(TMemoryStream& s, const std::vector<uint8_t>& b)
{
    s.Clear();
    s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    // Back to the start, since the reader begins at the stream's current position.
    s.SetPosition(0);
}

} // namespace

TEST(LFFormat, NumbersReadAsTheirCodingSays)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint64_t value;
    };
    // In these cases the top three bits of the first byte, plus one, give the number of bytes, and
    // the low five bits are the highest part of the value: 21 2C is 1 * 256 + 44 = 300.
    const Case cases[] = {
        {{0x05}, 5},
        {{0x1F}, 31},
        {{0x20, 0x20}, 32},
        {{0x21, 0x2C}, 300},
        {{0x3F, 0xFF}, 8191},
        {{0x60, 0x00, 0x20, 0x00}, 8192},
        {{0x60, 0x01, 0x00, 0x00}, 65536},
        {{0xE0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{0x9F, 0xFF, 0xFF, 0xFF, 0xFF}, (uint64_t(31) << 32) | 0xFFFFFFFFu}, // a five-byte form
    };
    for (const Case& c : cases) {
        TMemoryStream s;
        Load(s, c.bytes);
        TLFFormatReader r(&s);
        EXPECT_EQ(r.ReadNumber(), c.value) << c.bytes.size() << " bytes";
        // The position counts the bytes consumed, not what the reader may have buffered ahead.
        EXPECT_EQ(r.GetPosition(), static_cast<int64_t>(c.bytes.size()));
    }
}

TEST(LFFormat, ANumberCutByTheEndIsAReadError)
{
    TMemoryStream s;
    // The first byte announces four bytes, but two are there.
    Load(s, {0x60, 0x01});
    TLFFormatReader r(&s);
    EXPECT_THROW(r.ReadNumber(), EReadError);
}

TEST(LFFormat, WriterTakesTheCanonicalForms)
{
    struct Case {
        uint64_t value;
        std::vector<uint8_t> bytes;
    };
    // The forms written have 1, 2, 4 or 8 bytes. The limits are 31 and 8191, and 65536 already
    // takes eight bytes, although the reader also accepts it in four.
    const Case cases[] = {
        {5, {0x05}},
        {31, {0x1F}},
        {255, {0x20, 0xFF}},
        {256, {0x21, 0x00}},
        {8191, {0x3F, 0xFF}},
        {8192, {0x60, 0x00, 0x20, 0x00}},
        {65536, {0xE0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        TMemoryStream s;
        TLFFormatWriter w(&s);
        w.WriteNumber(c.value);
        EXPECT_EQ(Bytes(s), c.bytes) << c.value;
        s.SetPosition(0);
        TLFFormatReader r(&s);
        EXPECT_EQ(r.ReadNumber(), c.value);
    }
}

TEST(LFFormat, StringEntryOfAbc)
{
    TMemoryStream s;
    TLFFormatWriter w(&s);
    w.WriteStringEntry(7, "abc");
    // The length 4 counts the closing zero byte, which ReadString then leaves out of its result.
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x07, 0x04, 0x61, 0x62, 0x63, 0x00}));
    s.SetPosition(0);
    TLFFormatReader r(&s);
    TLFEntryHeader h;
    r.ReadEntryHeader(h);
    EXPECT_EQ(h.Id, 7);
    EXPECT_EQ(h.Length, 4);
    EXPECT_EQ(r.ReadString(h.Length), "abc");
    EXPECT_FALSE(r.IsInsideEntry(h));
    // Lengths outside 1 .. 65535 read nothing.
    r.SetPosition(2);
    EXPECT_EQ(r.ReadString(0), "");
    EXPECT_EQ(r.ReadString(65536), "");
    EXPECT_EQ(r.GetPosition(), 2);
}

TEST(LFFormat, WideStringsGoThroughUTF16)
{
    TMemoryStream s;
    TLFFormatWriter w(&s);
    TLFEntryHeader h;
    w.BeginShortEntry(1, h);
    w.WriteWideStringBytes("Teil \xC3\xA4 \xF0\x9F\x98\x80");
    w.EndShortEntry(h);
    s.SetPosition(0);
    TLFFormatReader r(&s);
    TLFEntryHeader g;
    r.ReadEntryHeader(g);
    // Five units for the word and its space, one for the umlaut, one space, two for the surrogate
    // pair and a closing zero make 10 units of two bytes.
    EXPECT_EQ(g.Length, 2 * 10);
    EXPECT_EQ(r.ReadWideString(g.Length), "Teil \xC3\xA4 \xF0\x9F\x98\x80");
}

TEST(LFFormat, EntriesCloseWithTheirLengthAndSkipToTheNext)
{
    TMemoryStream s;
    TLFFormatWriter w(&s);
    TLFEntryHeader outer, inner, word;
    // The length is unknown here, so room is kept for it and EndEntry fills it in; entries must be
    // closed from the inside out.
    w.BeginEntry(40, outer);   // two-byte id, eight-byte length
    w.BeginShortEntry(1, inner);
    w.WriteNumber(300);
    w.EndShortEntry(inner);
    w.BeginWordEntry(2, word);
    for (int i = 0; i < 100; ++i) {
        w.WriteRaw32(1.5f);
    }
    w.EndWordEntry(word);
    w.EndEntry(outer);
    w.WriteByteNumber(9);
    const std::vector<uint8_t> b = Bytes(s);
    // 20 28 | E0 .. length | 01 02 21 2C | 02 21 90 <400 bytes> | 09
    ASSERT_EQ(b.size(), 2u + 8 + 4 + 3 + 400 + 1);
    EXPECT_EQ(b[0], 0x20);
    EXPECT_EQ(b[1], 40);
    EXPECT_EQ(b[2], 0xE0);
    // The inner entry takes 1 + 1 + 2 = 4 bytes and the word entry 1 + 2 + 400 = 403, together 407
    // or 0x197.
    EXPECT_EQ(b[8], 0x01); // 407
    EXPECT_EQ(b[9], 0x97);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 10, b.begin() + 17),
              (std::vector<uint8_t>{0x01, 0x02, 0x21, 0x2C, 0x02, 0x21, 0x90}));

    s.SetPosition(0);
    TLFFormatReader r(&s);
    TLFEntryHeader h;
    r.ReadEntryHeader(h);
    EXPECT_EQ(h.Id, 40);
    // Start is where the id begins, not the body.
    EXPECT_EQ(h.Start, 0);
    EXPECT_EQ(h.Length, 407);
    TLFEntryHeader a;
    r.ReadEntryHeader(a);
    EXPECT_EQ(r.ReadNumber(), 300u);
    EXPECT_FALSE(r.IsInsideEntry(a));
    EXPECT_TRUE(r.IsInsideEntry(h));
    TLFEntryHeader c;
    r.ReadEntryHeader(c);
    EXPECT_EQ(c.Length, 400);
    r.SkipEntry(c);
    // The skipped entry was the last one inside, so its end is also the end of the outer entry.
    EXPECT_FALSE(r.IsInsideEntry(h));
    EXPECT_EQ(r.GetPosition(), 417);
    TLFEntryHeader next;
    EXPECT_THROW(r.ReadEntryHeader(next), EReadError); // id 9 and no length
}

TEST(LFFormat, OneByteMoreThanItsValueKeepsTheEntryOpen)
{
    TMemoryStream s;
    TLFFormatWriter w(&s);
    TLFEntryHeader h;
    w.BeginShortEntry(2, h);
    w.WriteNumber(12);
    w.WriteByteNumber(0);
    w.EndShortEntry(h);
    s.SetPosition(0);
    TLFFormatReader r(&s);
    TLFEntryHeader g;
    r.ReadEntryHeader(g);
    EXPECT_EQ(r.ReadNumber(), 12u);
    EXPECT_TRUE(r.IsInsideEntry(g));
}

TEST(LFFormat, AnEntryLongerThanTheStreamFailsBeforeItsBody)
{
    TMemoryStream s;
    // The length 3F FF announces 8191 bytes, but two follow. Failing at the header keeps a caller
    // from allocating for a false length.
    Load(s, {0x02, 0x3F, 0xFF, 0x01, 0x02});
    TLFFormatReader r(&s);
    TLFEntryHeader h;
    EXPECT_THROW(r.ReadEntryHeader(h), EReadError);
}

TEST(LFFormat, ReaderServesLargeReadsAndSeeksAcrossItsBuffer)
{
    TMemoryStream s;
    TLFFormatWriter w(&s);
    // Just over three buffers of data. Each value equals its index, so a wrong value shows which
    // offset was read.
    const int n = 3 * TLFFormatReader::BufferSize / 4 + 17;
    for (int i = 0; i < n; ++i) {
        w.WriteRaw32(i);
    }
    s.SetPosition(0);
    TLFFormatReader r(&s);
    EXPECT_EQ(r.ReadInt32(), 0);
    std::vector<int32_t> v(static_cast<size_t>(n - 2));
    // Starts four bytes into the data, so the large read begins with a partly used buffer.
    r.ReadBytes(v.data(), static_cast<int64_t>(v.size()) * 4);
    EXPECT_EQ(v.front(), 1);
    EXPECT_EQ(v.back(), n - 2);
    EXPECT_EQ(r.ReadInt32(), n - 1);
    EXPECT_THROW(r.ReadInt32(), EReadError);
    r.SetPosition(4 * 1000);
    EXPECT_EQ(r.ReadInt32(), 1000);
    r.SetPosition(4 * (n - 3));
    EXPECT_EQ(r.ReadInt32(), n - 3);
    // A read that cannot be served whole copies nothing.
    r.SetPosition(4 * (n - 1));
    // One value is left for a read of two; the -7 shows that not even the available half was
    // copied.
    int32_t two[2] = {-7, -7};
    EXPECT_THROW(r.ReadBytes(two, 8), EReadError);
    EXPECT_EQ(two[0], -7);
}
