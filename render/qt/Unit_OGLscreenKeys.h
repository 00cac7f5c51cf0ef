#pragma once
// The key codes the modules get from the 3D view: the platform's virtual key
// codes, as the shortcut table uses them. Letters are their upper-case
// character codes, digits theirs, F1 to F24 are 112 to 135 (the shortcut
// table's own conversion); the editing and cursor keys have their usual
// codes (Backspace 8, Tab 9, Return 13, Escape 27, Space 32, Page Up 33 ...
// Down 40, Insert 45, Delete 46), the modifier keys 16 (Shift), 17 (Ctrl)
// and 18 (Alt), and + and - 187 and 189 (107 and 109 on the keypad). Any
// other key is 0, which no module handles.
//
// Kept apart from the widget: the shortcut table's shift-state set and the
// window input's shift state share names and cannot meet in one unit.

#include <cstdint>

int32_t OGLscreenKeyCode(int QtKey, bool Keypad);
