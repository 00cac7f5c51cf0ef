#pragma once
// Option type 11: marks a part as being repaired and holds the repair's
// working state for as long as the repair is open. Only the base option
// data is saved; a loaded option rebuilds its repair object from the part's
// meshes as they are stored, so unapplied edits do not survive a save.
#include <memory>

#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

class TModuleOption_MeshRepair : public TModuleOption {
public:
    TModuleOption_MeshRepair(const TModuleOptionMeshContainer& Container, TModuleOptionHandler* AOwner);
    ~TModuleOption_MeshRepair() override;

    static const TModuleOptionClass& OptionClass();

    // May be nil.
    TQGM_MeshRepairObject* GetRepairObject() const { return RepairObject.get(); }

private:
    std::unique_ptr<TQGM_MeshRepairObject> RepairObject;
};

// Registers option type 11 with the module-option registrator, so that
// projects load repair options; a second call does nothing.
void RegisterMeshRepairOptionClass();
