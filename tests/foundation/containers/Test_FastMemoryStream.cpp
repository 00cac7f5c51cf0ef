/*
 * Checks that a TFastMemoryStream behaves as one continuous run of bytes although it stores them
 * in fixed-size blocks. Reads, writes and GetNextBlock share one position and move it on, so a
 * test that has written sets the position back before it reads. Pattern supplies repeatable bytes
 * to compare with, and Pieces drains the stream block by block. Other tests cover clamped seeks,
 * growing and shrinking, errors that must leave the state alone, and positions past 2 GiB.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "foundation/containers/Unit_FastMemoryStream.h"

namespace {

// The same seed gives the same bytes. They come from bits 16 to 23 because the low bits of such a
// generator repeat after a few steps.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

// Starts at the current position and leaves the stream at its end. The addresses point into the
// stream's blocks, so the bytes are copied out at once when the caller wants them.
std::vector<int32_t> Pieces(TFastMemoryStream& s, std::vector<uint8_t>* collected = nullptr)
{
    std::vector<int32_t> lengths;
    const void* addr = nullptr;
    int32_t len = -1;
    while (s.GetNextBlock(addr, len)) {
        lengths.push_back(len);
        if (collected != nullptr) {
            auto* p = static_cast<const uint8_t*>(addr);
            collected->insert(collected->end(), p, p + len);
        }
        // Ends the loop if GetNextBlock should keep answering true.
        if (lengths.size() > 1000) {
            break;
        }
    }
    // The call that answers false must also reset both outputs, or a caller could go on using the
    // previous piece.
    EXPECT_EQ(addr, nullptr);
    EXPECT_EQ(len, 0);
    return lengths;
}

} // namespace

TEST(FastMemoryStream, NewStreamIsEmpty)
{
    TFastMemoryStream s(65536);
    EXPECT_EQ(s.GetSize(), 0);
    uint8_t buf[10];
    EXPECT_EQ(s.Read(buf, 10), 0);
    // Both outputs start with values other than null and 0, so that the reset is visible.
    const void* addr = &s;
    int32_t len = 5;
    EXPECT_FALSE(s.GetNextBlock(addr, len));
    EXPECT_EQ(addr, nullptr);
    EXPECT_EQ(len, 0);
}

TEST(FastMemoryStream, FullBlockWriteAllocatesOneSpareBlock)
{
    TFastMemoryStream s(65536);
    auto data = Pattern(65536);
    EXPECT_EQ(s.Write(data.data(), 65536), 65536);
    EXPECT_EQ(s.GetSize(), 65536);
    // The write ends exactly at the end of a block, and the next block is already there without
    // holding any contents. It must not show up as an empty piece below.
    EXPECT_EQ(s.BlockCount(), 2);
    EXPECT_EQ(Pieces(s), std::vector<int32_t>{}); // position is at the end
    s.SetPosition(0);
    std::vector<uint8_t> got;
    EXPECT_EQ(Pieces(s, &got), std::vector<int32_t>{65536});
    EXPECT_EQ(got, data);
}

TEST(FastMemoryStream, GetNextBlockHandsOutTheContentsBlockByBlock)
{
    // A piece never crosses a block end. With blocks of 7 and 20 bytes read from 3, the cuts fall
    // at 7 and 14, which gives 4, 7 and 6.
    struct Case {
        int32_t blockSize;
        size_t size;
        int64_t start;
        std::vector<int32_t> pieces;
    } cases[] = {
        {65536, 100000, 0, {65536, 34464}},
        {65536, 1, 0, {1}},
        {65536, 131072, 0, {65536, 65536}},
        {65536, 100000, 70000, {30000}},
        {65536, 100000, 1000, {64536, 34464}},
        {7, 20, 3, {4, 7, 6}},
    };
    for (const auto& c : cases) {
        TFastMemoryStream s(c.blockSize);
        auto data = Pattern(c.size, static_cast<uint32_t>(c.size));
        s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        s.SetPosition(c.start);
        std::vector<uint8_t> got;
        EXPECT_EQ(Pieces(s, &got), c.pieces) << c.size << " from " << c.start;
        EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + c.start, data.end()));
        EXPECT_EQ(s.GetPosition(), static_cast<int64_t>(c.size));
    }
}

TEST(FastMemoryStream, ReadsAndWritesAcrossBlockBoundaries)
{
    // A tiny block size makes almost every transfer span several blocks.
    TFastMemoryStream s(5);
    std::vector<uint8_t> model;
    auto data = Pattern(200, 7);
    size_t off = 0;
    // Lengths below, equal to and above the block size, and one of zero, 100 bytes in total. The
    // first two writes together end exactly on a block boundary.
    for (int32_t n : {1, 4, 5, 6, 11, 0, 23, 50}) {
        EXPECT_EQ(s.Write(data.data() + off, n), n);
        model.insert(model.end(), data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(off) + n);
        off += static_cast<size_t>(n);
    }
    // Overwrite in the middle, spanning blocks, without growing.
    s.Seek(3, soBeginning);
    uint8_t patch[12];
    std::memset(patch, 0xEE, sizeof patch);
    // Bytes 3 to 14 touch three blocks: the end of the first and all of the next two.
    s.WriteBuffer(patch, sizeof patch);
    std::memset(model.data() + 3, 0xEE, sizeof patch);
    EXPECT_EQ(s.GetSize(), static_cast<int64_t>(model.size()));

    for (int64_t start : {0, 2, 4, 5, 9, 37, 99}) {
        s.SetPosition(start);
        std::vector<uint8_t> got(200, 0);
        // Asks for more than is left and gets the rest: from 37 the answer is 63 bytes.
        int32_t n = s.Read(got.data(), 200);
        ASSERT_EQ(n, static_cast<int32_t>(model.size() - static_cast<size_t>(start)));
        got.resize(static_cast<size_t>(n));
        EXPECT_EQ(got, std::vector<uint8_t>(model.begin() + start, model.end())) << start;
        EXPECT_EQ(s.GetPosition(), s.GetSize());
    }
}

TEST(FastMemoryStream, SeekClampsToTheStream)
{
    TFastMemoryStream s(65536);
    auto data = Pattern(1000);
    s.WriteBuffer(data.data(), 1000);
    // Results are held between 0 and the size of 1000, so 500 - 600 gives 0. In the last two rows
    // the offset is an extreme; 10 + INT64_MAX would overflow if it were simply added before
    // clamping.
    struct Case {
        int64_t from;
        int64_t offset;
        TSeekOrigin origin;
        int64_t expected;
    } cases[] = {
        {0, 10, soEnd, 1000},     {0, -5, soBeginning, 0},  {0, -10, soEnd, 990},
        {500, 20, soCurrent, 520}, {500, -600, soCurrent, 0}, {500, 2000, soBeginning, 1000},
        {10, INT64_MAX, soCurrent, 1000}, {10, INT64_MIN, soCurrent, 0},
    };
    for (const auto& c : cases) {
        s.SetPosition(c.from);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset << " " << c.origin;
        EXPECT_EQ(s.GetPosition(), c.expected);
    }
}

TEST(FastMemoryStream, ShrinkingKeepsBlocksAndLimitsTheContents)
{
    TFastMemoryStream s(65536);
    auto data = Pattern(100000);
    s.WriteBuffer(data.data(), 100000);
    s.SetSize(10);
    // The blocks stay allocated after shrinking to 10 bytes, so only the size may limit what is
    // handed out.
    EXPECT_EQ(s.BlockCount(), 2);
    s.SetPosition(0);
    std::vector<uint8_t> got;
    EXPECT_EQ(Pieces(s, &got), std::vector<int32_t>{10});
    EXPECT_EQ(got, std::vector<uint8_t>(data.begin(), data.begin() + 10));
}

TEST(FastMemoryStream, GrowingGivesZeroBytes)
{
    TFastMemoryStream s(4096);
    s.SetSize(3 * 4096 + 17);
    EXPECT_EQ(s.BlockCount(), 4);
    // Filled with a value other than zero, so a byte that was not read would show up in the count.
    std::vector<uint8_t> got(static_cast<size_t>(s.GetSize()), 0xAB);
    s.SetPosition(0);
    s.ReadBuffer(got.data(), static_cast<int64_t>(got.size()));
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), static_cast<long>(got.size()));

    // Writing past the end grows the stream; the gap reads as zeros too.
    TFastMemoryStream t(64);
    const uint8_t one = 1;
    t.SetSize(0);
    t.Write(&one, 1);
    // Adds 299 zero bytes after the single 1. The write at the end then makes 301 bytes, with
    // zeros everywhere but at both ends.
    t.SetSize(300);
    t.Seek(0, soEnd);
    t.Write(&one, 1);
    std::vector<uint8_t> all(301);
    t.SetPosition(0);
    t.ReadBuffer(all.data(), 301);
    EXPECT_EQ(all.front(), 1);
    EXPECT_EQ(all.back(), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), 0), 299);
}

TEST(FastMemoryStream, ErrorsChangeNothing)
{
    TFastMemoryStream s(65536);
    auto data = Pattern(100);
    s.WriteBuffer(data.data(), 100);
    s.SetPosition(40);
    uint8_t buf[8];
    try {
        s.Read(buf, -1);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Negative Read Count!");
    }
    try {
        s.Write(buf, -1);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Negative Write Count!");
    }
    EXPECT_EQ(s.GetPosition(), 40);
    EXPECT_EQ(s.GetSize(), 100);

    // Beyond the size only by shrinking under the position.
    s.SetPosition(80);
    // Shrinking leaves the position at 80, beyond the new size. A seek could not get there, since
    // it clamps.
    s.SetSize(50);
    try {
        s.Read(buf, 1);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid Read Position");
    }
    const void* addr = nullptr;
    int32_t len = 0;
    // In the same state where Read raises, GetNextBlock just reports that there is nothing left.
    EXPECT_FALSE(s.GetNextBlock(addr, len));
    EXPECT_EQ(len, 0);
    EXPECT_THROW(TFastMemoryStream(0), Exception);
}

TEST(FastMemoryStream, PositionsBeyondTwoGigabytes)
{
    // Large blocks from calloc stay untouched pages, so only the bytes
    // written cost memory.
    TFastMemoryStream s(1 << 28);
    const int64_t size = int64_t(3) << 30;
    s.SetSize(size);
    // Does not fit in a signed 32-bit integer, so a position cut to that width anywhere on the way
    // would land elsewhere.
    const int64_t at = (int64_t(1) << 31) + 5;
    EXPECT_EQ(s.Seek(at, soBeginning), at);
    const char text[] = "far away";
    s.WriteBuffer(text, 8);
    EXPECT_EQ(s.GetPosition(), at + 8);
    EXPECT_EQ(s.Seek(-1, soEnd), size - 1);
    // From size - 1, this offset leads back to the start of the text. It is a negative step of
    // almost 1 GiB that crosses several blocks.
    EXPECT_EQ(s.Seek(at - size + 1, soCurrent), at);
    char back[8];
    s.ReadBuffer(back, 8);
    EXPECT_EQ(std::memcmp(back, text, 8), 0);
    EXPECT_EQ(s.GetSize(), size);
}
