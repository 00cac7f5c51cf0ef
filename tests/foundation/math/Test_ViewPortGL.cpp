// The view port's matrices going into the graphics library, checked on the
// recording GL table.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "foundation/math/Unit_ViewPort.h"
#include "render/Unit_OpenGLRecorder.h"

namespace {

// EXPECT_EQ can then compare a view port matrix with recorded data element by element, exactly and
// with no tolerance.
std::vector<float> AsVector(const TOGLmatrix4f& M) { return std::vector<float>(M.begin(), M.end()); }

// Column-major matrix times (x, y, z, 1), divided by w.
std::array<double, 3> Apply(const std::vector<float>& M, double X, double Y, double Z)
{
    double r[4];
    // Row r sits at indices r, r + 4, r + 8 and r + 12; the last one is added as it is because the
    // fourth coordinate is 1.
    for (int row = 0; row < 4; ++row)
        r[row] = M[size_t(row)] * X + M[size_t(4 + row)] * Y + M[size_t(8 + row)] * Z + M[size_t(12 + row)];
    return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
}

TViewPort TiltedView()
{
    // Origin, centre and tilt are all non-zero and the width differs from the height, so a dropped
    // term or swapped axes would show in the numbers.
    TViewPort vp;
    vp.SetViewport(10, 20, 400, 200);
    vp.SetZoom(50.0f);
    vp.SetCenter({5.0f, -3.0f, 2.0f});
    vp.SetOrientation(voIso);
    return vp;
}

} // namespace

TEST(ViewPortGL, ApplyMatricesLoadsProjectionThenModelView)
{
    const TViewPort vp = TiltedView();
    TOpenGLRecorder rec;
    vp.ApplyMatrices();
    ASSERT_EQ(rec.Names(), std::vector<std::string>({"glMatrixMode", "glLoadMatrixf", "glMatrixMode", "glLoadMatrixf"}));
    EXPECT_EQ(rec.Calls[0].Args[0], GL_PROJECTION);
    EXPECT_EQ(rec.Calls[1].Data, AsVector(vp.GetProjectionMatrix()));
    EXPECT_EQ(rec.Calls[2].Args[0], GL_MODELVIEW);
    EXPECT_EQ(rec.Calls[3].Data, AsVector(vp.GetModelMatrix()));

    // Together the two matrices put a world point where the camera math
    // says: normalised device coordinates to pixels of the view, y down.
    const TVector3f p{7.0f, 1.0f, -4.0f};
    // The order matters: the model-view takes the world point to eye space, and the projection
    // takes that result on.
    const auto eye = Apply(rec.Calls[3].Data, p.x, p.y, p.z);
    const auto ndc = Apply(rec.Calls[1].Data, eye[0], eye[1], eye[2]);
    const TWindowPoint w = vp.ProjectToWindow(p.x, p.y, p.z);
    // Device x from -1 to 1 spreads over 0 to 400, so 0 lands on pixel 200. The tolerance of 0.51
    // admits a result rounded to the nearest whole pixel.
    EXPECT_NEAR((ndc[0] + 1.0) * 0.5 * vp.GetWidth(), w.X, 0.51);
    EXPECT_NEAR((1.0 - ndc[1]) * 0.5 * vp.GetHeight(), w.Y, 0.51);
}

TEST(ViewPortGL, LoadModelMatrixLoadsOnlyTheModelView)
{
    const TViewPort vp = TiltedView();
    TOpenGLRecorder rec;
    vp.LoadModelMatrix();
    ASSERT_EQ(rec.Names(), std::vector<std::string>({"glMatrixMode", "glLoadMatrixf"}));
    EXPECT_EQ(rec.Calls[0].Args[0], GL_MODELVIEW);
    EXPECT_EQ(rec.Calls[1].Data, AsVector(vp.GetModelMatrix()));
}

TEST(ViewPortGL, PixelProjectionHasYDownAndAnIdentityModelView)
{
    const TViewPort vp = TiltedView();
    TOpenGLRecorder rec;
    vp.SetPixelProjection();
    ASSERT_EQ(rec.Names(), std::vector<std::string>({"glMatrixMode", "glLoadMatrixf", "glMatrixMode", "glLoadIdentity"}));
    EXPECT_EQ(rec.Calls[0].Args[0], GL_PROJECTION);
    EXPECT_EQ(rec.Calls[2].Args[0], GL_MODELVIEW);
    const std::vector<float>& m = rec.Calls[1].Data;
    struct TCase {
        double X, Y, NX, NY;
    };
    // Three corners and the middle of the 400 x 200 view. Pixels count from the view's own top
    // left corner, so the origin (10, 20) does not enter.
    for (const TCase& c : {TCase{0, 0, -1, 1}, TCase{400, 200, 1, -1}, TCase{200, 100, 0, 0}, TCase{400, 0, 1, 1}}) {
        const auto ndc = Apply(m, c.X, c.Y, 0.0);
        EXPECT_NEAR(ndc[0], c.NX, 1e-6) << c.X << "," << c.Y;
        EXPECT_NEAR(ndc[1], c.NY, 1e-6) << c.X << "," << c.Y;
    }
}

TEST(ViewPortGL, NothingHalfDoneWhenAnEntryPointIsMissing)
{
    const TViewPort vp = TiltedView();
    TOpenGLRecorder rec;
    // Not even glMatrixMode may be recorded now: switching the mode and then stopping would leave
    // later matrix calls working on another matrix than they expect.
    GL.glLoadMatrixf = nullptr;
    vp.ApplyMatrices();
    vp.LoadModelMatrix();
    vp.SetPixelProjection();
    EXPECT_TRUE(rec.Calls.empty());
    GL.glLoadIdentity = nullptr;
    GL.glMatrixMode = nullptr;
    vp.SetPixelProjection();
    EXPECT_TRUE(rec.Calls.empty());
}
