// The volume-cut plane on a real context (Mesa under Xvfb): the rectangle
// is shaded in the plane colour with its lightness lowered towards one
// corner, and its grid lines, drawn at the depth of the fill that polygon
// offset pushes back, show over a part behind it; beside the plane the part
// shows.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "foundation/math/Unit_ColorMixing.h"
#include "foundation/math/Unit_ViewPort.h"
#include "modules/default/cutting/Unit_VolumeCut_CutterObject.h"
#include "render/Unit_OpenGL.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "render/qt/Unit_OpenGLExtBinding.h"
#include "tests/modules/system/qt/SystemGLTestApp.h"
#include "tests/render/qt/GLTestDisplay.h"

namespace {

class TNoSnapIn : public IVolumeCutSnapIn {
public:
    TQGM_MeshTree* GetMeshTree() override { return nullptr; }
    void GetMousePosition(int32_t& X, int32_t& Y) override { X = Y = 0; }
    void PassToModule(const std::string&, int32_t, int32_t) override {}
};

QRgb Packed(uint32_t C) { return qRgb(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF)); }

bool Near(QRgb A, QRgb B, int Tolerance = 12)
{
    return std::abs(qRed(A) - qRed(B)) <= Tolerance && std::abs(qGreen(A) - qGreen(B)) <= Tolerance &&
           std::abs(qBlue(A) - qBlue(B)) <= Tolerance;
}

TEST(VolumeCutPlaneGL, ShadedPlaneWithGridLinesOverAPartBehind)
{
    QV_REQUIRE_SYSTEM_GL();
    constexpr int W = 200, H = 200;
    auto Screen = std::make_unique<TOGLscreenWidget>();
    Screen->resize(W, H);
    TViewPort View;
    View.SetViewport(0, 0, W, H);
    View.SetZoom(200.0f);
    TNoSnapIn S;
    TCutterObject_Plane Plane(&S);
    // The z plane through the origin, 100 x 100 mm: 11 lines each way, 10 mm
    // apart, seen from above.
    Plane.SetPlaneForAxis(2, TOutbox{{-50, -50, -50, 0}, {50, 50, 50, 0}}, 0.0f, false);
    Plane.HalfSizeU = 50.0f;
    Plane.HalfSizeV = 50.0f;
    bool Drawn = false;
    const QImage Img = gltest::RenderAndGrab(
        *Screen,
        [&] {
            ASSERT_TRUE(BindOpenGLExtToCurrentContext());
            GL.glViewport(0, 0, W, H);
            GL.SetClearColor(0x00FFFFFF);
            GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            View.ApplyMatrices();
            GL.glEnable(GL_DEPTH_TEST);
            GL.glDisable(GL_LIGHTING);
            // A grey part face 20 mm below the plane, wider than it.
            GL.glColor4f(0.25f, 0.25f, 0.25f, 1.0f);
            GL.glBegin(GL_QUADS);
            GL.glVertex3f(-90, -90, -20);
            GL.glVertex3f(90, -90, -20);
            GL.glVertex3f(90, 90, -20);
            GL.glVertex3f(-90, 90, -20);
            GL.glEnd();
            Plane.RenderTransparent();
        },
        &Drawn);
    ASSERT_TRUE(Drawn);
    const uint32_t Base = 0xF0CAA6;
    auto At = [&](float X, float Y) {
        const TWindowPoint P = View.ProjectToWindow(X, Y, 0);
        return Img.pixel(P.X, P.Y);
    };
    // A one-pixel line lies on the pixel of its position or next to it.
    auto LineNear = [&](float X, float Y, QRgb C) {
        const TWindowPoint P = View.ProjectToWindow(X, Y, 0);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Img.valid(P.X + dx, P.Y + dy) && Near(Img.pixel(P.X + dx, P.Y + dy), C, 16))
                    return true;
        return false;
    };
    // Beside the plane: the part.
    EXPECT_TRUE(Near(At(75, 75), qRgb(64, 64, 64))) << std::hex << At(75, 75);
    // On a grid line (x = 0 and y = 5 between lines).
    const QRgb Line = Packed(ChangeColorLightness(Base, -50));
    EXPECT_TRUE(LineNear(0.0f, 5.0f, Line)) << std::hex << At(0.0f, 5.0f);
    EXPECT_TRUE(LineNear(5.0f, 20.0f, Line)) << std::hex << At(5.0f, 20.0f);
    EXPECT_TRUE(LineNear(-50.0f, 5.0f, Line)) << std::hex << At(-50.0f, 5.0f);
    // Between lines: the fill, lighter than the lines; the corner (+HU, -HV)
    // keeps the full colour, (-HU, -HV) is 30 darker. V runs along -y.
    const QRgb Fill = At(5.0f, 5.0f);
    EXPECT_GT(qRed(Fill) + qGreen(Fill) + qBlue(Fill), qRed(Line) + qGreen(Line) + qBlue(Line) + 60);
    EXPECT_TRUE(Near(At(45, 45), Packed(Base), 20)) << std::hex << At(45, 45);
    EXPECT_TRUE(Near(At(-45, 45), Packed(ChangeColorLightness(Base, -30)), 20)) << std::hex << At(-45, 45);
    Screen->MakeCurrent();
    Screen.reset();
}

} // namespace
