#pragma once
// Texts of the GL view as textured quads in window pixels. Each distinct
// text is rasterised once by a platform renderer (a subclass supplying
// RenderText) into a texture of the texture manager and kept in a cache by
// its text; Purge, run from every paint, frees texts no longer drawn.
// Main thread only, with the view's context current.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class TViewPort;

class TPortableTextRenderObject : public TObject {
public:
    TPortableTextRenderObject(int32_t ATextureID, const std::string& AText, int32_t AWidth, int32_t AHeight,
                              int32_t ATextureWidth, int32_t ATextureHeight);
    // Releases the texture in the texture manager.
    ~TPortableTextRenderObject() override;

    int32_t TextureID;
    std::string Text;
    double LastUsed = 0.0;
    int32_t Generation = 0;
    int32_t Width, Height;
    int32_t TextureWidth, TextureHeight;
    float U, V;
};

class TPortableTextRenderManager : public TObject {
public:
    TPortableTextRenderManager() = default;
    ~TPortableTextRenderManager() override;

    // A new object for the text, or nullptr when it cannot be rendered.
    virtual std::unique_ptr<TPortableTextRenderObject> RenderText(const std::string& Text) = 0;

    void Clear();
    TPortableTextRenderObject* FindTextObject(const std::string& Text) const;
    TPortableTextRenderObject* GetTextObject(const std::string& Text);
    void Purge();
    void DrawText(int32_t X, int32_t Y, const std::string& Text, bool Centred);
    void GetTextExtent(const std::string& Text, int32_t& Width, int32_t& Height);

    int32_t GetObjectCount() const { return static_cast<int32_t>(FObjects.size()); }
    int32_t GetGeneration() const { return FGeneration; }

    int32_t PurgeInterval = 10000;
    // The clock in days (fraction = time of day); the wall clock unless a
    // caller sets another.
    std::function<double()> Now;

private:
    double CurrentTime() const;

    std::vector<std::unique_ptr<TPortableTextRenderObject>> FObjects;
    std::map<std::string, TPortableTextRenderObject*> FTextMap;
    double FLastPurge = 0.0;
    int32_t FGeneration = 0;
};

// The global manager (owned), nullptr at first.
TPortableTextRenderManager* GetTextRenderManager();
void SetTextRenderManager(std::unique_ptr<TPortableTextRenderManager> Manager);

void PortableTextExtent(const std::string& Text, int32_t& Width, int32_t& Height);
void PortableDrawText(int32_t X, int32_t Y, const std::string& Text, bool Centred);

// The box behind a label, in window pixels (the pixel projection must be
// set): at (X, Y) with the text size (Width, Height) grown by Margin on
// every side, or centred on (X, Y) when Centred. Behind it either green
// bands 2 * BandWidth wide (Highlighted), a dark rim as wide (Dark) or a
// faint drop shadow moved by (BandWidth, BandWidth); then the box in the
// background colour and its outline in the border colour, both with Alpha.
// Colours are packed (0x00BBGGRR). Leaves blending on and depth test and
// culling off. Nothing without a global text manager.
void PortableDrawTextFrame(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t BackgroundColor,
                           uint32_t BorderColor, float Alpha, bool Centred, int32_t Margin, int32_t BandWidth,
                           bool Dark, bool Highlighted);
// A whole label for the world point (X, Y, Z): the point projected with the
// view port, the box (band width 2) with its corner on that pixel (or
// centred on it), and the text in TextColor inside.
void PortableDrawTextLabel(const TViewPort& View, float X, float Y, float Z, const std::string& Text,
                           uint32_t TextColor, uint32_t BackgroundColor, uint32_t BorderColor, float Alpha,
                           bool Centred, int32_t Margin, bool Dark);
