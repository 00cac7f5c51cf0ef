#pragma once
// The camera of a module's 3D view, without any drawing: the view port keeps
// the window rectangle, the model matrix (world to view space, OpenGL
// column-major), the rotation centre, the zoom and the depth range, and
// answers every question about them (projection of points to pixels, pick
// rays through pixels, pixel offsets as world vectors) from that data alone.
// Loading the matrices into the graphics library goes through the
// header-only GL table (LoadModelMatrix, ApplyMatrices, SetPixelProjection),
// so the math kit links no drawing code.
//
// The projection is orthographic. View space has x to the right, y up and z
// towards the viewer; the visible width of the scene in world units is the
// zoom, the visible height follows from the window's aspect, and the centre
// of the window shows the view-space axis x = y = 0. A world point p lies at
// the pixel ((v.x / zoom + 0.5) * Width, (-v.y / visible height + 0.5) *
// Height) of the view, v = ModelMatrix * p.
//
// Pixel coordinates: ProjectToWindow answers positions relative to the view
// (0..Width, 0..Height, y down); the operations that take a mouse position
// (ScreenToRay, ZoomToRect, the mouse operations) take window coordinates and
// subtract Left and Top themselves. Callers that compare a projected point
// with the mouse shift it by (Left, Top), which are 0 for a view that fills
// its control.

#include <cstdint>
#include <memory>
#include <numbers>

#include "foundation/math/Unit_Generic2DFloatGeometry.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "foundation/math/Unit_WindowInput.h"

class TXMLNode;

// 0 is any camera that is none of the standard views; 8 is kept for the
// presentation view, which SetOrientation does not produce.
enum TViewPortOrientation : int32_t {
    voCustom = 0,
    voTop = 1,
    voBottom = 2,
    voLeft = 3,
    voRight = 4,
    voFront = 5,
    voBack = 6,
    voIso = 7,
    voPresentation = 8
};

// The seven standard views 1..7: Direction points from the looked-at centre
// towards the viewer (unit length), Up is the world direction shown upwards.
// Top looks down the z axis with y up, bottom up the z axis with -y up,
// left, right, front and back look along +x, -x, +y and -y with z up, iso
// looks from the front-left-top corner (-1, -1, 1). False for other codes.
bool GetStandardOrientation(int32_t Orientation, TVector3f& Direction, TVector3f& Up);

// The rotation (rows: view x, y and z axes in world coordinates) that shows
// a standard view; false for codes other than 1..7.
bool GetStandardOrientationMatrix(int32_t Orientation, TMatrix3f& Rotation);

// Angle in radians (-pi..pi) of the direction from A to B: the
// quadrant-corrected arc tangent of (B.y - A.y, B.x - A.x); 0 when A = B.
double VectorAngle2D(const TGF2DPoint& A, const TGF2DPoint& B);

// A saved camera: model matrix, rotation centre, zoom and the orientation it
// had. Empty until a camera is stored into it or loaded from XML.
class TViewPortStatus {
public:
    TViewPortStatus();

    // Children of Node: "center" (X, Y, Z), "matrix" (16 numbers column by
    // column, the text form of TMMatrix), "size" (the zoom) and
    // "recentorientation" (the orientation code). Existing children of those
    // names are overwritten.
    void SaveToXML(TXMLNode& Node) const;
    // Reads the four children; a missing one raises the node's "Value ...
    // not found" error and a number that does not convert its conversion
    // error. The status changes only when all four were read; it is then
    // not empty.
    void LoadFromXML(const TXMLNode& Node);

    TOGLmatrix4f Matrix;
    TVector3f Center;
    float Zoom;
    int32_t Orientation;
    bool Empty;
};

// The camera operation a mouse press starts. The right button rotates (or
// rolls, when pressed in the outer band of the view), the middle button
// pans; while moving, Ctrl held zooms and Shift held pans instead.
enum TViewPortMouseOperation : uint8_t { vmoNone = 0, vmoRotate = 1, vmoRoll = 2, vmoPan = 3, vmoZoom = 4 };

inline constexpr float cViewPortMinZoom = 0.01f;
inline constexpr float cViewPortMaxZoom = 1.0e6f;
inline constexpr float cViewPortDefaultZoom = 200.0f;
inline constexpr float cViewPortDefaultNear = -10000.0f;
inline constexpr float cViewPortDefaultFar = 10000.0f;
// A press closer to the border than this share of the width or height rolls
// the view instead of rotating it.
inline constexpr double cViewPortRollBand = 0.15;
// Radians per pixel of a rotating drag.
inline constexpr double cViewPortRotationPerPixel = std::numbers::pi / 360.0;
// Zoom factor per pixel of a zooming drag (down zooms out) and per wheel
// step of 120 (a positive delta zooms in).
inline constexpr double cViewPortDragZoomPerPixel = 1.005;
inline constexpr double cViewPortWheelZoomPerStep = 0.9;

class TViewPort {
public:
    // Top view (identity model matrix) of the origin, zoom 200, depth range
    // -10000..10000, no window size yet.
    TViewPort();

    // The view's rectangle in window pixels. Negative sizes count as 0.
    void SetViewport(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
    int32_t GetLeft() const { return FLeft; }
    int32_t GetTop() const { return FTop; }
    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }

    // The visible width of the scene in world units, clamped to
    // cViewPortMinZoom..cViewPortMaxZoom; a value that is no number is
    // ignored.
    float GetZoom() const { return FZoom; }
    void SetZoom(float AZoom);
    // Zoom * Height / Width; the zoom itself while the view has no width.
    float GetVisibleHeight() const;

    const TOGLmatrix4f& GetModelMatrix() const { return FModelMatrix; }
    // Taken as it is; the orientation becomes custom.
    void SetModelMatrix(const TOGLmatrix4f& AMatrix);
    // The rotation centre in world coordinates.
    const TVector3f& GetCenter() const { return FCenter; }
    void SetCenter(const TVector3f& ACenter);
    TViewPortOrientation GetOrientation() const { return FOrientation; }

    // The depth range of the orthographic projection (view-space depths
    // -Near..-Far, as the graphics library counts them).
    void SetDepthRange(float ANear, float AFar);
    float GetNear() const { return FNear; }
    float GetFar() const { return FFar; }

    // The orthographic projection of zoom, window aspect and depth range,
    // recomputed after any of them changed. A range without extent is
    // widened by 1 to either side so the matrix stays finite.
    const TOGLmatrix4f& GetProjectionMatrix() const;
    // Projection in window pixels of the view, y downwards, depth -1..1;
    // used with an identity model view for overlays.
    TOGLmatrix4f GetPixelProjectionMatrix() const;

    // The point in view space.
    TVector3f TransformByModelMatrix(const TVector3f& P) const;
    // The pixel of a world point relative to the view (y down), through the
    // model and projection matrices with the homogeneous divide, rounded to
    // the nearest pixel; positions beyond the 32-bit range are clamped.
    TWindowPoint ProjectToWindow(float X, float Y, float Z) const;

    // The pick ray through a window pixel: it starts on the near plane of
    // the depth range and points away from the viewer with unit length in
    // view space, both taken to world space by the inverse model matrix
    // (the identity when the matrix is singular). A view without size gives
    // the ray through its centre. The caller owns the ray.
    std::unique_ptr<TMRay> ScreenToRay(int32_t X, int32_t Y) const;
    // The ray through the centre of the view along the viewing direction.
    std::unique_ptr<TMRay> GetViewRay() const;
    // The world vector, parallel to the view plane, of an offset of DX, DY
    // window pixels; the zero vector while the view has no size.
    void ScreenToWorld(float DX, float DY, TVector3f& V) const;

    // Start, continue and end a camera operation. A press alone never moves
    // the camera (MouseDown answers false); MouseMove answers whether it
    // moved the camera; MouseUp ends the operation and answers whether the
    // operation moved the camera at all. The left button starts nothing:
    // it belongs to the module's own tools.
    bool MouseDown(int32_t X, int32_t Y, TMouseButton Button, TShiftState Shift = {});
    bool MouseMove(int32_t X, int32_t Y, TShiftState Shift);
    bool MouseUp();
    TViewPortMouseOperation GetMouseOperation() const { return FOperation; }

    // Whether the picture needs to be redrawn since the last call; clears
    // the flag.
    bool GetAndResetChanged();

    // Zooms by a wheel delta (120 a step, positive in), clamped to the zoom
    // range.
    void ZoomByWheel(int32_t Delta);
    // Centres the camera on the box, keeping the viewing direction, and
    // sets the zoom so that the box's projection just fits the window. A box
    // with a coordinate that is no finite number changes nothing.
    void ZoomToBox(const TOutbox& Box);
    void ZoomToBox(const TVector3f& AMin, const TVector3f& AMax);
    // Centres the camera on a window rectangle (corners in any order) and
    // zooms so that it fills the view. A rectangle 10 pixels or less wide or
    // high, or a view without size, changes nothing.
    void ZoomToRect(const TWindowRect& Rect);
    void ZoomToRectangle(const TWindowRect& Rect) { ZoomToRect(Rect); }
    // The point becomes the rotation centre and moves to the middle of the
    // view, at view depth 0.
    void MoveCenterTo(const TVector3f& P);
    // One of the standard views 1..7 about the current centre, which comes
    // to the middle of the view; other codes change nothing.
    void SetOrientation(int32_t AOrientation);

    // Loading the camera into the graphics library, through the GL table
    // (render/Unit_OpenGL.h); nothing while the entry points are not bound.
    // Each leaves the model-view matrix selected.
    // The model matrix as the model-view matrix.
    void LoadModelMatrix() const;
    // The projection matrix, then the model matrix as the model-view matrix.
    void ApplyMatrices() const;
    // The pixel projection (window pixels of the view, y downwards) and an
    // identity model view, for overlays.
    void SetPixelProjection() const;

    // Matrix, centre and zoom into the status, its orientation 0, no longer
    // empty.
    void SaveStatus(TViewPortStatus& Status) const;
    // The reverse: matrix, centre, zoom (clamped) and the status's
    // orientation (custom when it is no known code). An empty status holds
    // no camera and changes nothing.
    void LoadStatus(const TViewPortStatus& Status);

private:
    void MarkChanged();
    void Rotate(double AngleX, double AngleY, double AngleZ);
    void Pan(double ViewDX, double ViewDY);
    bool InverseRotate(const TVector3f& V, TVector3f& R) const;

    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    float FZoom = cViewPortDefaultZoom;
    float FNear = cViewPortDefaultNear;
    float FFar = cViewPortDefaultFar;
    TOGLmatrix4f FModelMatrix;
    TVector3f FCenter{0.0f, 0.0f, 0.0f};
    TViewPortOrientation FOrientation = voTop;
    bool FChanged = false;

    TViewPortMouseOperation FOperation = vmoNone;
    bool FOperationChanged = false;
    int32_t FLastX = 0;
    int32_t FLastY = 0;

    mutable TOGLmatrix4f FProjection{};
    mutable bool FProjectionValid = false;
};
