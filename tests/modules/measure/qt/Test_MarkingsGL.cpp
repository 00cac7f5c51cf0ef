// Markings on a real context (Mesa under Xvfb): a distance across a 10 mm
// cube draws its dimension line in the line colour with two arrow heads and
// its label box in the background colour at the projected midpoint; a
// sphere marking's ball blends with what lies behind it.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <functional>
#include <memory>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_ViewPort.h"
#include "app/services/Unit_PersonalSettings.h"
#include "foundation/math/Unit_ColorManager.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_PortableTextRenderer.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "render/qt/Unit_OpenGLExtBinding.h"
#include "render/qt/Unit_QtTextRenderer.h"
#include "tests/render/qt/GLTestDisplay.h"

namespace {

constexpr int cW = 256, cH = 256;

std::unique_ptr<TMeshMarking_Anchor> Anchor(TVector3f P)
{
    return std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), P, TVector3f{0, 0, 1});
}

class MarkingsGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The widget tests of this executable run on the offscreen platform,
        // which has no GL; each test has its own process under ctest.
        if (QApplication::instance() != nullptr && QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "another test of this process made an application without GL";
        ASSERT_NE(gltest::GLApplication(), nullptr) << gltest::XvfbServer().Error;
        SetLengthUnit(1);
        TStringResourceHandler* texts = GlobalStringResourceHandler();
        texts->Language = "english";
        texts->LoadLanguage();
        Screen = std::make_unique<TOGLscreenWidget>();
        Screen->resize(cW, cH);
        View.SetViewport(0, 0, cW, cH);
        // 8 pixels per millimetre, the origin in the middle.
        View.SetZoom(32.0f);
    }
    void TearDown() override
    {
        // Nothing to release after a skipped or failed set-up.
        if (!Screen) {
            return;
        }
        Screen->MakeCurrent();
        BindOpenGLExtToCurrentContext();
        SetTextRenderManager(nullptr);
        SetOGLtextureManager(nullptr);
        Screen.reset();
    }
    QImage Draw(uint32_t Clear, const std::function<void()>& Body)
    {
        bool drawn = false;
        QImage img = gltest::RenderAndGrab(
            *Screen,
            [&] {
                ASSERT_TRUE(BindOpenGLExtToCurrentContext());
                SetOGLtextureManager(&Textures);
                SetTextRenderManager(std::make_unique<TQtTextRenderManager>());
                GL.SetClearColor(Clear);
                GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                GL.glDisable(GL_DEPTH_TEST);
                GL.glDisable(GL_LIGHTING);
                View.ApplyMatrices();
                Body();
                SetTextRenderManager(nullptr);
            },
            &drawn);
        EXPECT_TRUE(drawn);
        return img;
    }

    std::unique_ptr<TOGLscreenWidget> Screen;
    TOGLtextureManager Textures;
    TViewPort View;
};

// 0xFF9000: red 0, green 144, blue 255.
bool IsLineColour(QRgb P) { return qRed(P) < 30 && std::abs(qGreen(P) - 144) < 30 && qBlue(P) > 220; }
bool IsWhite(QRgb P) { return qRed(P) > 240 && qGreen(P) > 240 && qBlue(P) > 240; }

} // namespace

TEST_F(MarkingsGL, DistanceOnACubeDrawsLineArrowsAndLabel)
{
    // Two corners of the bottom edge of a 10 mm cube at -5..5, the label
    // pulled 6 mm up the screen.
    TMeshMarking_Distance_PointPoint m(Anchor({-5, -5, 0}), Anchor({5, -5, 0}));
    m.TextVector = {0, 6, 0};
    m.Transparency = 10;
    m.Recalculate();
    ASSERT_EQ(m.GetValueText(), "10.00 mm");
    TWindowPoint size{}, topLeft{};
    const QImage img = Draw(0x00000000, [&] {
        GL.glLineWidth(1.0f);
        m.Render(1.0f);
        View.SetPixelProjection();
        m.RenderLabel(View, false);
        TVector3f lp, ld;
        bool leader;
        std::string text;
        m.BuildLabelText(lp, ld, false, leader, text);
        m.GetLabelRect(View, lp, 3, size, topLeft, text, leader, ld);
    });
    ASSERT_FALSE(img.isNull());
    // The dimension line runs at y = +1 mm from x = -5 to 5 mm, joined to the
    // measured edge by the extension lines; the label box covers its middle,
    // the arrow heads fill its ends.
    const TWindowPoint a = View.ProjectToWindow(-5, -2, 0), b = View.ProjectToWindow(3, 1, 0);
    const TWindowPoint e = View.ProjectToWindow(5, -2, 0), edge = View.ProjectToWindow(0, -5, 0);
    EXPECT_TRUE(gltest::NearPixel(img, a.X, a.Y, IsLineColour)) << std::hex << img.pixel(a.X, a.Y);
    EXPECT_TRUE(gltest::NearPixel(img, e.X, e.Y, IsLineColour));
    EXPECT_TRUE(gltest::NearPixel(img, edge.X, edge.Y, IsLineColour));
    const TWindowPoint tip1 = View.ProjectToWindow(-4.6f, 1, 0), tip2 = View.ProjectToWindow(4.6f, 1, 0);
    EXPECT_FALSE(IsLineColour(img.pixel(b.X, b.Y + 8)));
    int arrow1 = 0, arrow2 = 0;
    for (int dy = -3; dy <= 3; ++dy) {
        arrow1 += qBlue(img.pixel(tip1.X, tip1.Y + dy)) > 40 ? 1 : 0;
        arrow2 += qBlue(img.pixel(tip2.X, tip2.Y + dy)) > 40 ? 1 : 0;
    }
    EXPECT_GE(arrow1, 2) << "arrow head at the first end";
    EXPECT_GE(arrow2, 2) << "arrow head at the second end";
    // The label box at the projected midpoint (0, 1) in the background colour.
    const TWindowPoint mid = View.ProjectToWindow(0, 1, 0);
    EXPECT_LE(topLeft.X, mid.X);
    EXPECT_GE(topLeft.X + size.X + 6, mid.X);
    int white = 0, total = 0;
    for (int y = topLeft.Y + 1; y < topLeft.Y + size.Y + 5; ++y)
        for (int x = topLeft.X + 1; x < topLeft.X + size.X + 5; ++x, ++total)
            white += IsWhite(img.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(white, total / 2);
    // Nothing white far from the box.
    EXPECT_FALSE(IsWhite(img.pixel(mid.X, mid.Y + 60)));
}

TEST_F(MarkingsGL, SphereBallBlendsWithTheBackground)
{
    TMeshMarking_Sphere m(Anchor({10, 0, 0}), Anchor({0, 10, 0}), Anchor({-10, 0, 0}), Anchor({0, 0, 10}));
    m.LineColor = 0x00FFFFFF;
    m.Recalculate();
    const TWindowPoint c = View.ProjectToWindow(3, 3, 0);
    QRgb onRed = 0, onBlue = 0;
    for (uint32_t clear : {0x000000FFu, 0x00FF0000u}) {
        const QImage img = Draw(clear, [&] { m.Render(1.0f); });
        ASSERT_FALSE(img.isNull());
        (clear == 0x000000FFu ? onRed : onBlue) = img.pixel(c.X, c.Y);
        // Far outside the ball the background stays.
        const QRgb out = img.pixel(2, 2);
        EXPECT_EQ(qRed(out), clear == 0x000000FFu ? 255 : 0);
    }
    // The ball shows the background through it: red behind gives a redder
    // pixel than blue behind, and neither is the pure background.
    EXPECT_GT(qRed(onRed), qRed(onBlue));
    EXPECT_GT(qBlue(onBlue), qBlue(onRed));
    EXPECT_LT(qRed(onRed), 255);
    EXPECT_GT(qGreen(onRed) + qBlue(onRed), 0);
}

TEST_F(MarkingsGL, PreviewValueLabelShowsTheNamedPreviewColours)
{
    TSettings* s = GlobalSettings();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->Colors, nullptr);
    const uint32_t bg0 = s->Colors->GetColor("measurement_preview_value_background");
    const uint32_t fg0 = s->Colors->GetColor("measurement_preview_value_foreground");
    // Red boxes with green text, on black.
    s->Colors->SetColor("measurement_preview_value_background", 0x0000FF);
    s->Colors->SetColor("measurement_preview_value_foreground", 0x00FF00);
    TMeasurePreview p;
    p.MeasureMode = mmPointPoint;
    p.PickCount = 1;
    p.SetPoints({-8, 4, 0}, {}, true);
    p.PickCount = 2;
    p.SetPoints({8, 4, 0}, {}, true);
    const QImage img = Draw(0x00000000, [&] {
        p.Render();
        View.SetPixelProjection();
        DrawMeasurePreviewValue(p, View);
    });
    s->Colors->SetColor("measurement_preview_value_background", bg0);
    s->Colors->SetColor("measurement_preview_value_foreground", fg0);
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(p.LabelText, "16.00 mm");
    // The box is centred on the projected midpoint (0, 4).
    const TWindowPoint c = View.ProjectToWindow(0, 4, 0);
    int red = 0, green = 0;
    for (int y = c.Y - 12; y <= c.Y + 12; ++y)
        for (int x = c.X - 40; x <= c.X + 40; ++x) {
            const QRgb px = img.pixel(x, y);
            red += qRed(px) > 200 && qGreen(px) < 60 && qBlue(px) < 60 ? 1 : 0;
            green += qGreen(px) > 150 && qRed(px) < 100 && qBlue(px) < 60 ? 1 : 0;
        }
    EXPECT_GT(red, 100) << "background colour around the midpoint";
    EXPECT_GT(green, 5) << "text colour inside the box";

    // Not valid: no label.
    p.Valid = false;
    const QImage none = Draw(0x00000000, [&] {
        View.SetPixelProjection();
        DrawMeasurePreviewValue(p, View);
    });
    EXPECT_EQ(qRed(none.pixel(c.X, c.Y)), 0);
}

// Fontconfig, which the platform text renderer loads, keeps its cache until
// the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
