#include <gtest/gtest.h>

#include "foundation/math/Unit_WindowInput.h"

// The cameras and the shortcut table read the same bits: Shift 1, Alt 2,
// Ctrl 4, and the widget set's member numbers beyond them.
TEST(WindowInputShiftState, MembersAreTheWidgetSetsBits)
{
    const struct {
        TShiftStateEnum Member;
        uint32_t Bits;
    } Cases[] = {
        {ssShift, 1}, {ssAlt, 2}, {ssCtrl, 4}, {ssMeta, 1u << 7}, {ssCaps, 1u << 11}, {ssExtra2, 1u << 17},
    };
    for (const auto& C : Cases) {
        const TShiftState S = C.Member;
        EXPECT_EQ(S.Bits, C.Bits) << int(C.Member);
        EXPECT_TRUE(S.Contains(C.Member));
        EXPECT_FALSE(TShiftState{}.Contains(C.Member));
    }
}

TEST(WindowInputShiftState, SetOperations)
{
    // Two members make the set of both, not the sum of their numbers
    // (ssShift is member 0).
    const TShiftState ShiftCtrl = ssShift | ssCtrl;
    EXPECT_EQ(ShiftCtrl.Bits, 5u);
    EXPECT_EQ(ShiftCtrl, (TShiftState{ssCtrl, ssShift}));
    EXPECT_NE(ShiftCtrl, TShiftState{ssCtrl});
    EXPECT_EQ(ShiftCtrl | ssAlt, (TShiftState{ssShift, ssAlt, ssCtrl}));

    EXPECT_TRUE(ShiftCtrl & ssCtrl);
    EXPECT_FALSE(ShiftCtrl & ssAlt);
    EXPECT_FALSE(ssShift & ssCtrl);
    EXPECT_EQ(ShiftCtrl & (ssCtrl | ssAlt), TShiftState{ssCtrl});

    TShiftState S = ShiftCtrl;
    S.Exclude(ssShift).Exclude(ssAlt);
    EXPECT_EQ(S, TShiftState{ssCtrl});
    S.Exclude(ssCtrl);
    EXPECT_TRUE(S.IsEmpty());
    EXPECT_EQ(S, TShiftState{});
    S.Include(ssCaps) |= ssShift;
    EXPECT_EQ(S.Bits, (1u << 11) | 1u);
}
