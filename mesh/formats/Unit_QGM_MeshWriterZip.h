#pragma once
// A ZIP archive of one member, written as a stream: what is written to it
// is deflated (raw deflate, method 8) into the member; Finish fills in the
// local header's CRC-32 and sizes (the target is seeked back for that) and
// writes the central directory and the end record. Sizes and offsets are
// the 32-bit ones of plain ZIP: a member or archive of 4 GiB or more raises
// Exception "ZIP member too large" in Finish instead of writing a damaged
// archive.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

class TQGM_ZipMemberStream : public TStream {
public:
    // Writes the local header of MemberName (UTF-8; flagged as such when it
    // is not pure ASCII) at the target's position, stamped with the current
    // local time. The target is not owned and must outlive the stream.
    TQGM_ZipMemberStream(TStream& ATarget, const std::string& AMemberName);
    // Releases the compressor; an unfinished archive is left unfinished.
    ~TQGM_ZipMemberStream() override;
    TQGM_ZipMemberStream(const TQGM_ZipMemberStream&) = delete;
    TQGM_ZipMemberStream& operator=(const TQGM_ZipMemberStream&) = delete;

    int32_t Write(const void* Buffer, int32_t Count) override;
    // Raises EStreamError "ZIP member stream is write only".
    int32_t Read(void* Buffer, int32_t Count) override;
    // Only the position can be read (the uncompressed bytes written).
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    // Ends the member and the archive; later calls do nothing. Raises the
    // target's write errors, zlib's errors and "ZIP member too large".
    void Finish();

    uint32_t GetCRC32() const { return FCRC; }
    int64_t UncompressedSize() const { return FUncompressed; }
    int64_t CompressedSize() const { return FCompressed; }

private:
    void Deflate(int Flush);

    TStream& FTarget;
    std::string FName;
    int64_t FStart = 0;
    uint16_t FTime = 0, FDate = 0, FFlags = 0;
    uint32_t FCRC = 0;
    int64_t FUncompressed = 0;
    int64_t FCompressed = 0;
    std::vector<uint8_t> FOut;
    void* FZ = nullptr; // z_stream
    bool FFinished = false;
};
