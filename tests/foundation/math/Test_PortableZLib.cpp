/*
 * Checks a write-only compressing stream by feeding it bytes and unpacking what arrived at its
 * destination, with zlib in this process and with Python's zlib module in a child process. Data
 * comes from generators with fixed seeds, so each run sees the same bytes. A stream is complete
 * after Finish or after its destruction, and the tests look at the destination's content only
 * then. Other tests cover refused reads and seeks, and a destination that can't take the data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "foundation/math/Unit_PortableZLib.h"

// POSIX leaves the declaration of this variable to the program. It is handed to the child process
// so that it runs with the same environment.
extern "C" char** environ;

namespace fs = std::filesystem;

namespace {

// Text-like data: compressible, but not trivially.
std::vector<uint8_t> SampleData(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        // Bits 24 to 27 choose one of the 16 characters, so the index can't reach the literal's
        // closing null. The high bits are used because the low bits of such a generator repeat
        // after short periods.
        v[i] = static_cast<uint8_t>("abcdefgh ijklmn\n"[(x >> 24) & 15]);
    }
    return v;
}

std::vector<uint8_t> RandomData(size_t n)
{
    std::vector<uint8_t> v(n);
    // The state must not start at zero: shifts and exclusive-ors of zero stay zero, and the data
    // would be constant.
    uint64_t x = 88172645463325252ull;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& z, size_t expected)
{
    // One byte more than expected leaves room for a stream that yields too much to show up as a
    // wrong length. It also keeps the buffer from being empty when nothing is expected.
    std::vector<uint8_t> out(expected + 1);
    uLongf len = static_cast<uLongf>(out.size());
    int r = uncompress(out.data(), &len, z.data(), static_cast<uLong>(z.size()));
    EXPECT_EQ(r, Z_OK);
    out.resize(len);
    return out;
}

// Writes the data in uneven pieces and checks the position after each.
void WriteInPieces(TPortableZCompressionStream& z, const std::vector<uint8_t>& data)
{
    size_t off = 0;
    // Sizes run 1, 4, 13, 40 and so on, giving positions 1, 5, 18, 58. The last piece is cut to
    // what is left.
    size_t piece = 1;
    while (off < data.size()) {
        size_t n = std::min(piece, data.size() - off);
        EXPECT_EQ(z.Write(data.data() + off, static_cast<int32_t>(n)), static_cast<int32_t>(n));
        off += n;
        EXPECT_EQ(z.GetPosition(), static_cast<int64_t>(off));
        piece = piece * 3 + 1;
    }
}

struct TLevelCase {
    TPortableZCompressionLevel level;
    uint8_t header1;
};
// The second byte of a zlib header holds a level hint in its top two bits: 0 for 0x01, 2 for 0x9C,
// 3 for 0xDA. The first two levels share a header, so it can't tell them apart.
const TLevelCase Levels[] = {{zcNone, 0x01}, {zcFastest, 0x01}, {zcDefault, 0x9C}, {zcMax, 0xDA}};

} // namespace

TEST(PortableZLib, EveryLevelInflatesBack)
{
    for (const auto& data : {SampleData(100000), RandomData(70000)}) {
        for (const auto& c : Levels) {
            TMemoryStream dest;
            {
                // The stream lives in its own block because its destructor writes what is still
                // pending. Reading dest before that would give a cut-off stream.
                TPortableZCompressionStream z(dest, c.level);
                EXPECT_EQ(z.GetPosition(), 0);
                WriteInPieces(z, data);
                EXPECT_EQ(z.GetPosition(), static_cast<int64_t>(data.size()));
                // Position and size both count the bytes put in, not the compressed bytes that
                // came out.
                EXPECT_EQ(z.GetSize(), static_cast<int64_t>(data.size()));
            }
            const auto& out = dest.Data();
            // Two header bytes and a four-byte checksum are the least a zlib stream can have
            // besides its data. The check also guards the indexing below.
            ASSERT_GE(out.size(), 6u);
            EXPECT_EQ(out[0], 0x78);
            EXPECT_EQ(out[1], c.header1) << int(c.level);
            EXPECT_EQ(Inflate(out, data.size()), data) << int(c.level);
            if (c.level == zcNone) {
                EXPECT_GT(out.size(), data.size()); // stored blocks
            }
        }
    }
}

TEST(PortableZLib, NoBytesStillMakeAValidStream)
{
    for (const auto& c : Levels) {
        TMemoryStream dest;
        {
            // Nothing is written and Finish isn't called, so header and trailer have to come from
            // the destructor.
            TPortableZCompressionStream z(dest, c.level);
        }
        const auto& out = dest.Data();
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[1], c.header1);
        EXPECT_TRUE(Inflate(out, 0).empty());
    }
}

TEST(PortableZLib, FinishWritesTheTrailerOnce)
{
    TMemoryStream dest;
    auto data = SampleData(5000);
    TPortableZCompressionStream z(dest, zcMax);
    z.WriteBuffer(data.data(), 5000);
    z.Finish();
    // Taken after the first Finish, so that anything added by the second one would show as growth.
    const int64_t size = dest.GetSize();
    z.Finish();
    EXPECT_EQ(dest.GetSize(), size);
    EXPECT_EQ(Inflate(dest.Data(), 5000), data);
    EXPECT_THROW(z.Write(data.data(), 1), ECompressionError);
}

TEST(PortableZLib, OnlyWritingAndThePosition)
{
    TMemoryStream dest;
    TPortableZCompressionStream z(dest, zcDefault);
    uint8_t b = 0;
    try {
        z.Read(&b, 1);
        ADD_FAILURE() << "read accepted";
    } catch (const ECompressionError& e) {
        EXPECT_STREQ(e.what(), "Compression stream is write only");
    }
    z.Write(&b, 1);
    // A move by 0 from the current place is how the position is asked for; one byte has been
    // written, so it is 1.
    EXPECT_EQ(z.Seek(0, soCurrent), 1);
    // A seek to the place where the stream already stands is accepted. The calls after it aim at 0
    // or 6 and raise.
    EXPECT_EQ(z.Seek(1, soBeginning), 1);
    EXPECT_THROW(z.Seek(0, soBeginning), ECompressionError);
    EXPECT_THROW(z.Seek(5, soCurrent), ECompressionError);
    EXPECT_THROW(z.SetPosition(0), ECompressionError);
}

TEST(PortableZLib, ShortWritesOfTheDestinationRaise)
{
    auto data = RandomData(100000);
    {
        // Linux opens this device normally but fails each write for lack of space. Stored random
        // data is larger than the output buffer, so the failure already surfaces inside
        // WriteBuffer.
        TFileStream full("/dev/full", fmOpenWrite);
        TPortableZCompressionStream z(full, zcNone);
        EXPECT_THROW(z.WriteBuffer(data.data(), 100000), EWriteError);
    }
    {
        // Everything fits the output buffer: the failure shows at the end.
        TFileStream full("/dev/full", fmOpenWrite);
        TPortableZCompressionStream z(full, zcMax);
        z.WriteBuffer(data.data(), 100);
        EXPECT_THROW(z.Finish(), EWriteError);
    }
}

TEST(PortableZLib, PythonReadsTheFiles)
{
    // mkdtemp replaces the six X in place, which is why the template is a writable string and not
    // a literal.
    std::string templ = (fs::temp_directory_path() / "qvzlibXXXXXX").string();
    const std::string dir = ::mkdtemp(templ.data());
    auto data = SampleData(100000);
    const uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
    for (const auto& c : Levels) {
        const std::string file = dir + "/level" + std::to_string(int(c.level)) + ".z";
        {
            // The block closes the file before Python opens it. The compressor is declared second
            // and so is destroyed first, while its file is still open.
            TFileStream f(file, fmCreate);
            TPortableZCompressionStream z(f, c.level);
            z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
            z.Finish();
        }
        // python3 -c "...": decompress with Python's own zlib module, print
        // length and CRC-32.
        int pipefd[2];
        ASSERT_EQ(::pipe(pipefd), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's standard output becomes the write end of the pipe. Its copy of the read end
        // is closed, since only the parent reads.
        posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
        posix_spawn_file_actions_addclose(&fa, pipefd[0]);
        const char* script =
            "import zlib,sys; d=zlib.decompress(open(sys.argv[1],'rb').read()); print(len(d), zlib.crc32(d))";
        // After -c Python puts the following argument in sys.argv[1]. The list has to end with a
        // null pointer.
        std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(script),
                                const_cast<char*>(file.c_str()), nullptr};
        pid_t pid = -1;
        int r = posix_spawnp(&pid, "python3", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(pipefd[1]);
        if (r != 0) {
            ::close(pipefd[0]);
            fs::remove_all(dir);
            GTEST_SKIP() << "python3 is not installed";
        }
        std::string out;
        char buf[256];
        // Reading ends at end of file, which comes once no write end is open; hence the parent
        // closed its own copy first. Waiting for the child comes after the loop, as a child
        // blocked on a full pipe would not exit.
        for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) {
            out.append(buf, static_cast<size_t>(n));
        }
        ::close(pipefd[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file;
        // Python's print puts one blank between the two numbers and a newline after them.
        EXPECT_EQ(out, std::to_string(data.size()) + " " + std::to_string(crc) + "\n") << file;
    }
    fs::remove_all(dir);
}
