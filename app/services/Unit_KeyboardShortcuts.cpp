/*
 * Answers whether a key press is the shortcut of a command index and converts the same records
 * into menu shortcut values. A key handler first turns the window's shift state into flags, then
 * passes them with the key to IsShortCut, which reduces them to a single mode and compares key and
 * mode with the record. The table is filled once in the constructor and only read afterwards, so
 * menus and key handlers agree on it.
 */
#include "app/services/Unit_KeyboardShortcuts.h"

#include <memory>

// Rows are matched to indexes by position alone, so inserting one shifts every later command. F5
// without a modifier stands at both 8 and 12: a press matches either, and the index the caller
// asks about decides.
TKeyboardShortCutHandler::TKeyboardShortCutHandler()
    : ShortCuts{
          {0, smNoModifier},      // 0: no shortcut
          {'H', smNoModifier},    // 1
          {'Q', smNoModifier},    // 2: scroll the side panel by +200
          {'A', smNoModifier},    // 3: scroll the side panel by -200
          {VK_F2, smNoModifier},  // 4
          {VK_F3, smNoModifier},  // 5
          {VK_F7, smNoModifier},  // 6
          {VK_F4, smNoModifier},  // 7
          {VK_F5, smNoModifier},  // 8
          {VK_F6, smNoModifier},  // 9
          {'P', smNoModifier},    // 10
          {'C', smCtrl},          // 11: screenshot to clipboard
          {VK_F5, smNoModifier},  // 12: platform information
          {'K', smCtrl},          // 13: collision detection
          {'V', smCtrl},          // 14: move parts
          {'R', smCtrl},          // 15: rotate parts
          {'S', smCtrl},          // 16: scale parts
          {'T', smCtrl},          // 17
          {'O', smCtrl},          // 18: open a slice file
          {'Z', smCtrl},          // 19: undo
          {'Y', smCtrl},          // 20: redo
          {'A', smCtrl},          // 21
          {'X', smCtrl},          // 22: duplicate parts
          {VK_F10, smNoModifier}, // 23: the main window's own handler
          {'Q', smCtrl},          // 24
          {'H', smCtrl},          // 25: hide the selected parts
      }
{
}

bool TKeyboardShortCutHandler::IsShortCut(uint8_t Index, int32_t Key, uint8_t Flags) const
{
    if (Index >= KeyboardShortCutCount)
        return false;
    const bool Shift = (Flags & sfShift) != 0;
    const bool Ctrl = (Flags & sfCtrl) != 0;
    const bool Alt = (Flags & sfAlt) != 0;
    uint8_t Pressed = smNone;
    // Counting the modifiers leaves one mode or none. Ctrl+C gives a count of 1 and smCtrl, which
    // matches index 11; Ctrl+Shift+C gives 2 and is refused.
    switch (int(Shift) + int(Ctrl) + int(Alt)) {
    case 0:
        Pressed = smNoModifier;
        break;
    case 1:
        Pressed = Shift ? smShift : Ctrl ? smCtrl : smAlt;
        break;
    default:
        return false;
    }
    const TKeyboardShortCut& R = ShortCuts[Index];
    return R.Key == Key && R.Mode == Pressed;
}

bool TKeyboardShortCutHandler::IsShortCutKey(uint8_t Index, int32_t Key) const
{
    return Index < KeyboardShortCutCount && ShortCuts[Index].Key == Key;
}

TShortCut TKeyboardShortCutHandler::GetMenuShortCut(uint8_t Index) const
{
    if (Index == 0 || Index >= KeyboardShortCutCount)
        return 0;
    const TKeyboardShortCut& R = ShortCuts[Index];
    // The mask keeps the key code out of the modifier bits. For index 18, 'O' is 0x4F and scCtrl
    // makes it 0x404F.
    TShortCut Result = static_cast<TShortCut>(R.Key & 0xFF);
    switch (R.Mode) {
    case smShift:
        Result |= scShift;
        break;
    case smCtrl:
        Result |= scCtrl;
        break;
    case smAlt:
        Result |= scAlt;
        break;
    default:
        break;
    }
    return Result;
}

TKeyboardShortCutHandler* GetKeyboardShortCutHandler()
{
    static const std::unique_ptr<TKeyboardShortCutHandler> Handler = std::make_unique<TKeyboardShortCutHandler>();
    return Handler.get();
}

uint8_t ShiftStateToShortCutFlags(TShiftState ShiftState)
{
    uint8_t Flags = 0;
    if (ShiftState.Contains(ssShift))
        Flags |= sfShift;
    if (ShiftState.Contains(ssCtrl))
        Flags |= sfCtrl;
    if (ShiftState.Contains(ssCaps))
        Flags |= sfCaps;
    if (ShiftState.Contains(ssAlt))
        Flags |= sfAlt;
    return Flags;
}
