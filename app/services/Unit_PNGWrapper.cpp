/*
 * Reads and writes PNG pictures through libpng and keeps them as 16-bit RGBA, whatever depth and
 * colour type the file had. Decoding and encoding run in guarded functions that return false after
 * a libpng error; the calling method then frees the libpng structures and raises either the parked
 * stream exception or the recorded message. The wrapper adds files, built-in resources, drawing
 * onto 8-bit RGB canvases and tinting. The list owns wrappers under lower-case names and replaces
 * one when its name is added again.
 */
#include "app/services/Unit_PNGWrapper.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/services/Unit_BuiltInResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_UniCode.h"

// libpng reports fatal errors through a callback that must not return; it
// jumps back to the guarded call. Everything the jump passes over is libpng's
// C code or callbacks that hold no C++ object at that moment; a stream
// exception is parked in the state and raised again after the jump. State
// that changes between the guard and the jump lives outside the guarded
// frame.
namespace {

// One state serves a single load or save. libpng keeps only its address, for both the error and
// the stream callbacks, so it has to outlive the libpng structure.
struct TIOState {
    TStream* Stream = nullptr;
    std::exception_ptr StreamError;
    // A fixed array lets ErrorFn store the text without creating an object whose destructor the
    // jump would skip. Longer messages are cut to 255 characters.
    char Message[256] = {0};
    // The bytes the stream holds from the reader's start; -1 when unknown.
    int64_t Available = -1;
};

// zlib's deflate packs at most 1032 bytes into one: a picture whose pixel
// data would need a higher ratio than the bytes left cannot be complete.
constexpr int64_t MaxDeflateRatio = 1032;
// 8 << 20 is 8388608 bytes, the most libpng may allocate for one chunk while reading.
constexpr png_alloc_size_t MaxChunkBytes = png_alloc_size_t{8} << 20;

void ErrorFn(png_structp Png, png_const_charp Msg)
{
    auto* S = static_cast<TIOState*>(png_get_error_ptr(Png));
    std::snprintf(S->Message, sizeof(S->Message), "%s", Msg ? Msg : "PNG error");
    png_longjmp(Png, 1);
}

void WarningFn(png_structp, png_const_charp)
{
    // Warnings about slightly odd files are not worth a line on stderr.
}

// libpng expects exactly Length bytes, while Read may deliver fewer, so the loop continues until
// all have arrived or nothing more comes.
void ReadFn(png_structp Png, png_bytep Data, png_size_t Length)
{
    auto* S = static_cast<TIOState*>(png_get_io_ptr(Png));
    bool Failed = false;
    bool Short = false;
    try {
        size_t Done = 0;
        while (Done < Length) {
            // Pieces of at most 1 MiB keep the count within the int32_t that Read takes, however
            // large Length is.
            int32_t Piece = static_cast<int32_t>(std::min<size_t>(Length - Done, 1 << 20));
            int32_t Got = S->Stream->Read(Data + Done, Piece);
            if (Got <= 0) {
                Short = true;
                break;
            }
            Done += static_cast<size_t>(Got);
        }
    } catch (...) {
        S->StreamError = std::current_exception();
        Failed = true;
    }
    // png_error jumps and never returns. It is called after the catch block has ended, since
    // leaving a handler by a jump would skip the clean-up of the caught exception.
    if (Failed)
        png_error(Png, "stream read failed");
    if (Short)
        png_error(Png, "Read Error: the PNG data ends early");
}

// As in ReadFn, a stream exception must not travel through libpng's C frames; it is parked and
// becomes a libpng error once the handler is left.
void WriteFn(png_structp Png, png_bytep Data, png_size_t Length)
{
    auto* S = static_cast<TIOState*>(png_get_io_ptr(Png));
    bool Failed = false;
    try {
        S->Stream->WriteBuffer(Data, static_cast<int64_t>(Length));
    } catch (...) {
        S->StreamError = std::current_exception();
        Failed = true;
    }
    if (Failed)
        png_error(Png, "stream write failed");
}

void FlushFn(png_structp) {}

// The vectors belong to LoadFromStream's frame, so the jump back into DecodePNG does not pass over
// them and they are released normally on failure.
struct TReadResult {
    png_uint_32 Width = 0, Height = 0;
    int BitDepth = 8;
    bool HasAlpha = false;
    std::vector<uint16_t> Samples; // RGBA, native byte order
    std::vector<png_bytep> Rows;
};

// Returns false after a libpng error (message in State).
bool DecodePNG(png_structp Png, png_infop Info, TReadResult& R)
{
    // setjmp answers 0 on the direct call and a nonzero value when ErrorFn jumps back, so each
    // libpng error below ends in this return.
    if (setjmp(png_jmpbuf(Png)))
        return false;
    png_set_user_limits(Png, 1u << 16, 1u << 16);
    // libpng takes memory for a text or profile chunk by the length the
    // chunk claims, before its data (gigabytes for a few bytes of file).
    // The picture needs none of them: they are skipped as they are read.
    static const png_byte Skipped[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0,
                                       'i', 'C', 'C', 'P', 0, 's', 'P', 'L', 'T', 0, 'e', 'X', 'I', 'f', 0};
    // With a count of 0 this sets the default for chunks libpng does not know; the next call names
    // known ones to skip. Each name takes five bytes, four letters and a zero, so the 30 bytes of
    // the array give 6 names.
    png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, Skipped, static_cast<int>(sizeof(Skipped) / 5));
    png_set_chunk_malloc_max(Png, MaxChunkBytes);
    png_read_info(Png, Info);
    png_uint_32 W = 0, H = 0;
    int Depth = 0, ColorType = 0;
    png_get_IHDR(Png, Info, &W, &H, &Depth, &ColorType, nullptr, nullptr, nullptr);
    // Each side may reach 65536, so the product is formed in 64 bits before it is compared.
    if (static_cast<int64_t>(W) * static_cast<int64_t>(H) > TPNGImage::MaxPixels)
        png_error(Png, "PNG image is too large");
    // A few header bytes can claim a picture of many megabytes: no pixel
    // memory is taken for data that is not there.
    const auto* State = static_cast<const TIOState*>(png_get_io_ptr(Png));
    // The row size is taken before the conversions are set up, so it describes the file's own
    // pixel format. For 1000 x 1000 RGB at 8 bits it gives 3000000 bytes; divided by 1032 that is
    // 2906, and a stream with fewer bytes left is refused.
    const int64_t PixelBytes = static_cast<int64_t>(png_get_rowbytes(Png, Info)) * static_cast<int64_t>(H);
    if (State->Available >= 0 && PixelBytes / MaxDeflateRatio > State->Available)
        png_error(Png, "Read Error: the PNG data ends early");
    R.Width = W;
    R.Height = H;
    // Depths below 8 are recorded as 8, so saving such a picture writes 8-bit samples.
    R.BitDepth = Depth == 16 ? 16 : 8;
    // A palette, grey or RGB file can carry its transparency in a tRNS chunk while its colour type
    // has no alpha bit, so both are checked.
    R.HasAlpha = (ColorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(Png, Info, PNG_INFO_tRNS) != 0;

    // Everything becomes 16-bit RGBA in the machine's byte order.
    png_set_expand(Png);
    // Grey is copied into three channels, which together with the alpha below gives every pixel
    // the same four samples.
    png_set_gray_to_rgb(Png);
    png_set_expand_16(Png);
    // Pictures without alpha get 0xFFFF, fully opaque, so the drawing code needs no separate case
    // for them.
    png_set_add_alpha(Png, 0xFFFF, PNG_FILLER_AFTER);
    // PNG stores the high byte first; the swap puts the low byte first, as a little-endian machine
    // reads a uint16_t.
    png_set_swap(Png);
    // With this set, png_read_image runs all passes of an interlaced file itself. It has to be
    // requested before png_read_update_info fixes the row layout.
    png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    // The row pointers below are spaced for four 16-bit samples, 8 bytes per pixel. A wider row
    // from libpng would run into the next one and past the buffer at the end.
    if (png_get_rowbytes(Png, Info) != static_cast<size_t>(W) * 8)
        png_error(Png, "unexpected PNG row layout");

    // Samples gets its final size before row pointers are taken into it; resizing it afterwards
    // would leave them dangling.
    R.Samples.resize(static_cast<size_t>(W) * H * 4);
    R.Rows.resize(H);
    for (png_uint_32 y = 0; y < H; ++y)
        R.Rows[y] = reinterpret_cast<png_bytep>(R.Samples.data() + static_cast<size_t>(y) * W * 4);
    png_read_image(Png, R.Rows.data());
    // Reads on to the closing chunk, so a file cut off after its pixel data still fails, and a
    // good one leaves the stream just behind the picture.
    png_read_end(Png, nullptr);
    return true;
}

// The caller prepares the rows in the layout announced here: RGB or RGBA, 8 or 16 bits, high byte
// first. The depth and alpha choices have to agree with SaveToStream, or libpng would read the
// rows with the wrong stride.
bool EncodePNG(png_structp Png, png_infop Info, const TPNGImage& Image, std::vector<png_bytep>& Rows)
{
    if (setjmp(png_jmpbuf(Png)))
        return false;
    const int Depth = Image.BitDepth() == 16 ? 16 : 8;
    png_set_IHDR(Png, Info, static_cast<png_uint_32>(Image.GetWidth()), static_cast<png_uint_32>(Image.GetHeight()),
                 Depth, Image.HasAlpha() ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    png_write_image(Png, Rows.data());
    png_write_end(Png, Info);
    return true;
}

// Rounds to the nearest 8-bit value and exactly undoes a widening by 257: 128 becomes 32896, and
// (32896 + 128) / 257 is 128 again. The maximum 65535 gives 255.
uint8_t To8(uint16_t V)
{
    return static_cast<uint8_t>((static_cast<uint32_t>(V) + 128) / 257);
}

// Source over destination, 16-bit source with its alpha onto 8-bit RGB.
void Blend(uint8_t* Dst, const TPNGPixel& P)
{
    const uint32_t A = P.A;
    if (A == 0)
        return;
    const uint16_t Src[3] = {P.R, P.G, P.B};
    for (int c = 0; c < 3; ++c) {
        uint64_t S16 = Src[c];
        // Widening by 257 maps 255 to 65535, so both colours share one scale. White with alpha
        // 32768 over black gives 32768 after the rounding division, and To8 makes that 128.
        uint64_t D16 = static_cast<uint64_t>(Dst[c]) * 257;
        uint64_t V = (S16 * A + D16 * (65535 - A) + 32767) / 65535;
        Dst[c] = To8(static_cast<uint16_t>(V));
    }
}

} // namespace

// ---- the picture ----

void TPNGImage::SetSize(int32_t AWidth, int32_t AHeight, int32_t ABitDepth, bool AHasAlpha)
{
    // A side below 1 or too many pixels gives an empty picture rather than an error, so callers
    // have to look at the resulting size. The old pixels are dropped in every case; the new ones
    // are transparent black.
    if (AWidth < 1 || AHeight < 1 || int64_t(AWidth) * AHeight > MaxPixels) {
        AWidth = 0;
        AHeight = 0;
    }
    FPixels.assign(static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight), TPNGPixel{0, 0, 0, 0});
    FWidth = AWidth;
    FHeight = AHeight;
    FBitDepth = ABitDepth == 16 ? 16 : 8;
    FHasAlpha = AHasAlpha;
}

TPNGPixel TPNGImage::GetPixel(int32_t X, int32_t Y) const
{
    if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
        throw EListError(Format("Pixel (%d, %d) out of bounds", X, Y));
    return FPixels[static_cast<size_t>(Y) * FWidth + X];
}

void TPNGImage::SetPixel(int32_t X, int32_t Y, const TPNGPixel& P)
{
    if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
        throw EListError(Format("Pixel (%d, %d) out of bounds", X, Y));
    FPixels[static_cast<size_t>(Y) * FWidth + X] = P;
}

// The members are assigned only after decoding and conversion have succeeded, so a failed load
// leaves the previous picture as it was. Reading starts at the stream's current position.
void TPNGImage::LoadFromStream(TStream& Stream)
{
    TIOState State;
    State.Stream = &Stream;
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &State, ErrorFn, WarningFn);
    if (Png == nullptr)
        throw EPNGError("Cannot create the PNG reader");
    png_infop Info = png_create_info_struct(Png);
    if (Info == nullptr) {
        png_destroy_read_struct(&Png, nullptr, nullptr);
        throw EPNGError("Cannot create the PNG reader");
    }
    png_set_read_fn(Png, &State, ReadFn);
    try {
        const int64_t Size = Stream.GetSize();
        const int64_t Position = Stream.GetPosition();
        if (Size >= 0 && Position >= 0 && Size >= Position)
            State.Available = Size - Position;
    } catch (const Exception&) {
        // A stream that cannot tell its size (a pipe) is read as it comes.
    }
    TReadResult R;
    bool Ok = DecodePNG(Png, Info, R);
    // Freed before the result is examined, so success and failure share one clean-up. The message
    // survives because ErrorFn copied it into State.
    png_destroy_read_struct(&Png, &Info, nullptr);
    if (!Ok) {
        // The stream's own exception goes first, keeping its type and text; the libpng message
        // would only say that the read failed.
        if (State.StreamError)
            std::rethrow_exception(State.StreamError);
        throw EPNGError(State.Message);
    }
    std::vector<TPNGPixel> Pixels(static_cast<size_t>(R.Width) * R.Height);
    for (size_t i = 0; i < Pixels.size(); ++i)
        Pixels[i] = {R.Samples[i * 4], R.Samples[i * 4 + 1], R.Samples[i * 4 + 2], R.Samples[i * 4 + 3]};
    FPixels = std::move(Pixels);
    FWidth = static_cast<int32_t>(R.Width);
    FHeight = static_cast<int32_t>(R.Height);
    FBitDepth = R.BitDepth;
    FHasAlpha = R.HasAlpha;
}

// Samples are converted to the file layout before libpng starts, so EncodePNG only passes row
// pointers on. A 16-bit picture keeps its samples exactly, while an 8-bit one is rounded by To8.
void TPNGImage::SaveToStream(TStream& Stream) const
{
    if (IsEmpty())
        throw EPNGError("Cannot save an empty PNG image");
    const bool Wide = FBitDepth == 16;
    const size_t Channels = FHasAlpha ? 4 : 3;
    // A row of 100 pixels takes 300 bytes as 8-bit RGB and 800 as 16-bit RGBA. Rows follow each
    // other without padding, which lets the loop address pixel i directly.
    const size_t RowBytes = static_cast<size_t>(FWidth) * Channels * (Wide ? 2 : 1);
    std::vector<uint8_t> Samples(RowBytes * static_cast<size_t>(FHeight));
    for (size_t i = 0; i < FPixels.size(); ++i) {
        const uint16_t V[4] = {FPixels[i].R, FPixels[i].G, FPixels[i].B, FPixels[i].A};
        uint8_t* Out = Samples.data() + i * Channels * (Wide ? 2 : 1);
        // Without alpha, Channels is 3 and the stored alpha value is left out of the file.
        for (size_t c = 0; c < Channels; ++c) {
            if (Wide) {
                Out[c * 2] = static_cast<uint8_t>(V[c] >> 8); // PNG is big-endian
                Out[c * 2 + 1] = static_cast<uint8_t>(V[c] & 0xFF);
            } else {
                Out[c] = To8(V[c]);
            }
        }
    }
    std::vector<png_bytep> Rows(static_cast<size_t>(FHeight));
    for (int32_t y = 0; y < FHeight; ++y)
        Rows[static_cast<size_t>(y)] = Samples.data() + static_cast<size_t>(y) * RowBytes;

    TIOState State;
    State.Stream = &Stream;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &State, ErrorFn, WarningFn);
    if (Png == nullptr)
        throw EPNGError("Cannot create the PNG writer");
    png_infop Info = png_create_info_struct(Png);
    if (Info == nullptr) {
        png_destroy_write_struct(&Png, nullptr);
        throw EPNGError("Cannot create the PNG writer");
    }
    png_set_write_fn(Png, &State, WriteFn, FlushFn);
    bool Ok = EncodePNG(Png, Info, *this, Rows);
    png_destroy_write_struct(&Png, &Info);
    if (!Ok) {
        if (State.StreamError)
            std::rethrow_exception(State.StreamError);
        throw EPNGError(State.Message);
    }
}

// ---- the wrapper ----

TPNGWrapper::TPNGWrapper() : FImage(std::make_unique<TPNGImage>()) {}

TPNGWrapper::~TPNGWrapper() = default;

std::unique_ptr<TPNGWrapper> TPNGWrapper::CreateFromResource(const std::string& Name)
{
    auto W = std::make_unique<TPNGWrapper>();
    W->LoadFromLibraryResource(Name);
    return W;
}

// The new picture is decoded completely before it replaces the old one, so an exception leaves the
// wrapper unchanged.
void TPNGWrapper::LoadFromStream(TStream& Stream)
{
    auto Image = std::make_unique<TPNGImage>();
    Image->LoadFromStream(Stream);
    FImage = std::move(Image);
}

void TPNGWrapper::SaveToStream(TStream& Stream) const
{
    FImage->SaveToStream(Stream);
}

void TPNGWrapper::LoadFromFile(const std::string& FileName)
{
    // Sharing denies other writers while the picture is being decoded.
    TUniCodeFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(F);
}

void TPNGWrapper::SaveToFile(const std::string& FileName) const
{
    // Encoding goes to memory first, so an empty picture or a libpng error shows up before the
    // target file is touched.
    TMemoryStream Encoded;
    SaveToStream(Encoded);
    // A failed write deletes only the new file; the old one stays.
    TSafeFileStream F(FileName);
    Encoded.SaveToStream(F);
    F.Commit();
}

void TPNGWrapper::LoadFromLibraryResource(const std::string& Name)
{
    std::string_view Data = GetBuiltInResource("PNG", Name);
    TMemoryStream S;
    S.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    // Writing left the position at the end; without the rewind the decoder would find no data.
    S.SetPosition(0);
    LoadFromStream(S);
    // Among the loading methods here, only this one, and LoadFromResource through it, calls
    // AfterLoad; loading from a stream or file does not.
    AfterLoad();
}

void TPNGWrapper::LoadFromResource(const std::string& Name)
{
    LoadFromLibraryResource(Name);
}

void TPNGWrapper::DrawOn(TRGBImage& Canvas, int32_t X, int32_t Y) const
{
    // The picture is clipped to the canvas, in 64 bits so that X plus the width cannot overflow.
    // With X = -10 and a width of 32, columns 0 to 21 are drawn and the first source column is 10.
    const int64_t x0 = std::max<int64_t>(0, X), y0 = std::max<int64_t>(0, Y);
    const int64_t x1 = std::min<int64_t>(Canvas.GetWidth(), int64_t(X) + GetWidth());
    const int64_t y1 = std::min<int64_t>(Canvas.GetHeight(), int64_t(Y) + GetHeight());
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            Blend(Canvas.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)),
                  FImage->Pixels()[static_cast<size_t>(y - Y) * GetWidth() + static_cast<size_t>(x - X)]);
}

void TPNGWrapper::StretchDrawOn(TRGBImage& Canvas, const TDrawRect& Rect) const
{
    const int64_t W = int64_t(Rect.Right) - Rect.Left, H = int64_t(Rect.Bottom) - Rect.Top;
    if (W <= 0 || H <= 0 || IsEmpty())
        return;
    // Only the loop range is clipped. The scale still comes from the full rectangle, so a partly
    // visible picture keeps its proportions.
    const int64_t x0 = std::max<int64_t>(0, Rect.Left), y0 = std::max<int64_t>(0, Rect.Top);
    const int64_t x1 = std::min<int64_t>(Canvas.GetWidth(), Rect.Right);
    const int64_t y1 = std::min<int64_t>(Canvas.GetHeight(), Rect.Bottom);
    for (int64_t y = y0; y < y1; ++y) {
        // The source pixel whose centre is nearest.
        const int64_t sy = ((y - Rect.Top) * 2 + 1) * GetHeight() / (2 * H);
        for (int64_t x = x0; x < x1; ++x) {
            // A width of 4 stretched to 8 maps offsets 0, 3 and 7 to the source columns 0, 1 and
            // 3. The last offset gives (2W - 1) * width / 2W, which stays below the width, so no
            // clamp is needed.
            const int64_t sx = ((x - Rect.Left) * 2 + 1) * GetWidth() / (2 * W);
            Blend(Canvas.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)),
                  FImage->Pixels()[static_cast<size_t>(sy) * GetWidth() + static_cast<size_t>(sx)]);
        }
    }
}

void TPNGWrapper::AssignFrom(const TRGBImage& Graphic)
{
    auto Image = std::make_unique<TPNGImage>();
    // If SetSize refuses the size, the picture is 0 x 0 and the loops, which use its size rather
    // than the source's, copy nothing.
    Image->SetSize(Graphic.GetWidth(), Graphic.GetHeight(), 8, false);
    for (int32_t y = 0; y < Image->GetHeight(); ++y)
        for (int32_t x = 0; x < Image->GetWidth(); ++x) {
            const uint8_t* P = Graphic.Pixel(x, y);
            Image->Pixels()[static_cast<size_t>(y) * Image->GetWidth() + x] = {
                static_cast<uint16_t>(P[0] * 257), static_cast<uint16_t>(P[1] * 257),
                static_cast<uint16_t>(P[2] * 257), 65535};
        }
    FImage = std::move(Image);
}

// Alpha is dropped, not blended: a fully transparent pixel arrives with its stored colour. DrawOn
// is the method that respects transparency.
void TPNGWrapper::AssignTo(TRGBImage& Graphic) const
{
    Graphic.SetSize(GetWidth(), GetHeight());
    for (int32_t y = 0; y < Graphic.GetHeight(); ++y)
        for (int32_t x = 0; x < Graphic.GetWidth(); ++x) {
            const TPNGPixel& P = FImage->Pixels()[static_cast<size_t>(y) * GetWidth() + x];
            uint8_t* D = Graphic.Pixel(x, y);
            D[0] = To8(P.R);
            D[1] = To8(P.G);
            D[2] = To8(P.B);
        }
}

void TPNGWrapper::Assign(const TPNGWrapper& Source)
{
    if (&Source == this)
        return;
    // Copies the picture itself, so later changes to either wrapper do not show in the other.
    FImage = std::make_unique<TPNGImage>(*Source.FImage);
}

void TPNGWrapper::Clear()
{
    FImage = std::make_unique<TPNGImage>();
}

// Color holds red in the low byte, then green, then blue. Each pixel becomes that colour scaled by
// its brightness, with its alpha untouched. White returns early and so keeps the original colours
// instead of turning the picture grey.
void TPNGWrapper::Tint(uint32_t Color)
{
    if ((Color & 0xFFFFFF) == 0xFFFFFF)
        return;
    const float r = static_cast<float>(Color & 0xFF);
    const float g = static_cast<float>((Color >> 8) & 0xFF);
    const float b = static_cast<float>((Color >> 16) & 0xFF);
    for (TPNGPixel& P : FImage->Pixels()) {
        // The three 16-bit channels add up to at most 196605, so f runs from 0 to 257. A white
        // pixel tinted with 0x0000FF becomes red 65535, green 0 and blue 0.
        const float f = static_cast<float>(uint32_t(P.R) + P.G + P.B) / 765.0f;
        // At most 255 * 257 = 65535, so the rounded values fit 16 bits.
        P.R = static_cast<uint16_t>(std::nearbyint(r * f));
        P.G = static_cast<uint16_t>(std::nearbyint(g * f));
        P.B = static_cast<uint16_t>(std::nearbyint(b * f));
    }
}

// ---- the list ----

TPNGWrapperList::~TPNGWrapperList()
{
    // The map holds plain pointers and the list is their owner, so the wrappers have to be freed
    // here.
    FMap.FreeObjects();
}

// Decoding comes first, so a damaged picture raises before the list changes. Adding a known name,
// in any case, deletes the earlier wrapper, and pointers GetImage gave out for it become invalid.
TPNGWrapper* TPNGWrapperList::AddFromStream(const std::string& Name, TStream& Stream)
{
    auto Picture = std::make_unique<TPNGWrapper>();
    Picture->LoadFromStream(Stream);
    const std::string Key = LowerCaseASCII(Name);
    TObject* Old = nullptr;
    const bool Replacing = FMap.TryGetValue(Key, Old) && Old != nullptr;
    TPNGWrapper* P = Picture.get();
    FMap.SetValue(Key, P);
    // Ownership is given up only after SetValue has returned; if that raises, Picture still frees
    // the new wrapper.
    Picture.release();
    // The map already points at the new wrapper when the old one is deleted. FCount grows only for
    // a new name.
    if (Replacing)
        delete Old;
    else
        ++FCount;
    return P;
}

TPNGWrapper* TPNGWrapperList::AddFromResource(const std::string& Name)
{
    std::string_view Data = GetBuiltInResource("PNG", Name);
    TMemoryStream S;
    S.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    S.SetPosition(0);
    return AddFromStream(Name, S);
}

// The list keeps ownership of the answer. The cast relies on AddFromStream storing TPNGWrapper
// objects in the map; an unknown name gives nullptr.
TPNGWrapper* TPNGWrapperList::GetImage(const std::string& Name) const
{
    TObject* Obj = nullptr;
    if (FMap.TryGetValue(LowerCaseASCII(Name), Obj))
        return static_cast<TPNGWrapper*>(Obj);
    return nullptr;
}
