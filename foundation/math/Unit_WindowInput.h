#pragma once
// The small records of window input that the cameras and the modules pass
// around: a pixel position, a pixel rectangle, the modifier keys held and the
// mouse button. Window pixels have their origin at the top left corner of the
// GL control and y grows downwards.

#include <algorithm>
#include <cstdint>

struct TWindowPoint {
    int32_t X = 0;
    int32_t Y = 0;
};

// Left, Top, Right, Bottom in window pixels. A rectangle dragged with the
// mouse may have its corners in any order; Normalized puts them in order.
struct TWindowRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    TWindowRect Normalized() const
    {
        return TWindowRect{std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right),
                           std::max(Top, Bottom)};
    }
    // Taken in 64 bits: corners far apart do not overflow.
    int64_t GetWidth() const { return static_cast<int64_t>(Right) - Left; }
    int64_t GetHeight() const { return static_cast<int64_t>(Bottom) - Top; }
};

// The modifier keys held during a mouse or key event, as the widget set
// numbers them.
using TShiftState = uint32_t;
inline constexpr TShiftState ssShift = 1;
inline constexpr TShiftState ssAlt = 2;
inline constexpr TShiftState ssCtrl = 4;

enum TMouseButton : uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
