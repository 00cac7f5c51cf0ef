#pragma once
// The shortcut table on the widget set: key events give virtual key codes
// and shift states, and the table's menu shortcuts become key sequences.
// The control modifier is the Ctrl key (Qt's control modifier); the Meta
// (Windows or Super) key is no control modifier.

#include <QKeySequence>
#include <Qt>

#include <cstdint>

#include "app/services/Unit_KeyboardShortcuts.h"

// Letters and digits keep their codes, F1 to F24 become 112 to 135; any
// other key 0, which no shortcut uses.
int32_t QtKeyToVirtualKey(int QtKey);
// Shift, Ctrl, Alt and Meta as ssShift, ssCtrl, ssAlt and ssMeta.
TShiftState QtModifiersToShiftState(Qt::KeyboardModifiers Modifiers);
// The key sequence of a menu shortcut; empty for 0.
QKeySequence ShortCutToKeySequence(TShortCut ShortCut);
