#pragma once
// The camera and projection of one view drawn by a render engine: an eye
// looking at a centre with an up vector, an orthographic projection given by
// its extents across and up and its depth range, the viewport in window
// pixels and the model box the caller keeps with it. Like the view port it
// only holds and changes data; the engine builds the graphics library's
// matrices from GetViewMatrix and GetProjectionMatrix.
//
// View space has x to the right, y up (the up vector made orthogonal to the
// viewing direction) and z from the centre towards the eye. Depths count
// from the eye along the viewing direction.

#include <cstdint>

#include "foundation/math/Unit_VectorTypes.h"
#include "foundation/math/Unit_WindowInput.h"

class TOGLscreen;

class TOGLstate {
public:
    // Looking down on the origin from (0, 0, 1) with y up (the top view),
    // extents -1..1, depth 0..2, no viewport size.
    TOGLstate();

    void SetViewport(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
    int32_t GetLeft() const { return FLeft; }
    int32_t GetTop() const { return FTop; }
    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }

    // Centre := middle of Box, s := (1 + Margin) * half the box diagonal,
    // eye := centre + s * unit Direction, up := Up; extents -s..s across
    // and up, depth 0..2s. The orientation becomes custom. A direction
    // without length changes nothing.
    void LookFromDirection(const TVector3f& Direction, const TVector3f& Up, float Margin, const TOutbox& Box);

    // Each changes the value (and marks the state changed) only when it is
    // different.
    void SetNear(float ANear);
    void SetFar(float AFar);
    float GetNear() const { return FNear; }
    float GetFar() const { return FFar; }

    // Scales the extents about their middle by Factor (> 0); nothing while
    // the view is locked or when the result would have no extent or be no
    // finite number.
    void Zoom(float Factor);
    // Centres the view on a rectangle of window pixels (corners in any
    // order) and scales the extents so that it fills the view. Raises
    // "Illegal viewport." while the viewport has no size; a rectangle
    // without width or height changes nothing.
    void ZoomToRect(const TWindowRect& Rect);
    // Frames the box from the current viewing direction with the current up
    // vector (LookFromDirection without margin), keeping the orientation;
    // nothing for a box whose diagonal is under 0.001.
    void LookAtBox(const TOutbox& Box);
    // The standard views 1 top ... 7 iso (as the view port shows them) about
    // the current centre at the current eye distance; other codes change
    // nothing.
    void SetOrientation(int32_t AOrientation);
    // The current standard orientation, 0 when the camera shows none.
    int32_t GetOrientation() const { return FOrientation; }

    // When (X, Y) differs from the screen's last mouse position: moves the
    // camera by the screen's mouse mode (2 pans, 3 rotates, or rolls with the
    // alternative rotation style, or with Ctrl held zooms by 1.025 for a move
    // down, or right when not vertical, and by 0.975 otherwise; other modes
    // do not move it), stores the position in the screen and answers true;
    // otherwise false. Raises "Screen not assigned." without a screen.
    bool MoveCamera(TOGLscreen* Screen, int32_t X, int32_t Y);

    const TVector3f& GetEye() const { return FEye; }
    const TVector3f& GetCenter() const { return FCenter; }
    const TVector3f& GetUp() const { return FUp; }
    float GetExtentLeft() const { return FExtentLeft; }
    float GetExtentRight() const { return FExtentRight; }
    float GetExtentBottom() const { return FExtentBottom; }
    float GetExtentTop() const { return FExtentTop; }

    // World to view space (the graphics library's look-at matrix).
    TOGLmatrix4f GetViewMatrix() const;
    // The orthographic projection of the extents and the depth range; a
    // range without extent is widened by 1 to either side.
    TOGLmatrix4f GetProjectionMatrix() const;

    // Whether camera, projection or viewport changed since the last call;
    // clears the flag.
    bool GetAndResetChanged();

    // The bounding box of the models shown, kept for the caller.
    TOutbox ModelBox{};
    // A locked view does not zoom.
    bool Locked = false;
    // 0 the standard rotation, 1 the alternative rotation (roll about the
    // viewing direction).
    uint8_t RotationStyle = 0;

private:
    void Axes(TVector3f& X, TVector3f& Y, TVector3f& Z) const;
    bool ScaleExtents(double Factor);
    void MoveBy(const TVector3f& V);

    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TVector3f FEye{0.0f, 0.0f, 1.0f};
    TVector3f FCenter{0.0f, 0.0f, 0.0f};
    TVector3f FUp{0.0f, 1.0f, 0.0f};
    float FExtentLeft = -1.0f;
    float FExtentRight = 1.0f;
    float FExtentBottom = -1.0f;
    float FExtentTop = 1.0f;
    float FNear = 0.0f;
    float FFar = 2.0f;
    int32_t FOrientation = 1;
    bool FChanged = false;
};
