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
