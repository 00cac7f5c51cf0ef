#include "render/Unit_OGLtextureManager.h"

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
    while (p < N && p < (1 << 30))
        p <<= 1;
    return p;
}

TOGLtextureManager::~TOGLtextureManager()
{
    for (auto& [id, info] : FTextures)
        if (info.GLName != 0 && GLExt.glDeleteTextures != nullptr)
            GLExt.glDeleteTextures(1, &info.GLName);
    if (Manager == this)
        Manager = nullptr;
}

int32_t TOGLtextureManager::CreateTexture(const std::string& Name, int32_t Width, int32_t Height,
                                          const uint8_t* RGBA, size_t ByteCount)
{
    if (Width <= 0 || Height <= 0 || RGBA == nullptr || !GLExt.HasTextures())
        return 0;
    if (ByteCount / 4 / size_t(Width) < size_t(Height))
        return 0;
    GLuint name = 0;
    GLExt.glGenTextures(1, &name);
    if (name == 0)
        return 0;
    GLExt.glBindTexture(GL_TEXTURE_2D, name);
    GLExt.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLExt.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLExt.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLExt.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, RGBA);
    const int32_t id = FNextID++;
    FTextures[id] = TInfo{Name, name, 1};
    return id;
}

bool TOGLtextureManager::AcquireTexture(int32_t ID)
{
    auto it = FTextures.find(ID);
    if (it == FTextures.end())
        return false;
    ++it->second.RefCount;
    return true;
}

void TOGLtextureManager::ReleaseTexture(int32_t ID)
{
    if (ID <= 0)
        return;
    auto it = FTextures.find(ID);
    if (it == FTextures.end())
        return;
    if (--it->second.RefCount <= 0) {
        if (it->second.GLName != 0 && GLExt.glDeleteTextures != nullptr)
            GLExt.glDeleteTextures(1, &it->second.GLName);
        FTextures.erase(it);
    }
}

uint32_t TOGLtextureManager::GetGLTextureName(int32_t ID) const
{
    auto it = FTextures.find(ID);
    return it == FTextures.end() ? 0 : it->second.GLName;
}

int32_t TOGLtextureManager::GetRefCount(int32_t ID) const
{
    auto it = FTextures.find(ID);
    return it == FTextures.end() ? 0 : it->second.RefCount;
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
    const uint32_t name = Manager != nullptr ? Manager->GetGLTextureName(FID) : 0;
    if (name != 0 && GLExt.glBindTexture != nullptr)
        GLExt.glBindTexture(GL_TEXTURE_2D, name);
    return name;
}
