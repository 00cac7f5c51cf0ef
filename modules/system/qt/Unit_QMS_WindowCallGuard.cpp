/*
 * Logs a caught error as a warning when a crash logger exists, then shows it in a dialog.
 */
#include "modules/system/qt/Unit_QMS_WindowCallGuard.h"

#include "foundation/containers/Unit_CrashLogger.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

void ReportWindowCallError(const std::string& Message)
{
    if (TCrashLogger* L = GlobalCrashLogger())
        L->AddWarning(Message, WarningCategoryGeneral, true, true);
    ShowMessageDialog(Message, pmtError, pmbOK);
}
