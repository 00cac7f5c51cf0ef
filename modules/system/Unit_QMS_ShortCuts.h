#pragma once
// The shortcut table as the modules ask it. The modules get the modifier
// keys in the view's form (a bit set: 1 Shift, 2 Alt, 4 Ctrl, the widget
// set's numbering, which the table's shift state shares), so the questions
// are put here without the two declarations meeting in one unit.

#include <cstdint>

bool ModuleIsShortCut(uint8_t Index, int32_t Key, uint32_t ShiftBits);
bool ModuleIsShortCutKey(uint8_t Index, int32_t Key);
// The widget set's menu shortcut value of the index (0 for none).
uint16_t ModuleGetMenuShortCut(uint8_t Index);
