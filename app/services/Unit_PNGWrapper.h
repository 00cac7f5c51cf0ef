#pragma once
// PNG pictures over libpng: icons, button faces, the splash screen, logos and
// customer images, loaded from streams, files or pictures built into the
// program, drawn onto RGB canvases and, for coloured icons, recoloured.
// TPNGWrapperList keeps such pictures under names that ignore letter case.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_StringObjMapRBTree.h"
#include "foundation/math/Unit_JPEGWrapper.h"

// libpng's message for data it cannot decode or encode.
class EPNGError : public Exception {
public:
    using Exception::Exception;
};

// One pixel with 16-bit channels (0 to 65535).
struct TPNGPixel {
    uint16_t R, G, B, A;
};

// The picture: every pixel kept as 16-bit RGBA, rows top to bottom, with the
// bit depth (8 or 16) and whether the file carried transparency, which
// decide how it is written again.
class TPNGImage {
public:
    // Pictures above this many pixels are refused before any pixel memory
    // is taken: a few header bytes can claim a size of gigabytes.
    static constexpr int64_t MaxPixels = int64_t(1) << 25;

    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }
    bool IsEmpty() const { return FWidth == 0 || FHeight == 0; }
    int32_t BitDepth() const { return FBitDepth; }
    bool HasAlpha() const { return FHasAlpha; }

    // Transparent black pixels; a size below 1 in either direction (or too
    // many pixels) makes it empty.
    void SetSize(int32_t AWidth, int32_t AHeight, int32_t ABitDepth = 8, bool AHasAlpha = true);
    TPNGPixel GetPixel(int32_t X, int32_t Y) const;
    void SetPixel(int32_t X, int32_t Y, const TPNGPixel& P);
    std::vector<TPNGPixel>& Pixels() { return FPixels; }
    const std::vector<TPNGPixel>& Pixels() const { return FPixels; }

    // Decodes one PNG from the stream's position (any colour type and bit
    // depth, palettes and transparency chunks expanded); the stream is left
    // after the PNG's last chunk. Raises EPNGError with libpng's message, or
    // the stream's own error. A header that claims more pixels than the
    // rest of the stream can hold at zlib's best ratio is refused with
    // "Read Error: the PNG data ends early" before pixel memory is taken.
    void LoadFromStream(TStream& Stream);
    // Raises EPNGError "Cannot save an empty PNG image" for an empty one.
    void SaveToStream(TStream& Stream) const;

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FBitDepth = 8;
    bool FHasAlpha = true;
    std::vector<TPNGPixel> FPixels;
};

// A target rectangle; Right and Bottom are exclusive.
struct TDrawRect {
    int32_t Left, Top, Right, Bottom;
};

class TPNGWrapper : public TObject {
public:
    TPNGWrapper();
    ~TPNGWrapper() override;
    // A new wrapper loaded from the built-in picture of that name.
    static std::unique_ptr<TPNGWrapper> CreateFromResource(const std::string& Name);

    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;
    // Opens the file by UTF-8 name for reading with writers denied.
    void LoadFromFile(const std::string& FileName);
    // Encodes first, then creates or replaces the file through a temporary
    // beside it (TSafeFileStream): a write that fails removes the temporary,
    // leaves the old file as it was and raises the stream's error.
    void SaveToFile(const std::string& FileName) const;
    // The built-in picture of that name and type "PNG", then AfterLoad;
    // raises EResNotFound when there is none. The program has one set of
    // built-in pictures, so both read the same table.
    void LoadFromLibraryResource(const std::string& Name);
    void LoadFromResource(const std::string& Name);
    virtual void AfterLoad() {}

    int32_t GetWidth() const { return FImage->GetWidth(); }
    int32_t GetHeight() const { return FImage->GetHeight(); }
    bool IsEmpty() const { return FImage->IsEmpty(); }

    // Blends the picture by its transparency onto the canvas, top-left
    // corner at (X, Y); what falls outside the canvas is left out.
    void DrawOn(TRGBImage& Canvas, int32_t X, int32_t Y) const;
    // The same, scaled (nearest pixel) into Rect.
    void StretchDrawOn(TRGBImage& Canvas, const TDrawRect& Rect) const;
    // Takes over an RGB picture (opaque, 8 bits a channel).
    void AssignFrom(const TRGBImage& Graphic);
    // Hands the picture, without its transparency, to an RGB picture.
    void AssignTo(TRGBImage& Graphic) const;
    void Assign(const TPNGWrapper& Source);
    void Clear();
    // Recolours the picture: every pixel becomes Color (red in the lowest
    // byte, then green, then blue) scaled by the pixel's mean brightness, in
    // 16-bit channels; alpha stays. White leaves the picture unchanged.
    void Tint(uint32_t Color);

    TPNGImage& GetImage() { return *FImage; }
    const TPNGImage& GetImage() const { return *FImage; }

private:
    std::unique_ptr<TPNGImage> FImage;
};

class TPNGWrapperList {
public:
    TPNGWrapperList() = default;
    ~TPNGWrapperList();
    TPNGWrapperList(const TPNGWrapperList&) = delete;
    TPNGWrapperList& operator=(const TPNGWrapperList&) = delete;

    // Loads a new picture from Stream and keeps it under the lower-cased
    // Name, freeing one kept before under that name. When loading fails
    // nothing is kept and the error passes on.
    TPNGWrapper* AddFromStream(const std::string& Name, TStream& Stream);
    // The same from the built-in picture of that name (EResNotFound when
    // there is none).
    TPNGWrapper* AddFromResource(const std::string& Name);
    // The picture under the lower-cased Name, or nullptr.
    TPNGWrapper* GetImage(const std::string& Name) const;
    int32_t Count() const { return FCount; }

private:
    mutable TStringObjMapRBTree FMap; // lower-case name -> picture, owned
    int32_t FCount = 0;
};
