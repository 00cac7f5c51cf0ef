/*
 * Exercises the view port's camera: projection to pixels, rays back into the world, zooming,
 * standard orientations, mouse drags, and saving and restoring the camera. SetUpView gives the
 * tests a common size, zoom and depth range, and WindowPixel brings projected points into the
 * coordinates that ScreenToRay and the mouse methods take. Projection and rays are checked against
 * each other over several cameras, other results against hand-computed numbers. GetAndResetChanged
 * is often called right after setup, so that a later call reports only the action under test. Two
 * short groups at the end cover a 2D angle function and the selection rectangle.
 */
#include "foundation/math/Unit_ViewPort.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_VectorMath.h"
#include "foundation/math/Unit_XmlNode.h"
#include "foundation/math/Unit_RectangleSelection.h"

namespace {

// Left and top are not zero and differ from each other, so code that forgets the offset or swaps
// the two produces wrong pixels.
constexpr int32_t kLeft = 20;
constexpr int32_t kTop = 10;
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// A view port placed in its control like a real one, with the depth range a
// module would give for a scene within 100 units of the centre.
void SetUpView(TViewPort& V)
{
    // The zoom is the visible width in world units. Here 160 units over 640 pixels make 4 pixels
    // per unit, or 0.25 units per pixel, and the visible height is 120. Several expected values in
    // the mouse tests rest on these numbers.
    V.SetViewport(kLeft, kTop, kWidth, kHeight);
    V.SetZoom(160.0f);
    V.SetDepthRange(-400.0f, 400.0f);
}

// The window pixel of a world point (the projection shifted by Left, Top).
TWindowPoint WindowPixel(const TViewPort& V, const TVector3f& P)
{
    // ProjectToWindow counts from the view port's own corner, while ScreenToRay and the mouse
    // methods count from the control's corner. Without this shift the two directions would differ
    // by (20, 10) pixels.
    TWindowPoint p = V.ProjectToWindow(P.x, P.y, P.z);
    return TWindowPoint{p.X + V.GetLeft(), p.Y + V.GetTop()};
}

TVector3f Vec(const TMVector& V)
{
    return TVector3f{V.x, V.y, V.z};
}

// Divides the length of (P - origin) x direction by the length of the direction, so the direction
// need not be a unit vector but must not be zero. The line extends both ways, so a point behind
// the ray's origin is not noticed here. The conversion to double keeps float rounding out of the
// check itself.
double DistanceToLine(const TMRay& Ray, const TVector3f& P)
{
    TVector3d o = ToVector3d(Vec(*Ray.Origin));
    TVector3d d = ToVector3d(Vec(*Ray.Direction));
    TVector3d c = VectorCross(VectorSub(ToVector3d(P), o), d);
    return VectorLength(c) / VectorLength(d);
}

void ExpectNear3(const TVector3f& A, const TVector3f& B, double Tol)
{
    EXPECT_NEAR(A.x, B.x, Tol);
    EXPECT_NEAR(A.y, B.y, Tol);
    EXPECT_NEAR(A.z, B.z, Tol);
}

// The rotation block of a model matrix has orthonormal rows.
void ExpectRigid(const TOGLmatrix4f& G)
{
    // The matrix is column-major, so G[4 * k + i] is row i, column k. The dot product of a row
    // with itself must be 1 and with another row 0; anything else would mean that the camera
    // scales or shears the scene.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double dot = 0.0;
            for (int k = 0; k < 3; ++k) {
                dot += static_cast<double>(G[4 * k + i]) * G[4 * k + j];
            }
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5) << "rows " << i << ", " << j;
        }
    }
}

template <typename Fn>
std::string ErrorOf(Fn F)
{
    // No exception gives an empty text, which differs from the messages expected by the callers.
    try {
        F();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "";
}

// Cameras to check the projection against: every standard view, one turned
// by the mouse, and one restored from an arbitrary stored matrix.
std::vector<std::pair<std::string, TViewPort>> Cameras()
{
    std::vector<std::pair<std::string, TViewPort>> result;
    // Relies on the standard orientation codes being consecutive from voTop to voIso. The centre
    // is moved off the origin so that a projection ignoring it would fail.
    for (int32_t o = voTop; o <= voIso; ++o) {
        TViewPort v;
        SetUpView(v);
        v.MoveCenterTo(TVector3f{3.0f, -4.0f, 5.0f});
        v.SetOrientation(o);
        result.emplace_back("orientation " + std::to_string(o), v);
    }
    {
        TViewPort v;
        SetUpView(v);
        v.SetOrientation(voIso);
        // The press is well away from the borders, where a right drag turns the view; near a
        // border it would roll it instead.
        v.MouseDown(kLeft + 300, kTop + 200, mbRight);
        v.MouseMove(kLeft + 337, kTop + 251, {});
        v.MouseUp();
        result.emplace_back("mouse-turned", v);
    }
    {
        TViewPort v;
        SetUpView(v);
        TViewPortStatus s;
        auto r = TMMatrix::CreateRotationXYZ(0.3f, -0.5f, 0.8f, 1.1f);
        // Column 3 holds the translation, so the stored camera is shifted as well as turned.
        r->SetField(0, 3, 7.5f);
        r->SetField(1, 3, -2.0f);
        r->SetField(2, 3, 11.0f);
        r->GetOGLMatrix(s.Matrix);
        s.Center = {1.0f, 2.0f, 3.0f};
        s.Zoom = 90.0f;
        // LoadStatus ignores a status marked empty, so without this line the camera would stay in
        // the top view.
        s.Empty = false;
        v.LoadStatus(s);
        result.emplace_back("stored matrix", v);
    }
    return result;
}

// The points are less than 75 units from the origin. The depth range reaches 400 units either way,
// so the cameras above see them beyond the near plane, where the rays start.
const std::vector<TVector3f> kPoints = {
    {0.0f, 0.0f, 0.0f}, {25.0f, -13.0f, 40.0f}, {-60.0f, 22.5f, -8.0f}, {3.0f, -4.0f, 5.0f}, {41.0f, 41.0f, -41.0f}};

} // namespace

TEST(ViewPort, ProjectedPointMapsBackThroughScreenToRay)
{
    for (const auto& [name, v] : Cameras()) {
        // Half a pixel's diagonal in world units: what rounding to a pixel
        // may cost.
        double halfPixel = 0.5 * std::sqrt(2.0) * v.GetZoom() / v.GetWidth();
        for (const TVector3f& p : kPoints) {
            // The pixel is a whole number, so the ray through it may miss the point slightly. At
            // zoom 160 the limit is 0.5 * 1.414 * 160 / 640, about 0.18 units.
            TWindowPoint w = WindowPixel(v, p);
            auto ray = v.ScreenToRay(w.X, w.Y);
            EXPECT_LE(DistanceToLine(*ray, p), halfPixel + 1e-3) << name;
            // The ray starts in front of the point and points away from the
            // viewer, one world unit per unit of its parameter.
            EXPECT_GT(ray->ParameterOfPoint(p), 0.0f) << name;
            EXPECT_NEAR(VectorLength(Vec(*ray->Direction)), 1.0, 1e-5) << name;
        }
    }
}

TEST(ViewPort, RayPointsProjectBackToTheirPixel)
{
    for (const auto& [name, v] : Cameras()) {
        for (const TWindowPoint& w : {TWindowPoint{kLeft, kTop}, TWindowPoint{kLeft + 123, kTop + 457},
                                      TWindowPoint{kLeft + 639, kTop + 1}, TWindowPoint{kLeft + 320, kTop + 240}}) {
            auto ray = v.ScreenToRay(w.X, w.Y);
            // The range is 800 units deep, so these parameters run from the near plane almost to
            // the far plane. The projection is parallel, and points along one ray must therefore
            // share a pixel.
            for (float t : {0.0f, 150.0f, 400.0f, 790.0f}) {
                TWindowPoint back = WindowPixel(v, ray->GetPoint(t));
                EXPECT_EQ(back.X, w.X) << name << " t " << t;
                EXPECT_EQ(back.Y, w.Y) << name << " t " << t;
            }
        }
    }
}

TEST(ViewPort, ProjectionFollowsZoomAndAspect)
{
    TViewPort v;
    v.SetViewport(0, 0, 640, 480);
    v.SetZoom(200.0f);
    // The visible height follows the window's shape: 200 * 480 / 640 = 150.
    EXPECT_FLOAT_EQ(v.GetVisibleHeight(), 150.0f);
    struct Case {
        TVector3f P;
        int32_t X, Y;
    };
    // Top view of the origin: x to the right, y up, the visible width 200.
    for (const Case& c : {Case{{0, 0, 0}, 320, 240}, Case{{50, 37.5f, 0}, 480, 120}, Case{{-100, -75, 9}, 0, 480},
                          Case{{100, 75, -9}, 640, 0}}) {
        // At 3.2 pixels per unit the point (50, 37.5) lands at 320 + 160 and 240 - 120. Window y
        // grows downwards, hence the minus. The z values of 9 and -9 have no effect in the top
        // view.
        TWindowPoint w = v.ProjectToWindow(c.P.x, c.P.y, c.P.z);
        EXPECT_EQ(w.X, c.X);
        EXPECT_EQ(w.Y, c.Y);
    }
    // Without a size there is no height-to-width ratio to apply, so the visible height equals the
    // zoom.
    TViewPort empty;
    EXPECT_FLOAT_EQ(empty.GetVisibleHeight(), empty.GetZoom());
}

TEST(ViewPort, ProjectionOfFarPointsIsClamped)
{
    TViewPort v;
    v.SetViewport(0, 0, 640, 480);
    v.SetZoom(cViewPortMinZoom);
    // Converting a floating-point value outside the range of int32_t is undefined in C++, so the
    // pixel must be limited before the conversion. A large negative y lies far below the window
    // and therefore gives the positive limit.
    TWindowPoint w = v.ProjectToWindow(1e30f, -1e30f, 0.0f);
    EXPECT_EQ(w.X, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(w.Y, std::numeric_limits<int32_t>::max());
    // NaN cannot be limited by comparisons and needs a result of its own, which is 0.
    TWindowPoint n = v.ProjectToWindow(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
    EXPECT_EQ(n.X, 0);
}

TEST(ViewPort, RayStartsOnTheNearPlane)
{
    TViewPort v;
    SetUpView(v);
    v.SetOrientation(voFront);
    auto ray = v.ScreenToRay(kLeft + 100, kTop + 50);
    TVector3f o = v.TransformByModelMatrix(Vec(*ray->Origin));
    // In view coordinates the viewer looks along -z, so the near distance of -400 corresponds to z
    // = +400.
    EXPECT_NEAR(o.z, 400.0f, 1e-3);
    // Front view: the ray looks along +y.
    ExpectNear3(Vec(*ray->Direction), TVector3f{0, 1, 0}, 1e-6);

    // Without a size every pixel gives the view ray.
    TViewPort noSize;
    // Turning a pixel into world units divides by the width, which is 0 here. The pixel is ignored
    // and the result must equal the view ray exactly.
    auto a = noSize.ScreenToRay(77, 99);
    auto b = noSize.GetViewRay();
    ExpectNear3(Vec(*a->Origin), Vec(*b->Origin), 0.0);
    ExpectNear3(Vec(*a->Direction), Vec(*b->Direction), 0.0);
}

TEST(ViewPort, ViewRayRunsThroughTheCentre)
{
    TViewPort v;
    SetUpView(v);
    v.SetOrientation(voIso);
    v.MoveCenterTo(TVector3f{10, 20, 30});
    auto ray = v.GetViewRay();
    EXPECT_LT(DistanceToLine(*ray, TVector3f{10, 20, 30}), 1e-3);
    float k = static_cast<float>(1.0 / std::sqrt(3.0));
    // The view is from (-1, -1, 1) towards the centre, so the unit direction has components of
    // size 1/sqrt(3) and points downwards in z.
    ExpectNear3(Vec(*ray->Direction), TVector3f{k, k, -k}, 1e-6);
}

TEST(ViewPort, ScreenToWorldScalesByZoomAndTurnsBack)
{
    TViewPort v;
    SetUpView(v);
    v.SetOrientation(voFront); // x right, z up
    TVector3f w{};
    // The arguments are a distance in pixels, not a position, so the window offset plays no part.
    // Ten pixels at 0.25 units per pixel are 2.5 units along x.
    v.ScreenToWorld(10.0f, 0.0f, w);
    ExpectNear3(w, TVector3f{10.0f * 160.0f / 640.0f, 0, 0}, 1e-5);
    // Window y grows downwards and z points up in this view, so 8 pixels become -2 units in z.
    v.ScreenToWorld(0.0f, 8.0f, w); // down in the window
    ExpectNear3(w, TVector3f{0, 0, -8.0f * 160.0f / 640.0f}, 1e-5);

    TViewPort noSize;
    // The old values show that the result is set to zero and not merely left alone when there is
    // no size.
    w = {1, 2, 3};
    noSize.ScreenToWorld(10.0f, 10.0f, w);
    ExpectNear3(w, TVector3f{0, 0, 0}, 0.0);
}

TEST(ViewPort, ZoomToRectIgnoresRectanglesOfTenPixelsOrLess)
{
    // Both sides must be longer than 10 pixels: 11 by 11 zooms, 10 by 200 does not. Corners given
    // in reverse order must lead to the same decision.
    struct Case {
        TWindowRect R;
        bool Zooms;
    };
    const int32_t x = kLeft + 100, y = kTop + 100;
    for (const Case& c : {Case{{x, y, x + 10, y + 200}, false}, Case{{x, y, x + 200, y + 10}, false},
                          Case{{x, y, x + 10, y + 10}, false}, Case{{x + 10, y + 200, x, y}, false},
                          Case{{x, y, x, y}, false}, Case{{x, y, x + 11, y + 11}, true},
                          Case{{x + 11, y + 11, x, y}, true}, Case{{x, y, x + 320, y + 60}, true}}) {
        TViewPort v;
        SetUpView(v);
        // Clears any change recorded during setup; otherwise the check below could not tell
        // whether ZoomToRect did anything.
        v.GetAndResetChanged();
        TOGLmatrix4f before = v.GetModelMatrix();
        v.ZoomToRect(c.R);
        EXPECT_EQ(v.GetAndResetChanged(), c.Zooms);
        EXPECT_EQ(v.GetZoom() != 160.0f, c.Zooms);
        EXPECT_EQ(v.GetModelMatrix() != before, c.Zooms);
    }
}

TEST(ViewPort, ZoomToRectCentresAndFills)
{
    for (const TWindowRect& r : {TWindowRect{kLeft + 100, kTop + 50, kLeft + 260, kTop + 90},
                                 TWindowRect{kLeft + 600, kTop + 470, kLeft + 500, kTop + 300}}) {
        TViewPort v;
        SetUpView(v);
        v.SetOrientation(voIso);
        TWindowRect n = r.Normalized();
        // The world point under the rectangle's centre, on the plane of the
        // rotation centre.
        auto ray = v.ScreenToRay((n.Left + n.Right) / 2, (n.Top + n.Bottom) / 2);
        // The ray is taken before zooming, because afterwards the same pixel shows another point.
        // The parameter of the rotation centre selects the point of the ray at the same depth as
        // that centre.
        TVector3f p = ray->GetPoint(ray->ParameterOfPoint(v.GetCenter()));
        // The larger ratio wins so that the whole rectangle stays visible. The first one is 160 by
        // 40 pixels: 160/640 = 0.25 beats 40/480, and the zoom becomes 40.
        double factor = std::max(static_cast<double>(n.GetWidth()) / kWidth,
                                 static_cast<double>(n.GetHeight()) / kHeight);

        v.ZoomToRectangle(r); // the other name of ZoomToRect
        EXPECT_NEAR(v.GetZoom(), 160.0 * factor, 1e-3);
        TWindowPoint w = WindowPixel(v, p);
        // One pixel of tolerance covers the rectangle's centre being a whole pixel and the
        // rounding of the projection.
        EXPECT_NEAR(w.X, kLeft + kWidth / 2, 1);
        EXPECT_NEAR(w.Y, kTop + kHeight / 2, 1);
        EXPECT_EQ(v.GetOrientation(), voIso);
    }

    TViewPort noSize;
    noSize.ZoomToRect(TWindowRect{0, 0, 100, 100});
    EXPECT_EQ(noSize.GetZoom(), cViewPortDefaultZoom);
}

TEST(ViewPort, ZoomToBoxFitsTheBox)
{
    TOutbox box{};
    box.Min = {-10.0f, 5.0f, 0.0f, 0.0f};
    box.Max = {30.0f, 25.0f, 12.0f, 0.0f};
    for (int32_t o = voTop; o <= voIso; ++o) {
        TViewPort v;
        SetUpView(v);
        v.SetOrientation(o);
        v.ZoomToBox(box);
        EXPECT_EQ(v.GetOrientation(), o);
        // The centre is the middle of the box, for example (-10 + 30) / 2 = 10 in x.
        ExpectNear3(v.GetCenter(), TVector3f{10.0f, 15.0f, 6.0f}, 1e-5);
        TWindowPoint c = WindowPixel(v, v.GetCenter());
        EXPECT_EQ(c.X, kLeft + kWidth / 2);
        EXPECT_EQ(c.Y, kTop + kHeight / 2);
        // Every corner is inside; the outermost touches the border.
        double reach = 0.0;
        for (int k = 0; k < 8; ++k) {
            // The three lowest bits of k pick the minimum or maximum for x, y and z: k = 5 takes
            // the largest x, the smallest y and the largest z.
            TVector3f corner{(k & 1) ? box.Max.x : box.Min.x, (k & 2) ? box.Max.y : box.Min.y,
                             (k & 4) ? box.Max.z : box.Min.z};
            TWindowPoint w = v.ProjectToWindow(corner.x, corner.y, corner.z);
            EXPECT_GE(w.X, 0);
            EXPECT_LE(w.X, kWidth);
            EXPECT_GE(w.Y, 0);
            EXPECT_LE(w.Y, kHeight);
            // The reach is the largest distance from the window's middle, relative to half the
            // width or height. A value of 1 means a corner touches the border; less means the zoom
            // is wider than needed.
            reach = std::max({reach, std::fabs(w.X - kWidth / 2.0) / (kWidth / 2.0),
                              std::fabs(w.Y - kHeight / 2.0) / (kHeight / 2.0)});
        }
        EXPECT_NEAR(reach, 1.0, 0.01) << "orientation " << o;

        // The form with two triples gives the same camera.
        TViewPort w;
        SetUpView(w);
        w.SetOrientation(o);
        w.ZoomToBox(TVector3f{-10, 5, 0}, TVector3f{30, 25, 12});
        EXPECT_EQ(w.GetModelMatrix(), v.GetModelMatrix());
        EXPECT_EQ(w.GetZoom(), v.GetZoom());
    }
}

TEST(ViewPort, ZoomToBoxRefusesBoxesThatAreNoNumbers)
{
    TViewPort v;
    SetUpView(v);
    v.GetAndResetChanged();
    TOutbox box{};
    // One NaN coordinate is enough to refuse the box. Used in a calculation, it would spread into
    // the centre, the zoom and the matrices.
    box.Max = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 0.0f};
    v.ZoomToBox(box);
    EXPECT_FALSE(v.GetAndResetChanged());
    EXPECT_EQ(v.GetZoom(), 160.0f);
}

TEST(ViewPort, SetZoomClamps)
{
    struct Case {
        float In, Out;
    };
    // Infinity still has an order and ends at the upper limit. NaN has none, so clamping could let
    // it through, and it is replaced by the default zoom instead.
    for (const Case& c : {Case{50.0f, 50.0f}, Case{0.0f, cViewPortMinZoom}, Case{-5.0f, cViewPortMinZoom},
                          Case{1e9f, cViewPortMaxZoom}, Case{std::numeric_limits<float>::infinity(), cViewPortMaxZoom},
                          Case{std::numeric_limits<float>::quiet_NaN(), cViewPortDefaultZoom}}) {
        TViewPort v;
        v.SetZoom(c.In);
        EXPECT_EQ(v.GetZoom(), c.Out) << c.In;
    }
}

TEST(ViewPort, WheelZoomsAndRenewsTheProjection)
{
    struct Case {
        int32_t Delta;
        double Zoom;
    };
    // A wheel step of 120 multiplies the visible width by 0.9, and other values scale the
    // exponent: 360 gives 0.9^3 = 0.729, 12 gives 0.9^0.1, and -120 divides by 0.9. Very large
    // steps stop at the zoom limits.
    for (const Case& c : {Case{120, 180.0}, Case{-120, 200.0 / 0.9}, Case{360, 200.0 * 0.729}, Case{12, 200.0 * std::pow(0.9, 0.1)},
                          Case{120000, cViewPortMinZoom}, Case{-1200000, cViewPortMaxZoom}}) {
        TViewPort v;
        v.SetViewport(0, 0, 400, 300);
        // Fixes the starting zoom at 200, on which the expected values depend.
        EXPECT_FLOAT_EQ(v.GetProjectionMatrix()[0], 2.0f / 200.0f);
        v.ZoomByWheel(c.Delta);
        EXPECT_NEAR(v.GetZoom(), c.Zoom, c.Zoom * 1e-6) << c.Delta;
        // The stored matrix must follow the new zoom. Elements 0 and 5 are the x and y scales,
        // which map the visible width and height onto the range from -1 to 1.
        EXPECT_FLOAT_EQ(v.GetProjectionMatrix()[0], static_cast<float>(2.0 / v.GetZoom())) << c.Delta;
        EXPECT_FLOAT_EQ(v.GetProjectionMatrix()[5], static_cast<float>(2.0 / v.GetVisibleHeight())) << c.Delta;
    }
    TViewPort v;
    v.GetAndResetChanged();
    v.ZoomByWheel(0);
    EXPECT_FALSE(v.GetAndResetChanged());
}

TEST(ViewPort, ProjectionMapsTheDepthRangeAndPixels)
{
    TViewPort v;
    v.SetViewport(0, 0, 640, 480);
    v.SetDepthRange(-50.0f, 150.0f);
    // A distance d in front of the viewer lies at z = -d, so the near value -50 is the point z =
    // 50 and the far value 150 is z = -150. They must map to -1 and 1.
    TVector4f nearPoint = MatrixTransformGL(v.GetProjectionMatrix(), TVector4f{0, 0, 50.0f, 1});
    TVector4f farPoint = MatrixTransformGL(v.GetProjectionMatrix(), TVector4f{0, 0, -150.0f, 1});
    EXPECT_NEAR(nearPoint.z, -1.0f, 1e-6);
    EXPECT_NEAR(farPoint.z, 1.0f, 1e-6);

    // The pixel projection has its origin at the top left with y downwards, so y changes sign: 0
    // maps to 1 and 480 to -1.
    TVector4f topLeft = MatrixTransformGL(v.GetPixelProjectionMatrix(), TVector4f{0, 0, 0, 1});
    TVector4f bottomRight = MatrixTransformGL(v.GetPixelProjectionMatrix(), TVector4f{640, 480, 0, 1});
    EXPECT_NEAR(topLeft.x, -1.0f, 1e-6);
    EXPECT_NEAR(topLeft.y, 1.0f, 1e-6);
    EXPECT_NEAR(bottomRight.x, 1.0f, 1e-6);
    EXPECT_NEAR(bottomRight.y, -1.0f, 1e-6);

    // An empty scene gives a depth range without depth; the matrix stays
    // finite.
    v.SetDepthRange(0.0f, 0.0f);
    for (float e : v.GetProjectionMatrix()) {
        EXPECT_TRUE(std::isfinite(e));
    }
}

TEST(ViewPort, StandardOrientations)
{
    const float k = static_cast<float>(1.0 / std::sqrt(2.0));
    const float i = static_cast<float>(1.0 / std::sqrt(3.0));
    struct Case {
        int32_t Code;
        // The three directions are perpendicular unit vectors. For voIso the up vector is i * k *
        // (1, 1, 2), whose length is sqrt(6) / (sqrt(3) * sqrt(2)) = 1.
        TVector3f Right, Up, Towards; // world directions shown right, up and towards the viewer
    };
    const Case cases[] = {
        {voTop, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},      {voBottom, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {voLeft, {0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},   {voRight, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {voFront, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {voBack, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {voIso, {k, -k, 0}, {i * k, i * k, 2 * i * k}, {-i, -i, i}},
    };
    for (const Case& c : cases) {
        TVector3f dir{}, up{};
        ASSERT_TRUE(GetStandardOrientation(c.Code, dir, up));
        // The returned direction points from the scene to the viewer, opposite to the direction in
        // which the rays run.
        ExpectNear3(dir, c.Towards, 1e-6);

        TViewPort v;
        SetUpView(v);
        const TVector3f centre{5, 6, 7};
        v.MoveCenterTo(centre);
        v.MouseDown(kLeft + 320, kTop + 240, mbRight);
        v.MouseMove(kLeft + 350, kTop + 260, {}); // leave the top view first
        v.MouseUp();
        ASSERT_EQ(v.GetOrientation(), voCustom);
        v.SetOrientation(c.Code);
        EXPECT_EQ(v.GetOrientation(), c.Code);
        ExpectRigid(v.GetModelMatrix());
        // The model matrix takes the rotation centre to the origin, so the centre plus one unit to
        // the right must come out as (1, 0, 0). Up and towards the viewer give y and z in the same
        // way.
        ExpectNear3(v.TransformByModelMatrix(VectorAdd(centre, c.Right)), TVector3f{1, 0, 0}, 1e-5);
        ExpectNear3(v.TransformByModelMatrix(VectorAdd(centre, c.Up)), TVector3f{0, 1, 0}, 1e-5);
        ExpectNear3(v.TransformByModelMatrix(VectorAdd(centre, c.Towards)), TVector3f{0, 0, 1}, 1e-5);
    }
    TVector3f dir{}, up{};
    // These codes name no standard view. Such a request must leave both the orientation and the
    // matrix as they were.
    for (int32_t code : {0, 8, 9, -1}) {
        EXPECT_FALSE(GetStandardOrientation(code, dir, up));
        TViewPort v;
        v.SetOrientation(voFront);
        TOGLmatrix4f before = v.GetModelMatrix();
        v.SetOrientation(code);
        EXPECT_EQ(v.GetOrientation(), voFront) << code;
        EXPECT_EQ(v.GetModelMatrix(), before) << code;
    }
}

TEST(ViewPort, NewViewPortShowsTheTopView)
{
    TViewPort v;
    EXPECT_EQ(v.GetOrientation(), voTop);
    TMatrix3f top{};
    ASSERT_TRUE(GetStandardOrientationMatrix(voTop, top));
    const TOGLmatrix4f& m = v.GetModelMatrix();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The view port's matrix is column-major and the table's is indexed by row and column,
            // hence 4 * c + r.
            EXPECT_EQ(m[4 * c + r], top[r][c]);
        }
    }
    EXPECT_EQ(v.GetZoom(), cViewPortDefaultZoom);
    EXPECT_EQ(v.GetNear(), cViewPortDefaultNear);
    EXPECT_EQ(v.GetFar(), cViewPortDefaultFar);
}

TEST(ViewPort, MoveCenterToBringsThePointToTheMiddle)
{
    TViewPort v;
    SetUpView(v);
    v.SetOrientation(voIso);
    const TVector3f p{12, -7, 3};
    v.MoveCenterTo(p);
    // The centre is stored exactly as given; only the transformed point below needs a tolerance.
    ExpectNear3(v.GetCenter(), p, 0.0);
    ExpectNear3(v.TransformByModelMatrix(p), TVector3f{0, 0, 0}, 1e-4);
    EXPECT_EQ(v.GetOrientation(), voIso);
    // Later turns pivot about it.
    v.MouseDown(kLeft + 320, kTop + 240, mbRight);
    // A turn about any other point would move p away from the origin of the view.
    v.MouseMove(kLeft + 400, kTop + 200, {});
    ExpectNear3(v.TransformByModelMatrix(p), TVector3f{0, 0, 0}, 1e-4);
}

// ---------------------------------------------------------------- mouse

TEST(ViewPortMouse, PressAloneChangesNothing)
{
    // A right press 10 pixels from an edge rolls, while one 73 pixels from the top rotates. The
    // middle button pans even in a corner.
    struct Case {
        TMouseButton Button;
        int32_t X, Y;
        TViewPortMouseOperation Operation;
    };
    for (const Case& c : {Case{mbLeft, 320, 240, vmoNone}, Case{mbRight, 320, 240, vmoRotate},
                          Case{mbRight, 10, 240, vmoRoll}, Case{mbRight, 320, 470, vmoRoll},
                          Case{mbRight, 320, 0 + 73, vmoRotate}, Case{mbMiddle, 320, 240, vmoPan},
                          Case{mbMiddle, 5, 5, vmoPan}}) {
        TViewPort v;
        SetUpView(v);
        v.GetAndResetChanged();
        TOGLmatrix4f before = v.GetModelMatrix();
        // A press only records where the drag begins and what it will do. The result says whether
        // the camera changed, so it is false.
        EXPECT_FALSE(v.MouseDown(kLeft + c.X, kTop + c.Y, c.Button, {}));
        EXPECT_EQ(v.GetMouseOperation(), c.Operation) << c.X << ", " << c.Y;
        EXPECT_EQ(v.GetModelMatrix(), before);
        EXPECT_FALSE(v.GetAndResetChanged());
    }
}

TEST(ViewPortMouse, LeftButtonLeavesTheCameraToTheModule)
{
    TViewPort v;
    SetUpView(v);
    v.GetAndResetChanged();
    v.MouseDown(kLeft + 100, kTop + 100, mbLeft);
    EXPECT_FALSE(v.MouseMove(kLeft + 200, kTop + 150, {}));
    // Ctrl turns a right or middle drag into a zoom, but it gives the left button no effect on the
    // camera.
    EXPECT_FALSE(v.MouseMove(kLeft + 250, kTop + 50, ssCtrl));
    EXPECT_FALSE(v.MouseUp());
    EXPECT_FALSE(v.GetAndResetChanged());
    // No press at all: nothing to continue.
    EXPECT_FALSE(v.MouseMove(kLeft + 10, kTop + 10, {}));
}

TEST(ViewPortMouse, RightDragRotatesAboutTheCentre)
{
    // From the top view, a quarter turn to the right brings the side that
    // faced the viewer (+z) to the right and sends +x away.
    TViewPort v;
    SetUpView(v);
    v.MoveCenterTo(TVector3f{1, 2, 3});
    v.MouseDown(kLeft + 200, kTop + 240, mbRight);
    // Half a degree per pixel makes each of these two moves a turn of 45 degrees, and both are
    // measured from the previous mouse position. A move that repeats the position turns by nothing
    // and returns false.
    EXPECT_TRUE(v.MouseMove(kLeft + 290, kTop + 240, {}));
    EXPECT_TRUE(v.MouseMove(kLeft + 380, kTop + 240, {})); // 180 pixels: 90 degrees
    EXPECT_FALSE(v.MouseMove(kLeft + 380, kTop + 240, {})); // no move, no change
    EXPECT_TRUE(v.MouseUp());
    // Reading the flag also clears it, so a second call reports no change.
    EXPECT_TRUE(v.GetAndResetChanged());
    EXPECT_FALSE(v.GetAndResetChanged());
    EXPECT_EQ(v.GetOrientation(), voCustom);
    ExpectRigid(v.GetModelMatrix());
    ExpectNear3(v.TransformByModelMatrix(TVector3f{1, 2, 3}), TVector3f{0, 0, 0}, 1e-4);
    // The point lies 10 units from the centre on the side that faced the viewer, and the quarter
    // turn brings it to the right.
    ExpectNear3(v.TransformByModelMatrix(TVector3f{1, 2, 13}), TVector3f{10, 0, 0}, 1e-4);
    ExpectNear3(v.TransformByModelMatrix(TVector3f{11, 2, 3}), TVector3f{0, 0, -10}, 1e-4);
    ExpectNear3(v.TransformByModelMatrix(TVector3f{1, 12, 3}), TVector3f{0, 10, 0}, 1e-4);

    // A drag downwards tips the near side down.
    TViewPort w;
    SetUpView(w);
    w.MouseDown(kLeft + 320, kTop + 150, mbRight);
    // Again 180 pixels, this time down: +z, which faced the viewer, now points down, and +y points
    // at the viewer.
    w.MouseMove(kLeft + 320, kTop + 330, {});
    ExpectNear3(w.TransformByModelMatrix(TVector3f{0, 0, 10}), TVector3f{0, -10, 0}, 1e-4);
    ExpectNear3(w.TransformByModelMatrix(TVector3f{0, 10, 0}), TVector3f{0, 0, 10}, 1e-4);
}

TEST(ViewPortMouse, ManySmallTurnsStayRigid)
{
    TViewPort v;
    SetUpView(v);
    v.MouseDown(kLeft + 320, kTop + 240, mbRight);
    // The mouse jumps back and forth by a few pixels, so 2000 small rotations are multiplied
    // together. Rounding errors would add up over so many steps unless the matrix is kept
    // orthonormal.
    for (int i = 1; i <= 2000; ++i) {
        v.MouseMove(kLeft + 320 + (i % 7) * 3, kTop + 240 + (i % 5) * 2, {});
    }
    ExpectRigid(v.GetModelMatrix());
}

TEST(ViewPortMouse, PressInTheBorderBandRolls)
{
    // From the right edge to the bottom edge: a quarter turn clockwise on
    // the screen, and the picture turns with the mouse.
    TViewPort v;
    SetUpView(v);
    v.MouseDown(kLeft + 630, kTop + 240, mbRight);
    ASSERT_EQ(v.GetMouseOperation(), vmoRoll);
    // The roll is the change of the mouse's angle about the window's middle. From (310, 0) to (0,
    // 230) relative to it is 90 degrees, although the two distances differ.
    EXPECT_TRUE(v.MouseMove(kLeft + 320, kTop + 470, {}));
    EXPECT_EQ(v.GetOrientation(), voCustom);
    TWindowPoint centre = WindowPixel(v, TVector3f{0, 0, 0});
    TWindowPoint east = WindowPixel(v, TVector3f{40, 0, 0});
    EXPECT_EQ(east.X, centre.X);
    EXPECT_EQ(east.Y, centre.Y + 160); // 40 units at 4 pixels per unit, now downwards
    // Moving straight out from the centre turns nothing.
    v.MouseDown(kLeft + 630, kTop + 240, mbRight);
    // Both positions lie in the same direction from the middle, so the angle does not change and
    // the move reports nothing.
    EXPECT_FALSE(v.MouseMove(kLeft + 635, kTop + 240, {}));
}

TEST(ViewPortMouse, MiddleDragPansWithTheMouse)
{
    for (TShiftState shift : {TShiftState{}, TShiftState{ssShift}}) {
        TViewPort v;
        SetUpView(v);
        v.SetOrientation(voFront);
        TMouseButton button = shift == ssShift ? mbRight : mbMiddle; // Shift pans a right drag too
        const TVector3f p{15, 30, -12};
        TWindowPoint before = WindowPixel(v, p);
        // Shift is passed with the moves and not with the press, so a right drag must choose
        // panning while it is under way.
        v.MouseDown(kLeft + 320, kTop + 240, button);
        EXPECT_TRUE(v.MouseMove(kLeft + 350, kTop + 220, shift));
        EXPECT_TRUE(v.MouseMove(kLeft + 357, kTop + 229, shift));
        TWindowPoint after = WindowPixel(v, p);
        // The two moves add up: 30 + 7 = 37 pixels to the right and -20 + 9 = -11 in y, which is
        // upwards.
        EXPECT_EQ(after.X - before.X, 37);
        EXPECT_EQ(after.Y - before.Y, -11);
        // The orientation stays, and the rotation centre stays in the middle
        // of the view: it is now the point that the drag brought there.
        EXPECT_EQ(v.GetOrientation(), voFront);
        TWindowPoint c = WindowPixel(v, v.GetCenter());
        EXPECT_EQ(c.X, kLeft + 320);
        EXPECT_EQ(c.Y, kTop + 240);
        ExpectNear3(v.TransformByModelMatrix(v.GetCenter()), TVector3f{0, 0, 0}, 1e-4);
        // The world origin was the old centre. It has moved with the picture by 37 and 11 pixels
        // at 0.25 units each, with y positive because view coordinates point up.
        ExpectNear3(v.TransformByModelMatrix(TVector3f{0, 0, 0}), TVector3f{37 * 0.25f, 11 * 0.25f, 0}, 1e-4);
        // Front view: the picture moved right and up, so the new centre lies
        // to the left of and below the old one.
        ExpectNear3(v.GetCenter(), TVector3f{-37 * 0.25f, 0, -11 * 0.25f}, 1e-4);
    }
}

TEST(ViewPortMouse, CtrlDragZooms)
{
    struct Case {
        int32_t DX, DY;
        bool Changes;
        double Zoom;
    };
    // The zoom changes by a factor of 1.005 for each pixel down and shrinks for pixels up;
    // sideways movement counts for nothing. After 100 pixels down, 160 becomes about 263.5.
    for (const Case& c : {Case{0, 100, true, 160.0 * std::pow(1.005, 100)}, Case{0, -40, true, 160.0 * std::pow(1.005, -40)},
                          Case{50, 0, false, 160.0}, Case{30, 20, true, 160.0 * std::pow(1.005, 20)}}) {
        for (TMouseButton b : {mbRight, mbMiddle}) {
            TViewPort v;
            SetUpView(v);
            v.SetOrientation(voBack);
            TOGLmatrix4f m = v.GetModelMatrix();
            v.MouseDown(kLeft + 320, kTop + 240, b);
            EXPECT_EQ(v.MouseMove(kLeft + 320 + c.DX, kTop + 240 + c.DY, ssCtrl), c.Changes);
            EXPECT_NEAR(v.GetZoom(), c.Zoom, 1e-3);
            EXPECT_EQ(v.GetModelMatrix(), m);
            EXPECT_EQ(v.GetOrientation(), voBack);
            // The release reports whether the drag changed the camera, so a purely sideways drag
            // ends with false.
            EXPECT_EQ(v.MouseUp(), c.Changes);
        }
    }
}

TEST(ViewPortMouse, MouseUpEndsTheOperation)
{
    TViewPort v;
    SetUpView(v);
    v.MouseDown(kLeft + 320, kTop + 240, mbRight);
    EXPECT_FALSE(v.MouseUp()); // pressed and released without moving
    EXPECT_EQ(v.GetMouseOperation(), vmoNone);
    // After the release a move belongs to no drag, even though the mouse is far from where it was
    // pressed.
    EXPECT_FALSE(v.MouseMove(kLeft + 400, kTop + 300, {}));
    EXPECT_EQ(v.GetOrientation(), voTop);
}

// ---------------------------------------------------------------- status

TEST(ViewPortStatus, NewStatusIsEmptyTopView)
{
    TViewPortStatus s;
    EXPECT_TRUE(s.Empty);
    EXPECT_EQ(s.Orientation, 1);
}

TEST(ViewPortStatus, SaveAndLoadStatus)
{
    TViewPort v;
    SetUpView(v);
    v.SetOrientation(voRight);
    v.MoveCenterTo(TVector3f{4, 5, 6});
    v.SetZoom(77.0f);
    TViewPortStatus s;
    v.SaveStatus(s);
    EXPECT_FALSE(s.Empty);
    EXPECT_EQ(s.Orientation, voCustom);
    EXPECT_EQ(s.Matrix, v.GetModelMatrix());
    EXPECT_EQ(s.Zoom, 77.0f);
    ExpectNear3(s.Center, TVector3f{4, 5, 6}, 0.0);

    TViewPort w;
    SetUpView(w);
    w.GetAndResetChanged();
    // SaveStatus stored voCustom although the view was voRight, so the code is set by hand to
    // check that LoadStatus takes over a known one.
    s.Orientation = voRight;
    w.LoadStatus(s);
    EXPECT_TRUE(w.GetAndResetChanged());
    EXPECT_EQ(w.GetModelMatrix(), v.GetModelMatrix());
    EXPECT_EQ(w.GetZoom(), 77.0f);
    ExpectNear3(w.GetCenter(), TVector3f{4, 5, 6}, 0.0);
    EXPECT_EQ(w.GetOrientation(), voRight);

    // Orientation codes outside the known ones load as custom; the zoom is
    // clamped.
    s.Orientation = 42;
    s.Zoom = -3.0f;
    w.LoadStatus(s);
    EXPECT_EQ(w.GetOrientation(), voCustom);
    EXPECT_EQ(w.GetZoom(), cViewPortMinZoom);

    // An empty status holds no camera.
    TViewPort u;
    SetUpView(u);
    u.GetAndResetChanged();
    TViewPortStatus empty;
    // This differs from the zoom of 160 set above, so a status applied despite being empty would
    // show.
    empty.Zoom = 5.0f;
    u.LoadStatus(empty);
    EXPECT_FALSE(u.GetAndResetChanged());
    EXPECT_EQ(u.GetZoom(), 160.0f);
    EXPECT_EQ(u.GetOrientation(), voTop);
}

namespace {

TViewPortStatus SampleStatus()
{
    TViewPortStatus s;
    TViewPort v;
    SetUpView(v);
    v.SetOrientation(voIso);
    // Values such as 3.1415927 and 1e-7 need many digits or an exponent, which tests whether the
    // text form keeps a float exactly.
    v.MoveCenterTo(TVector3f{-1.25f, 3.1415927f, 1e-7f});
    v.MouseDown(kLeft + 320, kTop + 240, mbRight);
    // A turn of a few pixels gives matrix elements that are not simple fractions.
    v.MouseMove(kLeft + 333, kTop + 251, {});
    v.SaveStatus(s);
    // Zoom and orientation are set after SaveStatus, which would otherwise overwrite them with the
    // camera's own values.
    s.Zoom = 123.456f;
    s.Orientation = voIso;
    return s;
}

void ExpectSameStatus(const TViewPortStatus& A, const TViewPortStatus& B)
{
    // There is no tolerance here: a float written as text must be read back as the same float.
    EXPECT_EQ(A.Matrix, B.Matrix);
    EXPECT_EQ(A.Center.x, B.Center.x);
    EXPECT_EQ(A.Center.y, B.Center.y);
    EXPECT_EQ(A.Center.z, B.Center.z);
    EXPECT_EQ(A.Zoom, B.Zoom);
    EXPECT_EQ(A.Orientation, B.Orientation);
    EXPECT_EQ(A.Empty, B.Empty);
}

} // namespace

TEST(ViewPortStatus, XMLRoundTrip)
{
    TViewPortStatus s = SampleStatus();
    TXMLFile file;
    TXMLNode* node = file.Root->AddChild("viewportstatus");
    s.SaveToXML(*node);
    for (const char* name : {"center", "matrix", "size", "recentorientation"}) {
        EXPECT_NE(node->FindChild(name, false), nullptr) << name;
    }
    EXPECT_EQ(node->GetChildCount(), 4);
    // The orientation is stored as its number; 7 is voIso, the code that SampleStatus put in.
    EXPECT_EQ(node->GetValue("recentorientation"), "7");

    // Through the text of a file and back.
    TMemoryStream m;
    file.SaveToStream(m, true);
    // Saving leaves the position at the end, and the reader takes the given number of bytes from
    // the current position.
    m.SetPosition(0);
    TXMLFile read(m, static_cast<int32_t>(m.Size()), false);
    TViewPortStatus t;
    ASSERT_TRUE(t.Empty);
    t.LoadFromXML(*read.Root->FindChild("viewportstatus", true));
    ExpectSameStatus(t, s);
    EXPECT_FALSE(t.Empty);

    // Saving twice overwrites instead of adding.
    s.SaveToXML(*node);
    EXPECT_EQ(node->GetChildCount(), 4);
}

TEST(ViewPortStatus, IncompleteXMLLeavesTheStatusAlone)
{
    TViewPortStatus sample = SampleStatus();
    for (const char* missing : {"center", "matrix", "size", "recentorientation"}) {
        TXMLNode node("viewportstatus");
        sample.SaveToXML(node);
        auto& ch = node.Children;
        // Removes the one child under test and keeps the other three, so the error must name
        // precisely this value.
        ch.erase(std::remove_if(ch.begin(), ch.end(), [&](const auto& c) { return c->Name == missing; }), ch.end());
        TViewPortStatus t;
        EXPECT_EQ(ErrorOf([&] { t.LoadFromXML(node); }), std::string("Value ") + missing + " not found");
        // The other values are present and readable, yet none of them may arrive in t. Loading
        // therefore has to read everything before it assigns anything.
        ExpectSameStatus(t, TViewPortStatus());
    }
    struct Bad {
        const char* Name;
        const char* Text;
    };
    // The first matrix has 15 numbers instead of 16. The other texts contain something that is not
    // a number.
    for (const Bad& b : {Bad{"matrix", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0"}, Bad{"matrix", "1 0 x"},
                         Bad{"size", "big"}, Bad{"recentorientation", "iso"}}) {
        TXMLNode node("viewportstatus");
        sample.SaveToXML(node);
        // Replaces the good text written by SaveToXML, so the remaining values stay valid and the
        // conversion error comes from this one.
        node.SetChildValue(b.Name, b.Text);
        TViewPortStatus t;
        EXPECT_THROW(t.LoadFromXML(node), EConvertError) << b.Name << " " << b.Text;
        ExpectSameStatus(t, TViewPortStatus());
    }
}

// ---------------------------------------------------------------- helpers

TEST(VectorAngle2D, QuadrantCorrected)
{
    const double pi = std::numbers::pi;
    struct Case {
        TGF2DPoint A, B;
        double Angle;
    };
    // The angle is that of the line from A to B against the x axis, between -pi and pi. From (1,
    // 1) to (0, 0) the difference is (-1, -1), which gives -3/4 pi; a plain arctangent of the
    // quotient would give pi/4. Equal points give 0.
    for (const Case& c : {Case{{0, 0}, {1, 0}, 0.0}, Case{{0, 0}, {0, 1}, pi / 2}, Case{{0, 0}, {-1, 0}, pi},
                          Case{{0, 0}, {0, -1}, -pi / 2}, Case{{1, 1}, {0, 0}, -3 * pi / 4},
                          Case{{2, 3}, {5, 6}, pi / 4}, Case{{-4, 7}, {-4, 7}, 0.0}}) {
        EXPECT_NEAR(VectorAngle2D(c.A, c.B), c.Angle, 1e-12);
    }
}

TEST(RectangleSelection, SetShowsAndClearHides)
{
    TRectangleSelection r;
    EXPECT_FALSE(r.IsActive());
    // The corners are in reverse order on purpose: the rectangle keeps them as given, so Left
    // stays 30 although Right is 10. Sorting them is left to Normalized.
    r.SetRect(30, 40, 10, 5);
    EXPECT_TRUE(r.IsActive());
    EXPECT_EQ(r.GetRect().Left, 30);
    EXPECT_EQ(r.GetRect().Bottom, 5);
    r.Clear();
    EXPECT_FALSE(r.IsActive());
    EXPECT_EQ(r.GetRect().Right, 10); // the last rectangle stays readable
    r.SetRect(TWindowRect{1, 2, 3, 4});
    EXPECT_TRUE(r.IsActive());
    EXPECT_EQ(r.GetRect().Top, 2);
    EXPECT_EQ(r.GetRect().Normalized().GetWidth(), 2);
}
