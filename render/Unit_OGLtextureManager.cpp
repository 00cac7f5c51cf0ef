/*
 * Keeps reference-counted GL textures in a map from id to pool record, and lets an image object
 * hold one of them. Loading an image pads it to power-of-two sides, flips its rows and hands the
 * pixels to the installed manager, which uploads them and returns an id with count 1. The image
 * object gives that count back when it is reloaded or destroyed. Image objects reach the manager
 * through one file-wide pointer, so a manager must be installed before an image is loaded.
 */
#include "render/Unit_OGLtextureManager.h"

#include <cstdint>
#include <cstring>

#include "render/Unit_OpenGLExt.h"

namespace {
TOGLtextureManager* Manager = nullptr;
}

TOGLtextureManager* GetOGLtextureManager() { return Manager; }
void SetOGLtextureManager(TOGLtextureManager* AManager) { Manager = AManager; }

int32_t NextPowerOfTwo(int32_t N)
{
    int32_t p = 1;
    // Doubling stops at 2^30 so the shift cannot overflow: 5 gives 8, but an N above 2^30 gets a
    // smaller result, which callers must check.
    while (p < N && p < (1 << 30))
        p <<= 1;
    return p;
}

TOGLtextureManager::~TOGLtextureManager()
{
    // The pool frees the records' memory with itself.
    for (auto& [id, info] : FTextures)
        if (info->GLName != 0 && GLExt.glDeleteTextures != nullptr)
            GLExt.glDeleteTextures(1, &info->GLName);
    // Image objects that outlive the manager then find null and merely forget their id.
    if (Manager == this)
        Manager = nullptr;
}

int32_t TOGLtextureManager::CreateTexture(const std::string& Name, int32_t Width, int32_t Height,
                                          const uint8_t* RGBA, size_t ByteCount)
{
    if (Width <= 0 || Height <= 0 || RGBA == nullptr || !GLExt.HasTextures())
        return 0;
    // Dividing avoids an overflowing product and counts whole rows: 23 bytes at width 3 give 5
    // pixels, so 1 row, too few for height 2.
    if (ByteCount / 4 / size_t(Width) < size_t(Height))
        return 0;
    // Ids are never reused; once they run out no texture is made.
    if (FNextID <= 0)
        return 0;
    // The record first: a pool out of memory leaves no GL texture behind.
    POGLtexInfo info = FInfoHeap.NewElement();
    GLuint name = 0;
    GLExt.glGenTextures(1, &name);
    if (name == 0) {
        FInfoHeap.DisposeElement(info);
        return 0;
    }
    GLExt.glBindTexture(GL_TEXTURE_2D, name);
    GLExt.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded; GL's default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    GLExt.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLExt.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLExt.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, RGBA);
    const int32_t id = FNextID;
    info->ID = id;
    SetOGLtexName(info->Name, Name);
    info->TexType = ttTexture2D;
    info->GLName = name;
    info->RefCount = 1;
    // If the map cannot grow, record and GL texture are both undone, and the id stays unused
    // because FNextID has not moved yet.
    try {
        FTextures.emplace(id, info);
    } catch (...) {
        FInfoHeap.DisposeElement(info);
        GLExt.glDeleteTextures(1, &name);
        throw;
    }
    // The 0 after INT32_MAX makes later calls fail instead of wrapping.
    FNextID = id < INT32_MAX ? id + 1 : 0;
    return id;
}

bool TOGLtextureManager::AcquireTexture(int32_t ID)
{
    auto it = FTextures.find(ID);
    if (it == FTextures.end())
        return false;
    ++it->second->RefCount;
    return true;
}

void TOGLtextureManager::ReleaseTexture(int32_t ID)
{
    if (ID <= 0)
        return;
    auto it = FTextures.find(ID);
    if (it == FTextures.end())
        return;
    POGLtexInfo info = it->second;
    if (--info->RefCount <= 0) {
        if (info->GLName != 0 && GLExt.glDeleteTextures != nullptr)
            GLExt.glDeleteTextures(1, &info->GLName);
        FTextures.erase(it);
        FInfoHeap.DisposeElement(info);
    }
}

uint32_t TOGLtextureManager::GetGLTextureName(int32_t ID) const
{
    auto it = FTextures.find(ID);
    return it == FTextures.end() ? 0 : it->second->GLName;
}

int32_t TOGLtextureManager::GetRefCount(int32_t ID) const
{
    auto it = FTextures.find(ID);
    return it == FTextures.end() ? 0 : it->second->RefCount;
}

const TOGLtexInfo* TOGLtextureManager::FindTextureInfo(int32_t ID) const
{
    auto it = FTextures.find(ID);
    return it == FTextures.end() ? nullptr : it->second;
}

TGLTexture::~TGLTexture() { Free(); }

void TGLTexture::Free()
{
    if (FID != 0 && Manager != nullptr)
        Manager->ReleaseTexture(FID);
    FID = 0;
    FWidth = FHeight = FTextureWidth = FTextureHeight = 0;
}

bool TGLTexture::LoadFromImage(int32_t Width, int32_t Height, const uint8_t* RGBA, size_t ByteCount)
{
    // Dropping the old texture first means each failure below leaves the object empty.
    Free();
    if (Manager == nullptr || Width <= 0 || Height <= 0 || RGBA == nullptr ||
        ByteCount / 4 / size_t(Width) < size_t(Height))
        return false;
    const int32_t tw = NextPowerOfTwo(Width), th = NextPowerOfTwo(Height);
    if (tw < Width || th < Height)
        return false;
    // The image's top row goes to the texture's top of the used part; GL
    // rows run from the bottom.
    std::vector<uint8_t> px(size_t(tw) * size_t(th) * 4, 0);
    // For a 3 x 2 image in a 4 x 2 texture, row 0 lands at byte 16 and fills 12 bytes; the fourth
    // pixel stays zero.
    for (int32_t y = 0; y < Height; ++y)
        std::memcpy(&px[(size_t(Height - 1 - y) * size_t(tw)) * 4], RGBA + size_t(y) * size_t(Width) * 4,
                    size_t(Width) * 4);
    const int32_t id = Manager->CreateTexture("image", tw, th, px.data(), px.size());
    if (id == 0)
        return false;
    FID = id;
    FWidth = Width;
    FHeight = Height;
    FTextureWidth = tw;
    FTextureHeight = th;
    return true;
}

uint32_t TGLTexture::GetTextureID() const
{
    // An empty object has FID 0, which is no manager id, so the name is 0 and the current binding
    // stays.
    const uint32_t name = Manager != nullptr ? Manager->GetGLTextureName(FID) : 0;
    if (name != 0 && GLExt.glBindTexture != nullptr)
        GLExt.glBindTexture(GL_TEXTURE_2D, name);
    return name;
}
