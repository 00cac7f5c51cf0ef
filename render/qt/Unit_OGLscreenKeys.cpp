/*
 * Turns a Qt key into a virtual key code; the shortcut table's conversion answers first, and the
 * switch covers keys for which that gives 0.
 */
#include "render/qt/Unit_OGLscreenKeys.h"

#include <Qt>

#include "app/services/qt/Unit_KeyboardShortcutsQt.h"

int32_t OGLscreenKeyCode(int QtKey, bool Keypad)
{
    if (const int32_t V = QtKeyToVirtualKey(QtKey); V != 0)
        return V;
    switch (QtKey) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own, so both map to the same code.
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    // Keypad matters only for plus and minus here; = shares the code of the main plus key.
    case Qt::Key_Plus: return Keypad ? 0x6B : 0xBB;
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Minus: return Keypad ? 0x6D : 0xBD;
    default: return 0;
    }
}
