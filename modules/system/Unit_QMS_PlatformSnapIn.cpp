/*
 * Draws the build platform with immediate-mode OpenGL in two passes, one for the lines and one for
 * the plate. Both first ask CanDraw for a usable extent and return false before any GL state is
 * touched. After that, state changes sit between glPushAttrib and glPopAttrib, so the caller gets
 * its own state back; an early return placed between the two would leave the attribute stack
 * unbalanced.
 */
#include "modules/system/Unit_QMS_PlatformSnapIn.h"

#include <cmath>

#include "render/Unit_OpenGL.h"

int32_t TSnapIn_Platform::GridLineCount(float Extent, float Spacing)
{
    // NaN fails both comparisons.
    if (!(Extent > 0.0f) || !(Spacing > 0.0f) || !std::isfinite(Extent) || !std::isfinite(Spacing))
        return 0;
    // Extent 100 at spacing 50 gives ceil(2) - 1 = 1 line, at 50; extent 120 gives ceil(2.4) - 1 =
    // 2, at 50 and 100. Taking one off the ceiling keeps a line from falling on the outline.
    const double n = std::ceil(double(Extent) / double(Spacing)) - 1.0;
    if (n <= 0.0)
        return 0;
    // The limit is compared as a double, because casting a value too large for int32_t is
    // undefined.
    return n >= double(cPlatformMaxGridLines) ? cPlatformMaxGridLines : int32_t(n);
}

bool TSnapIn_Platform::CanDraw(float& X, float& Y) const
{
    if (GL.glBegin == nullptr || GL.glVertex3f == nullptr)
        return false;
    const TVector3f s = GetSize();
    X = s.x;
    Y = s.y;
    return X > 0.0f && Y > 0.0f && std::isfinite(X) && std::isfinite(Y);
}

bool TSnapIn_Platform::RenderLines(TViewPort&) const
{
    float x = 0.0f, y = 0.0f;
    if (!CanDraw(x, y))
        return false;
    GL.glPushAttrib(GL_ALL_ATTRIB_BITS);
    GL.glDisable(GL_LIGHTING);
    GL.glDisable(GL_TEXTURE_2D);
    GL.glEnable(GL_DEPTH_TEST);
    GL.glLineWidth(1.0f);
    SetGLColor(GetColor(), 1.0f);
    GL.glBegin(GL_LINES);
    const float corners[4][2] = {{0.0f, 0.0f}, {x, 0.0f}, {x, y}, {0.0f, y}};
    for (int i = 0; i < 4; ++i) {
        GL.glVertex3f(corners[i][0], corners[i][1], 0.0f);
        GL.glVertex3f(corners[(i + 1) % 4][0], corners[(i + 1) % 4][1], 0.0f);
    }
    const int32_t nx = GridLineCount(x, GridSpacing), ny = GridLineCount(y, GridSpacing);
    for (int32_t k = 1; k <= nx; ++k) {
        const float g = float(k) * GridSpacing;
        GL.glVertex3f(g, 0.0f, 0.0f);
        GL.glVertex3f(g, y, 0.0f);
    }
    for (int32_t k = 1; k <= ny; ++k) {
        const float g = float(k) * GridSpacing;
        GL.glVertex3f(0.0f, g, 0.0f);
        GL.glVertex3f(x, g, 0.0f);
    }
    GL.glEnd();
    GL.glPopAttrib();
    return true;
}

bool TSnapIn_Platform::RenderPlate(TViewPort&) const
{
    float x = 0.0f, y = 0.0f;
    if (!CanDraw(x, y))
        return false;
    GL.glPushAttrib(GL_ALL_ATTRIB_BITS);
    GL.glDisable(GL_LIGHTING);
    GL.glDisable(GL_TEXTURE_2D);
    // Seen from below as well as from above.
    GL.glDisable(GL_CULL_FACE);
    GL.glEnable(GL_DEPTH_TEST);
    GL.glEnable(GL_BLEND);
    GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Plate and lines share z = 0, so without the offset their depth values would compete and
    // flicker.
    GL.glEnable(GL_POLYGON_OFFSET_FILL);
    GL.glPolygonOffset(1.0f, 1.0f);
    SetGLColor(GetColor(), cPlatformPlateAlpha);
    GL.glBegin(GL_QUADS);
    GL.glVertex3f(0.0f, 0.0f, 0.0f);
    GL.glVertex3f(x, 0.0f, 0.0f);
    GL.glVertex3f(x, y, 0.0f);
    GL.glVertex3f(0.0f, y, 0.0f);
    GL.glEnd();
    GL.glPopAttrib();
    return true;
}
