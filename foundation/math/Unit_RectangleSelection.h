#pragma once
// The rubber-band rectangle of the main view. The window hands it to the
// modules; a module sets it while the user drags and clears it when the drag
// ends, and the window draws it while it is active.

#include <cstdint>

#include "foundation/math/Unit_WindowInput.h"

class TRectangleSelection {
public:
    // Sets the rectangle (corners as dragged, in any order) and shows it.
    void SetRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) { SetRect(TWindowRect{X1, Y1, X2, Y2}); }
    void SetRect(const TWindowRect& ARect)
    {
        FRect = ARect;
        FActive = true;
    }
    // Hides it; the last rectangle stays readable.
    void Clear() { FActive = false; }

    const TWindowRect& GetRect() const { return FRect; }
    bool IsActive() const { return FActive; }

private:
    TWindowRect FRect{};
    bool FActive = false;
};
