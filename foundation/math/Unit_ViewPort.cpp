/*
 * Keeps an orthographic camera and turns mouse drags, wheel steps and fit requests into changes of
 * its model matrix, rotation centre and zoom. Whatever alters the picture goes through
 * MarkChanged, which raises the redraw flag and drops the cached projection, so
 * GetProjectionMatrix rebuilds it on the next use. A drag runs MouseDown, MouseMove, MouseUp: the
 * press picks the operation, and the moves apply the pixels since the previous one through Rotate,
 * Pan or SetZoom. Picking runs the other way, from a pixel to view space by zoom and window size,
 * then to the world through the inverse model matrix. Until SetViewport gives a size, panning,
 * rolling and zooming to a rectangle do nothing.
 */
#include "foundation/math/Unit_ViewPort.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_VectorMath.h"
#include "foundation/math/Unit_XmlNode.h"
#include "foundation/math/Unit_ViewMath.h"
#include "render/Unit_OpenGL.h"


// ---------------------------------------------------------------- standard views

bool GetStandardOrientation(int32_t Orientation, TVector3f& Direction, TVector3f& Up)
{
    // Three components of this size, about 0.577, give the iso direction unit length.
    const float iso = static_cast<float>(1.0 / std::sqrt(3.0));
    switch (Orientation) {
    case voTop:
        Direction = {0.0f, 0.0f, 1.0f};
        Up = {0.0f, 1.0f, 0.0f};
        return true;
    case voBottom:
        Direction = {0.0f, 0.0f, -1.0f};
        Up = {0.0f, -1.0f, 0.0f};
        return true;
    case voLeft:
        Direction = {-1.0f, 0.0f, 0.0f};
        Up = {0.0f, 0.0f, 1.0f};
        return true;
    case voRight:
        Direction = {1.0f, 0.0f, 0.0f};
        Up = {0.0f, 0.0f, 1.0f};
        return true;
    case voFront:
        Direction = {0.0f, -1.0f, 0.0f};
        Up = {0.0f, 0.0f, 1.0f};
        return true;
    case voBack:
        Direction = {0.0f, 1.0f, 0.0f};
        Up = {0.0f, 0.0f, 1.0f};
        return true;
    case voIso:
        Direction = {-iso, -iso, iso};
        Up = {0.0f, 0.0f, 1.0f};
        return true;
    default:
        return false;
    }
}

bool GetStandardOrientationMatrix(int32_t Orientation, TMatrix3f& Rotation)
{
    TVector3f dir{}, up{};
    if (!GetStandardOrientation(Orientation, dir, up)) {
        return false;
    }
    TVector3d z = ToVector3d(dir);
    // Up x Direction gives the axis to the right. For the top view (0,1,0) x (0,0,1) = (1,0,0),
    // and the whole matrix becomes the identity. For iso the up vector is not perpendicular to the
    // direction, so the product is shorter than 1 and has to be normalized.
    TVector3d x = VectorCross(ToVector3d(up), z);
    VectorNormalize(x);
    // The view's y axis is derived again instead of taken from up, which keeps the three rows
    // perpendicular when up is tilted against the direction, as in iso.
    TVector3d y = VectorCross(z, x);
    VectorNormalize(y);
    for (int c = 0; c < 3; ++c) {
        Rotation[0][c] = static_cast<float>(x[c]);
        Rotation[1][c] = static_cast<float>(y[c]);
        Rotation[2][c] = static_cast<float>(z[c]);
    }
    return true;
}

double VectorAngle2D(const TGF2DPoint& A, const TGF2DPoint& B)
{
    double dx = static_cast<double>(B.x) - A.x;
    double dy = static_cast<double>(B.y) - A.y;
    if (dx == 0.0 && dy == 0.0) {
        return 0.0;
    }
    return std::atan2(dy, dx);
}

// ---------------------------------------------------------------- TViewPortStatus

TViewPortStatus::TViewPortStatus()
    : Matrix(ViewIdentityGL()), Center{0.0f, 0.0f, 0.0f}, Zoom(cViewPortDefaultZoom), Orientation(voTop), Empty(true)
{
}

void TViewPortStatus::SaveToXML(TXMLNode& Node) const
{
    Node.SetVectorValue("center", Center.x, Center.y, Center.z);
    TMMatrix m;
    m.SetFromOGLMatrix(Matrix);
    Node.SetChildValue("matrix", m.GetAsText());
    Node.SetFloatValue("size", static_cast<double>(Zoom));
    Node.SetIntValue("recentorientation", Orientation);
}

void TViewPortStatus::LoadFromXML(const TXMLNode& Node)
{
    // Everything is read into locals first, so a status that fails to load
    // keeps the camera it had.
    TVector3f center{};
    Node.GetVectorValue("center", center.x, center.y, center.z);
    TMMatrix m;
    m.SetAsText(Node.GetValue("matrix"));
    // The read below carries a default of 0.0 and so would hide a missing "size"; this lookup,
    // whose result is not used, is what reports it.
    Node.FindChild("size", true);
    double zoom = Node.GetFloatValueDef("size", 0.0);
    int32_t orientation = Node.GetIntValue("recentorientation");

    m.GetOGLMatrix(Matrix);
    Center = center;
    // Zoom and orientation are stored unchecked here. TViewPort::LoadStatus clamps the zoom and
    // turns unknown codes into voCustom when the status is applied.
    Zoom = static_cast<float>(zoom);
    Orientation = orientation;
    Empty = false;
}

// ---------------------------------------------------------------- TViewPort

TViewPort::TViewPort() : FModelMatrix(ViewIdentityGL()) {}

// One call serves both flags, so a mere matrix change also costs a projection rebuild. Code that
// alters the zoom, size or depth range without it would leave GetProjectionMatrix answering with
// the old matrix.
void TViewPort::MarkChanged()
{
    FChanged = true;
    FProjectionValid = false;
}

bool TViewPort::GetAndResetChanged()
{
    bool result = FChanged;
    FChanged = false;
    return result;
}

void TViewPort::SetViewport(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
    // Clamped before the comparison, so a repeated negative size equals the stored 0 and does not
    // ask for a redraw.
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) {
        return;
    }
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    MarkChanged();
}

void TViewPort::SetZoom(float AZoom)
{
    // Clamping does not stop a NaN, because its comparisons are false, and it would then differ
    // from FZoom and be stored. Infinities need no test: they clamp to the limits.
    if (std::isnan(AZoom)) {
        return;
    }
    float z = std::clamp(AZoom, cViewPortMinZoom, cViewPortMaxZoom);
    if (z != FZoom) {
        FZoom = z;
        MarkChanged();
    }
}

float TViewPort::GetVisibleHeight() const
{
    if (FWidth <= 0) {
        return FZoom;
    }
    // A zoom of 200 in an 800 x 400 view shows 200 * 400 / 800 = 100 world units of height.
    return static_cast<float>(static_cast<double>(FZoom) * FHeight / FWidth);
}

void TViewPort::SetModelMatrix(const TOGLmatrix4f& AMatrix)
{
    // Set before the comparison: passing the matrix already in use still ends a standard view,
    // though nothing is redrawn.
    FOrientation = voCustom;
    if (AMatrix != FModelMatrix) {
        FModelMatrix = AMatrix;
        MarkChanged();
    }
}

void TViewPort::SetCenter(const TVector3f& ACenter)
{
    // The pivot of later rotations; the picture itself does not change.
    FCenter = ACenter;
}

void TViewPort::SetDepthRange(float ANear, float AFar)
{
    if (ANear != FNear || AFar != FFar) {
        FNear = ANear;
        FFar = AFar;
        MarkChanged();
    }
}

const TOGLmatrix4f& TViewPort::GetProjectionMatrix() const
{
    // The cache is mutable, so this const method may write to it. The returned reference points at
    // that member, and its contents change when a later call rebuilds the projection.
    if (!FProjectionValid) {
        double w = FZoom;
        // Without a window size the visible area is taken as square, which avoids dividing by a
        // zero width and a projection of no height.
        double h = (FWidth > 0 && FHeight > 0) ? static_cast<double>(FZoom) * FHeight / FWidth : w;
        FProjection = ViewOrthoGL(-w / 2, w / 2, -h / 2, h / 2, FNear, FFar);
        FProjectionValid = true;
    }
    return FProjection;
}

TOGLmatrix4f TViewPort::GetPixelProjectionMatrix() const
{
    // Bottom is FHeight and top is 0, and this swap makes y grow downwards.
    return ViewOrthoGL(0.0, FWidth, FHeight, 0.0, -1.0, 1.0);
}

TVector3f TViewPort::TransformByModelMatrix(const TVector3f& P) const
{
    return ToVector3f(ViewTransformPoint(ViewRows(FModelMatrix), ToVector3d(P)));
}

TWindowPoint TViewPort::ProjectToWindow(float X, float Y, float Z) const
{
    TMatrix4d mvp = MatrixMultiply(ViewRows(GetProjectionMatrix()), ViewRows(FModelMatrix));
    TVector4d clip = MatrixTransform(mvp, TVector4d{X, Y, Z, 1.0});
    double nx = clip.x / clip.w;
    double ny = clip.y / clip.w;
    TWindowPoint p;
    // Normalized coordinates run from -1 to 1: nx = 0 in a view 800 wide gives pixel 400. In the
    // next line y is flipped, so ny = 1 is row 0 at the top.
    p.X = ViewRoundToInt32((nx + 1.0) * 0.5 * FWidth);
    p.Y = ViewRoundToInt32((1.0 - ny) * 0.5 * FHeight);
    return p;
}

namespace {

std::unique_ptr<TMRay> MakeViewRay(const TOGLmatrix4f& ModelMatrix, double VX, double VY, double VZ)
{
    // The temporary matrix lives only until the end of this statement, long enough for the inverse
    // to be built from it.
    auto inverse = TMMatrix::CreateInverse(*TMMatrix::CreateFromOGLMatrix(ModelMatrix));
    auto ray = TMRay::Create();
    float ox = static_cast<float>(VX), oy = static_cast<float>(VY), oz = static_cast<float>(VZ);
    inverse->TransformXYZ(ox, oy, oz);
    // The view looks along -z. The direction is only rotated, while the start point above is
    // transformed with the translation as well.
    float dx = 0.0f, dy = 0.0f, dz = -1.0f;
    inverse->RotateXYZ(dx, dy, dz);
    ray->Origin->x = ox;
    ray->Origin->y = oy;
    ray->Origin->z = oz;
    ray->Direction->x = dx;
    ray->Direction->y = dy;
    ray->Direction->z = dz;
    return ray;
}

} // namespace

std::unique_ptr<TMRay> TViewPort::ScreenToRay(int32_t X, int32_t Y) const
{
    double vx = 0.0, vy = 0.0;
    if (FWidth > 0 && FHeight > 0) {
        double px = static_cast<double>(X) - FLeft;
        double py = static_cast<double>(Y) - FTop;
        // With zoom 200 and an 800 x 400 view at (0, 0), pixel (600, 100) gives vx = (0.75 - 0.5)
        // * 200 = 50 and vy = -(0.25 - 0.5) * 100 = 25.
        vx = (px / FWidth - 0.5) * FZoom;
        vy = -(py / FHeight - 0.5) * GetVisibleHeight();
    }
    // The near plane lies at view depth -Near.
    return MakeViewRay(FModelMatrix, vx, vy, -static_cast<double>(FNear));
}

std::unique_ptr<TMRay> TViewPort::GetViewRay() const
{
    // With the default FNear of -10000 the ray starts at view z = 10000, on the viewer's side of
    // the centre.
    return MakeViewRay(FModelMatrix, 0.0, 0.0, -static_cast<double>(FNear));
}

// Uses only the 3 x 3 part of the model matrix, so V is treated as an offset and the translation
// plays no role. When that part cannot be inverted, R is left untouched and the caller must check
// the result.
bool TViewPort::InverseRotate(const TVector3f& V, TVector3f& R) const
{
    TMatrix3d m = ViewRotation3(ViewRows(FModelMatrix));
    TMatrix3d inv;
    if (!ViewInvert3(m, inv)) {
        return false;
    }
    R = ToVector3f(ViewTransform3(inv, ToVector3d(V)));
    return true;
}

void TViewPort::ScreenToWorld(float DX, float DY, TVector3f& V) const
{
    // Zeroed first, so both a view without size and a failed inversion answer the zero vector.
    V = {0.0f, 0.0f, 0.0f};
    if (FWidth <= 0 || FHeight <= 0) {
        return;
    }
    double scale = static_cast<double>(FZoom) / FWidth; // the same per pixel in x and y
    // At zoom 200 and width 800 a pixel is 0.25 units, so an offset of (4, 4) becomes (1, -1, 0)
    // in view space.
    TVector3f view{static_cast<float>(DX * scale), static_cast<float>(-DY * scale), 0.0f};
    TVector3f world{};
    if (InverseRotate(view, world)) {
        V = world;
    }
}

// The angles are radians about the axes of the view, not of the world, because the turn is
// multiplied onto the left of the present rotation. It marks a change even for zero angles, so
// callers filter those out.
void TViewPort::Rotate(double AngleX, double AngleY, double AngleZ)
{
    TMatrix4d m = ViewRows(FModelMatrix);
    // Taken before the rotation changes; ViewSetRigid needs this old view position to choose the
    // translation that holds the centre still.
    TVector3d vc = ViewTransformPoint(m, ToVector3d(FCenter));
    TMatrix3d turn = MatrixMultiply(ViewRotationZ(AngleZ), MatrixMultiply(ViewRotationY(AngleY), ViewRotationX(AngleX)));
    TMatrix3d r = MatrixMultiply(turn, ViewRotation3(m));
    // Each drag step multiplies onto the last result. Without this, rounding errors would add up
    // and the axes would slowly lose unit length and right angles.
    ViewOrthonormalize(r);
    // The centre keeps its place in view space.
    ViewSetRigid(m, r, vc, ToVector3d(FCenter));
    FModelMatrix = ViewGL(m);
    FOrientation = voCustom;
    MarkChanged();
}

void TViewPort::Pan(double ViewDX, double ViewDY)
{
    if (ViewDX == 0.0 && ViewDY == 0.0) {
        return;
    }
    // The shift as a world vector. Subtracting it from the centre cancels the translation added
    // below: R(c - back) + t + d = Rc + t, so the centre keeps its view position. It is computed
    // first, so that a failed inversion leaves the camera as it was.
    TVector3f back{};
    if (!InverseRotate(TVector3f{static_cast<float>(ViewDX), static_cast<float>(ViewDY), 0.0f}, back)) {
        return;
    }
    TMatrix4d m = ViewRows(FModelMatrix);
    m[0][3] += ViewDX;
    m[1][3] += ViewDY;
    FModelMatrix = ViewGL(m);
    // The rotation centre stays in the middle of the view: it becomes the
    // world point the shift brings there, at the same view depth.
    FCenter = VectorSub(FCenter, back);
    MarkChanged();
}

bool TViewPort::MouseDown(int32_t X, int32_t Y, TMouseButton Button, TShiftState Shift)
{
    (void)Shift; // the modifiers count while moving
    FLastX = X;
    FLastY = Y;
    FOperationChanged = false;
    switch (Button) {
    case mbRight: {
        FOperation = vmoRotate;
        if (FWidth > 0 && FHeight > 0) {
            double px = static_cast<double>(X) - FLeft;
            double py = static_cast<double>(Y) - FTop;
            // In an 800 x 400 view at (0, 0) a press rolls when x is below 120 or above 680, or y
            // is below 60 or above 340.
            if (px < cViewPortRollBand * FWidth || px > (1.0 - cViewPortRollBand) * FWidth ||
                py < cViewPortRollBand * FHeight || py > (1.0 - cViewPortRollBand) * FHeight) {
                FOperation = vmoRoll;
            }
        }
        break;
    }
    case mbMiddle:
        FOperation = vmoPan;
        break;
    default:
        // A press of another button during a drag also ends that drag, since the operation is
        // replaced here.
        FOperation = vmoNone;
        break;
    }
    return false;
}

bool TViewPort::MouseMove(int32_t X, int32_t Y, TShiftState Shift)
{
    if (FOperation == vmoNone) {
        return false;
    }
    // Subtracted as doubles, so positions far apart cannot overflow 32 bits.
    double dx = static_cast<double>(X) - FLastX;
    double dy = static_cast<double>(Y) - FLastY;
    if (dx == 0.0 && dy == 0.0) {
        return false;
    }
    // The modifiers change only this local copy. Releasing the key in mid-drag returns to the
    // operation the press chose; with both keys held, Ctrl wins.
    TViewPortMouseOperation op = FOperation;
    if (Shift.Contains(ssCtrl)) {
        op = vmoZoom;
    } else if (Shift.Contains(ssShift)) {
        op = vmoPan;
    }

    bool changed = false;
    switch (op) {
    case vmoRotate:
        // The axes cross over: vertical movement turns about the view's x axis, horizontal about
        // its y axis. 90 pixels make 90 * pi / 360, or 45 degrees.
        Rotate(dy * cViewPortRotationPerPixel, dx * cViewPortRotationPerPixel, 0.0);
        changed = true;
        break;
    case vmoRoll:
        if (FWidth > 0 && FHeight > 0) {
            TGF2DPoint c{static_cast<float>(FLeft + FWidth / 2.0), static_cast<float>(FTop + FHeight / 2.0)};
            double a0 = VectorAngle2D(c, TGF2DPoint{static_cast<float>(FLastX), static_cast<float>(FLastY)});
            double a1 = VectorAngle2D(c, TGF2DPoint{static_cast<float>(X), static_cast<float>(Y)});
            double d = a1 - a0;
            // The angle jumps by a full turn where the mouse crosses the left side of the centre.
            // From 3.1 to -3.1 the difference is -6.2, which becomes about 0.083 and not nearly a
            // whole turn backwards.
            if (d > std::numbers::pi) {
                d -= 2.0 * std::numbers::pi;
            } else if (d <= -std::numbers::pi) {
                d += 2.0 * std::numbers::pi;
            }
            if (d != 0.0) {
                // Window angles grow clockwise (y points down); the picture
                // turns with the mouse.
                Rotate(0.0, 0.0, -d);
                changed = true;
            }
        }
        break;
    case vmoPan:
        if (FWidth > 0 && FHeight > 0) {
            double scale = static_cast<double>(FZoom) / FWidth;
            Pan(dx * scale, -dy * scale);
            changed = true;
        }
        break;
    case vmoZoom: {
        float before = FZoom;
        // Zoom is the visible width, so a larger value shows more: 100 pixels down multiply it by
        // about 1.65.
        SetZoom(static_cast<float>(FZoom * std::pow(cViewPortDragZoomPerPixel, dy)));
        // Compared with the old value because at a zoom limit the clamp may leave nothing changed.
        changed = FZoom != before;
        break;
    }
    case vmoNone:
        break;
    }
    // Moved on even when nothing changed, so that the next move applies only its own distance.
    FLastX = X;
    FLastY = Y;
    FOperationChanged = FOperationChanged || changed;
    return changed;
}

bool TViewPort::MouseUp()
{
    bool changed = FOperationChanged;
    FOperation = vmoNone;
    FOperationChanged = false;
    return changed;
}

void TViewPort::ZoomByWheel(int32_t Delta)
{
    if (Delta == 0) {
        return;
    }
    // One step of 120 takes zoom 200 to 180, one of -120 to about 222. Smaller deltas from fine
    // wheels give a matching fraction of a step.
    SetZoom(static_cast<float>(FZoom * std::pow(cViewPortWheelZoomPerStep, Delta / 120.0)));
}

void TViewPort::ZoomToBox(const TOutbox& Box)
{
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(Box.Min[i]) || !std::isfinite(Box.Max[i])) {
            return;
        }
    }
    TVector3d c{(static_cast<double>(Box.Min.x) + Box.Max.x) / 2, (static_cast<double>(Box.Min.y) + Box.Max.y) / 2,
                (static_cast<double>(Box.Min.z) + Box.Max.z) / 2};
    TVector3f center = ToVector3f(c);
    TMatrix4d m = ViewRows(FModelMatrix);
    TMatrix3d r = ViewRotation3(m);
    double halfX = 0.0, halfY = 0.0;
    for (int k = 0; k < 8; ++k) {
        // The bits of k choose the corner: k = 5 takes Max.x, Min.y and Max.z. The corners lie
        // symmetrically about the centre, so the largest absolute x and y are half the extents
        // seen in the view.
        TVector3d corner{(k & 1) ? Box.Max.x : Box.Min.x, (k & 2) ? Box.Max.y : Box.Min.y,
                         (k & 4) ? Box.Max.z : Box.Min.z};
        TVector3d v = ViewTransform3(r, VectorSub(corner, ToVector3d(center)));
        halfX = std::max(halfX, std::fabs(v.x));
        halfY = std::max(halfY, std::fabs(v.y));
    }
    double zoom = 2.0 * halfX;
    if (FWidth > 0 && FHeight > 0) {
        // The height needed is converted to the width that shows it. With halfX 30 and halfY 40 in
        // an 800 x 400 view, 60 is raised to 160, whose visible height is 80.
        zoom = std::max(zoom, 2.0 * halfY * FWidth / FHeight);
    }
    ViewSetRigid(m, r, TVector3d{0.0, 0.0, 0.0}, ToVector3d(center));
    FModelMatrix = ViewGL(m);
    FCenter = center;
    SetZoom(static_cast<float>(zoom));
    // SetZoom marks a change only when the zoom differs, but the matrix has been replaced in any
    // case.
    MarkChanged();
}

void TViewPort::ZoomToBox(const TVector3f& AMin, const TVector3f& AMax)
{
    TOutbox box{};
    // The fourth component is filler; ZoomToBox reads only the first three.
    box.Min = {AMin.x, AMin.y, AMin.z, 0.0f};
    box.Max = {AMax.x, AMax.y, AMax.z, 0.0f};
    ZoomToBox(box);
}

void TViewPort::ZoomToRect(const TWindowRect& Rect)
{
    TWindowRect r = Rect.Normalized();
    if (FWidth <= 0 || FHeight <= 0 || r.GetWidth() <= 10 || r.GetHeight() <= 10) {
        return;
    }
    double cx = (static_cast<double>(r.Left) + r.Right) / 2.0 - FLeft;
    double cy = (static_cast<double>(r.Top) + r.Bottom) / 2.0 - FTop;
    // The rectangle's middle in view units, worked out with the present zoom and therefore before
    // SetZoom below.
    double vx = (cx / FWidth - 0.5) * FZoom;
    double vy = -(cy / FHeight - 0.5) * GetVisibleHeight();
    // The larger share decides, so the whole rectangle stays visible. 200 x 200 pixels in an 800 x
    // 400 view give max(0.25, 0.5) = 0.5, and zoom 200 becomes 100.
    double factor = std::max(static_cast<double>(r.GetWidth()) / FWidth, static_cast<double>(r.GetHeight()) / FHeight);
    Pan(-vx, -vy);
    SetZoom(static_cast<float>(FZoom * factor));
    MarkChanged();
}

void TViewPort::MoveCenterTo(const TVector3f& P)
{
    TMatrix4d m = ViewRows(FModelMatrix);
    TVector3d v = ViewTransformPoint(m, ToVector3d(P));
    // Subtracting the point's own view position from the translation brings it to the view origin;
    // rotation and zoom stay as they are.
    m[0][3] -= v.x;
    m[1][3] -= v.y;
    m[2][3] -= v.z;
    FModelMatrix = ViewGL(m);
    FCenter = P;
    MarkChanged();
}

void TViewPort::SetOrientation(int32_t AOrientation)
{
    TMatrix3f rf{};
    if (!GetStandardOrientationMatrix(AOrientation, rf)) {
        return;
    }
    TMatrix3d r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = rf[i][j];
        }
    }
    TMatrix4d m = ViewRows(FModelMatrix);
    ViewSetRigid(m, r, TVector3d{0.0, 0.0, 0.0}, ToVector3d(FCenter));
    FModelMatrix = ViewGL(m);
    // The cast is sound because GetStandardOrientationMatrix has already turned away codes other
    // than 1 to 7.
    FOrientation = static_cast<TViewPortOrientation>(AOrientation);
    MarkChanged();
}

void TViewPort::SaveStatus(TViewPortStatus& Status) const
{
    Status.Matrix = FModelMatrix;
    Status.Center = FCenter;
    Status.Zoom = FZoom;
    Status.Orientation = voCustom;
    Status.Empty = false;
}

void TViewPort::LoadStatus(const TViewPortStatus& Status)
{
    if (Status.Empty) {
        return;
    }
    FModelMatrix = Status.Matrix;
    FCenter = Status.Center;
    // Goes through the setter for its clamping; a NaN in the status leaves the present zoom in
    // place.
    SetZoom(Status.Zoom);
    // The range is tested before the cast. voPresentation is accepted here although SetOrientation
    // refuses it.
    FOrientation = (Status.Orientation >= voCustom && Status.Orientation <= voPresentation)
                       ? static_cast<TViewPortOrientation>(Status.Orientation)
                       : voCustom;
    MarkChanged();
}

// ---- the graphics library's matrices

void TViewPort::LoadModelMatrix() const
{
    // Tested before the first call, so the matrix mode is not switched without a matrix being
    // loaded.
    if (GL.glMatrixMode == nullptr || GL.glLoadMatrixf == nullptr)
        return;
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadMatrixf(FModelMatrix.data());
}

void TViewPort::ApplyMatrices() const
{
    if (GL.glMatrixMode == nullptr || GL.glLoadMatrixf == nullptr)
        return;
    GL.glMatrixMode(GL_PROJECTION);
    GL.glLoadMatrixf(GetProjectionMatrix().data());
    // Comes last because it leaves the model-view matrix selected for the drawing that follows.
    LoadModelMatrix();
}

void TViewPort::SetPixelProjection() const
{
    // Replaces both matrices without saving them, so ApplyMatrices has to run again before the
    // scene is drawn with the camera.
    if (GL.glMatrixMode == nullptr || GL.glLoadMatrixf == nullptr || GL.glLoadIdentity == nullptr)
        return;
    const TOGLmatrix4f pixel = GetPixelProjectionMatrix();
    GL.glMatrixMode(GL_PROJECTION);
    GL.glLoadMatrixf(pixel.data());
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
}
