/*
 * Checks a writer that gathers small writes in a buffer and hands them to a target stream in
 * larger pieces. The tests write known patterns through it into a memory stream of limited
 * capacity, then compare the sizes of the writes that stream received and the bytes it holds. They
 * cover delivery on a full buffer, on Flush and on destruction, targets that take too little, and
 * the calls a write-only stream refuses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_BufferedStreamWriter.h"

namespace {

// Byte i is (seed + 7 * i) mod 256, so seed 1 gives 1, 8, 15. As 7 is odd, 256 bytes pass before
// the pattern repeats, and lost or swapped bytes show up.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return v;
}

// A target that takes at most Capacity bytes in all, like a full disk, and
// records the size of every write it is handed.
class TCappedStream : public TMemoryStream {
public:
    explicit TCappedStream(int64_t ACapacity) : Capacity(ACapacity) {}
    int32_t Write(const void* Buffer, int32_t Count) override
    {
        // Records the size asked for, not the size taken, so a short write appears here at full
        // length.
        Writes.push_back(Count);
        // With a capacity of 500 and an empty stream, a write of 1024 is cut to 500; once full,
        // the room is 0.
        int64_t room = std::max<int64_t>(0, Capacity - GetSize());
        return TMemoryStream::Write(Buffer, static_cast<int32_t>(std::min<int64_t>(room, Count)));
    }
    int64_t Capacity;
    std::vector<int32_t> Writes;
};

} // namespace

TEST(BufferedStreamWriter, FillsTheBufferAndDeliversTheRestOnDestruction)
{
    TCappedStream target(1 << 20);
    auto a = Pattern(1000, 1);
    auto b = Pattern(100, 99);
    {
        TBufferedStreamWriter w(target, 1024);
        EXPECT_EQ(w.Write(a.data(), 1000), 1000);
        EXPECT_EQ(target.GetSize(), 0);
        EXPECT_EQ(w.Write(b.data(), 100), 100);
        // The second write tops the buffer up with 24 bytes, 1000 + 24 = 1024, which go out as one
        // piece; 100 - 24 = 76 stay behind.
        EXPECT_EQ(target.GetSize(), 1024);
        EXPECT_EQ(w.GetSize(), 1024); // waiting bytes are not counted
        EXPECT_EQ(w.Used(), 76);
    }
    EXPECT_EQ(target.Writes, (std::vector<int32_t>{1024, 76}));
    std::vector<uint8_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    EXPECT_EQ(target.Data(), all);
}

TEST(BufferedStreamWriter, WriteSequences)
{
    struct Case {
        std::vector<int32_t> writes;
        std::vector<int32_t> deliveredBeforeEnd; // writes the target saw before destruction
        int32_t used;
    } cases[] = {
        {{1024}, {}, 1024},
        {{1025}, {1025}, 0},             // larger than the buffer: straight through
        {{500, 2000}, {500, 2000}, 0},   // the waiting bytes go first
        {{0, 1, 0}, {}, 1},
        {{1024, 1}, {1024}, 1},
        {{300, 300, 300, 300, 300}, {1024}, 476}, // 1500 bytes: one full buffer, 476 waiting
    };
    for (const auto& c : cases) {
        TCappedStream target(1 << 20);
        std::vector<uint8_t> all;
        {
            TBufferedStreamWriter w(target, 1024);
            uint8_t seed = 0;
            for (int32_t n : c.writes) {
                auto d = Pattern(static_cast<size_t>(n), seed++);
                EXPECT_EQ(w.Write(d.data(), n), n);
                all.insert(all.end(), d.begin(), d.end());
            }
            // Compared while the writer still lives, because its destruction delivers the waiting
            // bytes as one more write.
            EXPECT_EQ(target.Writes, c.deliveredBeforeEnd) << c.writes.size();
            EXPECT_EQ(w.Used(), c.used);
        }
        EXPECT_EQ(target.Data(), all);
    }
}

TEST(BufferedStreamWriter, ShortWriteOfTheTargetRaises)
{
    // Buffer full: the target takes only 500 of the 1024 bytes.
    {
        TCappedStream target(500);
        TBufferedStreamWriter w(target, 1024);
        auto d = Pattern(1100, 3);
        // These 1000 bytes only wait in the buffer, so the small target goes unnoticed until the
        // next write fills it.
        w.Write(d.data(), 1000);
        try {
            w.Write(d.data() + 1000, 100);
            ADD_FAILURE() << "short write not reported";
        } catch (const EWriteError& e) {
            EXPECT_STREQ(e.what(), "Stream write error");
        }
    }
    // A write larger than the buffer.
    {
        TCappedStream target(10);
        TBufferedStreamWriter w(target, 1024);
        auto d = Pattern(5000, 3);
        EXPECT_THROW(w.Write(d.data(), 5000), EWriteError);
    }
    // The last bytes, delivered by Flush.
    {
        TCappedStream target(10);
        TBufferedStreamWriter w(target, 1024);
        auto d = Pattern(20, 3);
        w.Write(d.data(), 20);
        EXPECT_THROW(w.Flush(), EWriteError);
        // The buffer is empty even after the failed delivery, so destruction has nothing left to
        // send.
        EXPECT_EQ(w.Used(), 0);
    }
    // A real device that is always full.
    {
        // On Linux every write to this device fails for lack of space.
        TFileStream full("/dev/full", fmOpenWrite);
        TBufferedStreamWriter w(full, 1024);
        auto d = Pattern(2000, 3);
        EXPECT_THROW(w.WriteBuffer(d.data(), 2000), EWriteError);
    }
}

TEST(BufferedStreamWriter, EverythingButWritingRaises)
{
    TMemoryStream target;
    TBufferedStreamWriter w(target, 1024);
    uint8_t b = 0;
    // GetSize is not among the refused calls; the first test reads it.
    auto expectWriteOnly = [](auto&& op) {
        try {
            op();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "writer stream is write only");
        }
    };
    expectWriteOnly([&] { w.Read(&b, 1); });
    expectWriteOnly([&] { w.Seek(0, soBeginning); });
    expectWriteOnly([&] { w.GetPosition(); });
    expectWriteOnly([&] { w.SetSize(10); });
    expectWriteOnly([&] { w.SetPosition(0); });
}
