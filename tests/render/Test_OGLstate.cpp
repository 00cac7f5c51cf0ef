#include "render/Unit_OGLstate.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "foundation/math/Unit_VectorMath.h"
#include "render/Unit_OGLscreen.h"
#include "foundation/math/Unit_ViewPort.h"

namespace {

TOutbox Box(TVector3f Min, TVector3f Max)
{
    TOutbox b{};
    b.Min = {Min.x, Min.y, Min.z, 0.0f};
    b.Max = {Max.x, Max.y, Max.z, 0.0f};
    return b;
}

void ExpectNear3(const TVector3f& A, const TVector3f& B, double Tol)
{
    EXPECT_NEAR(A.x, B.x, Tol);
    EXPECT_NEAR(A.y, B.y, Tol);
    EXPECT_NEAR(A.z, B.z, Tol);
}

TVector3f Unit(const TVector3f& V)
{
    return VectorScale(V, 1.0f / VectorLength(V));
}

TVector3f ViewDirection(const TOGLstate& S)
{
    return Unit(VectorSub(S.GetEye(), S.GetCenter()));
}

// A point in view space of the state.
TVector3f ToView(const TOGLstate& S, const TVector3f& P)
{
    TVector4f v = MatrixTransformGL(S.GetViewMatrix(), TVector4f{P.x, P.y, P.z, 1.0f});
    return TVector3f{v.x, v.y, v.z};
}

template <typename Fn>
std::string ErrorOf(Fn F)
{
    try {
        F();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "";
}

// A state looking at the origin from the front (eye at -y, z up), in a 400 x 300 viewport.
TOGLstate FrontState()
{
    TOGLstate s;
    s.SetViewport(0, 0, 400, 300);
    // A 40-unit segment along x: half diagonal 20, so extents -20..20.
    s.LookFromDirection(TVector3f{0, -1, 0}, TVector3f{0, 0, 1}, 0.0f, Box({-20, 0, 0}, {20, 0, 0}));
    s.SetOrientation(5);
    return s;
}

} // namespace

TEST(OGLstate, LookFromDirectionFramesTheBox)
{
    TOGLstate s;
    // Box from (0, 0, 0) to (2, 4, 4): centre (1, 2, 2), half diagonal 3.
    s.LookFromDirection(TVector3f{-1, -1, 0.75f}, TVector3f{0, 0, 1}, 0.5f, Box({0, 0, 0}, {2, 4, 4}));
    const double s45 = 4.5; // (1 + 0.5) * 3
    ExpectNear3(s.GetCenter(), TVector3f{1, 2, 2}, 1e-6);
    EXPECT_NEAR(VectorLength(VectorSub(s.GetEye(), s.GetCenter())), s45, 1e-5);
    ExpectNear3(ViewDirection(s), Unit(TVector3f{-1, -1, 0.75f}), 1e-6);
    ExpectNear3(s.GetUp(), TVector3f{0, 0, 1}, 0.0);
    EXPECT_FLOAT_EQ(s.GetExtentLeft(), -4.5f);
    EXPECT_FLOAT_EQ(s.GetExtentRight(), 4.5f);
    EXPECT_FLOAT_EQ(s.GetExtentBottom(), -4.5f);
    EXPECT_FLOAT_EQ(s.GetExtentTop(), 4.5f);
    EXPECT_FLOAT_EQ(s.GetNear(), 0.0f);
    EXPECT_FLOAT_EQ(s.GetFar(), 9.0f);
    EXPECT_EQ(s.GetOrientation(), 0);
    // The view matrix puts the eye at the origin and the centre straight
    // ahead, s units away.
    ExpectNear3(ToView(s, s.GetEye()), TVector3f{0, 0, 0}, 1e-5);
    ExpectNear3(ToView(s, s.GetCenter()), TVector3f{0, 0, static_cast<float>(-s45)}, 1e-5);

    // A direction without length changes nothing.
    s.GetAndResetChanged();
    s.LookFromDirection(TVector3f{0, 0, 0}, TVector3f{0, 0, 1}, 0.0f, Box({5, 5, 5}, {9, 9, 9}));
    EXPECT_FALSE(s.GetAndResetChanged());
    ExpectNear3(s.GetCenter(), TVector3f{1, 2, 2}, 1e-6);
}

TEST(OGLstate, NearAndFarChangeOnlyWhenDifferent)
{
    TOGLstate s;
    s.GetAndResetChanged();
    s.SetNear(0.0f);
    s.SetFar(2.0f);
    EXPECT_FALSE(s.GetAndResetChanged());
    s.SetNear(-1000.0f);
    EXPECT_TRUE(s.GetAndResetChanged());
    s.SetFar(10000.0f);
    EXPECT_TRUE(s.GetAndResetChanged());
    EXPECT_FLOAT_EQ(s.GetNear(), -1000.0f);
    EXPECT_FLOAT_EQ(s.GetFar(), 10000.0f);
    // The projection takes the range: view depth -Near lies at -1, -Far at 1.
    TVector4f n = MatrixTransformGL(s.GetProjectionMatrix(), TVector4f{0, 0, 1000.0f, 1});
    TVector4f f = MatrixTransformGL(s.GetProjectionMatrix(), TVector4f{0, 0, -10000.0f, 1});
    EXPECT_NEAR(n.z, -1.0f, 1e-5);
    EXPECT_NEAR(f.z, 1.0f, 1e-5);
}

TEST(OGLstate, ZoomScalesTheExtents)
{
    struct Case {
        float Factor;
        bool Locked;
        float Right; // of extents -20..20
    };
    for (const Case& c : {Case{0.5f, false, 10.0f}, Case{2.0f, false, 40.0f}, Case{0.5f, true, 20.0f},
                          Case{0.0f, false, 20.0f}, Case{-1.0f, false, 20.0f}, Case{1e-9f, false, 20.0f},
                          Case{std::numeric_limits<float>::quiet_NaN(), false, 20.0f},
                          Case{std::numeric_limits<float>::infinity(), false, 20.0f}}) {
        TOGLstate s = FrontState();
        s.Locked = c.Locked;
        s.Zoom(c.Factor);
        EXPECT_FLOAT_EQ(s.GetExtentRight(), c.Right) << c.Factor;
        EXPECT_FLOAT_EQ(s.GetExtentLeft(), -c.Right) << c.Factor;
        EXPECT_FLOAT_EQ(s.GetExtentTop(), c.Right) << c.Factor;
    }
}

TEST(OGLstate, ZoomToRectRaisesWithoutViewport)
{
    TOGLstate s;
    EXPECT_EQ(ErrorOf([&] { s.ZoomToRect(TWindowRect{0, 0, 50, 50}); }), "Illegal viewport.");
    s.SetViewport(0, 0, 400, 0);
    EXPECT_EQ(ErrorOf([&] { s.ZoomToRect(TWindowRect{0, 0, 50, 50}); }), "Illegal viewport.");
    s.SetViewport(0, 0, -5, 300);
    EXPECT_EQ(ErrorOf([&] { s.ZoomToRect(TWindowRect{0, 0, 0, 0}); }), "Illegal viewport.");
}

TEST(OGLstate, ZoomToRectIgnoresFlatRectangles)
{
    for (const TWindowRect& r : {TWindowRect{10, 10, 10, 200}, TWindowRect{10, 10, 200, 10}, TWindowRect{7, 7, 7, 7}}) {
        TOGLstate s = FrontState();
        s.GetAndResetChanged();
        s.ZoomToRect(r);
        EXPECT_FALSE(s.GetAndResetChanged());
        EXPECT_FLOAT_EQ(s.GetExtentRight(), 20.0f);
    }
}

TEST(OGLstate, ZoomToRectCentresAndFits)
{
    // Front view of the box, extents 40 across and up in 400 x 300 pixels:
    // 10 pixels per unit across, 7.5 up.
    for (const TWindowRect& r : {TWindowRect{300, 30, 380, 90}, TWindowRect{380, 90, 300, 30}}) {
        TOGLstate s = FrontState();
        s.SetViewport(0, 0, 400, 300);
        // The rectangle's centre (340, 60): 14 units right, 12 up of the
        // middle, on the plane of the centre (the front view shows x, z).
        s.ZoomToRect(r);
        ExpectNear3(s.GetCenter(), TVector3f{14, 0, 12}, 1e-4);
        TVector3f v = ToView(s, TVector3f{14, 0, 12});
        EXPECT_NEAR(v.x, 0.0f, 1e-4);
        EXPECT_NEAR(v.y, 0.0f, 1e-4);
        // 80 x 60 pixels of 400 x 300: both a fifth, so the extents shrink
        // to a fifth.
        EXPECT_NEAR(s.GetExtentRight(), 4.0f, 1e-5);
        EXPECT_NEAR(s.GetExtentTop(), 4.0f, 1e-5);
        EXPECT_EQ(s.GetOrientation(), 5);
    }
    // The larger share wins, so the whole rectangle stays in view.
    TOGLstate s = FrontState();
    s.ZoomToRect(TWindowRect{100, 100, 300, 130});
    EXPECT_NEAR(s.GetExtentRight(), 10.0f, 1e-5);
    // An offset viewport counts from its own corner.
    TOGLstate t = FrontState();
    t.SetViewport(50, 20, 400, 300);
    t.ZoomToRect(TWindowRect{350, 50, 430, 110});
    ExpectNear3(t.GetCenter(), TVector3f{14, 0, 12}, 1e-4);
}

TEST(OGLstate, LookAtBoxKeepsDirectionAndOrientation)
{
    TOGLstate s = FrontState();
    s.GetAndResetChanged();
    s.LookAtBox(Box({1, 1, 1}, {1.0005f, 1.0005f, 1.0f}));
    EXPECT_FALSE(s.GetAndResetChanged()); // diagonal under 0.001
    s.LookAtBox(Box({10, 20, 30}, {16, 28, 30}));
    EXPECT_TRUE(s.GetAndResetChanged());
    ExpectNear3(s.GetCenter(), TVector3f{13, 24, 30}, 1e-5);
    ExpectNear3(ViewDirection(s), TVector3f{0, -1, 0}, 1e-6);
    ExpectNear3(s.GetUp(), TVector3f{0, 0, 1}, 1e-6);
    EXPECT_FLOAT_EQ(s.GetExtentRight(), 5.0f); // half of the diagonal 10
    EXPECT_FLOAT_EQ(s.GetFar(), 10.0f);
    EXPECT_EQ(s.GetOrientation(), 5);
}

TEST(OGLstate, OrientationsMatchTheViewPort)
{
    for (int32_t o = 1; o <= 7; ++o) {
        TOGLstate s = FrontState();
        s.SetOrientation(o);
        EXPECT_EQ(s.GetOrientation(), o);
        EXPECT_NEAR(VectorLength(VectorSub(s.GetEye(), s.GetCenter())), 20.0, 1e-5);
        TVector3f dir{}, up{};
        ASSERT_TRUE(GetStandardOrientation(o, dir, up));
        ExpectNear3(ViewDirection(s), dir, 1e-6);
        ExpectNear3(s.GetUp(), up, 0.0);
        // The same picture as the view port's standard view.
        TViewPort v;
        v.SetOrientation(o);
        TOGLmatrix4f a = s.GetViewMatrix();
        const TOGLmatrix4f& b = v.GetModelMatrix();
        for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) {
            EXPECT_NEAR(a[k], b[k], 1e-6) << "orientation " << o << " element " << k;
        }
    }
    for (int32_t code : {0, 8, -3, 12}) {
        TOGLstate s = FrontState();
        s.SetOrientation(code);
        EXPECT_EQ(s.GetOrientation(), 5);
        ExpectNear3(ViewDirection(s), TVector3f{0, -1, 0}, 1e-6);
    }
}

TEST(OGLstate, MoveCameraNeedsAScreen)
{
    TOGLstate s;
    EXPECT_EQ(ErrorOf([&] { s.MoveCamera(nullptr, 3, 4); }), "Screen not assigned.");
}

TEST(OGLstate, MoveCameraOnlyForANewPosition)
{
    for (uint8_t mode : {0, 1, 2, 3}) {
        TOGLstate s = FrontState();
        TOGLscreen screen;
        screen.MouseMode = mode;
        screen.LastMouseX = 120;
        screen.LastMouseY = 80;
        s.GetAndResetChanged();
        EXPECT_FALSE(s.MoveCamera(&screen, 120, 80));
        EXPECT_FALSE(s.GetAndResetChanged());
        EXPECT_TRUE(s.MoveCamera(&screen, 125, 70));
        EXPECT_EQ(screen.LastMouseX, 125);
        EXPECT_EQ(screen.LastMouseY, 70);
        // Modes 0 and 1 belong to the module: the camera stays.
        EXPECT_EQ(s.GetAndResetChanged(), mode >= 2) << int(mode);
    }
}

TEST(OGLstate, MoveCameraPansWithTheMouse)
{
    TOGLstate s = FrontState();
    TOGLscreen screen;
    screen.MouseMode = 2;
    screen.LastMouseX = 200;
    screen.LastMouseY = 150;
    EXPECT_TRUE(s.MoveCamera(&screen, 210, 140));
    // 10 pixels right and up: the origin appears 1 unit right and 1.333
    // units up (40 units over 400 and 300 pixels).
    TVector3f v = ToView(s, TVector3f{0, 0, 0});
    EXPECT_NEAR(v.x, 1.0f, 1e-5);
    EXPECT_NEAR(v.y, 40.0f / 30.0f, 1e-5);
    EXPECT_NEAR(v.z, -20.0f, 1e-5);
    ExpectNear3(ViewDirection(s), TVector3f{0, -1, 0}, 1e-6);
    EXPECT_EQ(s.GetOrientation(), 5);
}

TEST(OGLstate, MoveCameraRotatesAboutTheCentre)
{
    // A quarter turn to the right (180 pixels) brings the front's side that
    // faced the viewer to the right: the camera now looks from the left.
    TOGLstate s = FrontState();
    TOGLscreen screen;
    screen.MouseMode = 3;
    screen.LastMouseX = 100;
    screen.LastMouseY = 150;
    EXPECT_TRUE(s.MoveCamera(&screen, 190, 150));
    EXPECT_TRUE(s.MoveCamera(&screen, 280, 150));
    EXPECT_EQ(s.GetOrientation(), 0);
    ExpectNear3(ViewDirection(s), TVector3f{-1, 0, 0}, 1e-5);
    ExpectNear3(s.GetUp(), TVector3f{0, 0, 1}, 1e-5);
    EXPECT_NEAR(VectorLength(VectorSub(s.GetEye(), s.GetCenter())), 20.0, 1e-4);
    ExpectNear3(s.GetCenter(), TVector3f{0, 0, 0}, 0.0);
    // A drag down tips the top towards the viewer.
    TOGLstate t = FrontState();
    screen.LastMouseX = 200;
    screen.LastMouseY = 0;
    t.MoveCamera(&screen, 200, 180);
    ExpectNear3(ViewDirection(t), TVector3f{0, 0, 1}, 1e-5);
    EXPECT_NEAR(VectorDot(t.GetUp(), ViewDirection(t)), 0.0, 1e-6);
}

TEST(OGLstate, MoveCameraRollsInTheAlternativeStyle)
{
    TOGLstate s = FrontState();
    s.RotationStyle = 1;
    TOGLscreen screen;
    screen.MouseMode = 3;
    screen.LastMouseX = 390; // right of the middle (200, 150)
    screen.LastMouseY = 150;
    EXPECT_TRUE(s.MoveCamera(&screen, 200, 290)); // a quarter turn clockwise, to below
    ExpectNear3(ViewDirection(s), TVector3f{0, -1, 0}, 1e-6);
    // What was shown up (+z) now shows to the right: the picture turned with
    // the mouse.
    TVector3f v = ToView(s, TVector3f{0, 0, 10});
    EXPECT_NEAR(v.x, 10.0f, 1e-4);
    EXPECT_NEAR(v.y, 0.0f, 1e-4);
    EXPECT_EQ(s.GetOrientation(), 0);
}

TEST(OGLstate, MoveCameraZoomsWithTheModifier)
{
    struct Case {
        int32_t DX, DY;
        bool Locked;
        float Factor;
    };
    for (const Case& c : {Case{0, 5, false, 1.025f}, Case{0, -5, false, 0.975f}, Case{5, 0, false, 1.025f},
                          Case{-5, 0, false, 0.975f}, Case{9, -1, false, 0.975f}, Case{-9, 1, false, 1.025f},
                          Case{0, 5, true, 1.0f}}) {
        TOGLstate s = FrontState();
        s.Locked = c.Locked;
        TOGLscreen screen;
        screen.MouseMode = 3;
        screen.ShiftState = ssCtrl;
        screen.LastMouseX = 200;
        screen.LastMouseY = 150;
        EXPECT_TRUE(s.MoveCamera(&screen, 200 + c.DX, 150 + c.DY));
        EXPECT_FLOAT_EQ(s.GetExtentRight(), 20.0f * c.Factor) << c.DX << ", " << c.DY;
        EXPECT_FLOAT_EQ(s.GetExtentTop(), 20.0f * c.Factor) << c.DX << ", " << c.DY;
        ExpectNear3(ViewDirection(s), TVector3f{0, -1, 0}, 1e-6);
    }
}

TEST(OGLstate, NewStateIsClearedTopView)
{
    TOGLstate s;
    EXPECT_EQ(s.RotationStyle, 0);
    EXPECT_FALSE(s.Locked);
    EXPECT_EQ(s.GetOrientation(), 1);
    ExpectNear3(ViewDirection(s), TVector3f{0, 0, 1}, 0.0);
    // A projection over extents without size stays finite.
    s.LookFromDirection(TVector3f{1, 0, 0}, TVector3f{0, 0, 1}, 0.0f, Box({3, 3, 3}, {3, 3, 3}));
    for (float e : s.GetProjectionMatrix()) {
        EXPECT_TRUE(std::isfinite(e));
    }
}
