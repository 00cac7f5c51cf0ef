#include "render/Unit_PortableTextRenderer.h"

#include <chrono>

#include "foundation/containers/Unit_CrashLogger.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_OpenGLExt.h"

namespace {
std::unique_ptr<TPortableTextRenderManager>& GlobalManager()
{
    static std::unique_ptr<TPortableTextRenderManager> M;
    return M;
}
} // namespace

TPortableTextRenderObject::TPortableTextRenderObject(int32_t ATextureID, const std::string& AText, int32_t AWidth,
                                                     int32_t AHeight, int32_t ATextureWidth, int32_t ATextureHeight)
    : TextureID(ATextureID), Text(AText), Width(AWidth), Height(AHeight), TextureWidth(ATextureWidth),
      TextureHeight(ATextureHeight), U(ATextureWidth != 0 ? float(AWidth) / float(ATextureWidth) : 0.0f),
      V(ATextureHeight != 0 ? float(AHeight) / float(ATextureHeight) : 0.0f)
{
}

TPortableTextRenderObject::~TPortableTextRenderObject()
{
    if (TextureID == 0)
        return;
    try {
        if (TOGLtextureManager* m = GetOGLtextureManager())
            m->ReleaseTexture(TextureID);
    } catch (const std::exception& e) {
        if (TCrashLogger* l = GlobalCrashLogger())
            l->AddWarning(e.what(), 4101, true, true);
    }
}

TPortableTextRenderManager::~TPortableTextRenderManager() { Clear(); }

double TPortableTextRenderManager::CurrentTime() const
{
    if (Now)
        return Now();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0 + 25569.0;
}

void TPortableTextRenderManager::Clear()
{
    FTextMap.clear();
    FObjects.clear();
}

TPortableTextRenderObject* TPortableTextRenderManager::FindTextObject(const std::string& Text) const
{
    auto it = FTextMap.find(Text);
    return it == FTextMap.end() ? nullptr : it->second;
}

TPortableTextRenderObject* TPortableTextRenderManager::GetTextObject(const std::string& Text)
{
    TPortableTextRenderObject* o = FindTextObject(Text);
    if (o == nullptr) {
        std::unique_ptr<TPortableTextRenderObject> n = RenderText(Text);
        if (n) {
            o = n.get();
            FObjects.push_back(std::move(n));
            FTextMap[Text] = o;
        }
    }
    if (o != nullptr) {
        o->LastUsed = CurrentTime();
        o->Generation = FGeneration;
    }
    return o;
}

void TPortableTextRenderManager::Purge()
{
    const double now = CurrentTime();
    const double threshold = now - PurgeInterval / 86400000.0;
    if (FLastPurge > threshold)
        return;
    FLastPurge = now;
    for (size_t i = FObjects.size(); i-- > 0;) {
        TPortableTextRenderObject* o = FObjects[i].get();
        if (o->LastUsed < threshold && o->Generation < FGeneration) {
            FTextMap.erase(o->Text);
            FObjects.erase(FObjects.begin() + std::ptrdiff_t(i));
        }
    }
    ++FGeneration;
}

void TPortableTextRenderManager::DrawText(int32_t X, int32_t Y, const std::string& Text, bool Centred)
{
    TPortableTextRenderObject* o = GetTextObject(Text);
    if (o == nullptr)
        return;
    TOGLtextureManager* tm = GetOGLtextureManager();
    const uint32_t name = tm != nullptr ? tm->GetGLTextureName(o->TextureID) : 0;
    if (GL.glEnable == nullptr || GL.glBegin == nullptr || !GLExt.HasTextures())
        return;
    if (name == 0) {
        GL.glDisable(GL_TEXTURE_2D);
        return;
    }
    if (Centred) {
        X -= o->Width / 2;
        Y -= o->Height / 2;
    }
    GL.glEnable(GL_TEXTURE_2D);
    GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GL.glEnable(GL_BLEND);
    GL.glDisable(GL_DEPTH_TEST);
    GL.glDisable(GL_CULL_FACE);
    GLExt.glBindTexture(GL_TEXTURE_2D, name);
    GL.glDisable(GL_LIGHTING);
    const float x = float(X), y = float(Y), w = float(o->Width), h = float(o->Height);
    GL.glBegin(GL_QUADS);
    GLExt.glTexCoord2f(0.0f, 1.0f);
    GL.glVertex3f(x, y, 0.0f);
    GLExt.glTexCoord2f(o->U, 1.0f);
    GL.glVertex3f(x + w, y, 0.0f);
    GLExt.glTexCoord2f(o->U, 1.0f - o->V);
    GL.glVertex3f(x + w, y + h, 0.0f);
    GLExt.glTexCoord2f(0.0f, 1.0f - o->V);
    GL.glVertex3f(x, y + h, 0.0f);
    GL.glEnd();
    GL.glDisable(GL_TEXTURE_2D);
}

void TPortableTextRenderManager::GetTextExtent(const std::string& Text, int32_t& Width, int32_t& Height)
{
    TPortableTextRenderObject* o = GetTextObject(Text);
    Width = o != nullptr ? o->Width : 0;
    Height = o != nullptr ? o->Height : 0;
}

TPortableTextRenderManager* GetTextRenderManager() { return GlobalManager().get(); }
void SetTextRenderManager(std::unique_ptr<TPortableTextRenderManager> Manager) { GlobalManager() = std::move(Manager); }

void PortableTextExtent(const std::string& Text, int32_t& Width, int32_t& Height)
{
    Width = Height = 0;
    if (TPortableTextRenderManager* m = GetTextRenderManager())
        m->GetTextExtent(Text, Width, Height);
}

void PortableDrawText(int32_t X, int32_t Y, const std::string& Text, bool Centred)
{
    if (TPortableTextRenderManager* m = GetTextRenderManager())
        m->DrawText(X, Y, Text, Centred);
}
