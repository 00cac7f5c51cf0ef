/*
 * Shows side frames by name, directly or through the "showframe" event, whose lambda holds this
 * handler's pointer, so the handler must outlive the event.
 */
#include "modules/system/Unit_QMS_ModuleFrames.h"

#include "foundation/containers/Unit_ModuleEventHandler.h"

bool TModuleFrameHandler::ShowFrame(const std::string& Name)
{
    IModuleFrameInterface* F = FindFrame(Name);
    if (!F)
        return false;
    SetVisibleFrame(F);
    return true;
}

void TModuleFrameHandler::RegisterEvents(TModuleEventHandler& Events)
{
    Events.RegisterEvent(
        std::make_unique<TModuleStringValueEvent>("showframe", [this](const std::string& N) { ShowFrame(N); }),
        "global");
}
