/*
 * Translates between Qt's key codes and the virtual key codes of the shortcut table, inbound for
 * key events and outbound for menu shortcuts, with 0 standing for a key outside letters, digits
 * and F1 to F24.
 */
#include "app/services/qt/Unit_KeyboardShortcutsQt.h"

namespace {

constexpr int32_t VK_F1 = 0x70;
constexpr int32_t VK_F24 = 0x87;

} // namespace

int32_t QtKeyToVirtualKey(int QtKey)
{
    // Qt's codes for these keys equal their ASCII codes, for example 65 for A, so they pass
    // unchanged.
    if ((QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) || (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9))
        return QtKey;
    if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24)
        return VK_F1 + (QtKey - Qt::Key_F1);
    return 0;
}

TShiftState QtModifiersToShiftState(Qt::KeyboardModifiers Modifiers)
{
    TShiftState S;
    if (Modifiers & Qt::ShiftModifier)
        S.Include(ssShift);
    if (Modifiers & Qt::ControlModifier)
        S.Include(ssCtrl);
    if (Modifiers & Qt::AltModifier)
        S.Include(ssAlt);
    if (Modifiers & Qt::MetaModifier)
        S.Include(ssMeta);
    return S;
}

QKeySequence ShortCutToKeySequence(TShortCut ShortCut)
{
    // The key is the low byte; the modifier flags are tested separately below. F5 is 0x74, which
    // gives Qt::Key_F1 + 4.
    const int32_t Key = ShortCut & 0xFF;
    int QtKey = 0;
    if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9'))
        QtKey = Key;
    else if (Key >= VK_F1 && Key <= VK_F24)
        QtKey = Qt::Key_F1 + (Key - VK_F1);
    if (QtKey == 0)
        return QKeySequence();
    Qt::KeyboardModifiers Modifiers;
    if (ShortCut & scShift)
        Modifiers |= Qt::ShiftModifier;
    if (ShortCut & scCtrl)
        Modifiers |= Qt::ControlModifier;
    if (ShortCut & scAlt)
        Modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(Modifiers, static_cast<Qt::Key>(QtKey)));
}
