// Textures on a real context: counted ids whose GL texture goes at count 0,
// images in power-of-two textures, and texts rendered by the Qt renderer
// that fit their texture and land where DrawText puts them.

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/math/Unit_ViewPort.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_OpenGLExt.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "render/qt/Unit_OpenGLExtBinding.h"
#include "render/qt/Unit_QtTextRenderer.h"
#include "tests/render/qt/GLTestDisplay.h"

namespace {

// These tests create textures in a current context and check their reference counts, their
// power-of-two sizes and the place where rendered text appears. Draw runs a test's body with the
// context current and the extension table bound, then returns the picture. Each body makes its own
// texture manager, so the manager and its textures go while the context is still there. Code that
// finds the manager through the global pointer needs SetOGLtextureManager first, and the pointer
// is cleared again before the local manager goes out of scope.
class Textures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gltest::GLApplication(), nullptr) << gltest::XvfbServer().Error;
        Screen = std::make_unique<TOGLscreenWidget>();
        Screen->resize(256, 128);
    }
    void TearDown() override
    {
        Screen->MakeCurrent();
        BindOpenGLExtToCurrentContext();
        // Clears the global pointer also when a failed assertion left a body before its own reset.
        SetOGLtextureManager(nullptr);
        Screen.reset();
    }
    QImage Draw(const std::function<void()>& Body)
    {
        bool Drawn = false;
        QImage Img = gltest::RenderAndGrab(
            *Screen,
            [&] {
                ASSERT_TRUE(BindOpenGLExtToCurrentContext());
                Body();
            },
            &Drawn);
        EXPECT_TRUE(Drawn);
        return Img;
    }

    std::unique_ptr<TOGLscreenWidget> Screen;
    // Left, top, right and bottom of the expected text, the last two exclusive. The body fills it
    // in while the renderer exists, and the pixel check reads it after Draw has returned.
    int Box[4] = {0, 0, 0, 0};
};

} // namespace

TEST_F(Textures, TextureIsDeletedWhenItsCountReachesZero)
{
    Draw([&] {
        TOGLtextureManager tm;
        // 4 by 4 pixels at four bytes each, 64 bytes in all; the first call below offers 63 and is
        // refused with id 0.
        const std::vector<uint8_t> px(4 * 4 * 4, 200);
        EXPECT_EQ(tm.CreateTexture("t", 4, 4, px.data(), px.size() - 1), 0); // too few bytes
        EXPECT_EQ(tm.CreateTexture("t", 0, 4, px.data(), px.size()), 0);
        const int32_t id = tm.CreateTexture("t", 4, 4, px.data(), px.size());
        ASSERT_GT(id, 0);
        const GLuint name = tm.GetGLTextureName(id);
        ASSERT_NE(name, 0u);
        // A new texture starts with a count of 1, so this acquire makes it 2 and two releases are
        // needed to delete it.
        EXPECT_TRUE(tm.AcquireTexture(id));
        EXPECT_EQ(tm.GetRefCount(id), 2);
        tm.ReleaseTexture(id);
        EXPECT_TRUE(GLExt.glIsTexture(name));
        // Zero, negative and unknown ids are ignored; the count of the real texture stays at 1.
        tm.ReleaseTexture(0);
        tm.ReleaseTexture(-3);
        tm.ReleaseTexture(id + 100);
        EXPECT_EQ(tm.GetRefCount(id), 1);
        tm.ReleaseTexture(id);
        EXPECT_FALSE(GLExt.glIsTexture(name));
        // Once deleted, the id stays dead: it has no GL name and cannot be acquired again.
        EXPECT_EQ(tm.GetGLTextureName(id), 0u);
        EXPECT_FALSE(tm.AcquireTexture(id));
        EXPECT_EQ(tm.GetTextureCount(), 0);
    });
}

TEST_F(Textures, ImageGoesIntoAPowerOfTwoTexture)
{
    Draw([&] {
        TOGLtextureManager tm;
        // The texture object below is given no manager, yet its id is counted in tm, so the global
        // pointer must be set before it loads.
        SetOGLtextureManager(&tm);
        {
            TGLTexture t;
            const std::vector<uint8_t> px(3 * 5 * 4, 90);
            // 3 * 5 * 4 = 60 bytes are needed; 56, one pixel short, are refused.
            EXPECT_FALSE(t.LoadFromImage(3, 5, px.data(), px.size() - 4));
            ASSERT_TRUE(t.LoadFromImage(3, 5, px.data(), px.size()));
            // Each side is rounded up to a power of two by itself, 3 to 4 and 5 to 8. The used
            // part is then 3 / 4 = 0.75 across and 5 / 8 = 0.625 down.
            EXPECT_EQ(t.GetTextureWidth(), 4);
            EXPECT_EQ(t.GetTextureHeight(), 8);
            EXPECT_FLOAT_EQ(t.GetUsedX(), 0.75f);
            EXPECT_FLOAT_EQ(t.GetUsedY(), 0.625f);
            EXPECT_NE(t.GetTextureID(), 0u);
            EXPECT_EQ(tm.GetTextureCount(), 1);
        }
        // Freeing the texture released its id.
        EXPECT_EQ(tm.GetTextureCount(), 0);
        SetOGLtextureManager(nullptr);
    });
}

TEST_F(Textures, RenderedTextFitsItsPowerOfTwoTextureAndIsDrawnThere)
{
    const QImage img = Draw([&] {
        TOGLtextureManager tm;
        SetOGLtextureManager(&tm);
        {
            // The renderer lives in an inner scope so that it is destroyed before tm, which still
            // has to count its textures down.
            TQtTextRenderManager r;
            for (const char* text : {"W", "0.50 mm", "A longer label of a marking", "Ärger"}) {
                TPortableTextRenderObject* o = r.GetTextObject(text);
                ASSERT_NE(o, nullptr) << text;
                EXPECT_GT(o->Width, 0);
                EXPECT_GE(o->TextureWidth, o->Width) << text;
                // Below twice the text's size means the smallest fitting power of two: a width of
                // 33 allows 64, but not 128.
                EXPECT_LT(o->TextureWidth, 2 * o->Width) << text;
                EXPECT_GE(o->TextureHeight, o->Height) << text;
                EXPECT_LT(o->TextureHeight, 2 * o->Height) << text;
                // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 &
                // 47 is 32.
                EXPECT_EQ(o->TextureWidth & (o->TextureWidth - 1), 0) << text;
                EXPECT_EQ(o->TextureHeight & (o->TextureHeight - 1), 0) << text;
                EXPECT_NE(tm.GetGLTextureName(o->TextureID), 0u);
            }
            EXPECT_EQ(r.GetRenderCount(), 4);
            // A text asked for again comes from the renderer's store, so the render count stays at
            // 4.
            r.GetTextObject("W");
            EXPECT_EQ(r.GetRenderCount(), 4);

            TViewPort view;
            // The viewport has the size of the screen widget, so with the pixel projection the 20
            // and 30 passed to DrawText are image pixels.
            view.SetViewport(0, 0, 256, 128);
            GL.SetClearColor(0);
            GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            view.SetPixelProjection();
            GL.glMatrixMode(GL_MODELVIEW);
            GL.glLoadIdentity();
            GL.glColor4f(1, 1, 1, 1);
            r.DrawText(20, 30, "0.50 mm", false);
            int32_t w, h;
            r.GetTextExtent("0.50 mm", w, h);
            // DrawText's point is the upper left corner of the text, and the extent gives the
            // other two sides.
            Box[0] = 20;
            Box[1] = 30;
            Box[2] = 20 + w;
            Box[3] = 30 + h;
        }
        // Freeing the renderer released every text's texture.
        EXPECT_EQ(tm.GetTextureCount(), 0);
        SetOGLtextureManager(nullptr);
    });
    int inside = 0, outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Black background and faint edge pixels of the glyphs are left out.
            if (qGreen(img.pixel(x, y)) < 100)
                continue;
            const bool in = x >= Box[0] && x < Box[2] && y >= Box[1] && y < Box[3];
            (in ? inside : outside)++;
        }
    // Without this bound a picture with no text at all would pass the check for stray pixels.
    EXPECT_GT(inside, 15);
    EXPECT_EQ(outside, 0);
}

// Fontconfig, which Qt's font set-up uses, keeps a cache it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
