#pragma once
// The fixed table of the program's keyboard shortcuts: a command index
// (0 to 25) maps to a key and a modifier. Menu entries name their shortcut by
// index, and the key handlers ask the table whether a key press is the
// shortcut of an index. The table is built in and cannot be edited.
//
// Keys are virtual key codes: letters are their upper-case character codes,
// the function keys the codes below. Modifiers come as the window input's
// shift state (Unit_WindowInput.h), which ShiftStateToShortCutFlags turns
// into the flag byte the queries take.

#include <cstdint>

#include "foundation/math/Unit_WindowInput.h"

// Virtual key codes of the keys the 3D view and the modules name (the GL
// view passes keys with these codes).
constexpr int32_t VK_SPACE = 0x20;
constexpr int32_t VK_PRIOR = 0x21;
constexpr int32_t VK_NEXT = 0x22;
constexpr int32_t VK_LEFT = 0x25;
constexpr int32_t VK_UP = 0x26;
constexpr int32_t VK_RIGHT = 0x27;
constexpr int32_t VK_DOWN = 0x28;
constexpr int32_t VK_DELETE = 0x2E;
constexpr int32_t VK_F2 = 0x71;
constexpr int32_t VK_F3 = 0x72;
constexpr int32_t VK_F4 = 0x73;
constexpr int32_t VK_F5 = 0x74;
constexpr int32_t VK_F6 = 0x75;
constexpr int32_t VK_F7 = 0x76;
constexpr int32_t VK_F10 = 0x79;

// The widget set's menu shortcut value: key code in the low byte, plus the
// modifier bits.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

// Modifier modes of a shortcut record.
constexpr uint8_t smNone = 0;     // no match possible
constexpr uint8_t smNoModifier = 1;
constexpr uint8_t smShift = 2;
constexpr uint8_t smCtrl = 3;
constexpr uint8_t smAlt = 4;

// Flags of ShiftStateToShortCutFlags.
constexpr uint8_t sfShift = 1;
constexpr uint8_t sfCtrl = 2;
constexpr uint8_t sfCaps = 4;
constexpr uint8_t sfAlt = 8;

struct TKeyboardShortCut {
    int32_t Key;
    uint8_t Mode;
};

constexpr int32_t KeyboardShortCutCount = 26;

class TKeyboardShortCutHandler {
public:
    // Fills the table.
    TKeyboardShortCutHandler();

    // Whether Key with the modifiers of Flags is the shortcut of Index. Shift,
    // Ctrl and Alt each select a mode alone; two or more together never
    // match. Caps Lock is a lock, not a modifier: its flag is ignored, so
    // neither does it stand in for Ctrl nor does it spoil a match. An Index
    // outside the table never matches.
    bool IsShortCut(uint8_t Index, int32_t Key, uint8_t Flags) const;
    // Whether the record's key is Key, whatever the modifiers (for key-up
    // handling, when the modifiers may already be released).
    bool IsShortCutKey(uint8_t Index, int32_t Key) const;
    // The menu shortcut of the record: 0 for index 0 (and outside the
    // table), else the key with scShift, scCtrl or scAlt by its mode.
    TShortCut GetMenuShortCut(uint8_t Index) const;

private:
    TKeyboardShortCut ShortCuts[KeyboardShortCutCount];
};

// The program's table, made on first use.
TKeyboardShortCutHandler* GetKeyboardShortCutHandler();

// 1 with ssShift, 2 with ssCtrl, 4 with ssCaps, 8 with ssAlt; other members
// (ssMeta among them) give nothing.
uint8_t ShiftStateToShortCutFlags(TShiftState ShiftState);
