/*
 * Draws and hit-tests an axis cross, fills the view's background with a gradient and draws a logo,
 * all within one view port. ElementEnds turns the view's model matrix into pixel end points for
 * drawing, letter placement and the mouse test alike, so what is clicked matches what is drawn. A
 * hit is kept in FHovered, and a left press copies it to FClicked, where it stays until reset. The
 * cross overrides no render pass, so RenderAxes has to be called directly.
 */
#include "modules/system/Unit_QMS_SceneSnapIns.h"

#include <cmath>

#include "foundation/math/Unit_ViewPort.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OGLstate.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_OpenGLExt.h"
#include "render/Unit_PortableTextRenderer.h"

namespace {

// Window pixel distance from P to the segment A-B.
float SegmentDistance(float PX, float PY, float AX, float AY, float BX, float BY)
{
    const float dx = BX - AX, dy = BY - AY;
    const float l2 = dx * dx + dy * dy;
    // The projection of P as a fraction of A-B, clamped below so that a point past an end is
    // measured to that end. A zero-length segment takes 0, which avoids dividing by zero and gives
    // the distance to A.
    float t = l2 > 0.0f ? ((PX - AX) * dx + (PY - AY) * dy) / l2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float qx = AX + t * dx - PX, qy = AY + t * dy - PY;
    return std::sqrt(qx * qx + qy * qy);
}

// The orientation code of an axis half.
int32_t ElementCode(int32_t Axis, int32_t Sign)
{
    // Rows are x, y, z with the positive half first: axis 0 with sign -1 gives 3, the -x half.
    static const int32_t codes[3][2] = {{4, 3}, {6, 5}, {1, 2}};
    return codes[Axis][Sign > 0 ? 0 : 1];
}

const uint32_t cAxisColor[3] = {0x000000FF, 0x00008000, 0x00FF0000};
const uint32_t cOriginColor = 0x00646464;

// Window pixels over the scene, whatever the scene left switched on: the
// pixel projection replaces both matrices, so both are kept for EndOverlay;
// lighting, depth test and texturing would change the colours, and culling
// would drop every face, since a shape wound counter-clockwise on screen is
// a back face once y points down. Inside glPushAttrib(GL_ALL_ATTRIB_BITS).
void BeginOverlay(const TViewPort& View)
{
    GL.glMatrixMode(GL_PROJECTION);
    GL.glPushMatrix();
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glPushMatrix();
    View.SetPixelProjection();
    GL.glDisable(GL_LIGHTING);
    GL.glDisable(GL_DEPTH_TEST);
    GL.glDisable(GL_CULL_FACE);
    GL.glDisable(GL_TEXTURE_2D);
}

// Both matrices back, the model view selected.
void EndOverlay()
{
    GL.glMatrixMode(GL_PROJECTION);
    GL.glPopMatrix();
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glPopMatrix();
}

} // namespace

void TSnapIn_CoordSystem::ElementEnds(const TViewPort& View, int32_t Axis, int32_t Sign, float& OX, float& OY,
                                      float& EX, float& EY)
{
    // The translation column is not read, so panning leaves the cross in place. In a view 600
    // pixels high with x pointing right, the origin is (50, 550), the +x end (86, 550) and the -x
    // end (32, 550).
    const TOGLmatrix4f& m = View.GetModelMatrix();
    // The world axis in view space (x right, y up); window y grows down.
    float vx = m[size_t(4 * Axis + 0)], vy = m[size_t(4 * Axis + 1)];
    const float len = static_cast<float>(Sign > 0 ? cCoordSystemPositive : cCoordSystemNegative);
    OX = static_cast<float>(cCoordSystemOriginX);
    OY = static_cast<float>(View.GetHeight() - cCoordSystemOriginY);
    EX = OX + vx * len * static_cast<float>(Sign);
    EY = OY - vy * len * static_cast<float>(Sign);
}

bool TSnapIn_CoordSystem::MouseHitTest(TViewPort& View, int32_t X, int32_t Y)
{
    const float px = static_cast<float>(X - View.GetLeft()), py = static_cast<float>(Y - View.GetTop());
    float ox, oy, ex, ey;
    // The origin is the same for every axis. It is tested before the halves because they all start
    // there.
    ElementEnds(View, 0, 1, ox, oy, ex, ey);
    FHovered = 0;
    if (std::hypot(px - ox, py - oy) <= cCoordSystemOriginRadius) {
        FHovered = 7;
        return true;
    }
    // The margin lets a distance of exactly 5 pass the strict comparison below; on a tie the half
    // tested earlier wins.
    float best = static_cast<float>(cCoordSystemHitDistance) + 0.001f;
    for (int32_t axis = 0; axis < 3; ++axis)
        for (int32_t sign : {1, -1}) {
            // The halves are skipped separately: an axis foreshortened to a fifth is 7.2 pixels
            // long on its positive half, still clickable, but 3.6 on its negative half, which is
            // not.
            ElementEnds(View, axis, sign, ox, oy, ex, ey);
            // An axis seen end-on has no half to click.
            if (std::hypot(ex - ox, ey - oy) < 4.0f)
                continue;
            const float d = SegmentDistance(px, py, ox, oy, ex, ey);
            if (d < best) {
                best = d;
                FHovered = ElementCode(axis, sign);
            }
        }
    return FHovered != 0;
}

bool TSnapIn_CoordSystem::MouseDown(TViewPort& View, int32_t X, int32_t Y, TMouseButton Button, TShiftState)
{
    // Another button returns before the hit test and leaves the hovered element as it was. A left
    // press that misses clears it but keeps the last clicked element.
    if (Button != mbLeft || !MouseHitTest(View, X, Y))
        return false;
    FClicked = FHovered;
    return true;
}

bool TSnapIn_CoordSystem::AxisLetterCenter(const TViewPort& View, int32_t Axis, int32_t& X, int32_t& Y)
{
    float ox, oy, ex, ey;
    ElementEnds(View, Axis, 1, ox, oy, ex, ey);
    const float dx = ex - ox, dy = ey - oy, l = std::hypot(dx, dy);
    X = Y = 0;
    if (l < 4.0f)
        return false;
    // 14 pixels past the end along the axis: an end at (86, 550) puts the letter at (100, 550).
    // The length check above also keeps the division away from zero.
    X = static_cast<int32_t>(std::lround(ex + 14.0f * dx / l));
    Y = static_cast<int32_t>(std::lround(ey + 14.0f * dy / l));
    return true;
}

void TSnapIn_CoordSystem::RenderAxes(TViewPort& View) const
{
    if (GL.glBegin == nullptr || GL.glLoadMatrixf == nullptr)
        return;
    // Pushed before the overlay set-up and popped after EndOverlay, which has to restore the
    // matrices itself because the attribute stack does not hold them.
    GL.glPushAttrib(GL_ALL_ATTRIB_BITS);
    BeginOverlay(View);
    GL.glLineWidth(2.0f);
    static const char* const Letters[3] = {"X", "Y", "Z"};
    float ox, oy, ex, ey;
    for (int32_t axis = 0; axis < 3; ++axis) {
        SetGLColor(cAxisColor[axis], 1.0f);
        for (int32_t sign : {1, -1}) {
            ElementEnds(View, axis, sign, ox, oy, ex, ey);
            GL.glBegin(GL_LINES);
            GL.glVertex3f(ox, oy, 0.0f);
            GL.glVertex3f(ex, ey, 0.0f);
            GL.glEnd();
        }
        // Arrow head on the positive half, and the letter beyond it.
        ElementEnds(View, axis, 1, ox, oy, ex, ey);
        int32_t lx, ly;
        if (AxisLetterCenter(View, axis, lx, ly)) {
            const float dx = ex - ox, dy = ey - oy, l = std::hypot(dx, dy);
            const float ux = dx / l, uy = dy / l;
            GL.glBegin(GL_TRIANGLES);
            // For an end at (86, 550) the tip is (92, 550), 8 pixels short of the letter's centre,
            // with the base corners 4 to each side.
            GL.glVertex3f(ex + 6.0f * ux, ey + 6.0f * uy, 0.0f);
            GL.glVertex3f(ex - 4.0f * uy, ey + 4.0f * ux, 0.0f);
            GL.glVertex3f(ex + 4.0f * uy, ey - 4.0f * ux, 0.0f);
            GL.glEnd();
            PortableDrawText(lx, ly, Letters[axis], true);
        }
    }
    ElementEnds(View, 0, 1, ox, oy, ex, ey);
    SetGLColor(cOriginColor, 1.0f);
    // The point size is a diameter, so this asks for a dot as wide as the circle MouseHitTest
    // accepts.
    GL.glPointSize(2.0f * cCoordSystemOriginRadius);
    GL.glBegin(GL_POINTS);
    GL.glVertex3f(ox, oy, 0.0f);
    GL.glEnd();
    EndOverlay();
    GL.glPopAttrib();
}

TSnapIn_Background_Gradient::TSnapIn_Background_Gradient(TOGLscreen* AScreen) : FScreen(AScreen) {}

TSnapIn_Background_Gradient::~TSnapIn_Background_Gradient()
{
    if (FEngineClass != nullptr)
        GlobalOGLrenderEngineRegistry().ReleaseEngine(FEngineClass);
}

void TSnapIn_Background_Gradient::SetColors(const TOGLgradientCorner& TopLeft, const TOGLgradientCorner& TopRight,
                                            const TOGLgradientCorner& BottomRight,
                                            const TOGLgradientCorner& BottomLeft)
{
    FCorners[0] = TopLeft;
    FCorners[1] = TopRight;
    FCorners[2] = BottomRight;
    FCorners[3] = BottomLeft;
}

bool TSnapIn_Background_Gradient::Render(TViewPort& View)
{
    // The engine is acquired on the first draw and kept; if neither class yields one, the next
    // call tries again.
    if (FEngine == nullptr) {
        for (const TOGLrenderEngineClass* c : {&TOGLrenderEngineBackgroundGradient::EngineClass,
                                               &TOGLrenderEngineBackgroundGradientFallback::EngineClass}) {
            FEngine = GlobalOGLrenderEngineRegistry().AcquireEngine(c);
            if (FEngine != nullptr) {
                FEngineClass = c;
                break;
            }
        }
        if (FEngine == nullptr)
            return false;
    }
    auto* grad = dynamic_cast<IOGLrenderEngineBGgradient*>(FEngine);
    if (grad == nullptr || FScreen == nullptr)
        return false;
    // Colours, screen and view are handed over before each draw because the engine is shared and
    // may hold another user's values.
    grad->SetGradientColors(FCorners[0], FCorners[1], FCorners[2], FCorners[3]);
    TOGLstate state;
    state.SetViewport(View.GetLeft(), View.GetTop(), View.GetWidth(), View.GetHeight());
    FEngine->SetScreen(FScreen);
    FEngine->SetView(&state);
    FEngine->Render();
    return true;
}

bool TSnapIn_Logo::Render(TViewPort& View)
{
    if (FTexture.GetManagerID() == 0 || GL.glBegin == nullptr || !GLExt.HasTextures())
        return false;
    GL.glPushAttrib(GL_ALL_ATTRIB_BITS);
    BeginOverlay(View);
    GL.glEnable(GL_BLEND);
    GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GL.glEnable(GL_TEXTURE_2D);
    FTexture.GetTextureID();
    GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const float w = float(FTexture.GetWidth()), h = float(FTexture.GetHeight());
    // An 800 by 600 view with a 120 by 40 logo puts its top left corner at (670, 550).
    const float x = float(View.GetWidth()) - 10.0f - w, y = float(View.GetHeight()) - 10.0f - h;
    const float u = FTexture.GetUsedX(), v = FTexture.GetUsedY();
    // The image's top row lies at v of the used part's top.
    GL.glBegin(GL_QUADS);
    GLExt.glTexCoord2f(0.0f, v);
    GL.glVertex3f(x, y, 0.0f);
    GLExt.glTexCoord2f(u, v);
    GL.glVertex3f(x + w, y, 0.0f);
    GLExt.glTexCoord2f(u, 0.0f);
    GL.glVertex3f(x + w, y + h, 0.0f);
    GLExt.glTexCoord2f(0.0f, 0.0f);
    GL.glVertex3f(x, y + h, 0.0f);
    GL.glEnd();
    GL.glDisable(GL_TEXTURE_2D);
    EndOverlay();
    GL.glPopAttrib();
    return true;
}
