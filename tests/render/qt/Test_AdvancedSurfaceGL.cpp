// The repair view's surface buffers on a real context (Mesa's software
// renderer under Xvfb): the selected triangles drawn in one colour and the
// others in another show exactly where the selection says.

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "mesh/repair/Unit_QGM_AdvancedSurface.h"
#include "render/Unit_OpenGL.h"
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
