// Labels on a real context (Mesa under Xvfb): the box's background fills
// the box at the projected point and nothing outside it, the text lies in
// the box a margin in, the drop shadow falls to the lower right, and a
// highlighted box gets its green bands.

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <memory>

#include "foundation/math/Unit_ViewPort.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_PortableTextRenderer.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "render/qt/Unit_OpenGLExtBinding.h"
#include "render/qt/Unit_QtTextRenderer.h"
#include "tests/render/qt/GLTestDisplay.h"

namespace {

constexpr int cW = 256, cH = 128;

class TextLabelsGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gltest::GLApplication(), nullptr) << gltest::XvfbServer().Error;
        Screen = std::make_unique<TOGLscreenWidget>();
        Screen->resize(cW, cH);
        View.SetViewport(0, 0, cW, cH);
    }
    void TearDown() override
    {
        Screen->MakeCurrent();
        BindOpenGLExtToCurrentContext();
        SetTextRenderManager(nullptr);
        SetOGLtextureManager(nullptr);
        Screen.reset();
    }
    // Draws Body over white in window pixels, with the Qt text renderer as
    // the global one, and answers the picture.
    QImage Draw(const std::function<void()>& Body)
    {
        bool Drawn = false;
        QImage Img = gltest::RenderAndGrab(
            *Screen,
            [&] {
                ASSERT_TRUE(BindOpenGLExtToCurrentContext());
                SetOGLtextureManager(&Textures);
                SetTextRenderManager(std::make_unique<TQtTextRenderManager>());
                GL.SetClearColor(0x00FFFFFF);
                GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                View.SetPixelProjection();
                Body();
                // The texts' textures go while the context is current.
                SetTextRenderManager(nullptr);
            },
            &Drawn);
        EXPECT_TRUE(Drawn);
        return Img;
    }

    std::unique_ptr<TOGLscreenWidget> Screen;
    TOGLtextureManager Textures;
    TViewPort View;
};

bool IsBlue(QRgb P) { return qBlue(P) > 200 && qRed(P) < 60 && qGreen(P) < 60; }
bool IsYellow(QRgb P) { return qRed(P) > 150 && qGreen(P) > 150 && qBlue(P) < 110; }
bool IsGreen(QRgb P) { return qGreen(P) > 200 && qRed(P) < 60 && qBlue(P) < 60; }
bool IsShadow(QRgb P)
{
    return qRed(P) > 170 && qRed(P) < 230 && qAbs(qRed(P) - qGreen(P)) < 8 && qAbs(qRed(P) - qBlue(P)) < 8;
}

} // namespace

TEST_F(TextLabelsGL, BackgroundFillsTheBoxAtThePointAndTheTextLiesInside)
{
    // The world point whose pixel is (100, 50).
    const float wx = 200.0f * (100.0f / cW - 0.5f), wy = -100.0f * (50.0f / cH - 0.5f);
    const TWindowPoint at = View.ProjectToWindow(wx, wy, 0.0f);
    ASSERT_EQ(at.X, 100);
    ASSERT_EQ(at.Y, 50);
    int32_t w = 0, h = 0;
    const QImage img = Draw([&] {
        PortableTextExtent("Label", w, h);
        PortableDrawTextLabel(View, wx, wy, 0.0f, "Label", 0x0000FFFF, 0x00FF0000, 0x000000FF, 1.0f, false, 3, false);
    });
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    const int L = 100, T = 50, R = 100 + w + 6, B = 50 + h + 6;
    int boxBlue = 0, outsideBlue = 0, textIn = 0, textOut = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            const bool inBox = x >= L && x < R && y >= T && y < B;
            if (IsBlue(p))
                (inBox ? boxBlue : outsideBlue)++;
            if (IsYellow(p)) {
                const bool inText = x >= L + 3 && x < L + 3 + w && y >= T + 3 && y < T + 3 + h;
                (inText ? textIn : textOut)++;
            }
        }
    // Most of the box is background; the rest is text and border.
    EXPECT_GT(boxBlue, (R - L) * (B - T) / 2);
    EXPECT_EQ(outsideBlue, 0);
    EXPECT_GT(textIn, 10);
    EXPECT_EQ(textOut, 0);
    // The shadow two pixels to the right and below, white elsewhere.
    EXPECT_TRUE(IsShadow(img.pixel(R + 1, (T + B) / 2))) << std::hex << img.pixel(R + 1, (T + B) / 2);
    EXPECT_TRUE(IsShadow(img.pixel((L + R) / 2, B + 1))) << std::hex << img.pixel((L + R) / 2, B + 1);
    EXPECT_EQ(img.pixel(L - 3, (T + B) / 2), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel((L + R) / 2, T - 3), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(R + 4, (T + B) / 2), qRgb(255, 255, 255));
}

TEST_F(TextLabelsGL, HighlightedBoxHasGreenBandsAndADarkOneARim)
{
    const QImage img = Draw([&] {
        PortableDrawTextFrame(40, 40, 40, 20, 0x00FF0000, 0x00FF0000, 1.0f, false, 3, 2, false, true);
        PortableDrawTextFrame(160, 40, 40, 20, 0x00FF0000, 0x00FF0000, 1.0f, false, 3, 2, true, false);
    });
    // Box (37, 37)-(83, 63); bands 4 pixels wide around it.
    for (const auto& [x, y] : {std::pair{35, 50}, {85, 50}, {60, 35}, {60, 65}, {35, 35}, {85, 65}})
        EXPECT_TRUE(IsGreen(img.pixel(x, y))) << x << "," << y << " " << std::hex << img.pixel(x, y);
    for (const auto& [x, y] : {std::pair{31, 50}, {89, 50}, {60, 31}, {60, 69}})
        EXPECT_EQ(img.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    EXPECT_TRUE(IsBlue(img.pixel(60, 50)));
    // The dark rim: black at 0.8 over white.
    for (const auto& [x, y] : {std::pair{155, 50}, {205, 50}, {180, 35}, {180, 65}}) {
        const QRgb p = img.pixel(x, y);
        EXPECT_NEAR(qRed(p), 51, 3) << x << "," << y;
        EXPECT_NEAR(qBlue(p), 51, 3) << x << "," << y;
    }
    EXPECT_EQ(img.pixel(151, 50), qRgb(255, 255, 255));
}
