// The scene snap-ins on a real context (Mesa under Xvfb): the coordinate
// cross draws each axis half in its axis colour between the pixels its own
// geometry names, the arrow heads, the grey origin and the axis letters
// (texts of the global text renderer) and nothing elsewhere, whatever state
// the scene left behind; the logo draws its image upright in the lower
// right corner, 10 pixels in, and nothing elsewhere.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "SystemQtTestApp.h"
#include "foundation/math/Unit_ViewPort.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_OpenGLExt.h"
#include "render/Unit_PortableTextRenderer.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "render/qt/Unit_OpenGLExtBinding.h"
#include "render/qt/Unit_QtTextRenderer.h"
#include "tests/render/qt/GLTestDisplay.h"

#include "tests/modules/system/qt/SystemGLTestApp.h"

namespace {

constexpr uint32_t cAxisColors[3] = {0x000000FF, 0x00008000, 0x00FF0000};

QRgb Packed(uint32_t C) { return qRgb(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF)); }

bool Near(QRgb A, QRgb B, int Tolerance = 24)
{
    return std::abs(qRed(A) - qRed(B)) <= Tolerance && std::abs(qGreen(A) - qGreen(B)) <= Tolerance &&
           std::abs(qBlue(A) - qBlue(B)) <= Tolerance;
}

// Whether a pixel of the colour lies at (X, Y) or next to it.
bool ColourNear(const QImage& Img, float X, float Y, QRgb C)
{
    const int cx = int(std::lround(X)), cy = int(std::lround(Y));
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x)
            if (Img.valid(x, y) && Near(Img.pixel(x, y), C))
                return true;
    return false;
}

class SceneSnapInsGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        QV_REQUIRE_SYSTEM_GL();
        Screen = std::make_unique<TOGLscreenWidget>();
        Screen->resize(cW, cH);
        View.SetViewport(0, 0, cW, cH);
    }
    void TearDown() override
    {
        if (!Screen)
            return;
        Screen->MakeCurrent();
        BindOpenGLExtToCurrentContext();
        SetTextRenderManager(nullptr);
        SetOGLtextureManager(nullptr);
        Screen.reset();
    }
    // Draws Body over white and answers the picture. With Texts, the Qt
    // text renderer is the global one while Body runs.
    QImage Draw(const std::function<void()>& Body, bool Texts = false)
    {
        bool Drawn = false;
        QImage Img = gltest::RenderAndGrab(
            *Screen,
            [&] {
                ASSERT_TRUE(BindOpenGLExtToCurrentContext());
                SetOGLtextureManager(&Textures);
                if (Texts)
                    SetTextRenderManager(std::make_unique<TQtTextRenderManager>());
                // A fresh start: the context keeps the last frame's state.
                for (GLenum cap : {GL_CULL_FACE, GL_TEXTURE_2D, GL_LIGHTING, GL_DEPTH_TEST, GL_BLEND})
                    GL.glDisable(cap);
                GL.glMatrixMode(GL_PROJECTION);
                GL.glLoadIdentity();
                GL.glMatrixMode(GL_MODELVIEW);
                GL.glLoadIdentity();
                GL.glViewport(0, 0, cW, cH);
                GL.SetClearColor(0x00FFFFFF);
                GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                Body();
                // The texts' textures go while the context is current.
                SetTextRenderManager(nullptr);
            },
            &Drawn);
        EXPECT_TRUE(Drawn);
        return Img;
    }

    static constexpr int cW = 256, cH = 192;
    std::unique_ptr<TOGLscreenWidget> Screen;
    TOGLtextureManager Textures;
    TViewPort View;
};

} // namespace

TEST_F(SceneSnapInsGL, AxesAreDrawnInTheirColoursBetweenTheirEnds)
{
    TSnapIn_CoordSystem cross;
    for (int32_t orientation : {int32_t(voIso), int32_t(voFront), int32_t(voTop)}) {
        View.SetOrientation(orientation);
        const QImage img = Draw([&] { cross.RenderAxes(View); });
        int checked = 0;
        float ox = 0, oy = 0;
        for (int32_t axis = 0; axis < 3; ++axis)
            for (int32_t sign : {1, -1}) {
                float ex, ey;
                TSnapIn_CoordSystem::ElementEnds(View, axis, sign, ox, oy, ex, ey);
                const float len = std::hypot(ex - ox, ey - oy);
                if (len < 4.0f)
                    continue;
                // Along the half, clear of the origin's square.
                for (float f : {0.55f, 0.7f, 0.85f}) {
                    const float x = ox + f * (ex - ox), y = oy + f * (ey - oy);
                    if (f * len < 10.0f)
                        continue;
                    EXPECT_TRUE(ColourNear(img, x, y, Packed(cAxisColors[axis])))
                        << orientation << " axis " << axis << " sign " << sign << " at " << f;
                    ++checked;
                }
                // Inside the arrow head, just beyond the positive end.
                if (sign > 0) {
                    const float ux = (ex - ox) / len, uy = (ey - oy) / len;
                    EXPECT_TRUE(ColourNear(img, ex + 2.0f * ux, ey + 2.0f * uy, Packed(cAxisColors[axis])))
                        << orientation << " arrow of axis " << axis;
                }
            }
        EXPECT_GE(checked, 8) << orientation;
        EXPECT_TRUE(Near(img.pixel(int(ox), int(oy)), qRgb(100, 100, 100), 4)) << orientation;
        // Nothing away from the cross.
        int stray = 0;
        for (int y = 0; y < cH; ++y)
            for (int x = 0; x < cW; ++x)
                if (std::hypot(x - ox, y - oy) > 56.0f && img.pixel(x, y) != qRgb(255, 255, 255))
                    ++stray;
        EXPECT_EQ(stray, 0) << orientation;
    }
}

TEST_F(SceneSnapInsGL, AxisLettersAppearBeyondTheArrowsInTheAxisColours)
{
    TSnapIn_CoordSystem cross;
    View.SetOrientation(voIso);
    const QImage plain = Draw([&] { cross.RenderAxes(View); });
    int32_t extent[3][2] = {};
    const QImage lettered = Draw(
        [&] {
            const char* letters[3] = {"X", "Y", "Z"};
            for (int i = 0; i < 3; ++i)
                PortableTextExtent(letters[i], extent[i][0], extent[i][1]);
            cross.RenderAxes(View);
        },
        true);
    int32_t cx[3], cy[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
        ASSERT_TRUE(TSnapIn_CoordSystem::AxisLetterCenter(View, axis, cx[axis], cy[axis]));
        ASSERT_GT(extent[axis][0], 0);
    }
    // Every pixel the letters change lies in a letter's box, and each box
    // holds pixels of its axis colour.
    int inLetter[3] = {0, 0, 0}, stray = 0;
    for (int y = 0; y < cH; ++y)
        for (int x = 0; x < cW; ++x) {
            if (plain.pixel(x, y) == lettered.pixel(x, y))
                continue;
            bool found = false;
            for (int a = 0; a < 3 && !found; ++a) {
                const int l = cx[a] - extent[a][0] / 2, t = cy[a] - extent[a][1] / 2;
                if (x >= l && x < l + extent[a][0] && y >= t && y < t + extent[a][1]) {
                    found = true;
                    if (Near(lettered.pixel(x, y), Packed(cAxisColors[a]), 60))
                        ++inLetter[a];
                }
            }
            stray += found ? 0 : 1;
        }
    EXPECT_EQ(stray, 0);
    for (int a = 0; a < 3; ++a)
        EXPECT_GE(inLetter[a], 3) << "axis " << a;
    // An axis seen end-on has no letter.
    View.SetOrientation(voTop);
    int32_t x, y;
    EXPECT_FALSE(TSnapIn_CoordSystem::AxisLetterCenter(View, 2, x, y));
    EXPECT_TRUE(TSnapIn_CoordSystem::AxisLetterCenter(View, 0, x, y));
}

namespace {

// What a scene may leave switched on when the overlays are drawn.
struct TLeftover {
    const char* Name;
    std::function<void(GLuint Texture)> Apply;
};

const TLeftover cLeftovers[] = {
    {"culling", [](GLuint) { GL.glEnable(GL_CULL_FACE); }},
    {"texturing",
     [](GLuint T) {
         GLExt.glBindTexture(GL_TEXTURE_2D, T);
         GL.glEnable(GL_TEXTURE_2D);
     }},
    {"lighting and depth",
     [](GLuint) {
         GL.glEnable(GL_LIGHTING);
         GL.glEnable(GL_DEPTH_TEST);
     }},
    {"matrices",
     [](GLuint) {
         GL.glMatrixMode(GL_PROJECTION);
         GL.glLoadIdentity();
         GL.glScalef(0.5f, 0.25f, 1.0f);
         GL.glMatrixMode(GL_MODELVIEW);
         GL.glLoadIdentity();
         GL.glTranslatef(0.3f, -0.2f, 0.1f);
     }},
};

// A texture of transparent black: whatever samples it draws black.
GLuint MakeBlackTexture()
{
    GLuint t = 0;
    GLExt.glGenTextures(1, &t);
    GLExt.glBindTexture(GL_TEXTURE_2D, t);
    const uint8_t px[4 * 4 * 4] = {};
    GLExt.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GLExt.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GLExt.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    GLExt.glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// The current matrix of a stack and the switches the leftovers touch.
struct TGLStateSnapshot {
    GLfloat Projection[16], ModelView[16];
    GLboolean Cull, Texture, Lighting, Depth;
    GLint Mode;
    bool operator==(const TGLStateSnapshot& O) const
    {
        for (int i = 0; i < 16; ++i)
            if (Projection[i] != O.Projection[i] || ModelView[i] != O.ModelView[i])
                return false;
        return Cull == O.Cull && Texture == O.Texture && Lighting == O.Lighting && Depth == O.Depth && Mode == O.Mode;
    }
};

TGLStateSnapshot Snapshot()
{
    TGLStateSnapshot s{};
    GL.glGetFloatv(GL_PROJECTION_MATRIX, s.Projection);
    GL.glGetFloatv(GL_MODELVIEW_MATRIX, s.ModelView);
    GL.glGetIntegerv(GL_MATRIX_MODE, &s.Mode);
    s.Cull = GL.glIsEnabled(GL_CULL_FACE);
    s.Texture = GL.glIsEnabled(GL_TEXTURE_2D);
    s.Lighting = GL.glIsEnabled(GL_LIGHTING);
    s.Depth = GL.glIsEnabled(GL_DEPTH_TEST);
    return s;
}

} // namespace

TEST_F(SceneSnapInsGL, OverlaysIgnoreAndKeepWhatTheSceneLeftBehind)
{
    TSnapIn_CoordSystem cross;
    TSnapIn_Logo logo;
    View.SetOrientation(voIso);
    std::vector<uint8_t> image(16 * 8 * 4, 0);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i] = 200;
        image[i + 3] = 255;
    }
    const auto scene = [&](const TLeftover* L) {
        return Draw([&] {
            ASSERT_TRUE(logo.SetImage(16, 8, image.data(), image.size()));
            const GLuint black = MakeBlackTexture();
            if (L != nullptr)
                L->Apply(black);
            const TGLStateSnapshot before = Snapshot();
            cross.RenderAxes(View);
            EXPECT_TRUE(Snapshot() == before) << (L ? L->Name : "clean") << ": the axes changed the state";
            EXPECT_TRUE(logo.Render(View));
            EXPECT_TRUE(Snapshot() == before) << (L ? L->Name : "clean") << ": the logo changed the state";
            GLExt.glDeleteTextures(1, &black);
            // The image's texture belongs to this frame's context.
            logo.SetImage(0, 0, nullptr, 0);
        });
    };
    const QImage clean = scene(nullptr);
    // The logo is there in the clean picture.
    EXPECT_TRUE(Near(clean.pixel(cW - 10 - 8, cH - 10 - 4), qRgb(200, 0, 0), 2));
    for (const TLeftover& l : cLeftovers) {
        const QImage img = scene(&l);
        int differ = 0;
        for (int y = 0; y < cH; ++y)
            for (int x = 0; x < cW; ++x)
                differ += img.pixel(x, y) != clean.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0) << l.Name;
    }
}

TEST_F(SceneSnapInsGL, LogoDrawsItsImageUprightInTheLowerRightCornerOnly)
{
    // 20 x 10: red top left, green top right, blue bottom left, yellow
    // bottom right; the last column is fully transparent.
    constexpr int w = 20, h = 10;
    std::vector<uint8_t> image(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &image[(size_t(y) * w + size_t(x)) * 4];
            const bool right = x >= w / 2, bottom = y >= h / 2;
            p[0] = uint8_t(!bottom ? (right ? 0 : 255) : (right ? 255 : 0));
            p[1] = uint8_t(right ? 255 : 0);
            p[2] = uint8_t(bottom && !right ? 255 : 0);
            p[3] = uint8_t(x == w - 1 ? 0 : 255);
        }
    TSnapIn_Logo logo;
    bool drawn = false;
    const QImage img = Draw([&] {
        ASSERT_TRUE(logo.SetImage(w, h, image.data(), image.size()));
        drawn = logo.Render(View);
        logo.SetImage(0, 0, nullptr, 0);
    });
    EXPECT_TRUE(drawn);
    const int L = cW - 10 - w, T = cH - 10 - h;
    const struct {
        int X, Y;
        QRgb Colour;
    } quadrants[] = {{L + 2, T + 2, qRgb(255, 0, 0)},
                     {L + w - 4, T + 2, qRgb(0, 255, 0)},
                     {L + 2, T + h - 3, qRgb(0, 0, 255)},
                     {L + w - 4, T + h - 3, qRgb(255, 255, 0)},
                     // The transparent column shows the background.
                     {L + w - 1, T + 2, qRgb(255, 255, 255)}};
    for (const auto& q : quadrants)
        EXPECT_TRUE(Near(img.pixel(q.X, q.Y), q.Colour, 2))
            << q.X << "," << q.Y << " " << std::hex << img.pixel(q.X, q.Y);
    int inside = 0, outside = 0;
    for (int y = 0; y < cH; ++y)
        for (int x = 0; x < cW; ++x) {
            if (img.pixel(x, y) == qRgb(255, 255, 255))
                continue;
            const bool in = x >= L && x < L + w && y >= T && y < T + h;
            (in ? inside : outside)++;
        }
    EXPECT_EQ(inside, (w - 1) * h);
    EXPECT_EQ(outside, 0);
}
