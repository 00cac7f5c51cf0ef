#pragma once
// The least form of the module snap-ins that the module base needs: a
// snap-in is an object a module draws into the scene and lets handle the
// mouse while it is the module's current one. The handler holds a module's
// snap-ins by name and its current one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class TQMS_ModuleSnapIn : public TObject {
public:
    virtual std::string GetName() const = 0;
    virtual bool CanActivate() { return true; }
    virtual void Activate() {}
    virtual void Deactivate() {}
    // True when the snap-in supplied both status lines.
    virtual bool GetStatusText(std::string& Line1, std::string& Line2)
    {
        Line1.clear();
        Line2.clear();
        return false;
    }
};

class TQMS_ModuleSnapInHandler : public TObject {
public:
    // Takes the snap-in over.
    TQMS_ModuleSnapIn* AddSnapIn(std::unique_ptr<TQMS_ModuleSnapIn> SnapIn);
    TQMS_ModuleSnapIn* FindSnapIn(const std::string& Name) const;
    // Deactivates the current one, asks the named one whether it can be
    // activated and activates it. False (no current snap-in then) when it is
    // missing or refuses.
    bool SetCurrentSnapIn(const std::string& Name);
    TQMS_ModuleSnapIn* GetCurrentSnapIn() const { return FCurrent; }
    // Deactivates the current one and leaves none current; all stay held.
    void ReleaseCurrentSnapIn()
    {
        if (FCurrent)
            FCurrent->Deactivate();
        FCurrent = nullptr;
    }
    // Deactivates the current one and frees all.
    void Clear();
    int32_t GetCount() const { return static_cast<int32_t>(FSnapIns.size()); }

private:
    std::vector<std::unique_ptr<TQMS_ModuleSnapIn>> FSnapIns;
    TQMS_ModuleSnapIn* FCurrent = nullptr;
};
