#pragma once
// The small records of window input that the cameras and the modules pass
// around: a pixel position, a pixel rectangle, the modifier keys held and the
// mouse button. Window pixels have their origin at the top left corner of the
// GL control and y grows downwards.

#include <algorithm>
#include <cstdint>
#include <initializer_list>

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

// The members of a shift state, the modifier keys, mouse buttons and locks
// held during a mouse or key event, in the widget set's order (ssCaps is
// member 11).
enum TShiftStateEnum : uint8_t {
    ssShift,
    ssAlt,
    ssCtrl,
    ssLeft,
    ssRight,
    ssMiddle,
    ssDouble,
    ssMeta,
    ssSuper,
    ssHyper,
    ssAltGr,
    ssCaps,
    ssNum,
    ssScroll,
    ssTriple,
    ssQuad,
    ssExtra1,
    ssExtra2
};

// A set of shift-state members; member M is bit M of Bits. A single member
// stands for the set of just that member, so ssCtrl may be passed where a
// shift state is taken, and ssShift | ssCtrl is the set of both.
class TShiftState {
public:
    constexpr TShiftState() = default;
    constexpr TShiftState(TShiftStateEnum M) : Bits(BitOf(M)) {}
    constexpr TShiftState(std::initializer_list<TShiftStateEnum> Members)
    {
        for (TShiftStateEnum M : Members)
            Include(M);
    }

    constexpr bool Contains(TShiftStateEnum M) const { return (Bits & BitOf(M)) != 0; }
    constexpr bool IsEmpty() const { return Bits == 0; }
    constexpr TShiftState& Include(TShiftStateEnum M)
    {
        Bits |= BitOf(M);
        return *this;
    }
    constexpr TShiftState& Exclude(TShiftStateEnum M)
    {
        Bits &= ~BitOf(M);
        return *this;
    }

    // Union and intersection; an intersection tests as true when it is not
    // empty, so (Shift & ssCtrl) asks whether Ctrl is held.
    constexpr TShiftState& operator|=(TShiftState S)
    {
        Bits |= S.Bits;
        return *this;
    }
    constexpr TShiftState& operator&=(TShiftState S)
    {
        Bits &= S.Bits;
        return *this;
    }
    constexpr explicit operator bool() const { return Bits != 0; }
    constexpr bool operator==(const TShiftState&) const = default;

    uint32_t Bits = 0;

private:
    static constexpr uint32_t BitOf(TShiftStateEnum M) { return uint32_t(1) << M; }
};

constexpr TShiftState operator|(TShiftState A, TShiftState B) { return A |= B; }
constexpr TShiftState operator&(TShiftState A, TShiftState B) { return A &= B; }
// Two members make a set too, rather than the sum of their numbers.
constexpr TShiftState operator|(TShiftStateEnum A, TShiftStateEnum B) { return TShiftState(A) | B; }
constexpr TShiftState operator&(TShiftStateEnum A, TShiftStateEnum B) { return TShiftState(A) & B; }

enum TMouseButton : uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
