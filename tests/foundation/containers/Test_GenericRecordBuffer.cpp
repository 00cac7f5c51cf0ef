/*
 * Tests two containers: a buffer of equally sized records that grows block by block, and a bit
 * array kept in 32-bit words. For the buffer, the tests follow records from Add through GetRecord
 * to SaveToStream and check that they start zeroed, keep their address and are written without
 * gaps. For the bit array, they check that capacity is rounded up to whole words and that
 * operations on two arrays of different size touch only the words both have. A small stream that
 * stops accepting data provides the write failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "foundation/containers/Unit_PackedBitArray.h"

namespace {

// Accepts at most Limit bytes, then nothing.
class TShortStream : public TStream {
public:
    explicit TShortStream(int64_t ALimit) : Limit(ALimit) {}
    int32_t Read(void*, int32_t) override { return 0; }
    // Takes what still fits and reports that number, as a full disk would. With a limit of 3000, a
    // first write of 3072 bytes returns 3000 and later ones return 0.
    int32_t Write(const void*, int32_t Count) override
    {
        const int64_t n = std::min<int64_t>(Count, Limit - Written);
        Written += n;
        return static_cast<int32_t>(n);
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return Written; }
    int64_t Limit;
    int64_t Written = 0;
};

// Records sized and per-block counts the buffer sees in use.
struct TRec12 {
    int32_t a, b, c;
};

} // namespace

TEST(GenericRecordBuffer, NewBufferIsEmpty)
{
    TGenericRecordBuffer b(12, 256);
    EXPECT_EQ(b.GetRecord(0), nullptr);
    EXPECT_EQ(b.GetAllocatedSize(), 0);
    EXPECT_EQ(b.Count(), 0);
    void* r = b.Add();
    ASSERT_NE(r, nullptr);
    // The first Add allocates a whole block, not just one record.
    EXPECT_EQ(b.GetAllocatedSize(), 12 * 256);
    EXPECT_EQ(b.GetRecord(0), r);
    // Record 1 has memory in the allocated block but was not added, so it is not handed out.
    EXPECT_EQ(b.GetRecord(1), nullptr);
    EXPECT_EQ(b.GetRecord(-1), nullptr);
}

TEST(GenericRecordBuffer, RecordsAreZeroAndKeepTheirAddress)
{
    TGenericRecordBuffer b(sizeof(TRec12), 256);
    std::vector<TRec12*> recs;
    for (int32_t i = 0; i < 600; ++i) {
        auto* r = static_cast<TRec12*>(b.Add());
        // Combining the fields with OR gives 0 only if all three are zero.
        EXPECT_EQ(r->a | r->b | r->c, 0);
        r->a = i;
        r->c = -i;
        recs.push_back(r);
        if (i == 256) {
            EXPECT_EQ(b.BlockCount(), 2); // the 257th record opened the second block
        }
    }
    // 600 records fill two blocks of 256 and use 88 places of the third.
    EXPECT_EQ(b.BlockCount(), 3);
    EXPECT_EQ(b.GetAllocatedSize(), 3 * 256 * 12);
    for (int32_t i = 0; i < 600; ++i) {
        // Growing must not move records, since callers keep the pointers that Add returned.
        ASSERT_EQ(b.GetRecord(i), recs[static_cast<size_t>(i)]);
        EXPECT_EQ(recs[static_cast<size_t>(i)]->a, i);
        EXPECT_EQ(recs[static_cast<size_t>(i)]->c, -i);
    }
    // Consecutive records of one block follow each other at the record size.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(recs[1]) - reinterpret_cast<uint8_t*>(recs[0]), 12);
}

TEST(GenericRecordBuffer, ClearAndReuse)
{
    TGenericRecordBuffer b(4, 32);
    for (int32_t i = 0; i < 40; ++i)
        *static_cast<int32_t*>(b.Add()) = i + 1;
    b.Clear();
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(b.GetAllocatedSize(), 0);
    EXPECT_EQ(b.GetRecord(0), nullptr);
    auto* r = static_cast<int32_t*>(b.Add());
    // The first record held 1 before the clear, so a 0 here shows that old contents do not come
    // back.
    EXPECT_EQ(*r, 0);
    EXPECT_EQ(b.GetAllocatedSize(), 4 * 32);
}

TEST(GenericRecordBuffer, SaveToStreamWritesUsedRecordsAsOneRun)
{
    TGenericRecordBuffer b(12, 256);
    for (int32_t i = 0; i < 300; ++i) {
        auto* r = static_cast<TRec12*>(b.Add());
        *r = {i, i * 2, i * 3};
    }
    TMemoryStream ms;
    b.SaveToStream(ms);
    // 300 records of 12 bytes. They come from two blocks, but only the 44 used records of the
    // second are written, not its unused rest.
    ASSERT_EQ(ms.GetSize(), 3600);
    for (int32_t i = 0; i < 300; ++i) {
        TRec12 r;
        std::memcpy(&r, ms.Memory() + i * 12, 12);
        ASSERT_EQ(r.a, i);
        ASSERT_EQ(r.b, i * 2);
        ASSERT_EQ(r.c, i * 3);
    }
    // An empty buffer writes nothing; a full last block is written whole.
    TGenericRecordBuffer e(8, 4);
    TMemoryStream m2;
    e.SaveToStream(m2);
    EXPECT_EQ(m2.GetSize(), 0);
    for (int i = 0; i < 8; ++i)
        e.Add();
    e.SaveToStream(m2);
    // Eight records of 8 bytes fill two blocks of four exactly, the case where a remainder
    // computed as 0 could drop the last block.
    EXPECT_EQ(m2.GetSize(), 64);
}

TEST(GenericRecordBuffer, ShortWriteRaisesStreamError)
{
    TGenericRecordBuffer b(12, 256);
    for (int i = 0; i < 300; ++i)
        b.Add();
    // The records need 3600 bytes, so the stream runs out before they are all written.
    TShortStream s(3000);
    try {
        b.SaveToStream(s);
        FAIL() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
}

// Sizes of 0 are raised to 1. Otherwise records would share one address and a block would have no
// room.
TEST(GenericRecordBuffer, SizesBelowOneAreOne)
{
    TGenericRecordBuffer b(0, 0);
    EXPECT_EQ(b.RecordSize(), 1);
    EXPECT_EQ(b.RecordsPerBlock(), 1);
    void* r0 = b.Add();
    void* r1 = b.Add();
    EXPECT_NE(r0, r1);
    EXPECT_EQ(b.GetRecord(1), r1);
}

TEST(PackedBitArray, CapacityIsWholeWords)
{
    TPackedBitArray a(10);
    EXPECT_EQ(a.Size(), 32u);
    EXPECT_EQ(a.ByteSize(), 4);
    EXPECT_EQ(a.WordCount(), 1);
    // Bit 31 was not asked for, but it belongs to the rounded capacity and is readable.
    EXPECT_FALSE(a.GetBit(31));
    try {
        a.GetBit(32);
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "invalid bit index");
    }
    EXPECT_THROW(a.SetBit(32, true), EListError);
    // A negative index passed through a signed variable fails as well.
    int32_t neg = -1;
    // As an unsigned number -1 becomes 4294967295, so the upper limit check alone catches it.
    EXPECT_THROW(a.GetBit(static_cast<uint32_t>(neg)), Exception);
    EXPECT_EQ(a.CountValue(true), 0);
    TPackedBitArray z(0);
    EXPECT_EQ(z.Size(), 0u);
    EXPECT_THROW(z.GetBit(0), EListError);
}

TEST(PackedBitArray, SetGetAndWordLayout)
{
    TPackedBitArray a(64);
    for (uint32_t i : {0u, 5u, 31u, 32u, 63u})
        a.SetBit(i, true);
    // Bit i is in word i / 32 at position i % 32, counted from the lowest bit, so bit 63 is the
    // top bit of word 1.
    EXPECT_EQ(a.Words()[0], (1u << 0) | (1u << 5) | (1u << 31));
    EXPECT_EQ(a.Words()[1], (1u << 0) | (1u << 31));
    EXPECT_TRUE(a.GetBit(5));
    EXPECT_FALSE(a.GetBit(6));
    // Setting a bit to the value it has leaves the word alone.
    a.SetBit(5, true);
    a.SetBit(6, false);
    EXPECT_EQ(a.Words()[0], (1u << 0) | (1u << 5) | (1u << 31));
    a.SetBit(5, false);
    EXPECT_FALSE(a.GetBit(5));
    EXPECT_EQ(a.CountValue(true), 4);
    EXPECT_EQ(a.CountValue(false), 60);
    a.Clear();
    EXPECT_EQ(a.CountValue(true), 0);
}

TEST(PackedBitArray, SetSizeKeepsSharedWords)
{
    TPackedBitArray a(64);
    for (uint32_t i = 0; i < 64; i += 3)
        a.SetBit(i, true);
    a.SetSize(100);
    // 100 bits need four words, which makes 128 bits or 16 bytes.
    EXPECT_EQ(a.Size(), 128u);
    EXPECT_EQ(a.ByteSize(), 16);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(a.GetBit(i), i % 3 == 0) << i;
    for (uint32_t i = 64; i < 128; ++i)
        EXPECT_FALSE(a.GetBit(i)) << i;
    a.SetBit(99, true);
    // 20 bits still need one full word, so bits 20 to 31 also keep their values and the loop below
    // checks all 32.
    a.SetSize(20);
    EXPECT_EQ(a.Size(), 32u);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(a.GetBit(i), i % 3 == 0) << i;
    EXPECT_THROW(a.GetBit(32), EListError);
}

// The arrays have two, three and one words. Operations stop at the shorter array and never change
// the size of the target.
TEST(PackedBitArray, CopyOrAndNotOverCommonWords)
{
    TPackedBitArray a(64), b(96), small(32);
    a.SetBit(1, true);
    a.SetBit(40, true);
    b.SetBit(2, true);
    b.SetBit(40, true);
    b.SetBit(70, true);
    a.OrWith(b); // word 2 of b has no counterpart
    EXPECT_TRUE(a.GetBit(1));
    EXPECT_TRUE(a.GetBit(2));
    EXPECT_TRUE(a.GetBit(40));
    EXPECT_EQ(a.CountValue(true), 3);
    // Clears in a the bits that are set in b: 2 and 40 go, while 1 is not in b and stays.
    a.AndNot(b);
    EXPECT_TRUE(a.GetBit(1));
    EXPECT_FALSE(a.GetBit(2));
    EXPECT_FALSE(a.GetBit(40));
    small.SetBit(0, true);
    a.SetBit(50, true);
    a.CopyFrom(small); // only the first word is copied
    EXPECT_TRUE(a.GetBit(0));
    EXPECT_FALSE(a.GetBit(1));
    EXPECT_TRUE(a.GetBit(50));
    small.CopyFrom(b); // only small's own word
    EXPECT_TRUE(small.GetBit(2));
    EXPECT_FALSE(small.GetBit(0));
    EXPECT_EQ(small.Size(), 32u);
}
