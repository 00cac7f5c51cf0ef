// Pictures drawn on a real OpenGL context (Mesa's software renderer under
// Xvfb): the GL screen widget binds the entry-point table, the view port
// loads its matrices, and the coloured surface of a mesh lands on the pixels
// the camera math says, with its feature and triangle edges.

#include <gtest/gtest.h>

#include <QImage>
#include <QOpenGLContext>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Unit_ViewPort.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "render/Unit_OpenGL.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/mesh/model/MeshTestUtil.h"
#include "tests/render/qt/GLTestDisplay.h"

namespace {

constexpr int cSize = 240;
constexpr uint32_t cRed = 0x000000FF;
constexpr uint32_t cBlue = 0x00FF0000;

bool IsClear(QRgb P) { return qRed(P) < 10 && qGreen(P) < 10 && qBlue(P) > 245; }
// Lit red: at least the ambient share of the material (0.2).
bool IsRedLit(QRgb P) { return qRed(P) > 40 && qGreen(P) < 40 && qBlue(P) < 40; }
bool IsBlack(QRgb P) { return qRed(P) < 25 && qGreen(P) < 25 && qBlue(P) < 25; }
bool IsDarkGrey(QRgb P)
{
    return qRed(P) >= 35 && qRed(P) <= 70 && std::abs(qRed(P) - qGreen(P)) < 6 && std::abs(qRed(P) - qBlue(P)) < 6;
}

struct TBox {
    int MinX = 1 << 30, MinY = 1 << 30, MaxX = -1, MaxY = -1;
    void Add(int X, int Y)
    {
        MinX = std::min(MinX, X);
        MinY = std::min(MinY, Y);
        MaxX = std::max(MaxX, X);
        MaxY = std::max(MaxY, Y);
    }
};

// Share of the points of the inner 80 % of a projected segment that have a
// pixel passing Test next to them.
double ShareAlong(const QImage& Img, TWindowPoint A, TWindowPoint B, const std::function<bool(QRgb)>& Test)
{
    int hits = 0, samples = 0;
    for (int k = 10; k <= 90; ++k) {
        const double t = k / 100.0;
        const int x = int(std::lround(A.X + t * (B.X - A.X)));
        const int y = int(std::lround(A.Y + t * (B.Y - A.Y)));
        ++samples;
        hits += gltest::NearPixel(Img, x, y, Test) ? 1 : 0;
    }
    return double(hits) / samples;
}

int CountPixels(const QImage& Img, const std::function<bool(QRgb)>& Test)
{
    int n = 0;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            n += Test(Img.pixel(x, y)) ? 1 : 0;
    return n;
}

class GLScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gltest::GLApplication(), nullptr) << gltest::XvfbServer().Error;
        Screen = std::make_unique<TOGLscreenWidget>();
        Screen->resize(cSize, cSize);
        View.SetViewport(0, 0, cSize, cSize);
    }
    void TearDown() override { Screen.reset(); }

    // Clears to blue, switches on depth test and the default light, loads
    // the view port's matrices and runs Scene; answers the picture.
    QImage Draw(const std::function<void()>& Scene)
    {
        bool Drawn = false;
        QImage Img = gltest::RenderAndGrab(
            *Screen,
            [&] {
                GL.SetClearColor(cBlue);
                GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                GL.glEnable(GL_DEPTH_TEST);
                GL.glDisable(GL_CULL_FACE);
                GL.glEnable(GL_LIGHT0);
                View.ApplyMatrices();
                Scene();
            },
            &Drawn);
        EXPECT_TRUE(Drawn);
        return Img;
    }

    QImage DrawSurface(TGLColorSurface& Surface, uint8_t SurfaceMode, bool Triangles)
    {
        return Draw([&] {
            Surface.SetMaterialColor(cRed, 2, 128.0f);
            Surface.Render(SurfaceMode, Triangles);
        });
    }

    std::unique_ptr<TOGLscreenWidget> Screen;
    TViewPort View;
};

} // namespace

TEST_F(GLScreen, ContextIsACompatibilityProfileAndTheTableIsBound)
{
    GLenum error = GL_INVALID_OPERATION;
    Draw([&] { error = GL.glGetError(); });
    EXPECT_TRUE(Screen->IsOpenGLComplete());
    EXPECT_TRUE(GL.IsComplete());
    EXPECT_EQ(error, GLenum(GL_NO_ERROR));
    ASSERT_NE(Screen->context(), nullptr);
    const QSurfaceFormat f = Screen->context()->format();
    EXPECT_EQ(f.profile(), QSurfaceFormat::CompatibilityProfile);
    EXPECT_GE(f.majorVersion() * 10 + f.minorVersion(), 33);
    EXPECT_EQ(QSurfaceFormat::defaultFormat().profile(), QSurfaceFormat::CompatibilityProfile);
    EXPECT_EQ(Screen->GetWidth(), cSize);
    EXPECT_EQ(Screen->GetHeight(), cSize);
    EXPECT_EQ(Screen->GetLeft(), 0);
    EXPECT_EQ(Screen->GetTop(), 0);
    EXPECT_EQ(GL.ClearColor, cBlue);
}

TEST_F(GLScreen, MakeCurrentBindsTheTableAndTheEndOfTheContextReleasesIt)
{
    Draw([] {});
    ASSERT_TRUE(GL.IsComplete());
    // Another widget's context takes the table and releases it when it
    // goes; MakeCurrent binds it to this screen again.
    auto other = std::make_unique<TOGLscreenWidget>();
    other->resize(16, 16);
    other->grabFramebuffer();
    ASSERT_NE(other->context(), nullptr);
    other.reset();
    EXPECT_EQ(GL.glEnable, nullptr);
    Screen->MakeCurrent();
    EXPECT_EQ(QOpenGLContext::currentContext(), Screen->context());
    EXPECT_TRUE(GL.IsComplete());
    EXPECT_TRUE(Screen->IsOpenGLComplete());
    EXPECT_NE(GL.glGetString(GL_VERSION), nullptr);
    // The widget's context goes with it, and the table with the context.
    Screen.reset();
    EXPECT_EQ(GL.glEnable, nullptr);
    EXPECT_EQ(GL.glDrawArrays, nullptr);
}

TEST_F(GLScreen, PixelProjectionPutsWindowPixelsWithYDown)
{
    const QImage img = Draw([&] {
        View.SetPixelProjection();
        GL.glDisable(GL_LIGHTING);
        GL.glDisable(GL_DEPTH_TEST);
        SetGLColor(0x0000FF00, 1.0f);
        GL.glBegin(GL_QUADS);
        GL.glVertex3f(10, 20, 0);
        GL.glVertex3f(30, 20, 0);
        GL.glVertex3f(30, 60, 0);
        GL.glVertex3f(10, 60, 0);
        GL.glEnd();
    });
    TBox green;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qGreen(p) > 245 && qRed(p) < 10 && qBlue(p) < 10)
                green.Add(x, y);
        }
    EXPECT_EQ(green.MinX, 10);
    EXPECT_EQ(green.MaxX, 29);
    EXPECT_EQ(green.MinY, 20);
    EXPECT_EQ(green.MaxY, 59);
}

TEST_F(GLScreen, RedCubeOnBlueFromTheTop)
{
    auto cube = meshtest::UnitCube();
    TGLColorSurface surface(*cube);
    TOutbox box;
    cube->GetBoundingBox(nullptr, box);
    View.ZoomToBox(box);
    View.SetZoom(3.0f);
    const QImage img = DrawSurface(surface, 0, false);

    const QRgb centre = img.pixel(cSize / 2, cSize / 2);
    EXPECT_GT(qRed(centre), 230) << std::hex << centre;
    EXPECT_LT(qGreen(centre), 20);
    EXPECT_LT(qBlue(centre), 20);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{cSize - 1, 0}, std::pair{0, cSize - 1},
                        std::pair{cSize - 1, cSize - 1}})
        EXPECT_TRUE(IsClear(img.pixel(x, y))) << x << "," << y << " " << std::hex << img.pixel(x, y);
    // Nothing dark without edges.
    EXPECT_EQ(CountPixels(img, [](QRgb P) { return qRed(P) < 100 && qBlue(P) < 100; }), 0);
}

TEST_F(GLScreen, EdgesDrawDarkLines)
{
    auto cube = meshtest::UnitCube();
    TGLColorSurface surface(*cube);
    TOutbox box;
    cube->GetBoundingBox(nullptr, box);
    View.ZoomToBox(box);
    View.SetZoom(3.0f);
    // The top face's diagonal runs from corner (0, 0, 1) to (1, 1, 1); its
    // outline is made of feature edges, the diagonal is not one.
    const TWindowPoint d0 = View.ProjectToWindow(0, 0, 1), d1 = View.ProjectToWindow(1, 1, 1);
    const TWindowPoint e0 = View.ProjectToWindow(0, 0, 1), e1 = View.ProjectToWindow(1, 0, 1);

    const QImage triangles = DrawSurface(surface, 0, true);
    EXPECT_GT(ShareAlong(triangles, d0, d1, IsDarkGrey), 0.95);
    EXPECT_GT(ShareAlong(triangles, e0, e1, IsDarkGrey), 0.95);
    EXPECT_EQ(CountPixels(triangles, IsBlack), 0);

    const QImage features = DrawSurface(surface, 1, false);
    EXPECT_GT(ShareAlong(features, e0, e1, IsBlack), 0.95);
    EXPECT_EQ(ShareAlong(features, d0, d1, [](QRgb P) { return qRed(P) < 100; }), 0.0);
    EXPECT_EQ(CountPixels(features, IsDarkGrey), 0);
    EXPECT_GT(CountPixels(features, IsBlack), 4 * 70);

    // Both: the feature edges stay black, the diagonal grey.
    const QImage both = DrawSurface(surface, 1, true);
    EXPECT_GT(ShareAlong(both, e0, e1, IsBlack), 0.95);
    EXPECT_GT(ShareAlong(both, d0, d1, IsDarkGrey), 0.95);
}

TEST_F(GLScreen, FeatureEdgesOnTheFacesStayVisible)
{
    // From the iso view the crease x = y = 0 between two visible faces lies
    // on the faces themselves; it still shows all along.
    auto cube = meshtest::UnitCube();
    TGLColorSurface surface(*cube);
    View.SetZoom(3.0f);
    View.MoveCenterTo({0.5f, 0.5f, 0.5f});
    View.SetOrientation(voIso);
    const QImage img = DrawSurface(surface, 1, false);
    EXPECT_GT(ShareAlong(img, View.ProjectToWindow(0, 0, 0), View.ProjectToWindow(0, 0, 1), IsBlack), 0.95);
    // The face next to it is lit red.
    const TWindowPoint mid = View.ProjectToWindow(0.0f, 0.5f, 0.5f);
    EXPECT_TRUE(IsRedLit(img.pixel(mid.X, mid.Y))) << std::hex << img.pixel(mid.X, mid.Y);
}

TEST_F(GLScreen, SilhouetteFollowsTheCamera)
{
    // A cube away from the view centre, seen from several directions.
    const std::vector<TVector3f> corners = meshtest::CubeCorners({1.0f, -2.0f, 0.0f}, 1.5f);
    auto cube = meshtest::MeshOf(corners, meshtest::CubeTriangles());
    TGLColorSurface surface(*cube);
    View.SetZoom(9.0f);

    struct TCase {
        const char* Name;
        std::function<void(TViewPort&)> Move;
    };
    const TCase cases[] = {
        {"top", [](TViewPort& V) { V.SetOrientation(voTop); }},
        {"front", [](TViewPort& V) { V.SetOrientation(voFront); }},
        {"right", [](TViewPort& V) { V.SetOrientation(voRight); }},
        {"iso", [](TViewPort& V) { V.SetOrientation(voIso); }},
        {"dragged", [](TViewPort& V) {
             V.SetOrientation(voIso);
             V.MouseDown(120, 120, mbRight);
             V.MouseMove(150, 100, {});
             V.MouseMove(170, 95, {});
             V.MouseUp();
         }},
    };
    std::vector<TBox> seen;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Move(View);
        const QImage img = DrawSurface(surface, 0, false);
        TBox red, projected;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                if (IsRedLit(p))
                    red.Add(x, y);
                else if (!IsClear(p))
                    ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << p;
            }
        for (const TVector3f& k : corners) {
            const TWindowPoint w = View.ProjectToWindow(k.x, k.y, k.z);
            projected.Add(w.X, w.Y);
        }
        // Pixels are covered when their centres are inside: the first red
        // column is the projected minimum, the last one just before the
        // projected maximum.
        EXPECT_NEAR(red.MinX, projected.MinX, 1);
        EXPECT_NEAR(red.MaxX + 1, projected.MaxX, 1);
        EXPECT_NEAR(red.MinY, projected.MinY, 1);
        EXPECT_NEAR(red.MaxY + 1, projected.MaxY, 1);
        // The projected centre of the cube is red.
        const TWindowPoint m = View.ProjectToWindow(1.75f, -1.25f, 0.75f);
        EXPECT_TRUE(IsRedLit(img.pixel(m.X, m.Y)));
        seen.push_back(red);
    }
    // The views differ: the silhouette moved.
    for (size_t a = 0; a < seen.size(); ++a)
        for (size_t b = a + 1; b < seen.size(); ++b)
            EXPECT_FALSE(seen[a].MinX == seen[b].MinX && seen[a].MaxX == seen[b].MaxX &&
                         seen[a].MinY == seen[b].MinY && seen[a].MaxY == seen[b].MaxY)
                << cases[a].Name << " " << cases[b].Name;
}
