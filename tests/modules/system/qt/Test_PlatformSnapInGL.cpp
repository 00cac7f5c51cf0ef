// The platform snap-in on a real context (Mesa under Xvfb; run with
// QT_QPA_PLATFORM=xcb and a display): seen from the top, the plate tints the
// background inside the platform only, its grid lines keep their colour, a
// part standing above the plate stays untinted and a part below it is seen
// through it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <functional>
#include <memory>

#include "SystemQtTestApp.h"
#include "foundation/math/Unit_ViewPort.h"
#include "modules/system/Unit_QMS_PlatformSnapIn.h"
#include "render/Unit_OpenGL.h"
#include "render/qt/Unit_OGLscreenWidget.h"

#include "tests/modules/system/qt/SystemGLTestApp.h"

namespace {

constexpr int cSize = 200;
constexpr uint32_t cBlue = 0x00FF0000;
constexpr uint32_t cRed = 0x000000FF;
constexpr uint32_t cGreen = 0x0000FF00;

// Within Tol of each channel.
bool Is(QRgb P, int R, int G, int B, int Tol = 12)
{
    return std::abs(qRed(P) - R) <= Tol && std::abs(qGreen(P) - G) <= Tol && std::abs(qBlue(P) - B) <= Tol;
}

void Square(float X0, float Y0, float X1, float Y1, float Z, uint32_t Color)
{
    SetGLColor(Color, 1.0f);
    GL.glBegin(GL_QUADS);
    GL.glVertex3f(X0, Y0, Z);
    GL.glVertex3f(X1, Y0, Z);
    GL.glVertex3f(X1, Y1, Z);
    GL.glVertex3f(X0, Y1, Z);
    GL.glEnd();
}

} // namespace

TEST(PlatformSnapInGL, PlateTintsInsideGridKeepsItsColourPartsAboveStayClear)
{
    QV_REQUIRE_SYSTEM_GL();
    auto screen = std::make_unique<TOGLscreenWidget>();
    screen->resize(cSize, cSize);
    TViewPort view;
    view.SetViewport(0, 0, cSize, cSize);
    view.ZoomToBox({-20.0f, -20.0f, -20.0f}, {120.0f, 120.0f, 20.0f});
    TSnapIn_Platform platform;
    platform.Size = {100.0f, 100.0f, 50.0f};
    platform.Color = cRed;
    bool drawn = false;
    const QImage img = gltest::RenderAndGrab(*screen, [&] {
        GL.SetClearColor(cBlue);
        GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GL.glDisable(GL_LIGHTING);
        GL.glEnable(GL_DEPTH_TEST);
        view.ApplyMatrices();
        // The module's order: lines, parts, plate.
        drawn = platform.RenderLines(view);
        Square(60.0f, 60.0f, 90.0f, 90.0f, 10.0f, cGreen);  // stands above
        Square(60.0f, 10.0f, 90.0f, 40.0f, -10.0f, cGreen); // reaches below
        drawn = platform.RenderPlate(view) && drawn;
    });
    ASSERT_TRUE(drawn);
    const auto at = [&](float X, float Y) {
        const TWindowPoint p = view.ProjectToWindow(X, Y, 0.0f);
        return img.pixel(p.X, p.Y);
    };
    // Background under a quarter of red: 0.75 blue + 0.25 red.
    EXPECT_TRUE(Is(at(20.0f, 20.0f), 64, 0, 191)) << std::hex << at(20.0f, 20.0f);
    // Outside the platform the background is untouched.
    EXPECT_TRUE(Is(at(110.0f, 20.0f), 0, 0, 255)) << std::hex << at(110.0f, 20.0f);
    EXPECT_TRUE(Is(at(-10.0f, 50.0f), 0, 0, 255));
    // Grid lines at 50 and the outline in full red.
    for (auto [x, y] : {std::pair{50.0f, 20.0f}, std::pair{20.0f, 50.0f}, std::pair{100.0f, 30.0f},
                        std::pair{30.0f, 0.0f}}) {
        const TWindowPoint p = view.ProjectToWindow(x, y, 0.0f);
        EXPECT_TRUE(gltest::NearPixel(img, p.X, p.Y, [](QRgb c) { return Is(c, 255, 0, 0, 20); })) << x << "," << y;
    }
    // The part above the plate keeps its colour; the one below is tinted.
    EXPECT_TRUE(Is(at(75.0f, 75.0f), 0, 255, 0)) << std::hex << at(75.0f, 75.0f);
    EXPECT_TRUE(Is(at(75.0f, 25.0f), 64, 191, 0)) << std::hex << at(75.0f, 25.0f);
    screen.reset();
}
