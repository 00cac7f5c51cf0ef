/*
 * Keeps an orthographic camera as eye, centre, up vector and extents, and turns mouse moves, zooms
 * and fits into new values for them. Axes derives the camera's frame from eye, centre and up; the
 * moving methods and GetViewMatrix rest on it. Zooming changes the extents, while panning shifts
 * eye and centre together. Changes made here raise one flag, which GetAndResetChanged reads and
 * clears. Panning and rectangle zooms turn pixels into scene units, so SetViewport has to come
 * first.
 */
#include "render/Unit_OGLstate.h"

#include <cmath>
#include <numbers>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_VectorMath.h"
#include "render/Unit_OGLscreen.h"
#include "foundation/math/Unit_ViewMath.h"
#include "foundation/math/Unit_ViewPort.h"

namespace {

// Zoom steps of a zooming camera move.
constexpr float cZoomOutStep = 1.025f;
constexpr float cZoomInStep = 0.975f;

} // namespace

TOGLstate::TOGLstate() = default;

bool TOGLstate::GetAndResetChanged()
{
    bool result = FChanged;
    FChanged = false;
    return result;
}

void TOGLstate::SetViewport(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft != FLeft || ATop != FTop || AWidth != FWidth || AHeight != FHeight) {
        FLeft = ALeft;
        FTop = ATop;
        FWidth = AWidth;
        FHeight = AHeight;
        FChanged = true;
    }
}

// Gives a right-handed unit frame: Z from the centre to the eye, X right, Y up. With the eye on +z
// and up along +y, X = up x Z = (1, 0, 0) and Y = Z x X = (0, 1, 0). FUp need not be perpendicular
// to the view, as Y is recomputed.
void TOGLstate::Axes(TVector3f& X, TVector3f& Y, TVector3f& Z) const
{
    TVector3d z = VectorSub(ToVector3d(FEye), ToVector3d(FCenter));
    if (!(VectorLength(z) > 1e-12)) {
        z = {0.0, 0.0, 1.0};
    }
    z = VectorScale(z, 1.0 / VectorLength(z));
    TVector3d x = VectorCross(ToVector3d(FUp), z);
    if (!(VectorLength(x) > 1e-9)) {
        // An up vector along the viewing direction says nothing; any
        // perpendicular will do.
        TVector3d other = std::fabs(z.y) < 0.9 ? TVector3d{0.0, 1.0, 0.0} : TVector3d{1.0, 0.0, 0.0};
        // The 0.9 test picked an axis well away from z, so this product cannot vanish and can be
        // normalised below.
        x = VectorCross(other, z);
    }
    x = VectorScale(x, 1.0 / VectorLength(x));
    TVector3d y = VectorCross(z, x);
    X = ToVector3f(x);
    Y = ToVector3f(y);
    Z = ToVector3f(z);
}

void TOGLstate::LookFromDirection(const TVector3f& Direction, const TVector3f& Up, float Margin, const TOutbox& Box)
{
    TVector3d dir = ToVector3d(Direction);
    double len = VectorLength(dir);
    if (!(len > 1e-12) || !std::isfinite(len)) {
        return;
    }
    TVector3d mn{Box.Min.x, Box.Min.y, Box.Min.z};
    TVector3d mx{Box.Max.x, Box.Max.y, Box.Max.z};
    TVector3d c = VectorScale(VectorAdd(mn, mx), 0.5);
    // Half the box diagonal, widened by the margin. A box of 2 x 1 x 2 has diagonal 3, so with
    // margin 0 s is 1.5: the eye sits 1.5 from the centre, the extents span -1.5..1.5 and depth
    // 0..3 covers the box from any direction.
    double s = (1.0 + Margin) * 0.5 * VectorLength(VectorSub(mx, mn));
    FCenter = ToVector3f(c);
    FEye = ToVector3f(VectorAdd(c, VectorScale(dir, s / len)));
    FUp = Up;
    FExtentLeft = static_cast<float>(-s);
    FExtentRight = static_cast<float>(s);
    FExtentBottom = static_cast<float>(-s);
    FExtentTop = static_cast<float>(s);
    FNear = 0.0f;
    FFar = static_cast<float>(2.0 * s);
    FOrientation = 0;
    FChanged = true;
}

void TOGLstate::SetNear(float ANear)
{
    if (ANear != FNear) {
        FNear = ANear;
        FChanged = true;
    }
}

void TOGLstate::SetFar(float AFar)
{
    if (AFar != FFar) {
        FFar = AFar;
        FChanged = true;
    }
}

bool TOGLstate::ScaleExtents(double Factor)
{
    if (!(Factor > 0.0) || !std::isfinite(Factor)) {
        return false;
    }
    // Scaling is about the middle of the extents, which stays put: 0..10 with factor 0.5 becomes
    // 2.5..7.5. A factor below 1 enlarges the picture.
    double mx = (static_cast<double>(FExtentLeft) + FExtentRight) / 2;
    double my = (static_cast<double>(FExtentBottom) + FExtentTop) / 2;
    float l = static_cast<float>(mx + (FExtentLeft - mx) * Factor);
    float r = static_cast<float>(mx + (FExtentRight - mx) * Factor);
    float b = static_cast<float>(my + (FExtentBottom - my) * Factor);
    float t = static_cast<float>(my + (FExtentTop - my) * Factor);
    // The new values are tested before they are stored, so a refused zoom leaves the extents as
    // they were. The minimum span keeps left from meeting right, which would make the projection
    // degenerate.
    if (!std::isfinite(l) || !std::isfinite(r) || !std::isfinite(b) || !std::isfinite(t) || !(r - l > 1e-6f) ||
        !(t - b > 1e-6f)) {
        return false;
    }
    FExtentLeft = l;
    FExtentRight = r;
    FExtentBottom = b;
    FExtentTop = t;
    FChanged = true;
    return true;
}

void TOGLstate::Zoom(float Factor)
{
    // The lock stops zooming that comes through here; ZoomToRect calls ScaleExtents directly.
    if (Locked) {
        return;
    }
    ScaleExtents(Factor);
}

void TOGLstate::MoveBy(const TVector3f& V)
{
    FEye = VectorAdd(FEye, V);
    FCenter = VectorAdd(FCenter, V);
    FChanged = true;
}

void TOGLstate::ZoomToRect(const TWindowRect& Rect)
{
    if (FWidth <= 0 || FHeight <= 0) {
        throw Exception("Illegal viewport.");
    }
    TWindowRect r = Rect.Normalized();
    if (r.GetWidth() == 0 || r.GetHeight() == 0) {
        return;
    }
    double spanX = static_cast<double>(FExtentRight) - FExtentLeft;
    double spanY = static_cast<double>(FExtentTop) - FExtentBottom;
    double cx = (static_cast<double>(r.Left) + r.Right) / 2.0 - FLeft;
    double cy = (static_cast<double>(r.Top) + r.Bottom) / 2.0 - FTop;
    // The rectangle's centre, measured from the middle of the extents.
    double ox = (cx / FWidth - 0.5) * spanX;
    // Window y grows downwards, hence the minus. In a viewport of 800 x 600 at the origin, a
    // rectangle centred at x = 600 lies 600 / 800 - 0.5 = 0.25 of the width right of the middle.
    double oy = -(cy / FHeight - 0.5) * spanY;
    TVector3f ax{}, ay{}, az{};
    Axes(ax, ay, az);
    MoveBy(ToVector3f(VectorAdd(VectorScale(ToVector3d(ax), ox), VectorScale(ToVector3d(ay), oy))));
    // The larger ratio wins so that the whole rectangle fits: 200 x 300 in 800 x 600 gives
    // max(0.25, 0.5) = 0.5.
    ScaleExtents(std::max(static_cast<double>(r.GetWidth()) / FWidth, static_cast<double>(r.GetHeight()) / FHeight));
}

void TOGLstate::LookAtBox(const TOutbox& Box)
{
    TVector3f size{Box.Max.x - Box.Min.x, Box.Max.y - Box.Min.y, Box.Max.z - Box.Min.z};
    if (!(VectorLength(size) >= 0.001f)) {
        return;
    }
    TVector3f ax{}, ay{}, az{};
    Axes(ax, ay, az);
    // LookFromDirection resets the orientation to 0, but the viewing direction is kept here, so
    // the old value is put back afterwards.
    int32_t orientation = FOrientation;
    LookFromDirection(az, ay, 0.0f, Box);
    FOrientation = orientation;
}

void TOGLstate::SetOrientation(int32_t AOrientation)
{
    TVector3f dir{}, up{};
    if (!GetStandardOrientation(AOrientation, dir, up)) {
        return;
    }
    // The eye swings about the centre at its old distance and the extents stay, so the zoom
    // survives.
    double d = VectorLength(VectorSub(ToVector3d(FEye), ToVector3d(FCenter)));
    if (!(d > 0.0)) {
        d = 1.0;
    }
    FEye = ToVector3f(VectorAdd(ToVector3d(FCenter), VectorScale(ToVector3d(dir), d)));
    FUp = up;
    FOrientation = AOrientation;
    FChanged = true;
}

bool TOGLstate::MoveCamera(TOGLscreen* Screen, int32_t X, int32_t Y)
{
    if (Screen == nullptr) {
        throw Exception("Screen not assigned.");
    }
    // False means the mouse has not moved. A move returns true and is recorded even in a mode that
    // leaves the camera alone.
    if (X == Screen->LastMouseX && Y == Screen->LastMouseY) {
        return false;
    }
    double dx = static_cast<double>(X) - Screen->LastMouseX;
    double dy = static_cast<double>(Y) - Screen->LastMouseY;
    TVector3f ax{}, ay{}, az{};
    Axes(ax, ay, az);
    if (Screen->MouseMode == 2) {
        if (FWidth > 0 && FHeight > 0) {
            // The picture follows the mouse, so the camera moves the other way.
            double sx = -dx * (static_cast<double>(FExtentRight) - FExtentLeft) / FWidth;
            double sy = dy * (static_cast<double>(FExtentTop) - FExtentBottom) / FHeight;
            MoveBy(ToVector3f(VectorAdd(VectorScale(ToVector3d(ax), sx), VectorScale(ToVector3d(ay), sy))));
        }
    } else if (Screen->MouseMode == 3) {
        if (Screen->ShiftState.Contains(ssCtrl)) {
            // Dragging down zooms out and up zooms in; a purely horizontal move zooms out to the
            // right. The length of the move does not matter.
            bool out = dy > 0.0 || (dy == 0.0 && dx > 0.0);
            Zoom(out ? cZoomOutStep : cZoomInStep);
        } else if (RotationStyle == 1) {
            if (FWidth > 0 && FHeight > 0) {
                TGF2DPoint c{static_cast<float>(FLeft + FWidth / 2.0), static_cast<float>(FTop + FHeight / 2.0)};
                double a0 = VectorAngle2D(c, TGF2DPoint{static_cast<float>(Screen->LastMouseX),
                                                        static_cast<float>(Screen->LastMouseY)});
                double a1 = VectorAngle2D(c, TGF2DPoint{static_cast<float>(X), static_cast<float>(Y)});
                double d = a1 - a0;
                // Brings the turn back within half a circle where the angle wraps: 3.1 to -3.1
                // gives -6.2, corrected to about 0.083.
                if (d > std::numbers::pi) {
                    d -= 2.0 * std::numbers::pi;
                } else if (d <= -std::numbers::pi) {
                    d += 2.0 * std::numbers::pi;
                }
                if (d != 0.0) {
                    // Turning the camera one way turns the picture the other,
                    // so the picture follows the mouse (window angles grow
                    // clockwise).
                    FUp = ToVector3f(ViewTransform3(ViewRotationAxis(ToVector3d(az), d), ToVector3d(ay)));
                    FOrientation = 0;
                    FChanged = true;
                }
            }
        } else {
            // The camera orbits the centre against the drag, so the picture
            // turns with it.
            TMatrix3d q = MatrixMultiply(ViewRotationAxis(ToVector3d(ay), -dx * cViewPortRotationPerPixel),
                                         ViewRotationAxis(ToVector3d(ax), -dy * cViewPortRotationPerPixel));
            TVector3d offset = VectorSub(ToVector3d(FEye), ToVector3d(FCenter));
            FEye = ToVector3f(VectorAdd(ToVector3d(FCenter), ViewTransform3(q, offset)));
            // The up vector turns with the eye, so it does not fall in line with the viewing
            // direction however far the drag goes.
            FUp = ToVector3f(ViewTransform3(q, ToVector3d(ay)));
            FOrientation = 0;
            FChanged = true;
        }
    }
    Screen->LastMouseX = X;
    Screen->LastMouseY = Y;
    return true;
}

TOGLmatrix4f TOGLstate::GetViewMatrix() const
{
    TVector3f ax{}, ay{}, az{};
    Axes(ax, ay, az);
    TMatrix3d r{};
    // The camera axes form the rows, so multiplying by a world vector yields its parts along
    // right, up and towards the viewer.
    for (int j = 0; j < 3; ++j) {
        r[0][j] = ax[j];
        r[1][j] = ay[j];
        r[2][j] = az[j];
    }
    TMatrix4d m{};
    ViewSetRigid(m, r, TVector3d{0.0, 0.0, 0.0}, ToVector3d(FEye));
    return ViewGL(m);
}

TOGLmatrix4f TOGLstate::GetProjectionMatrix() const
{
    return ViewOrthoGL(FExtentLeft, FExtentRight, FExtentBottom, FExtentTop, FNear, FFar);
}
