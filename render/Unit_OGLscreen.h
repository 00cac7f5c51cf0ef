#pragma once
// The GL screen as the cameras see it: the mouse mode the window chose for
// the press under way, the last mouse position, which the module stores on a
// press and the camera moves on from, and the modifier keys of the latest
// mouse event; and the rectangle of the current render target in window
// pixels, which the widget that draws (render/qt) keeps up to date.

#include <cstdint>

#include "foundation/math/Unit_WindowInput.h"

class TOGLscreen {
public:
    TOGLscreen() = default;
    virtual ~TOGLscreen() = default;
    TOGLscreen(const TOGLscreen&) = delete;
    TOGLscreen& operator=(const TOGLscreen&) = delete;

    // The current render target's rectangle.
    int32_t GetLeft() const { return FLeft; }
    int32_t GetTop() const { return FTop; }
    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }
    // Negative sizes count as 0.
    void SetRenderTarget(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
    {
        FLeft = ALeft;
        FTop = ATop;
        FWidth = AWidth > 0 ? AWidth : 0;
        FHeight = AHeight > 0 ? AHeight : 0;
    }

    // 0 none; 1 the module's own left-button tool; 2 pans and 3 rotates the
    // camera (zooms while the zoom modifier, Ctrl, is held).
    uint8_t MouseMode = 0;
    int32_t LastMouseX = 0;
    int32_t LastMouseY = 0;
    TShiftState ShiftState;

private:
    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
};
