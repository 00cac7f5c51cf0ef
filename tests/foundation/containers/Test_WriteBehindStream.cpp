#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_WriteBehindStream.h"
#include "tests/foundation/containers/FailingWriteTestUtil.h"

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return v;
}

// A target that takes at most Capacity bytes in all, like a full disk.
class TCappedStream : public TMemoryStream {
public:
    explicit TCappedStream(int64_t ACapacity) : Capacity(ACapacity) {}
    int32_t Write(const void* Buffer, int32_t Count) override
    {
        ++Writes;
        const int64_t room = std::max<int64_t>(0, Capacity - GetPosition());
        return TMemoryStream::Write(Buffer, static_cast<int32_t>(std::min<int64_t>(room, Count)));
    }
    int64_t Capacity;
    int32_t Writes = 0;
};

// What a writer does: a provisional header, records of many sizes, a look
// at the position between them, then the header again at the start and
// the end once more.
void WriteLikeAWriter(TStream& S, const std::vector<int32_t>& Sizes, std::vector<int64_t>& Positions)
{
    const auto head = Pattern(40, 7);
    S.WriteBuffer(head.data(), 40);
    uint8_t seed = 1;
    for (const int32_t n : Sizes) {
        Positions.push_back(S.GetPosition());
        const auto rec = Pattern(static_cast<size_t>(n), seed++);
        S.WriteBuffer(rec.data(), n);
    }
    Positions.push_back(S.GetPosition());
    S.SetPosition(0);
    const auto final = Pattern(40, 99);
    S.WriteBuffer(final.data(), 40);
    S.Seek(0, soEnd);
    S.WriteBuffer(final.data(), 10);
    Positions.push_back(S.GetPosition());
}

} // namespace

// Bytes and positions as with direct writes, for records smaller than a
// piece, exactly a piece, and larger than several, through few or many
// pieces.
TEST(WriteBehindStream, WritesTheSameBytesAtTheSamePositionsAsDirectWrites)
{
    struct TCase {
        int32_t PieceSize;
        int32_t Pieces;
        std::vector<int32_t> Sizes;
    };
    const std::vector<TCase> cases = {
        {4096, 2, {1, 17, 4095, 4096, 4097, 3, 20000, 5}},
        {4096, 3, std::vector<int32_t>(300, 1000)},
        {8192, 2, {100000, 1, 8192, 8191, 2}},
        {1 << 20, 3, {10, 20, 30}},
    };
    for (const TCase& c : cases) {
        TMemoryStream direct;
        std::vector<int64_t> directPositions;
        WriteLikeAWriter(direct, c.Sizes, directPositions);

        TMemoryStream target;
        std::vector<int64_t> positions;
        {
            TWriteBehindStream s(target, c.PieceSize, c.Pieces);
            WriteLikeAWriter(s, c.Sizes, positions);
            s.Flush();
            EXPECT_EQ(s.GetSize(), direct.GetSize());
        }
        EXPECT_EQ(positions, directPositions) << c.PieceSize;
        EXPECT_EQ(target.Data(), direct.Data()) << c.PieceSize;
    }
}

TEST(WriteBehindStream, StartsAtTheTargetsPositionAndHoldsSmallWritesUntilFlush)
{
    TMemoryStream target;
    const auto before = Pattern(10, 3);
    target.WriteBuffer(before.data(), 10);
    TWriteBehindStream s(target, 4096, 2);
    EXPECT_EQ(s.GetPosition(), 10);
    const auto bytes = Pattern(100, 5);
    s.WriteBuffer(bytes.data(), 100);
    EXPECT_EQ(s.GetPosition(), 110);
    EXPECT_EQ(target.GetSize(), 10);
    s.Flush();
    ASSERT_EQ(target.GetSize(), 110);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), target.Memory() + 10));
}

// A target that stops taking bytes: the failure comes out of a later
// write or the flush, never out of the destructor, and nothing more is
// handed to the target.
TEST(WriteBehindStream, AFailedWriteIsRaisedLaterAndStopsTheWriting)
{
    for (const bool flushAtOnce : {true, false}) {
        TCappedStream target(10000);
        auto s = std::make_unique<TWriteBehindStream>(target, 4096, 2);
        const auto bytes = Pattern(4096, 1);
        bool raised = false;
        try {
            for (int32_t i = 0; i < 50; ++i) {
                s->WriteBuffer(bytes.data(), 4096);
                if (flushAtOnce && i == 5) {
                    s->Flush();
                }
            }
            s->Flush();
        } catch (const EWriteError& e) {
            raised = true;
            EXPECT_STREQ(e.what(), "Stream write error");
        }
        EXPECT_TRUE(raised);
        EXPECT_THROW(s->Flush(), EWriteError);
        const int32_t writes = target.Writes;
        EXPECT_NO_THROW(s.reset());
        EXPECT_EQ(target.Writes, writes);
        EXPECT_EQ(target.GetSize(), 10000);
    }
}

// On a disk that fills up, the safe file behind it is never committed and
// the file it was to replace stays as it was.
TEST(WriteBehindStream, AFullDiskKeepsTheOldFileOfASafeFile)
{
    failingwrite::TScratchFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string name = dir.File("out.bin");
    failingwrite::WriteBytes(name, "the old file");
    const failingwrite::TLimitedRun run = failingwrite::RunWithFileSizeLimit(100000, [&] {
        TSafeFileStream file(name);
        TWriteBehindStream s(file, 16384, 2);
        const auto bytes = Pattern(10000, 9);
        for (int32_t i = 0; i < 30; ++i)
            s.WriteBuffer(bytes.data(), 10000);
        s.Flush();
        file.Commit();
    });
    EXPECT_EQ(run.End, failingwrite::TLimitedRun::Raised);
    EXPECT_EQ(run.Message, "Stream write error");
    EXPECT_EQ(failingwrite::ReadBytes(name), "the old file");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
}
