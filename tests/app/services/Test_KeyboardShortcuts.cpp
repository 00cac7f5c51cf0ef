// The fixed shortcut table: which key presses are the shortcut of an index,
// and the menu shortcuts made from it.

#include <gtest/gtest.h>

#include "app/services/Unit_KeyboardShortcuts.h"

namespace {

// Turns a table modifier into the flag a key press would carry. smNoModifier falls to the default
// and gives 0, the flags of a key pressed alone.
uint8_t FlagsOfMode(uint8_t Mode)
{
    switch (Mode) {
    case smShift:
        return sfShift;
    case smCtrl:
        return sfCtrl;
    case smAlt:
        return sfAlt;
    default:
        return 0;
    }
}

// One expected table entry. Its position in ExpectedTable is the shortcut index, so rows must not
// be reordered or dropped.
struct Row {
    int32_t Key;
    uint8_t Mode;
};

// The table as the program's commands rely on it.
const Row ExpectedTable[KeyboardShortCutCount] = {
    {0, smNoModifier},     {'H', smNoModifier},   {'Q', smNoModifier}, {'A', smNoModifier},
    {113, smNoModifier},   {114, smNoModifier},   {118, smNoModifier}, {115, smNoModifier},
    {116, smNoModifier},   {117, smNoModifier},   {'P', smNoModifier}, {'C', smCtrl},
    {116, smNoModifier},   {'K', smCtrl},         {'V', smCtrl},       {'R', smCtrl},
    {'S', smCtrl},         {'T', smCtrl},         {'O', smCtrl},       {'Z', smCtrl},
    {'Y', smCtrl},         {'A', smCtrl},         {'X', smCtrl},       {121, smNoModifier},
    {'Q', smCtrl},         {'H', smCtrl},
};

TEST(KeyboardShortcuts, TableHoldsEveryCommandsKeyAndModifier)
{
    const TKeyboardShortCutHandler* T = GetKeyboardShortCutHandler();
    // Both calls must return the same object, as callers share one table.
    ASSERT_EQ(T, GetKeyboardShortCutHandler());
    for (int32_t i = 0; i < KeyboardShortCutCount; ++i) {
        const Row& R = ExpectedTable[i];
        const uint8_t Index = static_cast<uint8_t>(i);
        EXPECT_TRUE(T->IsShortCutKey(Index, R.Key)) << i;
        EXPECT_TRUE(T->IsShortCut(Index, R.Key, FlagsOfMode(R.Mode))) << i;
        // Any other single modifier (or none) is another shortcut.
        for (uint8_t Mode : {smNoModifier, smShift, smCtrl, smAlt}) {
            // Row 1 is H alone, so H with Shift, Ctrl or Alt must fail for index 1, although
            // Ctrl+H is a shortcut of its own at index 25.
            if (Mode != R.Mode) {
                EXPECT_FALSE(T->IsShortCut(Index, R.Key, FlagsOfMode(Mode))) << i << " mode " << int(Mode);
            }
        }
    }
}

TEST(KeyboardShortcuts, KeyPressCases)
{
    struct Case {
        uint8_t Index;
        int32_t Key;
        uint8_t Flags;
        bool Expected;
    };
    // The cases pair near neighbours: indexes 19 and 20 differ in the key, 1 and 25 only in the
    // modifier, while 8 and 12 share F5 and both match it. Index 26 is the first one past the
    // table and 255 the largest a uint8_t holds; both must give false.
    const Case Cases[] = {
        {19, 'Z', sfCtrl, true},
        {19, 'Z', sfCtrl | sfShift, false}, // combined modifiers never match
        {19, 'Z', sfCtrl | sfAlt, false},
        {19, 'Z', 0, false},
        {19, 'Y', sfCtrl, false},
        {20, 'Y', sfCtrl, true},
        {1, 'H', 0, true},
        {1, 'H', sfShift, false},
        {25, 'H', sfCtrl, true},
        {25, 'H', 0, false},
        {23, VK_F10, 0, true},
        {8, VK_F5, 0, true},
        {12, VK_F5, 0, true},
        {12, VK_F5, sfAlt, false},
        {26, 'H', 0, false},  // outside the table
        {255, 'H', 0, false},
    };
    const TKeyboardShortCutHandler* T = GetKeyboardShortCutHandler();
    for (const Case& C : Cases)
        EXPECT_EQ(T->IsShortCut(C.Index, C.Key, C.Flags), C.Expected)
            << int(C.Index) << " key " << C.Key << " flags " << int(C.Flags);
}

TEST(KeyboardShortcuts, CapsLockIsNoControlModifier)
{
    const TKeyboardShortCutHandler* T = GetKeyboardShortCutHandler();
    // With Caps Lock on, Z alone is no undo, and H alone is still H.
    EXPECT_FALSE(T->IsShortCut(19, 'Z', sfCaps));
    // The Caps Lock flag is dropped before the comparison, so this counts as H with no modifier.
    EXPECT_TRUE(T->IsShortCut(1, 'H', sfCaps));
    EXPECT_TRUE(T->IsShortCut(19, 'Z', sfCaps | sfCtrl));
    // Without Caps Lock, Ctrl and Shift remain (2 + 1 = 3), which is not the single Ctrl flag (2)
    // the entry asks for.
    EXPECT_FALSE(T->IsShortCut(19, 'Z', sfCaps | sfCtrl | sfShift));
    // The same rule through the conversion from a shift state: Ctrl with Caps Lock becomes 2 + 4 =
    // 6 and still matches.
    EXPECT_TRUE(T->IsShortCut(19, 'Z', ShiftStateToShortCutFlags({ssCtrl, ssCaps})));
    EXPECT_FALSE(T->IsShortCut(19, 'Z', ShiftStateToShortCutFlags({ssCaps})));
}

// IsShortCutKey compares the key alone, for a key release where the modifier may already be up.
// The index limit still holds, so 26 gives false.
TEST(KeyboardShortcuts, KeyUpIgnoresTheModifiers)
{
    const TKeyboardShortCutHandler* T = GetKeyboardShortCutHandler();
    EXPECT_TRUE(T->IsShortCutKey(1, 'H'));
    EXPECT_FALSE(T->IsShortCutKey(1, 'Q'));
    EXPECT_TRUE(T->IsShortCutKey(10, 'P'));
    EXPECT_FALSE(T->IsShortCutKey(26, 'H'));
}

TEST(KeyboardShortcuts, ShiftStateBecomesFlags)
{
    // The state's ssCaps is 11 while its flag is 4, so a shift state cannot be used as flags
    // without the conversion.
    EXPECT_EQ(int(ssCaps), 11);
    struct Case {
        TShiftState State;
        uint8_t Flags;
    };
    // Meta, mouse and Num Lock members have no flag and add nothing; the last row sums the four
    // that do, 1 + 2 + 4 + 8 = 15.
    const Case Cases[] = {
        {{}, 0},
        {{ssShift}, 1},
        {{ssCtrl}, 2},
        {{ssCaps}, 4},
        {{ssAlt}, 8},
        {{ssMeta}, 0},
        {{ssLeft, ssDouble, ssNum}, 0},
        {{ssShift, ssCtrl, ssCaps, ssAlt, ssMeta}, 15},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(ShiftStateToShortCutFlags(C.State), C.Flags) << C.State.Bits;
}

TEST(KeyboardShortcuts, MenuShortCutCarriesKeyAndModifier)
{
    const TKeyboardShortCutHandler* T = GetKeyboardShortCutHandler();
    // Index 0 has key 0 and no modifier, so its menu shortcut is 0, the same value an index
    // outside the table gives.
    EXPECT_EQ(T->GetMenuShortCut(0), 0);
    EXPECT_EQ(T->GetMenuShortCut(12), VK_F5);
    EXPECT_EQ(T->GetMenuShortCut(19), 'Z' | scCtrl);
    EXPECT_EQ(T->GetMenuShortCut(26), 0);
    // Every menu shortcut read back is the key press of its index.
    for (uint8_t i = 1; i < KeyboardShortCutCount; ++i) {
        // The key sits in the low byte and the modifiers above it. The sc bits are not the sf
        // flags, so they are translated one by one before the result goes back through IsShortCut.
        // Ctrl+Z, for instance, splits into 'Z' and sfCtrl.
        const TShortCut S = T->GetMenuShortCut(i);
        uint8_t Flags = 0;
        if (S & scShift)
            Flags |= sfShift;
        if (S & scCtrl)
            Flags |= sfCtrl;
        if (S & scAlt)
            Flags |= sfAlt;
        EXPECT_TRUE(T->IsShortCut(i, S & 0xFF, Flags)) << int(i);
    }
}

} // namespace
