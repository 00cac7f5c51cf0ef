/*
 * Draws cached text textures and the boxes behind them with immediate-mode OpenGL. Measuring and
 * drawing both go through GetTextObject, which renders a text on first use and stamps it with the
 * time and the current generation; Purge later compares both stamps to decide what to free. The
 * free functions forward to one global manager and do nothing, or give a zero size, while there is
 * none. A label is built in a fixed order: project the point, measure the text, draw the box, then
 * the text over it.
 */
#include "render/Unit_PortableTextRenderer.h"

#include <chrono>
#include <cstdint>

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/math/Unit_ViewPort.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_OpenGLExt.h"

namespace {
std::unique_ptr<TPortableTextRenderManager>& GlobalManager()
{
    static std::unique_ptr<TPortableTextRenderManager> M;
    return M;
}
} // namespace

// U and V are the parts of the texture the text covers: 50 x 20 pixels in a 64 x 32 texture give
// 0.78125 and 0.625. A zero texture size gives 0 instead of a division by zero.
TPortableTextRenderObject::TPortableTextRenderObject(int32_t ATextureID, const std::string& AText, int32_t AWidth,
                                                     int32_t AHeight, int32_t ATextureWidth, int32_t ATextureHeight)
    : TextureID(ATextureID), Text(AText), Width(AWidth), Height(AHeight), TextureWidth(ATextureWidth),
      TextureHeight(ATextureHeight), U(ATextureWidth != 0 ? float(AWidth) / float(ATextureWidth) : 0.0f),
      V(ATextureHeight != 0 ? float(AHeight) / float(ATextureHeight) : 0.0f)
{
}

TPortableTextRenderObject::~TPortableTextRenderObject()
{
    // Id 0 stands for no texture, so there is nothing to give back.
    if (TextureID == 0)
        return;
    // An exception leaving a destructor would end the program, so a failed release is only logged.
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
    // Seconds since 1970 turned into days and moved by 25569, the days from 30 December 1899 to 1
    // January 1970: noon UTC on that first day gives 25569.5.
    return duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0 + 25569.0;
}

void TPortableTextRenderManager::Clear()
{
    // The map holds plain pointers into FObjects, so it is emptied before the objects are
    // destroyed.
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
        // A text that cannot be rendered is not remembered, so each later request tries again.
        std::unique_ptr<TPortableTextRenderObject> n = RenderText(Text);
        if (n) {
            o = n.get();
            FObjects.push_back(std::move(n));
            // Purge erases the map entry by the object's own Text, so RenderText must store the
            // text unchanged in the object, or the map would keep a pointer to a freed one.
            // Growing FObjects does not move the objects, so the pointer holds until Purge or
            // Clear.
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
    // PurgeInterval is in milliseconds and the clock in days: 10000 is about 0.000116 days, or 10
    // seconds. A call within that time of the last purge does nothing.
    const double threshold = now - PurgeInterval / 86400000.0;
    if (FLastPurge > threshold)
        return;
    FLastPurge = now;
    // Backwards, because an erase shifts only the entries behind i, which have been visited
    // already.
    for (size_t i = FObjects.size(); i-- > 0;) {
        TPortableTextRenderObject* o = FObjects[i].get();
        // Age alone is not enough. A text stamped with generation 5 survives the purge that runs
        // at 5 and can go at the next one, at 6, so after a long pause in painting the texts still
        // in use are not all thrown away.
        if (o->LastUsed < threshold && o->Generation < FGeneration) {
            // The map entry goes first, since its key is read from the object that the next line
            // destroys.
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
    // Leaves texturing off, as the normal path does at its end.
    if (name == 0) {
        GL.glDisable(GL_TEXTURE_2D);
        return;
    }
    // In 64 bits: a position clamped to the 32-bit range stays defined.
    int64_t x0 = X, y0 = Y;
    // Halving in integers keeps the corner on a whole pixel: a width of 51 moves it 25 to the
    // left.
    if (Centred) {
        x0 -= o->Width / 2;
        y0 -= o->Height / 2;
    }
    GL.glEnable(GL_TEXTURE_2D);
    GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GL.glEnable(GL_BLEND);
    GL.glDisable(GL_DEPTH_TEST);
    GL.glDisable(GL_CULL_FACE);
    GLExt.glBindTexture(GL_TEXTURE_2D, name);
    GL.glDisable(GL_LIGHTING);
    const float x = float(x0), y = float(y0), w = float(o->Width), h = float(o->Height);
    GL.glBegin(GL_QUADS);
    // The text fills the texture from T = 1 downwards, so the edge at y takes 1 and the edge at y
    // + h takes 1 - V. The colour is whatever the caller has set.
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
    // Measuring renders the text and counts as a use, so a draw that follows finds it in the
    // cache.
    TPortableTextRenderObject* o = GetTextObject(Text);
    Width = o != nullptr ? o->Width : 0;
    Height = o != nullptr ? o->Height : 0;
}

TPortableTextRenderManager* GetTextRenderManager() { return GlobalManager().get(); }
// The previous manager is destroyed here along with its text objects, which release their
// textures.
void SetTextRenderManager(std::unique_ptr<TPortableTextRenderManager> Manager) { GlobalManager() = std::move(Manager); }

void PortableTextExtent(const std::string& Text, int32_t& Width, int32_t& Height)
{
    // Set first so that callers such as PortableDrawTextLabel, which pass uninitialised variables,
    // get a defined size without a manager.
    Width = Height = 0;
    if (TPortableTextRenderManager* m = GetTextRenderManager())
        m->GetTextExtent(Text, Width, Height);
}

void PortableDrawText(int32_t X, int32_t Y, const std::string& Text, bool Centred)
{
    if (TPortableTextRenderManager* m = GetTextRenderManager())
        m->DrawText(X, Y, Text, Centred);
}

namespace {

// One GL_QUADS quad with the corners (L, T), (R, T), (R, B), (L, B); inside
// a glBegin(GL_QUADS).
void QuadVertices(float L, float T, float R, float B)
{
    GL.glVertex3f(L, T, 0.0f);
    GL.glVertex3f(R, T, 0.0f);
    GL.glVertex3f(R, B, 0.0f);
    GL.glVertex3f(L, B, 0.0f);
}

int32_t SaturatingAdd(int32_t A, int32_t B)
{
    const int64_t s = int64_t(A) + int64_t(B);
    return s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : int32_t(s));
}

} // namespace

void PortableDrawTextFrame(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t BackgroundColor,
                           uint32_t BorderColor, float Alpha, bool Centred, int32_t Margin, int32_t BandWidth,
                           bool Dark, bool Highlighted)
{
    if (GetTextRenderManager() == nullptr || GL.glBegin == nullptr || GL.glEnable == nullptr)
        return;
    GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GL.glEnable(GL_BLEND);
    GL.glDisable(GL_DEPTH_TEST);
    GL.glDisable(GL_CULL_FACE);
    GL.glDisable(GL_TEXTURE_2D);
    const float m = float(Margin), d = float(BandWidth);
    float left, top, right, bottom;
    // With X = 100, Width = 50 and Margin = 3 the box runs from 72 to 128 when centred and from 97
    // to 153 otherwise.
    if (Centred) {
        const float hw = float(Width) / 2.0f, hh = float(Height) / 2.0f;
        left = float(X) - hw - m;
        top = float(Y) - hh - m;
        right = float(X) + hw + m;
        bottom = float(Y) + hh + m;
    } else {
        left = float(X) - m;
        top = float(Y) - m;
        right = float(X) + float(Width) + m;
        bottom = float(Y) + float(Height) + m;
    }
    const float b = 2.0f * d;
    if (Highlighted) {
        SetGLColor(0x0000FF00, 1.0f);
        GL.glBegin(GL_QUADS);
        // The upper and lower bands include the corners and the side bands fill the height between
        // them, so no spot is blended twice and the green does not lie under a translucent box.
        // The dark quad below does lie under it.
        QuadVertices(left - b, top - b, right + b, top);
        QuadVertices(left - b, bottom, right + b, bottom + b);
        QuadVertices(left - b, top, left, bottom);
        QuadVertices(right, top, right + b, bottom);
        GL.glEnd();
    } else if (Dark) {
        SetGLColor(0x00000000, 0.8f);
        GL.glBegin(GL_QUADS);
        QuadVertices(left - b, top - b, right + b, bottom + b);
        GL.glEnd();
    } else {
        SetGLColor(0x00000000, 0.2f);
        GL.glBegin(GL_QUADS);
        QuadVertices(left + d, top + d, right + d, bottom + d);
        GL.glEnd();
    }
    SetGLColor(BackgroundColor, Alpha);
    GL.glBegin(GL_QUADS);
    QuadVertices(left, top, right, bottom);
    GL.glEnd();
    SetGLColor(BorderColor, Alpha);
    GL.glBegin(GL_LINE_STRIP);
    GL.glVertex3f(left, top, 0.0f);
    GL.glVertex3f(left, bottom, 0.0f);
    GL.glVertex3f(right, bottom, 0.0f);
    GL.glVertex3f(right, top, 0.0f);
    // A line strip does not close itself, so the first corner is repeated.
    GL.glVertex3f(left, top, 0.0f);
    GL.glEnd();
    GL.glEnable(GL_TEXTURE_2D);
}

void PortableDrawTextLabel(const TViewPort& View, float X, float Y, float Z, const std::string& Text,
                           uint32_t TextColor, uint32_t BackgroundColor, uint32_t BorderColor, float Alpha,
                           bool Centred, int32_t Margin, bool Dark)
{
    if (GetTextRenderManager() == nullptr)
        return;
    TWindowPoint p = View.ProjectToWindow(X, Y, Z);
    int32_t w, h;
    PortableTextExtent(Text, w, h);
    // The box's corner, not the text's, lies on the point. A point far off
    // the view is clamped to the 32-bit range; the shift saturates there.
    if (!Centred) {
        // The frame reaches Margin beyond the text's corner, so moving the text by Margin first
        // puts the frame's corner on the projected point: 100 becomes 103 with a margin of 3, and
        // the frame starts at 100.
        p.X = SaturatingAdd(p.X, Margin);
        p.Y = SaturatingAdd(p.Y, Margin);
    }
    PortableDrawTextFrame(p.X, p.Y, w, h, BackgroundColor, BorderColor, Alpha, Centred, Margin, 2, Dark, false);
    SetGLColor(TextColor, 1.0f);
    PortableDrawText(p.X, p.Y, Text, Centred);
}
