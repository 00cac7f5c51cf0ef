#pragma once
// JPEG images over libjpeg, and the wrapper through which the program loads
// and saves them (logos, textures) by UTF-8 file name.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"

// A 24-bit RGB picture, rows top to bottom, three bytes a pixel: what JPEG
// images copy from and to, and the surface they draw on.
class TRGBImage {
public:
    TRGBImage() = default;
    TRGBImage(int32_t AWidth, int32_t AHeight) { SetSize(AWidth, AHeight); }
    virtual ~TRGBImage() = default;

    // Black pixels; a size below 1 in either direction makes it empty.
    void SetSize(int32_t AWidth, int32_t AHeight);
    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }
    bool IsEmpty() const { return FWidth == 0 || FHeight == 0; }

    uint8_t* Pixel(int32_t X, int32_t Y) { return FPixels.data() + (static_cast<size_t>(Y) * FWidth + X) * 3; }
    const uint8_t* Pixel(int32_t X, int32_t Y) const
    {
        return FPixels.data() + (static_cast<size_t>(Y) * FWidth + X) * 3;
    }
    std::vector<uint8_t>& Pixels() { return FPixels; }
    const std::vector<uint8_t>& Pixels() const { return FPixels; }

    // Copies size and pixels of the source.
    void Assign(const TRGBImage& Source);
    // Copies size and pixels into the destination.
    void AssignTo(TRGBImage& Dest) const { Dest.Assign(*this); }
    // Copies the picture unscaled into the canvas with its top-left corner
    // at (X, Y); what falls outside the canvas is left out.
    void Draw(TRGBImage& Canvas, int32_t X, int32_t Y) const;

protected:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<uint8_t> FPixels;
};

// libjpeg's message text for data it cannot decode or encode.
class EJPEGError : public Exception {
public:
    using Exception::Exception;
};

class TJPEGImage : public TRGBImage {
public:
    // Pictures above this many pixels are refused before any pixel memory
    // is taken: a few header bytes can claim a size of gigabytes.
    static constexpr int64_t MaxPixels = int64_t(1) << 27;

    // Reads one JPEG from the stream's position (grey, RGB/YCbCr and CMYK
    // pictures, all turned into RGB); the stream is left just after the
    // JPEG data when it can seek. Raises EJPEGError, or the stream's own
    // error, when the data is not a complete JPEG.
    void LoadFromStream(TStream& Stream);
    // Writes the picture as a baseline JPEG of CompressionQuality; raises
    // EJPEGError "Cannot save an empty JPEG image" for an empty one.
    void SaveToStream(TStream& Stream) const;

    int32_t CompressionQuality = 75;
};

class TJPEGWrapper {
public:
    TJPEGWrapper() : FImage(std::make_unique<TJPEGImage>()) {}

    void LoadFromStream(TStream& Stream) { FImage->LoadFromStream(Stream); }
    // Opens the file by UTF-8 name for reading with writers denied.
    void LoadFromFile(const std::string& FileName);
    void SaveToStream(TStream& Stream) const { FImage->SaveToStream(Stream); }
    // Encodes first, then creates or replaces the file through a temporary
    // beside it (TSafeFileStream): a write that fails removes the temporary,
    // leaves the old file as it was and raises the stream's error.
    void SaveToFile(const std::string& FileName) const;

    void Draw(TRGBImage& Canvas, int32_t X, int32_t Y) const { FImage->Draw(Canvas, X, Y); }
    int32_t GetWidth() const { return FImage->GetWidth(); }
    int32_t GetHeight() const { return FImage->GetHeight(); }
    bool IsEmpty() const { return FImage->IsEmpty(); }
    void Assign(const TRGBImage& Source) { FImage->Assign(Source); }
    void AssignTo(TRGBImage& Dest) const { FImage->AssignTo(Dest); }
    TJPEGImage& GetImage() { return *FImage; }

private:
    std::unique_ptr<TJPEGImage> FImage;
};
