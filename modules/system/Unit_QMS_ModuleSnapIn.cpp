/*
 * Keeps owned snap-ins in a list and a plain pointer to the one in use, found by name without
 * regard to ASCII case. Pointers handed out stay valid until Clear or the handler's end.
 */
#include "modules/system/Unit_QMS_ModuleSnapIn.h"

#include "foundation/containers/Unit_Format.h"

TQMS_ModuleSnapIn* TQMS_ModuleSnapInHandler::AddSnapIn(std::unique_ptr<TQMS_ModuleSnapIn> SnapIn)
{
    if (!SnapIn)
        return nullptr;
    FSnapIns.push_back(std::move(SnapIn));
    return FSnapIns.back().get();
}

TQMS_ModuleSnapIn* TQMS_ModuleSnapInHandler::FindSnapIn(const std::string& Name) const
{
    std::string N = LowerCaseASCII(Name);
    // With duplicate names the one added first wins.
    for (auto& S : FSnapIns)
        if (LowerCaseASCII(S->GetName()) == N)
            return S.get();
    return nullptr;
}

bool TQMS_ModuleSnapInHandler::SetCurrentSnapIn(const std::string& Name)
{
    if (FCurrent) {
        // Naming the current snap-in again is no shortcut: it is deactivated, asked and activated
        // anew.
        FCurrent->Deactivate();
        FCurrent = nullptr;
    }
    TQMS_ModuleSnapIn* S = FindSnapIn(Name);
    if (!S || !S->CanActivate())
        return false;
    FCurrent = S;
    S->Activate();
    return true;
}

void TQMS_ModuleSnapInHandler::Clear()
{
    if (FCurrent)
        FCurrent->Deactivate();
    FCurrent = nullptr;
    FSnapIns.clear();
}
