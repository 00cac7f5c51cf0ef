#pragma once
// The GL screen as the cameras see it: the mouse mode the window chose for
// the press under way, the last mouse position, which the module stores on a
// press and the camera moves on from, and the modifier keys of the latest
// mouse event. The render target itself comes with the drawing layer.

#include <cstdint>

#include "foundation/math/Unit_WindowInput.h"

class TOGLscreen {
public:
    TOGLscreen() = default;
    virtual ~TOGLscreen() = default;
    TOGLscreen(const TOGLscreen&) = delete;
    TOGLscreen& operator=(const TOGLscreen&) = delete;

    // 0 none; 1 the module's own left-button tool; 2 pans and 3 rotates the
    // camera (zooms while the zoom modifier, Ctrl, is held).
    uint8_t MouseMode = 0;
    int32_t LastMouseX = 0;
    int32_t LastMouseY = 0;
    TShiftState ShiftState = 0;
};
