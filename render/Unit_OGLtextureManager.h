#pragma once
// Textures by id with reference counts, and a texture made from an image.
// The manager uploads RGBA pixels as a GL texture under a new id (1, 2, ...)
// with a count of 1; every holder acquires and releases the id, and the GL
// texture is deleted when the count reaches 0. The records come from a
// small element pool and go back to it when their texture goes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/containers/Unit_OGLtexInfoHeap.h"

class TOGLtextureManager {
public:
    TOGLtextureManager() = default;
    ~TOGLtextureManager();
    TOGLtextureManager(const TOGLtextureManager&) = delete;
    TOGLtextureManager& operator=(const TOGLtextureManager&) = delete;

    // Uploads Width x Height RGBA pixels (rows from the top) as a new
    // texture with count 1; 0 when the size is not positive, the pixels do
    // not fill it or the GL cannot make textures.
    int32_t CreateTexture(const std::string& Name, int32_t Width, int32_t Height, const uint8_t* RGBA,
                          size_t ByteCount);
    // Count + 1; false for an unknown id.
    bool AcquireTexture(int32_t ID);
    // Count - 1; the GL texture is deleted at 0. Nothing for ids of 0 or
    // below or unknown ones.
    void ReleaseTexture(int32_t ID);
    // The GL name of an id; 0 when unknown.
    uint32_t GetGLTextureName(int32_t ID) const;
    int32_t GetRefCount(int32_t ID) const;
    int32_t GetTextureCount() const { return static_cast<int32_t>(FTextures.size()); }
    // The record of an id; nullptr when unknown. Valid until the texture
    // goes.
    const TOGLtexInfo* FindTextureInfo(int32_t ID) const;
    const TOGLtexInfoHeap& GetInfoHeap() const { return FInfoHeap; }

private:
    TOGLtexInfoHeap FInfoHeap;
    // Records of the pool by id.
    std::map<int32_t, POGLtexInfo> FTextures;
    int32_t FNextID = 1;
};

// The program's texture manager; nullptr until one is installed.
TOGLtextureManager* GetOGLtextureManager();
void SetOGLtextureManager(TOGLtextureManager* Manager);

// The smallest power of two (from 1) not below N.
int32_t NextPowerOfTwo(int32_t N);

// A texture holding an image in the lower left part of a power-of-two
// texture; the extents (GetUsedX, GetUsedY) give the fraction the image
// covers.
class TGLTexture {
public:
    TGLTexture() = default;
    ~TGLTexture();
    TGLTexture(const TGLTexture&) = delete;
    TGLTexture& operator=(const TGLTexture&) = delete;

    // Width x Height RGBA pixels, rows from the top; false when they cannot
    // be uploaded (the texture is empty then).
    bool LoadFromImage(int32_t Width, int32_t Height, const uint8_t* RGBA, size_t ByteCount);
    // Binds the texture and answers its GL name (0 when empty).
    uint32_t GetTextureID() const;
    int32_t GetManagerID() const { return FID; }
    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }
    int32_t GetTextureWidth() const { return FTextureWidth; }
    int32_t GetTextureHeight() const { return FTextureHeight; }
    float GetUsedX() const { return FTextureWidth > 0 ? float(FWidth) / float(FTextureWidth) : 0.0f; }
    float GetUsedY() const { return FTextureHeight > 0 ? float(FHeight) / float(FTextureHeight) : 0.0f; }

private:
    void Free();

    int32_t FID = 0;
    int32_t FWidth = 0, FHeight = 0, FTextureWidth = 0, FTextureHeight = 0;
};
