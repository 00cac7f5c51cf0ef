/*
 * Data written to the stream is checksummed, deflated through a fixed output buffer and passed on
 * to the target at once, so the member is never held in memory as a whole. The constructor writes
 * a local header with zeros for the values not yet known. Finish drains the compressor, goes back
 * to patch those fields, and appends the closing records. It has to be called explicitly, because
 * the destructor just frees the zlib state. The target must allow seeking.
 */
#include "mesh/formats/Unit_QGM_MeshWriterZip.h"

#include <ctime>
#include <zlib.h>

namespace {

constexpr size_t kOutSize = 64 * 1024;
constexpr uint32_t kLocalSignature = 0x04034b50u;
constexpr uint32_t kCentralSignature = 0x02014b50u;
constexpr uint32_t kEndSignature = 0x06054b50u;
constexpr uint16_t kVersionNeeded = 20; // deflate
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kFlagUTF8 = 0x0800;
// The checks use >=, so 0xFFFFFFFF itself is refused too: ZIP64 reserves that value as a marker.
constexpr int64_t kLimit = 0xFFFFFFFFll;

class TBytes {
public:
    void U16(uint16_t V)
    {
        B.push_back(static_cast<uint8_t>(V));
        B.push_back(static_cast<uint8_t>(V >> 8));
    }
    // Low half first, and U16 puts the low byte first, so 0x04034b50 is stored as 50 4B 03 04.
    void U32(uint32_t V)
    {
        U16(static_cast<uint16_t>(V));
        U16(static_cast<uint16_t>(V >> 16));
    }
    void Text(const std::string& S) { B.insert(B.end(), S.begin(), S.end()); }
    std::vector<uint8_t> B;
};

z_stream* Z(void* P) { return static_cast<z_stream*>(P); }

} // namespace

TQGM_ZipMemberStream::TQGM_ZipMemberStream(TStream& ATarget, const std::string& AMemberName)
    : FTarget(ATarget), FName(AMemberName), FOut(kOutSize)
{
    // The headers hold the name length in 16 bits; a longer name would make that field wrap.
    if (FName.size() > 0xFFFF)
        FName.resize(0xFFFF);
    for (char C : FName)
        if (static_cast<unsigned char>(C) >= 0x80)
            FFlags = kFlagUTF8;
    const std::time_t Now = std::time(nullptr);
    std::tm T{};
    localtime_r(&Now, &T);
    if (T.tm_year < 80) // the DOS calendar starts in 1980
        T = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
    // Seconds are kept in steps of two: 13:45:30 gives 26624 + 1440 + 15 = 28079. In the date,
    // tm_mon counts from 0, hence the + 1.
    FTime = static_cast<uint16_t>((T.tm_hour << 11) | (T.tm_min << 5) | (T.tm_sec / 2));
    FDate = static_cast<uint16_t>(((T.tm_year - 80) << 9) | ((T.tm_mon + 1) << 5) | T.tm_mday);
    FCRC = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));

    // Offsets in the archive are taken relative to this position, so it may start anywhere in the
    // target.
    FStart = FTarget.GetPosition();
    TBytes H;
    H.U32(kLocalSignature);
    H.U16(kVersionNeeded);
    H.U16(FFlags);
    H.U16(kMethodDeflate);
    H.U16(FTime);
    H.U16(FDate);
    H.U32(0); // CRC-32, sizes: filled in by Finish
    H.U32(0);
    H.U32(0);
    H.U16(static_cast<uint16_t>(FName.size()));
    H.U16(0);
    H.Text(FName);
    FTarget.WriteBuffer(H.B.data(), static_cast<int64_t>(H.B.size()));

    auto* S = new z_stream{};
    // Negative window bits select raw deflate, without the zlib header and trailer that a ZIP
    // member must not have. On failure S is deleted here, because the destructor does not run for
    // a constructor that throws.
    if (deflateInit2(S, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete S;
        throw EStreamError("ZIP compression error");
    }
    FZ = S;
}

TQGM_ZipMemberStream::~TQGM_ZipMemberStream()
{
    if (FZ != nullptr) {
        deflateEnd(Z(FZ));
        delete Z(FZ);
    }
}

int32_t TQGM_ZipMemberStream::Read(void*, int32_t) { throw EStreamError("ZIP member stream is write only"); }

// Zero from the current position or the end, or a move to where the stream already stands, returns
// the count of uncompressed bytes; anything else throws.
int64_t TQGM_ZipMemberStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    if (Offset == 0 && Origin != soBeginning)
        return FUncompressed;
    if (Origin == soBeginning && Offset == FUncompressed)
        return FUncompressed;
    throw EStreamError("ZIP member stream seek error");
}

void TQGM_ZipMemberStream::Deflate(int Flush)
{
    z_stream* S = Z(FZ);
    do {
        S->next_out = FOut.data();
        S->avail_out = static_cast<uInt>(FOut.size());
        const int R = deflate(S, Flush);
        if (R == Z_STREAM_ERROR)
            throw EStreamError("ZIP compression error");
        const size_t Have = FOut.size() - S->avail_out;
        if (Have > 0) {
            FTarget.WriteBuffer(FOut.data(), static_cast<int64_t>(Have));
            FCompressed += static_cast<int64_t>(Have);
        }
        if (Flush == Z_FINISH && R == Z_STREAM_END)
            return;
    } while (S->avail_out == 0 || (Flush == Z_FINISH));
}

int32_t TQGM_ZipMemberStream::Write(const void* Buffer, int32_t Count)
{
    if (FFinished || FZ == nullptr)
        throw EStreamError("ZIP member stream is finished");
    if (Count <= 0)
        return 0;
    // The CRC covers the bytes before compression, as ZIP requires.
    FCRC = static_cast<uint32_t>(crc32(FCRC, static_cast<const Bytef*>(Buffer), static_cast<uInt>(Count)));
    z_stream* S = Z(FZ);
    S->next_in = const_cast<Bytef*>(static_cast<const Bytef*>(Buffer));
    S->avail_in = static_cast<uInt>(Count);
    Deflate(Z_NO_FLUSH);
    FUncompressed += Count;
    return Count;
}

void TQGM_ZipMemberStream::Finish()
{
    if (FFinished)
        return;
    Z(FZ)->next_in = nullptr;
    Z(FZ)->avail_in = 0;
    Deflate(Z_FINISH);
    FFinished = true;
    deflateEnd(Z(FZ));
    delete Z(FZ);
    // Cleared so that the destructor does not release the compressor a second time.
    FZ = nullptr;

    // This equals 30 header bytes plus name plus compressed data: 1,038 for an 8-byte name and
    // 1,000 compressed bytes.
    const int64_t CentralOffset = FTarget.GetPosition() - FStart;
    if (FUncompressed >= kLimit || FCompressed >= kLimit || CentralOffset >= kLimit)
        throw Exception("ZIP member too large");

    // The local header's CRC-32 and sizes, at offset 14.
    const int64_t End = FTarget.GetPosition();
    TBytes Patch;
    Patch.U32(FCRC);
    Patch.U32(static_cast<uint32_t>(FCompressed));
    Patch.U32(static_cast<uint32_t>(FUncompressed));
    FTarget.SetPosition(FStart + 14);
    FTarget.WriteBuffer(Patch.B.data(), static_cast<int64_t>(Patch.B.size()));
    // The closing records must follow the compressed data, not the patched fields.
    FTarget.SetPosition(End);

    TBytes C;
    C.U32(kCentralSignature);
    C.U16(static_cast<uint16_t>((3 << 8) | kVersionNeeded)); // made by: Unix
    C.U16(kVersionNeeded);
    C.U16(FFlags);
    C.U16(kMethodDeflate);
    C.U16(FTime);
    C.U16(FDate);
    C.U32(FCRC);
    C.U32(static_cast<uint32_t>(FCompressed));
    C.U32(static_cast<uint32_t>(FUncompressed));
    C.U16(static_cast<uint16_t>(FName.size()));
    C.U16(0); // extra field
    C.U16(0); // comment
    C.U16(0); // disk
    C.U16(0); // internal attributes
    C.U32(static_cast<uint32_t>(0100644) << 16); // a regular file, rw-r--r--
    C.U32(0);                                    // local header at the archive's start
    C.Text(FName);
    // Taken before the end record joins the same buffer, so it counts the directory entry alone:
    // 46 bytes plus the name.
    const auto CentralSize = static_cast<uint32_t>(C.B.size());
    C.U32(kEndSignature);
    C.U16(0);
    C.U16(0);
    C.U16(1);
    C.U16(1);
    C.U32(CentralSize);
    C.U32(static_cast<uint32_t>(CentralOffset));
    C.U16(0);
    FTarget.WriteBuffer(C.B.data(), static_cast<int64_t>(C.B.size()));
}
