#pragma once
// A write-only stream that deflates everything written to it into a
// destination stream as one zlib stream (RFC 1950: two-byte header, Adler-32
// trailer), and reports as its position the uncompressed bytes written.

#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

// zlib's own errors, with zlib's message text; stream misuse (reading,
// seeking, writing after Finish) raises it too.
class ECompressionError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum TPortableZCompressionLevel : uint8_t { zcNone = 0, zcFastest = 1, zcDefault = 2, zcMax = 3 };

class TPortableZCompressionStream : public TStream {
public:
    // The destination is not owned and must outlive the stream.
    TPortableZCompressionStream(TStream& ADestination, TPortableZCompressionLevel Level);
    // Finishes the zlib stream when Finish has not. A destructor cannot
    // raise: call Finish first wherever a failed last write must be seen.
    ~TPortableZCompressionStream() override;

    TPortableZCompressionStream(const TPortableZCompressionStream&) = delete;
    TPortableZCompressionStream& operator=(const TPortableZCompressionStream&) = delete;

    // Compresses the bytes into the destination (through a 16384-byte
    // output buffer); a short write of the destination raises its write
    // error.
    int32_t Write(const void* Buffer, int32_t Count) override;
    // Raises ECompressionError "Compression stream is write only".
    int32_t Read(void* Buffer, int32_t Count) override;
    // Only reading the position (a seek by 0 from the current position or
    // from the end, or to the current position) is possible: it answers
    // UncompressedCount. Any other seek raises ECompressionError
    // "Compression stream seek error".
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    // Writes all pending output and the zlib trailer and releases the
    // compressor; later calls do nothing.
    void Finish();

    int64_t UncompressedCount() const { return FUncompressedCount; }

private:
    void Deflate(int Flush);
    void EmptyBuffer(size_t Bytes);

    TStream& FDestination;
    int64_t FUncompressedCount = 0;
    std::vector<uint8_t> FBuffer;
    void* FZStream; // z_stream, kept out of the header
    bool FFinished = false;
};
