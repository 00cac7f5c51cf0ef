/*
 * Holds 24-bit pictures and moves them to and from JPEG streams through libjpeg. LoadFromStream
 * and SaveToStream each fill a heap-allocated state with the error and data callbacks, run a
 * guarded routine and destroy the libjpeg object before they report its failure. Data passes
 * through a 4096-byte buffer that the callbacks refill or flush. A libjpeg failure jumps back to
 * the guarded routine; an exception from the stream is parked in the state and rethrown once no C
 * code is on the call stack.
 */
#include "foundation/math/Unit_JPEGWrapper.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

#include <jpeglib.h>
#include <jerror.h>

#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_UniCode.h"

void TRGBImage::SetSize(int32_t AWidth, int32_t AHeight)
{
    if (AWidth < 1 || AHeight < 1) {
        AWidth = 0;
        AHeight = 0;
    }
    // The product is formed in size_t, since int32_t would overflow for large pictures. Width and
    // height are set only after the pixels exist, so a failed allocation does not leave a new size
    // without its memory.
    FPixels.assign(static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight) * 3, 0);
    FWidth = AWidth;
    FHeight = AHeight;
}

void TRGBImage::Assign(const TRGBImage& Source)
{
    if (&Source == this) {
        return;
    }
    FPixels = Source.FPixels;
    FWidth = Source.FWidth;
    FHeight = Source.FHeight;
}

void TRGBImage::Draw(TRGBImage& Canvas, int32_t X, int32_t Y) const
{
    // Clipping in 64 bits keeps X + FWidth from overflowing. A picture 10 wide drawn at X = -3 on
    // a canvas 5 wide gives x0 = 0 and x1 = 5, so copying starts at source column 3.
    const int64_t x0 = std::max<int64_t>(0, X);
    const int64_t y0 = std::max<int64_t>(0, Y);
    const int64_t x1 = std::min<int64_t>(Canvas.FWidth, int64_t(X) + FWidth);
    const int64_t y1 = std::min<int64_t>(Canvas.FHeight, int64_t(Y) + FHeight);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* src = Pixel(static_cast<int32_t>(x0 - X), static_cast<int32_t>(y - Y));
        uint8_t* dst = Canvas.Pixel(static_cast<int32_t>(x0), static_cast<int32_t>(y));
        std::memcpy(dst, src, static_cast<size_t>(x1 - x0) * 3);
    }
}

// libjpeg reports fatal errors through a callback that must not return; it
// jumps back to the guarded call. Everything the jump passes over is C code
// or callbacks that hold no C++ object at that moment; a stream exception is
// parked in the state and raised again after the jump.
namespace {

constexpr size_t IOBufferSize = 4096;

// Pub must stay the first member: libjpeg hands back a pointer to it, and ErrorExit casts that to
// the whole struct. TSource and TDestination depend on the same layout.
struct TErrorManager {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->Message);
    std::longjmp(err->Jump, 1);
}

void OutputMessage(j_common_ptr)
{
    // Warnings about slightly damaged data are not worth a line on stderr.
}

void SetUpErrors(TErrorManager& Err)
{
    jpeg_std_error(&Err.Pub);
    Err.Pub.error_exit = ErrorExit;
    Err.Pub.output_message = OutputMessage;
    Err.Message[0] = '\0';
}

struct TSource {
    jpeg_source_mgr Pub;
    TStream* Stream;
    std::exception_ptr StreamError;
    bool Truncated;
    JOCTET Buffer[IOBufferSize];
};

// Nothing to prepare: LoadFromStream sets bytes_in_buffer to 0, so libjpeg calls FillInputBuffer
// for the first byte.
void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<TSource*>(cinfo->src);
    int32_t got = 0;
    bool failed = false;
    try {
        got = src->Stream->Read(src->Buffer, static_cast<int32_t>(IOBufferSize));
    } catch (...) {
        src->StreamError = std::current_exception();
        failed = true;
    }
    // The jump is taken after the catch block has ended; leaving a handler by longjmp would skip
    // the exception's clean-up.
    if (failed) {
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (got <= 0) {
        // The data ended before the picture did: an end marker lets libjpeg
        // stop cleanly, the flag makes the load fail afterwards.
        src->Truncated = true;
        src->Buffer[0] = 0xFF;
        src->Buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->Pub.next_input_byte = src->Buffer;
    src->Pub.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long Count)
{
    auto* src = reinterpret_cast<TSource*>(cinfo->src);
    // A skip may span several refills: 5000 bytes with 1000 buffered use those up, read 4096 more
    // and leave 96. At the end of the data each refill still yields the two marker bytes, so the
    // loop ends.
    while (Count > 0) {
        if (src->Pub.bytes_in_buffer == 0) {
            FillInputBuffer(cinfo);
        }
        size_t n = std::min(static_cast<size_t>(Count), src->Pub.bytes_in_buffer);
        src->Pub.next_input_byte += n;
        src->Pub.bytes_in_buffer -= n;
        Count -= static_cast<long>(n);
    }
}

void TermSource(j_decompress_ptr) {}

// Kept outside the frame that calls setjmp, so that changes made before a jump are still valid
// after it and Row is destroyed normally.
struct TDecodeState {
    jpeg_decompress_struct Info;
    TErrorManager Err;
    TSource Src;
    TRGBImage* Image;
    std::vector<uint8_t> Row; // one CMYK row
    bool TooLarge;
};

// Runs libjpeg under the error jump; false when it failed. No object with
// a destructor may live in this frame: the jump would skip it.
bool DecodeGuarded(TDecodeState& S)
{
    if (setjmp(S.Err.Jump) != 0) {
        return false;
    }
    jpeg_read_header(&S.Info, TRUE);
    // libjpeg converts YCCK to CMYK but neither of them to RGB, so these pictures are read as CMYK
    // and turned into RGB below.
    const bool cmyk = S.Info.jpeg_color_space == JCS_CMYK || S.Info.jpeg_color_space == JCS_YCCK;
    S.Info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    if (static_cast<int64_t>(S.Info.image_width) * S.Info.image_height > TJPEGImage::MaxPixels) {
        S.TooLarge = true;
        return false;
    }
    jpeg_start_decompress(&S.Info);
    const size_t w = S.Info.output_width;
    if (S.Info.output_components != (cmyk ? 4 : 3)) {
        ERREXIT(&S.Info, JERR_CONVERSION_NOTIMPL);
    }
    S.Image->SetSize(static_cast<int32_t>(w), static_cast<int32_t>(S.Info.output_height));
    S.Row.resize(cmyk ? w * 4 : 0);
    // Adobe writes CMYK inverted (0 = full ink); others store it plainly.
    const bool inverted = S.Info.saw_Adobe_marker != 0;
    while (S.Info.output_scanline < S.Info.output_height) {
        uint8_t* dst = S.Image->Pixel(0, static_cast<int32_t>(S.Info.output_scanline));
        JSAMPROW target = cmyk ? S.Row.data() : dst;
        if (jpeg_read_scanlines(&S.Info, &target, 1) != 1) {
            ERREXIT(&S.Info, JERR_FILE_READ);
        }
        if (cmyk) {
            for (size_t x = 0; x < w; ++x) {
                const uint8_t* p = S.Row.data() + 4 * x;
                // v and k are amounts of light, 0 to 255, and the 127 rounds the quotient. Plain C
                // = 55 and K = 127 give v = 200 and k = 128: (25600 + 127) / 255 = 100. Inverted
                // data holds 200 and 128 already.
                const unsigned k = inverted ? p[3] : 255u - p[3];
                for (int c = 0; c < 3; ++c) {
                    const unsigned v = inverted ? p[c] : 255u - p[c];
                    dst[3 * x + static_cast<size_t>(c)] = static_cast<uint8_t>((v * k + 127) / 255);
                }
            }
        }
    }
    jpeg_finish_decompress(&S.Info);
    return true;
}

struct TDestination {
    jpeg_destination_mgr Pub;
    TStream* Stream;
    std::exception_ptr StreamError;
    JOCTET Buffer[IOBufferSize];
};

// Writes Count bytes of the buffer; false (error parked) when the stream
// refused them.
bool FlushDestination(TDestination* Dst, size_t Count)
{
    try {
        Dst->Stream->WriteBuffer(Dst->Buffer, static_cast<int64_t>(Count));
    } catch (...) {
        Dst->StreamError = std::current_exception();
        return false;
    }
    return true;
}

void InitDestination(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<TDestination*>(cinfo->dest);
    dst->Pub.next_output_byte = dst->Buffer;
    dst->Pub.free_in_buffer = IOBufferSize;
}

// libjpeg calls this when the buffer is full and expects all of it to be written, whatever
// free_in_buffer says at that moment.
boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<TDestination*>(cinfo->dest);
    if (!FlushDestination(dst, IOBufferSize)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dst->Pub.next_output_byte = dst->Buffer;
    dst->Pub.free_in_buffer = IOBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<TDestination*>(cinfo->dest);
    // Just the used part goes out: with 1000 bytes free, 3096 are written.
    if (!FlushDestination(dst, IOBufferSize - dst->Pub.free_in_buffer)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

struct TEncodeState {
    jpeg_compress_struct Info;
    TErrorManager Err;
    TDestination Dst;
    const TRGBImage* Image;
    int32_t Quality;
};

bool EncodeGuarded(TEncodeState& S)
{
    if (setjmp(S.Err.Jump) != 0) {
        return false;
    }
    S.Info.image_width = static_cast<JDIMENSION>(S.Image->GetWidth());
    S.Info.image_height = static_cast<JDIMENSION>(S.Image->GetHeight());
    S.Info.input_components = 3;
    S.Info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set before this call; the quality follows,
    // as the defaults would replace it.
    jpeg_set_defaults(&S.Info);
    jpeg_set_quality(&S.Info, std::clamp(S.Quality, 1, 100), TRUE);
    jpeg_start_compress(&S.Info, TRUE);
    while (S.Info.next_scanline < S.Info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(S.Image->Pixel(0, static_cast<int32_t>(S.Info.next_scanline)));
        jpeg_write_scanlines(&S.Info, &row, 1);
    }
    jpeg_finish_compress(&S.Info);
    return true;
}

} // namespace

void TJPEGImage::LoadFromStream(TStream& Stream)
{
    auto S = std::make_unique<TDecodeState>();
    SetUpErrors(S->Err);
    S->Info.err = &S->Err.Pub;
    S->Image = this;
    S->TooLarge = false;
    S->Src.Stream = &Stream;
    S->Src.Truncated = false;
    S->Src.Pub.init_source = InitSource;
    S->Src.Pub.fill_input_buffer = FillInputBuffer;
    S->Src.Pub.skip_input_data = SkipInputData;
    S->Src.Pub.resync_to_restart = jpeg_resync_to_restart;
    S->Src.Pub.term_source = TermSource;
    S->Src.Pub.next_input_byte = nullptr;
    S->Src.Pub.bytes_in_buffer = 0;

    // jpeg_create_decompress clears the struct but keeps err, which is why err is set before it
    // and src after it. SaveToStream keeps the same order for err and dest.
    jpeg_create_decompress(&S->Info);
    S->Info.src = &S->Src.Pub;
    const bool ok = DecodeGuarded(*S);
    const size_t unread = S->Src.Pub.bytes_in_buffer;
    jpeg_destroy_decompress(&S->Info);

    // A failed load leaves an empty image, not a partly decoded one. The stream's own error comes
    // first, because libjpeg's message would tell no more than that reading failed.
    if (!ok || S->Src.Truncated) {
        SetSize(0, 0);
        if (S->Src.StreamError) {
            std::rethrow_exception(S->Src.StreamError);
        }
        if (S->TooLarge) {
            throw EJPEGError("JPEG image too large");
        }
        if (ok) {
            throw EJPEGError("Premature end of JPEG file");
        }
        throw EJPEGError(S->Err.Message);
    }
    // Give back what was read ahead beyond the end of the JPEG data.
    if (unread > 0) {
        try {
            // A JPEG of 5000 bytes in a longer stream may have taken two full reads, 8192 bytes;
            // unread is then 3192 and the seek lands on byte 5000.
            Stream.Seek(-static_cast<int64_t>(unread), soCurrent);
        } catch (const Exception&) {
            // A stream that cannot seek keeps its position after the read-ahead.
        }
    }
}

void TJPEGImage::SaveToStream(TStream& Stream) const
{
    if (IsEmpty()) {
        throw EJPEGError("Cannot save an empty JPEG image");
    }
    auto S = std::make_unique<TEncodeState>();
    SetUpErrors(S->Err);
    S->Info.err = &S->Err.Pub;
    S->Image = this;
    S->Quality = CompressionQuality;
    S->Dst.Stream = &Stream;
    S->Dst.Pub.init_destination = InitDestination;
    S->Dst.Pub.empty_output_buffer = EmptyOutputBuffer;
    S->Dst.Pub.term_destination = TermDestination;

    jpeg_create_compress(&S->Info);
    S->Info.dest = &S->Dst.Pub;
    const bool ok = EncodeGuarded(*S);
    jpeg_destroy_compress(&S->Info);
    if (!ok) {
        if (S->Dst.StreamError) {
            std::rethrow_exception(S->Dst.StreamError);
        }
        throw EJPEGError(S->Err.Message);
    }
}

void TJPEGWrapper::LoadFromFile(const std::string& FileName)
{
    TUniCodeFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TJPEGWrapper::SaveToFile(const std::string& FileName) const
{
    TMemoryStream encoded;
    SaveToStream(encoded);
    // A failed write deletes only the new file; the old one stays.
    TSafeFileStream f(FileName);
    encoded.SaveToStream(f);
    // Reached only when the writing above raised nothing; an exception there leaves the new file
    // uncommitted.
    f.Commit();
}
