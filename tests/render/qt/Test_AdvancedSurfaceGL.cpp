// The repair view's surface buffers on a real context (Mesa's software
// renderer under Xvfb): the selected triangles drawn in one colour and the
// others in another show exactly where the selection says.

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "mesh/repair/Unit_QGM_AdvancedSurface.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_OpenGLExt.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/mesh/model/MeshTestUtil.h"
#include "tests/render/qt/GLTestDisplay.h"

namespace {

constexpr int cSize = 200;

bool IsRed(QRgb P) { return qRed(P) > 200 && qGreen(P) < 40 && qBlue(P) < 40; }
bool IsBlue(QRgb P) { return qBlue(P) > 200 && qRed(P) < 40 && qGreen(P) < 40; }
bool IsBlack(QRgb P) { return qRed(P) < 16 && qGreen(P) < 16 && qBlue(P) < 16; }

} // namespace

TEST(AdvancedSurfaceGL, SelectedTrianglesShowInTheirOwnColour)
{
    ASSERT_NE(gltest::GLApplication(), nullptr) << gltest::XvfbServer().Error;
    TOGLscreenWidget screen;
    screen.resize(cSize, cSize);

    // A 2 x 2 grid of squares over [-0.8, 0.8]² in clip space, facing the
    // viewer: eight triangles, a checkerboard of them selected.
    auto mesh = meshtest::Grid(2);
    for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
        TMeshNode* n = mesh->GetNode(i);
        n->X = -0.8f + 0.8f * n->X;
        n->Y = -0.8f + 0.8f * n->Y;
    }
    // Parts of three faces: the selection crosses part borders.
    TQGM_AdvancedSurface surface(*mesh, 3, true);
    ASSERT_EQ(surface.PartCount(), 3);
    TPackedBitArray flags(static_cast<uint32_t>(mesh->GetFaceCount()));
    const bool selected[8] = {true, false, false, true, true, false, false, true};
    for (uint32_t i = 0; i < 8; ++i)
        flags.SetBit(i, selected[i]);
    surface.ApplySelection(flags);
    ASSERT_EQ(surface.SelectedCount(), 4);

    bool drawn = false;
    const QImage img = gltest::RenderAndGrab(
        screen,
        [&] {
            GL.glViewport(0, 0, cSize, cSize);
            GL.SetClearColor(0x00000000);
            GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            GL.glMatrixMode(GL_PROJECTION);
            GL.glLoadIdentity();
            GL.glMatrixMode(GL_MODELVIEW);
            GL.glLoadIdentity();
            GL.glDisable(GL_LIGHTING);
            GL.glDisable(GL_DEPTH_TEST);
            GL.glDisable(GL_CULL_FACE);
            GL.glDisable(GL_TEXTURE_2D);
            GL.glDisable(GL_BLEND);
            GL.glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
            surface.Draw(1);
            GL.glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
            surface.Draw(2);
            EXPECT_EQ(GL.glGetError(), GLenum(GL_NO_ERROR));
        },
        &drawn);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(img.width(), cSize);

    auto pixelOf = [&](float X, float Y) { return img.pixel(static_cast<int>((X + 1.0f) * 0.5f * cSize),
                                                            static_cast<int>((1.0f - (Y + 1.0f) * 0.5f) * cSize)); };
    for (int32_t i = 0; i < 8; ++i) {
        TVector3f c;
        GetFaceCentroid(mesh->GetFace(i), c);
        const QRgb p = pixelOf(c.x, c.y);
        if (selected[i])
            EXPECT_TRUE(IsRed(p)) << "face " << i << " " << std::hex << p;
        else
            EXPECT_TRUE(IsBlue(p)) << "face " << i << " " << std::hex << p;
    }
    // Outside the grid nothing is drawn.
    EXPECT_TRUE(IsBlack(pixelOf(-0.9f, -0.9f)));
    EXPECT_TRUE(IsBlack(pixelOf(0.9f, 0.9f)));
}

namespace {

// Draws the selected triangles red, the others blue and every edge white
// over a black background.
QImage DrawSurface(TOGLscreenWidget& Screen, const TQGM_AdvancedSurface& Surface, bool* Buffered)
{
    bool drawn = false;
    QImage img = gltest::RenderAndGrab(
        Screen,
        [&] {
            GL.glViewport(0, 0, cSize, cSize);
            GL.SetClearColor(0x00000000);
            GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            GL.glMatrixMode(GL_PROJECTION);
            GL.glLoadIdentity();
            GL.glMatrixMode(GL_MODELVIEW);
            GL.glLoadIdentity();
            GL.glDisable(GL_LIGHTING);
            GL.glDisable(GL_DEPTH_TEST);
            GL.glDisable(GL_CULL_FACE);
            GL.glDisable(GL_TEXTURE_2D);
            GL.glDisable(GL_BLEND);
            GL.glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
            Surface.Draw(1);
            GL.glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
            Surface.Draw(2);
            GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            Surface.DrawEdges();
            *Buffered = Surface.DrewFromBuffers();
            EXPECT_EQ(GL.glGetError(), GLenum(GL_NO_ERROR));
        },
        &drawn);
    EXPECT_TRUE(drawn);
    return img;
}

// The same picture from the client-side arrays of every part.
QImage DrawSurfaceWithoutBuffers(TOGLscreenWidget& Screen, const TQGM_AdvancedSurface& Surface)
{
    const auto gen = GLExt.glGenBuffers;
    GLExt.glGenBuffers = nullptr;
    bool buffered = true;
    QImage img = DrawSurface(Screen, Surface, &buffered);
    GLExt.glGenBuffers = gen;
    EXPECT_FALSE(buffered);
    return img;
}

std::unique_ptr<TQGM_BasicMesh> ClipSpaceGrid(int N)
{
    auto mesh = meshtest::Grid(N);
    for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
        TMeshNode* n = mesh->GetNode(i);
        n->X = -0.9f + 1.8f * n->X / static_cast<float>(N);
        n->Y = -0.9f + 1.8f * n->Y / static_cast<float>(N);
    }
    return mesh;
}

int32_t CountOf(const QImage& Img, bool (*Is)(QRgb))
{
    int32_t n = 0;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            n += Is(Img.pixel(x, y)) ? 1 : 0;
    return n;
}

bool IsWhite(QRgb P) { return qRed(P) > 200 && qGreen(P) > 200 && qBlue(P) > 200; }

} // namespace

// The buffers hold the whole surface; a new selection, a surface rebuilt
// from the one it replaces and a new context draw exactly what the parts'
// own arrays draw.
TEST(AdvancedSurfaceGL, BuffersDrawWhatTheClientArraysDraw)
{
    ASSERT_NE(gltest::GLApplication(), nullptr) << gltest::XvfbServer().Error;
    auto mesh = ClipSpaceGrid(12);
    // Parts of 50 faces: the 288 faces make six parts.
    auto surface = std::make_unique<TQGM_AdvancedSurface>(*mesh, 50, true);
    ASSERT_EQ(surface->PartCount(), 6);
    TPackedBitArray flags(static_cast<uint32_t>(mesh->GetFaceCount()));
    for (uint32_t i = 0; i < flags.Size(); ++i)
        flags.SetBit(i, i % 7 == 0 || (i > 100 && i < 160));
    surface->ApplySelection(flags);

    {
        TOGLscreenWidget screen;
        screen.resize(cSize, cSize);
        bool buffered = false;
        const QImage first = DrawSurface(screen, *surface, &buffered);
        ASSERT_TRUE(GLExt.HasBuffers());
        EXPECT_TRUE(buffered);
        EXPECT_GT(CountOf(first, IsRed), 1000);
        EXPECT_GT(CountOf(first, IsBlue), 1000);
        EXPECT_GT(CountOf(first, IsWhite), 1000);
        EXPECT_EQ(first, DrawSurfaceWithoutBuffers(screen, *surface));

        // Another selection: the triangle lists are uploaded again.
        for (uint32_t i = 0; i < flags.Size(); ++i)
            flags.SetBit(i, i >= 200);
        surface->ApplySelection(flags);
        const QImage second = DrawSurface(screen, *surface, &buffered);
        EXPECT_TRUE(buffered);
        EXPECT_NE(second, first);
        EXPECT_EQ(second, DrawSurfaceWithoutBuffers(screen, *surface));

        // A changed mesh rebuilt from the old surface, into its names.
        for (int32_t i = 0; i < mesh->GetNodeCount(); ++i)
            mesh->GetNode(i)->X *= 0.5f;
        surface = std::make_unique<TQGM_AdvancedSurface>(*mesh, 50, true, std::move(surface));
        surface->ApplySelection(flags);
        const QImage third = DrawSurface(screen, *surface, &buffered);
        EXPECT_TRUE(buffered);
        // Half as wide: more background.
        EXPECT_GT(CountOf(third, IsBlack), CountOf(second, IsBlack) + 5000);
        EXPECT_EQ(third, DrawSurfaceWithoutBuffers(screen, *surface));
    }
    // The context of those buffers is gone: a new one gets its own.
    TOGLscreenWidget other;
    other.resize(cSize, cSize);
    bool buffered = false;
    const QImage again = DrawSurface(other, *surface, &buffered);
    EXPECT_TRUE(buffered);
    EXPECT_EQ(again, DrawSurfaceWithoutBuffers(other, *surface));
    surface.reset();
    // The freed surface's names go at the next buffered draw, which still
    // draws right.
    auto next = std::make_unique<TQGM_AdvancedSurface>(*mesh, 50, true);
    next->ApplySelection(flags);
    EXPECT_EQ(DrawSurface(other, *next, &buffered), again);
}
