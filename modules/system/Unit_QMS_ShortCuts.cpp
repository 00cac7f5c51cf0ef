/*
 * Passes shortcut queries on to the keyboard shortcut handler, first wrapping raw shift bits in a
 * TShiftState so they can be converted to the flags IsShortCut takes.
 */
#include "modules/system/Unit_QMS_ShortCuts.h"

#include "app/services/Unit_KeyboardShortcuts.h"

bool ModuleIsShortCut(uint8_t Index, int32_t Key, uint32_t ShiftBits)
{
    TShiftState S;
    S.Bits = ShiftBits;
    return GetKeyboardShortCutHandler()->IsShortCut(Index, Key, ShiftStateToShortCutFlags(S));
}

bool ModuleIsShortCutKey(uint8_t Index, int32_t Key)
{
    return GetKeyboardShortCutHandler()->IsShortCutKey(Index, Key);
}

uint16_t ModuleGetMenuShortCut(uint8_t Index)
{
    return GetKeyboardShortCutHandler()->GetMenuShortCut(Index);
}
