/*
 * Compresses written bytes with zlib and passes the result to a destination stream through a fixed
 * output buffer. Write feeds input to Deflate, which loops over zlib and has EmptyBuffer drain the
 * buffer whenever it fills. Finish runs the same loop in finishing mode, writes the partly filled
 * buffer and ends the compressor. The zlib state is allocated in the constructor, ended by Finish
 * and deleted by the destructor, which calls Finish first.
 */
#include "foundation/math/Unit_PortableZLib.h"

#include <limits>
#include <zlib.h>

namespace {

constexpr size_t OutputBufferSize = 16384;

int ZLevel(TPortableZCompressionLevel Level)
{
    switch (Level) {
    case zcNone:
        return Z_NO_COMPRESSION;
    case zcFastest:
        return Z_BEST_SPEED;
    case zcMax:
        return Z_BEST_COMPRESSION;
    case zcDefault:
    default:
        return Z_DEFAULT_COMPRESSION;
    }
}

// zlib sets msg only for some errors, so the generic text for the code is the fallback.
std::string ZMessage(const z_stream& z, int Code)
{
    if (z.msg != nullptr) {
        return z.msg;
    }
    return zError(Code);
}

} // namespace

TPortableZCompressionStream::TPortableZCompressionStream(TStream& ADestination, TPortableZCompressionLevel Level)
    : FDestination(ADestination), FBuffer(OutputBufferSize), FZStream(new z_stream{})
{
    auto* z = static_cast<z_stream*>(FZStream);
    int r = deflateInit(z, ZLevel(Level));
    if (r != Z_OK) {
        std::string msg = ZMessage(*z, r);
        // The destructor does not run for an object whose constructor throws, so the state is
        // deleted here, after its message was copied.
        delete z;
        throw ECompressionError(msg);
    }
    z->next_out = FBuffer.data();
    z->avail_out = static_cast<uInt>(FBuffer.size());
}

TPortableZCompressionStream::~TPortableZCompressionStream()
{
    try {
        Finish();
    } catch (...) {
        // Nothing can be reported from here; Finish is how callers see it.
    }
    delete static_cast<z_stream*>(FZStream);
}

void TPortableZCompressionStream::EmptyBuffer(size_t Bytes)
{
    // The output pointers are reset before the write, so the buffer counts as empty even when the
    // destination raises.
    auto* z = static_cast<z_stream*>(FZStream);
    z->next_out = FBuffer.data();
    z->avail_out = static_cast<uInt>(FBuffer.size());
    FDestination.WriteBuffer(FBuffer.data(), static_cast<int64_t>(Bytes));
}

void TPortableZCompressionStream::Deflate(int Flush)
{
    auto* z = static_cast<z_stream*>(FZStream);
    for (;;) {
        int r = deflate(z, Flush);
        if (r == Z_STREAM_ERROR) {
            throw ECompressionError(ZMessage(*z, r));
        }
        // Tested before the full-buffer case, so the last bytes stay in the buffer for Finish,
        // even when they fill it exactly.
        if (Flush == Z_FINISH && r == Z_STREAM_END) {
            return; // Finish writes what is left in the buffer
        }
        // A full buffer means zlib may hold more output, so it is drained and deflate is called
        // again even if the input is used up.
        if (z->avail_out == 0) {
            EmptyBuffer(FBuffer.size());
            continue;
        }
        // While finishing, Z_OK and Z_BUF_ERROR only mean that the end is not reached yet; the
        // loop runs on until Z_STREAM_END.
        if (Flush == Z_FINISH) {
            if (r != Z_OK && r != Z_BUF_ERROR) {
                throw ECompressionError(ZMessage(*z, r));
            }
            continue;
        }
        // Without flushing, deflate is done once the input is consumed and
        // the output buffer still has room.
        if (z->avail_in == 0) {
            return;
        }
        if (r != Z_OK && r != Z_BUF_ERROR) {
            throw ECompressionError(ZMessage(*z, r));
        }
    }
}

int32_t TPortableZCompressionStream::Write(const void* Buffer, int32_t Count)
{
    if (FFinished) {
        throw ECompressionError("Compression stream is finished");
    }
    if (Count <= 0) {
        return 0;
    }
    auto* z = static_cast<z_stream*>(FZStream);
    z->next_in = static_cast<Bytef*>(const_cast<void*>(Buffer));
    z->avail_in = static_cast<uInt>(Count);
    Deflate(Z_NO_FLUSH);
    // zlib keeps no claim on the caller's buffer once the input is consumed, so the pointer is
    // dropped.
    z->next_in = nullptr;
    // Counted only after Deflate returns, so a write that raises does not move the reported
    // position.
    FUncompressedCount += Count;
    return Count;
}

void TPortableZCompressionStream::Finish()
{
    if (FFinished) {
        return;
    }
    auto* z = static_cast<z_stream*>(FZStream);
    // Marked first: a failing destination is not retried by the destructor.
    FFinished = true;
    try {
        z->next_in = nullptr;
        z->avail_in = 0;
        Deflate(Z_FINISH);
        // Bytes used in the buffer: with 16000 of 16384 still free, 384 are pending.
        size_t pending = FBuffer.size() - z->avail_out;
        if (pending > 0) {
            EmptyBuffer(pending);
        }
    } catch (...) {
        // The compressor is released on failure too, because FFinished is already set and a later
        // call returns at once.
        deflateEnd(z);
        throw;
    }
    deflateEnd(z);
}

int32_t TPortableZCompressionStream::Read(void*, int32_t)
{
    throw ECompressionError("Compression stream is write only");
}

int64_t TPortableZCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    if ((Offset == 0 && (Origin == soCurrent || Origin == soEnd)) ||
        (Origin == soBeginning && Offset == FUncompressedCount)) {
        return FUncompressedCount;
    }
    throw ECompressionError("Compression stream seek error");
}
